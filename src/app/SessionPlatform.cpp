/*
 * Chooses the Qt platform from the environment, with a message about where the panel will open. An
 * explicit QT_QPA_PLATFORM wins over the session's own variables.
 */
#include "app/SessionPlatform.h"

namespace quillfen::ui {

SessionPlatform SessionPlatform::choose(const QProcessEnvironment &environment) {
    // A variable set to empty text counts as unset.
    const auto set = [&](const char *name) { return !environment.value(QString::fromLatin1(name)).isEmpty(); };
    const QString onWayland = QStringLiteral(
        "the panel opens where the compositor puts it (often as an ordinary tiled window), not beside the tray");
    const QString chosen = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!chosen.isEmpty()) {
        // The prefix also matches variants such as "wayland-egl"; another choice, such as "xcb",
        // gives an empty result.
        if (chosen.startsWith(QLatin1String("wayland")))
            return {{}, QStringLiteral("On Wayland (QT_QPA_PLATFORM=%1): ").arg(chosen) + onWayland, true};
        return {};
    }
    const bool wayland =
        set("WAYLAND_DISPLAY") || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (!wayland)
        return {};
    // With both WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0, the result is xcb.
    if (set("DISPLAY"))
        return {"xcb",
                QStringLiteral("Wayland session: running on XWayland (xcb), where the panel can be placed beside "
                               "the tray"),
                false};
    return {{}, QStringLiteral("Wayland session without XWayland: ") + onWayland, true};
}

} // namespace quillfen::ui
