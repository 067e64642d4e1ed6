// The request core of StripeClient: key test, addresses, headers, the reply
// rule, paging, cancellation, time-outs and redirects, against a real server
// on 127.0.0.1.

#include "StripeClientTestSupport.h"
#include "providers/HttpSession.h"

#include <QCoreApplication>
#include <QTest>
#include <QUuid>
#include <QTimeZone>

using namespace quillfen;
using namespace quillfen::test;
using namespace quillfen::test::stripe;

// Needed for the table columns below that hold replies and error kinds, which QTest stores as
// QVariant.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(StripeClient::StripeError::Kind)

namespace {

// JSON written with single quotes.
QByteArray j(const char *text) {
    // Each single quote becomes a double one, so {'id':'a'} turns into {"id":"a"}. Text that needs
    // an apostrophe cannot be written this way.
    return QByteArray(text).replace('\'', '"');
}

// Lets posted events (a queued abort among them) run once, without waiting for the network.
void oneTurn() {
    // Delivers just the events already posted and does not wait. A task found ready afterwards was
    // therefore ended by the cancel, not by a reply or a time-out that came in meanwhile.
    QCoreApplication::sendPostedEvents();
}

// Ids run from sub_0 to sub_(count-1), so the cursor after a page can be worked out: the last of
// the first 100 is sub_99. The id and the currency are enough for a record to decode.
QList<json::OrderedJson> subscriptions(int count) {
    QList<json::OrderedJson> items;
    for (int i = 0; i < count; ++i)
        items.append(
            json::OrderedJson{{"id", QStringLiteral("sub_%1").arg(i).toStdString()}, {"currency", "usd"}});
    return items;
}

// Gives the raw targets in byte order. Requests sent side by side may arrive in either order, so
// expected lists must be written sorted as well.
QList<QByteArray> targets(const QList<RecordedRequest> &requests) {
    QList<QByteArray> list;
    for (const RecordedRequest &request : requests)
        list.append(request.target);
    std::sort(list.begin(), list.end());
    return list;
}

// A Unix time in whole seconds. Tests that need a fraction multiply it by 1000 and add the
// milliseconds.
const qint64 june2024 = 1719921600;

} // namespace

class StripeClientTest : public QObject {
    Q_OBJECT

    HttpSession session;

private Q_SLOTS:
    // The kind is written as a number: 0 for http, 1 for decoding, 2 for a missing key. An int
    // column needs no registered type.
    void errorTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("http") << 0 << "Stripe HTTP 402: {\"error\":{}}";
        QTest::newRow("decoding") << 1 << "Stripe decode error: keyNotFound: has_more";
        QTest::newRow("missing key") << 2 << "No Stripe API key configured";
    }
    void errorTexts() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        const StripeClient::StripeError error =
            kind == 0   ? StripeClient::StripeError::http(402, "{\"error\":{}}")
            : kind == 1 ? StripeClient::StripeError::decoding("keyNotFound: has_more")
                        : StripeClient::StripeError::missingKey();
        // Ties these numbers to the order of the enumerators, so reordering the enum fails here.
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.errorDescription(), text);
        // Code that catches a plain std::exception gets the same text as code that knows the type.
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    // One row for each operation on the shared list, so an operation added there is tested here
    // too.
    void emptyKeySendsNothing_data() {
        QTest::addColumn<Operation>("operation");
        for (const auto &[name, operation] : allOperations())
            QTest::newRow(name) << operation;
    }
    void emptyKeySendsNothing() {
        QFETCH(Operation, operation);
        FakeServer server;
        // The server could answer each operation, so a count of 0 below shows that the client held
        // back, not that the requests failed.
        answerEverythingEmpty(server);
        const StripeClient client(account(QString()), session, server.baseUrl());
        // The key is tested before the dates, so an unusable date does not matter.
        const auto error = stripeErrorOf(run(client, operation, QDateTime(), QDateTime()));
        QVERIFY(error);
        QCOMPARE(error->kind(), StripeClient::StripeError::Kind::missingKey);
        QCOMPARE(error->errorDescription(), QStringLiteral("No Stripe API key configured"));
        QCOMPARE(server.requests().size(), 0);
    }

    // The expected targets are complete and encoded, so a change in the order of parameters fails
    // as well. Lists of two are in byte order, to match the sorted list they are compared with.
    void requestShapes_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<bool>("withUntil");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QList<QByteArray>>("expected");
        // Builds the address shared by the event lists. The brackets of created[gte] appear as %5B
        // and %5D.
        const auto events = [](const char *type) {
            return "/v1/events?type=" + QByteArray(type) + "&limit=100&created%5Bgte%5D=1719921600";
        };
        QTest::newRow("paid invoices") << Operation::paidInvoices << false << QByteArray("GET")
                                       << QList<QByteArray>{events("invoice.payment_succeeded")};
        // This operation reads two event lists for one call. "charge" sorts before
        // "invoice_payment", hence this order.
        QTest::newRow("standalone charges, with the invoice payments beside them")
            << Operation::standaloneCharges << false << QByteArray("GET")
            << QList<QByteArray>{events("charge.succeeded"), events("invoice_payment.paid")};
        QTest::newRow("cancellations") << Operation::cancellations << false << QByteArray("GET")
                                       << QList<QByteArray>{events("customer.subscription.deleted")};
        QTest::newRow("failed payments") << Operation::failedPayments << false << QByteArray("GET")
                                         << QList<QByteArray>{events("invoice.payment_failed")};
        QTest::newRow("refunds") << Operation::refunds << false << QByteArray("GET")
                                 << QList<QByteArray>{events("charge.refunded")};
        QTest::newRow("historical charges, no end")
            << Operation::historicalCharges << false << QByteArray("GET")
            << QList<QByteArray>{"/v1/charges?limit=100&created%5Bgte%5D=1719921600"};
        // The end is sent as created[lte], so a charge made in that very second is still included.
        QTest::newRow("historical charges, with an end")
            << Operation::historicalCharges << true << QByteArray("GET")
            << QList<QByteArray>{
                   "/v1/charges?limit=100&created%5Bgte%5D=1719921600&created%5Blte%5D=1722600000"};
        // The name expand[] occurs twice, so the query has to be kept as a list of pairs; a map
        // would lose one of them.
        QTest::newRow("subscriptions") << Operation::subscriptions << false << QByteArray("GET")
                                       << QList<QByteArray>{"/v1/subscriptions?status=past_due&limit=100"
                                                            "&expand%5B%5D=data.customer"
                                                            "&expand%5B%5D=data.latest_invoice"};
        // The invoice is named in the path alone. The POST has no parameters and an empty body.
        QTest::newRow("invoice retry") << Operation::retryInvoice << false << QByteArray("POST")
                                       << QList<QByteArray>{"/v1/invoices/in_1RbXk4Hk7Xz9Qw03Inv0001/pay"};
        QTest::newRow("account info")
            << Operation::accountInfo << false << QByteArray("GET") << QList<QByteArray>{"/v1/account"};
    }
    // Runs one operation and checks the addresses together, then the headers of each request that
    // was sent.
    void requestShapes() {
        QFETCH(Operation, operation);
        QFETCH(bool, withUntil);
        QFETCH(QByteArray, method);
        QFETCH(QList<QByteArray>, expected);
        FakeServer server;
        answerEverythingEmpty(server);
        const StripeClient client(account(), session, server.baseUrl());
        // Half a second past the whole second; the end is given in another zone.
        const QDateTime since = QDateTime::fromMSecsSinceEpoch(june2024 * 1000 + 500, Qt::UTC);
        // The zone changes how the moment is shown, not the instant, so 1722600000 must be sent
        // unchanged.
        const QDateTime until = QDateTime::fromSecsSinceEpoch(1722600000, QTimeZone(5 * 3600));
        // Just the row with an end passes one; the others leave the parameter out of the address.
        await(run(client, operation, since, withUntil ? std::optional(until) : std::nullopt));

        QCOMPARE(targets(server.requests()), expected);
        for (const RecordedRequest &request : server.requests()) {
            QCOMPARE(request.method, method);
            QVERIFY(request.body.isEmpty());
            // The key is the user name of Basic authentication with an empty password, hence the
            // colon after it.
            QCOMPARE(request.header("Authorization"),
                     "Basic " + QByteArray("rk_test_51Quillfen:").toBase64());
            // Sent with GET requests too, although they have no body.
            QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(request.header("Stripe-Version"), QByteArray("2024-06-20"));
            const QList<QByteArray> names = request.headerNames();
            const qsizetype authorization = names.indexOf("Authorization");
            const qsizetype contentType = names.indexOf("Content-Type");
            const qsizetype version = names.indexOf("Stripe-Version");
            // indexOf gives -1 for a missing header. The first one must be at 0 or later and the
            // others after it, so this also proves that all three are there.
            QVERIFY(authorization >= 0 && authorization < contentType && contentType < version);
            // Only the one POST carries a key, after the others: Qt may send it twice.
            const auto key = request.header("Idempotency-Key");
            QCOMPARE(key.has_value(), operation == Operation::retryInvoice);
            if (key) {
                // Text that is not a UUID parses to the null one and does not print back the same.
                // The round trip also insists on lower case and no braces.
                QVERIFY(QUuid::fromString(QString::fromLatin1(*key)).toString(QUuid::WithoutBraces) ==
                        QString::fromLatin1(*key));
                QVERIFY(names.indexOf("Idempotency-Key") > version);
            }
        }
    }

    // The key is neither trimmed nor checked for its form; just an empty one is refused.
    void keyIsSentAsItIs_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("authorization");
        // A blank and the colon, two bytes, give IDo= in Base64.
        QTest::newRow("one blank") << " " << QByteArray("Basic IDo=");
        // The letter outside ASCII goes out as its two UTF-8 bytes, c3 a9.
        QTest::newRow("not ASCII") << QStringLiteral("rk_\u00e9")
                                   << "Basic " + QByteArray("rk_\xc3\xa9:").toBase64();
        // Long enough that a line-wrapping encoder would break it.
        QTest::newRow("long") << QString(120, u'k') << "Basic " + (QByteArray(120, 'k') + ':').toBase64();
    }
    void keyIsSentAsItIs() {
        QFETCH(QString, key);
        QFETCH(QByteArray, authorization);
        FakeServer server;
        answerEverythingEmpty(server);
        const StripeClient client(account(key), session, server.baseUrl());
        // The account request is one GET without paging, which leaves a single header to compare.
        await(client.fetchAccountInfo());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("Authorization"), authorization);
    }

    // The client sends whole seconds; these rows fix how a fraction, a zone and a time before 1970
    // become that number.
    void secondsOfADate_data() {
        QTest::addColumn<QDateTime>("since");
        QTest::addColumn<QString>("seconds");
        QTest::newRow("whole second") << utc(june2024) << "1719921600";
        // 999 milliseconds past the second are cut off, not rounded up.
        QTest::newRow("just under the next second")
            << QDateTime::fromMSecsSinceEpoch(june2024 * 1000 + 999, Qt::UTC) << "1719921600";
        // Made from the same count of seconds, so just the displayed clock time differs.
        QTest::newRow("another time zone, same instant")
            << QDateTime::fromSecsSinceEpoch(june2024, QTimeZone("America/Los_Angeles")) << "1719921600";
        QTest::newRow("the epoch") << utc(0) << "0";
        // -1500 milliseconds become -1 second. Rounding down would give -2.
        QTest::newRow("before 1970, toward zero") << QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC) << "-1";
        // Far outside the range of 32 bits, so the seconds must stay a 64-bit number all the way.
        QTest::newRow("far before 1970") << utc(-62135596800) << "-62135596800";
    }
    void secondsOfADate() {
        QFETCH(QDateTime, since);
        QFETCH(QString, seconds);
        FakeServer server;
        // Two pages, to show the value is computed once for the whole call.
        server.on("GET", "/v1/events",
                  pageReply({envelope("evt_1", 1, "charge.refunded", std::nullopt)}, true));
        // Replies registered for one path are used in turn: this one answers the second request
        // and ends the paging.
        server.on("GET", "/v1/events", pageReply({}, false));
        const StripeClient client(account(), session, server.baseUrl());
        await(client.fetchRefunds(since));
        // Proves that a second page was fetched; without it the loop below would check a single
        // request.
        QCOMPARE(server.requests().size(), 2);
        for (const RecordedRequest &request : server.requests())
            QCOMPARE(request.queryValue("created[gte]"), std::optional(seconds));
    }

    // A start that is not a valid date must be refused before anything is sent. Each row keeps its
    // end valid, so the start is the one cause.
    void unusableDatesThrowBeforeSending_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QDateTime>("since");
        QTest::addColumn<QDateTime>("until");
        const QDateTime good = utc(june2024);
        for (const auto &[name, operation] : allOperations()) {
            // These three take no dates, so an invalid one cannot matter to them.
            if (operation == Operation::subscriptions || operation == Operation::retryInvoice ||
                operation == Operation::accountInfo)
                continue;
            QTest::newRow(name) << operation << QDateTime() << good;
        }
        // A valid start with an invalid end. An end that is given but invalid is an error, unlike
        // one that is left out.
        QTest::newRow("historical charges, no valid end")
            << Operation::historicalCharges << good << QDateTime();
    }
    void unusableDatesThrowBeforeSending() {
        QFETCH(Operation, operation);
        QFETCH(QDateTime, since);
        QFETCH(QDateTime, until);
        FakeServer server;
        answerEverythingEmpty(server);
        const StripeClient client(account(), session, server.baseUrl());
        // The call and the wait are both inside the macro, so it does not matter which of them
        // throws. The type is std::invalid_argument, not StripeError, because the caller passed a
        // bad value and Stripe said nothing.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(run(client, operation, since, until)));
        QCOMPARE(server.requests().size(), 0);
    }

    // Whether to go on depends on has_more and on having an item to continue from, not on how full
    // the page is.
    void pagingStops_data() {
        QTest::addColumn<QList<FakeReply>>("pages");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("results");
        // No items means no last id to use as the cursor, so the list ends in spite of has_more.
        // Going on would give 2 requests and 1 result.
        QTest::newRow("has_more with no items")
            << QList<FakeReply>{pageReply({}, true), pageReply(subscriptions(1), false)} << 1 << 0;
        // 100 items fill the page, but has_more is false, so the second reply must stay unused.
        QTest::newRow("a full page without has_more")
            << QList<FakeReply>{pageReply(subscriptions(100), false), pageReply(subscriptions(1), false)} << 1
            << 100;
        // Three items are far below the limit of 100, yet the next page is still asked for.
        QTest::newRow("a short page with has_more goes on")
            << QList<FakeReply>{pageReply(subscriptions(3), true), pageReply({}, false)} << 2 << 3;
    }
    void pagingStops() {
        QFETCH(QList<FakeReply>, pages);
        QFETCH(int, requests);
        QFETCH(int, results);
        FakeServer server;
        // One reply for each request, in the order of the row.
        for (const FakeReply &reply : pages)
            server.on("GET", "/v1/subscriptions", reply);
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(client.fetchSubscriptionsByStatus("unpaid")).size(), results);
        QCOMPARE(server.requests().size(), requests);
    }

    // 250 subscriptions come in three pages, and each later request starts after the last id of
    // the page before it: sub_99, then sub_199.
    void pagingFollowsTheCursor() {
        FakeServer server;
        server.on("GET", "/v1/subscriptions", stripeList(subscriptions(250)));
        const StripeClient client(account(), session, server.baseUrl());
        const QList<ExpandedSubscription> all = await(client.fetchSubscriptionsByStatus("past_due"));
        QCOMPARE(all.size(), 250);
        QCOMPARE(all.first().id, QStringLiteral("sub_0"));
        QCOMPARE(all.last().id, QStringLiteral("sub_249"));

        const QList<RecordedRequest> &sent = server.requests();
        QCOMPARE(sent.size(), 3);
        // The first request has no cursor.
        QVERIFY(!sent.at(0).queryValue("starting_after"));
        // Taken from the request actually sent, so the loop checks that later pages repeat the
        // same filters, in the same order, with the cursor added at the end.
        const QList<std::pair<QString, QString>> fixed = sent.at(0).queryItems();
        for (int i = 1; i < 3; ++i) {
            QList<std::pair<QString, QString>> expected = fixed;
            expected.append({"starting_after", QStringLiteral("sub_%1").arg(i * 100 - 1)});
            QCOMPARE(sent.at(i).queryItems(), expected);
        }
    }

    // Three ways in which an event can lack its object. Such an event gives no record, but its id
    // still counts for paging.
    void skippedLastItemIsStillTheCursor_data() {
        QTest::addColumn<QByteArray>("lastEnvelope");
        QTest::newRow("no data") << j("{'id':'evt_last','created':5,'type':'charge.refunded'}");
        QTest::newRow("data null") << j("{'id':'evt_last','created':5,'type':'charge.refunded','data':null}");
        QTest::newRow("data without object")
            << j("{'id':'evt_last','created':5,'type':'charge.refunded','data':{'previous_attributes':{}}}");
    }
    void skippedLastItemIsStillTheCursor() {
        QFETCH(QByteArray, lastEnvelope);
        FakeServer server;
        const QByteArray first = j("{'id':'evt_first','created':4,'type':'charge.refunded',"
                                   "'data':{'object':{'id':'ch_1','currency':'eur'}}}");
        // The event without an object comes last, since the last id is the one used as the cursor.
        server.on("GET", "/v1/events",
                  FakeReply::json(200, "{\"data\":[" + first + "," + lastEnvelope + "],\"has_more\":true}"));
        server.on("GET", "/v1/events", pageReply({}, false));
        const StripeClient client(account(), session, server.baseUrl());
        const QList<RefundEvent> refunds = await(client.fetchRefunds(utc(0)));
        // The incomplete event is left out of the result and does not fail the list.
        QCOMPARE(refunds.size(), 1);
        QCOMPARE(refunds.first().eventId, QStringLiteral("evt_first"));
        QCOMPARE(server.requests().size(), 2);
        // Taking the cursor from the last usable record would send evt_first, and the server would
        // then return evt_last once more.
        QCOMPARE(server.requests().at(1).queryValue("starting_after"), std::optional<QString>("evt_last"));
    }

    // The next page is asked for as soon as a page's cursor is read, before its
    // records are decoded; a page whose records then fail still fails the list
    // with its own error, once the request sent ahead has ended.
    void pageFailingAfterItsCursorFailsTheList() {
        FakeServer server;
        // evt_1 lacks its created time, so decoding fails at index 0, while the last id, evt_2,
        // can still be read as the cursor.
        server.on("GET", "/v1/events",
                  FakeReply::json(200, j("{'data':[{'id':'evt_1','type':'charge.refunded'},"
                                         "{'id':'evt_2','created':2,'type':'charge.refunded'}],"
                                         "'has_more':true}")));
        server.on("GET", "/v1/events", pageReply({}, false));
        const StripeClient client(account(), session, server.baseUrl());
        const auto error = stripeErrorOf(client.fetchRefunds(utc(0)));
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), QStringLiteral("Stripe decode error: keyNotFound: data[0].created"));
        // The second request was sent before the records of the first page turned out to be bad.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).queryValue("starting_after"), std::optional<QString>("evt_2"));
    }

    // The first page is good in both rows. The second is refused by status in one and cannot be
    // decoded in the other.
    void failedLaterPageFailsTheWholeList_data() {
        QTest::addColumn<FakeReply>("secondPage");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused")
            << stripeError(500, "Something went wrong", "api_error")
            << "Stripe HTTP 500: "
               "{\"error\":{\"message\":\"Something went wrong\",\"type\":\"api_error\"}}";
        // The index in the error counts within its own page: evt_9 is data[0] although one event
        // came before it.
        QTest::newRow("undecodable") << FakeReply::json(200, j("{'data':[{'id':'evt_9'}],'has_more':false}"))
                                     << "Stripe decode error: keyNotFound: data[0].created";
    }
    void failedLaterPageFailsTheWholeList() {
        QFETCH(FakeReply, secondPage);
        QFETCH(QString, text);
        FakeServer server;
        json::OrderedJson subscription = {{"id", "sub_1"}, {"currency", "usd"}};
        server.on("GET", "/v1/events",
                  pageReply({envelope("evt_1", 1, "customer.subscription.deleted", subscription)}, true));
        server.on("GET", "/v1/events", secondPage);
        const StripeClient client(account(), session, server.baseUrl());
        // The cancellation from the first page is given up together with the list, so the caller
        // sees the error and not a shortened result.
        const auto error = stripeErrorOf(client.fetchSubscriptionCancellations(utc(0)));
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), text);
        QCOMPARE(server.requests().size(), 2);
    }

    // A status of 400 or more gives an http error with that status and the body; a body that
    // cannot be decoded gives a decoding error with status 0.
    void replyRule_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<StripeClient::StripeError::Kind>("kind");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("text");
        using Kind = StripeClient::StripeError::Kind;
        // Just the body of the helper's reply is used, so the same bytes can be both served and
        // expected in the text.
        const QByteArray refusal = stripeError(401, "Invalid API Key provided: rk_test_***********len").body;
        // Longer than any sensible cut, to show the body is passed on whole.
        const QByteArray longBody = "{\"error\":{\"message\":\"" + QByteArray(6000, 'x') + "\"}}";
        QTest::newRow("401, body whole") << FakeReply::json(401, refusal) << Kind::http << qint64(401)
                                         << "Stripe HTTP 401: " + QString::fromUtf8(refusal);
        QTest::newRow("400") << FakeReply::json(400, "{}") << Kind::http << qint64(400)
                             << "Stripe HTTP 400: {}";
        QTest::newRow("long body") << FakeReply::json(503, longBody) << Kind::http << qint64(503)
                                   << "Stripe HTTP 503: " + QString::fromUtf8(longBody);
        // A body gone wrong (megabytes) is quoted up to a limit only.
        QTest::newRow("body past the quoted limit")
            << FakeReply::text(500, QByteArray(quotedBodyLimit, 'x') + "yz") << Kind::http << qint64(500)
            << "Stripe HTTP 500: " + QString(quotedBodyLimit, u'x') + u'\u2026';
        // Bytes that are not valid UTF-8 are left out completely, so the text ends after the
        // status and colon, as it does for an empty body.
        QTest::newRow("body not UTF-8")
            << FakeReply::text(500, "caf\xe9 \xff") << Kind::http << qint64(500) << "Stripe HTTP 500: ";
        QTest::newRow("empty body") << FakeReply::text(429, "") << Kind::http << qint64(429)
                                    << "Stripe HTTP 429: ";
        QTest::newRow("200, not JSON") << FakeReply::text(200, "<html>") << Kind::decoding << qint64(0)
                                       << "Stripe decode error: dataCorrupted: ";
        // has_more is required even when the list is empty: without it the client could not tell
        // whether more pages follow.
        QTest::newRow("200, no has_more") << FakeReply::json(200, "{\"data\":[]}") << Kind::decoding
                                          << qint64(0) << "Stripe decode error: keyNotFound: has_more";
        // The text '1' is not read as a number; the path leads to the field inside the first
        // event.
        QTest::newRow("200, created as text")
            << FakeReply::json(200, j("{'data':[{'id':'evt_1','created':'1'}],'has_more':false}"))
            << Kind::decoding << qint64(0)
            << "Stripe decode error: typeMismatch: expected an integer, found a string at data[0].created";
    }
    void replyRule() {
        QFETCH(FakeReply, reply);
        QFETCH(StripeClient::StripeError::Kind, kind);
        QFETCH(qint64, status);
        QFETCH(QString, text);
        FakeServer server;
        server.on("GET", "/v1/events", reply);
        const StripeClient client(account(), session, server.baseUrl());
        const auto error = stripeErrorOf(client.fetchPaidInvoices(utc(0)));
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        // The status is a field of its own, so callers need not take it from the text.
        QCOMPARE(error->status(), status);
        // The parser's own wording follows "dataCorrupted: ".
        if (text.endsWith(u"dataCorrupted: "))
            QVERIFY2(error->errorDescription().startsWith(text), qPrintable(error->errorDescription()));
        else
            QCOMPARE(error->errorDescription(), text);
    }

    // The limit is 400: 203 and 399 are decoded just like 200, and the 400 row of the test before
    // this one lies on the other side.
    void belowFourHundredIsDecoded_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("203") << 203;
        QTest::newRow("399") << 399;
    }
    void belowFourHundredIsDecoded() {
        QFETCH(int, status);
        FakeServer server;
        server.on("GET", "/v1/account", FakeReply::json(status, j("{'id':'acct_1Nv0FernleafLabs'}")));
        const StripeClient client(account(), session, server.baseUrl());
        QCOMPARE(await(client.fetchAccountInfo()).id, std::optional<QString>("acct_1Nv0FernleafLabs"));
    }

    // Each row sets two limits, one for silence and one for the whole request. The short one, 150
    // milliseconds, is the one that must end the stalled request, and both report the same text.
    void transportFailuresPassThrough_data() {
        QTest::addColumn<int>("inactivityMs");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("no further data")
            << 150 << 60000 << FakeReply::faulty(FakeReply::Fault::stall) << HttpSession::timedOutText();
        QTest::newRow("whole request too long")
            << 30000 << 150 << FakeReply::faulty(FakeReply::Fault::stall) << HttpSession::timedOutText();
        // The wording for a dropped connection is not fixed here, so an empty text means that just
        // the error type is checked.
        QTest::newRow("connection dropped")
            << 30000 << 60000 << FakeReply::faulty(FakeReply::Fault::dropBeforeReply) << QString();
    }
    void transportFailuresPassThrough() {
        QFETCH(int, inactivityMs);
        QFETCH(int, totalMs);
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        FakeServer server;
        server.on("GET", "/v1/charges", reply);
        // A session of its own, because the limits belong to the session and the shared one must
        // keep its usual values.
        HttpSession limited(
            HttpSession::Limits{std::chrono::milliseconds(inactivityMs), std::chrono::milliseconds(totalMs)});
        const StripeClient client(account(), limited, server.baseUrl());
        // Only TransportError is caught. A StripeError would leave the function and fail the test,
        // which shows that the client does not wrap transport errors.
        try {
            await(client.fetchSucceededChargesHistorical(utc(0)));
            QFAIL("no error");
        } catch (const TransportError &error) {
            if (!text.isEmpty())
                QCOMPARE(QString::fromUtf8(error.what()), text);
        }
    }

    // The second column is the number of requests open at once: two for standalone charges, whose
    // lists are fetched side by side, and one for the others.
    void cancellingAbortsTheRequestInFlight_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("inFlight");
        for (const auto &[name, operation] : allOperations())
            QTest::newRow(name) << operation << (operation == Operation::standaloneCharges ? 2 : 1);
    }
    void cancellingAbortsTheRequestInFlight() {
        QFETCH(Operation, operation);
        QFETCH(int, inFlight);
        FakeServer server;
        const FakeReply stall = FakeReply::faulty(FakeReply::Fault::stall);
        // Each GET path the operations use hangs without a reply, so no operation can end before
        // the cancel.
        for (const char *path : {"/v1/events", "/v1/charges", "/v1/subscriptions", "/v1/account"})
            server.on("GET", path, stall);
        server.on("POST", "/v1/invoices/in_1RbXk4Hk7Xz9Qw03Inv0001/pay", stall);
        const StripeClient client(account(), session, server.baseUrl());
        const CancelToken token = CancelToken::create();
        auto pending = run(client, operation, utc(0), std::nullopt, token);
        // Waits until the requests have arrived, so the cancel meets them under way and not before
        // they are sent.
        QVERIFY(server.waitForRequests(inFlight));
        QVERIFY(!pending.isReady());

        token.cancel();
        // The abort is queued, not carried out inside cancel(), so posted events must run once
        // before the task can be ready.
        oneTurn();
        QVERIFY(pending.isReady());
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(std::move(pending)));
        // The cancel led to no further request, such as a repeat or a next page.
        QCOMPARE(server.requests().size(), inFlight);
    }

    // Uses the same rows; the number of requests in flight is not read here.
    void cancelledBeforehandSendsNothing_data() { cancellingAbortsTheRequestInFlight_data(); }
    void cancelledBeforehandSendsNothing() {
        QFETCH(Operation, operation);
        FakeServer server;
        answerEverythingEmpty(server);
        const StripeClient client(account(), session, server.baseUrl());
        const CancelToken token = CancelToken::create();
        token.cancel();
        // The server would answer at once, so just the check of the token before sending can end
        // the call this way.
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(run(client, operation, utc(0), std::nullopt, token)));
        QCOMPARE(server.requests().size(), 0);
    }

    // A redirect is followed within the same origin and refused to another; the second server
    // differs from the first by its port.
    void redirectsStayOnTheOrigin_data() {
        QTest::addColumn<bool>("toOtherOrigin");
        QTest::newRow("same origin, followed") << false;
        QTest::newRow("other origin, refused") << true;
    }
    void redirectsStayOnTheOrigin() {
        QFETCH(bool, toOtherOrigin);
        FakeServer server;
        FakeServer other;
        FakeServer &target = toOtherOrigin ? other : server;
        // The address moved to answers in both rows, so refusing it is the client's decision and
        // not a failed request.
        target.on("GET", "/v1/account/moved", FakeReply::json(200, j("{'id':'acct_1'}")));
        server.on("GET", "/v1/account",
                  FakeReply::redirect(302, target.url("/v1/account/moved").toEncoded()));
        const StripeClient client(account(), session, server.baseUrl());
        if (toOtherOrigin) {
            // A refused redirect counts as a transport failure: no account is returned and no
            // StripeError is thrown.
            QVERIFY_THROWS_EXCEPTION(TransportError, await(client.fetchAccountInfo()));
            QCOMPARE(other.requests().size(), 0);
        } else {
            QCOMPARE(await(client.fetchAccountInfo()).id, std::optional<QString>("acct_1"));
            // The account came from the second address, so the redirect was really followed.
            QCOMPARE(server.requestsTo("/v1/account/moved").size(), 1);
        }
    }

    // Rows for turning an error body into a short text for people; a null text means that there is
    // none.
    void humanErrorTexts_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // The answer is not the message from the body but a shorter wording for this decline.
        QTest::newRow("known decline") << stripeError(402, "Your card has insufficient funds.", "card_error",
                                                      "card_declined", "insufficient_funds")
                                              .body
                                       << "Insufficient funds on card";
        // An error description is not a JSON body, so it gives no text and no exception.
        QTest::newRow("not JSON") << QByteArray("Stripe HTTP 402") << QString();
    }
    void humanErrorTexts() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const std::optional<QString> got = StripeClient::parseHumanError(QString::fromUtf8(body));
        // Tests isNull and not isEmpty, so a row could still expect an empty text as a real
        // answer.
        QCOMPARE(got, text.isNull() ? std::nullopt : std::optional(text));
    }
};

// The QCoreApplication made here is also what the posted events in oneTurn are delivered through.
QTEST_GUILESS_MAIN(StripeClientTest)
#include "tst_stripe_client.moc"
