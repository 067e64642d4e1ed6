// The loopback server is the ground truth of the client tests: its paging and
// queueing must hold before anything built on it can be trusted.

#include "providers/HttpSession.h"
#include "support/FakeServer.h"
#include "support/TestUtil.h"

#include <QTest>

using namespace quillfen;
using namespace quillfen::test;
using namespace std::chrono_literals;

// Needed for the fault column of faultsEndTheTransfer_data().
Q_DECLARE_METATYPE(quillfen::test::FakeReply::Fault)

namespace {

// Waits until the transfer ends, and passes on the exception of a failed one, which
// faultsEndTheTransfer() relies on.
HttpResponse fetch(HttpSession &session, const QUrl &url) {
    HttpRequest request;
    request.url = url;
    return await(session.send(request));
}

json::Json body(const HttpResponse &response) {
    return json::parse(response.body);
}

} // namespace

// The session is shared by all the test functions while each starts its own server, so connection
// counts are taken from the server and begin at zero.
class FakeServerTest : public QObject {
    Q_OBJECT
    HttpSession session;

private Q_SLOTS:
    void stripeListPagesByCursor() {
        QList<json::OrderedJson> items;
        for (int i = 0; i < 25; ++i)
            items.append(json::OrderedJson{{"id", "ch_" + std::to_string(i)}, {"amount", i}});
        FakeServer server;
        server.on("GET", "/v1/charges", stripeList(items));

        // Without a cursor the list starts at ch_0: 10 of the 25 items come back and 15 remain, so
        // has_more is true.
        json::Json page = body(fetch(session, server.url("/v1/charges?limit=10")));
        QCOMPARE(page["data"].size(), std::size_t(10));
        QCOMPARE(page["data"][0]["id"].get<std::string>(), std::string("ch_0"));
        QCOMPARE(page["has_more"].get<bool>(), true);

        // The cursor names the last item already seen and is itself left out. After ch_19 only
        // ch_20 to ch_24 remain, five items for a limit of ten, so this is the last page.
        page = body(fetch(session, server.url("/v1/charges?limit=10&starting_after=ch_19")));
        QCOMPARE(page["data"].size(), std::size_t(5));
        QCOMPARE(page["data"][0]["id"].get<std::string>(), std::string("ch_20"));
        QCOMPARE(page["has_more"].get<bool>(), false);

        // A cursor that is not in the list is an error, not an empty page, so a client that makes
        // up a cursor is noticed.
        const HttpResponse unknown = fetch(session, server.url("/v1/charges?limit=10&starting_after=ch_x"));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(body(unknown)["error"]["code"].get<std::string>(), std::string("resource_missing"));
    }

    void queuedRepliesPlayInOrder() {
        FakeServer server;
        server.on("GET", "/a", FakeReply::text(200, "first"));
        server.on("GET", "/a", FakeReply::text(201, "second"));
        QCOMPARE(fetch(session, server.url("/a")).body, "first");
        QCOMPARE(fetch(session, server.url("/a")).body, "second");
        // The last reply stays when the queue has run out and is repeated for further requests.
        QCOMPARE(fetch(session, server.url("/a")).body, "second");
        // A reply added later takes over from the repeated one at the next request.
        server.on("GET", "/a", FakeReply::text(202, "third"));
        QCOMPARE(fetch(session, server.url("/a")).body, "third");
        QCOMPARE(fetch(session, server.url("/b")).status, 404);
    }

    void delayedRepliesKeepTheConnection() {
        FakeServer server;
        FakeReply slow = FakeReply::text(200, "slow");
        slow.delay = 50ms;
        server.on("GET", "/slow", slow);
        server.on("GET", "/fast", FakeReply::text(200, "fast"));
        QCOMPARE(fetch(session, server.url("/slow")).body, "slow");
        QCOMPARE(fetch(session, server.url("/fast")).body, "fast");
        // The second request went out over the connection the delayed reply had used, so a delay
        // does not cost a reconnect.
        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(server.requests().size(), 2);
    }

    // A delay holds its own connection only: the benchmarks serve many
    // accounts at once through delayed replies.
    void aDelayedReplyHoldsNoOtherConnection() {
        FakeServer server;
        FakeReply slow = FakeReply::text(200, "slow");
        // Far longer than the test may run, so it cannot pass by waiting the delay out.
        slow.delay = 1h;
        server.on("GET", "/slow", slow);
        server.on("GET", "/fast", FakeReply::text(200, "fast"));
        const CancelToken stop = CancelToken::create();
        HttpRequest request;
        request.url = server.url("/slow");
        auto waiting = session.send(request, stop);
        // The slow request has to be at the server before the fast one is sent; otherwise the two
        // might not overlap.
        QVERIFY(server.waitForRequests(1));

        QCOMPARE(fetch(session, server.url("/fast")).body, "fast");
        // The first connection is still busy, so the session had to open a second.
        QCOMPARE(server.connectionCount(), 2);
        // Ends the hour's wait from the client's side, and the pending task then finishes with
        // CancelledError.
        stop.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(std::move(waiting)));
    }

    void faultsEndTheTransfer_data() {
        QTest::addColumn<FakeReply::Fault>("fault");
        QTest::newRow("dropped before the reply") << FakeReply::Fault::dropBeforeReply;
        QTest::newRow("dropped mid-body") << FakeReply::Fault::dropMidBody;
        QTest::newRow("reset mid-body") << FakeReply::Fault::resetMidBody;
    }
    void faultsEndTheTransfer() {
        QFETCH(FakeReply::Fault, fault);
        FakeServer server;
        server.on("GET", "/broken", FakeReply::faulty(fault));
        // Whether nothing or half a body arrived, the caller gets an exception and never a
        // shortened response.
        QVERIFY_THROWS_EXCEPTION(TransportError, fetch(session, server.url("/broken")));
    }
};

QTEST_GUILESS_MAIN(FakeServerTest)
#include "tst_fakeserver.moc"
