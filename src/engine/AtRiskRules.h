#pragma once

#include "model/Account.h"
#include "model/AtRiskSub.h"
#include "providers/StripeRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillfen {

// How a Stripe subscription fetched for a failing status becomes an at-risk
// entry, and how the entries of one scan make the published list. Pure: safe
// from any thread; the engine hands in the time and its dashboard link builder.
class AtRiskRules {
public:
    AtRiskRules() = delete;

    // The engine's deep link into the Stripe dashboard for an account and a
    // path. The path comes percent-encoded, its id one segment: append it as it is.
    using DashboardLink = std::function<std::optional<QUrl>(const Account &account, const QString &path)>;

    // The statuses a scan asks for, in the order it asks.
    static const QList<QString> &scannedStatuses();
    // The kind for a requested status text, compared exactly.
    static std::optional<AtRiskKind> kindForStatus(const QString &status);

    // Since when the subscription is at risk: the first present of the kind's
    // chain of Stripe times, else `now` in whole seconds. `pastDue`, `unpaid`,
    // `incomplete`: the latest invoice's next payment attempt, the end of the
    // current period, the creation. `canceledPayment`: the cancellation, the
    // end, the end of the current period, the creation. A time too large to
    // form a date is passed over.
    static QDateTime sinceDate(const ExpandedSubscription &subscription, AtRiskKind kind,
                               const QDateTime &now);

    // The entry for a subscription fetched for `status` (the requested status,
    // not the subscription's own), or nothing for another status or an
    // approximate monthly amount that is not above 0.
    static std::optional<AtRiskSub> atRisk(const ExpandedSubscription &subscription, const Account &account,
                                           const QString &status, const QDateTime &now,
                                           const DashboardLink &dashboardLink);
    // The entries of one fetch, in the fetched order.
    static QList<AtRiskSub> atRiskEntries(const QList<ExpandedSubscription> &subscriptions,
                                          const Account &account, const QString &status, const QDateTime &now,
                                          const DashboardLink &dashboardLink);

    // Stable: kinds in declaration order, then the larger `monthlyUSD` first.
    static void sort(QList<AtRiskSub> &subs);

    // One fetch of a scan: an account and a status, and its entries, or
    // nothing when the fetch failed (for whatever reason, cancellation included).
    struct Fetch {
        QUuid accountId;
        QString status;
        std::optional<QList<AtRiskSub>> entries;
    };

    // The list a scan publishes: the entries of the fetches in the order given
    // (the engine gives them account by account, status by status, so equal
    // entries keep a fixed order), sorted. A failed fetch keeps the previous
    // list's entries of its account and kind, so that one failing request does
    // not make subscriptions disappear until the next scan.
    static QList<AtRiskSub> merged(const QList<AtRiskSub> &previous, const QList<Fetch> &fetches);

    // The sum of `monthlyUSD` in list order; 0 for an empty list.
    static double atRiskMonthlyTotalUSD(const QList<AtRiskSub> &subs);
};

} // namespace quillfen
