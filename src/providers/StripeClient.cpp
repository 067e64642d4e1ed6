#include "StripeClient.h"

#include "HttpSession.h"
#include "StripeDeclineTexts.h"

#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <charconv>
#include <chrono>
#include <exception>

namespace quillfen {

namespace {

using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;

const QString eventsPath = QStringLiteral("/v1/events");
const QString pageSize = QStringLiteral("100");

// Whole seconds since 1970, truncated toward zero, in decimal.
QString secondsOf(const QDateTime &moment) {
    if (!moment.isValid())
        throw std::invalid_argument("The date of a Stripe request is not a valid instant");
    const qint64 seconds = moment.toMSecsSinceEpoch() / 1000;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
    return QString::fromLatin1(digits, end - digits);
}

QDateTime dateOf(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

template <typename Record> Record decodeReply(const QByteArray &body) {
    try {
        return Record::fromBody(body);
    } catch (const json::DecodeError &error) {
        throw StripeClient::StripeError::decoding(QString::fromUtf8(error.what()));
    }
}

// Where a list page leaves off: read from the page first, so that the next
// request can leave while the page's records are still being decoded.
struct PageCursor {
    bool more = false; // has_more, and the page holds an item
    QString last;      // the last item's id
};

// A page's cursor and its records, both decoded on a pool thread from one
// parse; the cursor is known as soon as the bytes are parsed. A page that
// cannot give its cursor says there is no more and leaves the error to its records.
template <typename Page> struct PageDecode {
    QFuture<PageCursor> cursor;
    QFuture<Page> page;
};

// The pages' decoders: as many threads as Qt opens connections to one host, so
// that no more documents are parsed at once than replies can arrive side by
// side, and the threads stay, each keeping its parser's buffers for the next
// page. Pages that arrive meanwhile wait as their bytes.
QThreadPool &pageDecoders() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(6);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)configured;
    return pool;
}

template <typename Page> PageDecode<Page> decodePageInBackground(QByteArray body) {
    auto cursor = std::make_shared<QPromise<PageCursor>>();
    auto page = std::make_shared<QPromise<Page>>();
    PageDecode<Page> decode{cursor->future(), page->future()};
    pageDecoders().start([cursor, page, body = std::move(body)] {
        cursor->start();
        page->start();
        try {
            const json::Document document = json::read(body);
            const json::Reader root(document);
            PageCursor next;
            try {
                const json::Reader items = root.at("data");
                const std::size_t count = items.size();
                std::size_t index = 0;
                items.forEach([&](const json::Reader &item) {
                    if (++index == count)
                        next.last = item.string("id");
                });
                next.more = count > 0 && root.boolean("has_more");
            } catch (const json::DecodeError &) {
                next = PageCursor{};
            }
            cursor->addResult(next);
            cursor->finish();
            page->addResult(Page::decode(root));
        } catch (const json::DecodeError &error) {
            page->setException(
                std::make_exception_ptr(StripeClient::StripeError::decoding(QString::fromUtf8(error.what()))));
        }
        if (!cursor->future().isFinished()) {
            cursor->addResult(PageCursor{});
            cursor->finish();
        }
        page->finish();
    });
    return decode;
}

// Stripe's cursor paging: the same items on every page, the last item's id as
// "starting_after" on the next, until a page says there is no more or holds
// nothing. `maxRequests` of 0 sets no cap of the caller's; a listing that still
// goes on after StripeClient::maxListPages pages, or that hands back a cursor it
// gave before, is taken for a faulty server and fails as undecodable. A failed
// page fails the whole list. The next page is asked for while this one decodes;
// results keep page order.
template <typename Page, typename Result, typename Rule>
QCoro::Task<QList<Result>> collectPages(Fetch fetch, QUrl base, QString path, QList<QueryItem> query,
                                        Rule rule, int maxRequests) {
    QList<Result> results;
    QSet<QString> cursors;
    const QUrl first = providerUrl(base, path, query);
    std::optional<QCoro::Task<QByteArray>> fetching;
    fetching.emplace(fetch(first));
    for (int requests = 1;; ++requests) {
        QByteArray body = co_await std::move(*fetching);
        fetching.reset();
        PageDecode<Page> decode = decodePageInBackground<Page>(std::move(body));
        const PageCursor next = co_await decode.cursor;
        const bool more = next.more && requests != maxRequests;
        std::optional<QString> runaway;
        if (more && requests >= StripeClient::maxListPages)
            runaway = QStringLiteral("the list %1 did not end after %2 pages").arg(path).arg(requests);
        else if (more && cursors.contains(next.last))
            runaway = QStringLiteral("the list %1 repeated the cursor %2").arg(path, next.last);
        if (more && !runaway) {
            cursors.insert(next.last);
            QList<QueryItem> items = query;
            items.append({QStringLiteral("starting_after"), next.last});
            const QUrl url = providerUrl(base, path, items);
            fetching.emplace(fetch(url));
        }
        std::exception_ptr failure;
        std::optional<Page> page;
        try {
            page.emplace(co_await decode.page);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The request already sent is seen to its end before the list fails.
            if (fetching) {
                try {
                    co_await std::move(*fetching);
                } catch (...) {
                }
            }
            std::rethrow_exception(failure);
        }
        for (const auto &item : page->data)
            rule(item, results);
        if (!more)
            break;
        if (runaway)
            throw StripeClient::StripeError::decoding(*runaway);
    }
    co_return results;
}

// Events of one type since a time. Envelopes without an object add nothing;
// `rule` sees the others with their object.
template <typename Page, typename Result, typename Rule>
QCoro::Task<QList<Result>> collectEvents(Fetch fetch, QUrl base, QString type, QString since, Rule rule) {
    const QList<QueryItem> query{
        {QStringLiteral("type"), type},
        {QStringLiteral("limit"), pageSize},
        {QStringLiteral("created[gte]"), since},
    };
    auto withObject = [rule](const auto &event, QList<Result> &results) {
        if (event.data && event.data->object)
            rule(event, *event.data->object, results);
    };
    return collectPages<Page, Result>(std::move(fetch), std::move(base), eventsPath, query, withObject, 0);
}

// Awaits one of several sibling fetches. The first failure among them is kept
// and cancels the others, so that none keeps running once the whole has failed.
template <typename T>
QCoro::Task<std::optional<T>> cancelSiblingsOnFailure(QCoro::Task<T> task, CancelToken siblings,
                                                      std::exception_ptr &firstFailure) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        if (!firstFailure)
            firstFailure = std::current_exception();
        siblings.cancel();
    }
    co_return std::nullopt;
}

// Stripe's answer to an event type that the pinned API version does not know:
// 400 with an error that names the type filter as its parameter.
bool refusesEventType(const StripeClient::StripeError &error) {
    if (error.kind() != StripeClient::StripeError::Kind::http || error.status() != 400)
        return false;
    try {
        const json::Json document = json::parse(error.body().toUtf8());
        const json::Reader reader(document);
        const auto details = reader.isObject() ? reader.find("error") : std::nullopt;
        if (!details || !details->isObject())
            return false;
        const std::optional<QString> param = details->optString("param");
        return param && param->startsWith(u"type");
    } catch (const json::DecodeError &) {
        return false;
    }
}

// A list read for its side effects, or nothing when Stripe refuses its event
// type: `forget` then undoes what its pages did.
template <typename T>
QCoro::Task<QList<T>> unlessTypeRefused(QCoro::Task<QList<T>> list, std::function<void()> forget) {
    try {
        co_return co_await std::move(list);
    } catch (const StripeClient::StripeError &error) {
        if (!refusesEventType(error))
            throw;
    }
    forget();
    co_return QList<T>();
}

// A record to `each` when there is one, else to the list.
template <typename Record>
void handOver(Record &&record, const EachRecord<Record> &each, QList<Record> &results) {
    if (each)
        each(std::move(record));
    else
        results.append(std::move(record));
}

} // namespace

StripeClient::StripeError::StripeError(Kind kind, qint64 status, QString text)
    : kind_(kind), status_(status), text_(std::move(text)) {
    switch (kind_) {
    case Kind::http:
        description_ = "Stripe HTTP " + QByteArray::number(status_).toStdString() + ": " +
                       quotedBody(text_).toStdString();
        break;
    case Kind::decoding: description_ = "Stripe decode error: " + text_.toStdString(); break;
    case Kind::missingKey: description_ = "No Stripe API key configured"; break;
    }
}

StripeClient::StripeError StripeClient::StripeError::http(qint64 status, const QString &body) {
    return StripeError(Kind::http, status, body);
}

StripeClient::StripeError StripeClient::StripeError::decoding(const QString &text) {
    return StripeError(Kind::decoding, 0, text);
}

StripeClient::StripeError StripeClient::StripeError::missingKey() {
    return StripeError(Kind::missingKey, 0, {});
}

StripeClient::StripeClient(Account account, HttpSession &session, QUrl apiBase)
    : account_(std::move(account)), session_(&session), apiBase_(std::move(apiBase)) {}

void StripeClient::requireKey() const {
    // Not trimmed: a key of blanks is Stripe's to refuse.
    if (account_.stripeRestrictedKey.isEmpty())
        throw StripeError::missingKey();
}

QCoro::Task<QByteArray> StripeClient::fetchBody(QByteArray method, QUrl url, CancelToken cancel,
                                                std::optional<HttpHeader> extra) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = {
        {"Authorization", basicAuthorization(account_.stripeRestrictedKey, QString())},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Stripe-Version", apiVersion},
    };
    if (extra)
        request.headers.append(std::move(*extra));
    request.timeout = std::chrono::seconds(60);
    request.sameOriginRedirectsOnly = true;
    const HttpResponse response = co_await session_->send(std::move(request), cancel);
    if (response.status >= 400)
        throw StripeError::http(response.status, utf8OrEmpty(response.body));
    co_return response.body;
}

std::function<QCoro::Task<QByteArray>(QUrl)> StripeClient::getter(CancelToken cancel) const {
    return [this, cancel](QUrl url) { return fetchBody("GET", std::move(url), cancel); };
}

QCoro::Task<QList<RawInvoice>> StripeClient::fetchPaidInvoices(QDateTime since, CancelToken cancel,
                                                               EachRecord<RawInvoice> each) const {
    requireKey();
    co_return co_await collectEvents<PaidInvoiceEventListResponse, RawInvoice>(
        getter(cancel), apiBase_, QStringLiteral("invoice.payment_succeeded"), secondsOf(since),
        [each](const PaidInvoiceEvent &event, const RawInvoice &invoice, QList<RawInvoice> &results) {
            RawInvoice paid = invoice;
            // The payment's time, not the invoice's.
            paid.created = event.created;
            handOver(std::move(paid), each, results);
        });
}

QCoro::Task<QList<SucceededChargeEvent>> StripeClient::fetchStandaloneCharges(QDateTime since,
                                                                              CancelToken cancel) const {
    ChargeActivity activity = co_await fetchChargeActivity(std::move(since), std::move(cancel));
    co_return std::move(activity.standalone);
}

QCoro::Task<ChargeActivity> StripeClient::fetchChargeActivity(QDateTime since, CancelToken cancel,
                                                              EachRecord<SucceededChargeEvent> each) const {
    requireKey();
    const QString gte = secondsOf(since);

    const CancelToken both = CancelToken::create();
    const auto chained = cancel.onCancel([both] { both.cancel(); });
    std::exception_ptr failure;

    // Both lists are read page by page into what is kept of them here; the
    // tasks are awaited in this frame, so their rules may refer to it.
    ChargeActivity activity;
    // A charge that names no invoice: it may still pay one that an invoice
    // payment names. Only what tells that is kept of those handed to `each`.
    struct Candidate {
        QString id;
        std::optional<QString> paymentIntent;
    };
    QList<Candidate> handedOver;
    QList<SucceededChargeEvent> candidates;
    QSet<QString> paidCharges;
    QSet<QString> paidIntents;

    auto chargesTask = cancelSiblingsOnFailure(
        collectEvents<SucceededChargeListResponse, SucceededChargeEvent>(
            getter(both), apiBase_, QStringLiteral("charge.succeeded"), gte,
            [&activity, &handedOver, &candidates, each](const SucceededChargeRawEvent &event,
                                                        const RawCharge &charge,
                                                        QList<SucceededChargeEvent> &) {
                if (!charge.invoice.value_or(QString()).isEmpty()) {
                    activity.invoiceChargeIds.insert(charge.id);
                    return;
                }
                SucceededChargeEvent succeeded{event.id, dateOf(event.created), charge};
                if (each) {
                    handedOver.append({charge.id, charge.payment_intent});
                    each(std::move(succeeded));
                } else {
                    candidates.append(std::move(succeeded));
                }
            }),
        both, failure);
    auto paymentsTask = cancelSiblingsOnFailure(
        unlessTypeRefused(
            collectEvents<InvoicePaymentEventListResponse, RawInvoicePayment::Payment>(
                getter(both), apiBase_, QStringLiteral("invoice_payment.paid"), gte,
                [&paidCharges, &paidIntents](const InvoicePaymentEvent &, const RawInvoicePayment &payment,
                                             QList<RawInvoicePayment::Payment> &) {
                    if (!payment.payment)
                        return;
                    if (!payment.payment->charge.value_or(QString()).isEmpty())
                        paidCharges.insert(*payment.payment->charge);
                    if (!payment.payment->payment_intent.value_or(QString()).isEmpty())
                        paidIntents.insert(*payment.payment->payment_intent);
                }),
            [&paidCharges, &paidIntents] {
                paidCharges.clear();
                paidIntents.clear();
            }),
        both, failure);
    // Both are awaited before anything is thrown: neither may outlive this frame.
    co_await std::move(chargesTask);
    co_await std::move(paymentsTask);
    if (failure)
        std::rethrow_exception(failure);

    const auto paysInvoice = [&](const QString &id, const std::optional<QString> &intent) {
        return paidCharges.contains(id) || (intent && paidIntents.contains(*intent));
    };
    for (const Candidate &candidate : std::as_const(handedOver))
        if (paysInvoice(candidate.id, candidate.paymentIntent))
            activity.invoiceChargeIds.insert(candidate.id);
    for (SucceededChargeEvent &event : candidates) {
        if (paysInvoice(event.charge.id, event.charge.payment_intent))
            activity.invoiceChargeIds.insert(event.charge.id);
        else
            activity.standalone.append(std::move(event));
    }
    co_return activity;
}

QCoro::Task<QList<SubscriptionCancellation>>
StripeClient::fetchSubscriptionCancellations(QDateTime since, CancelToken cancel,
                                             EachRecord<SubscriptionCancellation> each) const {
    requireKey();
    co_return co_await collectEvents<EventListResponse, SubscriptionCancellation>(
        getter(cancel), apiBase_, QStringLiteral("customer.subscription.deleted"), secondsOf(since),
        [each](const RawEvent &event, const RawSubscription &subscription,
               QList<SubscriptionCancellation> &results) {
            handOver(SubscriptionCancellation{event.id, dateOf(event.created), subscription}, each, results);
        });
}

QCoro::Task<QList<FailedPaymentEvent>>
StripeClient::fetchFailedPayments(QDateTime since, CancelToken cancel,
                                  EachRecord<FailedPaymentEvent> each) const {
    requireKey();
    co_return co_await collectEvents<FailedEventListResponse, FailedPaymentEvent>(
        getter(cancel), apiBase_, QStringLiteral("invoice.payment_failed"), secondsOf(since),
        [each](const FailedRawEvent &event, const RawInvoice &invoice, QList<FailedPaymentEvent> &results) {
            handOver(FailedPaymentEvent{event.id, dateOf(event.created), invoice}, each, results);
        });
}

QCoro::Task<QList<RefundEvent>> StripeClient::fetchRefunds(QDateTime since, CancelToken cancel,
                                                           EachRecord<RefundEvent> each) const {
    requireKey();
    co_return co_await collectEvents<RefundEventListResponse, RefundEvent>(
        getter(cancel), apiBase_, QStringLiteral("charge.refunded"), secondsOf(since),
        [each](const RefundRawEvent &event, const RawCharge &charge, QList<RefundEvent> &results) {
            handOver(RefundEvent{event.id, dateOf(event.created), charge, event.previousAmountRefunded}, each,
                     results);
        });
}

QCoro::Task<QList<RawCharge>> StripeClient::fetchSucceededChargesHistorical(QDateTime since,
                                                                            std::optional<QDateTime> until,
                                                                            CancelToken cancel) const {
    requireKey();
    QList<QueryItem> query{
        {QStringLiteral("limit"), pageSize},
        {QStringLiteral("created[gte]"), secondsOf(since)},
    };
    if (until)
        query.append({QStringLiteral("created[lte]"), secondsOf(*until)});
    // The session refuses to send on a cancelled token, which tests the
    // cancellation before every page.
    co_return co_await collectPages<ChargeListResponse, RawCharge>(
        getter(cancel), apiBase_, QStringLiteral("/v1/charges"), query,
        [](const RawCharge &charge, QList<RawCharge> &results) {
            if (charge.status == QStringLiteral("succeeded") && charge.paid.value_or(true))
                results.append(charge);
        },
        50);
}

QCoro::Task<QList<ExpandedSubscription>> StripeClient::fetchSubscriptionsByStatus(QString status,
                                                                                  CancelToken cancel) const {
    requireKey();
    const QList<QueryItem> query{
        {QStringLiteral("status"), status},
        {QStringLiteral("limit"), pageSize},
        {QStringLiteral("expand[]"), QStringLiteral("data.customer")},
        {QStringLiteral("expand[]"), QStringLiteral("data.latest_invoice")},
    };
    co_return co_await collectPages<ExpandedSubscriptionListResponse, ExpandedSubscription>(
        getter(cancel), apiBase_, QStringLiteral("/v1/subscriptions"), query,
        [](const ExpandedSubscription &subscription, QList<ExpandedSubscription> &results) {
            results.append(subscription);
        },
        0);
}

QCoro::Task<bool> StripeClient::retryInvoice(QString invoiceId, CancelToken cancel) const {
    requireKey();
    // The id goes in as one encoded path segment, so that no "/", "?" or "#"
    // in it can reach another path. An empty or dot segment would be merged or
    // resolved away by the URL rules, whatever the encoding.
    if (invoiceId.isEmpty() || invoiceId == u"." || invoiceId == u"..")
        throw std::invalid_argument("The invoice id cannot form a Stripe request path");
    QUrl url = providerUrl(apiBase_, QString());
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/v1/invoices/") +
                    QString::fromLatin1(invoiceId.toUtf8().toPercentEncoding()) + QStringLiteral("/pay"),
                QUrl::StrictMode);
    // Qt sends a request again on its own when a kept-alive connection closes
    // before the reply; the key makes Stripe take such a repeat as the same
    // attempt, so that one retry never charges the customer twice.
    const QByteArray attempt = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    co_await fetchBody("POST", url, cancel, HttpHeader{"Idempotency-Key", attempt});
    co_return true;
}

QCoro::Task<StripeAccountInfo> StripeClient::fetchAccountInfo(CancelToken cancel) const {
    requireKey();
    const QByteArray body =
        co_await fetchBody("GET", providerUrl(apiBase_, QStringLiteral("/v1/account")), cancel);
    co_return decodeReply<StripeAccountInfo>(body);
}

std::optional<QString> StripeClient::parseHumanError(const QString &body) {
    return parseHumanStripeError(body);
}

} // namespace quillfen
