/*
 * Answers each colour request from the current dark() result, which combines the engine's
 * dark-mode preference with a stored desktop flag. No colour is cached: a change in either input
 * emits changed(), and QML bindings then call the getters again.
 */
#include "platform/Theme.h"

#include "app/AppContext.h"
#include "engine/RevenueEngine.h"

#include <QQmlEngine>

namespace quillfen::ui {

Theme::Theme(RevenueEngine *engine, QObject *parent) : QObject(parent), engine_(engine) {
    // The engine may be null, in which case the desktop flag alone decides.
    if (engine_)
        connect(engine_, &RevenueEngine::preferencesChanged, this, &Theme::changed);
}

Theme *Theme::create(QQmlEngine *qmlEngine, QJSEngine *) {
    AppContext *context = AppContext::instance();
    // Parented to the QML engine, so the theme is destroyed with it.
    return new Theme(context ? context->engine() : nullptr, qmlEngine);
}

bool Theme::dark() const {
    // The preference can force dark but not light: with it off, a dark desktop still gives dark.
    if (engine_ && engine_->preferences().darkMode)
        return true;
    return desktopPrefersDark_;
}

void Theme::setDesktopPrefersDark(bool dark) {
    desktopPrefersDark_ = dark;
    Q_EMIT changed();
}

QColor Theme::background() const { return dark() ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xec, 0xec, 0xec); }
// The fourth argument is alpha: 217 of 255 is about 85% opacity, so the text shades blend with
// what lies beneath.
QColor Theme::primary() const { return dark() ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217); }
QColor Theme::secondary() const { return dark() ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128); }
QColor Theme::tertiary() const { return dark() ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66); }
QColor Theme::separator() const { return dark() ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26); }
QColor Theme::controlBackground() const {
    return dark() ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 10);
}
QColor Theme::green() const { return dark() ? QColor(0x30, 0xd1, 0x58) : QColor(0x28, 0xcd, 0x41); }
QColor Theme::red() const { return dark() ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30); }
QColor Theme::orange() const { return dark() ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00); }
QColor Theme::purple() const { return dark() ? QColor(0xbf, 0x5a, 0xf2) : QColor(0xaf, 0x52, 0xde); }
QColor Theme::blue() const { return dark() ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff); }

} // namespace quillfen::ui
