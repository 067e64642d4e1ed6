#pragma once

#include "engine/RevenueEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {

// The General tab's controls over engine.preferences: every value is read from
// the engine at each redraw, every change is assigned there and saved to
// preferences.json at once. Nothing restarts: the engine reads the new values
// where it uses them.
class GeneralModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::RevenueEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)

    Q_PROPERTY(bool showCaptured READ showCaptured WRITE setShowCaptured NOTIFY changed)
    Q_PROPERTY(bool showFailed READ showFailed WRITE setShowFailed NOTIFY changed)
    Q_PROPERTY(bool showRefunds READ showRefunds WRITE setShowRefunds NOTIFY changed)
    Q_PROPERTY(bool showPayouts READ showPayouts WRITE setShowPayouts NOTIFY changed)
    Q_PROPERTY(bool showNewSubscriptions READ showNewSubscriptions WRITE setShowNewSubscriptions NOTIFY changed)
    Q_PROPERTY(bool showCanceledSubscriptions READ showCanceledSubscriptions WRITE setShowCanceledSubscriptions
                   NOTIFY changed)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY changed)
    Q_PROPERTY(bool darkMode READ darkMode WRITE setDarkMode NOTIFY changed)

    // The menu's entries, in order, and the entry of the stored code (-1 for a
    // code that is none of them; the menu then shows the code itself).
    Q_PROPERTY(QStringList currencyLabels READ currencyLabels CONSTANT)
    Q_PROPERTY(int currencyIndex READ currencyIndex NOTIFY changed)
    Q_PROPERTY(QString currencyText READ currencyText NOTIFY changed)

    Q_PROPERTY(int refreshSeconds READ refreshSeconds NOTIFY changed)
    Q_PROPERTY(QString refreshText READ refreshText NOTIFY changed)
    Q_PROPERTY(bool canDecrement READ canDecrement NOTIFY changed)
    Q_PROPERTY(bool canIncrement READ canIncrement NOTIFY changed)

    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY changed)
    // Why the last change of start at login failed; empty when it did not.
    Q_PROPERTY(QString autostartError READ autostartError NOTIFY changed)

public:
    static constexpr qint64 minimumRefresh = 30;
    static constexpr qint64 maximumRefresh = 600;
    static constexpr qint64 refreshStep = 30;

    using QObject::QObject;

    RevenueEngine *engine() const { return engine_; }
    void setEngine(RevenueEngine *engine);

    bool showCaptured() const { return read(&Preferences::showCaptured); }
    bool showFailed() const { return read(&Preferences::showFailed); }
    bool showRefunds() const { return read(&Preferences::showRefunds); }
    bool showPayouts() const { return read(&Preferences::showPayouts); }
    bool showNewSubscriptions() const { return read(&Preferences::showNewSubscriptions); }
    bool showCanceledSubscriptions() const { return read(&Preferences::showCanceledSubscriptions); }
    bool showNotifications() const { return read(&Preferences::showNotifications); }
    bool darkMode() const { return read(&Preferences::darkMode); }
    bool startAtLogin() const { return read(&Preferences::startAtLogin); }
    void setShowCaptured(bool on) { write(&Preferences::showCaptured, on); }
    void setShowFailed(bool on) { write(&Preferences::showFailed, on); }
    void setShowRefunds(bool on) { write(&Preferences::showRefunds, on); }
    void setShowPayouts(bool on) { write(&Preferences::showPayouts, on); }
    void setShowNewSubscriptions(bool on) { write(&Preferences::showNewSubscriptions, on); }
    void setShowCanceledSubscriptions(bool on) { write(&Preferences::showCanceledSubscriptions, on); }
    void setShowNotifications(bool on) { write(&Preferences::showNotifications, on); }
    void setDarkMode(bool on) { write(&Preferences::darkMode, on); }
    // Writes or removes the login entry first; when that fails the flag keeps its
    // value and the failure is shown.
    void setStartAtLogin(bool on);

    // The six codes the menu offers, in its order.
    static QStringList currencyCodes();
    static QStringList currencyLabels();
    int currencyIndex() const;
    QString currencyText() const;
    Q_INVOKABLE void chooseCurrency(int index);

    int refreshSeconds() const;
    // "Every 60 seconds".
    static QString refreshTextFor(qint64 seconds);
    QString refreshText() const { return refreshTextFor(storedRefresh()); }
    // One step from `seconds`, kept within 30 to 600; a value stored outside that
    // range comes inside on the first press.
    static qint64 stepped(qint64 seconds, int direction);
    bool canDecrement() const;
    bool canIncrement() const;
    Q_INVOKABLE void decrement();
    Q_INVOKABLE void increment();

    QString autostartError() const { return autostartError_; }

Q_SIGNALS:
    void engineChanged();
    void changed();

private:
    template <typename T> T read(T Preferences::*field) const {
        return engine_ ? engine_->preferences().*field : Preferences().*field;
    }
    template <typename T> void write(T Preferences::*field, T value);
    qint64 storedRefresh() const;

    QPointer<RevenueEngine> engine_;
    QString autostartError_;
};

} // namespace quillfen::ui
