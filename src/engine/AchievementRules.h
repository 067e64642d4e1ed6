#pragma once

#include "engine/Calendar.h"
#include "model/Achievements.h"
#include "model/PaymentEvent.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace quillfen {

// The revenue records and milestones, and the live figures of the achievements
// pane, computed from the feed. Pure: nothing here keeps state or reads the
// clock; the engine hands in its feed, the user's calendar and now.
//
// Only `new` and `recurring` events count, from every account.
class AchievementRules {
public:
    AchievementRules() = delete;

    // The largest sum of one period and that period's start; no start when no
    // event counts. Of periods with equal sums the earliest wins: that is when
    // the record was first reached, whatever the order of the feed.
    struct Best {
        double usd = 0;
        std::optional<QDateTime> start; // UTC

        bool operator==(const Best &) const = default;
    };
    struct Bests {
        Best day;
        Best week;
        Best month;

        bool operator==(const Bests &) const = default;
    };

    // Days, weeks (from the calendar's first weekday) and months in the
    // calendar's zone. One zone conversion per distinct day, not per event.
    static Bests computeBests(const QList<PaymentEvent> &feed, const Calendar &calendar);

    // `state` with each best raised where the feed's is strictly higher, then
    // every ladder step at or below each best appended once, dated the best's
    // date (or `now` when the best has none): days, then weeks, then months,
    // each ascending. Nothing is removed or lowered.
    static AchievementsState updated(const AchievementsState &state, const QList<PaymentEvent> &feed,
                                     const Calendar &calendar, const QDateTime &now);
    static AchievementsState updated(const AchievementsState &state, const Bests &bests,
                                     const QDateTime &now);

    // Counted revenue dated from `start` (inclusive) to `end` (exclusive).
    static double revenueIn(const QList<PaymentEvent> &feed, const QDateTime &start, const QDateTime &end);

    // From the start of today, this week and this month up to `now` (exclusive).
    static double todayRevenueUSD(const QList<PaymentEvent> &feed, const Calendar &calendar,
                                  const QDateTime &now);
    static double thisWeekRevenueUSD(const QList<PaymentEvent> &feed, const Calendar &calendar,
                                     const QDateTime &now);
    static double thisMonthRevenueUSD(const QList<PaymentEvent> &feed, const Calendar &calendar,
                                      const QDateTime &now);

    static bool counts(RevenueKind kind) {
        return kind == RevenueKind::new_ || kind == RevenueKind::recurring;
    }
};

} // namespace quillfen
