/*
 * Runs whole refreshes of a Stripe account against a fake server and checks what becomes of the
 * answers in the feed, the notifications, the stored sync dates and the error text. A StripeBook
 * holds the events of each type and any special replies, and serveStripe() puts it on the rig's
 * server; Setup stores an account, an old feed and a sync date and starts the engine. A refresh
 * then asks for the lists by event type. The tests differ mainly in which list fails and how:
 * invoices that fail stop the account, while a failure elsewhere costs only the events that depend
 * on it.
 */
#include "EngineRig.h"
#include "StripeBook.h"

#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

// QTest::addColumn and QFETCH carry values by their meta type, so the reply type is declared here
// to serve as a test column. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(quillfen::test::FakeReply)

namespace {

// Handed to the rig as its time, and the base of every event's age, so the expected dates can be
// worked out exactly.
const QDateTime now = utc("2024-05-15T12:00:00Z");

// Stripe writes times as whole seconds since 1970, so ages are subtracted in that unit.
qint64 secondsAgo(qint64 seconds) {
    return now.toSecsSinceEpoch() - seconds;
}

// One event of each source, dated a minute apart, newest first in the order the load makes them.
StripeBook everyKind() {
    StripeBook book;
    // The billing reason makes this a new subscription and not a renewal. It names a charge, so
    // its link leads to that payment; 4900 cents are 49 dollars.
    json::OrderedJson created = invoice("in_new", 4900, "usd");
    created["billing_reason"] = "subscription_create";
    created["charge"] = "ch_paid";
    created["customer_email"] = "ann@example.com";
    created["lines"] = {{"data", {{{"description", "Pro plan"}}}}};
    // The empty charge id counts as none, so the link falls back to the invoice. The first line's
    // description is null, the second line is not consulted, and the empty customer name then
    // becomes the description.
    json::OrderedJson renewed = invoice("in_renewal", 120000, "jpy");
    renewed["billing_reason"] = "subscription_cycle";
    renewed["charge"] = "";
    // The first line decides, and an empty name is used as it is.
    renewed["lines"] = {{"data", {{{"description", nullptr}}, {{"description", "Later line"}}}}};
    renewed["customer_name"] = "";
    // An invoice with no reason, customer or line and an amount of 0. It still becomes an event, a
    // recurring one with the fallback description "Payment".
    json::OrderedJson plain = invoice("in_plain", 0, "usd");
    book.events[paidType] = {envelope(paidType, "evt_p1", secondsAgo(60), created),
                             envelope(paidType, "evt_p2", secondsAgo(120), renewed),
                             envelope(paidType, "evt_p3", secondsAgo(180), plain)};

    // With the description null, the plan in the metadata is used, ahead of the billing name: the
    // event reads "Gold" and not "Bob". The amount is 1999 cents, or 19.99 euros, which the rate
    // of 1.08 turns into dollars.
    json::OrderedJson standalone = charge("ch_one", "eur");
    standalone["amount"] = 1999;
    standalone["description"] = nullptr;
    standalone["metadata"] = {{"plan", "Gold"}};
    standalone["billing_details"] = {{"email", "bob@example.com"}, {"name", "Bob"}};
    // A charge of 0 makes no event, unlike the paid invoice of 0 above. The next one is given no
    // amount at all and is left out as well.
    json::OrderedJson free = charge("ch_free", "usd");
    free["amount"] = 0;
    json::OrderedJson unpriced = charge("ch_unpriced", "usd");
    book.events[chargeType] = {envelope(chargeType, "evt_c1", secondsAgo(240), standalone),
                               envelope(chargeType, "evt_c2", secondsAgo(250), free),
                               envelope(chargeType, "evt_c3", secondsAgo(260), unpriced)};

    // The lost amount is quantity times unit price: 2 times 1500 cents is 30 dollars a month.
    json::OrderedJson subscription = {
        {"id", "sub_1"},
        {"object", "subscription"},
        {"currency", "usd"},
        {"items",
         {{"data",
           {{{"quantity", 2},
             {"price", {{"unit_amount", 1500}, {"recurring", {{"interval", "month"}}}}}}}}}}};
    book.events[cancelType] = {envelope(cancelType, "evt_x1", secondsAgo(300), subscription)};

    json::OrderedJson unpaid = invoice("in_unpaid", 700, "gbp");
    // An amount due of 0 does not count as the answer. The invoice's own 700 is used instead,
    // which gives 7 pounds.
    unpaid["amount_due"] = 0;
    unpaid["customer_email"] = "cat@example.com";
    book.events[failedType] = {envelope(failedType, "evt_f1", secondsAgo(360), unpaid)};

    json::OrderedJson refunded = charge("ch_refunded", "usd");
    // The event must show the refunded 1250 cents, 12.50 dollars, and not the full charge of 5000.
    // There are no earlier values in this event, so the whole refunded total counts.
    refunded["amount"] = 5000;
    refunded["amount_refunded"] = 1250;
    refunded["billing_details"] = {{"name", "Dee"}};
    book.events[refundType] = {envelope(refundType, "evt_r1", secondsAgo(420), refunded)};
    return book;
}

QStringList idsOf(const QList<PaymentEvent> &events) {
    QStringList ids;
    for (const PaymentEvent &e : events)
        ids.append(e.id);
    return ids;
}

// A rig whose stored feed already seeded the notification gate, so that the
// refresh hands its fetched events, in load order, to the notifier.
struct Setup {
    EngineRig rig{now};
    Account account = stripeAccount("Shop");
    QList<std::optional<QString>> errors; // every value lastError took

    // Everything is stored before rig.start(), because the start-up is what reads it.
    explicit Setup(const Preferences &preferences) {
        rig.storeAccounts({account});
        // At 40 days this event is old enough for the start-up to keep the sync date stored next.
        // A young feed would have it dropped, and the tests that expect an unchanged date would
        // then start from an empty one.
        rig.storeFeed({makeEvent("old", now.addDays(-40), RevenueKind::recurring, 1, account.id)});
        rig.storeSyncState({{account.id, now.addDays(-1)}});
        rig.storage.savePreferences(preferences);
        rig.start();
        // Connected after the start-up, so the list holds only what refreshes report. The slot
        // keeps a pointer to this object, which must therefore stay where it was built.
        QObject::connect(rig.engine.get(), &RevenueEngine::lastErrorChanged, rig.engine.get(),
                         [this] { errors.append(rig.engine->lastError()); });
    }
    // The ids of the latest batch only. The check for an empty list is needed because constLast()
    // must not be called on one.
    QStringList notified() const {
        return rig.notifier.batches.isEmpty() ? QStringList() : idsOf(rig.notifier.batches.constLast());
    }
};

// Sets only the refund switch and relies on the defaults for the others. The first row of
// gates_data() would fail if one of those were off.
Preferences allOn() {
    Preferences preferences = Preferences::defaults(now, QTimeZone("Europe/Berlin"));
    preferences.showRefunds = true;
    return preferences;
}

} // namespace

class EngineStripeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsOfOneLoad() {
        Setup setup(allOn());
        // The edit adds only the Stripe account id, which has to appear in every dashboard link
        // below.
        Account linked = setup.account;
        linked.stripeAccountId = "acct_9";
        await(setup.rig.engine->upsertAccount(linked));
        StripeBook book = everyKind();
        // Each answer takes a second; the sync date is still the refresh's start.
        book.onRequest = [&setup] { setup.rig.clock.advance(std::chrono::seconds(1)); };
        serveStripe(setup.rig.server, book);

        setup.rig.refresh();
        RevenueEngine &engine = *setup.rig.engine;

        QCOMPARE(engine.lastError(), std::nullopt);
        QVERIFY(engine.unavailableKinds().isEmpty());
        QVERIFY(engine.missingEventScopeAccounts().isEmpty());
        // All seven events in one batch, in load order: invoices, charges, cancellations, failed
        // payments, refunds. The last three kinds get ids made from a prefix and the event's id,
        // not from the object's id.
        QCOMPARE(setup.notified(), (QStringList{"in_new", "in_renewal", "in_plain", "ch_one", "churn_evt_x1",
                                                "failed_evt_f1", "refund_evt_r1"}));
        // The clock has moved on by the end of the refresh, but the stored date is the one it had
        // at the start. Events created while the refresh ran are then still covered by the next
        // one.
        QCOMPARE(setup.rig.storedSyncState(), (SyncState{{linked.id, now}}));
        // Six lists with one page each, at one second for each answer.
        QCOMPARE(engine.lastRefreshDuration(), std::optional(6.0));

        QHash<QString, PaymentEvent> byId;
        for (const PaymentEvent &e : engine.feed())
            byId.insert(e.id, e);
        // A failed check returns from the lambda only, so the calls after it still run and report
        // their own failures.
        const auto check = [&](const char *id, RevenueKind kind, double amount, const char *currency,
                               double usd, const char *description, std::optional<QString> email,
                               const char *link) {
            QVERIFY2(byId.contains(id), id);
            const PaymentEvent &e = byId.value(id);
            QCOMPARE(e.kind, kind);
            QCOMPARE(e.amount, amount);
            QCOMPARE(e.currency, QString::fromLatin1(currency));
            QCOMPARE(e.usdAmount, usd);
            QCOMPARE(e.description, QString::fromUtf8(description));
            QCOMPARE(e.customerEmail, email);
            QCOMPARE(e.dashboardURL, std::optional<QUrl>(QUrl(QString::fromLatin1(link))));
            QCOMPARE(e.accountId, linked.id);
            QCOMPARE(e.accountName, linked.name);
        };
        const char *base = "https://dashboard.stripe.com/acct_9/";
        // The text behind qPrintable() is a temporary that lives until the end of the whole
        // statement, so the pointer stays valid during the call.
        check("in_new", RevenueKind::new_, 49, "usd", 49, "Pro plan", QStringLiteral("ann@example.com"),
              qPrintable(base + QStringLiteral("payments/ch_paid")));
        // Yen have no minor unit: 120000 is ¥120,000.
        check("in_renewal", RevenueKind::recurring, 120000, "jpy", 120000 * 0.0064, "", std::nullopt,
              qPrintable(base + QStringLiteral("invoices/in_renewal")));
        check("in_plain", RevenueKind::recurring, 0, "usd", 0, "Payment", std::nullopt,
              qPrintable(base + QStringLiteral("invoices/in_plain")));
        check("ch_one", RevenueKind::new_, 19.99, "eur", 19.99 * 1.08, "Gold",
              QStringLiteral("bob@example.com"), qPrintable(base + QStringLiteral("payments/ch_one")));
        // The subscription has no customer name or email here, so the fixed text stands in as the
        // description and the email stays empty.
        check("churn_evt_x1", RevenueKind::churn, 30, "usd", 30, "Canceled subscription", std::nullopt,
              qPrintable(base + QStringLiteral("subscriptions/sub_1")));
        // The email serves twice: as the customer's address and, for want of anything better, as
        // the description.
        check("failed_evt_f1", RevenueKind::failed, 7, "gbp", 7 * 1.27, "cat@example.com",
              QStringLiteral("cat@example.com"), qPrintable(base + QStringLiteral("invoices/in_unpaid")));
        check("refund_evt_r1", RevenueKind::refund, 12.5, "usd", 12.5, "Dee", std::nullopt,
              qPrintable(base + QStringLiteral("payments/ch_refunded")));
        // Dates come from the events themselves. The clock that moved on during the refresh must
        // not show in them.
        QCOMPARE(byId.value("in_new").date, now.addSecs(-60));
        QCOMPARE(byId.value("churn_evt_x1").date, now.addSecs(-300));
        QVERIFY(!byId.contains("ch_free"));
        QVERIFY(!byId.contains("ch_unpriced"));
    }

    // Two sorts of switch are told apart. New subscriptions, captured payments and cancellations
    // are filtered after loading, so each list is still asked for and nothing counts as
    // unavailable. Failed payments and refunds are not requested at all when off, and their kind
    // is then reported as unavailable.
    void gates_data() {
        QTest::addColumn<QString>("off");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("unavailable");
        QTest::addColumn<QStringList>("asked");
        const QStringList all{"in_new",       "in_renewal",    "in_plain",     "ch_one",
                              "churn_evt_x1", "failed_evt_f1", "refund_evt_r1"};
        const QStringList everyType{paidType,   chargeType, invoicePaymentType,
                                    cancelType, failedType, refundType};
        // Takes the list by value, so every row starts again from the complete one.
        const auto without = [](QStringList list, const QStringList &gone) {
            for (const QString &item : gone)
                list.removeAll(item);
            return list;
        };
        QTest::newRow("every switch on") << "" << all << QStringList() << everyType;
        QTest::newRow("no new subscriptions")
            << "showNewSubscriptions" << without(all, {"in_new"}) << QStringList() << everyType;
        // Captured payments include the new subscription: this switch takes out all three invoices
        // and the charge, although the switch for new subscriptions is still on.
        QTest::newRow("no captured payments")
            << "showCaptured" << without(all, {"in_new", "in_renewal", "in_plain", "ch_one"}) << QStringList()
            << everyType;
        QTest::newRow("no cancellations")
            << "showCanceledSubscriptions" << without(all, {"churn_evt_x1"}) << QStringList() << everyType;
        QTest::newRow("no failed payments") << "showFailed" << without(all, {"failed_evt_f1"})
                                            << QStringList{"failed"} << without(everyType, {failedType});
        QTest::newRow("no refunds") << "showRefunds" << without(all, {"refund_evt_r1"})
                                    << QStringList{"refund"} << without(everyType, {refundType});
    }
    void gates() {
        QFETCH(QString, off);
        QFETCH(QStringList, events);
        QFETCH(QStringList, unavailable);
        QFETCH(QStringList, asked);
        Preferences preferences = allOn();
        // The pointers lead into the local preferences, so a switch has to be changed before Setup
        // stores them.
        const QHash<QString, bool *> switches{
            {"showCaptured", &preferences.showCaptured},
            {"showNewSubscriptions", &preferences.showNewSubscriptions},
            {"showCanceledSubscriptions", &preferences.showCanceledSubscriptions},
            {"showFailed", &preferences.showFailed},
            {"showRefunds", &preferences.showRefunds}};
        // A name missing from the table would give a null pointer here, so a row must use one of
        // the five names or an empty text.
        if (!off.isEmpty())
            *switches.value(off) = false;
        Setup setup(preferences);
        serveStripe(setup.rig.server, everyKind());

        setup.rig.refresh();

        QCOMPARE(setup.notified(), events);
        QStringList missing;
        // The kinds come from a set, whose order is not fixed. The comparison with a list holds
        // because no row expects more than one kind.
        for (const RevenueKind kind : setup.rig.engine->unavailableKinds())
            missing.append(toText(kind));
        QCOMPARE(missing, unavailable);
        QStringList types = typesAsked(setup.rig.server);
        // Sorted on both sides, so that the order in which the requests arrived does not matter.
        types.sort();
        asked.sort();
        QCOMPARE(types, asked);
    }

    // Failures of the lists other than paid invoices. A refusal, 401 or 403, is taken as final:
    // the sync date moves on, and for cancellations, failed payments and refunds the account is
    // noted as lacking a permission. A server error or an unreadable answer holds the date back,
    // so that the next refresh asks for the same period again. For those three lists, either sort
    // also makes the kind unavailable.
    void fetchFailures_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("missingScope");
        QTest::addColumn<bool>("syncMoves");
        QTest::addColumn<QString>("churnText");
        QTest::addColumn<QStringList>("unavailable");
        const FakeReply refused = stripeError(403, "This key lacks the permission rak_event_read");
        const FakeReply broken = FakeReply::text(500, "upstream trouble");
        // Refused charges are the exception: neither a missing permission nor an unavailable kind
        // is reported for them.
        QTest::newRow("charges refused") << chargeType << refused << false << true << "" << QStringList();
        QTest::newRow("charges broken") << chargeType << broken << false << false << "" << QStringList();
        QTest::newRow("cancellations refused")
            << cancelType << stripeError(401, "Expired key") << true << true << "" << QStringList{"churn"};
        QTest::newRow("cancellations broken")
            << cancelType << FakeReply::text(500, QByteArray(300, 'x')) << false << false
            << QStringLiteral("[Shop] churn fetch HTTP 500: ") + QString(140, u'x') << QStringList{"churn"};
        // The answer is valid JSON with status 200, but has_more is a text where a boolean
        // belongs, so decoding fails. Only the beginning of the message is given, because the rest
        // is the decoder's own wording.
        QTest::newRow("cancellations undecodable")
            << cancelType << FakeReply::json(200, "{\"data\":[],\"has_more\":\"no\"}") << false << false
            << "[Shop] churn fetch: Stripe decode error: " << QStringList{"churn"};
        QTest::newRow("failed payments refused")
            << failedType << refused << true << true << "" << QStringList{"failed"};
        QTest::newRow("failed payments broken")
            << failedType << broken << false << false << "" << QStringList{"failed"};
        QTest::newRow("refunds refused")
            << refundType << refused << true << true << "" << QStringList{"refund"};
        QTest::newRow("refunds broken")
            << refundType << broken << false << false << "" << QStringList{"refund"};
    }
    void fetchFailures() {
        QFETCH(QString, type);
        QFETCH(FakeReply, reply);
        QFETCH(bool, missingScope);
        QFETCH(bool, syncMoves);
        QFETCH(QString, churnText);
        QFETCH(QStringList, unavailable);
        Setup setup(allOn());
        StripeBook book = everyKind();
        book.replies.insert(type, reply);
        serveStripe(setup.rig.server, book);
        // Taken before the refresh, to compare with in the rows where the date must not move.
        const SyncState before = setup.rig.storedSyncState();

        setup.rig.refresh();
        RevenueEngine &engine = *setup.rig.engine;

        // The other sources still load.
        QVERIFY(setup.notified().contains("in_new"));
        QCOMPARE(engine.missingEventScopeAccounts().contains(setup.account.id), missingScope);
        const SyncState moved{{setup.account.id, now}};
        QCOMPARE(setup.rig.storedSyncState(), syncMoves ? moved : before);
        QStringList missing;
        for (const RevenueKind kind : engine.unavailableKinds())
            missing.append(toText(kind));
        QCOMPARE(missing, unavailable);
        // A churn text stands while the refresh runs; the refresh's own result replaces it.
        QCOMPARE(engine.lastError(), std::nullopt);
        if (churnText.isEmpty()) {
            // A single change: the refresh clearing the error at its end. Failures of the other
            // lists never show as a text, not even for a moment.
            QCOMPARE(setup.errors.size(), 1);
        } else {
            // First the cancellation text, then the refresh's own empty result.
            QCOMPARE(setup.errors.size(), 2);
            QVERIFY2(setup.errors.first() && setup.errors.first()->startsWith(churnText),
                     qPrintable(setup.errors.first().value_or("(none)")));
            // The body has 300 letters and the expected text ends after 140. A test for the
            // beginning alone would also pass if nothing had been cut, so this row compares the
            // whole.
            if (type == cancelType && reply.status == 500)
                QCOMPARE(*setup.errors.first(), churnText);
        }
    }

    // Paid invoices are the one list the account cannot do without. Any failure of it fails the
    // account, even a refusal that the other lists would survive.
    void failedInvoicesFailTheAccountAndStopTheCharges_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused key") << stripeError(401, "Invalid API Key provided")
                                     << "[Shop] Stripe HTTP 401: ";
        QTest::newRow("server error")
            << FakeReply::text(502, "bad gateway") << "[Shop] Stripe HTTP 502: bad gateway";
    }
    void failedInvoicesFailTheAccountAndStopTheCharges() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        Setup setup(allOn());
        StripeBook book = everyKind();
        book.replies.insert(paidType, reply);
        // The charges never answer: only their cancellation ends them.
        book.replies.insert(chargeType, FakeReply::faulty(FakeReply::Fault::stall));
        serveStripe(setup.rig.server, book);
        RevenueEngine &engine = *setup.rig.engine;
        const QList<PaymentEvent> feed = engine.feed();

        engine.triggerRefresh();
        // Setup makes no refresh of its own, so the first duration to appear marks the end of this
        // one. If the engine waited for the stalled charges, the wait would run out instead.
        QVERIFY(waitUntil([&] { return engine.lastRefreshDuration().has_value(); }));

        QVERIFY(engine.lastError());
        QVERIFY2(engine.lastError()->startsWith(error), qPrintable(*engine.lastError()));
        QCOMPARE(engine.feed(), feed);
        // A refused key on the invoices is reported as an error of the account and must not also
        // be noted as a missing permission.
        QVERIFY(engine.missingEventScopeAccounts().isEmpty());
        // The cancellations are asked for only once the invoices have loaded, so the failure keeps
        // that request from being sent.
        QVERIFY(!typesAsked(setup.rig.server).contains(cancelType));
    }

    // Stripe reports the running total refunded on a charge, so each event counts only the
    // difference from the total before it. The second event says 2000 after 1000, which makes 10
    // dollars and not 20. Without a previous total the whole amount counts: 1500 gives 15.
    void partialRefundsCountWhatEachAdded() {
        Setup setup(allOn());
        StripeBook book;
        const auto refundOf = [](const char *eventId, qint64 created, const char *chargeId, qint64 total,
                                 std::optional<qint64> before) {
            json::OrderedJson refunded = charge(chargeId, "usd");
            refunded["amount"] = 5000;
            refunded["amount_refunded"] = total;
            json::OrderedJson event = envelope(refundType, eventId, created, refunded);
            // Left out entirely when there is no earlier total. A previous total of 0 is something
            // else: it is known, and it is subtracted.
            if (before)
                event["data"]["previous_attributes"] = {{"amount_refunded", *before}, {"refunded", false}};
            return event;
        };
        // Two refunds of 10 on one charge, then one on a charge whose event tells nothing of before.
        book.events[refundType] = {refundOf("evt_r1", secondsAgo(300), "ch_a", 1000, 0),
                                   refundOf("evt_r2", secondsAgo(200), "ch_a", 2000, 1000),
                                   refundOf("evt_r3", secondsAgo(100), "ch_b", 1500, std::nullopt)};
        serveStripe(setup.rig.server, book);

        setup.rig.refresh();

        QHash<QString, double> amounts;
        for (const PaymentEvent &e : setup.rig.engine->feed())
            amounts.insert(e.id, e.amount);
        // A missing id would give 0 here, so these lines also show that the events are in the
        // feed.
        QCOMPARE(amounts.value("refund_evt_r1"), 10.0);
        QCOMPARE(amounts.value("refund_evt_r2"), 10.0);
        QCOMPARE(amounts.value("refund_evt_r3"), 15.0);
    }

    // A charge already in the feed as a sale of its own has to leave it once a later refresh shows
    // that it paid an invoice. Otherwise the same money would be counted twice.
    void chargeLinkedLaterLeavesTheFeed() {
        Setup setup(allOn());
        // Stripe lists events with a delay: the charge comes one refresh before
        // the payment of the invoice it paid, and the newer shape names no invoice.
        json::OrderedJson paid = charge("ch_1", "usd");
        paid["amount"] = 2900;
        // The payment intent is the only thing that can tie this charge to its invoice.
        paid["payment_intent"] = "pi_1";
        StripeBook first;
        first.events[chargeType] = {envelope(chargeType, "evt_c1", secondsAgo(120), paid)};
        serveStripe(setup.rig.server, first);
        setup.rig.refresh();
        QVERIFY(idsOf(setup.rig.engine->feed()).contains("ch_1"));

        // The charge is still listed the second time, so the refresh must drop it from the fetched
        // events as well as from the feed it kept.
        StripeBook second = first;
        json::OrderedJson renewal = invoice("in_1", 2900, "usd");
        renewal["billing_reason"] = "subscription_cycle";
        second.events[paidType] = {envelope(paidType, "evt_p1", secondsAgo(60), renewal)};
        // Ties the two together: this payment belongs to invoice in_1 and was made with intent
        // pi_1, the one the charge names.
        second.events[invoicePaymentType] = {
            envelope(invoicePaymentType, "evt_ip1", secondsAgo(60),
                     {{"id", "inpay_1"},
                      {"invoice", "in_1"},
                      {"payment", {{"type", "payment_intent"}, {"payment_intent", "pi_1"}}}})};
        serveStripe(setup.rig.server, second);
        setup.rig.refresh();

        const QStringList ids = idsOf(setup.rig.engine->feed());
        QVERIFY(ids.contains("in_1"));
        QVERIFY2(!ids.contains("ch_1"), qPrintable(ids.join(u',')));
        // The removal has to reach the file too, or the charge would be back after the next
        // start-up.
        QCOMPARE(idsOf(setup.rig.storedFeed()), ids);
        // The 29 dollars count once, as recurring. Had the charge stayed, the new revenue below
        // would show another 29. The stored event is 40 days old and outside this range.
        QCOMPARE(setup.rig.engine->totals(TimeRange::last7Days).recurringMRR, 29.0);
        QCOMPARE(setup.rig.engine->totals(TimeRange::last7Days).newMRR, 0.0);
    }

    // An older Stripe API does not know the event type for invoice payments and refuses it with
    // status 400, naming the type parameter. That is taken as an answer without payments, since
    // charges of that shape name their invoice themselves, and the standalone charges still load.
    // A 400 about another parameter says nothing of the kind and counts as a failure.
    void refusedInvoicePaymentTypeKeepsTheCharges_data() {
        QTest::addColumn<bool>("newerShape");
        QTest::addColumn<FakeReply>("paymentsReply");
        QTest::addColumn<bool>("loaded");
        const FakeReply unknownType = FakeReply::jsonDocument(
            400, {{"error",
                   {{"type", "invalid_request_error"},
                    {"param", "type"},
                    {"message", "Invalid type: must be one of charge.succeeded, ..."}}}});
        const FakeReply unknownTypes = FakeReply::jsonDocument(
            400, {{"error", {{"type", "invalid_request_error"}, {"param", "types[1]"}, {"message", "bad"}}}});
        const FakeReply otherParam = FakeReply::jsonDocument(
            400, {{"error", {{"type", "invalid_request_error"}, {"param", "created"}, {"message", "bad"}}}});
        QTest::newRow("older shape, type refused") << false << unknownType << true;
        QTest::newRow("older shape, types[] refused") << false << unknownTypes << true;
        // The reply in this row is only a filler: the newer shape answers with a real payment
        // event and never uses it.
        QTest::newRow("newer shape, type accepted") << true << FakeReply() << true;
        // Any other refusal is still a failed fetch, asked for again next time.
        QTest::newRow("another parameter refused") << false << otherParam << false;
    }
    void refusedInvoicePaymentTypeKeepsTheCharges() {
        QFETCH(bool, newerShape);
        QFETCH(FakeReply, paymentsReply);
        QFETCH(bool, loaded);
        Setup setup(allOn());
        json::OrderedJson solo = charge("ch_solo", "usd");
        solo["amount"] = 1500;
        json::OrderedJson ofInvoice = charge("ch_inv", "usd");
        ofInvoice["amount"] = 2900;
        StripeBook book;
        json::OrderedJson renewal = invoice("in_1", 2900, "usd");
        renewal["billing_reason"] = "subscription_cycle";
        book.events[paidType] = {envelope(paidType, "evt_p1", secondsAgo(60), renewal)};
        if (newerShape) {
            ofInvoice["payment_intent"] = "pi_1";
            book.events[invoicePaymentType] = {
                envelope(invoicePaymentType, "evt_ip1", secondsAgo(60),
                         {{"id", "inpay_1"},
                          {"invoice", "in_1"},
                          {"payment", {{"type", "payment_intent"}, {"payment_intent", "pi_1"}}}})};
        } else {
            // In the older shape the charge itself names its invoice, so no payment event is
            // needed to recognise it.
            ofInvoice["invoice"] = "in_1";
            book.replies.insert(invoicePaymentType, paymentsReply);
        }
        book.events[chargeType] = {envelope(chargeType, "evt_c1", secondsAgo(120), solo),
                                   envelope(chargeType, "evt_c2", secondsAgo(60), ofInvoice)};
        serveStripe(setup.rig.server, book);

        setup.rig.refresh();

        const QStringList ids = idsOf(setup.rig.engine->feed());
        QVERIFY(ids.contains("in_1"));
        // Holds in every row, for different reasons: the charge names its invoice, a payment ties
        // it to one, or the failed fetch keeps all charges out.
        QVERIFY(!ids.contains("ch_inv"));
        // When the payments could not be loaded, no charge can be shown to be a sale of its own.
        // Even the real one is then held back, and with the sync date unmoved it is asked for
        // again.
        QCOMPARE(ids.contains("ch_solo"), loaded);
        const SyncState moved{{setup.account.id, now}};
        QCOMPARE(setup.rig.storedSyncState() == moved, loaded);
        QCOMPARE(setup.rig.engine->lastError(), std::nullopt);
    }

    // An amount in a currency without a known rate keeps its own figure and counts as 0 dollars.
    // Taking the 500,000 forints as they are would add half a million dollars to the totals. Each
    // of the five event sources and the back-filled charges is checked.
    void currencyOutsideTheRateTableCountsNoDollars() {
        Setup setup(allOn());
        StripeBook book;
        json::OrderedJson paid = invoice("in_huf", 50000000, "huf");
        paid["billing_reason"] = "subscription_create";
        book.events[paidType] = {envelope(paidType, "evt_p1", secondsAgo(60), paid)};
        json::OrderedJson sold = charge("ch_huf", "huf");
        sold["amount"] = 50000000;
        book.events[chargeType] = {envelope(chargeType, "evt_c1", secondsAgo(120), sold)};
        const json::OrderedJson subscription = {
            {"id", "sub_huf"},
            {"object", "subscription"},
            {"currency", "huf"},
            {"items",
             {{"data",
               {{{"quantity", 1},
                 {"price", {{"unit_amount", 50000000}, {"recurring", {{"interval", "month"}}}}}}}}}}};
        book.events[cancelType] = {envelope(cancelType, "evt_x1", secondsAgo(180), subscription)};
        json::OrderedJson unpaid = invoice("in_huf_due", 0, "huf");
        // The invoice's own amount is 0 here, so the figure can come only from the amount due.
        unpaid["amount_due"] = 50000000;
        book.events[failedType] = {envelope(failedType, "evt_f1", secondsAgo(240), unpaid)};
        json::OrderedJson refunded = charge("ch_huf_back", "huf");
        refunded["amount"] = 50000000;
        refunded["amount_refunded"] = 50000000;
        book.events[refundType] = {envelope(refundType, "evt_r1", secondsAgo(300), refunded)};
        serveStripe(setup.rig.server, book);
        // A back-filled charge of 60 days ago in the same currency.
        json::OrderedJson older = charge("ch_huf_old", "huf");
        older["amount"] = 50000000;
        older["status"] = "succeeded";
        // This charge comes straight from the list of charges, with no event around it, so the
        // date and the status must stand on the object itself.
        older["created"] = secondsAgo(60 * 86400);
        setup.rig.server.on("GET", "/v1/charges", stripeList({older}));
        // The stored event of 40 days ago lies in this range, so the comparison at the end is not
        // one of empty totals.
        const Totals before = setup.rig.engine->totals(TimeRange::last90Days);

        setup.rig.refresh();
        // The back-fill goes on after the refresh has returned. The id is waited for as well as
        // the flag, because a flag that is off does not tell a finished load from one that has not
        // begun.
        QVERIFY(waitUntil([&] {
            return !setup.rig.engine->isLoadingHistoricalGap() &&
                   idsOf(setup.rig.engine->feed()).contains("ch_huf_old");
        }));

        const QStringList expected{"in_huf",        "ch_huf",        "churn_evt_x1",
                                   "failed_evt_f1", "refund_evt_r1", "ch_huf_old"};
        // Counts the matches, so an event missing from the feed fails the test and is not just
        // skipped by the loop.
        int seen = 0;
        for (const PaymentEvent &e : setup.rig.engine->feed()) {
            if (!expected.contains(e.id))
                continue;
            ++seen;
            QCOMPARE(e.currency, QStringLiteral("huf"));
            QCOMPARE(e.amount, 500000.0);
            QCOMPARE(e.usdAmount, 0.0);
        }
        QCOMPARE(seen, expected.size());
        QCOMPARE(setup.rig.engine->totals(TimeRange::last90Days), before);
    }

    // A missing key is noticed before anything is sent: the account fails with its own text and
    // the server sees no request.
    void missingKeyFailsTheAccount() {
        Setup setup(allOn());
        Account keyless = setup.account;
        keyless.stripeRestrictedKey.clear();
        await(setup.rig.engine->upsertAccount(keyless));
        serveStripe(setup.rig.server, everyKind());
        setup.rig.refresh();
        QCOMPARE(setup.rig.engine->lastError(),
                 std::optional<QString>("[Shop] No Stripe API key configured"));
        QVERIFY(setup.rig.server.requests().isEmpty());
    }

    void undatableEventsStayOutOfTheFeed() {
        Setup setup(allOn());
        StripeBook book = everyKind();
        // A payment dated in the year 31 million cannot be written to feed.json.
        book.events[paidType].append(
            envelope(paidType, "evt_far", 1'000'000'000'000'000, invoice("in_far", 100, "usd")));
        serveStripe(setup.rig.server, book);

        setup.rig.refresh();

        const QStringList ids = idsOf(setup.rig.engine->feed());
        QVERIFY(!ids.contains("in_far"));
        QVERIFY(ids.contains("in_new"));
        // The undatable event must not keep the others from being saved, so the file has to match
        // the feed in memory.
        QCOMPARE(setup.rig.storedFeed(), setup.rig.engine->feed());
    }

    void cancelledStripeRefreshAppliesNothing() {
        Setup setup(allOn());
        StripeBook book = everyKind();
        book.replies.insert(paidType, FakeReply::faulty(FakeReply::Fault::stall));
        serveStripe(setup.rig.server, book);
        RevenueEngine &engine = *setup.rig.engine;
        const QList<PaymentEvent> feed = engine.feed();
        const QByteArray feedBytes = *setup.rig.file(Storage::feedFile);

        engine.triggerRefresh();
        // The refresh is surely under way once three requests have arrived, and the stalled
        // invoices keep it from finishing before it is cancelled.
        QVERIFY(setup.rig.server.waitForRequests(3));
        engine.cancelCurrentRefresh();
        // A cancelled refresh sets its duration too, so this marks its end.
        QVERIFY(waitUntil([&] { return engine.lastRefreshDuration().has_value(); }));

        QCOMPARE(engine.feed(), feed);
        QCOMPARE(setup.rig.file(Storage::feedFile), feedBytes);
        // Stopping a refresh is not a failure, so no error is shown, and nothing that had already
        // loaded is announced.
        QCOMPARE(engine.lastError(), std::nullopt);
        QVERIFY(setup.rig.notifier.batches.isEmpty());
    }

    // Events are made as each page arrives: a list whose later page fails must
    // still leave none of its events, also none of the pages that loaded.
    void laterPageFailureLeavesNoneOfItsList_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("unavailable");
        QTest::newRow("charges") << chargeType << QStringList{"ch_one", "ch_bulk_0", "ch_bulk_99"}
                                 << QStringList();
        // When the payments are incomplete, a charge cannot be known to belong to no invoice. The
        // standalone charge is therefore left out although its own list loaded in full.
        QTest::newRow("invoice payments") << invoicePaymentType << QStringList{"ch_one"} << QStringList();
        QTest::newRow("cancellations")
            << cancelType << QStringList{"churn_evt_x1", "churn_evt_bulk_0", "churn_evt_bulk_99"}
            << QStringList{"churn"};
        QTest::newRow("failed payments")
            << failedType << QStringList{"failed_evt_f1", "failed_evt_bulk_0", "failed_evt_bulk_99"}
            << QStringList{"failed"};
        QTest::newRow("refunds") << refundType
                                 << QStringList{"refund_evt_r1", "refund_evt_bulk_0", "refund_evt_bulk_99"}
                                 << QStringList{"refund"};
    }
    void laterPageFailureLeavesNoneOfItsList() {
        QFETCH(QString, type);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, unavailable);
        Setup setup(allOn());
        StripeBook book = everyKind();
        // A full first page of the list, and more after it.
        QList<json::OrderedJson> bulk;
        // One more event than a page of 100 holds. Numbers 0 to 99 fill the first page; number 100
        // and the event from everyKind() fall on the second, which fails. The rows name 0 and 99
        // as the two ends of the page that did load.
        for (int i = 0; i < 101; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QString eventId = QStringLiteral("evt_bulk_") + QString::number(i);
            json::OrderedJson object;
            if (type == chargeType || type == refundType) {
                object = charge(("ch_bulk_" + n).constData(), "usd");
                object["amount"] = 1000;
                object["amount_refunded"] = 500;
            } else if (type == cancelType) {
                object = {
                    {"id", "sub_bulk_" + n.toStdString()}, {"object", "subscription"}, {"currency", "usd"}};
            } else if (type == failedType) {
                object = invoice(("in_bulk_" + n).constData(), 0, "usd");
                object["amount_due"] = 1000;
            } else {
                // These payments belong to charges and invoices that appear nowhere else, so they
                // cannot be what keeps ch_one out of the feed.
                object = {{"id", "inpay_bulk_" + n.toStdString()},
                          {"invoice", "in_other_" + n.toStdString()},
                          {"payment", {{"type", "charge"}, {"charge", "ch_other_" + n.toStdString()}}}};
            }
            bulk.append(envelope(type, eventId, secondsAgo(600 + i), object));
        }
        book.events[type] = bulk + book.events.value(type);
        // Holds its own copy of the book and answers each request from the list of the type it
        // asks for.
        const Handler pages = [book](const RecordedRequest &request) {
            return stripeList(book.events.value(request.queryValue("type").value_or(QString())))(request);
        };
        setup.rig.server.on("GET", stripeEventsPath, [pages, type](const RecordedRequest &request) {
            // Stripe's lists continue after the id in starting_after, so a request that carries
            // one is for a later page. Only the list under test fails there; the others are served
            // as usual.
            if (request.queryValue("type") == type && request.queryValue("starting_after"))
                return FakeReply::text(500, "upstream trouble");
            return pages(request);
        });
        const SyncState before = setup.rig.storedSyncState();

        setup.rig.refresh();
        RevenueEngine &engine = *setup.rig.engine;

        // The first page and the failed second one. This shows that the failure was really met and
        // that the page was not asked for again within the refresh.
        QCOMPARE(typesAsked(setup.rig.server).count(type), 2);
        const QStringList ids = idsOf(engine.feed());
        for (const QString &id : gone)
            QVERIFY2(!ids.contains(id), qPrintable(id));
        // The other lists still load; the next refresh asks for the whole again.
        for (const char *id : {"in_new", "in_renewal", "in_plain"})
            QVERIFY2(ids.contains(id), id);
        QCOMPARE(ids.contains("churn_evt_x1"), type != cancelType);
        QCOMPARE(ids.contains("refund_evt_r1"), type != refundType);
        // The date stays back in every row, even though a full page had loaded; moving it would
        // lose the events on the pages that never came.
        QCOMPARE(setup.rig.storedSyncState(), before);
        QStringList missing;
        for (const RevenueKind kind : engine.unavailableKinds())
            missing.append(toText(kind));
        QCOMPARE(missing, unavailable);
        QCOMPARE(engine.lastError(), std::nullopt);
        QVERIFY(engine.missingEventScopeAccounts().isEmpty());
    }

    // A charge that names no invoice goes on as its page comes; the payment that
    // ties it to an invoice may come pages later and still takes it out.
    void chargePaidOnALaterPaymentPageIsNoStandaloneSale() {
        Setup setup(allOn());
        StripeBook book;
        json::OrderedJson paid = charge("ch_paid", "usd");
        paid["amount"] = 2900;
        paid["payment_intent"] = "pi_paid";
        json::OrderedJson solo = charge("ch_solo", "usd");
        solo["amount"] = 1500;
        solo["payment_intent"] = "pi_solo";
        book.events[chargeType] = {envelope(chargeType, "evt_c1", secondsAgo(60), paid),
                                   envelope(chargeType, "evt_c2", secondsAgo(70), solo)};
        QList<json::OrderedJson> payments;
        for (int i = 0; i < 150; ++i) {
            const std::string n = std::to_string(i);
            json::OrderedJson payment = {{"type", "payment_intent"}, {"payment_intent", "pi_other_" + n}};
            // Number 120 falls on the second page of payments, after the charges may already have
            // been dealt with.
            if (i == 120)
                payment["payment_intent"] = "pi_paid";
            payments.append(envelope(invoicePaymentType, QString::fromStdString("evt_ip" + n), secondsAgo(60),
                                     {{"id", "inpay_" + n}, {"invoice", "in_" + n}, {"payment", payment}}));
        }
        book.events[invoicePaymentType] = payments;
        serveStripe(setup.rig.server, book);

        setup.rig.refresh();

        // Two requests for 150 payments, at 100 to a page, so the tie to the charge did come on a
        // later page.
        QCOMPARE(typesAsked(setup.rig.server).count(invoicePaymentType), 2);
        const QStringList ids = idsOf(setup.rig.engine->feed());
        QVERIFY2(!ids.contains("ch_paid"), qPrintable(ids.join(u',')));
        // Its intent matches none of the payments, so it stays a sale of its own. Having a payment
        // intent is not enough to drop a charge.
        QVERIFY(ids.contains("ch_solo"));
        QCOMPARE(setup.rig.storedSyncState(), (SyncState{{setup.account.id, now}}));
    }
};

QTEST_GUILESS_MAIN(EngineStripeTest)
#include "tst_engine_stripe.moc"
