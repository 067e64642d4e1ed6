#pragma once

#include "CancelToken.h"
#include "HttpSession.h"
#include "ProviderEndpoints.h"
#include "RequestParts.h"
#include "StripeRecords.h"
#include "model/Account.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillfen {

class HttpSession;

// What the event fetches return: the object of each event, dated by the event.

struct SucceededChargeEvent {
    QString eventId;
    QDateTime succeededAt;
    RawCharge charge;

    bool operator==(const SucceededChargeEvent &) const = default;
};

struct SubscriptionCancellation {
    QString eventId;
    QDateTime canceledAt;
    RawSubscription subscription;

    bool operator==(const SubscriptionCancellation &) const = default;
};

struct FailedPaymentEvent {
    QString eventId;
    QDateTime failedAt;
    RawInvoice invoice;

    bool operator==(const FailedPaymentEvent &) const = default;
};

struct RefundEvent {
    QString eventId;
    QDateTime refundedAt;
    RawCharge charge;
    // The charge's refunded total before this refund, when the event says.
    std::optional<qint64> previousAmountRefunded;

    bool operator==(const RefundEvent &) const = default;
};

// The succeeded charges of a window, told apart by whether they pay an invoice.
struct ChargeActivity {
    QList<SucceededChargeEvent> standalone;
    // The ids of the window's charges that pay an invoice (the invoice's own
    // event counts them), also of those that carry no amount.
    QSet<QString> invoiceChargeIds;
};

// Takes each record of a list as its page is read.
template <typename Record> using EachRecord = std::function<void(Record &&)>;

// Reads one Stripe account through its restricted key. Made per use; keeps
// nothing between calls and retries nothing. The client must stay alive while
// its operations are awaited.
//
// Every operation throws StripeError, TransportError (no reply came) or
// CancelledError (`cancel` was cancelled before or while it ran; the request in
// flight is aborted at once), and, before sending anything,
// std::invalid_argument for an argument that cannot form a request (a date
// that is no valid instant, an invoice id that is no path segment). A list
// fails whole when any of its pages fails.
class StripeClient {
public:
    // what() is the text the user reads.
    class StripeError : public std::exception {
    public:
        enum class Kind { http, decoding, missingKey };

        static StripeError http(qint64 status, const QString &body);
        static StripeError decoding(const QString &text);
        static StripeError missingKey();

        Kind kind() const { return kind_; }
        qint64 status() const { return status_; }       // http only
        const QString &body() const { return text_; }   // http only
        const QString &detail() const { return text_; } // decoding only
        QString errorDescription() const { return QString::fromStdString(description_); }
        const char *what() const noexcept override { return description_.c_str(); }

    private:
        StripeError(Kind kind, qint64 status, QString text);
        Kind kind_;
        qint64 status_;
        QString text_;
        std::string description_;
    };

    // The API version every request asks for; the wire records follow its shapes.
    static constexpr const char *apiVersion = "2024-06-20";
    // The most pages one listing reads: a million items, far beyond any
    // account's month, and an end for a server whose paging never stops.
    static constexpr int maxListPages = 10'000;

    // `session` must outlive every call; `apiBase` is Stripe's origin.
    StripeClient(Account account, HttpSession &session, QUrl apiBase = ProviderEndpoints{}.stripeApi);

    const Account &account() const { return account_; }

    // Paid invoices since `since`, each dated by its payment event (its
    // `created` is the event's). With `each`, every invoice goes to it as its
    // page is read (no list of the whole listing is held) and the list returned
    // is empty; after a failure it may have seen the pages before.
    QCoro::Task<QList<RawInvoice>> fetchPaidInvoices(QDateTime since, CancelToken cancel = {},
                                                     EachRecord<RawInvoice> each = {}) const;

    // Succeeded charges since `since` that pay no invoice. Newer API versions
    // render a charge without its invoice, so the invoice payments of the same
    // window are read beside them and a charge one of them names is left out.
    QCoro::Task<QList<SucceededChargeEvent>> fetchStandaloneCharges(QDateTime since,
                                                                    CancelToken cancel = {}) const;
    // The same reads, with the charges that pay an invoice named too. When Stripe
    // refuses the invoice-payment event type (HTTP 400 naming the type, as API
    // versions older than it do), the charges are read alone: those versions
    // name the invoice on the charge.
    //
    // With `each`, every charge that names no invoice of its own goes to it as
    // its page is read, and `standalone` stays empty. Whether it pays an invoice
    // all the same is known only once the invoice payments have all been read:
    // those that do are named in `invoiceChargeIds` like every other charge that
    // pays one, and are the caller's to leave out. After a failure `each` may
    // have seen the pages before.
    QCoro::Task<ChargeActivity> fetchChargeActivity(QDateTime since, CancelToken cancel = {},
                                                    EachRecord<SucceededChargeEvent> each = {}) const;

    // These three, with `each`, hand over every record as its page is read and
    // return an empty list, as fetchPaidInvoices does.
    QCoro::Task<QList<SubscriptionCancellation>>
    fetchSubscriptionCancellations(QDateTime since, CancelToken cancel = {},
                                   EachRecord<SubscriptionCancellation> each = {}) const;

    // The invoices keep their own `created`; the failure is dated by its event.
    QCoro::Task<QList<FailedPaymentEvent>>
    fetchFailedPayments(QDateTime since, CancelToken cancel = {},
                        EachRecord<FailedPaymentEvent> each = {}) const;

    QCoro::Task<QList<RefundEvent>> fetchRefunds(QDateTime since, CancelToken cancel = {},
                                                 EachRecord<RefundEvent> each = {}) const;

    // Succeeded, paid charges created in [since, until] (no upper bound without
    // `until`), over at most 50 pages: what the 50th page leaves is not read.
    QCoro::Task<QList<RawCharge>>
    fetchSucceededChargesHistorical(QDateTime since, std::optional<QDateTime> until = std::nullopt,
                                    CancelToken cancel = {}) const;

    // Every subscription of that status, customer and latest invoice expanded.
    QCoro::Task<QList<ExpandedSubscription>> fetchSubscriptionsByStatus(QString status,
                                                                        CancelToken cancel = {}) const;

    // Asks Stripe to pay the invoice now. True on any status below 400; every
    // failure throws. An empty id, "." or ".." is refused.
    QCoro::Task<bool> retryInvoice(QString invoiceId, CancelToken cancel = {}) const;

    QCoro::Task<StripeAccountInfo> fetchAccountInfo(CancelToken cancel = {}) const;

    // One sentence for the user from the error body of a refused payment.
    static std::optional<QString> parseHumanError(const QString &body);

private:
    void requireKey() const;
    // Sends one request and applies the reply rule up to decoding: a status of
    // 400 or above throws StripeError::http, any other reply gives its body.
    QCoro::Task<QByteArray> fetchBody(QByteArray method, QUrl url, CancelToken cancel,
                                      std::optional<HttpHeader> extra = std::nullopt) const;
    // fetchBody for the GET requests of one list.
    std::function<QCoro::Task<QByteArray>(QUrl)> getter(CancelToken cancel) const;

    Account account_;
    HttpSession *session_;
    QUrl apiBase_;
};

} // namespace quillfen
