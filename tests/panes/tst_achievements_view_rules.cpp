// The achievements pane's rules and the best records' editor, as tables.

#include "ui/panes/achievements/AchievementRecords.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace quillfen;
using namespace quillfen::ui;

// Checks the functions of the records namespace one by one, with most inputs taken from the edges:
// zero, negative, infinite and not-a-number. In the table tests a _data slot fills rows, and the
// slot of the same name runs once for each row and compares the result with the row's columns. The
// later tables follow the editor's round trip: a record in dollars becomes draft text, the text is
// read back as a number, and the number may replace the record and its date. The metatype
// declarations let the enums travel through the table's QVariant columns.
Q_DECLARE_METATYPE(quillfen::AchievementPeriod)
Q_DECLARE_METATYPE(quillfen::ui::records::CellLine)

namespace {
// Goes in with the drafts, while the other date is already in the state. They must differ, or
// applyDrafts could not tell a moved date from a kept one.
const QDateTime picked = QDateTime::fromString(QStringLiteral("2024-03-05T09:30:00Z"), Qt::ISODate);
const QDateTime stored = QDateTime::fromString(QStringLiteral("2024-01-10T00:00:00Z"), Qt::ISODate);
constexpr double infinity = std::numeric_limits<double>::infinity();
// Comparisons with it are false, even with itself, so a guard written as "best <= 0" would let it
// pass as a real record.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The text must be ISO, as in "2024-03-01T00:00:00Z". Anything unreadable gives an invalid date,
// which would upset the order that unlockedOrder checks.
Achievement unlocked(AchievementPeriod period, double threshold, const char *when) {
    return {period, threshold, QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate)};
}
} // namespace

class tst_achievements_view_rules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A record that is not above zero counts as none, whatever today's sum is. With a real record
    // a tie is enough for a new best: 500 against 500 is newBest, 2500 against 4000 is best.
    void cellLine_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("best");
        QTest::addColumn<records::CellLine>("line");
        QTest::newRow("no record yet, money today") << 120.0 << 0.0 << records::CellLine::firstRecord;
        // Here 0 is above -5, so the check for a real record has to win over the comparison of the
        // two sums.
        QTest::newRow("negative record") << 0.0 << -5.0 << records::CellLine::firstRecord;
        QTest::newRow("record is no number") << 10.0 << notANumber << records::CellLine::firstRecord;
        QTest::newRow("matched exactly") << 500.0 << 500.0 << records::CellLine::newBest;
        QTest::newRow("beaten") << 501.0 << 500.0 << records::CellLine::newBest;
        QTest::newRow("below the record") << 2500.0 << 4000.0 << records::CellLine::best;
    }
    void cellLine() {
        QFETCH(double, now);
        QFETCH(double, best);
        QTEST(records::cellLine(now, best), "line");
    }

    // The milestone is the first threshold of the period strictly above the record. A day record
    // of 50 has reached 50, so the next is 100, with progress 50 / 100 = 0.5 and 100 - 50 = 50
    // remaining.
    void nextMilestone_data() {
        QTest::addColumn<AchievementPeriod>("period");
        QTest::addColumn<double>("best");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("percent");
        QTest::newRow("a step reached: the next one")
            << AchievementPeriod::day << 50.0 << true << 100.0 << 0.5 << 50.0 << 50;
        QTest::newRow("toward the first step")
            << AchievementPeriod::day << 40.0 << true << 50.0 << 0.8 << 10.0 << 80;
        QTest::newRow("nothing yet") << AchievementPeriod::day << 0.0 << true << 50.0 << 0.0 << 50.0 << 0;
        // 499.5 / 500 is 99.9 percent. Rounding would show 100 before the step is reached, so the
        // fraction is dropped and 99 is left.
        QTest::newRow("cut toward zero")
            << AchievementPeriod::week << 499.5 << true << 500.0 << 0.999 << 0.5 << 99;
        // A negative record gives no negative bar or percentage.
        QTest::newRow("negative record clamped")
            << AchievementPeriod::month << -2000.0 << true << 1000.0 << 0.0 << 3000.0 << 0;
        // Progress is clamped but the remaining sum is not: 1000 less minus infinity is infinity,
        // just as 1000 less -2000 is 3000 in the row above.
        QTest::newRow("minus infinity clamped")
            << AchievementPeriod::month << -infinity << true << 1000.0 << 0.0 << infinity << 0;
        // With no threshold left there is no milestone. The zeros in such rows are fillers, since
        // the test returns before it compares them.
        QTest::newRow("ladder done") << AchievementPeriod::day << 100000.0 << false << 0.0 << 0.0 << 0.0 << 0;
        QTest::newRow("huge record") << AchievementPeriod::week << 1e300 << false << 0.0 << 0.0 << 0.0 << 0;
        QTest::newRow("infinite record")
            << AchievementPeriod::month << infinity << false << 0.0 << 0.0 << 0.0 << 0;
        QTest::newRow("record no number")
            << AchievementPeriod::day << notANumber << false << 0.0 << 0.0 << 0.0 << 0;
    }
    void nextMilestone() {
        QFETCH(AchievementPeriod, period);
        QFETCH(double, best);
        QFETCH(bool, shown);
        AchievementsState state;
        // One value goes into all three records, so the row's period alone decides which
        // thresholds apply.
        state.bestDayUSD = state.bestWeekUSD = state.bestMonthUSD = best;
        const std::optional<records::Milestone> next = records::nextMilestone(state, period);
        // A failed QCOMPARE leaves the slot, so the optional is read below only when both sides
        // agree that it holds a value.
        QCOMPARE(next.has_value(), shown);
        if (!next)
            return;
        QTEST(next->threshold, "threshold");
        QTEST(next->progress, "progress");
        QTEST(next->remaining, "remaining");
        QTEST(next->percent, "percent");
        QVERIFY(next->progress >= 0 && next->progress <= 1);
    }

    // Newest first; equal dates keep their stored order.
    void unlockedOrder() {
        // The dates are stored out of order, and two entries share 1 March. Of those day_100 is
        // stored before month_1000, so a sort that is not stable could swap them.
        const QList<Achievement> stored = {
            unlocked(AchievementPeriod::day, 50, "2024-01-01T00:00:00Z"),
            unlocked(AchievementPeriod::day, 100, "2024-03-01T00:00:00Z"),
            unlocked(AchievementPeriod::week, 500, "2024-02-01T00:00:00Z"),
            unlocked(AchievementPeriod::month, 1000, "2024-03-01T00:00:00Z"),
        };
        QStringList ids;
        for (const Achievement &a : records::sortedUnlocked(stored))
            ids.append(a.id());
        QCOMPARE(ids, (QStringList{"day_100", "month_1000", "week_500", "day_50"}));
    }

    // The record is divided by the rate and rounded to a whole number: 100 dollars at 1.08 are
    // 92.59 euros, shown as 93. A record that is not above zero leaves the field empty.
    void draftText_data() {
        QTest::addColumn<double>("usd");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("draft");
        QTest::newRow("rounded up") << 234.56 << 1.0 << "235";
        QTest::newRow("rounded down") << 234.4 << 1.0 << "234";
        QTest::newRow("in euros") << 100.0 << 1.08 << "93";
        QTest::newRow("no grouping") << 1234567.0 << 1.0 << "1234567";
        QTest::newRow("no record") << 0.0 << 1.0 << "";
        QTest::newRow("negative") << -3.0 << 1.0 << "";
        QTest::newRow("no number") << notANumber << 1.0 << "";
    }
    void draftText() {
        QFETCH(double, usd);
        QFETCH(double, rate);
        QTEST(records::draftText(usd, rate), "draft");
    }

    // Commas are dropped before the number is read, wherever they stand, so "1,5" gives 15. Blanks
    // are not trimmed, and the sign is not judged here but in applyDrafts.
    void parseDraft_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "235" << true << 235.0;
        QTest::newRow("commas removed") << "1,234" << true << 1234.0;
        QTest::newRow("a comma is no decimal point") << "1,5" << true << 15.0;
        QTest::newRow("decimal point") << "12.75" << true << 12.75;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("leading plus") << "+5" << true << 5.0;
        QTest::newRow("negative reads, is refused later") << "-5" << true << -5.0;
        QTest::newRow("blank before") << " 12" << false << 0.0;
        QTest::newRow("blank after") << "12 " << false << 0.0;
        QTest::newRow("letters") << "12k" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        // Nothing is left once the commas are gone, so this is refused like the empty draft.
        QTest::newRow("only commas") << ",," << false << 0.0;
        // Non-finite numbers would make a record that unlocks every milestone
        // and can never be written to the file.
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("overflows") << "1e999" << false << 0.0;
    }
    void parseDraft() {
        QFETCH(QString, draft);
        QFETCH(bool, isNumber);
        const std::optional<double> value = records::parseDraft(draft);
        QCOMPARE(value.has_value(), isNumber);
        if (value)
            QTEST(*value, "value");
    }

    // A draft is multiplied by the rate, and it replaces record and date together when the result
    // is finite, above zero and not below the record. Otherwise both stay.
    void applyDrafts_data() {
        QTest::addColumn<double>("record");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("dateMoved");
        QTest::newRow("raised to the rounded draft") << 234.56 << "235" << 1.0 << 235.0 << true;
        // The editor shows a record of 234.4 as 234. Saving that untouched text must not lower the
        // record or move its date.
        QTest::newRow("rounded draft below the record") << 234.4 << "234" << 1.0 << 234.4 << false;
        QTest::newRow("euros to dollars") << 100.0 << "100" << 1.08 << 108.0 << true;
        // Equality counts as a change, which lets the user correct the date of a record without
        // altering its sum.
        QTest::newRow("the same value moves the date") << 500.0 << "500" << 1.0 << 500.0 << true;
        QTest::newRow("lower value keeps both") << 500.0 << "400" << 1.0 << 500.0 << false;
        // Zero is not below a record of zero, so without the rule that a draft be positive this
        // row would set a date for no record.
        QTest::newRow("zero ignored") << 0.0 << "0" << 1.0 << 0.0 << false;
        QTest::newRow("negative ignored") << 0.0 << "-5" << 1.0 << 0.0 << false;
        QTest::newRow("empty ignored") << 10.0 << "" << 1.0 << 10.0 << false;
        QTest::newRow("inf refused") << 10.0 << "inf" << 1.0 << 10.0 << false;
        QTest::newRow("nan refused") << 10.0 << "nan" << 1.0 << 10.0 << false;
        QTest::newRow("1e999 refused") << 10.0 << "1e999" << 1.0 << 10.0 << false;
        // The draft itself fits in a double, but 1.7e308 * 1.08 is about 1.84e308, above the
        // largest double of about 1.80e308. The finiteness check therefore has to follow the
        // conversion too.
        QTest::newRow("finite draft, infinite in dollars") << 10.0 << "1.7e308" << 1.08 << 10.0 << false;
    }
    void applyDrafts() {
        QFETCH(double, record);
        QFETCH(QString, draft);
        QFETCH(double, rate);
        QFETCH(double, value);
        QFETCH(bool, dateMoved);
        AchievementsState state;
        state.bestWeekUSD = record;
        state.bestWeekStartDate = stored;
        state.bestDayUSD = 5;
        // The drafts go in as day, week, month. Only the week's is under test; the day's is empty
        // and the month's is no number, yet both carry a date that must not get through.
        const AchievementsState after = records::applyDrafts(state, {QString(), picked}, {draft, picked},
                                                             {QStringLiteral("x"), picked}, rate);
        QCOMPARE(after.bestWeekUSD, value);
        QCOMPARE(*after.bestWeekStartDate, dateMoved ? picked : stored);
        // The other rows' ignored drafts leave their records alone.
        QCOMPARE(after.bestDayUSD, 5.0);
        QVERIFY(!after.bestDayDate);
        QCOMPARE(after.bestMonthUSD, 0.0);
        QVERIFY(std::isfinite(after.bestWeekUSD));
    }

    // The rate is in dollars for one unit of the currency. An unknown code gives 1, so sums pass
    // through unchanged and the division in draftText stays defined.
    void displayRate() {
        QCOMPARE(records::displayRate(QStringLiteral("EUR")), 1.08);
        QCOMPARE(records::displayRate(QStringLiteral("XYZ")), 1.0);
    }
};

QTEST_MAIN(tst_achievements_view_rules)
#include "tst_achievements_view_rules.moc"
