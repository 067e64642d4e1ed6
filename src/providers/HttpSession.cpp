#include "HttpSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <coroutine>

namespace quillfen {

namespace {

// Resumes when the reply finishes, or when it is destroyed unfinished (its
// manager went away); the caller tells the two apart by its QPointer. QCoro's
// own awaiter would never resume in the second case.
class ReplyDone {
public:
    explicit ReplyDone(QNetworkReply *reply) : reply_(reply) {}

    bool await_ready() const noexcept { return !reply_ || reply_->isFinished(); }

    void await_suspend(std::coroutine_handle<> awaiting) {
        auto resume = [this, awaiting] {
            QObject::disconnect(finished_);
            QObject::disconnect(destroyed_);
            awaiting.resume();
        };
        finished_ = QObject::connect(reply_, &QNetworkReply::finished, resume);
        destroyed_ = QObject::connect(reply_, &QObject::destroyed, resume);
    }

    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> reply_;
    QMetaObject::Connection finished_;
    QMetaObject::Connection destroyed_;
};

struct DeleteLater {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

QNetworkReply *dispatch(QNetworkAccessManager &manager, const QNetworkRequest &request,
                        const QByteArray &method, const std::optional<QByteArray> &body) {
    if (method == "GET" && !body)
        return manager.get(request);
    if (method == "HEAD" && !body)
        return manager.head(request);
    if (method == "DELETE" && !body)
        return manager.deleteResource(request);
    if (method == "POST")
        return manager.post(request, body.value_or(QByteArray()));
    if (method == "PUT")
        return manager.put(request, body.value_or(QByteArray()));
    return manager.sendCustomRequest(request, method, body.value_or(QByteArray()));
}

// The network layer's errors (1-99) end a transfer even after a status line
// arrived: a connection lost mid-body or a refused redirect is no reply.
bool transferBroke(QNetworkReply::NetworkError error) {
    return error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError;
}

int toMsecs(std::chrono::milliseconds duration) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, INT_MAX));
}

} // namespace

HttpSession::HttpSession(QObject *parent) : HttpSession(Limits{}, parent) {}

HttpSession::HttpSession(Limits limits, QObject *parent)
    : QObject(parent), limits_(limits), manager_(new QNetworkAccessManager(this)) {}

HttpSession::~HttpSession() = default;

HttpSession &HttpSession::shared() {
    static QPointer<HttpSession> session;
    if (!session) {
        Q_ASSERT(QCoreApplication::instance());
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        session = new HttpSession(QCoreApplication::instance());
    }
    return *session;
}

QString HttpSession::timedOutText() {
    return QStringLiteral("The request timed out.");
}

QString HttpSession::tooLargeText() {
    return QStringLiteral("The server's reply is too large.");
}

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, CancelToken cancel) {
    if (cancel.isCancelled())
        throw CancelledError();
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != u"https" && scheme != u"http") || request.url.host().isEmpty())
        throw TransportError(QStringLiteral("unsupported URL"));

    QNetworkRequest qRequest(request.url);
    for (const auto &[name, value] : request.headers)
        qRequest.setRawHeader(name, value);
    qRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          request.sameOriginRedirectsOnly ? QNetworkRequest::SameOriginRedirectPolicy
                                                          : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (request.ignoreCaches) {
        qRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    qRequest.setTransferTimeout(toMsecs(limits_.inactivity));

    std::unique_ptr<QNetworkReply, DeleteLater> owned(
        dispatch(*manager_, qRequest, request.method, request.body));
    const QPointer<QNetworkReply> reply(owned.get());

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.data(), [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(toMsecs(std::min(request.timeout, limits_.total)));

    // A stated length over the limit ends the transfer before the body comes.
    // The abort waits for the next turn of the event loop, as the cancellation's
    // below does, so that no awaiting code runs inside the reply's own signal.
    bool tooLarge = false;
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [&tooLarge, reply, limit = limits_.maxBodyBytes](qint64 received, qint64 total) {
                         if (tooLarge || (received <= limit && total <= limit))
                             return;
                         tooLarge = true;
                         QMetaObject::invokeMethod(
                             reply.data(), [reply] { reply->abort(); }, Qt::QueuedConnection);
                     });

    // The abort waits for the next turn of the event loop, so that no awaiting
    // code runs inside cancel() itself.
    const auto registration = cancel.onCancel([reply] {
        if (reply)
            QMetaObject::invokeMethod(
                reply.data(), [reply] { reply->abort(); }, Qt::QueuedConnection);
    });

    co_await ReplyDone(reply);

    // Only this frame is touched from here on: the session may be gone.
    if (!reply) {
        (void)owned.release();
        throw TransportError(QStringLiteral("The network session was closed."));
    }
    if (cancel.isCancelled())
        throw CancelledError();
    if (timedOut)
        throw TransportError(timedOutText());
    if (tooLarge)
        throw TransportError(tooLargeText());

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (status.isValid() && !transferBroke(error)) {
        HttpResponse response;
        response.status = status.toInt();
        response.body = reply->readAll();
        response.headers = reply->rawHeaderPairs();
        co_return response;
    }
    // Nothing but the inactivity limit aborts a reply that we did not abort ourselves.
    if (error == QNetworkReply::OperationCanceledError)
        throw TransportError(timedOutText());
    if (error == QNetworkReply::NoError)
        throw TransportError(QStringLiteral("no response"));
    throw TransportError(reply->errorString());
}

} // namespace quillfen
