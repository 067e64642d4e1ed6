/*
 * Works out whether the panel is dark and answers each colour from that. Two inputs feed it: the
 * engine's dark-mode preference, read afresh at each call, and a cached flag for the desktop's
 * scheme. The flag is filled by an asynchronous read of the portal, by its change signal, and by
 * the portal's coming and going on the bus. A generation counter orders these, so a slow answer
 * cannot overwrite newer news. Either input changing emits changed(), on which QML reads the
 * colours again.
 */
#include "ui/kit/Theme.h"

#include "engine/RevenueEngine.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QQmlEngine>

namespace quillfen::ui {

Q_LOGGING_CATEGORY(lcTheme, "quillfen.theme", QtWarningMsg)

namespace {
QString latin(const char *text) { return QString::fromLatin1(text); }

// The portal wraps the setting in one variant per interface version.
QVariant unwrapped(QVariant value) {
    // The callers have already taken off the outermost variant. Each round removes one more, so a
    // doubly wrapped 1 comes out as a plain 1; the limit of four ends the loop on deeper nesting.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

Theme::Theme(RevenueEngine *engine, QObject *parent)
    : Theme(engine, QDBusConnection::sessionBus(), latin(portalService), parent) {}

Theme::Theme(RevenueEngine *engine, const QDBusConnection &bus, const QString &portal, QObject *parent)
    : QObject(parent), engine_(engine), bus_(bus), portal_(portal) {
    // The engine may be null; then the desktop's flag alone decides.
    if (engine_)
        connect(engine_, &RevenueEngine::preferencesChanged, this, &Theme::changed);
    if (!bus_.isConnected()) {
        qCInfo(lcTheme) << "no session bus: the light scheme unless dark mode is on";
        return;
    }
    // Connected by text: the SLOT signature must match onSettingChanged's parameter types, and a
    // mismatch shows only at run time. Subscribing before the first read leaves no gap in which a
    // change could be missed.
    bus_.connect(portal_, latin(portalPath), latin(portalInterface), QStringLiteral("SettingChanged"),
                 this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // A portal that starts (or restarts) later is read then; one that goes away leaves the light scheme.
    portalWatcher_ = new QDBusServiceWatcher(portal_, bus_,
                                             QDBusServiceWatcher::WatchForRegistration |
                                                 QDBusServiceWatcher::WatchForUnregistration,
                                             this);
    connect(portalWatcher_, &QDBusServiceWatcher::serviceRegistered, this, &Theme::readColorScheme);
    connect(portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Drops a reply still on its way from the portal that just left, which could otherwise
        // turn the flag dark again.
        ++readGeneration_;
        setDesktopPrefersDark(false);
    });
    readColorScheme();
}

void Theme::readColorScheme() {
    // Each read takes a new number. If read 2 starts before read 1 is answered, the answer to 1
    // finds the counter at 2 and is dropped.
    const quint64 generation = ++readGeneration_;
    QDBusMessage call = QDBusMessage::createMethodCall(portal_, latin(portalPath),
                                                       latin(portalInterface), QStringLiteral("Read"));
    call << latin(appearanceNamespace) << latin(colorSchemeKey);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *done) {
        // Scheduled before the early returns so that each path frees the watcher; deferred because
        // the watcher is still emitting this signal.
        done->deleteLater();
        if (generation != readGeneration_)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError()) {
            // No portal, or one without the appearance settings.
            qCInfo(lcTheme) << "no colour scheme from the desktop:" << reply.error().name();
            setDesktopPrefersDark(false);
            return;
        }
        applyColorScheme(reply.value().variant());
    });
}

void Theme::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value) {
    // The portal sends this signal for its other settings too.
    if (nameSpace != latin(appearanceNamespace) || key != latin(colorSchemeKey))
        return;
    // Newer than any read still under way.
    ++readGeneration_;
    applyColorScheme(value.variant());
}

void Theme::applyColorScheme(const QVariant &value) {
    const QVariant scheme = unwrapped(value);
    const int type = scheme.metaType().id();
    const bool numeric = type == QMetaType::UInt || type == QMetaType::Int;
    if (!numeric)
        qCInfo(lcTheme) << "the desktop's colour scheme is not a number:" << scheme.metaType().name();
    // Only a numeric 1 means dark: 0, 2 and a value of another type give light. The type test
    // comes first because toUInt() would also convert a text "1".
    setDesktopPrefersDark(numeric && scheme.toUInt() == 1);
}

// The user's setting can only force dark; switched off, it hands the choice to the desktop and
// does not force light.
bool Theme::dark() const {
    if (engine_ && engine_->preferences().darkMode)
        return true;
    return desktopPrefersDark_;
}

void Theme::setDesktopPrefersDark(bool dark) {
    // Repeated reports of the same scheme stop here, so bindings are not evaluated again for
    // nothing.
    if (desktopPrefersDark_ == dark)
        return;
    desktopPrefersDark_ = dark;
    Q_EMIT changed();
}

QColor Theme::background() const { return dark() ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xec, 0xec, 0xec); }
// Text ranks differ by alpha over plain white or black, here 217 of 255 or about 85%, so they
// blend with whatever surface lies beneath.
QColor Theme::primary() const { return dark() ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217); }
QColor Theme::secondary() const { return dark() ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128); }
// Dark mode's small tertiary texts (9-10 px) read at 4.5:1 on the panel.
QColor Theme::tertiary() const { return dark() ? QColor(255, 255, 255, 122) : QColor(0, 0, 0, 66); }
QColor Theme::separator() const { return dark() ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26); }
QColor Theme::controlBackground() const {
    return dark() ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 10);
}
QColor Theme::popupBackground() const { return dark() ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xff, 0xff, 0xff); }
QColor Theme::popupOutline() const { return dark() ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 40); }
QColor Theme::green() const { return dark() ? QColor(0x30, 0xd1, 0x58) : QColor(0x28, 0xcd, 0x41); }
QColor Theme::red() const { return dark() ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30); }
QColor Theme::orange() const { return dark() ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00); }
QColor Theme::purple() const { return dark() ? QColor(0xbf, 0x5a, 0xf2) : QColor(0xaf, 0x52, 0xde); }
QColor Theme::blue() const { return dark() ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff); }

} // namespace quillfen::ui
