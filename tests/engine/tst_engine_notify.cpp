#include "EngineRig.h"
#include "engine/Notifier.h"
#include "support/NotificationService.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quillfen;
using namespace quillfen::test;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
const QString clientConnection = QStringLiteral("tst_engine_notify-client");

QString paypalDate(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

json::OrderedJson transaction(const QString &id, const QDateTime &date, const QString &value = "10.00") {
    return paypalTransaction(id, paypalDate(date), "USD", value, QStringLiteral("Order ") + id);
}

QStringList bodies(const NotificationService &service) {
    QStringList texts;
    for (const Posted &posted : service.posted)
        texts.append(posted.body);
    return texts;
}

QString body(const QString &id, const QString &amount = "$10.00") {
    return QStringLiteral("Shop\n") + amount + QStringLiteral(" \u2014 Order ") + id;
}

// True once the spied batchHandled has been emitted, also when that happened
// before this call.
bool handledOnce(QSignalSpy &handled) {
    return !handled.isEmpty() || handled.wait(20'000);
}

} // namespace

// The engine's notifications through the real notifier to a notification
// service on the private session bus.
class EngineNotifyTest : public QObject {
    Q_OBJECT

    NotificationService service_;
    std::unique_ptr<QDBusConnection> client_;

    // The engine over a rig whose notifications go to the service.
    struct Setup {
        EngineRig rig{now};
        Notifier notifier;
        Account shop = paypalAccount("Shop");

        explicit Setup(QDBusConnection bus, const QString &service) : notifier(bus, nullptr, service) {
            rig.eventNotifier = &notifier;
            rig.storeAccounts({shop});
        }
        void serve(QList<json::OrderedJson> transactions) {
            rig.servePayPal({{"Shop", {std::move(transactions)}}});
        }
        // Posts a marker and waits until the service has it: the notifier speaks
        // over one connection in call order, so whatever the engine posted
        // before has arrived by then.
        bool settle() {
            QSignalSpy handled(&notifier, &Notifier::batchHandled);
            notifier.notify({makeEvent("marker", now, RevenueKind::failed, 1)});
            return handledOnce(handled);
        }
    };

private Q_SLOTS:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "this test needs a session bus: run it through scripts/test");
        QVERIFY(service_.registerOn(bus, uniqueBusName("Notifications")));
        // Another connection, so that the notifier's calls go through the bus daemon.
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, clientConnection));
        QVERIFY(client_->isConnected());
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(clientConnection); }

    void init() { service_.reset(); }

    // Without a stored feed the first refresh only learns what exists, however
    // recent; the next one tells of what is new since.
    void firstLaunchPostsNothing() {
        Setup setup(*client_, service_.busName());
        setup.serve({transaction("TX-1", now.addSecs(-30)), transaction("TX-2", now.addSecs(-90))});
        setup.rig.start();

        setup.rig.refresh();
        QVERIFY(setup.settle());
        QCOMPARE(service_.posted.size(), 1);
        // The start-up and the first refresh each ask after the service.
        QCOMPARE(service_.calls.count("GetServerInformation"), 2);

        service_.reset();
        setup.serve({transaction("TX-1", now.addSecs(-30)), transaction("TX-2", now.addSecs(-90)),
                     transaction("TX-3", now.addSecs(-5), "25.50")});
        setup.rig.clock.advance(std::chrono::seconds(20));
        QSignalSpy handled(&setup.notifier, &Notifier::batchHandled);
        setup.rig.refresh();
        QVERIFY(handledOnce(handled));
        QCOMPARE(bodies(service_), QStringList{body("TX-3", "$25.50")});
        QCOMPARE(service_.posted.at(0).summary, Notifier::title(RevenueKind::recurring));
    }

    // Of the events that a refresh fetches, those not seen before and dated
    // within the last 600 seconds are posted, once.
    void onlyFreshUnseenEventsArePosted() {
        Setup setup(*client_, service_.busName());
        setup.rig.storeFeed(
            {makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, setup.shop.id)});
        const QList<json::OrderedJson> fetched{
            transaction("TX-stored", now.addDays(-30)), transaction("TX-fresh", now.addSecs(-100)),
            transaction("TX-at-cutoff", now.addSecs(-600)), transaction("TX-too-old", now.addSecs(-601))};
        setup.serve(fetched);
        setup.rig.start();
        QSignalSpy handled(&setup.notifier, &Notifier::batchHandled);

        setup.rig.refresh();
        QVERIFY(handledOnce(handled));
        QCOMPARE(bodies(service_), (QStringList{body("TX-fresh"), body("TX-at-cutoff")}));

        // Fetched again: each event was considered once, the too old one included.
        service_.reset();
        setup.rig.clock.advance(std::chrono::seconds(30));
        setup.rig.refresh();
        QVERIFY(setup.settle());
        QCOMPARE(bodies(service_), QStringList{QStringLiteral("Shop\n$1.00 \u2014 Payment")});
    }

    // The gate remembers the events of the last day, from the stored feed too:
    // after the clock is set back, nothing seen before it is announced again.
    void clockSetBackAnnouncesNothingSeen() {
        Setup setup(*client_, service_.busName());
        setup.rig.storeFeed(
            {makeEvent("TX-stored", now.addSecs(-3000), RevenueKind::recurring, 1, setup.shop.id)});
        setup.serve({transaction("TX-stored", now.addSecs(-3000)), transaction("TX-fresh", now.addSecs(-100))});
        setup.rig.start();
        QSignalSpy handled(&setup.notifier, &Notifier::batchHandled);
        setup.rig.refresh();
        QVERIFY(handledOnce(handled));
        QCOMPARE(bodies(service_), QStringList{body("TX-fresh")});

        service_.reset();
        setup.rig.clock.advance(std::chrono::seconds(30));
        setup.rig.clock.setNow(now.addSecs(-3000));
        setup.rig.refresh();
        QVERIFY(setup.settle());
        QCOMPARE(bodies(service_), QStringList{QStringLiteral("Shop\n$1.00 \u2014 Payment")});
    }

    // Switched off, nothing is posted and the events are still marked seen:
    // switching on later does not post them after all.
    void switchedOffMarksEventsSeen() {
        Setup setup(*client_, service_.busName());
        setup.rig.storeFeed(
            {makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, setup.shop.id)});
        Preferences quiet = Preferences::defaults(now, setup.rig.clock.calendar().zone());
        quiet.showNotifications = false;
        setup.rig.storage.savePreferences(quiet);
        setup.serve({transaction("TX-quiet", now.addSecs(-10))});
        RevenueEngine &engine = setup.rig.start();

        setup.rig.refresh();
        QVERIFY(setup.settle());
        QCOMPARE(service_.posted.size(), 1);

        service_.reset();
        quiet.showNotifications = true;
        engine.setPreferences(quiet);
        setup.serve({transaction("TX-quiet", now.addSecs(-10)), transaction("TX-loud", now.addSecs(-5))});
        QSignalSpy handled(&setup.notifier, &Notifier::batchHandled);
        setup.rig.refresh();
        QVERIFY(handledOnce(handled));
        QCOMPARE(bodies(service_), QStringList{body("TX-loud")});
    }
};

QTEST_GUILESS_MAIN(EngineNotifyTest)
#include "tst_engine_notify.moc"
