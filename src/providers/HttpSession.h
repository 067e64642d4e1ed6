#pragma once

#include "CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace quillfen {

using HttpHeader = std::pair<QByteArray, QByteArray>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    // Sent in this order; Qt adds its own (Host, User-Agent, Content-Length, ...) around them.
    QList<HttpHeader> headers;
    std::optional<QByteArray> body;
    // The longest the whole request may take; the session's own limit applies too.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // A request that carries a key or token must never be redirected to another
    // origin. Only credential-free downloads (icons) clear this.
    bool sameOriginRedirectsOnly = true;
    // Neither read from nor write to any cache, and ask proxies not to answer from theirs.
    bool ignoreCaches = false;
};

// An HTTP reply of any status, 4xx and 5xx included.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<HttpHeader> headers;
};

// No HTTP reply came back: the network failed, the transfer broke off, a redirect
// was refused, or the request timed out. what() is the text the user reads.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// The one QNetworkAccessManager of the provider clients and the icon downloads.
// Made once and kept for the life of the application; everything runs on the
// thread that made it.
//
// Qt 6.4 opens at most six HTTP/1.1 connections per host and offers no setting
// to raise it; further requests queue, which stays within the intended ceiling
// of 24.
class HttpSession : public QObject {
public:
    struct Limits {
        // Longest wait for further data.
        std::chrono::milliseconds inactivity = std::chrono::seconds(30);
        // Longest a whole request may take, whatever the request asks for.
        std::chrono::milliseconds total = std::chrono::seconds(60);
        // Largest reply body taken; a longer one is abandoned as it arrives. The
        // providers' pages are a few megabytes at most, and a body gone wrong
        // would otherwise be held several times over while it is read and decoded.
        qint64 maxBodyBytes = 32 * 1024 * 1024;
    };

    explicit HttpSession(QObject *parent = nullptr);
    HttpSession(Limits limits, QObject *parent = nullptr);
    ~HttpSession() override;

    // The application's session, made on first use as a child of the
    // QCoreApplication (which must exist).
    static HttpSession &shared();

    const Limits &limits() const { return limits_; }

    // Sends the request once. Returns every HTTP reply; throws TransportError
    // when none came or its body passed the limit, CancelledError when `cancel` was cancelled before or while
    // it ran (the reply is aborted at once).
    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken cancel = {});

    // Text of the TransportError for a request that ran out of time.
    static QString timedOutText();
    // Text of the TransportError for a reply past the body limit.
    static QString tooLargeText();

private:
    Limits limits_;
    QNetworkAccessManager *manager_;
};

} // namespace quillfen
