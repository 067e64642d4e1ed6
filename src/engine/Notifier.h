#pragma once

#include "EventNotifier.h"
#include "model/PaymentEvent.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <map>

namespace quillfen {

class SaleSound;

// Tells the user about new payment events through the desktop's notification
// service (org.freedesktop.Notifications): one notification per event, and the sale
// sound for new and recurring revenue. Calls return at once; the service is spoken
// to asynchronously, one batch after another in call order. Lives on the GUI thread.
class Notifier : public QObject, public EventNotifier {
    Q_OBJECT

public:
    static constexpr const char *defaultService = "org.freedesktop.Notifications";
    static constexpr const char *objectPath = "/org/freedesktop/Notifications";
    static constexpr const char *interfaceName = "org.freedesktop.Notifications";
    static constexpr const char *appName = "Quillfen";
    // The application icon by name, as the desktop entry gives it.
    static constexpr const char *appIcon = "quillfen";
    static constexpr const char *identifierPrefix = "quillfen-";
    static constexpr const char *soundName = "message-new-instant";
    // Past this a service that does not answer counts as absent.
    static constexpr std::chrono::milliseconds callTimeout{10'000};
    static constexpr int maxRememberedIds = 512;

    // `bus` is the session bus in production; `service` the name that the
    // notification service owns on it. `saleSound` may be null (no sale sound) and
    // must outlive this.
    Notifier(QDBusConnection bus, SaleSound *saleSound, QString service = QLatin1String(defaultService),
             QObject *parent = nullptr);
    ~Notifier() override;

    // Permission is always granted on this desktop: this only asks the service who
    // it is, so that the service is started if it is started on demand.
    void requestAuthorizationIfNeeded() override;

    // Posts one notification per event, in list order. An empty list contacts
    // nothing. Without a service that answers, nothing is posted.
    void notify(const QList<PaymentEvent> &newEvents) override;

    // The notification title of each kind: an emoji, a blank and a text.
    static QString title(RevenueKind kind);
    // The amount as charged: "$49.00", "-12.50 EUR"; never the user's locale.
    static QString amountText(const PaymentEvent &event);
    // The account name on its own line, then the amount text, " — " and the
    // description. `markup`: the service reads the body as markup, so the texts are
    // escaped to show as written.
    static QString body(const PaymentEvent &event, bool markup);
    static QString identifier(const PaymentEvent &event);

Q_SIGNALS:
    // One notify() batch is over: posted, or dropped for want of a service. Emitted
    // after the sale sounds of that batch have played.
    void batchHandled();

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);

private:
    QCoro::Task<void> probe();
    QCoro::Task<void> drain();
    void playSaleSound();

    QDBusConnection bus_;
    SaleSound *saleSound_;
    QString service_;
    std::deque<QList<PaymentEvent>> pending_;
    bool draining_ = false;
    // The service's id of each notification posted under an identifier, so that a
    // repost under that identifier replaces it. An id is forgotten when the
    // service reports that notification closed, and all of them when another
    // process takes over the service's name: the service may give the id to
    // another application's notification then. The oldest go past maxRememberedIds.
    struct Remembered {
        uint serverId = 0;
        quint64 serial = 0;
    };
    void remember(const QString &identifier, uint serverId);
    void forget(const QString &identifier);
    QHash<QString, Remembered> serverIds_;
    QHash<uint, QString> identifiers_;       // by the service's id
    std::map<quint64, QString> postedOrder_; // by serial, oldest first
    quint64 lastSerial_ = 0;
};

} // namespace quillfen
