/*
 * Fetches an account's PayPal transactions by first trading the client id and secret for an access
 * token, then searching window by window and page by page with that one token. Replies pass
 * through one decoding step that turns HTTP error statuses and undecodable JSON into PPError,
 * while errors thrown by the session travel up unchanged. The windows run in time order, and ids
 * gathered from earlier ones filter out what a shared boundary second lists twice.
 */
#include "PayPalClient.h"

#include "HttpSession.h"
#include "RequestParts.h"

#include <QSet>

namespace quillfen {

namespace {

template <typename Record, typename Decode>
Record decodeReply(const HttpResponse &response, Decode &&decode) {
    // The status is tested before parsing because an error reply need not be JSON; its body is
    // kept as text, which is empty when the bytes are not valid UTF-8.
    if (response.status >= 400)
        throw PayPalClient::PPError::http(response.status, utf8OrEmpty(response.body));
    try {
        const json::Document document = json::read(response.body);
        return decode(json::Reader(document));
    } catch (const json::DecodeError &error) {
        throw PayPalClient::PPError::decoding(QString::fromUtf8(error.what()));
    }
}

} // namespace

PayPalClient::PPError::PPError(Kind kind, qint64 status, QString text)
    : kind_(kind), status_(status), text_(std::move(text)) {
    // The text is built here, once, since what() is noexcept and hands out a pointer into
    // description_. Only the quoted body is shortened; text_ keeps the whole of it.
    switch (kind_) {
    case Kind::http:
        description_ = "PayPal HTTP " + QByteArray::number(status_).toStdString() + ": " +
                       quotedBody(text_).toStdString();
        break;
    case Kind::decoding: description_ = "PayPal decode error: " + text_.toStdString(); break;
    case Kind::missingCreds: description_ = "Missing PayPal client credentials"; break;
    }
}

PayPalClient::PPError PayPalClient::PPError::http(qint64 status, const QString &body) {
    return PPError(Kind::http, status, body);
}

PayPalClient::PPError PayPalClient::PPError::decoding(const QString &text) {
    return PPError(Kind::decoding, 0, text);
}

PayPalClient::PPError PayPalClient::PPError::missingCreds() {
    return PPError(Kind::missingCreds, 0, {});
}

PayPalClient::PayPalClient(Account account, HttpSession &session, ProviderEndpoints endpoints, Clock clock)
    : account_(std::move(account)), session_(&session), endpoints_(std::move(endpoints)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

QUrl PayPalClient::base() const {
    return account_.paypalLive ? endpoints_.paypalLive : endpoints_.paypalSandbox;
}

QString PayPalClient::formatDate(const QDateTime &moment) {
    const qint64 msecs = moment.toMSecsSinceEpoch();
    // Division truncates toward zero, so a moment before 1970 with a part second needs one less to
    // round down: -1500 ms gives -1 - 1 = -2, while -2000 ms has no remainder and stays -2.
    const qint64 wholeSeconds = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(wholeSeconds, Qt::UTC).toString(Qt::ISODate);
}

QCoro::Task<QString> PayPalClient::token(CancelToken cancel) const {
    if (account_.paypalClientId.isEmpty() || account_.paypalSecret.isEmpty())
        throw PPError::missingCreds();
    HttpRequest request;
    request.method = "POST";
    request.url = providerUrl(base(), QStringLiteral("/v1/oauth2/token"));
    request.headers = {
        {"Authorization", basicAuthorization(account_.paypalClientId, account_.paypalSecret)},
        {"Content-Type", "application/x-www-form-urlencoded"},
    };
    request.body = QByteArray("grant_type=client_credentials");
    const HttpResponse response = co_await session_->send(std::move(request), cancel);
    co_return decodeReply<QString>(response,
                                   [](const json::Reader &reader) { return reader.string("access_token"); });
}

QCoro::Task<PPFetchResult> PayPalClient::fetchTransactions(QDateTime since, CancelToken cancel,
                                                           std::function<void(PPTransaction &&)> each) const {
    const QString accessToken = co_await token(cancel);
    // Read once, so that the end the windows work toward does not move while pages are fetched.
    const QDateTime now = clock_();

    PPFetchResult result;
    // PayPal searches at most 31 days at once: a longer span is searched in
    // consecutive windows. A transaction on the second two windows share is
    // listed by both and kept once, from the earlier window.
    QSet<QString> earlierIds;
    // With since 70 days before now, the windows cover 31, 31 and 8 days. When limit equals now
    // exactly, windowEnd is now and the window counts as the last, so no empty one follows.
    for (QDateTime windowStart = since;;) {
        const QDateTime limit = windowStart.addSecs(maxSearchDays * 24 * 3600);
        const QDateTime windowEnd = limit < now ? limit : now;
        const QString start = formatDate(windowStart);
        const QString end = formatDate(windowEnd);
        const bool lastWindow = !(windowEnd < now);
        // Kept apart from earlierIds until the window is done, so that an id listed twice within
        // one window is not dropped; only a repeat from an earlier window is.
        QSet<QString> windowIds;
        for (qint64 page = 1;; ++page) {
            HttpRequest request;
            request.url = providerUrl(base(), QStringLiteral("/v1/reporting/transactions"),
                                      {
                                          {QStringLiteral("start_date"), start},
                                          {QStringLiteral("end_date"), end},
                                          {QStringLiteral("fields"), QStringLiteral("all")},
                                          {QStringLiteral("page_size"), QStringLiteral("100")},
                                          {QStringLiteral("page"), QString::number(page)},
                                      });
            request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
            const HttpResponse response = co_await session_->send(std::move(request), cancel);
            PPListResp list = decodeReply<PPListResp>(response, &PPListResp::decode);

            if (list.last_refreshed_datetime &&
                (!result.lastRefreshed || *list.last_refreshed_datetime < *result.lastRefreshed))
                result.lastRefreshed = list.last_refreshed_datetime;
            // An empty page ends the search too, so a page count that overstates
            // the results cannot keep it going.
            const bool lastPage =
                page >= list.total_pages.value_or(page) || list.transaction_details.isEmpty();
            for (PPTransaction &transaction : list.transaction_details) {
                // id refers into transaction, so it has to be read before the move below hands the
                // record on.
                const std::optional<QString> &id = transaction.transaction_info.transaction_id;
                const bool named = id && !id->isEmpty();
                if (named && !lastWindow)
                    windowIds.insert(*id);
                if (named && earlierIds.contains(*id))
                    continue;
                if (each)
                    each(std::move(transaction));
                else
                    result.transactions.append(std::move(transaction));
            }
            // A reply without total_pages counts as the last page, as page then stands in for the
            // missing number.
            if (lastPage)
                break;
        }
        if (lastWindow)
            break;
        earlierIds.unite(windowIds);
        // The next window starts at the same moment this one ended, not a second later, so that no
        // gap opens between them; earlierIds, filled just before, removes the overlap.
        windowStart = windowEnd;
    }
    co_return result;
}

} // namespace quillfen
