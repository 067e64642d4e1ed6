/*
 * Builds the list of subscriptions whose payments are at risk. atRiskEntries() runs atRisk() over
 * the subscriptions of one account and status; it drops those without a known status or a positive
 * monthly amount and fills in the rest, with sinceDate() supplying the date. merged() then joins
 * the results of several fetches, falling back on the previous list where a fetch brought none,
 * and sorts them by kind and amount.
 */
#include "AtRiskRules.h"

#include "model/CurrencyConverter.h"

#include <QSet>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillfen {

namespace {

std::optional<QDateTime> fromStripeTime(const std::optional<qint64> &seconds) {
    if (!seconds)
        return std::nullopt;
    qint64 ms;
    // Stripe counts in seconds, Qt here in milliseconds: 1700000000 becomes 1700000000000. A value
    // too large for the multiplication is treated as missing, so sinceDate() moves on to its next
    // candidate.
    if (qMulOverflow(*seconds, qint64(1000), &ms))
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// NaN would break the sort's ordering; it goes last, like an unknown rate.
double sortKey(double usd) {
    return std::isnan(usd) ? -std::numeric_limits<double>::infinity() : usd;
}

} // namespace

const QList<QString> &AtRiskRules::scannedStatuses() {
    static const QList<QString> statuses{QStringLiteral("past_due"), QStringLiteral("unpaid"),
                                         QStringLiteral("incomplete")};
    return statuses;
}

std::optional<AtRiskKind> AtRiskRules::kindForStatus(const QString &status) {
    if (status == u"past_due")
        return AtRiskKind::pastDue;
    if (status == u"unpaid")
        return AtRiskKind::unpaid;
    if (status == u"incomplete")
        return AtRiskKind::incomplete;
    return std::nullopt;
}

QDateTime AtRiskRules::sinceDate(const ExpandedSubscription &subscription, AtRiskKind kind,
                                 const QDateTime &now) {
    const std::optional<qint64> nextAttempt =
        subscription.latest_invoice ? subscription.latest_invoice->next_payment_attempt : std::nullopt;
    QList<std::optional<qint64>> chain;
    if (kind == AtRiskKind::canceledPayment)
        chain = {subscription.canceled_at, subscription.ended_at, subscription.current_period_end,
                 subscription.created};
    else
        chain = {nextAttempt, subscription.current_period_end, subscription.created};
    // The first usable time wins, so the order of the chain is the priority: an unpaid
    // subscription without a next attempt takes the end of its period, then its creation time.
    for (const auto &seconds : std::as_const(chain)) {
        if (const auto date = fromStripeTime(seconds))
            return *date;
    }
    // Cut to whole seconds, the precision of the Stripe times above.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

std::optional<AtRiskSub> AtRiskRules::atRisk(const ExpandedSubscription &subscription, const Account &account,
                                             const QString &status, const QDateTime &now,
                                             const DashboardLink &dashboardLink) {
    const auto kind = kindForStatus(status);
    if (!kind)
        return std::nullopt;
    const double monthly = subscription.approximateMonthlyAmount();
    // Negated so that NaN is dropped along with zero and negative amounts.
    if (!(monthly > 0))
        return std::nullopt;

    AtRiskSub sub;
    sub.id = subscription.id;
    sub.accountId = account.id;
    sub.accountName = account.name;
    if (subscription.customer) {
        sub.customerEmail = subscription.customer->email;
        sub.customerName = subscription.customer->name;
    }
    sub.planLabel = subscription.planLabel();
    sub.monthlyAmount = monthly;
    sub.currency = subscription.currency;
    // Without a rate the entry stays in the list at 0 USD: it adds nothing to the total and sorts
    // behind entries of its kind with a positive value.
    sub.monthlyUSD = monthly * CurrencyConverter::toUSD(subscription.currency.toLower()).value_or(0.0);
    sub.kind = *kind;
    sub.sinceDate = sinceDate(subscription, *kind, now);
    if (subscription.latest_invoice)
        sub.latestInvoiceId = subscription.latest_invoice->id;
    if (dashboardLink) {
        // The id comes from Stripe's reply: encoded, it stays one path segment.
        const QString path =
            QStringLiteral("subscriptions/") + QString::fromLatin1(QUrl::toPercentEncoding(subscription.id));
        if (auto url = dashboardLink(account, path); url && url->isValid() && !url->isEmpty())
            sub.dashboardURL = std::move(url);
    }
    return sub;
}

QList<AtRiskSub> AtRiskRules::atRiskEntries(const QList<ExpandedSubscription> &subscriptions,
                                            const Account &account, const QString &status,
                                            const QDateTime &now, const DashboardLink &dashboardLink) {
    QList<AtRiskSub> entries;
    for (const ExpandedSubscription &subscription : subscriptions) {
        if (auto entry = atRisk(subscription, account, status, now, dashboardLink))
            entries.append(std::move(*entry));
    }
    return entries;
}

void AtRiskRules::sort(QList<AtRiskSub> &subs) {
    std::stable_sort(subs.begin(), subs.end(), [](const AtRiskSub &a, const AtRiskSub &b) {
        // Kinds are ranked by their enum values, so reordering AtRiskKind reorders the list.
        if (a.kind != b.kind)
            return static_cast<int>(a.kind) < static_cast<int>(b.kind);
        return sortKey(a.monthlyUSD) > sortKey(b.monthlyUSD);
    });
}

QList<AtRiskSub> AtRiskRules::merged(const QList<AtRiskSub> &previous, const QList<Fetch> &fetches) {
    QList<AtRiskSub> collected;
    QSet<std::pair<QUuid, int>> kept;
    for (const Fetch &fetch : fetches) {
        // A fetch that has entries, even an empty list, replaces what was known; only one without
        // them falls back on the previous entries.
        if (fetch.entries) {
            collected.append(*fetch.entries);
            continue;
        }
        const auto kind = kindForStatus(fetch.status);
        // A second fetch without entries for the same account and kind would otherwise copy the
        // previous entries twice.
        if (!kind || kept.contains({fetch.accountId, static_cast<int>(*kind)}))
            continue;
        kept.insert({fetch.accountId, static_cast<int>(*kind)});
        // Previous entries whose account and kind no fetch mentions are not carried over.
        for (const AtRiskSub &sub : previous) {
            if (sub.accountId == fetch.accountId && sub.kind == *kind)
                collected.append(sub);
        }
    }
    sort(collected);
    return collected;
}

double AtRiskRules::atRiskMonthlyTotalUSD(const QList<AtRiskSub> &subs) {
    double total = 0;
    for (const AtRiskSub &sub : subs)
        total += sub.monthlyUSD;
    return total;
}

} // namespace quillfen
