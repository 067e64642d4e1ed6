#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QDBusServiceWatcher;
class QQmlEngine;
class QJSEngine;

namespace quillfen {
class RevenueEngine;
}

namespace quillfen::ui {

// The panel's colours and type: dark while the user's dark-mode setting is on,
// otherwise the colour scheme the desktop portal reports (followed as it
// changes; light where no portal answers). QML reads it as the singleton Theme.
// Text takes primary, secondary or tertiary by its rank, as the desktop's own
// hierarchical styles do.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY changed)
    // The face and outline of menus and pop-ups, which stand above the panel.
    Q_PROPERTY(QColor popupBackground READ popupBackground NOTIFY changed)
    Q_PROPERTY(QColor popupOutline READ popupOutline NOTIFY changed)
    Q_PROPERTY(QColor newColor READ newColor CONSTANT)
    Q_PROPERTY(QColor recurringColor READ recurringColor CONSTANT)
    Q_PROPERTY(QColor churnColor READ churnColor CONSTANT)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    // The colour of the current choice (a selected tab, a prominent button).
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    // The application's typeface, requested by name.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    // Follows the desktop through the portal on the session bus, or on `bus`
    // under the name `portal` (tests give a portal of their own).
    explicit Theme(RevenueEngine *engine, QObject *parent = nullptr);
    Theme(RevenueEngine *engine, const QDBusConnection &bus, const QString &portal, QObject *parent = nullptr);

    // QML's factory of the singleton, on the installed context's engine. The frame
    // defines it (ui/frame/AppContext.cpp): the kit knows no context.
    static Theme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool dark() const;
    QColor background() const;
    QColor primary() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor separator() const;
    QColor controlBackground() const;
    QColor popupBackground() const;
    QColor popupOutline() const;
    static QColor newColor() { return QColor::fromRgbF(0.42f, 0.72f, 0.50f); }
    static QColor recurringColor() { return QColor::fromRgbF(0.78f, 0.65f, 0.30f); }
    static QColor churnColor() { return QColor::fromRgbF(0.82f, 0.42f, 0.42f); }
    QColor green() const;
    QColor red() const;
    QColor orange() const;
    QColor purple() const;
    QColor blue() const;
    QColor accent() const { return blue(); }
    static QString fontFamily() { return QStringLiteral("Outfit"); }

    // The desktop's own preference, when dark mode is off (false: light).
    bool desktopPrefersDark() const { return desktopPrefersDark_; }
    void setDesktopPrefersDark(bool dark);

    // Where the desktop publishes its colour scheme: 1 prefers dark, 0 (no
    // preference) and 2 prefer light.
    static constexpr const char *portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *portalInterface = "org.freedesktop.portal.Settings";
    static constexpr const char *appearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char *colorSchemeKey = "color-scheme";

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void readColorScheme();
    void applyColorScheme(const QVariant &value);

    QPointer<RevenueEngine> engine_;
    QDBusConnection bus_;
    QString portal_;
    QDBusServiceWatcher *portalWatcher_ = nullptr;
    bool desktopPrefersDark_ = false;
    // Answers to reads older than the newest read or change are dropped.
    quint64 readGeneration_ = 0;
};

} // namespace quillfen::ui
