/*
 * Turns a feed of payments into records, milestones and running totals. computeBests() hands the
 * counted events to a PeriodSums, which files each under its day and, through that day, its week
 * and month; the largest sum of each list becomes a best. updated() first raises the stored
 * records with those bests and then unlocks thresholds from the raised records. The live figures
 * take another path: revenueIn() scans the whole feed for one span of time.
 */
#include "AchievementRules.h"

#include <QHash>
#include <QSet>

#include <limits>
#include <map>

namespace quillfen {

namespace {

struct PeriodSum {
    QDateTime start;
    qint64 startMs = 0;
    double sum = 0;
};

// Sums per day, week and month. Each day's bounds are worked out once, when
// its first event turns up; later events are placed by comparing milliseconds
// with the last day's bounds (a feed sorted newest first mostly stays within
// them) and then with every day met so far. Only an event outside all of them
// is converted into the calendar's zone.
class PeriodSums {
public:
    explicit PeriodSums(const Calendar &calendar) : calendar_(calendar) {}

    void add(const QDateTime &date, double usd) {
        if (!date.isValid())
            return;
        const qint64 ms = date.toMSecsSinceEpoch();
        // current_ starts at -1 and returns to -1 when a date leads to no day, so the sign test
        // must come before days_ is indexed.
        if (current_ < 0 || !contains(days_[current_], ms)) {
            current_ = knownDay(ms);
            if (current_ < 0)
                current_ = dayIndex(calendar_.dateOf(date));
            if (current_ < 0)
                return;
        }
        const Day &day = days_[current_];
        // days_ and daySums_ share one index, while week and month are positions in their own
        // lists, so one event adds to three sums without another calendar lookup.
        daySums_[current_].sum += usd;
        weeks_[day.week].sum += usd;
        months_[day.month].sum += usd;
    }

    AchievementRules::Best bestDay() const { return best(daySums_); }
    AchievementRules::Best bestWeek() const { return best(weeks_); }
    AchievementRules::Best bestMonth() const { return best(months_); }

private:
    struct Day {
        qint64 beginMs;
        qint64 endMs;
        qsizetype week;
        qsizetype month;
    };

    static bool contains(const Day &day, qint64 ms) { return day.beginMs <= ms && ms < day.endMs; }

    // A day already met whose bounds hold the moment, or -1.
    qsizetype knownDay(qint64 ms) const {
        // upper_bound finds the first day that begins after ms, so the candidate is the one before
        // it: with days beginning at 0, 100 and 200, ms 150 lands on 200 and steps back to 100.
        // The bounds check is still needed, because the feed may leave gaps between the days met.
        auto it = dayByBegin_.upper_bound(ms);
        if (it == dayByBegin_.begin())
            return -1;
        --it;
        return contains(days_[it->second], ms) ? it->second : -1;
    }

    // Returns a reference into starts_, which the next call may invalidate by inserting; copy the
    // result if it must outlive another call, as dayIndex() does. Invalid starts are cached as
    // well.
    const QDateTime &startOf(const QDate &date) {
        const qint64 jd = date.toJulianDay();
        auto it = starts_.constFind(jd);
        if (it == starts_.constEnd())
            it = starts_.insert(jd, calendar_.startOfDay(date));
        return *it;
    }

    qsizetype dayIndex(const QDate &date) {
        if (!date.isValid())
            return -1;
        if (const auto it = dayByJulian_.constFind(date.toJulianDay()); it != dayByJulian_.constEnd())
            return *it;
        const QDateTime start = startOf(date);
        if (!start.isValid())
            return -1;
        // A date that a zone skips has no start; the day then runs to the next one that does.
        qint64 endMs = std::numeric_limits<qint64>::max();
        // If the next date has no start, the one after it is tried, up to three days ahead; if
        // none has one, endMs stays at the maximum and the day is open-ended.
        for (int ahead = 1; ahead <= 3; ++ahead) {
            const QDateTime &next = startOf(date.addDays(ahead));
            if (next.isValid()) {
                endMs = next.toMSecsSinceEpoch();
                break;
            }
        }
        QDateTime weekStart = startOf(calendar_.weekStartDate(date));
        if (!weekStart.isValid())
            weekStart = start;
        QDateTime monthStart = startOf(QDate(date.year(), date.month(), 1));
        if (!monthStart.isValid())
            monthStart = start;

        // Taken before the appends, so it is the new entry's position in both days_ and daySums_;
        // the two must grow together.
        const qsizetype index = days_.size();
        days_.append({start.toMSecsSinceEpoch(), endMs, keyIndex(weekByMs_, weeks_, weekStart),
                      keyIndex(monthByMs_, months_, monthStart)});
        daySums_.append({start, start.toMSecsSinceEpoch(), 0});
        dayByJulian_.insert(date.toJulianDay(), index);
        dayByBegin_.emplace(start.toMSecsSinceEpoch(), index);
        return index;
    }

    // Keying by start time lets the days of one week or month share a sum: the first appends a
    // zero entry, later ones get its index. Indexes stay valid because entries are only appended.
    static qsizetype keyIndex(QHash<qint64, qsizetype> &byMs, QList<PeriodSum> &sums,
                              const QDateTime &start) {
        const qint64 ms = start.toMSecsSinceEpoch();
        if (const auto it = byMs.constFind(ms); it != byMs.constEnd())
            return *it;
        sums.append({start, ms, 0});
        byMs.insert(ms, sums.size() - 1);
        return sums.size() - 1;
    }

    // Only an empty list gives a result without a start; if every sum is negative, the one closest
    // to zero is still returned.
    static AchievementRules::Best best(const QList<PeriodSum> &sums) {
        const PeriodSum *kept = nullptr;
        for (const PeriodSum &period : sums) {
            if (!kept || period.sum > kept->sum ||
                (period.sum == kept->sum && period.startMs < kept->startMs))
                kept = &period;
        }
        if (!kept)
            return {};
        return {kept->sum, kept->start};
    }

    const Calendar &calendar_;
    QHash<qint64, QDateTime> starts_; // by Julian day
    QHash<qint64, qsizetype> dayByJulian_;
    std::map<qint64, qsizetype> dayByBegin_;
    QHash<qint64, qsizetype> weekByMs_;
    QHash<qint64, qsizetype> monthByMs_;
    QList<Day> days_;
    QList<PeriodSum> daySums_;
    QList<PeriodSum> weeks_;
    QList<PeriodSum> months_;
    qsizetype current_ = -1;
};

void raise(double &stored, std::optional<QDateTime> &storedDate, const AchievementRules::Best &computed) {
    // Strictly less, so a tie keeps the stored date, and the 0 of an empty feed cannot displace a
    // record at or above 0.
    if (stored < computed.usd) {
        stored = computed.usd;
        storedDate = computed.start;
    }
}

} // namespace

AchievementRules::Bests AchievementRules::computeBests(const QList<PaymentEvent> &feed,
                                                       const Calendar &calendar) {
    PeriodSums sums(calendar);
    for (const PaymentEvent &event : feed) {
        if (counts(event.kind))
            sums.add(event.date, event.usdAmount);
    }
    return {sums.bestDay(), sums.bestWeek(), sums.bestMonth()};
}

AchievementsState AchievementRules::updated(const AchievementsState &state, const QList<PaymentEvent> &feed,
                                            const Calendar &calendar, const QDateTime &now) {
    return updated(state, computeBests(feed, calendar), now);
}

AchievementsState AchievementRules::updated(const AchievementsState &state, const Bests &bests,
                                            const QDateTime &now) {
    AchievementsState next = state;
    raise(next.bestDayUSD, next.bestDayDate, bests.day);
    raise(next.bestWeekUSD, next.bestWeekStartDate, bests.week);
    raise(next.bestMonthUSD, next.bestMonthStartDate, bests.month);

    // Seeded from the stored list and extended as steps unlock, so no id is appended twice.
    QSet<QString> unlocked;
    for (const Achievement &achievement : std::as_const(next.achievements))
        unlocked.insert(achievement.id());

    const auto unlock = [&](AchievementPeriod period, double best, const std::optional<QDateTime> &date) {
        for (const double threshold : AchievementsState::thresholds().value(period)) {
            // Written as a negation so that a NaN best unlocks nothing. If the thresholds were
            // 100, 500 and 1000, a best of 600 would pass the first two.
            if (!(threshold <= best))
                continue;
            Achievement achievement{period, threshold, date.value_or(now)};
            const QString id = achievement.id();
            if (unlocked.contains(id))
                continue;
            unlocked.insert(id);
            next.achievements.append(std::move(achievement));
        }
    };
    // These read the raised records, not `bests`, so a record stored earlier still unlocks its
    // steps when the feed no longer holds its events.
    unlock(AchievementPeriod::day, next.bestDayUSD, next.bestDayDate);
    unlock(AchievementPeriod::week, next.bestWeekUSD, next.bestWeekStartDate);
    unlock(AchievementPeriod::month, next.bestMonthUSD, next.bestMonthStartDate);
    return next;
}

double AchievementRules::revenueIn(const QList<PaymentEvent> &feed, const QDateTime &start,
                                   const QDateTime &end) {
    if (!start.isValid() || !end.isValid())
        return 0;
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = end.toMSecsSinceEpoch();
    double sum = 0;
    for (const PaymentEvent &event : feed) {
        if (!counts(event.kind) || !event.date.isValid())
            continue;
        const qint64 ms = event.date.toMSecsSinceEpoch();
        // The span is half-open, so adjoining spans never count one event twice.
        if (startMs <= ms && ms < endMs)
            sum += event.usdAmount;
    }
    return sum;
}

double AchievementRules::todayRevenueUSD(const QList<PaymentEvent> &feed, const Calendar &calendar,
                                         const QDateTime &now) {
    return revenueIn(feed, calendar.startOfDay(now), now);
}

double AchievementRules::thisWeekRevenueUSD(const QList<PaymentEvent> &feed, const Calendar &calendar,
                                            const QDateTime &now) {
    QDateTime start = calendar.startOfWeek(now);
    if (!start.isValid())
        start = calendar.startOfDay(now);
    return revenueIn(feed, start, now);
}

double AchievementRules::thisMonthRevenueUSD(const QList<PaymentEvent> &feed, const Calendar &calendar,
                                             const QDateTime &now) {
    QDateTime start = calendar.startOfMonth(now);
    if (!start.isValid())
        start = calendar.startOfDay(now);
    return revenueIn(feed, start, now);
}

} // namespace quillfen
