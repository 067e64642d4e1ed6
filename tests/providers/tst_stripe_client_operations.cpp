// What each StripeClient operation makes of Stripe's replies, against a real
// server on 127.0.0.1 with fixture pages of two API versions.

#include "StripeClientTestSupport.h"
#include "providers/HttpSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>

using namespace quillfen;
using namespace quillfen::test;
using namespace quillfen::test::stripe;

// QTest passes column values through Qt's meta-type system, so the types named here can be used
// with addColumn and QFETCH in the data tables below.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(quillfen::json::OrderedJson)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// JSON written with single quotes.
QByteArray j(const char *text) {
    // Each single quote is replaced, also one inside a value, so the text must not contain an
    // apostrophe. {'id':'in_1'} becomes {"id":"in_1"}.
    return QByteArray(text).replace('\'', '"');
}

json::OrderedJson object(const char *text) {
    return json::OrderedJson::parse(j(text).toStdString());
}

// One charge per page, "ch_0" to "ch_<total - 1>", each succeeded and paid.
Handler chargesOnePerPage(int total) {
    // The handler keeps no count of its own: the page follows from the cursor alone. Without a
    // cursor it serves ch_0. With "ch_4", mid(3) leaves "4", so the page holds ch_5. A repeated
    // request therefore gets the same page again.
    return [total](const RecordedRequest &request) {
        int next = 0;
        if (const auto cursor = request.queryValue("starting_after"))
            next = cursor->mid(3).toInt() + 1;
        // The second argument says whether more pages follow. With a total of 7, the cursor ch_5
        // leads to ch_6, and 7 < 7 is false, so the listing ends there.
        return pageReply({charge(QStringLiteral("ch_%1").arg(next))}, next + 1 < total);
    };
}

// Keeps the order of the events, so comparing the result checks the order as well as the
// selection.
QStringList ids(const QList<SucceededChargeEvent> &events) {
    QStringList list;
    for (const SucceededChargeEvent &event : events)
        list.append(event.charge.id);
    return list;
}

// The charges of a fixture page as the charge events that announced them.
QList<json::OrderedJson> chargeEvents(const QList<json::OrderedJson> &charges) {
    // Each event gets the charge's id behind "evt_", which keeps event ids and charge ids
    // distinct: a result that mixes them up cannot match the expected charge ids. A charge without
    // `created` is dated 1750000000.
    QList<json::OrderedJson> events;
    for (const json::OrderedJson &charge : charges) {
        const std::string id = charge.at("id");
        events.append(envelope(QString::fromStdString("evt_" + id),
                               charge.value("created", qint64(1750000000)), "charge.succeeded", charge));
    }
    return events;
}

// An empty list that already has the column type QList<OrderedJson>, so it can be streamed into a
// data row as well as passed to stripeList.
const QList<json::OrderedJson> noEvents;

} // namespace

// Qt Test runs the private slots one by one, and a slot with a _data twin once per row of that
// table. The HTTP session is shared by the tests, but each run makes its own FakeServer and
// client, so replies and recorded requests do not carry over from one row to the next.
class StripeClientOperationsTest : public QObject {
    Q_OBJECT

    HttpSession session;

private Q_SLOTS:
    void paidInvoicesCarryTheirPaymentTime_data() {
        QTest::addColumn<QString>("fixtureName");
        QTest::newRow("2024-06-20") << "events_invoice_payment_succeeded_2024-06-20.json";
        QTest::newRow("2025-03-31") << "events_invoice_payment_succeeded_2025-03-31.json";
    }
    // The client is expected to replace an invoice's own `created` with that of the event which
    // reported the payment, and to leave the other fields as they were parsed.
    void paidInvoicesCarryTheirPaymentTime() {
        QFETCH(QString, fixtureName);
        const QList<json::OrderedJson> events = fixtureItems(fixtureName);
        FakeServer server;
        server.on("GET", "/v1/events", stripeList(events));
        const StripeClient client(account(), session, server.baseUrl());
        const QList<RawInvoice> invoices = await(client.fetchPaidInvoices(utc(0)));

        // A failed QCOMPARE returns from the slot, so the loop below never indexes past the end of
        // a result that is too short.
        QCOMPARE(invoices.size(), events.size());
        for (qsizetype i = 0; i < events.size(); ++i) {
            // The expected value is parsed from the same JSON object the server sends, then
            // changed in one field. Comparing whole invoices shows that nothing else was altered.
            RawInvoice expected =
                RawInvoice::fromBody(QByteArray::fromStdString(events.at(i)["data"]["object"].dump()));
            // Guards the fixture: if both times were equal, the comparison below would pass even
            // when the client kept the invoice's own time.
            QVERIFY(expected.created != events.at(i).at("created"));
            expected.created = events.at(i).at("created");
            QCOMPARE(invoices.at(i), expected);
        }
    }

    // The expected strings differ by operation: paid invoices are listed by invoice id, the others
    // by event id. That is why the first row expects "in_1" twice, once for each of the two
    // envelopes that hold the invoice, which also shows that equal invoices are not merged.
    void envelopesWithoutAnObjectAddNothing_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("type");
        QTest::addColumn<json::OrderedJson>("object");
        QTest::addColumn<QStringList>("expected");
        const json::OrderedJson invoice =
            object("{'id':'in_1','amount_paid':900,'currency':'eur','created':7}");
        const json::OrderedJson charge = object("{'id':'ch_1','currency':'eur'}");
        const json::OrderedJson subscription = object("{'id':'sub_1','currency':'eur'}");
        QTest::newRow("paid invoices") << Operation::paidInvoices << "invoice.payment_succeeded" << invoice
                                       << QStringList{"in_1", "in_1"};
        QTest::newRow("standalone charges")
            << Operation::standaloneCharges << "charge.succeeded" << charge << QStringList{"evt_a", "evt_e"};
        QTest::newRow("cancellations") << Operation::cancellations << "customer.subscription.deleted"
                                       << subscription << QStringList{"evt_a", "evt_e"};
        QTest::newRow("failed payments") << Operation::failedPayments << "invoice.payment_failed" << invoice
                                         << QStringList{"evt_a", "evt_e"};
        QTest::newRow("refunds") << Operation::refunds << "charge.refunded" << charge
                                 << QStringList{"evt_a", "evt_e"};
    }
    // Five envelopes go in and two results come out. The unusable ones stand between the good
    // ones, so the client has to skip them and carry on rather than stop or fail.
    void envelopesWithoutAnObjectAddNothing() {
        QFETCH(Operation, operation);
        QFETCH(QString, type);
        QFETCH(json::OrderedJson, object);
        QFETCH(QStringList, expected);
        // Covers three ways of lacking an object: the envelope built without one, `data` set to
        // null, and `data` as an empty object.
        json::OrderedJson nullData = envelope("evt_c", 3, type, std::nullopt);
        nullData["data"] = nullptr;
        json::OrderedJson emptyData = envelope("evt_d", 4, type, std::nullopt);
        emptyData["data"] = json::OrderedJson::object();
        const QList<json::OrderedJson> events{
            envelope("evt_a", 1, type, object),
            envelope("evt_b", 2, type, std::nullopt),
            nullData,
            emptyData,
            // The type is not compared with the one asked for.
            envelope("evt_e", 5, "ping", object),
        };
        FakeServer server;
        // The standalone charges operation reads invoice_payment.paid as well as charge.succeeded.
        // An empty list there links no charge to an invoice, so both good charges stay in the
        // result.
        server.on("GET", "/v1/events",
                  eventsByType({{type, stripeList(events)}, {"invoice_payment.paid", stripeList(noEvents)}}));
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(run(client, operation, utc(0))), expected);
    }

    // The objects carry times of their own that lie well before those of the events, such as
    // 1700000000 against 1719921601. A result dated by its object instead of its event would
    // therefore not match.
    void resultsAreDatedByTheirEvents() {
        const json::OrderedJson invoice =
            object("{'id':'in_1','amount_paid':0,'amount_due':900,'currency':'eur','created':1700000000}");
        const json::OrderedJson charge =
            object("{'id':'ch_1','amount':900,'amount_refunded':900,'currency':'eur'}");
        const json::OrderedJson subscription =
            object("{'id':'sub_1','currency':'eur','canceled_at':1700000001}");
        FakeServer server;
        // Each type gets its own event id and its own second, 1719921601 to 1719921604, so an
        // operation that read the wrong list would be noticed. The charge object is used twice,
        // for the refund and for the succeeded charge.
        server.on(
            "GET", "/v1/events",
            eventsByType({
                {"invoice.payment_failed",
                 stripeList({envelope("evt_f", 1719921601, "invoice.payment_failed", invoice)})},
                {"charge.refunded", stripeList({envelope("evt_r", 1719921602, "charge.refunded", charge)})},
                {"customer.subscription.deleted",
                 stripeList({envelope("evt_s", 1719921603, "customer.subscription.deleted", subscription)})},
                {"charge.succeeded", stripeList({envelope("evt_c", 1719921604, "charge.succeeded", charge)})},
                {"invoice_payment.paid", stripeList(noEvents)},
            }));
        const StripeClient client(account(), session, server.baseUrl());
        // Turns an object into the bytes fromBody takes, so the expected values go through the
        // same parsing functions as a real body.
        const auto body = [](const json::OrderedJson &value) {
            return QByteArray::fromStdString(value.dump());
        };

        const QList<FailedPaymentEvent> failed = await(client.fetchFailedPayments(utc(0)));
        // The failed invoice keeps its own `created`.
        QCOMPARE(failed, (QList<FailedPaymentEvent>{
                             {"evt_f", utc(1719921601), RawInvoice::fromBody(body(invoice))}}));
        // Two QDateTime values are equal when they mean the same moment, whatever their time zone,
        // so the comparison above would not notice a local time. UTC needs this check of its own.
        QCOMPARE(failed.first().failedAt.timeSpec(), Qt::UTC);
        // The whole event is compared, including its last field, which has to stay empty for this
        // envelope.
        QCOMPARE(await(client.fetchRefunds(utc(0))),
                 (QList<RefundEvent>{
                     {"evt_r", utc(1719921602), RawCharge::fromBody(body(charge)), std::nullopt}}));
        // The subscription's `canceled_at` of 1700000001 must not replace the event's time,
        // 1719921603.
        QCOMPARE(await(client.fetchSubscriptionCancellations(utc(0))),
                 (QList<SubscriptionCancellation>{
                     {"evt_s", utc(1719921603), RawSubscription::fromBody(body(subscription))}}));
        QCOMPARE(
            await(client.fetchStandaloneCharges(utc(0))),
            (QList<SucceededChargeEvent>{{"evt_c", utc(1719921604), RawCharge::fromBody(body(charge))}}));
    }

    // An invoice that is absent, null or an empty string counts as no invoice. Only a non-empty id
    // makes the charge part of one and drops it.
    void standaloneChargesBelongToNoInvoice_data() {
        QTest::addColumn<json::OrderedJson>("chargeObject");
        QTest::addColumn<bool>("kept");
        QTest::newRow("invoice absent") << charge("ch_1") << true;
        QTest::newRow("invoice null") << object("{'id':'ch_1','currency':'usd','invoice':null}") << true;
        QTest::newRow("invoice empty") << charge("ch_1", QString("")) << true;
        QTest::newRow("invoice named") << charge("ch_1", QString("in_1")) << false;
    }
    void standaloneChargesBelongToNoInvoice() {
        QFETCH(json::OrderedJson, chargeObject);
        QFETCH(bool, kept);
        FakeServer server;
        // The list of invoice payments is empty, so whether the charge is kept depends on its own
        // `invoice` field alone.
        server.on("GET", "/v1/events",
                  eventsByType({{"charge.succeeded",
                                 stripeList({envelope("evt_1", 1, "charge.succeeded", chargeObject)})},
                                {"invoice_payment.paid", stripeList(noEvents)}}));
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(client.fetchStandaloneCharges(utc(0))).size(), kept ? 1 : 0);
    }

    // None of these charges names an invoice itself, so it can only be dropped because of the
    // invoice payment beside it. That payment links by charge id or by payment intent, and one
    // match is enough.
    void standaloneChargesLeaveOutInvoicePayments_data() {
        QTest::addColumn<json::OrderedJson>("chargeObject");
        QTest::addColumn<json::OrderedJson>("payment");
        QTest::addColumn<bool>("kept");
        // Puts the given payment inside an invoice payment while the text still has single quotes;
        // object() converts the whole afterwards. The joined bytes are a temporary that lives
        // until object() has returned, so the pointer stays valid during parsing.
        const auto paid = [](const char *payment) {
            return object(
                ("{'id':'inpay_1','invoice':'in_1','payment':" + QByteArray(payment) + "}").constData());
        };
        // The charge has a payment intent too, but the payment names only ch_1, so the match must
        // come from the charge id.
        QTest::newRow("paid by that charge") << charge("ch_1", std::nullopt, QString("pi_1"))
                                             << paid("{'type':'charge','charge':'ch_1'}") << false;
        QTest::newRow("paid by its payment intent")
            << charge("ch_1", std::nullopt, QString("pi_1"))
            << paid("{'type':'payment_intent','payment_intent':'pi_1'}") << false;
        QTest::newRow("another charge paid") << charge("ch_1", std::nullopt, QString("pi_1"))
                                             << paid("{'type':'charge','charge':'ch_2'}") << true;
        QTest::newRow("another payment intent paid")
            << charge("ch_1", std::nullopt, QString("pi_1"))
            << paid("{'type':'payment_intent','payment_intent':'pi_2'}") << true;
        // The charge has no payment intent that could equal pi_1. A missing value must not count
        // as a match.
        QTest::newRow("charge without payment intent")
            << charge("ch_1") << paid("{'type':'payment_intent','payment_intent':'pi_1'}") << true;
        // Both sides hold an empty string here. A plain comparison would find them equal and drop
        // a charge that belongs to no invoice.
        QTest::newRow("empty payment intents do not link")
            << charge("ch_1", std::nullopt, QString(""))
            << paid("{'type':'payment_intent','payment_intent':''}") << true;
        QTest::newRow("invoice payment without payment")
            << charge("ch_1", std::nullopt, QString("pi_1")) << object("{'id':'inpay_1','invoice':'in_1'}")
            << true;
    }
    void standaloneChargesLeaveOutInvoicePayments() {
        QFETCH(json::OrderedJson, chargeObject);
        QFETCH(json::OrderedJson, payment);
        QFETCH(bool, kept);
        FakeServer server;
        // The envelope without an object comes before the one that counts. The client has to pass
        // over evt_2 and still use the payment in evt_3, or the rows that expect the charge to be
        // dropped would fail.
        server.on(
            "GET", "/v1/events",
            eventsByType({
                {"charge.succeeded", stripeList({envelope("evt_1", 1, "charge.succeeded", chargeObject)})},
                {"invoice_payment.paid",
                 stripeList({envelope("evt_2", 1, "invoice_payment.paid", std::nullopt),
                             envelope("evt_3", 1, "invoice_payment.paid", payment)})},
            }));
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(client.fetchStandaloneCharges(utc(0))).size(), kept ? 1 : 0);
    }

    void standaloneChargesInBothApiVersions_data() {
        QTest::addColumn<QList<json::OrderedJson>>("charges");
        QTest::addColumn<QList<json::OrderedJson>>("invoicePayments");
        QTest::addColumn<QStringList>("expected");
        // The charge fixture also lists charges that did not succeed. They are filtered out
        // because chargeEvents wraps whatever it gets in a charge.succeeded event.
        QList<json::OrderedJson> older;
        for (const json::OrderedJson &charge : fixtureItems("charges_2024-06-20.json"))
            if (charge.at("status") == "succeeded")
                older.append(charge);
        // The older shape names the invoice on the charge; no invoice payments exist.
        QTest::newRow("2024-06-20") << chargeEvents(older) << noEvents
                                    << QStringList{"ch_3PqLm2Hk7Xz9Qw070Chg007"};
        // The newer one does not: the invoice payments link the first charge by
        // its payment intent and the added one by its id.
        QList<json::OrderedJson> newer = fixtureItems("charges_2025-03-31.json");
        newer.append(
            charge("ch_3RbXk4Hk7Xz9Qw020Chg002", std::nullopt, QString("pi_3RbXk4Hk7Xz9Qw020Pay002")));
        QTest::newRow("2025-03-31") << chargeEvents(newer)
                                    << fixtureItems("events_invoice_payment_paid_2025-03-31.json")
                                    << QStringList{"ch_3RbXk4Hk7Xz9Qw070Chg007"};
    }
    void standaloneChargesInBothApiVersions() {
        QFETCH(QList<json::OrderedJson>, charges);
        QFETCH(QList<json::OrderedJson>, invoicePayments);
        QFETCH(QStringList, expected);
        FakeServer server;
        server.on("GET", "/v1/events",
                  eventsByType({{"charge.succeeded", stripeList(charges)},
                                {"invoice_payment.paid", stripeList(invoicePayments)}}));
        const StripeClient client(account(), session, server.baseUrl());
        // A lower bound other than zero makes it visible in the recorded requests whether the
        // bound was passed on.
        const QList<SucceededChargeEvent> standalone = await(client.fetchStandaloneCharges(utc(1700000000)));
        QCOMPARE(ids(standalone), expected);
        // The loop covers the requests of both listings. If the bound were missing on the invoice
        // payments or on a later page, it would show here.
        for (const RecordedRequest &request : server.requests())
            QCOMPARE(request.queryValue("created[gte]"), std::optional<QString>("1700000000"));
    }

    // Fails each of the two listings on its first page, and the invoice payments also on their
    // second. The expected text is the status followed by the reply's body, unchanged.
    void standaloneChargesFailWhenEitherFetchFails_data() {
        QTest::addColumn<QString>("failingType");
        QTest::addColumn<int>("failingPage");
        QTest::addColumn<QString>("text");
        const QString refused = QString::fromUtf8(stripeError(403, "Forbidden").body);
        QTest::newRow("invoice payments refused")
            << "invoice_payment.paid" << 1 << "Stripe HTTP 403: " + refused;
        QTest::newRow("invoice payments fail on a later page")
            << "invoice_payment.paid" << 2 << "Stripe HTTP 403: " + refused;
        QTest::newRow("charges refused") << "charge.succeeded" << 1 << "Stripe HTTP 403: " + refused;
    }
    // One listing fails while the other never gets an answer. The combined operation has to report
    // the failure at once and cancel the other listing instead of waiting for it.
    void standaloneChargesFailWhenEitherFetchFails() {
        QFETCH(QString, failingType);
        QFETCH(int, failingPage);
        QFETCH(QString, text);
        FakeServer server;
        // Requests for the other type stall. For failing page 2, the first request has no cursor
        // and gets a page that promises more; the next one brings starting_after and gets the 403.
        server.on("GET", "/v1/events", [failingType, failingPage](const RecordedRequest &request) {
            if (request.queryValue("type") != failingType)
                return FakeReply::faulty(FakeReply::Fault::stall);
            if (failingPage == 1 || request.queryValue("starting_after"))
                return stripeError(403, "Forbidden");
            return pageReply({envelope("evt_1", 1, failingType, std::nullopt)}, true);
        });
        // Limits far beyond the test's patience: the stalled sibling ends only by being cancelled.
        HttpSession patient(HttpSession::Limits{std::chrono::hours(1), std::chrono::hours(1)});
        const StripeClient client(account(), patient, server.baseUrl());
        const CancelToken caller = CancelToken::create();
        auto pending = client.fetchStandaloneCharges(utc(0), caller);
        // The deadline bounds the wait should the operation never finish. The loop has to process
        // events meanwhile, as the replies arrive through this thread's event loop.
        const QDeadlineTimer patience(std::chrono::seconds(20));
        while (!pending.isReady() && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Has to be read before the cancel below, since cancelling may itself finish the operation
        // and would then hide that it had been stuck.
        const bool endedByItself = pending.isReady();
        // Ends a sibling left running, so that a failure here fails cleanly.
        caller.cancel();
        // The future is moved away here, so `pending` must not be used afterwards.
        const auto error = stripeErrorOf(std::move(pending));
        QVERIFY(endedByItself);
        QVERIFY(error);
        // The text has to be that of the listing that failed, not an error from the sibling that
        // was cancelled because of it.
        QCOMPARE(error->errorDescription(), text);
    }

    // A charge is kept when its status is exactly "succeeded" and `paid` is not false. A missing
    // `paid` does no harm, while a missing status or another letter case drops the charge.
    void historicalKeepsSucceededPaidCharges_data() {
        QTest::addColumn<json::OrderedJson>("chargeObject");
        QTest::addColumn<bool>("kept");
        QTest::newRow("succeeded, paid absent")
            << object("{'id':'ch_1','currency':'usd','status':'succeeded'}") << true;
        QTest::newRow("succeeded, paid")
            << object("{'id':'ch_1','currency':'usd','status':'succeeded','paid':true}") << true;
        QTest::newRow("succeeded, not paid")
            << object("{'id':'ch_1','currency':'usd','status':'succeeded','paid':false}") << false;
        QTest::newRow("failed") << object("{'id':'ch_1','currency':'usd','status':'failed'}") << false;
        QTest::newRow("other letter case")
            << object("{'id':'ch_1','currency':'usd','status':'Succeeded'}") << false;
        QTest::newRow("status absent") << object("{'id':'ch_1','currency':'usd'}") << false;
    }
    void historicalKeepsSucceededPaidCharges() {
        QFETCH(json::OrderedJson, chargeObject);
        QFETCH(bool, kept);
        FakeServer server;
        server.on("GET", "/v1/charges", stripeList({chargeObject}));
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(client.fetchSucceededChargesHistorical(utc(0), utc(1))).size(), kept ? 1 : 0);
    }

    void historicalFixturesInBothApiVersions_data() {
        QTest::addColumn<QString>("fixtureName");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("2024-06-20") << "charges_2024-06-20.json"
                                    << QStringList{"ch_3PqLm2Hk7Xz9Qw010Chg001",
                                                   "ch_3PqLm2Hk7Xz9Qw070Chg007"};
        QTest::newRow("2025-03-31") << "charges_2025-03-31.json"
                                    << QStringList{"ch_3RbXk4Hk7Xz9Qw010Chg001",
                                                   "ch_3RbXk4Hk7Xz9Qw070Chg007"};
    }
    // Runs the same listing on whole fixture pages, where the rule has to pick out two charges and
    // keep their order.
    void historicalFixturesInBothApiVersions() {
        QFETCH(QString, fixtureName);
        QFETCH(QStringList, expected);
        FakeServer server;
        server.on("GET", "/v1/charges", stripeList(fixtureItems(fixtureName)));
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(run(client, Operation::historicalCharges, utc(0))), expected);
    }

    // The rows lie above, at and below the limit of fifty pages. At exactly fifty the listing ends
    // by itself, and at seven it must stop early without asking for an eighth page.
    void historicalReadsAtMostFiftyPages_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("requests");
        QTest::newRow("more than fifty pages") << 1000 << 50;
        QTest::newRow("exactly fifty pages") << 50 << 50;
        QTest::newRow("fewer pages") << 7 << 7;
    }
    // Reaching the limit is no error: the charges read so far are returned. With one charge per
    // page, the number of charges equals the number of requests.
    void historicalReadsAtMostFiftyPages() {
        QFETCH(int, available);
        QFETCH(int, requests);
        FakeServer server;
        server.on("GET", "/v1/charges", chargesOnePerPage(available));
        const StripeClient client(account(), session, server.baseUrl());
        const QStringList kept = await(run(client, Operation::historicalCharges, utc(0)));
        QCOMPARE(kept.size(), requests);
        // Ids count from zero, so fifty requests end with ch_49. The last request asked for what
        // follows ch_48, hence the 2 taken off below. For seven pages these are ch_6 and ch_5.
        QCOMPARE(kept.last(), QStringLiteral("ch_%1").arg(requests - 1));
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(server.requests().last().queryValue("starting_after"),
                 std::optional(QStringLiteral("ch_%1").arg(requests - 2)));
    }

    // With 1000 pages on offer, only the cancellation can end the listing this early.
    void historicalCancelledBetweenPagesSendsNoMore() {
        FakeServer server;
        const CancelToken token = CancelToken::create();
        const Handler pages = chargesOnePerPage(1000);
        // Cancels while the third request is being answered, and still sends that page. The client
        // then holds a cursor for a fourth page but must not ask for it. The request being handled
        // is already counted in requests().
        server.on("GET", "/v1/charges", [&server, pages, token](const RecordedRequest &request) {
            if (server.requests().size() == 3)
                token.cancel();
            return pages(request);
        });
        const StripeClient client(account(), session, server.baseUrl());
        QVERIFY_THROWS_EXCEPTION(CancelledError,
                                 await(client.fetchSucceededChargesHistorical(utc(0), {}, token)));
        QCOMPARE(server.requests().size(), 3);
    }

    // Covers the event listings as well as charges and subscriptions. One charge.refunded envelope
    // serves all event operations, because the type of an event is not compared with the one asked
    // for.
    void listingThatRepeatsItsCursorFails_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<json::OrderedJson>("item");
        // Without an object: the envelope adds nothing, yet its id is the cursor.
        const json::OrderedJson event = envelope("evt_same", 1, "charge.refunded", std::nullopt);
        QTest::newRow("paid invoices") << Operation::paidInvoices << QByteArray("/v1/events") << event;
        QTest::newRow("standalone charges")
            << Operation::standaloneCharges << QByteArray("/v1/events") << event;
        QTest::newRow("cancellations") << Operation::cancellations << QByteArray("/v1/events") << event;
        QTest::newRow("failed payments") << Operation::failedPayments << QByteArray("/v1/events") << event;
        QTest::newRow("refunds") << Operation::refunds << QByteArray("/v1/events") << event;
        QTest::newRow("historical charges")
            << Operation::historicalCharges << QByteArray("/v1/charges") << charge("ch_same");
        QTest::newRow("subscriptions")
            << Operation::subscriptions << QByteArray("/v1/subscriptions")
            << object("{'id':'sub_same','object':'subscription','status':'past_due','currency':'usd'}");
    }
    void listingThatRepeatsItsCursorFails() {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, path);
        QFETCH(json::OrderedJson, item);
        // A faulty proxy: every page says there is more and ends with the same item.
        FakeServer server;
        // The reply ignores the cursor, so the second page ends with the id that was just sent as
        // starting_after. Without a check the client would ask for the same page again and again.
        server.on("GET", path, pageReply({item}, true));
        const StripeClient client(account(), session, server.baseUrl());
        const auto error = stripeErrorOf(run(client, operation, utc(0)));
        QVERIFY(error);
        QCOMPARE(error->kind(), StripeClient::StripeError::Kind::decoding);
        // Other broken replies might be decoding errors too, so the detail is checked to make sure
        // that the repeated cursor was the reason.
        QVERIFY2(error->detail().contains(u"repeated the cursor"), qPrintable(error->detail()));
        // The first page and one with its cursor, per listing.
        QVERIFY(server.requests().size() <= 4);
    }

    // Here each page brings a new id, so the check for a repeated cursor cannot help and only the
    // limit on pages ends the listing.
    void listingThatNeverEndsFails() {
        FakeServer server;
        server.on("GET", "/v1/events", [](const RecordedRequest &request) {
            int next = 0;
            // The prefix "evt_" has four characters: the cursor "evt_12" leaves 12, and the next
            // page holds evt_13.
            if (const auto cursor = request.queryValue("starting_after"))
                next = cursor->mid(4).toInt() + 1;
            return pageReply({envelope(QStringLiteral("evt_%1").arg(next), 1, "charge.refunded",
                                       charge(QStringLiteral("ch_%1").arg(next)))},
                             true);
        });
        const StripeClient client(account(), session, server.baseUrl());
        const auto error = stripeErrorOf(client.fetchRefunds(utc(0)));
        QVERIFY(error);
        QCOMPARE(error->kind(), StripeClient::StripeError::Kind::decoding);
        // Exactly maxListPages pages are requested before the error. Unlike the historical
        // charges, which return what they have at their limit, this listing fails rather than hand
        // over a partial result.
        QCOMPARE(server.requests().size(), StripeClient::maxListPages);
    }

    void subscriptionsInBothApiVersions_data() {
        QTest::addColumn<QString>("fixtureName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("latestInvoice");
        QTest::newRow("2024-06-20") << "subscriptions_2024-06-20.json"
                                    << "mira@example.org"
                                    << "in_1PqLm2Hk7Xz9Qw11Inv0009";
        QTest::newRow("2025-03-31") << "subscriptions_2025-03-31.json"
                                    << "otto@example.de"
                                    << "in_1RbXk4Hk7Xz9Qw12Inv0004";
    }
    // Checks that the customer and the latest invoice are read as nested objects from both
    // versions' fixtures.
    void subscriptionsInBothApiVersions() {
        QFETCH(QString, fixtureName);
        QFETCH(QString, email);
        QFETCH(QString, latestInvoice);
        QList<json::OrderedJson> items = fixtureItems(fixtureName);
        // Listed under another status than the one asked for: still returned.
        items.append(object("{'id':'sub_other','status':'active','currency':'usd'}"));
        FakeServer server;
        server.on("GET", "/v1/subscriptions", stripeList(items));
        const StripeClient client(account(), session, server.baseUrl());
        const QList<ExpandedSubscription> found = await(client.fetchSubscriptionsByStatus("past_due"));
        // One subscription comes from the fixture and one was added above, so neither may be
        // filtered out by its status.
        QCOMPARE(found.size(), 2);
        // value_or puts a default customer in place of a missing one, so the row then fails in the
        // comparison instead of reading an empty optional.
        QCOMPARE(found.first().customer.value_or(ExpandedSubscription::SubCustomer{}).email,
                 std::optional(email));
        QCOMPARE(found.first().latest_invoice.value_or(ExpandedSubscription::LatestInvoice{}).id,
                 std::optional(latestInvoice));
        QCOMPARE(found.last().id, QStringLiteral("sub_other"));
    }

    // A null text marks the rows where the retry has to succeed. For those the status decides: an
    // empty body or one that is not JSON does not turn a 200 into a failure.
    void retryReply_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("200, empty body") << FakeReply::text(200, "") << QString();
        QTest::newRow("200, body not JSON") << FakeReply::text(200, "<html>") << QString();
        QTest::newRow("204") << FakeReply::text(204, "") << QString();
        const FakeReply declined =
            stripeError(402, "Your card was declined.", "card_error", "card_declined", "insufficient_funds");
        QTest::newRow("402") << declined << "Stripe HTTP 402: " + QString::fromUtf8(declined.body);
        // The bytes FF FE are not valid UTF-8, so the description stops after the colon and the
        // body is left out.
        QTest::newRow("500, body not UTF-8") << FakeReply::text(500, "\xff\xfe") << "Stripe HTTP 500: ";
    }
    void retryReply() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        FakeServer server;
        server.on("POST", "/v1/invoices/in_1/pay", reply);
        const StripeClient client(account(), session, server.baseUrl());
        // Tests for null rather than empty, because only a default-constructed QString marks
        // success here.
        if (text.isNull()) {
            QVERIFY(await(client.retryInvoice("in_1")));
        } else {
            const auto error = stripeErrorOf(client.retryInvoice("in_1"));
            QVERIFY(error);
            QCOMPARE(error->kind(), StripeClient::StripeError::Kind::http);
            QCOMPARE(error->errorDescription(), text);
        }
        // A refused payment must not be tried again by the client itself, so a single request is
        // expected after an error as well as after a success.
        QCOMPARE(server.requests().size(), 1);
    }

    // Qt sends the POST again when the connection closes before any reply: both
    // copies carry one key, so Stripe takes them as one attempt; a new retry
    // is a new attempt with a key of its own.
    void retryRepeatedByQtKeepsItsKey() {
        FakeServer server;
        // The server closes the connection without replying, which makes Qt repeat the request on
        // its own. Which error the caller finally gets is left open, so std::exception is enough
        // below.
        server.on("POST", "/v1/invoices/in_1/pay", FakeReply::faulty(FakeReply::Fault::dropBeforeReply));
        const StripeClient client(account(), session, server.baseUrl());
        QVERIFY_THROWS_EXCEPTION(std::exception, await(client.retryInvoice("in_1")));
        // The same path now answers with 200, so the second call succeeds and its request is the
        // last one recorded.
        server.on("POST", "/v1/invoices/in_1/pay", FakeReply::text(200, "{}"));
        QVERIFY(await(client.retryInvoice("in_1")));
        QList<QByteArray> keys;
        for (const RecordedRequest &request : server.requests())
            keys.append(request.header("Idempotency-Key").value_or(QByteArray()));
        // How often Qt repeats the first request is not fixed, so only a minimum is checked: one
        // request from the failed attempt and one from the new one.
        QVERIFY2(keys.size() >= 2, "expected the second retry to be recorded");
        QVERIFY(!keys.last().isEmpty());
        // Stops before the last key, which belongs to the second call. With three requests, keys 0
        // and 1 must be equal and key 2 must differ from them.
        for (qsizetype i = 0; i + 1 < keys.size(); ++i)
            QCOMPARE(keys[i], keys.first()); // the first attempt's copies
        QVERIFY(keys.last() != keys.first());
    }

    // Characters with a meaning in a URL have to be percent-encoded. Otherwise a slash would start
    // another segment, a question mark would begin the query, and a number sign would cut off the
    // rest, "/pay" included. A percent sign becomes %25 so that it is not read as an escape.
    void retryIdIsOnePathSegment_data() {
        QTest::addColumn<QString>("invoiceId");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << "in_1RbXk4" << QByteArray("/v1/invoices/in_1RbXk4/pay");
        QTest::newRow("slash") << "in/1" << QByteArray("/v1/invoices/in%2F1/pay");
        QTest::newRow("query, fragment, percent, blank")
            << "a?b#c%d e" << QByteArray("/v1/invoices/a%3Fb%23c%25d%20e/pay");
        // With the slash encoded, the dots are part of a longer segment and no longer mean the
        // parent directory, so they can stay as they are.
        QTest::newRow("dots inside") << "../x" << QByteArray("/v1/invoices/..%2Fx/pay");
        // Encoded as UTF-8, U+00E9 gives the two bytes C3 A9.
        QTest::newRow("not ASCII") << QStringLiteral("in_\u00e9") << QByteArray("/v1/invoices/in_%C3%A9/pay");
    }
    void retryIdIsOnePathSegment() {
        QFETCH(QString, invoiceId);
        QFETCH(QByteArray, target);
        FakeServer server;
        server.on("POST", target, FakeReply::json(200, "{}"));
        const StripeClient client(account(), session, server.baseUrl());
        QVERIFY(await(client.retryInvoice(invoiceId)));
        QCOMPARE(server.requests().size(), 1);
        // Compares the target as it was sent, still encoded, so an escape undone or applied twice
        // on the way would show.
        QCOMPARE(server.requests().first().target, target);
    }

    // Encoding cannot help with these ids. An empty one leaves no segment at all, and "." and ".."
    // are resolved as path steps: /v1/invoices/../pay would become /v1/pay.
    void retryIdsThatFormNoSegmentSendNothing_data() {
        QTest::addColumn<QString>("invoiceId");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("two dots") << "..";
    }
    // The id has to be rejected before a request goes out. The server has no handlers, and the
    // count of zero shows that it was not contacted.
    void retryIdsThatFormNoSegmentSendNothing() {
        QFETCH(QString, invoiceId);
        FakeServer server;
        const StripeClient client(account(), session, server.baseUrl());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(client.retryInvoice(invoiceId)));
        QCOMPARE(server.requests().size(), 0);
    }

    void accountInfo_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<std::optional<QString>>("domain");
        QTest::newRow("empty object")
            << QByteArray("{}") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("business site")
            << j("{'id':'acct_1Nv0FernleafLabs','object':'account','business_profile':"
                 "{'name':'Fernleaf Labs','url':'https:\\/\\/fernleaf.example','support_url':null},"
                 "'settings':{'dashboard':{'display_name':'Fernleaf'}}}")
            << std::optional<QString>("acct_1Nv0FernleafLabs") << std::optional<QString>("fernleaf.example");
    }
    void accountInfo() {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, id);
        QFETCH(std::optional<QString>, domain);
        FakeServer server;
        server.on("GET", "/v1/account", FakeReply::json(200, body));
        const StripeClient client(account(), session, server.baseUrl());
        const StripeAccountInfo info = await(client.fetchAccountInfo());
        // Shows that the client passes the body on to the parser without loss. Both sides use
        // fromBody, so a parsing mistake would cancel out here; the id and the domain are
        // therefore also compared with fixed values.
        QCOMPARE(info, StripeAccountInfo::fromBody(body));
        QCOMPARE(info.id, id);
        QCOMPARE(info.resolvedDomain(), domain);
        // An empty object is a valid reply and has to give the same value as a default-constructed
        // one, with no field filled in.
        if (body == "{}")
            QCOMPARE(info, StripeAccountInfo{});
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that networking needs
// without requiring a display. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(StripeClientOperationsTest)
#include "tst_stripe_client_operations.moc"
