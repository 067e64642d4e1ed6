/*
 * Checks HttpSession and its cancel tokens against a loopback server with scripted replies. A
 * typical test sets a route, sends a request, waits for the task, and then looks at the response,
 * the exception or what the server recorded. An HTTP error status is an ordinary response.
 * Failures come as two exceptions: CancelledError when the caller's token was cancelled,
 * TransportError for broken, refused, oversized or late transfers and for URLs or redirects the
 * session will not follow.
 */
#include "providers/CancelToken.h"
#include "providers/HttpSession.h"
#include "providers/RequestParts.h"
#include "support/FakeServer.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace quillfen;
using namespace quillfen::test;
using namespace std::chrono_literals;

// Needed for the fault column of brokenTransfersAreTransportErrors_data().
Q_DECLARE_METATYPE(FakeReply::Fault)

namespace {

HttpRequest get(const QUrl &url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// Lets posted events (a queued abort among them) run once, without waiting for the network.
void oneTurn() {
    QCoreApplication::sendPostedEvents();
}

} // namespace

class HttpSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cancelToken() {
        // A token made without create() cannot be cancelled; cancel() on it has no effect.
        CancelToken never;
        never.cancel();
        QVERIFY(!never.isCancelled());

        const CancelToken token = CancelToken::create();
        // Copies share one state, so cancelling the copy below also cancels `token`.
        const CancelToken copy = token;
        int kept = 0;
        int dropped = 0;
        // The returned registration has to be kept: the callback is withdrawn when it is
        // destroyed.
        const auto registration = token.onCancel([&] { ++kept; });
        {
            // Goes out of scope before the cancel, so its callback must not run.
            const auto gone = token.onCancel([&] { ++dropped; });
        }
        copy.cancel();
        // A second cancel is harmless and does not run the callbacks again, which is why `kept`
        // stays at 1.
        copy.cancel();
        QVERIFY(token.isCancelled());
        QCOMPARE(kept, 1);
        QCOMPARE(dropped, 0);

        int late = 0;
        // On a token that is already cancelled the callback runs during registration, so a late
        // caller does not miss the cancel.
        const auto after = token.onCancel([&] { ++late; });
        QCOMPARE(late, 1);
    }

    void everyStatusIsAReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("extraHeader");
        QTest::newRow("200") << 200 << QByteArray();
        // Lies in the redirect range but is not a redirect that can be followed, so it must come
        // back like any other status.
        QTest::newRow("399 goes on as a reply") << 399 << QByteArray();
        QTest::newRow("400") << 400 << QByteArray();
        // A challenge normally makes Qt look for credentials; the reply must still reach the
        // caller with its status and body.
        QTest::newRow("401 with a challenge") << 401 << QByteArray("WWW-Authenticate");
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray();
        QTest::newRow("503") << 503 << QByteArray();
    }
    void everyStatusIsAReply() {
        QFETCH(int, status);
        QFETCH(QByteArray, extraHeader);
        FakeServer server;
        FakeReply reply = FakeReply::json(status, R"({"error":{"message":"the whole body"}})");
        reply.headers.append(RawHeader{"Request-Id", "req_123"});
        if (!extraHeader.isEmpty())
            reply.headers.append(RawHeader{extraHeader, "Basic realm=\"api\""});
        server.on("GET", "/v1/thing", reply);
        HttpSession session;

        const HttpResponse response = await(session.send(get(server.url("/v1/thing"))));
        QCOMPARE(response.status, status);
        // The body is compared for the error statuses too, since providers put their explanation
        // there.
        QCOMPARE(response.body, reply.body);
        QVERIFY(response.headers.contains(HttpHeader{"Request-Id", "req_123"}));
    }

    void bodyLimit_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("taken");
        // The limit is inclusive: 4096 bytes pass and 4097 do not.
        QTest::newRow("at the limit") << qsizetype(4096) << 200 << true;
        QTest::newRow("a byte past it") << qsizetype(4097) << 200 << false;
        QTest::newRow("far past it") << qsizetype(4 * 1024 * 1024) << 200 << false;
        // The limit holds for error statuses as well, and the caller then gets the exception and
        // not the 500.
        QTest::newRow("an error page past it") << qsizetype(4 * 1024 * 1024) << 500 << false;
    }
    void bodyLimit() {
        QFETCH(qsizetype, size);
        QFETCH(int, status);
        QFETCH(bool, taken);
        FakeServer server;
        server.on("GET", "/v1/big", FakeReply::text(status, QByteArray(size, 'x')));
        HttpSession::Limits limits;
        limits.maxBodyBytes = 4096;
        HttpSession session(limits);
        // Both outcomes are legal here, and `taken` says which one the row expects: each branch
        // fails the test when it is reached in the wrong row.
        try {
            const HttpResponse response = await(session.send(get(server.url("/v1/big"))));
            QVERIFY(taken);
            QCOMPARE(response.body.size(), size);
        } catch (const TransportError &error) {
            QVERIFY(!taken);
            QCOMPARE(QString::fromUtf8(error.what()), HttpSession::tooLargeText());
        }
        // The session goes on serving.
        server.on("GET", "/v1/small", FakeReply::text(200, "ok"));
        QCOMPARE(await(session.send(get(server.url("/v1/small")))).body, "ok");
    }

    void sendsTheRequestAsGiven() {
        FakeServer server;
        server.on("POST", "/v1/invoices/in_1/pay", FakeReply::json(200, "{}"));
        HttpSession session;
        HttpRequest request;
        request.method = "POST";
        // The query has characters with a meaning of their own in URLs. In the target checked
        // below, [] becomes %5B%5D, the space %20, the plus %2B (left alone, it could be read as a
        // space) and é its two UTF-8 bytes %C3%A9.
        request.url = providerUrl(server.baseUrl(), "/v1/invoices/in_1/pay",
                                  {{"expand[]", "data.customer"}, {"note", "a b+c&d=é:/"}});
        request.headers = {{"Authorization", "Basic a2V5Og=="},
                           {"Content-Type", "application/x-www-form-urlencoded"},
                           {"X-Last", "1"}};
        request.body = QByteArray("grant_type=client_credentials");

        QCOMPARE(await(session.send(request)).status, 200);
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &sent = server.requests().first();
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.target,
                 "/v1/invoices/in_1/pay?expand%5B%5D=data.customer&note=a%20b%2Bc%26d%3D%C3%A9%3A%2F");
        QCOMPARE(sent.body, "grant_type=client_credentials");
        // Qt adds headers of its own, so only the three set here are picked out; comparing the
        // lists then also checks that their order was kept.
        QList<QByteArray> ours;
        for (const QByteArray &name : sent.headerNames())
            if (name == "Authorization" || name == "Content-Type" || name == "X-Last")
                ours.append(name);
        QCOMPARE(ours, (QList<QByteArray>{"Authorization", "Content-Type", "X-Last"}));
        QCOMPARE(sent.header("Authorization"), QByteArray("Basic a2V5Og=="));
    }

    void bodylessGetKeepsItsHeaders() {
        FakeServer server;
        server.on("GET", "/v1/account", FakeReply::json(200, "{}"));
        HttpSession session;
        HttpRequest request = get(server.url("/v1/account"));
        // There is no body for this type to describe, yet the header must still be sent.
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        await(session.send(request));
        QCOMPARE(server.requests().first().header("Content-Type"),
                 QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(server.requests().first().body, QByteArray());
    }

    void brokenTransfersAreTransportErrors_data() {
        QTest::addColumn<FakeReply::Fault>("fault");
        QTest::newRow("dropped before the reply") << FakeReply::Fault::dropBeforeReply;
        QTest::newRow("dropped in the middle of the body") << FakeReply::Fault::dropMidBody;
    }
    void brokenTransfersAreTransportErrors() {
        QFETCH(FakeReply::Fault, fault);
        FakeServer server;
        server.on("GET", "/v1/charges", FakeReply::faulty(fault));
        HttpSession session;
        try {
            await(session.send(get(server.url("/v1/charges"))));
            // Reached only when send() returned a response, which would mean that half a transfer
            // had passed for a whole one.
            QFAIL("no error");
        } catch (const TransportError &error) {
            // The wording depends on how the connection broke, so the test only asks that there is
            // some.
            QVERIFY(!QByteArray(error.what()).isEmpty());
        }
    }

    void refusedConnectionCarriesQtsText() {
        QUrl url;
        {
            FakeServer gone;
            // The server is gone at the end of this block, and its port with it, so the URL points
            // to an address where nothing listens.
            url = gone.url("/v1/charges");
        }
        HttpSession session;
        try {
            await(session.send(get(url)));
            QFAIL("no error");
        } catch (const TransportError &error) {
            // The text is passed on exactly as Qt words it, without a prefix or the URL.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Connection refused"));
        }
    }

    void timeOuts_data() {
        QTest::addColumn<int>("inactivityMs");
        QTest::addColumn<int>("sessionTotalMs");
        QTest::addColumn<int>("requestMs");
        // Each row sets one limit to 150 ms and the other two to 30 s or more, so a quick failure
        // can only come from the limit the row names.
        QTest::newRow("no further data") << 150 << 60000 << 60000;
        QTest::newRow("the session's whole-request limit") << 30000 << 150 << 60000;
        QTest::newRow("the request's own limit") << 30000 << 60000 << 150;
    }
    void timeOuts() {
        QFETCH(int, inactivityMs);
        QFETCH(int, sessionTotalMs);
        QFETCH(int, requestMs);
        FakeServer server;
        server.on("GET", "/v1/events", FakeReply::faulty(FakeReply::Fault::stall));
        // The order matters: the inactivity limit comes first, the limit for the whole request
        // second.
        HttpSession session(HttpSession::Limits{std::chrono::milliseconds(inactivityMs),
                                                std::chrono::milliseconds(sessionTotalMs)});
        HttpRequest request = get(server.url("/v1/events"));
        request.timeout = std::chrono::milliseconds(requestMs);
        try {
            await(session.send(request));
            QFAIL("no error");
        } catch (const TransportError &error) {
            // All three limits give the same text, so a caller cannot tell from it which one ran
            // out.
            QCOMPARE(QString::fromUtf8(error.what()), HttpSession::timedOutText());
        }
    }

    void cancelAbortsEveryReplyAtOnce() {
        FakeServer server;
        server.on("GET", "/v1/events", FakeReply::faulty(FakeReply::Fault::stall));
        server.on("GET", "/v1/charges", FakeReply::faulty(FakeReply::Fault::stall));
        HttpSession session;
        const CancelToken token = CancelToken::create();
        auto first = session.send(get(server.url("/v1/events")), token);
        auto second = session.send(get(server.url("/v1/charges")), token);
        // Both requests must be under way before the cancel; otherwise the test would only cover
        // requests that had not been sent.
        QVERIFY(server.waitForRequests(2));
        QVERIFY(!first.isReady() && !second.isReady());

        token.cancel();
        // The abort is queued and not carried out inside cancel(), so posted events have to run
        // once. The network gets no turn here, so both tasks must end by the abort alone.
        oneTurn();
        QVERIFY(first.isReady());
        QVERIFY(second.isReady());
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(std::move(second)));
    }

    void cancelledTokenSendsNothing() {
        FakeServer server;
        server.on("GET", "/v1/events", FakeReply::json(200, "{}"));
        HttpSession session;
        const CancelToken token = CancelToken::create();
        // Cancelled before send() is called, so the session has to check the token first and not
        // just listen for a later cancel.
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(session.send(get(server.url("/v1/events")), token)));
        // A request after it on a fresh token still goes out, so nothing was sent before.
        await(session.send(get(server.url("/v1/events"))));
        QCOMPARE(server.requests().size(), 1);
    }

    void redirects_data() {
        QTest::addColumn<bool>("sameOriginOnly");
        QTest::addColumn<bool>("toOtherOrigin");
        QTest::addColumn<bool>("followed");
        // With sameOriginRedirectsOnly set, a redirect is followed only within the origin; the
        // last row turns the flag off and may leave it.
        QTest::newRow("credentials, same origin") << true << false << true;
        QTest::newRow("credentials, other origin") << true << true << false;
        QTest::newRow("no credentials, other origin") << false << true << true;
    }
    void redirects() {
        QFETCH(bool, sameOriginOnly);
        QFETCH(bool, toOtherOrigin);
        QFETCH(bool, followed);
        FakeServer server;
        FakeServer other;
        // Two servers on the same host differ in their port, which is enough to make them
        // different origins.
        FakeServer &target = toOtherOrigin ? other : server;
        target.on("GET", "/landing", FakeReply::json(200, R"({"ok":true})"));
        server.on("GET", "/v1/start", FakeReply::redirect(302, target.url("/landing").toEncoded()));
        HttpSession session;
        HttpRequest request = get(server.url("/v1/start"));
        request.headers = {{"Authorization", "Bearer secret-token"}};
        request.sameOriginRedirectsOnly = sameOriginOnly;

        if (followed) {
            const HttpResponse response = await(session.send(request));
            QCOMPARE(response.status, 200);
            QCOMPARE(target.requestsTo("/landing").size(), 1);
        } else {
            QVERIFY_THROWS_EXCEPTION(TransportError, await(session.send(request)));
            // An exception alone would not show that the Authorization header stayed at home, so
            // the other server must not have seen any request.
            QCOMPARE(other.requests().size(), 0);
        }
    }

    void onlyHttpIsSpoken_data() {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl("file:///etc/passwd");
        QTest::newRow("data") << QUrl("data:text/plain,hello");
        // The scheme is right but there is no host to connect to; this must end as an error like
        // the foreign schemes.
        QTest::newRow("no host") << QUrl("http:///v1/charges");
        QTest::newRow("empty") << QUrl();
    }
    void onlyHttpIsSpoken() {
        QFETCH(QUrl, url);
        HttpSession session;
        // The error arrives through the task like a network failure, so callers need no separate
        // handling for bad URLs.
        QVERIFY_THROWS_EXCEPTION(TransportError, await(session.send(get(url))));
    }

    void destroyedSessionEndsItsRequests() {
        FakeServer server;
        server.on("GET", "/v1/events", FakeReply::faulty(FakeReply::Fault::stall));
        auto session = std::make_unique<HttpSession>();
        auto pending = session->send(get(server.url("/v1/events")));
        QVERIFY(server.waitForRequests(1));
        // Destroying the session must finish the task at once: it is checked next without a turn
        // of the event loop, so a waiting coroutine is not left hanging.
        session.reset();
        QVERIFY(pending.isReady());
        // No token was cancelled, so this counts as a failed transfer and not as CancelledError.
        QVERIFY_THROWS_EXCEPTION(TransportError, await(std::move(pending)));
    }

    // Compares addresses: each call has to return the same object.
    void sharedSessionIsOne() { QCOMPARE(&HttpSession::shared(), &HttpSession::shared()); }
};

QTEST_GUILESS_MAIN(HttpSessionTest)
#include "tst_httpsession.moc"
