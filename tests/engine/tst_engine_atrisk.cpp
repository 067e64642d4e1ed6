/*
 * Checks how the engine finds Stripe subscriptions whose payment is at risk and how it retries
 * their invoices, against a fake server and a controlled clock. The scan tests start the engine
 * with its background loops, and take the pause that a loop asks for as the sign that a pass has
 * ended. The retry tests use the rig's plain start, which runs no scan of its own, so that each
 * request seen comes from the retry. Results are keyed by subscription id, while the set of
 * retries in flight holds invoice ids.
 */
#include "EngineRig.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quillfen;
using namespace quillfen::test;

// Lets the data-driven tests carry these types as columns. The macro specialises a Qt template, so
// it has to stand outside any namespace.
Q_DECLARE_METATYPE(quillfen::test::FakeReply)
Q_DECLARE_METATYPE(quillfen::RetryResult::Kind)

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
const QByteArray subscriptionsPath = "/v1/subscriptions";
// Has to equal the pause the engine's loop asks for after a pass, because passes are counted and
// released by this length alone.
const std::chrono::milliseconds atRiskPause = std::chrono::seconds(300);

// A subscription as the list gives it with its customer and latest invoice expanded.
json::OrderedJson subscription(const char *id, qint64 unitAmount, const char *currency = "usd",
                               const char *invoice = nullptr) {
    // Amounts are in the currency's minor unit: 4900 with quantity 1 and a monthly price becomes
    // 49.0 a month.
    json::OrderedJson sub = {
        {"id", id},
        {"object", "subscription"},
        {"currency", currency},
        {"created", 1'700'000'000},
        {"current_period_end", 1'716'000'000},
        {"customer", {{"id", "cus_1"}, {"email", "ann@example.com"}, {"name", "Ann"}}},
        {"items",
         {{"data",
           {{{"quantity", 1},
             {"price", {{"unit_amount", unitAmount}, {"recurring", {{"interval", "month"}}}}}}}}}}};
    // Without an invoice the field is left out, and the entry's since date then comes from
    // current_period_end instead of next_payment_attempt.
    if (invoice)
        sub["latest_invoice"] = {
            {"id", invoice}, {"status", "open"}, {"next_payment_attempt", 1'716'500'000}};
    return sub;
}

// What the fake Stripe answers for the subscriptions of an account name and a
// status ("Alpha/past_due"): a list, or one reply. Tests change it between scans.
struct SubscriptionBook {
    QMap<QString, QList<json::OrderedJson>> lists;
    QMap<QString, FakeReply> replies;
};

// The handler shares ownership of the book, so it stays valid when a test ignores the returned
// pointer. A test that keeps the pointer can change the answers while the server runs, as the book
// is read anew for each request.
std::shared_ptr<SubscriptionBook> serveSubscriptions(FakeServer &server, SubscriptionBook initial) {
    auto book = std::make_shared<SubscriptionBook>(std::move(initial));
    server.on("GET", subscriptionsPath, [book](const RecordedRequest &request) {
        // Skipping the first eight characters of the key leaves the account's name, so the book's
        // keys depend on how stripeAccount builds keys from names.
        const QString key =
            stripeKeyOf(request).mid(8) + QLatin1Char('/') + request.queryValue("status").value_or(QString());
        // A single reply wins over a list under the same key, so a test that wants the list back
        // has to remove the reply.
        if (book->replies.contains(key))
            return book->replies.value(key);
        // A key that is in neither map gives an empty list, not an error, so a book names only the
        // scans that matter to its test.
        return stripeList(book->lists.value(key))(request);
    });
    return book;
}

// "<account name>/<status>" of every subscriptions request, sorted.
QStringList scansAsked(const FakeServer &server) {
    QStringList asked;
    for (const RecordedRequest &request : server.requestsTo(subscriptionsPath))
        asked.append(stripeKeyOf(request).mid(8) + QLatin1Char('/') +
                     request.queryValue("status").value_or(QString()));
    // The fetches run side by side and can arrive in any order, so only the sorted list can be
    // compared.
    asked.sort();
    return asked;
}

QStringList idsOf(const QList<AtRiskSub> &subs) {
    QStringList ids;
    for (const AtRiskSub &sub : subs)
        ids.append(sub.id);
    return ids;
}

// The loops' at-risk passes so far: each ends with the loop's pause.
int atRiskPasses(const EngineRig &rig) {
    // A released pause stays in the record, so the count only grows and can number the passes.
    return int(rig.pauses.count(atRiskPause));
}

// Starts the engine with its loops and waits for the end of the first at-risk pass.
bool startWithLoops(EngineRig &rig) {
    rig.makeEngine();
    await(rig.engine->start());
    return waitUntil([&rig] { return atRiskPasses(rig) == 1; });
}

bool nextAtRiskPass(EngineRig &rig) {
    // Read before the release, since the new pass may end at any time after it and would then be
    // counted in `before`.
    const int before = atRiskPasses(rig);
    // Exactly one held pause of this length means that one loop was waiting. Any other number
    // would make the pass that follows ambiguous.
    return rig.releasePauses(atRiskPause) == 1 &&
           waitUntil([&rig, before] { return atRiskPasses(rig) == before + 1; });
}

// Fills in the ids and labels and leaves the rest at its defaults. The account name is "Alpha"
// even when the id is Beta's, which does no harm because the engine finds the account by id.
AtRiskSub atRiskSub(const QString &id, const QUuid &accountId, std::optional<QString> invoice) {
    AtRiskSub sub;
    sub.id = id;
    sub.accountId = accountId;
    sub.accountName = QStringLiteral("Alpha");
    sub.planLabel = QStringLiteral("Subscription");
    sub.latestInvoiceId = std::move(invoice);
    return sub;
}

QByteArray payPath(const char *invoice) {
    return QByteArray("/v1/invoices/") + invoice + "/pay";
}

// Two enabled Stripe accounts beside a switched-off one and a PayPal account.
struct Accounts {
    // Each instance makes its own accounts, so a test has to store and compare ids from the same
    // object.
    Account alpha = stripeAccount("Alpha");
    Account beta = stripeAccount("Beta");
    Account gamma = stripeAccount("Gamma");
    Account paypal = paypalAccount("Pay");

    Accounts() { gamma.enabled = false; }
    // The two accounts that are not to be scanned stand between the two that are, so a scan that
    // stopped at the first of them would miss Beta.
    QList<Account> all() const { return {alpha, paypal, gamma, beta}; }
};

// Mixes the cases a pass has to tell apart: a second currency, a failing fetch, a subscription
// that costs nothing and a list for the switched-off account, which would show up if it were asked
// for. Alpha/incomplete has no entry and so answers with an empty list.
SubscriptionBook firstScan() {
    SubscriptionBook book;
    book.lists["Alpha/past_due"] = {subscription("sub_a1", 4900, "usd", "in_a1"),
                                    subscription("sub_a2", 1000, "eur", "in_a2")};
    book.lists["Alpha/unpaid"] = {subscription("sub_a3", 10000)};
    book.lists["Beta/past_due"] = {subscription("sub_b1", 20000)};
    book.replies["Beta/unpaid"] = FakeReply::text(500, "upstream trouble");
    book.lists["Beta/incomplete"] = {subscription("sub_b2", 500), subscription("sub_b0", 0)};
    book.lists["Gamma/past_due"] = {subscription("sub_g1", 100)};
    return book;
}

// Kept in sorted order, because it is compared with the sorted result of scansAsked. Two accounts
// times three statuses make the six fetches of a pass.
const QStringList everyScan{"Alpha/incomplete", "Alpha/past_due", "Alpha/unpaid",
                            "Beta/incomplete",  "Beta/past_due",  "Beta/unpaid"};

} // namespace

class EngineAtRiskTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One fetch per enabled Stripe account and status; the entries sorted by
    // kind, then the larger monthly sum first.
    void passOverEveryStatus() {
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        serveSubscriptions(rig.server, firstScan());
        QList<bool> loading;
        rig.makeEngine();
        // Connected between making and starting the engine, so that the first pass cannot change
        // the flag unseen.
        QObject::connect(rig.engine.get(), &RevenueEngine::isLoadingAtRiskChanged, rig.engine.get(),
                         [&] { loading.append(rig.engine->isLoadingAtRisk()); });
        await(rig.engine->start());
        QVERIFY(waitUntil([&rig] { return atRiskPasses(rig) == 1; }));
        RevenueEngine &engine = *rig.engine;

        QCOMPARE(scansAsked(rig.server), everyScan);
        // Past due comes first with 200, 49 and 10.80 dollars, then unpaid with 100, then
        // incomplete with 5. The larger unpaid sum does not overtake a past due one, and sub_b0 is
        // left out because its amount is zero.
        QCOMPARE(idsOf(engine.atRiskSubs()), (QStringList{"sub_b1", "sub_a1", "sub_a2", "sub_a3", "sub_b2"}));
        // The 10 euros of sub_a2 count at 1.08 dollars each, which gives 364.80 in all. QCOMPARE
        // compares doubles with a tolerance, so rounding in the sum does not matter.
        QCOMPARE(engine.atRiskMonthlyTotalUSD(), 200 + 49 + 10 * 1.08 + 100 + 5);
        QCOMPARE(engine.atRiskRefreshTotal(), 6);
        // The failed fetch of Beta/unpaid counts as done too. Otherwise progress would stop at 5
        // of 6.
        QCOMPARE(engine.atRiskRefreshDone(), 6);
        QCOMPARE(loading, (QList<bool>{true, false}));

        const AtRiskSub &a1 = engine.atRiskSubs().at(1);
        QCOMPARE(a1.accountId, accounts.alpha.id);
        QCOMPARE(a1.accountName, QStringLiteral("Alpha"));
        QCOMPARE(a1.customerEmail, std::optional<QString>("ann@example.com"));
        QCOMPARE(a1.monthlyAmount, 49.0);
        QCOMPARE(a1.kind, AtRiskKind::pastDue);
        // With an open invoice the date is its next payment attempt, not the end of the period.
        QCOMPARE(a1.sinceDate, QDateTime::fromSecsSinceEpoch(1'716'500'000, Qt::UTC));
        QCOMPARE(a1.latestInvoiceId, std::optional<QString>("in_a1"));
        QCOMPARE(a1.dashboardURL,
                 std::optional(QUrl(QStringLiteral("https://dashboard.stripe.com/subscriptions/sub_a1"))));
        QCOMPARE(engine.atRiskSubs().at(3).kind, AtRiskKind::unpaid);
        // sub_a3 has no invoice, so its date falls back to the end of the current period.
        QCOMPARE(engine.atRiskSubs().at(3).sinceDate, QDateTime::fromSecsSinceEpoch(1'716'000'000, Qt::UTC));
    }

    void failedFetchKeepsItsEntries_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("error status") << FakeReply::text(500, "upstream trouble");
        QTest::newRow("refused permission") << stripeError(403, "This key lacks rak_subscription_read");
        // The reply has status 200 but an id that is a number, so the fetch fails in decoding, not
        // in transport.
        QTest::newRow("undecodable page")
            << FakeReply::json(200, "{\"data\":[{\"id\":7}],\"has_more\":false}");
        QTest::newRow("no reply") << FakeReply::faulty(FakeReply::Fault::dropBeforeReply);
    }
    // A failed fetch keeps that account's entries of that status from the
    // previous list; every other fetch replaces its own.
    void failedFetchKeepsItsEntries() {
        QFETCH(FakeReply, reply);
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        const auto book = serveSubscriptions(rig.server, firstScan());
        QVERIFY(startWithLoops(rig));

        // Alpha's two statuses now differ: past_due fails and must keep its entries, while unpaid
        // succeeds with nothing and must drop sub_a3. Keeping or dropping by account alone would
        // get one of them wrong.
        book->replies["Alpha/past_due"] = reply;
        book->lists["Alpha/unpaid"] = {};
        // The error reply has to go first, as it would hide the new list.
        book->replies.remove("Beta/unpaid");
        book->lists["Beta/unpaid"] = {subscription("sub_b3", 3000)};
        QVERIFY(nextAtRiskPass(rig));

        // sub_a1 and sub_a2 are kept from the first pass, sub_a3 is gone and sub_b3 is new. The
        // kept entries are sorted together with the fetched ones.
        QCOMPARE(idsOf(rig.engine->atRiskSubs()),
                 (QStringList{"sub_b1", "sub_a1", "sub_a2", "sub_b3", "sub_b2"}));
        QCOMPARE(rig.engine->atRiskRefreshDone(), 6);
    }

    // The six fetches are in flight together; a pass whose loop is cancelled
    // ends when they have failed, publishes and clears its flag.
    void fetchesRunSideBySide() {
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        SubscriptionBook book;
        // A stalled request gets no answer, so fetches made one after another would stop at the
        // first and six requests would not arrive.
        for (const QString &scan : everyScan)
            book.replies[scan] = FakeReply::faulty(FakeReply::Fault::stall);
        serveSubscriptions(rig.server, book);
        QList<bool> loading;
        QList<qint64> done;
        rig.makeEngine();
        RevenueEngine &engine = *rig.engine;
        QObject::connect(&engine, &RevenueEngine::isLoadingAtRiskChanged, &engine,
                         [&] { loading.append(engine.isLoadingAtRisk()); });
        QObject::connect(&engine, &RevenueEngine::atRiskRefreshDoneChanged, &engine,
                         [&] { done.append(engine.atRiskRefreshDone()); });
        QSignalSpy published(&engine, &RevenueEngine::atRiskSubsChanged);
        await(engine.start());

        QVERIFY(waitUntil([&rig] { return rig.server.requestsTo(subscriptionsPath).size() == 6; }));
        QCOMPARE(scansAsked(rig.server), everyScan);
        QCOMPARE(loading, QList<bool>{true});
        // The count is announced as 0 when the pass begins, before any fetch has ended.
        QCOMPARE(done, QList<qint64>{0});

        // Called only after all six requests have arrived, so that the cancellation meets fetches
        // in flight and not ones still to be sent.
        engine.cancelCurrentRefresh();
        QVERIFY(waitUntil([&] { return loading.size() >= 2; }));
        // Only the beginnings are compared here and in the next check, because a later pass may
        // add its own changes to both lists.
        QCOMPARE(loading.mid(0, 2), (QList<bool>{true, false}));
        // Each cancelled fetch still moves the count on by one, so the pass ends at 6 like a
        // complete one.
        QCOMPARE(done.mid(0, 7), (QList<qint64>{0, 1, 2, 3, 4, 5, 6}));
        // The list is published even though no fetch succeeded.
        QVERIFY(published.count() >= 1);
    }

    void withoutEnabledStripeAccountAPassChangesNothing() {
        EngineRig rig(now);
        Accounts accounts;
        accounts.alpha.enabled = false;
        rig.storeAccounts({accounts.alpha, accounts.paypal});
        serveSubscriptions(rig.server, firstScan());
        rig.makeEngine();
        QSignalSpy loading(rig.engine.get(), &RevenueEngine::isLoadingAtRiskChanged);
        QSignalSpy subs(rig.engine.get(), &RevenueEngine::atRiskSubsChanged);
        QSignalSpy total(rig.engine.get(), &RevenueEngine::atRiskRefreshTotalChanged);
        await(rig.engine->start());
        // The loop asks for its pause even when there is nothing to scan, so the end of the pass
        // can still be awaited.
        QVERIFY(waitUntil([&rig] { return atRiskPasses(rig) == 1; }));

        QVERIFY(rig.server.requestsTo(subscriptionsPath).isEmpty());
        // No signal at all is expected, not even the flag going on and off again.
        QCOMPARE(loading.count(), 0);
        QCOMPARE(subs.count(), 0);
        QCOMPARE(total.count(), 0);
    }

    // A retry that Stripe accepts stores success and scans the enabled Stripe
    // accounts again, outside the loop's guard; the invoice stays in flight
    // until that scan has published.
    void acceptedRetryScansAgain() {
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        SubscriptionBook initial;
        initial.lists["Alpha/past_due"] = {subscription("sub_a1", 4900, "usd", "in_a1")};
        const auto book = serveSubscriptions(rig.server, initial);
        // The list changes only when the payment request arrives, so finding sub_a2 afterwards
        // proves that the scan followed the payment.
        rig.server.on("POST", payPath("in_a1"), [book](const RecordedRequest &) {
            book->lists["Alpha/past_due"] = {subscription("sub_a2", 1500, "usd", "in_a2")};
            return FakeReply::json(200, "{\"id\":\"in_a1\",\"object\":\"invoice\",\"status\":\"paid\"}");
        });
        RevenueEngine &engine = rig.start();
        // Three signals write into one log, because separate spies would count them but not show
        // their order.
        QStringList log;
        QObject::connect(&engine, &RevenueEngine::retryingInvoiceIdsChanged, &engine, [&] {
            log.append(QStringLiteral("retrying ") +
                       QStringList(engine.retryingInvoiceIds().values()).join(','));
        });
        QObject::connect(&engine, &RevenueEngine::retryResultsChanged, &engine, [&] {
            log.append(QStringLiteral("result ") +
                       (engine.retryResults().value("sub_a1").isSuccess() ? "success" : "failure"));
        });
        QObject::connect(&engine, &RevenueEngine::atRiskSubsChanged, &engine,
                         [&] { log.append(QStringLiteral("list ") + idsOf(engine.atRiskSubs()).join(',')); });
        QSignalSpy loading(&engine, &RevenueEngine::isLoadingAtRiskChanged);

        await(engine.retryAtRiskInvoice(atRiskSub("sub_a1", accounts.alpha.id, "in_a1")));

        // The outcome is visible before the scan ends, and the invoice leaves the in-flight set
        // last, which gives the final entry no id.
        QCOMPARE(log, (QStringList{"retrying in_a1", "result success", "list sub_a2", "retrying "}));
        QCOMPARE(engine.retryResults().value("sub_a1"), RetryResult::success());
        // The scan after a retry does not touch the loading flag, which belongs to the loop's
        // passes.
        QCOMPARE(loading.count(), 0);
        // Both enabled accounts are scanned again, not only the one whose invoice was paid.
        QCOMPARE(scansAsked(rig.server), (QStringList{"Alpha/incomplete", "Alpha/past_due", "Alpha/unpaid",
                                                      "Beta/incomplete", "Beta/past_due", "Beta/unpaid"}));
        const QList<RecordedRequest> pays = rig.server.requestsTo(payPath("in_a1"));
        QCOMPARE(pays.size(), 1);
        QCOMPARE(stripeKeyOf(pays.at(0)), accounts.alpha.stripeRestrictedKey);
    }

    void refusedRetryKeepsItsError_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<RetryResult::Kind>("kind");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("declined card") << stripeError(402, "Your card has insufficient funds.", "card_error",
                                                      "card_declined", "insufficient_funds")
                                       << RetryResult::Kind::stripeError << qint64(402)
                                       << "Stripe HTTP 402: {\"error\":{\"code\":\"card_declined\"";
        QTest::newRow("server error") << FakeReply::text(500, "oops") << RetryResult::Kind::stripeError
                                      << qint64(500) << "Stripe HTTP 500: oops";
        // A broken connection brings no complete HTTP answer, so it is not a Stripe error. The
        // status of 0 is not compared for this row.
        QTest::newRow("reply broken off") << FakeReply::faulty(FakeReply::Fault::dropMidBody)
                                          << RetryResult::Kind::otherError << qint64(0) << "";
    }
    // Whatever the failure, it is stored as it came, and no scan follows.
    void refusedRetryKeepsItsError() {
        QFETCH(FakeReply, reply);
        QFETCH(RetryResult::Kind, kind);
        QFETCH(qint64, status);
        QFETCH(QString, text);
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        serveSubscriptions(rig.server, firstScan());
        rig.server.on("POST", payPath("in_a1"), reply);
        RevenueEngine &engine = rig.start();

        await(engine.retryAtRiskInvoice(atRiskSub("sub_a1", accounts.alpha.id, "in_a1")));

        const RetryResult result = engine.retryResults().value("sub_a1");
        QCOMPARE(result.kind(), kind);
        // The text is only the beginning of the description, since the reply's body follows in
        // full.
        QVERIFY2(result.errorDescription().startsWith(text) && !result.errorDescription().isEmpty(),
                 qPrintable(result.errorDescription()));
        QCOMPARE(result.stripeError().has_value(), kind == RetryResult::Kind::stripeError);
        if (result.stripeError()) {
            QCOMPARE(result.stripeError()->status(), status);
            // Only the 402 reply has a body in Stripe's error format, so "oops" must give no
            // human-readable message.
            QCOMPARE(StripeClient::parseHumanError(result.stripeError()->body()).has_value(), status == 402);
        }
        // A failure must clear the invoice from the in-flight set just as a success does.
        QVERIFY(engine.retryingInvoiceIds().isEmpty());
        QVERIFY(rig.server.requestsTo(subscriptionsPath).isEmpty());
        // One request also for the 500 and the broken connection: the engine must not repeat a
        // payment by itself.
        QCOMPARE(rig.server.requestsTo(payPath("in_a1")).size(), 1);
    }

    void retryWithoutInvoiceOrAccount_data() {
        QTest::addColumn<std::optional<QString>>("invoice");
        QTest::addColumn<bool>("accountKnown");
        QTest::newRow("no latest invoice") << std::optional<QString>() << true;
        QTest::newRow("empty invoice id") << std::optional<QString>("") << true;
        QTest::newRow("account gone") << std::optional<QString>("in_a1") << false;
    }
    // Stored as the missing-key failure at once; nothing is sent and the
    // spacing does not start.
    void retryWithoutInvoiceOrAccount() {
        QFETCH(std::optional<QString>, invoice);
        QFETCH(bool, accountKnown);
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        rig.server.on("POST", payPath("in_b1"), FakeReply::text(500, "oops"));
        RevenueEngine &engine = rig.start();

        // For the missing account the id is random while the name is still "Alpha", so falling
        // back to the name would send a request and fail the test.
        await(engine.retryAtRiskInvoice(
            atRiskSub("sub_a1", accountKnown ? accounts.alpha.id : QUuid::createUuid(), invoice)));

        const RetryResult result = engine.retryResults().value("sub_a1");
        QCOMPARE(result.kind(), RetryResult::Kind::stripeError);
        QCOMPARE(result.stripeError()->kind(), StripeClient::StripeError::Kind::missingKey);
        QCOMPARE(result.errorDescription(), QStringLiteral("No Stripe API key configured"));
        QVERIFY(rig.server.requests().isEmpty());
        QVERIFY(engine.retryingInvoiceIds().isEmpty());

        // The clock has not moved since the refusal, so this request gets through only if the
        // refusal did not start the spacing.
        await(engine.retryAtRiskInvoice(atRiskSub("sub_b1", accounts.beta.id, "in_b1")));
        QCOMPARE(rig.server.requestsTo(payPath("in_b1")).size(), 1);
    }

    // Within 3 seconds of a request, on the monotonic clock, any retry is refused
    // with the seconds still to wait; the refusal goes when the wait is over,
    // unless a real outcome has taken its place.
    void retriesAreSpaced() {
        EngineRig rig(now);
        const Accounts accounts;
        rig.storeAccounts(accounts.all());
        rig.server.on("POST", payPath("in_a1"), FakeReply::text(500, "first"));
        rig.server.on("POST", payPath("in_b1"), FakeReply::text(500, "second"));
        RevenueEngine &engine = rig.start();
        const AtRiskSub first = atRiskSub("sub_a1", accounts.alpha.id, "in_a1");
        const AtRiskSub second = atRiskSub("sub_b1", accounts.beta.id, "in_b1");
        // Gives 0 when there is no entry or the entry is a real outcome, so a positive number
        // always means a refusal.
        const auto throttled = [&engine](const char *id) {
            const std::optional<RetryThrottleError> throttle =
                engine.retryResults().value(id).throttleError();
            return throttle ? throttle->secondsToWait() : 0;
        };

        await(engine.retryAtRiskInvoice(first));
        QCOMPARE(engine.retryResults().value("sub_a1").errorDescription(),
                 QStringLiteral("Stripe HTTP 500: first"));

        rig.clock.advance(std::chrono::seconds(1));
        await(engine.retryAtRiskInvoice(second));
        // One second of the three has passed, so two are left. The limit holds across accounts:
        // Alpha's request holds Beta's back.
        QCOMPARE(throttled("sub_b1"), 2);
        QCOMPARE(engine.retryResults().value("sub_b1").errorDescription(),
                 QStringLiteral("Wait 2s before next retry. (Spacing retries avoids flooding customers with "
                                "emails + Stripe's card-testing detection.)"));

        // A refusal replaces the stored outcome, and its expiry leaves no entry.
        rig.clock.advance(std::chrono::seconds(1));
        await(engine.retryAtRiskInvoice(first));
        // Counted from the request at second 0, 3 - 2 = 1. The refusal at second 1 did not start
        // the wait anew.
        QCOMPARE(throttled("sub_a1"), 1);
        // Each refusal asks for a pause as long as its own remaining wait, and the rig holds the
        // pause until it is released by that length.
        QCOMPARE(rig.pauses,
                 (QList<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(1)}));
        QCOMPARE(rig.releasePauses(std::chrono::seconds(1)), 1);
        QVERIFY(waitUntil([&engine] { return !engine.retryResults().contains("sub_a1"); }));
        // The pause of sub_b1 is still held, so its refusal stays. One expiry must not clear the
        // others.
        QCOMPARE(throttled("sub_b1"), 2);

        // The wall clock set back an hour does not hold the next request back.
        rig.clock.advance(std::chrono::seconds(1));
        // Exactly three seconds have passed on the monotonic clock, which is enough. Measured by
        // the wall clock, the last request would now lie almost an hour in the future.
        rig.clock.setNow(rig.clock.now().addSecs(-3600));
        await(engine.retryAtRiskInvoice(second));
        QCOMPARE(engine.retryResults().value("sub_b1").errorDescription(),
                 QStringLiteral("Stripe HTTP 500: second"));
        // This is the pause of the refusal that a real outcome has since replaced. Its expiry has
        // to notice that and leave the entry alone.
        QCOMPARE(rig.releasePauses(std::chrono::seconds(2)), 1);
        QVERIFY(waitUntil([&rig] { return rig.heldPauses() == 0; }));
        // Lets the work queued by the released pause run, so that a wrong removal would happen
        // before the check and not after it.
        QCoreApplication::processEvents();
        QCOMPARE(engine.retryResults().value("sub_b1").errorDescription(),
                 QStringLiteral("Stripe HTTP 500: second"));
        // One request for each invoice: the two refused calls sent nothing.
        QCOMPARE(rig.server.requestsTo(payPath("in_a1")).size(), 1);
        QCOMPARE(rig.server.requestsTo(payPath("in_b1")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(EngineAtRiskTest)
#include "tst_engine_atrisk.moc"
