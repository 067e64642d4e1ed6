/*
 * Plays scripted replies over a real loopback socket and builds the canned Stripe, PayPal and
 * version bodies that tests serve. Bytes from each socket collect in a per-connection buffer;
 * serve() cuts whole requests off it, records them, asks replyFor() for a reply and hands it to
 * answer(), which writes it or acts out its fault. The busy and closed flags of a connection
 * decide whether serve() goes on to the next buffered request. Routes hold either a reply queue or
 * a handler, and the canned list endpoints are handlers that compute each page from the request's
 * query alone.
 */
#include "FakeServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <stdexcept>

#include <sys/socket.h>

namespace quillfen::test {

// --- RecordedRequest

QByteArray RecordedRequest::path() const {
    // Only the first "?" splits the target: "/a?x=1?2" has the path "/a" and the raw query
    // "x=1?2".
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray RecordedRequest::rawQuery() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

QList<std::pair<QString, QString>> RecordedRequest::queryItems() const {
    QList<std::pair<QString, QString>> items;
    const QByteArray query = rawQuery();
    if (query.isEmpty())
        return items;
    // Empty pieces are kept, so "a=1&&b" gives three items, the middle one with an empty name and
    // value.
    for (const QByteArray &pair : query.split('&')) {
        // Only the first "=" separates, so "c=a=b" has the value "a=b"; a name without "=" gets an
        // empty value.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Decoding comes after splitting, so an encoded "%26" or "%3D" inside a value is not taken
        // for a separator. UTF-8 is decoded last because one character may span several escapes,
        // as in "%C3%A9".
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

std::optional<QString> RecordedRequest::queryValue(const QString &name) const {
    // The first item of that name wins. An item present without a value gives an empty string,
    // which callers can tell from nullopt for an absent one.
    for (const auto &[key, value] : queryItems())
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first);
    return names;
}

// --- FakeReply

FakeReply FakeReply::json(int status, const QByteArray &body) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body;
    return reply;
}

FakeReply FakeReply::jsonDocument(int status, const json::OrderedJson &document) {
    return json(status, QByteArray::fromStdString(document.dump()));
}

FakeReply FakeReply::text(int status, const QByteArray &body) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "text/plain"}};
    reply.body = body;
    return reply;
}

FakeReply FakeReply::redirect(int status, const QByteArray &location) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    return reply;
}

FakeReply FakeReply::faulty(Fault fault) {
    FakeReply reply;
    reply.fault = fault;
    reply.headers = {{"Content-Type", "application/json"}};
    // The body is 57 bytes, so a mid-body fault sends the first 28, which end after "false,": the
    // client gets neither the announced length nor parsable JSON.
    reply.body = R"({"data":[],"has_more":false,"padding":"0123456789abcdef"})";
    return reply;
}

// --- FakeServer

struct FakeServer::Connection {
    // Turns null once the socket is deleted; serve() and answer() check it before going on.
    QPointer<QTcpSocket> socket;
    // Bytes received but not yet taken as a request: part of one, or several sent back to back.
    QByteArray buffer;
    bool busy = false;   // a reply is being delayed or stalled
    bool closed = false; // no further requests are answered
};

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses one whole request off the front of `buffer`, or nothing while it is incomplete.
std::optional<RecordedRequest> takeRequest(QByteArray &buffer) {
    // Nothing is removed from the buffer until the request is complete, so the caller can simply
    // try again after more bytes arrive.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    RecordedRequest request;
    // value() yields an empty array when the index is out of range, so a short request line leaves
    // the method or target empty instead of asserting.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Skips lines that have no colon or no name before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank-line separator. With the separator at 35 and a Content-Length of 5, the
    // request needs 44 bytes; a buffer of 42 has to wait. Without a Content-Length header the body
    // counts as empty.
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(end + 4, length);
    // Takes off this request only; the bytes of a following one stay for the next call.
    buffer.remove(0, end + 4 + length);
    return request;
}

} // namespace

FakeServer::FakeServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this)) {
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("fake server cannot listen: " + server_->errorString().toStdString());
    connect(server_, &QTcpServer::newConnection, this, &FakeServer::accept);
}

// server_ is a child of this object and accepted sockets are children of server_, so QObject
// ownership deletes them.
FakeServer::~FakeServer() = default;

quint16 FakeServer::port() const {
    return server_->serverPort();
}

QUrl FakeServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl FakeServer::url(const QString &pathAndQuery) const {
    // Strict mode stops QUrl from repairing odd encodings, so a test's text is not quietly
    // changed.
    return QUrl(baseUrl().toString() + pathAndQuery, QUrl::StrictMode);
}

// Finds the route or creates it. The reference points into routes_ and holds only until another
// route is appended, so use it at once. A path registered with a "?" can never match, since
// requests are compared without their query.
FakeServer::Route &FakeServer::route(const QByteArray &method, const QByteArray &path) {
    for (Route &existing : routes_)
        if (existing.method == method && existing.path == path)
            return existing;
    routes_.append(Route{method, path, {}, false, {}});
    return routes_.last();
}

void FakeServer::on(const QByteArray &method, const QByteArray &path, FakeReply reply) {
    Route &target = route(method, path);
    target.handler = {};
    // A final reply that has already been played is replaced, while an unplayed one stays ahead of
    // the new reply. After on(A) and on(B), two requests get A and B; on(C) then drops B and the
    // next gets C. Had only A been played, B would still come before C.
    if (target.lastPlayed)
        target.queued.clear();
    target.lastPlayed = false;
    target.queued.append(std::move(reply));
}

void FakeServer::on(const QByteArray &method, const QByteArray &path, Handler handler) {
    Route &target = route(method, path);
    target.queued.clear();
    target.lastPlayed = false;
    target.handler = std::move(handler);
}

QList<RecordedRequest> FakeServer::requestsTo(const QByteArray &path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : requests_)
        if (request.path() == path)
            matching.append(request);
    return matching;
}

// The count covers all requests since construction, not those since the call. A request counts as
// soon as it is recorded, which may be before a delayed reply is sent.
bool FakeServer::waitForRequests(int count, std::chrono::milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    while (requests_.size() < count && !deadline.hasExpired()) {
        // Short nested loops of 10 ms let the socket slots run and the count be checked again
        // between them.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return requests_.size() >= count;
}

void FakeServer::accept() {
    // Drains the queue, as several connections may be pending when the slot runs.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        ++connections_;
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // The lambda's shared pointer owns the Connection, which therefore lives until the socket
        // is destroyed and this signal connection goes with it.
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            connection->buffer += connection->socket->readAll();
            serve(connection.get());
        });
        // The deletion is deferred, so serve() can still read the connection's flags after
        // answer() has aborted the socket.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Answers buffered requests until one is incomplete, a reply is pending or the connection is
// closed. It is entered on new bytes and again after a delayed reply.
void FakeServer::serve(Connection *connection) {
    while (!connection->busy && !connection->closed && connection->socket) {
        std::optional<RecordedRequest> request = takeRequest(connection->buffer);
        if (!request)
            return;
        // Recorded before the reply is chosen, so requests that end in a fault are counted too,
        // and a handler already finds its own request in requests().
        requests_.append(*request);
        const FakeReply reply = replyFor(*request);
        if (reply.delay.count() > 0) {
            // Later requests on this connection only pile up in the buffer meanwhile, which keeps
            // replies in request order.
            connection->busy = true;
            // The socket's own shared state keeps the connection alive while it waits.
            QTimer::singleShot(reply.delay, connection->socket, [this, connection, reply] {
                // Must be cleared before answer(), which sets it again for a stall; the other way
                // round the stall would be undone. serve() then picks up what was buffered during
                // the wait.
                connection->busy = false;
                answer(connection, reply);
                serve(connection);
            });
            return;
        }
        answer(connection, reply);
    }
}

FakeReply FakeServer::replyFor(const RecordedRequest &request) {
    for (Route &candidate : routes_) {
        if (candidate.method != request.method || candidate.path != request.path())
            continue;
        if (candidate.handler)
            return candidate.handler(request);
        if (candidate.queued.isEmpty())
            break;
        // All but the last reply are consumed. The last stays queued, and lastPlayed tells on()
        // that it may be replaced.
        if (candidate.queued.size() > 1)
            return candidate.queued.takeFirst();
        candidate.lastPlayed = true;
        return candidate.queued.first();
    }
    return FakeReply::text(404, "no route");
}

void FakeServer::answer(Connection *connection, const FakeReply &reply) {
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    switch (reply.fault) {
    // Nothing clears busy after this, so the connection takes no further requests.
    case FakeReply::Fault::stall: connection->busy = true; return;
    case FakeReply::Fault::dropBeforeReply:
        // Set so that the loop in serve() stops, even if more requests are already buffered.
        connection->closed = true;
        socket->disconnectFromHost();
        return;
    // The mid-body faults fall through, since they need the headers built below.
    default: break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    bool hasLength = false;
    bool closeAfter = false;
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
        // A length given by the test suppresses the computed one, so a reply can announce a length
        // other than its body's.
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        closeAfter = closeAfter || (name.compare("Connection", Qt::CaseInsensitive) == 0 &&
                                    value.compare("close", Qt::CaseInsensitive) == 0);
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    if (reply.fault == FakeReply::Fault::resetMidBody) {
        socket->write(head + reply.body.left(reply.body.size() / 2));
        // Hands the bytes to the system first, because abort() discards whatever Qt still holds in
        // its write buffer.
        socket->flush();
        // With a linger time of zero the close is a reset, not an orderly end.
        const linger hard{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        connection->closed = true;
        socket->abort();
        return;
    }
    if (reply.fault == FakeReply::Fault::dropMidBody) {
        socket->write(head + reply.body.left(reply.body.size() / 2));
        connection->closed = true;
        // Unlike abort(), this sends the pending bytes before closing, so the client sees an
        // orderly end in the middle of the body.
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + reply.body);
    if (closeAfter) {
        connection->closed = true;
        socket->disconnectFromHost();
    }
}

// --- canned bodies

Handler stripeList(QList<json::OrderedJson> items) {
    // The handler owns the items and changes nothing, so repeating a request gives the same page.
    return [items = std::move(items)](const RecordedRequest &request) {
        const int limit = request.queryValue("limit").value_or("10").toInt();
        qsizetype start = 0;
        if (const auto cursor = request.queryValue("starting_after")) {
            // With ids a, b, c and a limit of 2, the first page is a, b with has_more true (2 <
            // 3). A cursor of b gives start 2, so the page is c and has_more is false (4 < 3). A
            // cursor on the last item gives an empty page; -1 remains only when no id matched.
            start = -1;
            for (qsizetype i = 0; i < items.size(); ++i)
                if (QString::fromStdString(items.at(i).value("id", std::string())) == *cursor)
                    start = i + 1;
            if (start < 0)
                return stripeError(404, "No such object: '" + *cursor + "'", "invalid_request_error",
                                   QStringLiteral("resource_missing"));
        }
        json::OrderedJson page;
        page["object"] = "list";
        page["data"] = json::OrderedJson::array();
        for (qsizetype i = start; i < items.size() && i < start + limit; ++i)
            page["data"].push_back(items.at(i));
        page["has_more"] = start + limit < items.size();
        page["url"] = request.path().toStdString();
        return FakeReply::jsonDocument(200, page);
    };
}

FakeReply stripeError(int status, const QString &message, const QString &type,
                      const std::optional<QString> &code, const std::optional<QString> &declineCode) {
    json::OrderedJson error;
    // Absent codes are left out rather than sent as null.
    if (code)
        error["code"] = code->toStdString();
    if (declineCode)
        error["decline_code"] = declineCode->toStdString();
    error["message"] = message.toStdString();
    error["type"] = type.toStdString();
    return FakeReply::jsonDocument(status, json::OrderedJson{{"error", error}});
}

FakeReply paypalToken(const QString &accessToken) {
    // Only the access token varies; the other fields are fixed.
    json::OrderedJson body;
    body["scope"] = "https://uri.paypal.com/services/reporting/search/read";
    body["access_token"] = accessToken.toStdString();
    body["token_type"] = "Bearer";
    body["app_id"] = "APP-80W284485P519543T";
    body["expires_in"] = 32400;
    body["nonce"] = "2024-01-01T00:00:00Zabc";
    return FakeReply::jsonDocument(200, body);
}

json::OrderedJson paypalTransaction(const QString &id, const QString &initiationDate, const QString &currency,
                                    const QString &value, const std::optional<QString> &subject) {
    json::OrderedJson info;
    info["paypal_account_id"] = "6STWC2LSUYYYE";
    info["transaction_id"] = id.toStdString();
    info["transaction_event_code"] = "T0006";
    info["transaction_initiation_date"] = initiationDate.toStdString();
    // The update date always equals the initiation date.
    info["transaction_updated_date"] = initiationDate.toStdString();
    // The amount travels as a string, so "10.00" keeps its digits as given.
    info["transaction_amount"] = {{"currency_code", currency.toStdString()}, {"value", value.toStdString()}};
    info["transaction_status"] = "S";
    if (subject)
        info["transaction_subject"] = subject->toStdString();
    json::OrderedJson transaction;
    transaction["transaction_info"] = info;
    transaction["payer_info"] = {{"account_id", "6STWC2LSUYYYE"}, {"email_address", "payer@example.com"}};
    return transaction;
}

Handler paypalSearch(QList<json::OrderedJson> transactions, const std::optional<QString> &lastRefreshed) {
    // Captured by copy, so the handler does not depend on the caller's optional, which came in by
    // reference.
    return [transactions = std::move(transactions), lastRefreshed](const RecordedRequest &request) {
        // Missing values take the defaults, while zero, negative or non-numeric ones become 1,
        // which also keeps the division below from dividing by zero.
        const int pageSize = std::max(1, request.queryValue("page_size").value_or("100").toInt());
        const int page = std::max(1, request.queryValue("page").value_or("1").toInt());
        // Rounds up: 250 items at 100 a page give 349 / 100 = 3. An empty list gives 0, raised to
        // 1.
        const qsizetype totalPages = std::max<qsizetype>(1, (transactions.size() + pageSize - 1) / pageSize);
        json::OrderedJson body;
        body["transaction_details"] = json::OrderedJson::array();
        // Widened before multiplying so that a large page number does not overflow int. Page 3 of
        // those 250 items covers indexes 200 to 249; a page past the end is empty, not an error.
        for (qsizetype i = qsizetype(page - 1) * pageSize;
             i < transactions.size() && i < qsizetype(page) * pageSize; ++i)
            body["transaction_details"].push_back(transactions.at(i));
        body["account_number"] = "XZXSPECPDZHZU";
        // The dates are echoed but do not filter the transactions; an absent one becomes an empty
        // string.
        body["start_date"] = request.queryValue("start_date").value_or(QString()).toStdString();
        body["end_date"] = request.queryValue("end_date").value_or(QString()).toStdString();
        if (lastRefreshed)
            body["last_refreshed_datetime"] = lastRefreshed->toStdString();
        body["page"] = page;
        body["total_items"] = transactions.size();
        body["total_pages"] = totalPages;
        return FakeReply::jsonDocument(200, body);
    };
}

QByteArray VersionDocument::toJson() const {
    json::OrderedJson document;
    document["latest_version"] = latest_version.toStdString();
    document["minimum_version"] = minimum_version.toStdString();
    document["download_url"] = download_url.toStdString();
    if (release_notes)
        document["release_notes"] = release_notes->toStdString();
    // Tests presence, not the value: an explicit false is still written.
    if (force_update)
        document["force_update"] = *force_update;
    if (blocking_message)
        document["blocking_message"] = blocking_message->toStdString();
    return QByteArray::fromStdString(document.dump());
}

FakeReply VersionDocument::reply(int status) const {
    return FakeReply::json(status, toJson());
}

} // namespace quillfen::test
