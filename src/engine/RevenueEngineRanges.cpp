/*
 * Sums the feed's payments per local day and over a chosen time range, for one account or for all
 * of them. The feed is reduced once to a stored bucket per retained day; questions about all
 * accounts over a range that ends now are answered from these buckets, while an account filter or
 * a custom range walks the feed again event by event. The stored buckets therefore have to be
 * rebuilt after each change of the feed, or the two ways give different figures. Amounts are
 * summed from the events' US dollar values.
 */
#include "RevenueEngine.h"

#include "model/CurrencyConverter.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace quillfen {

namespace {

// One local day as an interval of UTC milliseconds, [start, end).
struct DaySpan {
    qint64 start = 0;
    qint64 end = 0;
    QDateTime key; // the day's first moment
};

// The end is the start of the next day, so a day of 23 or 25 hours at a clock change keeps its
// true length. The fixed 24 hours serve only when the next day has no valid start.
std::optional<DaySpan> daySpan(const Calendar &calendar, const QDate &date) {
    if (!date.isValid())
        return std::nullopt;
    const QDateTime start = calendar.startOfDay(date);
    if (!start.isValid())
        return std::nullopt;
    const QDateTime next = calendar.startOfDay(date.addDays(1));
    const qint64 startMs = start.toMSecsSinceEpoch();
    return DaySpan{startMs, next.isValid() ? next.toMSecsSinceEpoch() : startMs + 86'400'000, start};
}

// The day of a moment, asked of the calendar only when the moment leaves the
// day found last: a feed sorted by date costs one look-up per day, not per event.
class DayFinder {
public:
    explicit DayFinder(const Calendar &calendar) : calendar_(calendar) {}

    // The result points into last_, so the next call may overwrite it. It is null when the
    // moment's day has no valid start.
    const DaySpan *dayOf(const QDateTime &moment) {
        const qint64 ms = moment.toMSecsSinceEpoch();
        if (!last_ || ms < last_->start || ms >= last_->end) {
            last_ = daySpan(calendar_, calendar_.dateOf(moment));
            if (!last_)
                return nullptr;
        }
        return &*last_;
    }

private:
    // Held by reference: the calendar must outlive the finder.
    const Calendar &calendar_;
    std::optional<DaySpan> last_;
};

// Churn is added to a sum of its own, not taken off the others; failed payments and refunds change
// nothing.
void addToBucket(DailyBucket &bucket, const PaymentEvent &event) {
    switch (event.kind) {
    case RevenueKind::new_: bucket.newMRR += event.usdAmount; break;
    case RevenueKind::recurring: bucket.recurringMRR += event.usdAmount; break;
    case RevenueKind::churn: bucket.churn += event.usdAmount; break;
    case RevenueKind::failed:
    case RevenueKind::refund: break;
    }
}

// Must treat the kinds as addToBucket does, since totals() adds up either buckets or events.
void addToTotals(Totals &totals, const PaymentEvent &event) {
    switch (event.kind) {
    case RevenueKind::new_: totals.newMRR += event.usdAmount; break;
    case RevenueKind::recurring: totals.recurringMRR += event.usdAmount; break;
    case RevenueKind::churn: totals.churn += event.usdAmount; break;
    case RevenueKind::failed:
    case RevenueKind::refund: break;
    }
}

} // namespace

QDateTime RevenueEngine::startDate(TimeRange range) const {
    const QDateTime now = env_.clock.now();
    const Calendar calendar = env_.clock.calendar();
    const QDate today = calendar.dateOf(now);
    // Days back from today, each range starting at the first moment of its first day.
    const auto daysBack = [&](qint64 days) {
        // Today comes on top of the days counted back: on 10 March, 7 days back gives the start of
        // 3 March, so the range touches eight calendar days.
        const QDateTime start = calendar.startOfDay(today.addDays(-days));
        return start.isValid() ? start : now;
    };
    switch (range) {
    case TimeRange::mtd: {
        const QDateTime month = calendar.startOfMonth(now);
        return month.isValid() ? month : calendar.startOfDay(today);
    }
    case TimeRange::last7Days: return daysBack(7);
    case TimeRange::last30Days: return daysBack(30);
    case TimeRange::last90Days: return daysBack(90);
    case TimeRange::custom: {
        const QDateTime start = calendar.startOfDay(preferences_.customRangeStart);
        return start.isValid() ? start : now;
    }
    }
    return now;
}

QDateTime RevenueEngine::endDate(TimeRange range) const {
    // A custom range runs to 23:59:59 of its last day, whatever time of day the preference holds.
    if (range != TimeRange::custom)
        return env_.clock.now();
    const Calendar calendar = env_.clock.calendar();
    const QDateTime &end = preferences_.customRangeEnd;
    return calendar.at(calendar.dateOf(end), QTime(23, 59, 59)).value_or(end);
}

void RevenueEngine::rebuildBucketsFromFeed() {
    const Calendar calendar = env_.clock.calendar();
    const QDate today = calendar.dateOf(env_.clock.now());

    std::vector<DaySpan> days;
    days.reserve(feedRetentionDays);
    QList<DailyBucket> buckets;
    buckets.reserve(feedRetentionDays);
    // Counts down to 0, so the days come oldest first with today last; the binary search below
    // needs that order.
    for (qint64 back = feedRetentionDays - 1; back >= 0; --back) {
        const auto day = daySpan(calendar, today.addDays(-back));
        // Skipping a day that has no start or overlaps the one before keeps the spans ascending
        // and disjoint. Both lists grow together, so one index serves both.
        if (!day || (!days.empty() && day->start < days.back().end))
            continue;
        days.push_back(*day);
        buckets.append(DailyBucket{day->key, 0, 0, 0});
    }

    for (const PaymentEvent &event : std::as_const(feed_)) {
        const qint64 ms = event.date.toMSecsSinceEpoch();
        // Finds the first day that starts after the event; the day before it is the only one that
        // can hold the event. With days starting at 0, 100 and 200, a moment of 150 finds 200 and
        // steps back to 100.
        auto after = std::upper_bound(days.cbegin(), days.cend(), ms,
                                      [](qint64 moment, const DaySpan &day) { return moment < day.start; });
        if (after == days.cbegin())
            continue;
        const auto day = std::prev(after);
        // True for an event later than today's end, or in a gap left by a skipped day.
        if (ms >= day->end)
            continue;
        addToBucket(buckets[day - days.cbegin()], event);
    }
    setDailyBuckets(std::move(buckets));
}

std::optional<QUuid> RevenueEngine::effectiveAccountFilter() const {
    if (!selectedAccountFilter_)
        return std::nullopt;
    const QUuid &id = *selectedAccountFilter_;
    // A filter that names an account no longer in the list counts as no filter, so the views show
    // all accounts instead of nothing.
    const bool known =
        std::any_of(accounts_.cbegin(), accounts_.cend(), [&id](const Account &account) { return account.id == id; });
    return known ? selectedAccountFilter_ : std::nullopt;
}

QList<DailyBucket> RevenueEngine::buckets(TimeRange range) const {
    const QDateTime start = startDate(range);
    const std::optional<QUuid> filter = effectiveAccountFilter();
    // Stored buckets mix all accounts and are not cut at an end date, so they fit neither a filter
    // nor a custom range. They include days without events as zeros, whereas the walk below yields
    // only days that have an event.
    if (!filter && range != TimeRange::custom) {
        QList<DailyBucket> stored;
        for (const DailyBucket &bucket : dailyBuckets_)
            if (bucket.date >= start)
                stored.append(bucket);
        return stored;
    }

    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = endDate(range).toMSecsSinceEpoch();
    const Calendar calendar = env_.clock.calendar();
    DayFinder finder(calendar);
    std::map<qint64, DailyBucket> byDay;
    for (const PaymentEvent &event : feed_) {
        const qint64 ms = event.date.toMSecsSinceEpoch();
        if (ms < startMs || ms > endMs || (filter && event.accountId != *filter))
            continue;
        const DaySpan *day = finder.dayOf(event.date);
        if (!day)
            continue;
        // Keyed by the day's start, the map returns the days oldest first, whatever the order of
        // the feed.
        auto [found, made] = byDay.try_emplace(day->start);
        if (made)
            found->second.date = day->key;
        addToBucket(found->second, event);
    }
    QList<DailyBucket> result;
    result.reserve(qsizetype(byDay.size()));
    for (auto &[start, bucket] : byDay)
        result.append(std::move(bucket));
    return result;
}

Totals RevenueEngine::totals(TimeRange range) const {
    const QDateTime start = startDate(range);
    const std::optional<QUuid> filter = effectiveAccountFilter();
    Totals totals;
    // The same choice of source as in buckets(); change both together.
    if (!filter && range != TimeRange::custom) {
        for (const DailyBucket &bucket : dailyBuckets_) {
            if (bucket.date < start)
                continue;
            totals.newMRR += bucket.newMRR;
            totals.recurringMRR += bucket.recurringMRR;
            totals.churn += bucket.churn;
        }
        return totals;
    }
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = endDate(range).toMSecsSinceEpoch();
    for (const PaymentEvent &event : feed_) {
        const qint64 ms = event.date.toMSecsSinceEpoch();
        if (ms < startMs || ms > endMs || (filter && event.accountId != *filter))
            continue;
        addToTotals(totals, event);
    }
    return totals;
}

QList<PaymentEvent> RevenueEngine::filteredFeed() const {
    const std::optional<QUuid> filter = effectiveAccountFilter();
    if (!filter)
        return feed_;
    const QUuid &account = *filter;
    const auto matches = [&account](const PaymentEvent &event) { return event.accountId == account; };
    QList<PaymentEvent> events;
    // Counting first costs a second pass but lets the list allocate once.
    events.reserve(std::count_if(feed_.cbegin(), feed_.cend(), matches));
    std::copy_if(feed_.cbegin(), feed_.cend(), std::back_inserter(events), matches);
    return events;
}

QString RevenueEngine::menubarLabel() const {
    if (preferences_.privacyMode)
        return CurrencyConverter::mask(preferences_.dashboardCurrency);
    // The label follows the account filter through totals(), and leaves churn out of its sum.
    const Totals sums = totals(preferences_.selectedRange);
    return CurrencyConverter::formatCompact(sums.newMRR + sums.recurringMRR, preferences_.dashboardCurrency);
}

} // namespace quillfen
