#include "EngineRig.h"

#include <QFileInfo>
#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");

QByteArray iconBytes(qsizetype size) {
    QByteArray bytes;
    for (qsizetype i = 0; i < size; ++i)
        bytes.append(char(i % 251));
    return bytes;
}

// Stripe answers the account lookup with `info`; the first favicon service
// knows nothing, the second has a placeholder, the site itself the icon.
void serveIcons(FakeServer &server, const QByteArray &info, const QByteArray &icon) {
    serveStripe(server, {});
    server.on("GET", "/v1/account", FakeReply::json(200, info));
    server.on("GET", "/ip3/example.org.ico", FakeReply::text(404, "not found"));
    server.on("GET", "/s2/favicons", FakeReply{200, {{"Content-Type", "image/png"}}, iconBytes(150)});
    server.on("GET", "/apple-touch-icon.png", FakeReply{200, {{"Content-Type", "image/png"}}, icon});
}

const QByteArray otherSite =
    "{\"id\":\"acct_1\",\"business_profile\":{\"url\":\"https://other.example.net/\"}}";

int iconRequests(const FakeServer &server) {
    return int(server.requestsTo("/ip3/example.org.ico").size() + server.requestsTo("/s2/favicons").size() +
               server.requestsTo("/apple-touch-icon.png").size() + server.requestsTo("/favicon.ico").size());
}

} // namespace

class EngineIconsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A Stripe account named after its site: the name becomes its domain, the
    // lookup adds its Stripe account id (and keeps the domain), both are saved
    // in accounts.json, and the icon is stored once and the list republished.
    void iconIsCachedAndTheAccountWrittenBack() {
        EngineRig rig(now);
        const Account shop = stripeAccount("Example.org");
        rig.storeAccounts({shop});
        const QByteArray icon = iconBytes(300);
        serveIcons(rig.server, otherSite, icon);
        RevenueEngine &engine = rig.start();
        const QString iconPath = rig.path("icons/") + IconCache::fileName(shop.id);
        QStringList published;
        QObject::connect(&engine, &RevenueEngine::accountsChanged, &engine, [&] {
            const Account &account = engine.accounts().first();
            published.append(account.websiteDomain.value_or("-") + QLatin1Char(' ') +
                             account.stripeAccountId.value_or("-") + QLatin1Char(' ') +
                             (QFileInfo::exists(iconPath) ? "icon" : "no icon"));
        });

        rig.refresh();
        QVERIFY(waitUntil([&] { return published.size() == 3; }));

        QCOMPARE(published, (QStringList{"example.org - no icon", "example.org acct_1 no icon",
                                         "example.org acct_1 icon"}));
        QCOMPARE(readFile(iconPath), std::optional(icon));
        Account expected = shop;
        expected.websiteDomain = "example.org";
        expected.stripeAccountId = "acct_1";
        QCOMPARE(engine.accounts(), QList<Account>{expected});
        QCOMPARE(await(rig.storage.loadAccounts()), QList<Account>{expected});
        const QList<RecordedRequest> placeholder = rig.server.requestsTo("/s2/favicons");
        QCOMPARE(placeholder.size(), 1);
        QCOMPARE(placeholder.at(0).rawQuery(), QByteArray("domain=example.org&sz=128"));
        // The links of the feed name the Stripe account from now on.
        QCOMPARE(RevenueEngine::stripeURL(engine.accounts().first(), "payments/ch_1"),
                 std::optional(QUrl("https://dashboard.stripe.com/acct_1/payments/ch_1")));

        // Everything is in place: the next refresh neither looks up nor downloads.
        const int lookups = int(rig.server.requestsTo("/v1/account").size());
        const int downloads = iconRequests(rig.server);
        rig.refresh();
        QCoreApplication::processEvents();
        QCOMPARE(rig.server.requestsTo("/v1/account").size(), lookups);
        QCOMPARE(iconRequests(rig.server), downloads);
        QCOMPARE(published.size(), 3);
    }

    // An account removed while its lookup runs is not written back; its icon
    // is still stored.
    void removedAccountIsNotWrittenBack() {
        EngineRig rig(now);
        const Account shop = stripeAccount("Example.org");
        Account other = paypalAccount("Pay");
        rig.storeAccounts({shop, other});
        const QByteArray icon = iconBytes(201);
        serveIcons(rig.server, otherSite, icon);
        rig.servePayPal({{"Pay", {}}});
        RevenueEngine &engine = rig.start();
        rig.server.on("GET", "/v1/account", [&engine, shop](const RecordedRequest &) {
            auto removal = engine.removeAccount(shop);
            return FakeReply::json(200, otherSite);
        });
        const QString iconPath = rig.path("icons/") + IconCache::fileName(shop.id);

        rig.refresh();
        QVERIFY(waitUntil([&] { return QFileInfo::exists(iconPath); }));

        QCOMPARE(readFile(iconPath), std::optional(icon));
        QCOMPARE(engine.accounts(), QList<Account>{other});
        QCOMPARE(await(rig.storage.loadAccounts()), QList<Account>{other});
    }

    // The engine's end cancels the download in flight, and the task tries no
    // further candidate: nothing goes on against a gone engine.
    void engineEndStopsTheIconTask() {
        EngineRig rig(now);
        const Account shop = stripeAccount("Example.org");
        rig.storeAccounts({shop});
        serveIcons(rig.server, otherSite, iconBytes(300));
        rig.server.on("GET", "/ip3/example.org.ico", [&rig](const RecordedRequest &) {
            rig.engine.reset();
            return FakeReply::text(404, "not found");
        });
        rig.start();
        const QString iconPath = rig.path("icons/") + IconCache::fileName(shop.id);

        await(rig.engine->refresh());
        QVERIFY(waitUntil([&] { return !rig.engine; }));
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();

        QCOMPARE(iconRequests(rig.server), 1);
        QVERIFY(!QFileInfo::exists(iconPath));
    }
};

QTEST_GUILESS_MAIN(EngineIconsTest)
#include "tst_engine_icons.moc"
