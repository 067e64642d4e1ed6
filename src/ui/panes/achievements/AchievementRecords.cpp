/*
 * Holds the calculations behind the achievements pane as free functions without shared state, so
 * results depend on their arguments and the currency and threshold tables. Records are kept in US
 * dollars, while the editor works in display units. draftText() divides by the rate on the way out
 * and applyDrafts() multiplies by it on the way back, so both must be given the same kind of rate,
 * dollars per display unit.
 */
#include "ui/panes/achievements/AchievementRecords.h"

#include "model/CurrencyConverter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quillfen::ui::records {

// Matching counts as beating: with a best of 100, a current 100 is a new best and 40 is not. A
// best that is zero, negative or NaN counts as no record.
CellLine cellLine(double now, double best) {
    if (best > 0 && best <= now)
        return CellLine::newBest;
    if (!(best > 0))
        return CellLine::firstRecord;
    return CellLine::best;
}

QString periodWord(AchievementPeriod period) {
    switch (period) {
    case AchievementPeriod::day: return QStringLiteral("day");
    case AchievementPeriod::week: return QStringLiteral("week");
    case AchievementPeriod::month: break;
    }
    return QStringLiteral("month");
}

double best(const AchievementsState &state, AchievementPeriod period) {
    switch (period) {
    case AchievementPeriod::day: return state.bestDayUSD;
    case AchievementPeriod::week: return state.bestWeekUSD;
    case AchievementPeriod::month: break;
    }
    return state.bestMonthUSD;
}

std::optional<Milestone> nextMilestone(const AchievementsState &state, AchievementPeriod period) {
    const double value = best(state, period);
    if (std::isnan(value))
        return std::nullopt;
    // Taking the first hit relies on the thresholds being in ascending order. A best equal to a
    // threshold has completed that step and moves on to the next.
    for (const double threshold : AchievementsState::thresholds().value(period)) {
        if (value < threshold) {
            Milestone milestone;
            milestone.threshold = threshold;
            milestone.best = value;
            // Bounded before anything is made of it: a negative record gives no
            // negative bar, and the percentage's conversion never overflows.
            milestone.progress = std::clamp(value / threshold, 0.0, 1.0);
            milestone.remaining = std::max(threshold - value, 0.0);
            // Cutting keeps an unfinished step from reading as done: 999 of 1000 gives 99.9, shown
            // as 99.
            milestone.percent = int(milestone.progress * 100);
            return milestone;
        }
    }
    return std::nullopt;
}

QList<Achievement> sortedUnlocked(const QList<Achievement> &achievements) {
    QList<Achievement> sorted = achievements;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Achievement &a, const Achievement &b) { return a.achievedAt > b.achievedAt; });
    return sorted;
}

double displayRate(const QString &currency) {
    return CurrencyConverter::toUSD(currency.toLower()).value_or(1.0);
}

QString draftText(double usd, double rate) {
    // Written as a negation so that NaN ends here too.
    if (!(usd > 0))
        return {};
    // For example, 50 dollars at a rate of 1.25 is a draft of "40".
    const double amount = usd / rate;
    if (!std::isfinite(amount))
        return QString::asprintf("%.0f", amount);
    // The largest double has 309 digits before the point, so 400 characters hold any finite amount
    // without a fraction.
    std::array<char, 400> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount, std::chars_format::fixed, 0);
    if (written.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

std::optional<double> parseDraft(const QString &draft) {
    QString text = draft;
    // "1,250.50" becomes 1250.5. Commas go wherever they stand, so a decimal comma is not
    // understood: "12,5" reads as 125.
    text.remove(u',');
    QByteArray bytes = text.toUtf8();
    // from_chars takes no "+"; a "-" it reads itself.
    if (bytes.startsWith('+') && bytes.size() > 1 && bytes.at(1) != '-')
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *end = bytes.constData() + bytes.size();
    const auto read = std::from_chars(bytes.constData(), end, value, std::chars_format::general);
    // Requiring the read to reach the end refuses "12 USD", which would otherwise pass as 12. The
    // finite test refuses "inf" and "nan", which from_chars accepts.
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {
void raise(double &record, std::optional<QDateTime> &recordDate, const Draft &draft, double rate) {
    const std::optional<double> amount = parseDraft(draft.amount);
    if (!amount || !(*amount > 0))
        return;
    const double usd = rate * *amount;
    // A rate can carry a finite draft past the largest double.
    if (!std::isfinite(usd))
        return;
    // An equal draft is let through so that the date of a record can be corrected without changing
    // its amount.
    if (record <= usd) {
        record = usd;
        recordDate = draft.date;
    }
}
} // namespace

// Works on its own copy of the state. The periods are independent: an unusable draft for one
// leaves that record as it was and the others still apply.
AchievementsState applyDrafts(AchievementsState state, const Draft &day, const Draft &week,
                              const Draft &month, double rate) {
    raise(state.bestDayUSD, state.bestDayDate, day, rate);
    raise(state.bestWeekUSD, state.bestWeekStartDate, week, rate);
    raise(state.bestMonthUSD, state.bestMonthStartDate, month, rate);
    return state;
}

} // namespace quillfen::ui::records
