#include "RevenueEngine.h"

#include "StripeLinks.h"
#include "providers/StripeClient.h"

#include <algorithm>
#include <vector>

namespace quillfen {

namespace {

// The back-fill ends where a first refresh's window begins, give or take the
// part of a day that the window's start of day adds.
constexpr qint64 historicalGapEndDays = RevenueEngine::bootstrapLookbackDays + 1;

QDateTime dateOfCharge(const RawCharge &charge, const QDateTime &now) {
    if (!charge.created)
        return now;
    qint64 ms;
    if (qMulOverflow(*charge.created, qint64(1000), &ms))
        return {}; // no valid date: not storable, so left out
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// The days 31 to 90 before now from the succeeded charges of every enabled
// Stripe account, once per run: events already in the feed stay as they are.
QCoro::Task<void> RevenueEngine::fillHistoricalGap() {
    const QList<Account> accounts = enabledStripeAccounts();
    if (accounts.isEmpty() || isLoadingHistoricalGap_)
        co_return;
    const QPointer<RevenueEngine> self(this);
    setIsLoadingHistoricalGap(true);

    const Calendar calendar = env_.clock.calendar();
    const QDateTime start =
        calendar.addDays(env_.clock.now(), -historicalDeepLookbackDays).value_or(env_.clock.now());
    const QDateTime end =
        calendar.addDays(env_.clock.now(), -historicalGapEndDays).value_or(env_.clock.now());
    if (!(start < end)) {
        setIsLoadingHistoricalGap(false);
        historicalGapFilled_ = true;
        co_return;
    }

    std::vector<QCoro::Task<HistoryFetch>> running;
    running.reserve(accounts.size());
    for (const Account &account : accounts)
        running.push_back(fetchHistory(self, account, start, end, lifetime_));
    QList<HistoryFetch> fetches;
    fetches.reserve(accounts.size());
    for (auto &fetch : running)
        fetches.append(co_await fetch);
    if (!self)
        co_return;

    // From here to the end nothing suspends: a refresh merges wholly before or after.
    const bool anySucceeded = std::any_of(fetches.cbegin(), fetches.cend(), [](const HistoryFetch &fetch) {
        return fetch.charges.has_value();
    });
    bool written = false;
    if (anySucceeded) {
        const QDateTime cutoff =
            calendar.addDays(calendar.startOfDay(env_.clock.now()), -feedRetentionDays).value_or(start);
        // No new event shares an id with the feed, so the merge only adds.
        setFeed(mergeFetched(feed_, backfilledEvents(fetches), cutoff));
        rebuildBucketsFromFeed();
        written = env_.storage.saveFeed(feed_);
        updateAchievements();
    }
    setIsLoadingHistoricalGap(false);
    // A pass in which no account answered, or whose events did not reach
    // feed.json, has filled nothing for good: the next refresh tries again.
    if (written)
        historicalGapFilled_ = true;
}

QCoro::Task<RevenueEngine::HistoryFetch> RevenueEngine::fetchHistory(QPointer<RevenueEngine> engine,
                                                                     Account account, QDateTime since,
                                                                     QDateTime until, CancelToken cancel) {
    HistoryFetch fetch{account, std::nullopt};
    if (!engine)
        co_return fetch;
    try {
        const StripeClient client(account, engine->env_.http, engine->env_.endpoints.stripeApi);
        fetch.charges = co_await client.fetchSucceededChargesHistorical(since, until, cancel);
    } catch (...) {
        // Reported nowhere; the account simply adds nothing.
    }
    co_return fetch;
}

// The fetched charges as new events, in account order and then fetched order,
// leaving out what the feed already holds: a charge under its own id, and a
// charge that paid an invoice which the feed holds as the invoice's event (a
// refresh stores a paid invoice under the invoice id, not its charge's). Of
// several charges that name one invoice only the first is taken.
QList<PaymentEvent> RevenueEngine::backfilledEvents(const QList<HistoryFetch> &fetches) const {
    QSet<QString> known;
    known.reserve(feed_.size());
    for (const PaymentEvent &event : feed_)
        known.insert(event.id);
    QSet<QString> takenInvoices;
    const QDateTime now = env_.clock.now();

    QList<PaymentEvent> events;
    for (const HistoryFetch &fetch : fetches) {
        if (!fetch.charges)
            continue;
        StripeLinks links(fetch.account, env_.webBases.stripeDashboard);
        for (const RawCharge &charge : *fetch.charges) {
            const bool paysInvoice = charge.invoice && !charge.invoice->isEmpty();
            PaymentEvent event =
                chargeEvent(links, fetch.account, charge, dateOfCharge(charge, now),
                            paysInvoice ? RevenueKind::recurring : RevenueKind::new_);
            if (!(event.amount > 0) || !isStorable(event) || known.contains(event.id))
                continue;
            if (paysInvoice && (known.contains(*charge.invoice) || takenInvoices.contains(*charge.invoice)))
                continue;
            known.insert(event.id);
            if (paysInvoice)
                takenInvoices.insert(*charge.invoice);
            events.append(std::move(event));
        }
    }
    return events;
}

} // namespace quillfen
