#include "RevenueEngine.h"

#include "model/CurrencyConverter.h"
#include "providers/StripeAmount.h"
#include "providers/StripeClient.h"
#include "StripeLinks.h"

#include <QTextBoundaryFinder>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <exception>

namespace quillfen {

namespace {

// Why a fetch failed, read once from its error.
struct FetchFailure {
    std::optional<qint64> httpStatus; // set when Stripe answered with an error status
    QString body;                     // that answer's body
    QString description;              // the error's text for the user

    bool refusedPermission() const { return httpStatus == 401 || httpStatus == 403; }
};

FetchFailure classify(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const StripeClient::StripeError &stripe) {
        if (stripe.kind() == StripeClient::StripeError::Kind::http)
            return {stripe.status(), stripe.body(), stripe.errorDescription()};
        return {std::nullopt, {}, stripe.errorDescription()};
    } catch (const std::exception &failure) {
        return {std::nullopt, {}, QString::fromUtf8(failure.what())};
    } catch (...) {
    }
    return {std::nullopt, {}, QStringLiteral("Unknown error")};
}

// A fetch's outcome, held rather than thrown, so that sibling fetches can be
// awaited before anything leaves the load (they use its client).
template <typename T> struct Settled {
    std::optional<T> value;
    std::optional<FetchFailure> failure;
    std::exception_ptr error; // kept to pass the paid invoices' failure on unchanged
};

template <typename T> QCoro::Task<Settled<T>> settle(QCoro::Task<T> task) {
    Settled<T> settled;
    try {
        settled.value = co_await std::move(task);
    } catch (...) {
        settled.error = std::current_exception();
        settled.failure = classify(settled.error);
    }
    co_return settled;
}

// The first `count` characters as the user sees them (grapheme clusters).
QString firstCharacters(const QString &text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i)
        if (finder.toNextBoundary() < 0)
            return text;
    return text.left(finder.position());
}

template <typename T> std::optional<T> firstPresent(std::initializer_list<std::optional<T>> candidates) {
    for (const auto &candidate : candidates)
        if (candidate)
            return candidate;
    return std::nullopt;
}

std::optional<QString> firstLineDescription(const RawInvoice &invoice) {
    if (!invoice.lines || invoice.lines->data.isEmpty())
        return std::nullopt;
    return invoice.lines->data.first().description;
}

QString invoiceDescription(const RawInvoice &invoice, const QString &lastWord) {
    return firstPresent<QString>(
               {firstLineDescription(invoice), invoice.customer_name, invoice.customer_email})
        .value_or(lastWord);
}

std::optional<QString> billingName(const RawCharge &charge) {
    return charge.billing_details ? charge.billing_details->name : std::nullopt;
}

std::optional<QString> billingEmail(const RawCharge &charge) {
    return charge.billing_details ? charge.billing_details->email : std::nullopt;
}

std::optional<QString> planOf(const RawCharge &charge) {
    if (!charge.metadata)
        return std::nullopt;
    const auto found = charge.metadata->constFind(QStringLiteral("plan"));
    return found == charge.metadata->cend() ? std::nullopt : std::optional<QString>(*found);
}

QDateTime dateOfSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

QString RevenueEngine::pathSegment(const QString &id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

std::optional<QUrl> RevenueEngine::stripeURL(const Account &account, const QString &path,
                                             const QUrl &dashboard) {
    QString text = dashboard.toString(QUrl::FullyEncoded);
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    if (account.stripeAccountId && !account.stripeAccountId->isEmpty())
        text += pathSegment(*account.stripeAccountId) + QLatin1Char('/');
    text += path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

PaymentEvent RevenueEngine::chargeEvent(StripeLinks &links, const Account &account, const RawCharge &charge,
                                        QDateTime date, RevenueKind kind) {
    PaymentEvent event;
    event.id = charge.id;
    event.date = std::move(date);
    event.amount = stripeMajorUnits(charge.amount.value_or(0), charge.currency);
    event.usdAmount = event.amount * CurrencyConverter::toUSD(charge.currency).value_or(0);
    event.currency = charge.currency;
    event.accountId = account.id;
    event.accountName = account.name;
    event.kind = kind;
    event.description =
        firstPresent<QString>({charge.description, planOf(charge), billingName(charge), billingEmail(charge)})
            .value_or(QStringLiteral("Payment"));
    event.customerEmail = billingEmail(charge);
    event.dashboardURL = links.link(QStringLiteral("payments/"), charge.id);
    return event;
}

QCoro::Task<void> RevenueEngine::cacheIcon(QPointer<RevenueEngine> engine, Account account) {
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (engine)
        co_await engine->ensureIconCached(std::move(account));
}

// One account's load in steps; it lives in the frame of loadFromStripe and
// re-checks the engine after every suspension.
class RevenueEngine::StripeLoader {
public:
    StripeLoader(RevenueEngine *engine, Account account, QDateTime since, CancelToken cancel)
        : engine_(engine), account_(std::move(account)), since_(std::move(since)), cancel_(std::move(cancel)),
          client_(account_, engine->env_.http, engine->env_.endpoints.stripeApi),
          links_(account_, engine->env_.webBases.stripeDashboard) {}

    QCoro::Task<StripeLoad> run() {
        // The steps' tasks are named before they are awaited: with g++ 12 an
        // awaited temporary task here resumed this frame after it was freed.
        auto payments = fetchPayments();
        co_await std::move(payments);
        if (!engine_)
            co_return StripeLoad{};
        load_.loadedKinds = {RevenueKind::new_, RevenueKind::recurring};
        auto cancellations = fetchCancellations();
        co_await std::move(cancellations);
        if (!engine_)
            co_return StripeLoad{};
        // The switches are read as the lists are shown; what is fetched does not depend on them.
        if (engine_->preferences_.showCaptured)
            appendPayments();
        invoiceEvents_ = {};
        chargeEvents_ = {};
        if (engine_->preferences_.showCanceledSubscriptions)
            appendAll(churnEvents_);
        churnEvents_ = {};
        if (engine_->preferences_.showFailed && !co_await loadFailedPayments())
            co_return StripeLoad{};
        if (engine_->preferences_.showRefunds && !co_await loadRefunds())
            co_return StripeLoad{};
        co_return std::move(load_);
    }

private:
    // Every list's records become events as their page arrives, so that the
    // load never holds the records of a whole listing beside its events. A list
    // that fails leaves none of its events, also none of the pages before.

    // The paid invoices and the standalone charges side by side, into
    // invoiceEvents_ and chargeEvents_; the charges have a token of their own
    // so that a failure of the invoices stops them. Throws the invoices' error
    // unchanged; a failure of the charges leaves none.
    QCoro::Task<void> fetchPayments() {
        const CancelToken chargesCancel = CancelToken::create();
        const auto chained = cancel_.onCancel([chargesCancel] { chargesCancel.cancel(); });
        auto invoicesTask = settle(client_.fetchPaidInvoices(
            since_, cancel_, [this](RawInvoice &&invoice) { invoiceEvents_.append(invoiceEvent(invoice)); }));
        auto chargesTask = settle(
            client_.fetchChargeActivity(since_, chargesCancel, [this](SucceededChargeEvent &&succeeded) {
                PaymentEvent event =
                    chargeEvent(links_, account_, succeeded.charge, succeeded.succeededAt, RevenueKind::new_);
                if (event.amount > 0)
                    chargeEvents_.append(std::move(event));
            }));
        Settled<QList<RawInvoice>> invoices = co_await std::move(invoicesTask);
        if (invoices.error || !engine_)
            chargesCancel.cancel();
        Settled<ChargeActivity> charges = co_await std::move(chargesTask);
        if (invoices.error)
            std::rethrow_exception(invoices.error);
        if (charges.failure) {
            noteIncomplete(*charges.failure);
            chargeEvents_ = {};
            co_return;
        }
        load_.invoiceChargeIds = std::move(charges.value->invoiceChargeIds);
        // The charges found paying an invoice only once every invoice payment was read.
        if (!load_.invoiceChargeIds.isEmpty())
            chargeEvents_.removeIf(
                [this](const PaymentEvent &event) { return load_.invoiceChargeIds.contains(event.id); });
    }

    // Always fetched, into churnEvents_; a failure is reported in lastError, or
    // as a key without the permission for events, and leaves no cancellations.
    QCoro::Task<void> fetchCancellations() {
        auto fetch = settle(client_.fetchSubscriptionCancellations(
            since_, cancel_, [this](SubscriptionCancellation &&cancellation) {
                churnEvents_.append(churnEvent(cancellation));
            }));
        const Settled<QList<SubscriptionCancellation>> cancellations = co_await std::move(fetch);
        if (!engine_)
            co_return;
        if (!cancellations.failure) {
            load_.loadedKinds.insert(RevenueKind::churn);
            co_return;
        }
        churnEvents_ = {};
        const FetchFailure &failure = *cancellations.failure;
        noteIncomplete(failure);
        const QString prefix = QLatin1Char('[') + account_.name + QStringLiteral("] churn fetch");
        if (failure.refusedPermission())
            noteMissingScope();
        else if (failure.httpStatus)
            engine_->setLastError(prefix + QStringLiteral(" HTTP ") + QString::number(*failure.httpStatus) +
                                  QStringLiteral(": ") + firstCharacters(failure.body, 140));
        else
            engine_->setLastError(prefix + QStringLiteral(": ") + failure.description);
    }

    // These two append to the load's events as the pages come. False when the
    // engine went away meanwhile.
    QCoro::Task<bool> loadFailedPayments() {
        const qsizetype before = load_.events.size();
        auto fetch =
            settle(client_.fetchFailedPayments(since_, cancel_, [this](FailedPaymentEvent &&failure) {
                load_.events.append(failedPaymentEvent(failure));
            }));
        const Settled<QList<FailedPaymentEvent>> failed = co_await std::move(fetch);
        if (!engine_)
            co_return false;
        if (failed.failure) {
            dropFrom(before);
            noteQuietFailure(*failed.failure);
            co_return true;
        }
        load_.loadedKinds.insert(RevenueKind::failed);
        co_return true;
    }

    QCoro::Task<bool> loadRefunds() {
        const qsizetype before = load_.events.size();
        auto fetch = settle(client_.fetchRefunds(
            since_, cancel_, [this](RefundEvent &&refund) { load_.events.append(refundEvent(refund)); }));
        const Settled<QList<RefundEvent>> refunds = co_await std::move(fetch);
        if (!engine_)
            co_return false;
        if (refunds.failure) {
            dropFrom(before);
            noteQuietFailure(*refunds.failure);
            co_return true;
        }
        load_.loadedKinds.insert(RevenueKind::refund);
        co_return true;
    }

    // The load's events are empty before this: the invoices' list becomes theirs.
    void appendPayments() {
        if (!engine_->preferences_.showNewSubscriptions)
            invoiceEvents_.removeIf(
                [](const PaymentEvent &event) { return event.kind == RevenueKind::new_; });
        load_.events = std::move(invoiceEvents_);
        load_.events.reserve(load_.events.size() + chargeEvents_.size() + churnEvents_.size());
        appendAll(chargeEvents_);
    }

    void appendAll(QList<PaymentEvent> &events) {
        if (load_.events.isEmpty()) {
            load_.events = std::move(events);
            return;
        }
        load_.events.reserve(load_.events.size() + events.size());
        for (PaymentEvent &event : events)
            load_.events.append(std::move(event));
    }

    void dropFrom(qsizetype first) { load_.events.remove(first, load_.events.size() - first); }

    PaymentEvent invoiceEvent(const RawInvoice &invoice) {
        const RevenueKind kind = invoice.billing_reason == QStringLiteral("subscription_create")
                                     ? RevenueKind::new_
                                     : RevenueKind::recurring;
        return makeEvent(invoice.id, dateOfSeconds(invoice.created),
                         stripeMajorUnits(invoice.amount_paid, invoice.currency), invoice.currency, kind,
                         invoiceDescription(invoice, QStringLiteral("Payment")), invoice.customer_email,
                         invoicePath(invoice));
    }

    PaymentEvent churnEvent(const SubscriptionCancellation &cancellation) {
        const RawSubscription &subscription = cancellation.subscription;
        return makeEvent(QStringLiteral("churn_") + cancellation.eventId, cancellation.canceledAt,
                         subscription.approximateMonthlyAmount(), subscription.currency, RevenueKind::churn,
                         QStringLiteral("Canceled subscription"), std::nullopt,
                         {QStringLiteral("subscriptions/"), subscription.id});
    }

    PaymentEvent failedPaymentEvent(const FailedPaymentEvent &failure) {
        const RawInvoice &invoice = failure.invoice;
        const qint64 minor = invoice.amount_due.value_or(0) > 0 ? *invoice.amount_due : invoice.amount_paid;
        return makeEvent(QStringLiteral("failed_") + failure.eventId, failure.failedAt,
                         stripeMajorUnits(minor, invoice.currency), invoice.currency, RevenueKind::failed,
                         invoiceDescription(invoice, QStringLiteral("Failed payment")),
                         invoice.customer_email, invoicePath(invoice));
    }

    PaymentEvent refundEvent(const RefundEvent &refund) {
        const RawCharge &charge = refund.charge;
        const QString description =
            firstPresent<QString>({charge.description, billingName(charge), billingEmail(charge)})
                .value_or(QStringLiteral("Refund"));
        return makeEvent(QStringLiteral("refund_") + refund.eventId, refund.refundedAt,
                         stripeMajorUnits(refundedMinorUnits(refund), charge.currency), charge.currency,
                         RevenueKind::refund, description, billingEmail(charge),
                         {QStringLiteral("payments/"), charge.id});
    }

    // `amount_refunded` is the charge's running total: a second partial refund
    // counts only what it added, where the event tells what was refunded before.
    static qint64 refundedMinorUnits(const RefundEvent &refund) {
        const qint64 total = refund.charge.amount_refunded.value_or(0);
        const std::optional<qint64> before = refund.previousAmountRefunded;
        return before && *before <= total ? total - *before : total;
    }

    // A link's dashboard section and the id that ends it.
    struct LinkTarget {
        QString section;
        QString id;
    };

    static LinkTarget invoicePath(const RawInvoice &invoice) {
        return invoice.charge && !invoice.charge->isEmpty() ? LinkTarget{QStringLiteral("payments/"), *invoice.charge}
                                                            : LinkTarget{QStringLiteral("invoices/"), invoice.id};
    }

    PaymentEvent makeEvent(QString id, QDateTime date, double amount, QString currency, RevenueKind kind,
                           QString description, std::optional<QString> email, const LinkTarget &target) {
        PaymentEvent event;
        event.id = std::move(id);
        event.date = std::move(date);
        event.amount = amount;
        event.usdAmount = amount * CurrencyConverter::toUSD(currency).value_or(0);
        event.currency = std::move(currency);
        event.accountId = account_.id;
        event.accountName = account_.name;
        event.kind = kind;
        event.description = std::move(description);
        event.customerEmail = std::move(email);
        event.dashboardURL = links_.link(target.section, target.id);
        return event;
    }

    // A fetch that failed for another reason than a refused permission leaves a
    // gap that the next refresh must ask for again.
    void noteIncomplete(const FetchFailure &failure) {
        if (!failure.refusedPermission())
            load_.complete = false;
    }

    // The failed payments and refunds report only a key without the permission for events.
    void noteQuietFailure(const FetchFailure &failure) {
        noteIncomplete(failure);
        if (failure.refusedPermission())
            noteMissingScope();
    }

    void noteMissingScope() {
        QSet<QUuid> accounts = engine_->missingEventScopeAccounts_;
        accounts.insert(account_.id);
        engine_->setMissingEventScopeAccounts(std::move(accounts));
    }

    QPointer<RevenueEngine> engine_;
    const Account account_;
    const QDateTime since_;
    const CancelToken cancel_;
    const StripeClient client_;
    StripeLinks links_;
    QList<PaymentEvent> invoiceEvents_; // of the paid invoices, kinds new and recurring
    QList<PaymentEvent> chargeEvents_;  // of the standalone charges with an amount
    QList<PaymentEvent> churnEvents_;   // of the cancellations
    StripeLoad load_;
};

QCoro::Task<RevenueEngine::StripeLoad> RevenueEngine::loadFromStripe(Account account, QDateTime since,
                                                                     CancelToken cancel) {
    // Neither awaited nor cancelled: the icon is fetched whatever becomes of the load.
    auto icon = cacheIcon(this, account);
    StripeLoader loader(this, std::move(account), std::move(since), std::move(cancel));
    co_return co_await loader.run();
}

} // namespace quillfen
