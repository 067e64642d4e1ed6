/*
 * Runs a whole revenue engine against a fake server and checks the back-fill, the pass after a
 * refresh that asks Stripe for older charges and merges them into the feed. The tests store
 * accounts, and a feed where they need one, before the engine starts, since the start loads them;
 * they set up the server before the first refresh and attach a GapLog to the running engine. A
 * pass may still be under way when the refresh returns, so a test that expects one waits for the
 * log to show its end. Request counts then tell whether a later refresh started another pass.
 */
#include "EngineRig.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quillfen;
using namespace quillfen::test;

namespace {

// 14:00 in Berlin (summer time); 90 days back is 14:00 winter time.
const QDateTime now = utc("2024-05-15T12:00:00Z");
const QDateTime windowStart = utc("2024-02-15T13:00:00Z");
// 31 days back, 14 April, is already summer time, so 14:00 in Berlin is 12:00 UTC, the same UTC
// hour as `now`.
const QDateTime windowEnd = utc("2024-04-14T12:00:00Z");
const QByteArray chargesPath = "/v1/charges";

// An absent amount or invoice leaves the key out of the object instead of writing null. `amount`
// counts the currency's smallest unit: 4900 is 49.00 in usd, while 1200 is 1200 in jpy.
json::OrderedJson charge(const char *id, std::optional<qint64> amount, const char *currency,
                         const QDateTime &created, std::optional<const char *> invoice = std::nullopt) {
    json::OrderedJson object = {{"id", id},
                                {"object", "charge"},
                                {"currency", currency},
                                {"created", created.toSecsSinceEpoch()},
                                {"status", "succeeded"},
                                {"paid", true}};
    if (amount)
        object["amount"] = *amount;
    if (invoice)
        object["invoice"] = *invoice;
    return object;
}

// The charges of each account name, or one reply for every page of it.
struct ChargeBook {
    QMap<QString, QList<json::OrderedJson>> charges;
    // A reply here wins over the charges of the same name; removing it lets the account answer
    // from `charges` again.
    QMap<QString, FakeReply> replies;
};

// The handler holds its own share of the book and looks the account up on every request. A test
// can therefore change the answers between two refreshes through the returned pointer, or drop
// that pointer and leave the handler working.
std::shared_ptr<ChargeBook> serveCharges(FakeServer &server, ChargeBook initial) {
    auto book = std::make_shared<ChargeBook>(std::move(initial));
    server.on("GET", chargesPath, [book](const RecordedRequest &request) {
        // Drops the first eight characters of the key and takes the rest as the account name, so
        // the maps are found only for keys made of a prefix of that length and the name.
        const QString name = stripeKeyOf(request).mid(8);
        if (book->replies.contains(name))
            return book->replies.value(name);
        return stripeList(book->charges.value(name))(request);
    });
    return book;
}

// Keeps the order of the feed, so a comparison with a list of ids checks the sorting too.
QStringList idsOf(const QList<PaymentEvent> &events) {
    QStringList ids;
    for (const PaymentEvent &event : events)
        ids.append(event.id);
    return ids;
}

// The values isLoadingHistoricalGap took.
class GapLog {
public:
    // The engine must be running already, and only changes from here on are logged. With
    // `context_` as the receiver, the connection ends with this object and the lambda cannot run
    // on a dead `this`.
    explicit GapLog(RevenueEngine &engine) {
        QObject::connect(&engine, &RevenueEngine::isLoadingHistoricalGapChanged, &context_,
                         [this, &engine] { values.append(engine.isLoadingHistoricalGap()); });
    }
    // Waits until `count` back-fills have ended.
    bool waitForPasses(int count) {
        // Counts all ends since the log was made, not since the last call, so successive waits ask
        // for 1, 2, 3.
        return waitUntil([this, count] { return values.count(false) >= count; });
    }
    QList<bool> values;

private:
    // Declared after `values` and so destroyed first: the connection is gone before the list it
    // writes to.
    QObject context_;
};

} // namespace

class EngineBackfillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // After the first refresh the days 31 to 90 come from the charges: what
    // the feed holds stays as it is, a charge of an invoice that the feed
    // holds is not counted again, and the rest joins the feed.
    void chargesJoinTheFeedOnce() {
        EngineRig rig(now);
        const Account alpha = stripeAccount("Alpha");
        Account beta = stripeAccount("Beta");
        beta.stripeAccountId = "acct_b";
        rig.storeAccounts({alpha, beta});
        PaymentEvent invoiceEvent =
            makeEvent("in_stored", utc("2024-04-01T09:00:00Z"), RevenueKind::recurring, 49, alpha.id);
        // Stored with 20 while the server reports 9999 cents for the same id, so an overwrite
        // would show as 99.99.
        PaymentEvent chargeStored =
            makeEvent("ch_stored", utc("2024-03-20T09:00:00Z"), RevenueKind::new_, 20, alpha.id);
        rig.storeFeed({invoiceEvent, chargeStored});
        serveStripe(rig.server, {});
        const QDateTime march10 = utc("2024-03-10T10:00:00Z");
        json::OrderedJson described = charge("ch_3", 1000, "eur", march10.addSecs(-60), "");
        described["description"] = "";
        json::OrderedJson planned = charge("ch_7", 1500, "usd", march10.addSecs(-120));
        planned["metadata"] = {{"plan", "Gold"}};
        planned["billing_details"] = {{"email", "gil@example.com"}, {"name", "Gil"}};
        ChargeBook book;
        // ch_1 belongs to an invoice in the feed and ch_stored is in the feed itself, so both are
        // skipped. ch_6 repeats the invoice of ch_2 and gives way to it, although it is a minute
        // newer. Charges with a zero, missing or negative amount yield no event.
        book.charges["Alpha"] = {
            charge("ch_1", 4900, "usd", utc("2024-04-01T08:59:00Z"), "in_stored"),
            charge("ch_2", 2500, "usd", march10, "in_new1"),
            described,
            charge("ch_stored", 9999, "usd", utc("2024-03-20T09:00:00Z")),
            charge("ch_zero", 0, "usd", march10),
            charge("ch_none", std::nullopt, "usd", march10),
            charge("ch_negative", -100, "usd", march10),
            charge("ch_6", 2500, "usd", march10.addSecs(60), "in_new1"),
            planned,
            charge("ch_jpy", 1200, "jpy", march10.addSecs(-180)),
        };
        // Beta repeats Alpha's ch_2, which must not appear twice; only ch_b1 is new here.
        book.charges["Beta"] = {charge("ch_2", 2500, "usd", march10, "in_new1"),
                                charge("ch_b1", 30000, "usd", utc("2024-03-01T12:00:00Z"))};
        serveCharges(rig.server, book);
        RevenueEngine &engine = rig.start();
        GapLog gap(engine);

        rig.refresh();
        // Taken between the refresh and the end of the pass, so the comparisons below show what
        // the pass itself changed.
        const std::optional<QDateTime> refreshed = engine.lastRefreshed();
        const int batches = int(rig.notifier.batches.size());
        QVERIFY(gap.waitForPasses(1));

        // One pass covers both accounts: the flag goes up once and down once, not once per
        // account.
        QCOMPARE(gap.values, (QList<bool>{true, false}));
        // Newest first across both accounts, with the stored events in their places by date.
        QCOMPARE(idsOf(engine.feed()),
                 (QStringList{"in_stored", "ch_stored", "ch_2", "ch_3", "ch_7", "ch_jpy", "ch_b1"}));
        QCOMPARE(engine.feed().at(0), invoiceEvent);
        QCOMPARE(engine.feed().at(1), chargeStored);
        const PaymentEvent &recurring = engine.feed().at(2);
        QCOMPARE(recurring.kind, RevenueKind::recurring);
        QCOMPARE(recurring.date, march10);
        QCOMPARE(recurring.amount, 25.0);
        QCOMPARE(recurring.usdAmount, 25.0);
        QCOMPARE(recurring.accountName, QStringLiteral("Alpha"));
        QCOMPARE(recurring.description, QStringLiteral("Payment"));
        QCOMPARE(recurring.dashboardURL,
                 std::optional(QUrl(QStringLiteral("https://dashboard.stripe.com/payments/ch_2"))));
        const PaymentEvent &standalone = engine.feed().at(3);
        QCOMPARE(standalone.kind, RevenueKind::new_);
        QCOMPARE(standalone.description, QString());
        // 1000 euro cents are 10.00 EUR, at a rate of 1.08 that is 10.80 USD.
        QCOMPARE(standalone.usdAmount, 10 * 1.08);
        QCOMPARE(engine.feed().at(4).description, QStringLiteral("Gold"));
        QCOMPARE(engine.feed().at(4).customerEmail, std::optional<QString>("gil@example.com"));
        // Yen have no minor unit.
        QCOMPARE(engine.feed().at(5).amount, 1200.0);
        QCOMPARE(engine.feed().at(6).dashboardURL,
                 std::optional(QUrl(QStringLiteral("https://dashboard.stripe.com/acct_b/payments/ch_b1"))));

        QCOMPARE(rig.storedFeed(), engine.feed());
        // The 30000 cents of ch_b1 on 1 March. 10 March brings only 25 + 10.80 + 15 + 7.68 =
        // 58.48, so the best day must have been worked out again over back-filled days.
        QCOMPARE(engine.achievements().bestDayUSD, 300.0);
        QCOMPARE(rig.storage.loadAchievements().value, engine.achievements());
        // Buckets start at local midnight: 10 March 00:00 in Berlin, still winter time, is 23:00
        // UTC the day before.
        const auto march = std::find_if(
            engine.dailyBuckets().cbegin(), engine.dailyBuckets().cend(),
            [](const DailyBucket &bucket) { return bucket.date == utc("2024-03-09T23:00:00Z"); });
        QVERIFY(march != engine.dailyBuckets().cend());
        QCOMPARE(march->recurringMRR, 25.0);
        // ch_3, ch_7 and ch_jpy: 10.80 + 15 + 7.68 = 33.48. ch_2 has an invoice and counts as
        // recurring instead.
        QCOMPARE(march->newMRR, 10 * 1.08 + 15 + 1200 * 0.0064);
        // No notification, and the refresh's own results stand.
        QCOMPARE(rig.notifier.batches.size(), batches);
        QCOMPARE(engine.lastRefreshed(), refreshed);
        QCOMPARE(engine.lastError(), std::nullopt);

        const QList<RecordedRequest> asked = rig.server.requestsTo(chargesPath);
        // One request for each account.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).queryValue("created[gte]"), QString::number(windowStart.toSecsSinceEpoch()));
        QCOMPARE(asked.at(0).queryValue("created[lte]"), QString::number(windowEnd.toSecsSinceEpoch()));

        // Once filled, later refreshes start no other pass.
        rig.refresh();
        rig.refresh();
        QCOMPARE(gap.values, (QList<bool>{true, false}));
        QCOMPARE(rig.server.requestsTo(chargesPath).size(), 2);
    }

    // A pass in which every account's fetch failed has filled nothing and is
    // tried again after the next refresh; one success completes it.
    void passWithoutAnyAnswerIsTriedAgain() {
        EngineRig rig(now);
        rig.storeAccounts({stripeAccount("Alpha"), stripeAccount("Beta")});
        const PaymentEvent stored = makeEvent("in_stored", now.addDays(-3), RevenueKind::recurring, 10);
        rig.storeFeed({stored});
        serveStripe(rig.server, {});
        ChargeBook failing;
        failing.replies["Alpha"] = FakeReply::text(500, "upstream trouble");
        // Status 200, but the id is a number, so this answer fails in decoding rather than by its
        // status. Both kinds of failure have to leave the pass unfilled.
        failing.replies["Beta"] = FakeReply::json(200, "{\"data\":[{\"id\":1}],\"has_more\":false}");
        const auto book = serveCharges(rig.server, failing);
        RevenueEngine &engine = rig.start();
        GapLog gap(engine);
        QSignalSpy feedChanges(&engine, &RevenueEngine::feedChanged);

        rig.refresh();
        QVERIFY(gap.waitForPasses(1));
        QCOMPARE(feedChanges.count(), 1); // the refresh's own
        QCOMPARE(idsOf(engine.feed()), QStringList{"in_stored"});

        rig.refresh();
        QVERIFY(gap.waitForPasses(2));
        // Two accounts in each of two passes.
        QCOMPARE(rig.server.requestsTo(chargesPath).size(), 4);

        // Only Alpha recovers, Beta keeps failing. The charge is 40 days old and so inside the
        // window.
        book->replies.remove("Alpha");
        book->charges["Alpha"] = {charge("ch_1", 700, "usd", now.addDays(-40))};
        rig.refresh();
        QVERIFY(gap.waitForPasses(3));
        QCOMPARE(idsOf(engine.feed()), (QStringList{"in_stored", "ch_1"}));

        rig.refresh();
        rig.refresh();
        QCOMPARE(gap.values.count(false), 3);
        // Three passes with two requests each; the last two refreshes added none.
        QCOMPARE(rig.server.requestsTo(chargesPath).size(), 6);
    }

    // Back-filled events that did not reach feed.json would be lost at the next
    // start; the pass counts once they were written.
    void passWhoseFeedWasNotWrittenIsTriedAgain() {
        EngineRig rig(now);
        rig.storeAccounts({stripeAccount("Alpha")});
        serveStripe(rig.server, {});
        ChargeBook book;
        book.charges["Alpha"] = {charge("ch_1", 700, "usd", now.addDays(-40))};
        serveCharges(rig.server, book);
        RevenueEngine &engine = rig.start();
        GapLog gap(engine);
        // A folder in place of feed.json: the feed cannot be written, as on a full disk.
        QVERIFY(QDir().mkpath(rig.path(Storage::feedFile)));

        rig.refresh();
        QVERIFY(gap.waitForPasses(1));
        // The event is in the engine's feed although the file could not be written, so the memory
        // alone does not show whether the pass is complete.
        QCOMPARE(idsOf(engine.feed()), QStringList{"ch_1"});
        rig.refresh();
        QVERIFY(gap.waitForPasses(2));

        QVERIFY(QDir(rig.path(Storage::feedFile)).removeRecursively());
        rig.refresh();
        QVERIFY(gap.waitForPasses(3));
        // The engine held ch_1 before this pass, so the feed has to reach the file even when the
        // answer brings nothing new, and the repeated passes have not doubled it.
        QCOMPARE(idsOf(rig.storedFeed()), QStringList{"ch_1"});
        rig.refresh();
        rig.refresh();
        QCOMPARE(gap.values.count(false), 3);
        QCOMPARE(rig.server.requestsTo(chargesPath).size(), 3);
    }

    // The PayPal account is enabled, so the refresh has something to do, but only an enabled
    // Stripe account may start a pass. The log has to stay empty: the flag must not even flicker.
    void withoutEnabledStripeAccountNothingStarts() {
        EngineRig rig(now);
        Account off = stripeAccount("Off");
        off.enabled = false;
        rig.storeAccounts({paypalAccount("Pay"), off});
        rig.servePayPal({{"Pay", {}}});
        RevenueEngine &engine = rig.start();
        GapLog gap(engine);

        rig.refresh();
        rig.refresh();
        QCOMPARE(engine.lastError(), std::nullopt);
        QVERIFY(gap.values.isEmpty());
        QVERIFY(rig.server.requestsTo(chargesPath).isEmpty());
    }
};

// The engine needs an event loop but no window, so a main without a GUI is enough. The class is
// declared in a .cpp file, which is why the moc output is included below.
QTEST_GUILESS_MAIN(EngineBackfillTest)
#include "tst_engine_backfill.moc"
