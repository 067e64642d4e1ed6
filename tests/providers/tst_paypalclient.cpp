/*
 * Runs the PayPal client against fake HTTP servers on this machine and checks what it sends, what
 * it decodes and which error comes out. A network test scripts the token and search replies first,
 * then awaits a fetch, which asks for a token before it searches, and last reads the requests the
 * server recorded. The servers are made anew inside each test, while one HttpSession is shared by
 * the whole class. The clock is handed to the client, so the end of the search window is a known
 * value. Table tests take their rows from the slot of the same name ending in _data.
 */
#include "providers/HttpSession.h"
#include "providers/PayPalClient.h"
#include "providers/RequestParts.h"
#include "support/FakeServer.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>

using namespace quillfen;
using namespace quillfen::test;

// QTest keeps table cells as QVariant, so a FakeReply column needs the type declared to the
// meta-type system.
Q_DECLARE_METATYPE(FakeReply)

namespace {

const QByteArray tokenPath = "/v1/oauth2/token";
const QByteArray searchPath = "/v1/reporting/transactions";

// Expects text without an offset and reads its clock time as UTC. The fraction may be left out.
QDateTime utc(const QString &iso) {
    QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Text without an offset is parsed as local time. Setting the zone keeps the clock reading, so
    // 08:00 stays 08:00; a conversion would shift it by the offset of the machine running the
    // test.
    moment.setTimeZone(QTimeZone::utc());
    return moment;
}

// A sandbox account with usable credentials by default, so a test names just the part it is about.
Account paypalAccount(const QString &clientId = "client", const QString &secret = "secret",
                      bool live = false) {
    Account account;
    account.name = "Shop";
    account.provider = AccountProvider::paypal;
    account.paypalClientId = clientId;
    account.paypalSecret = secret;
    account.paypalLive = live;
    return account;
}

// Takes separate servers for the two PayPal bases, so a test can tell which one the client chose.
ProviderEndpoints endpointsFor(const FakeServer &live, const FakeServer &sandbox) {
    ProviderEndpoints endpoints;
    endpoints.paypalLive = live.baseUrl();
    endpoints.paypalSandbox = sandbox.baseUrl();
    // These tests script no Stripe replies; a loopback address keeps a stray request on this
    // machine.
    endpoints.stripeApi = QUrl("http://127.0.0.1:1");
    return endpoints;
}

// Puts one server behind both bases, for tests in which the live flag does not matter.
ProviderEndpoints endpointsFor(const FakeServer &server) {
    return endpointsFor(server, server);
}

// Numbers the records from 0, so that order and completeness can be checked by id: a count of 2
// gives TX0 with 0.50 and TX1 with 1.50, and 0 gives an empty list.
QList<json::OrderedJson> transactions(int count) {
    QList<json::OrderedJson> list;
    for (int i = 0; i < count; ++i)
        list.append(paypalTransaction(QStringLiteral("TX%1").arg(i), "2024-03-01T10:00:00+0000", "EUR",
                                      QStringLiteral("%1.50").arg(i)));
    return list;
}

// Runs the task to its end and turns its outcome into text, so that a failure can be compared like
// any other value. The task is taken over and cannot be awaited again by the caller.
template <typename T> QString errorText(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    // Matches none of the expected texts, so a task that succeeds by mistake fails the comparison
    // and shows why.
    return QStringLiteral("(no error)");
}

} // namespace

class PayPalClientTest : public QObject {
    Q_OBJECT

    HttpSession session;
    // The 789 milliseconds are there to be dropped: the search window must end at 12:34:56.
    const QDateTime now = utc("2024-03-10T12:34:56.789");
    // The returned function holds its own copy of the moment and does not refer back to the test
    // object.
    PayPalClient::Clock clock() const {
        return [moment = now] { return moment; };
    }

private Q_SLOTS:
    // One empty credential is enough to stop the client, whichever of the two it is.
    void missingCredentialsSendNothing_data() {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("secret");
        QTest::newRow("no secret") << "client"
                                   << "";
        QTest::newRow("no client id") << ""
                                      << "secret";
        QTest::newRow("neither") << ""
                                 << "";
    }
    void missingCredentialsSendNothing() {
        QFETCH(QString, clientId);
        QFETCH(QString, secret);
        FakeServer server;
        const PayPalClient client(paypalAccount(clientId, secret), session, endpointsFor(server), clock());
        // Caught by type instead of through errorText, because the kind is checked as well as the
        // text.
        try {
            await(client.fetchTransactions(utc("2024-02-09T08:00:00")));
            QFAIL("no error");
        } catch (const PayPalClient::PPError &error) {
            QCOMPARE(error.kind(), PayPalClient::PPError::Kind::missingCreds);
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Missing PayPal client credentials"));
        }
        // Asking for a token directly must meet the same check as a fetch does.
        QCOMPARE(errorText(client.token()), QStringLiteral("Missing PayPal client credentials"));
        // Counts over both calls above: neither may have reached the server.
        QCOMPARE(server.requests().size(), 0);
    }

    // Pins the exact form of both requests: method, target, headers and their order, and body.
    void requestShapes() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("A21AAF-token"));
        server.on("GET", searchPath, paypalSearch(transactions(2)));
        bool clockReadAfterToken = false;
        const PayPalClient client(paypalAccount("client", "secret"), session, endpointsFor(server), [&] {
            // Exactly one recorded request means the token was asked for and the search was not
            // yet sent. Each reading of the clock overwrites the flag, so a further reading after
            // the search would turn it false.
            clockReadAfterToken = server.requests().size() == 1;
            return now;
        });

        // The start carries half a second, which must be gone from start_date below.
        const PPFetchResult result = await(client.fetchTransactions(utc("2024-02-09T08:00:00.500")));
        QCOMPARE(result.transactions.size(), 2);
        QVERIFY(clockReadAfterToken);
        QCOMPARE(server.requests().size(), 2);

        const RecordedRequest &token = server.requests().at(0);
        QCOMPARE(token.method, "POST");
        QCOMPARE(token.target, tokenPath);
        // The Base64 form of "client:secret", the id and the secret joined by a colon.
        QCOMPARE(token.header("Authorization"), QByteArray("Basic Y2xpZW50OnNlY3JldA=="));
        QCOMPARE(token.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // A missing header would give index -1 and could pass this test, but both were found by
        // the two comparisons before it.
        QVERIFY(token.headerNames().indexOf("Authorization") < token.headerNames().indexOf("Content-Type"));
        QCOMPARE(token.body, "grant_type=client_credentials");

        const RecordedRequest &search = server.requests().at(1);
        QCOMPARE(search.method, "GET");
        // Compared as raw bytes, so the order of the parameters and the encoding of each colon as
        // %3A count too. The start 08:00:00.500 and the end 12:34:56.789 both lose their fraction.
        QCOMPARE(search.target, searchPath +
                                    "?start_date=2024-02-09T08%3A00%3A00Z&end_date=2024-03-10T12%3A34%3A56Z"
                                    "&fields=all&page_size=100&page=1");
        QCOMPARE(search.header("Authorization"), QByteArray("Bearer A21AAF-token"));
        // The search has no body, so it must not describe one.
        QVERIFY(!search.header("Content-Type"));
        QVERIFY(search.body.isEmpty());
    }

    // One blank is not an empty secret: it passes the credential check and goes out untrimmed, as
    // "id: " before encoding.
    void blankSecretIsSent() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on("GET", searchPath, paypalSearch({}));
        const PayPalClient client(paypalAccount("id", " "), session, endpointsFor(server), clock());
        QVERIFY(await(client.fetchTransactions(now.addDays(-30))).transactions.isEmpty());
        QCOMPARE(server.requests().first().header("Authorization"), "Basic " + QByteArray("id: ").toBase64());
    }

    void liveOrSandboxBase_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("sandbox") << false;
        QTest::newRow("live") << true;
    }
    // Both servers can answer the whole fetch, so a wrong choice of base shows in the request
    // counts and not as a failed request.
    void liveOrSandboxBase() {
        QFETCH(bool, live);
        FakeServer liveServer;
        FakeServer sandboxServer;
        for (FakeServer *server : {&liveServer, &sandboxServer}) {
            server->on("POST", tokenPath, paypalToken("t"));
            server->on("GET", searchPath, paypalSearch(transactions(1)));
        }
        const PayPalClient client(paypalAccount("id", "s", live), session,
                                  endpointsFor(liveServer, sandboxServer), clock());
        await(client.fetchTransactions(now.addDays(-30)));
        // Two requests, the token and one search: both must use the same base.
        QCOMPARE((live ? liveServer : sandboxServer).requests().size(), 2);
        QCOMPARE((live ? sandboxServer : liveServer).requests().size(), 0);
    }

    // Each row gives the two replies, the error text and the number of searches sent. That number
    // is 0 when the token step fails, since nothing can be searched without a token, and 1 when
    // the search itself fails.
    void failures_data() {
        QTest::addColumn<FakeReply>("tokenReply");
        QTest::addColumn<FakeReply>("searchReply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("searches");

        const QByteArray refusal =
            R"({"error":"invalid_client","error_description":"Client Authentication failed"})";
        FakeReply challenged = FakeReply::json(401, refusal);
        // An HTTP stack may react to a Basic challenge by itself. The row expects the refusal to
        // come through as a plain 401 with its body quoted.
        challenged.headers.append(RawHeader{"WWW-Authenticate", "Basic realm=\"api\""});
        QTest::newRow("token refused") << challenged << FakeReply::json(200, "{}")
                                       << "PayPal HTTP 401: " + QString::fromUtf8(refusal) << 0;
        // A 200 is not enough: a token reply that lacks the token ends the fetch as a decode
        // error.
        QTest::newRow("token without access_token")
            << FakeReply::json(200, R"({"token_type":"Bearer"})") << FakeReply::json(200, "{}")
            << "PayPal decode error: keyNotFound: access_token" << 0;
        // The number 7 is not turned into text; the error names both types and the key.
        QTest::newRow("token of another type")
            << FakeReply::json(200, R"({"access_token":7})") << FakeReply::json(200, "{}")
            << "PayPal decode error: typeMismatch: expected a string, found a number at access_token" << 0;
        QTest::newRow("search failed")
            << paypalToken("t") << FakeReply::json(500, R"({"name":"INTERNAL_SERVICE_ERROR"})")
            << R"(PayPal HTTP 500: {"name":"INTERNAL_SERVICE_ERROR"})" << 1;
        // The body is two bytes longer than the limit. The text keeps quotedBodyLimit times x and
        // puts one ellipsis in place of "yz".
        QTest::newRow("error body past the quoted limit")
            << paypalToken("t") << FakeReply::text(500, QByteArray(quotedBodyLimit, 'x') + "yz")
            << "PayPal HTTP 500: " + QString(quotedBodyLimit, u'x') + u'\u2026' << 1;
        // The bytes e9 and ff do not form valid UTF-8 here, so nothing of the body is quoted and
        // the text ends after the colon and blank.
        QTest::newRow("error body not UTF-8")
            << paypalToken("t") << FakeReply::text(503, "caf\xe9 \xff") << "PayPal HTTP 503: " << 1;
        // The expected text is just the beginning of the message; the test compares such a row by
        // prefix.
        QTest::newRow("search body not JSON") << paypalToken("t") << FakeReply::text(200, "<html>")
                                              << "PayPal decode error: dataCorrupted: " << 1;
    }
    void failures() {
        QFETCH(FakeReply, tokenReply);
        QFETCH(FakeReply, searchReply);
        QFETCH(QString, text);
        QFETCH(int, searches);
        FakeServer server;
        server.on("POST", tokenPath, tokenReply);
        server.on("GET", searchPath, searchReply);
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());

        const QString got = errorText(client.fetchTransactions(now.addDays(-30)));
        // The parser's own wording follows "dataCorrupted: ".
        if (text.endsWith(u"dataCorrupted: "))
            QVERIFY2(got.startsWith(text) && got.size() > text.size(), qPrintable(got));
        else
            QCOMPARE(got, text);
        // Shows that a failed token stops the fetch before the search, and that a failed search is
        // not sent again.
        QCOMPARE(server.requestsTo(searchPath).size(), searches);
    }

    // An empty error means the body must decode to count records. In the other rows count is not
    // looked at.
    void decoding_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty object") << QByteArray("{}") << 0 << "";
        QTest::newRow("empty list") << QByteArray(R"({"transaction_details":[]})") << 0 << "";
        // A list that is null counts as no transactions, like one that is empty or absent.
        QTest::newRow("null list") << QByteArray(R"({"transaction_details":null})") << 0 << "";
        // The transaction_info object has to be there, but may be empty; the record still counts.
        QTest::newRow("no amount") << QByteArray(R"({"transaction_details":[{"transaction_info":{}}]})") << 1
                                   << "";
        // The first record is good and the second is not. One bad record fails the whole fetch,
        // and the path names it by its index from 0.
        QTest::newRow("no transaction_info")
            << QByteArray(R"({"transaction_details":[{"transaction_info":{}},{"payer_info":{}}]})") << 0
            << "PayPal decode error: keyNotFound: transaction_details[1].transaction_info";
        // An amount may be missing altogether, but one that is present must have a value.
        QTest::newRow("amount without value")
            << QByteArray(
                   R"({"transaction_details":[{"transaction_info":{"transaction_amount":{"currency_code":"USD"}}}]})")
            << 0
            << "PayPal decode error: keyNotFound: "
               "transaction_details[0].transaction_info.transaction_amount.value";
        // Amounts are decoded as text, so the number 5 is refused, not converted.
        QTest::newRow("value as a number")
            << QByteArray(
                   R"({"transaction_details":[{"transaction_info":{"transaction_amount":{"currency_code":"USD","value":5}}}]})")
            << 0
            << "PayPal decode error: typeMismatch: expected a string, found a number at "
               "transaction_details[0].transaction_info.transaction_amount.value";
        QTest::newRow("list of another type")
            << QByteArray(R"({"transaction_details":{}})") << 0
            << "PayPal decode error: typeMismatch: expected an array, found an object at transaction_details";
        // The page count is the other way round: it has to be a number, and the text "2" is
        // refused.
        QTest::newRow("page count of another type")
            << QByteArray(R"({"total_pages":"2"})") << 0
            << "PayPal decode error: typeMismatch: expected an integer, found a string at total_pages";
    }
    void decoding() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QString, error);
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on("GET", searchPath, FakeReply::json(200, body));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        if (error.isEmpty())
            QCOMPARE(await(client.fetchTransactions(now.addDays(-30))).transactions.size(), count);
        else
            QCOMPARE(errorText(client.fetchTransactions(now.addDays(-30))), error);
    }

    // Compares whole records, so a field that is dropped or filled from the wrong key shows up.
    void decodesEveryField() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on(
            "GET", searchPath,
            paypalSearch({paypalTransaction("9GS80322P2", "2024-03-01T10:00:00+0000", "EUR", "12.30", "Mug"),
                          json::OrderedJson::parse(R"({"transaction_info":{"transaction_id":null}})")}));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        const PPFetchResult result = await(client.fetchTransactions(now.addDays(-30)));

        PPTransaction full;
        full.transaction_info.transaction_id = "9GS80322P2";
        full.transaction_info.transaction_initiation_date = "2024-03-01T10:00:00+0000";
        // The amount stays text, with the last zero of 12.30 kept.
        full.transaction_info.transaction_amount = PPTransaction::PPInfo::PPAmount{"EUR", "12.30"};
        full.transaction_info.transaction_subject = "Mug";
        // The second record was sent with a null id and must equal a default one, so null reads as
        // absent. The outer parentheses keep the comma in the braces from splitting the macro's
        // arguments.
        QCOMPARE(result.transactions, (QList<PPTransaction>{full, PPTransaction{}}));
    }

    // With a page size of 100, 250 records take three searches: 100, 100 and 50. The first and
    // last ids show that the pages are joined in order.
    void fetchesEveryPage() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on("GET", searchPath, paypalSearch(transactions(250)));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());

        const PPFetchResult result = await(client.fetchTransactions(now.addDays(-30)));
        QCOMPARE(result.transactions.size(), 250);
        QCOMPARE(result.transactions.first().transaction_info.transaction_id, QString("TX0"));
        QCOMPARE(result.transactions.last().transaction_info.transaction_id, QString("TX249"));

        const QList<RecordedRequest> searches = server.requestsTo(searchPath);
        QCOMPARE(searches.size(), 3);
        for (int i = 0; i < searches.size(); ++i) {
            // The page number is the last parameter and counts from 1.
            QCOMPARE(searches.at(i).queryItems().last(),
                     (std::pair<QString, QString>("page", QString::number(i + 1))));
            // The end of the window is the same on each page, so the pages divide one fixed range.
            QCOMPARE(searches.at(i).queryValue("end_date").value_or(""), QString("2024-03-10T12:34:56Z"));
        }
    }

    // Covers page counts that are missing or that disagree with the records sent.
    void pageCountEdges_data() {
        QTest::addColumn<QByteArray>("firstPage");
        QTest::addColumn<int>("searches");
        const QByteArray one = R"({"transaction_info":{"transaction_id":"A"}})";
        // Without total_pages the reply is taken as the only page.
        QTest::newRow("no page count") << R"({"transaction_details":[)" + one + "]}" << 1;
        // Zero pages beside one record still means a single search.
        QTest::newRow("zero pages") << R"({"total_pages":0,"transaction_details":[)" + one + "]}" << 1;
        // An empty page stops the paging even though the reply promises 50 pages, so a wrong count
        // cannot keep the client asking.
        QTest::newRow("empty page ends it")
            << QByteArray(R"({"total_pages":50,"transaction_details":[]})") << 1;
    }
    void pageCountEdges() {
        QFETCH(QByteArray, firstPage);
        QFETCH(int, searches);
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on("GET", searchPath, FakeReply::json(200, firstPage));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        await(client.fetchTransactions(now.addDays(-30)));
        QCOMPARE(server.requestsTo(searchPath).size(), searches);
    }

    // The first page brings 100 of the 150 records and the second fails. The error comes out in
    // place of a result, so the caller never gets a partial list.
    void failingSecondPageFailsTheFetch() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        const Handler pages = paypalSearch(transactions(150));
        // Replaces page 2 alone; other pages go to the ordinary search handler, which the lambda
        // holds as a copy.
        server.on("GET", searchPath, [pages](const RecordedRequest &request) {
            return request.queryValue("page") == "2"
                       ? FakeReply::json(500, R"({"name":"INTERNAL_SERVICE_ERROR"})")
                       : pages(request);
        });
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        try {
            await(client.fetchTransactions(now.addDays(-30)));
            QFAIL("no error");
        } catch (const PayPalClient::PPError &error) {
            QCOMPARE(error.kind(), PayPalClient::PPError::Kind::http);
            QCOMPARE(error.status(), 500);
        }
        // One search for each page: the failed one is not repeated.
        QCOMPARE(server.requestsTo(searchPath).size(), 2);
    }

    // The three pages give 11:59:59, 09:00:00 and an unreadable stamp. The last is passed over
    // without an error, and the earliest of the rest is the result.
    void lastRefreshedIsTheEarliestOverThePages() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        const QStringList stamps = {"2024-03-10T11:59:59+0000", "2024-03-10T09:00:00Z", "not a date"};
        server.on("GET", searchPath, [stamps](const RecordedRequest &request) {
            // Without a page parameter this gives 0, and the lookup below then uses index -1, for
            // which value() returns an empty string.
            const int page = request.queryValue("page").value_or("0").toInt();
            json::OrderedJson body;
            body["transaction_details"] = json::OrderedJson::array({json::OrderedJson::parse(
                R"({"transaction_info":{"transaction_id":"P)" + std::to_string(page) + R"("}})")});
            body["last_refreshed_datetime"] = stamps.value(page - 1).toStdString();
            // Three stamps make three pages, so the client asks for each stamp once.
            body["total_pages"] = stamps.size();
            return FakeReply::jsonDocument(200, body);
        });
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        const PPFetchResult result = await(client.fetchTransactions(now.addDays(-30)));
        QCOMPARE(result.transactions.size(), 3);
        QCOMPARE(result.lastRefreshed, std::optional<QDateTime>(utc("2024-03-10T09:00:00")));
    }

    // Pages without the stamp leave the result empty instead of filling in a time of the client's
    // own.
    void noLastRefreshedOnAnyPage() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on("GET", searchPath, paypalSearch(transactions(3)));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        QCOMPARE(await(client.fetchTransactions(now.addDays(-30))).lastRefreshed, std::nullopt);
    }

    // Accepted forms all end as UTC with milliseconds. A default QDateTime is invalid and stands
    // for text that must be refused.
    void dateTimeForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: absent
        QTest::newRow("PayPal's offset") << "2017-01-02T06:59:59+0000" << utc("2017-01-02T06:59:59");
        QTest::newRow("Z") << "2017-01-02T06:59:59Z" << utc("2017-01-02T06:59:59");
        QTest::newRow("lower-case z and t") << "2017-01-02t06:59:59z" << utc("2017-01-02T06:59:59");
        // 08:59:59 two hours ahead of UTC is 06:59:59 UTC.
        QTest::newRow("offset with colon") << "2017-01-02T08:59:59+02:00" << utc("2017-01-02T06:59:59");
        // A negative offset is added to reach UTC: 06:59:59 plus 1:30 gives 08:29:59.
        QTest::newRow("negative offset") << "2017-01-02T06:59:59-0130" << utc("2017-01-02T08:29:59");
        QTest::newRow("fraction") << "2017-01-02T06:59:59.25Z" << utc("2017-01-02T06:59:59.250");
        // QDateTime holds milliseconds, so of the nine digits just 123 remain.
        QTest::newRow("long fraction")
            << "2017-01-02T06:59:59.123456789+00:00" << utc("2017-01-02T06:59:59.123");
        // Qt would read this as local time, which would make the result depend on the machine. It
        // is refused.
        QTest::newRow("no offset") << "2017-01-02T06:59:59" << QDateTime();
        QTest::newRow("date only") << "2017-01-02" << QDateTime();
        QTest::newRow("no such day") << "2017-02-30T06:59:59Z" << QDateTime();
        // Qt's own ISO reader takes 24:00:00 as the start of the next day; the client's parser
        // does not.
        QTest::newRow("hour 24") << "2017-01-02T24:00:00Z" << QDateTime();
        QTest::newRow("offset past a day") << "2017-01-02T06:59:59+2400" << QDateTime();
        // The blank after the Z is enough for a refusal: the whole text has to match.
        QTest::newRow("trailing text") << "2017-01-02T06:59:59Z " << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void dateTimeForms() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = parsePayPalDateTime(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed) {
            QCOMPARE(*parsed, expected);
            // Equal QDateTime values mean the same instant in whatever zone, so the zone needs its
            // own check.
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
        }
    }

    void searchDates_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << utc("2024-02-09T08:00:00") << "2024-02-09T08:00:00Z";
        QTest::newRow("fraction dropped") << utc("2024-02-09T08:00:00.999") << "2024-02-09T08:00:00Z";
        // 09:00 in a zone 3600 seconds ahead of UTC is written as 08:00.
        QTest::newRow("other zone") << QDateTime(QDate(2024, 2, 9), QTime(9, 0), QTimeZone(3600))
                                    << "2024-02-09T08:00:00Z";
        // Half a second before 1970 must go back to 23:59:59. Cutting the negative number of
        // seconds toward zero would give midnight instead.
        QTest::newRow("before 1970") << utc("1969-12-31T23:59:59.500") << "1969-12-31T23:59:59Z";
    }
    void searchDates() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        QCOMPARE(PayPalClient::formatDate(moment), text);
    }

    // Cancels while the search hangs without a reply, and expects the fetch to end with
    // CancelledError.
    void cancelledWhileSearching() {
        FakeServer server;
        server.on("POST", tokenPath, paypalToken("t"));
        server.on("GET", searchPath, FakeReply::faulty(FakeReply::Fault::stall));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        const CancelToken cancel = CancelToken::create();
        // The coroutine starts when it is called, so its requests go out although nothing awaits
        // it yet.
        auto fetch = client.fetchTransactions(now.addDays(-30), cancel);
        // The second request is the search. Without this wait the cancel could hit the token
        // request instead.
        QVERIFY(server.waitForRequests(2));
        cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(std::move(fetch)));
    }

    // A connection that breaks inside the token reply is reported as TransportError, not wrapped
    // in the client's own error type.
    void transportErrorsPassThrough() {
        FakeServer server;
        server.on("POST", tokenPath, FakeReply::faulty(FakeReply::Fault::dropMidBody));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        QVERIFY_THROWS_EXCEPTION(TransportError, await(client.fetchTransactions(now.addDays(-30))));
    }

    // A 307 keeps the method and body, and the other server has a token ready for that POST. If
    // the redirect were followed, token() would succeed and the request count there would not be
    // 0.
    void noRedirectToAnotherOrigin() {
        FakeServer server;
        FakeServer elsewhere;
        elsewhere.on("POST", tokenPath, paypalToken("stolen"));
        server.on("POST", tokenPath,
                  FakeReply::redirect(307, elsewhere.url(QString::fromLatin1(tokenPath)).toEncoded()));
        const PayPalClient client(paypalAccount(), session, endpointsFor(server), clock());
        QVERIFY_THROWS_EXCEPTION(TransportError, await(client.token()));
        QCOMPARE(elsewhere.requests().size(), 0);
    }
};

// Supplies the QCoreApplication that the networking and its events need, without any display.
QTEST_GUILESS_MAIN(PayPalClientTest)
#include "tst_paypalclient.moc"
