#include "RevenueEngine.h"

#include "model/CurrencyConverter.h"
#include "providers/StripeAmount.h"
#include "providers/StripeClient.h"

#include <QTextBoundaryFinder>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <exception>

namespace quillfen {

namespace {

const QString dashboardBase = QStringLiteral("https://dashboard.stripe.com/");

// A fetch's outcome, held rather than thrown, so that sibling fetches can be
// awaited before anything leaves the load (they use its client).
template <typename T> struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Settled<T>> settle(QCoro::Task<T> task) {
    Settled<T> settled;
    try {
        settled.value = co_await std::move(task);
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

// The HTTP status of a Stripe refusal, when the error is one.
std::optional<qint64> httpStatus(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const StripeClient::StripeError &stripe) {
        if (stripe.kind() == StripeClient::StripeError::Kind::http)
            return stripe.status();
    } catch (...) {
    }
    return std::nullopt;
}

bool refusedPermission(const std::exception_ptr &error) {
    const std::optional<qint64> status = httpStatus(error);
    return status == 401 || status == 403;
}

QString descriptionOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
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

std::optional<QUrl> RevenueEngine::stripeURL(const Account &account, const QString &path) {
    QString text = dashboardBase;
    if (account.stripeAccountId && !account.stripeAccountId->isEmpty())
        text += pathSegment(*account.stripeAccountId) + QLatin1Char('/');
    text += path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

PaymentEvent RevenueEngine::chargeEvent(const Account &account, const RawCharge &charge, QDateTime date,
                                        RevenueKind kind) {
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
    event.dashboardURL = stripeURL(account, QStringLiteral("payments/") + pathSegment(charge.id));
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

QCoro::Task<RevenueEngine::StripeLoad> RevenueEngine::loadFromStripe(Account account, QDateTime since,
                                                                     CancelToken cancel) {
    const QPointer<RevenueEngine> self(this);
    // Neither awaited nor cancelled: the icon is fetched whatever becomes of the load.
    auto icon = cacheIcon(self, account);

    const StripeClient client(account, env_.http, env_.endpoints.stripeApi);
    StripeLoad load;
    const auto makeEvent = [&account](QString id, QDateTime date, double amount, QString currency,
                                      RevenueKind kind, QString description, std::optional<QString> email,
                                      const QString &path) {
        PaymentEvent event;
        event.id = std::move(id);
        event.date = std::move(date);
        event.amount = amount;
        event.usdAmount = amount * CurrencyConverter::toUSD(currency).value_or(0);
        event.currency = std::move(currency);
        event.accountId = account.id;
        event.accountName = account.name;
        event.kind = kind;
        event.description = std::move(description);
        event.customerEmail = std::move(email);
        event.dashboardURL = stripeURL(account, path);
        return event;
    };
    // A fetch that failed for another reason than a refused permission leaves a
    // gap that the next refresh must ask for again.
    const auto noteFailure = [&load](const std::exception_ptr &error) {
        if (!refusedPermission(error))
            load.complete = false;
    };
    const auto noteMissingScope = [this, &account](const std::exception_ptr &error) {
        if (!refusedPermission(error))
            return;
        QSet<QUuid> accounts = missingEventScopeAccounts_;
        accounts.insert(account.id);
        setMissingEventScopeAccounts(std::move(accounts));
    };

    // The paid invoices and the standalone charges side by side; the charges
    // have a token of their own so that a failure of the invoices stops them.
    const CancelToken chargesCancel = CancelToken::create();
    const auto chained = cancel.onCancel([chargesCancel] { chargesCancel.cancel(); });
    auto invoicesTask = settle(client.fetchPaidInvoices(since, cancel));
    auto chargesTask = settle(client.fetchStandaloneCharges(since, chargesCancel));
    const Settled<QList<RawInvoice>> invoices = co_await std::move(invoicesTask);
    if (invoices.error || !self)
        chargesCancel.cancel();
    const Settled<QList<SucceededChargeEvent>> charges = co_await std::move(chargesTask);
    if (invoices.error)
        std::rethrow_exception(invoices.error);
    if (!self)
        co_return StripeLoad{};
    load.loadedKinds = {RevenueKind::new_, RevenueKind::recurring};
    if (charges.error)
        noteFailure(charges.error);

    const Settled<QList<SubscriptionCancellation>> cancellations =
        co_await settle(client.fetchSubscriptionCancellations(since, cancel));
    if (!self)
        co_return StripeLoad{};
    if (cancellations.error) {
        noteFailure(cancellations.error);
        if (refusedPermission(cancellations.error)) {
            noteMissingScope(cancellations.error);
        } else if (const std::optional<qint64> status = httpStatus(cancellations.error)) {
            try {
                std::rethrow_exception(cancellations.error);
            } catch (const StripeClient::StripeError &error) {
                setLastError(QLatin1Char('[') + account.name + QStringLiteral("] churn fetch HTTP ") +
                             QString::number(*status) + QStringLiteral(": ") +
                             firstCharacters(error.body(), 140));
            }
        } else {
            setLastError(QLatin1Char('[') + account.name + QStringLiteral("] churn fetch: ") +
                         descriptionOf(cancellations.error));
        }
    } else {
        load.loadedKinds.insert(RevenueKind::churn);
    }

    if (preferences_.showCaptured) {
        const bool newSubscriptions = preferences_.showNewSubscriptions;
        for (const RawInvoice &invoice : *invoices.value) {
            const RevenueKind kind = invoice.billing_reason == QStringLiteral("subscription_create")
                                         ? RevenueKind::new_
                                         : RevenueKind::recurring;
            if (kind == RevenueKind::new_ && !newSubscriptions)
                continue;
            const QString path = invoice.charge && !invoice.charge->isEmpty()
                                     ? QStringLiteral("payments/") + pathSegment(*invoice.charge)
                                     : QStringLiteral("invoices/") + pathSegment(invoice.id);
            load.events.append(makeEvent(
                invoice.id, dateOfSeconds(invoice.created),
                stripeMajorUnits(invoice.amount_paid, invoice.currency), invoice.currency, kind,
                invoiceDescription(invoice, QStringLiteral("Payment")), invoice.customer_email, path));
        }
        for (const SucceededChargeEvent &succeeded : charges.value.value_or(QList<SucceededChargeEvent>())) {
            PaymentEvent event =
                chargeEvent(account, succeeded.charge, succeeded.succeededAt, RevenueKind::new_);
            if (event.amount > 0)
                load.events.append(std::move(event));
        }
    }
    if (preferences_.showCanceledSubscriptions) {
        for (const SubscriptionCancellation &cancellation :
             cancellations.value.value_or(QList<SubscriptionCancellation>())) {
            const RawSubscription &subscription = cancellation.subscription;
            load.events.append(makeEvent(QStringLiteral("churn_") + cancellation.eventId,
                                         cancellation.canceledAt, subscription.approximateMonthlyAmount(),
                                         subscription.currency, RevenueKind::churn,
                                         QStringLiteral("Canceled subscription"), std::nullopt,
                                         QStringLiteral("subscriptions/") + pathSegment(subscription.id)));
        }
    }

    if (preferences_.showFailed) {
        const Settled<QList<FailedPaymentEvent>> failed =
            co_await settle(client.fetchFailedPayments(since, cancel));
        if (!self)
            co_return StripeLoad{};
        if (failed.error) {
            noteFailure(failed.error);
            noteMissingScope(failed.error);
        } else {
            load.loadedKinds.insert(RevenueKind::failed);
            for (const FailedPaymentEvent &failure : *failed.value) {
                const RawInvoice &invoice = failure.invoice;
                const qint64 minor =
                    invoice.amount_due.value_or(0) > 0 ? *invoice.amount_due : invoice.amount_paid;
                const QString path = invoice.charge && !invoice.charge->isEmpty()
                                         ? QStringLiteral("payments/") + pathSegment(*invoice.charge)
                                         : QStringLiteral("invoices/") + pathSegment(invoice.id);
                load.events.append(makeEvent(QStringLiteral("failed_") + failure.eventId, failure.failedAt,
                                             stripeMajorUnits(minor, invoice.currency), invoice.currency,
                                             RevenueKind::failed,
                                             invoiceDescription(invoice, QStringLiteral("Failed payment")),
                                             invoice.customer_email, path));
            }
        }
    }

    if (preferences_.showRefunds) {
        const Settled<QList<RefundEvent>> refunds = co_await settle(client.fetchRefunds(since, cancel));
        if (!self)
            co_return StripeLoad{};
        if (refunds.error) {
            noteFailure(refunds.error);
            noteMissingScope(refunds.error);
        } else {
            load.loadedKinds.insert(RevenueKind::refund);
            for (const RefundEvent &refund : *refunds.value) {
                const RawCharge &charge = refund.charge;
                const QString description =
                    firstPresent<QString>({charge.description, billingName(charge), billingEmail(charge)})
                        .value_or(QStringLiteral("Refund"));
                load.events.append(
                    makeEvent(QStringLiteral("refund_") + refund.eventId, refund.refundedAt,
                              stripeMajorUnits(charge.amount_refunded.value_or(0), charge.currency),
                              charge.currency, RevenueKind::refund, description, billingEmail(charge),
                              QStringLiteral("payments/") + pathSegment(charge.id)));
            }
        }
    }
    co_return load;
}

} // namespace quillfen
