/*
 * Declares a QML singleton whose colour properties are computed from two inputs, the engine's
 * preferences and a desktop flag. QML obtains the object through create(), and the properties that
 * depend on dark() share the one changed() signal. The three chart-like colours and the font
 * family are static and declared CONSTANT, so bindings to them are not re-evaluated.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillfen {
class RevenueEngine;
}

namespace quillfen::ui {

// The panel's colours and type: dark while the user's dark-mode setting is on,
// otherwise the desktop's colour scheme. QML reads it as the singleton Theme.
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
    Q_PROPERTY(QColor newColor READ newColor CONSTANT)
    Q_PROPERTY(QColor recurringColor READ recurringColor CONSTANT)
    Q_PROPERTY(QColor churnColor READ churnColor CONSTANT)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    // The application's typeface, requested by name.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    // The engine parameter must stay without a default: a default-constructible singleton would be
    // built by QML directly, bypassing create() and leaving the engine unset.
    explicit Theme(RevenueEngine *engine, QObject *parent = nullptr);

    static Theme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool dark() const;
    QColor background() const;
    QColor primary() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor separator() const;
    QColor controlBackground() const;
    // Independent of dark(). Making one of these three vary with the scheme would also need its
    // property changed from CONSTANT to NOTIFY, or views would keep the old colour.
    static QColor newColor() { return QColor::fromRgbF(0.42f, 0.72f, 0.50f); }
    static QColor recurringColor() { return QColor::fromRgbF(0.78f, 0.65f, 0.30f); }
    static QColor churnColor() { return QColor::fromRgbF(0.82f, 0.42f, 0.42f); }
    QColor green() const;
    QColor red() const;
    QColor orange() const;
    QColor purple() const;
    QColor blue() const;
    static QString fontFamily() { return QStringLiteral("Outfit"); }

    // The desktop's own preference, when dark mode is off (false: light).
    void setDesktopPrefersDark(bool dark);

Q_SIGNALS:
    // Also emitted when a preference other than dark mode changes, so receivers can't assume that
    // a colour differs.
    void changed();

private:
    // Becomes null when the engine is destroyed, after which dark() falls back to the desktop
    // flag.
    QPointer<RevenueEngine> engine_;
    bool desktopPrefersDark_ = false;
};

} // namespace quillfen::ui
