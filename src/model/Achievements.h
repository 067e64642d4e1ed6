#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillfen {

// The periods of milestones; the text of a case is its stored form.
enum class AchievementPeriod { day, week, month };

QString toText(AchievementPeriod period);
std::optional<AchievementPeriod> achievementPeriodFromText(const QString &text);
QList<AchievementPeriod> allAchievementPeriods();

// One unlocked milestone.
struct Achievement {
    AchievementPeriod period = AchievementPeriod::day;
    double thresholdUSD = 0;
    QDateTime achievedAt; // UTC

    // The period's text, "_" and the threshold truncated toward zero, e.g. "day_2500".
    QString id() const;

    bool operator==(const Achievement &) const = default;
};

size_t qHash(const Achievement &achievement, size_t seed = 0);

// The stored bests and milestones, the content of achievements.json. A
// default-built state is the empty one.
struct AchievementsState {
    QList<Achievement> achievements; // in the order of unlocking
    double bestDayUSD = 0;
    std::optional<QDateTime> bestDayDate;
    double bestWeekUSD = 0;
    std::optional<QDateTime> bestWeekStartDate;
    double bestMonthUSD = 0;
    std::optional<QDateTime> bestMonthStartDate;

    // Each period's ladder of US-dollar thresholds, ascending.
    static const QMap<AchievementPeriod, QList<double>> &thresholds();

    bool operator==(const AchievementsState &) const = default;
};

} // namespace quillfen
