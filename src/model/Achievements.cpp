/*
 * Turns achievement periods into text and back, builds the id of a milestone and holds the ladder
 * of thresholds. Reading a period back compares the text with toText() for each listed period, so
 * the list and the switch must grow together.
 */
#include "Achievements.h"

#include <QHash>

#include <array>
#include <charconv>
#include <cmath>

namespace quillfen {

QString toText(AchievementPeriod period) {
    switch (period) {
    case AchievementPeriod::day: return QStringLiteral("day");
    case AchievementPeriod::week: return QStringLiteral("week");
    case AchievementPeriod::month: return QStringLiteral("month");
    }
    return {};
}

std::optional<AchievementPeriod> achievementPeriodFromText(const QString &text) {
    for (const auto period : allAchievementPeriods())
        if (toText(period) == text)
            return period;
    return std::nullopt;
}

QList<AchievementPeriod> allAchievementPeriods() {
    return {AchievementPeriod::day, AchievementPeriod::week, AchievementPeriod::month};
}

QString Achievement::id() const {
    QString number;
    if (std::isnan(thresholdUSD)) {
        number = QStringLiteral("nan");
    } else if (std::isinf(thresholdUSD)) {
        number = thresholdUSD < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    } else {
        // Any finite threshold (a file may hold 1e300): the exact digits of its
        // whole part, so no conversion to an integer type can overflow.
        const double whole = std::trunc(thresholdUSD);
        // The largest finite double has 309 digits before the point, so 400 characters hold it
        // with a sign, and the result needs no error check.
        std::array<char, 400> buffer{};
        // A threshold of -0.5 truncates to -0.0, which would print as "-0"; the swap for 0.0 makes
        // the id "day_0".
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                          whole == 0 ? 0.0 : whole, std::chars_format::fixed, 0);
        number = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    }
    return toText(period) + QLatin1Char('_') + number;
}

size_t qHash(const Achievement &a, size_t seed) {
    return qHashMulti(seed, static_cast<int>(a.period), a.thresholdUSD, a.achievedAt);
}

const QMap<AchievementPeriod, QList<double>> &AchievementsState::thresholds() {
    // Built once, on the first call; callers get a reference to this one table and not a copy.
    static const QMap<AchievementPeriod, QList<double>> table{
        {AchievementPeriod::day, {50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000}},
        {AchievementPeriod::week, {500, 1000, 5000, 10000, 25000, 50000, 100000, 250000, 500000}},
        {AchievementPeriod::month,
         {1000, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000}},
    };
    return table;
}

} // namespace quillfen
