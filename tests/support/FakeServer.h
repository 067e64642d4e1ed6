#pragma once

// A real HTTP/1.1 server on 127.0.0.1 for the provider and update tests.
//
//   FakeServer server;                                  // listens on a free port
//   server.on("POST", "/v1/oauth2/token", FakeReply::json(200, R"({"access_token":"t"})"));
//   server.on("GET", "/v1/reporting/transactions", [](const RecordedRequest &r) { ... });
//   ... run the client against server.baseUrl() ...
//   QCOMPARE(server.requests().at(0).target, "/v1/oauth2/token");
//
// It lives in the test's own thread and answers while that thread's event loop
// runs (quillfen::test::await runs it). Connections are kept alive across
// requests unless a reply says otherwise; a connection answers its requests one
// at a time, in order.
//
// Routes are matched by method and path (the target without its query).
// Replies given to on() queue up per route and are played in order; the last one
// keeps answering until another is given. A handler computes every reply of its
// route from the request.
// A request that matches no route gets 404 with the body "no route".

#include "model/Json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace quillfen::test {

using RawHeader = std::pair<QByteArray, QByteArray>;

// One request exactly as it came over the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;        // as sent, with the raw (still encoded) query
    QList<RawHeader> headers; // names as sent, in order
    QByteArray body;

    QByteArray path() const;     // target before "?"
    QByteArray rawQuery() const; // target after "?", empty when there is none
    // The decoded query items in order ("+" stays "+").
    QList<std::pair<QString, QString>> queryItems() const;
    std::optional<QString> queryValue(const QString &name) const;
    // The first header of that name, compared without case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    QList<QByteArray> headerNames() const;
};

struct FakeReply {
    enum class Fault {
        none,
        dropBeforeReply, // close the connection without answering
        dropMidBody,     // send the headers and half the body, then close
        resetMidBody,    // send the headers and half the body, then reset the connection
        stall,           // never answer (the connection stays open)
    };

    int status = 200;
    // Sent in order; Content-Length is added unless given here.
    QList<RawHeader> headers;
    QByteArray body;
    // Wait before answering (for requests that must still be in flight).
    std::chrono::milliseconds delay{0};
    Fault fault = Fault::none;

    static FakeReply json(int status, const QByteArray &body);
    static FakeReply jsonDocument(int status, const json::OrderedJson &document);
    static FakeReply text(int status, const QByteArray &body);
    static FakeReply redirect(int status, const QByteArray &location);
    static FakeReply faulty(Fault fault);
};

using Handler = std::function<FakeReply(const RecordedRequest &)>;

class FakeServer : public QObject {
public:
    // Listens on 127.0.0.1 on a free port; throws when it cannot.
    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>", the base URL to inject into a client.
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;

    // Queues a reply for the route (see above).
    void on(const QByteArray &method, const QByteArray &path, FakeReply reply);
    // Answers every request of the route through `handler`, replacing queued replies.
    void on(const QByteArray &method, const QByteArray &path, Handler handler);

    const QList<RecordedRequest> &requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    // Connections accepted so far.
    int connectionCount() const { return connections_; }

    // Runs the event loop until at least `count` requests have come in; false
    // when that did not happen within `patience` (a guard, not a measurement).
    bool waitForRequests(int count, std::chrono::milliseconds patience = std::chrono::seconds(20));

private:
    struct Route {
        QByteArray method;
        QByteArray path;
        QList<FakeReply> queued;
        bool lastPlayed = false; // the one left in `queued` has answered already
        Handler handler;
    };
    struct Connection;
    Route &route(const QByteArray &method, const QByteArray &path);
    void accept();
    void serve(Connection *connection);
    FakeReply replyFor(const RecordedRequest &request);
    void answer(Connection *connection, const FakeReply &reply);

    QTcpServer *server_;
    QList<Route> routes_;
    QList<RecordedRequest> requests_;
    int connections_ = 0;
};

// Canned bodies in the providers' own shapes.

// A Stripe list endpoint over `items` (objects with an "id"): pages follow the
// request's "limit" (default 10) and "starting_after"; "has_more" tells whether
// items remain. An unknown cursor gets Stripe's 404 error.
Handler stripeList(QList<json::OrderedJson> items);
// Stripe's error body: {"error":{"type":..,"message":..[,"code"][,"decline_code"]}}.
FakeReply stripeError(int status, const QString &message, const QString &type = "invalid_request_error",
                      const std::optional<QString> &code = std::nullopt,
                      const std::optional<QString> &declineCode = std::nullopt);

// PayPal's client-credentials token reply.
FakeReply paypalToken(const QString &accessToken);
// One PayPal transaction_details element.
json::OrderedJson paypalTransaction(const QString &id, const QString &initiationDate, const QString &currency,
                                    const QString &value,
                                    const std::optional<QString> &subject = std::nullopt);
// PayPal's transaction search over `transactions`: pages follow the request's
// "page" (default 1) and "page_size" (default 100) with "total_pages";
// `lastRefreshed` goes out as "last_refreshed_datetime" when given.
Handler paypalSearch(QList<json::OrderedJson> transactions,
                     const std::optional<QString> &lastRefreshed = std::nullopt);

// A version document; absent optionals are left out.
struct VersionDocument {
    QString latest_version;
    QString minimum_version;
    QString download_url;
    std::optional<QString> release_notes;
    std::optional<bool> force_update;
    std::optional<QString> blocking_message;

    QByteArray toJson() const;
    FakeReply reply(int status = 200) const;
};

} // namespace quillfen::test
