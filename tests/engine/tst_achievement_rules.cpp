/*
 * Checks the achievement rules against small payment feeds: the best day, week and month records,
 * the milestones those records unlock, and the live totals up to a given moment. A row gives its
 * feed as text, which feed() parses into events, and its expected outcome as UTC instants, ids or
 * a whole AchievementsState. QtTest runs a slot once per row of the slot with the same name plus
 * _data. Calendar and current time are passed into the rules as arguments, so expected values can
 * be fixed in the rows. Stored records go in and come out as values, which lets a test feed one
 * result into the next call.
 */
#include "engine/AchievementRules.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quillfen;

namespace quillfen {
// QCOMPARE finds this overload by argument-dependent lookup, so it must stay in the namespace of
// AchievementsState; elsewhere a failed comparison would not print the two states. QTest::toString
// allocates the returned text and QCOMPARE frees it.
char *toString(const AchievementsState &state) {
    const auto date = [](const std::optional<QDateTime> &d) {
        return d ? d->toString(Qt::ISODate) : QStringLiteral("none");
    };
    QString text = QStringLiteral("day %1@%2 week %3@%4 month %5@%6 [")
                       .arg(state.bestDayUSD)
                       .arg(date(state.bestDayDate))
                       .arg(state.bestWeekUSD)
                       .arg(date(state.bestWeekStartDate))
                       .arg(state.bestMonthUSD)
                       .arg(date(state.bestMonthStartDate));
    // Milestones are printed in list order, so a failure that comes only from their order can be
    // seen in the output.
    for (const auto &a : state.achievements)
        text += a.id() + QLatin1Char('@') + a.achievedAt.toString(Qt::ISODate) + QLatin1Char(' ');
    return QTest::toString(text + QLatin1Char(']'));
}
} // namespace quillfen

// Lets a state travel through the QVariant-based test table of updated_data. The macro has to
// stand outside the namespaces and before the first use of the type as a column.
Q_DECLARE_METATYPE(quillfen::AchievementsState)

namespace {

// Parses an ISO date and converts it to UTC. Texts here end in Z; without a zone, Qt would read
// them as local time and the result would shift with the machine's zone.
QDateTime utc(const char *iso) {
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    // An invalid date means "no record" in the bests table, so a mistyped one must stop the run
    // instead of passing as that.
    if (!date.isValid())
        qFatal("bad date in test: %s", iso);
    return date.toUTC();
}

// A null pointer gives an empty optional, which is how state() describes a record without a date.
std::optional<QDateTime> optUtc(const char *iso) {
    return iso ? std::optional(utc(iso)) : std::nullopt;
}

// A feed written as "date kind usd; date kind usd; ...", in the order given.
QList<PaymentEvent> feed(const QString &text) {
    QList<PaymentEvent> events;
    // Skipping empty parts makes an empty text an empty feed, as the "empty feed" rows need, and
    // allows a trailing semicolon.
    const auto entries = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // simplified() removes the blank left after a semicolon. Without it, "
        // 2024-05-14T10:00:00Z new 5" would split into four parts, the first one empty, and fail
        // the check below.
        const QStringList parts = entry.simplified().split(QLatin1Char(' '));
        if (parts.size() != 3)
            qFatal("bad feed entry in test");
        PaymentEvent event;
        // Ids come from the position in the text, evt_0, evt_1 and so on: unique within a feed,
        // but repeated from one feed to the next.
        event.id = QStringLiteral("evt_%1").arg(events.size());
        event.date = utc(parts[0].toLatin1().constData());
        event.kind = revenueKindFromText(parts[1]).value();
        event.amount = parts[2].toDouble();
        // Both amounts are equal because the currency is USD, so no row depends on a conversion or
        // on which of the two fields is summed.
        event.usdAmount = event.amount;
        event.currency = QStringLiteral("usd");
        // The events of a feed all belong to one account, so sums are never split between accounts
        // here.
        event.accountId = QUuid::fromString(QStringLiteral("6f1c1e3a-6b1e-4f5e-9a51-2f8d1f0c4b7a"));
        event.accountName = QStringLiteral("Shop");
        events.append(event);
    }
    return events;
}

// The threshold is a double so that tests can also store steps outside the ladder, such as 50.5 or
// NaN.
Achievement milestone(AchievementPeriod period, double threshold, const char *iso) {
    return {period, threshold, utc(iso)};
}

// Amount and date are independent: state(1000, nullptr, ...) is a day record whose date is
// unknown. Periods without a record get 0 and nullptr.
AchievementsState state(double day, const char *dayDate, double week, const char *weekDate, double month,
                        const char *monthDate, QList<Achievement> achievements = {}) {
    AchievementsState s;
    s.achievements = std::move(achievements);
    s.bestDayUSD = day;
    s.bestDayDate = optUtc(dayDate);
    s.bestWeekUSD = week;
    s.bestWeekStartDate = optUtc(weekDate);
    s.bestMonthUSD = month;
    s.bestMonthStartDate = optUtc(monthDate);
    return s;
}

// Keeps the list order but drops dates and exact thresholds, for tests that care only about which
// steps were unlocked.
QStringList ids(const AchievementsState &s) {
    QStringList list;
    for (const auto &a : s.achievements)
        list.append(a.id());
    return list;
}

// The calendar behind the milestone tests. With it, 2024-06-17, a Monday, starts the week that
// holds the test's current time, Thursday 2024-06-20.
const Calendar utcMonday(QTimeZone::utc(), Qt::Monday);
// Short names for the tables below. ladderSteps also uses them as case labels, so they must remain
// constant expressions.
constexpr auto day = AchievementPeriod::day;
constexpr auto week = AchievementPeriod::week;
constexpr auto month = AchievementPeriod::month;

} // namespace

// Private slots are run as tests, except those ending in _data, which fill the table for their
// partner. Columns are fetched by name and type, so a change in one of the two slots needs the
// same change in the other.
class AchievementRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected starts are local midnights, or the first instant of the day where midnight is
    // missing, written in UTC. Berlin's 31 March 2024 therefore starts at 23:00Z on 30 March. The
    // zone names must be known to the system's time zone data.
    void bests_data() {
        QTest::addColumn<QByteArray>("zone");
        // The weekday travels as a plain int and is cast back to Qt::DayOfWeek in bests().
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<QString>("events");
        QTest::addColumn<double>("dayUSD");
        QTest::addColumn<QDateTime>("dayStart"); // invalid: none
        QTest::addColumn<double>("weekUSD");
        QTest::addColumn<QDateTime>("weekStart");
        QTest::addColumn<double>("monthUSD");
        QTest::addColumn<QDateTime>("monthStart");

        const QDateTime none;
        QTest::newRow("empty feed") << QByteArray("UTC") << int(Qt::Monday) << QString() << 0.0 << none << 0.0
                                    << none << 0.0 << none;
        QTest::newRow("churn, failed and refund never count")
            << QByteArray("UTC") << int(Qt::Monday)
            << QStringLiteral("2024-05-10T10:00:00Z churn 100; 2024-05-10T09:00:00Z failed 200;"
                              "2024-05-10T08:00:00Z refund 300")
            << 0.0 << none << 0.0 << none << 0.0 << none;
        // 13 May earns 30 + 20 = 50 and beats the 40 of 14 May. Together they make 90 for the
        // week, and the 10 of 20 May brings the month to 100.
        QTest::newRow("new and recurring count, the rest not")
            << QByteArray("UTC") << int(Qt::Monday)
            << QStringLiteral("2024-05-20T11:00:00Z new 10; 2024-05-20T10:00:00Z refund 999;"
                              "2024-05-14T10:00:00Z new 40; 2024-05-13T19:00:00Z churn 500;"
                              "2024-05-13T18:00:00Z recurring 20; 2024-05-13T09:00:00Z new 30")
            << 50.0 << utc("2024-05-13T00:00:00Z") << 90.0 << utc("2024-05-13T00:00:00Z") << 100.0
            << utc("2024-05-01T00:00:00Z");
        // Three days tie at 50, and 12 May is the earliest. It is a Sunday, so its week began on 6
        // May and ties with the weeks of 13 May and 3 June. May wins the month with 100 against
        // 50.
        QTest::newRow("equal sums: the earlier period holds the record")
            << QByteArray("UTC") << int(Qt::Monday)
            << QStringLiteral("2024-06-03T10:00:00Z new 50; 2024-05-14T10:00:00Z new 50;"
                              "2024-05-12T10:00:00Z new 50")
            << 50.0 << utc("2024-05-12T00:00:00Z") << 50.0 << utc("2024-05-06T00:00:00Z") << 100.0
            << utc("2024-05-01T00:00:00Z");
        // April entries lie between those of 14 May, so a sum over neighbouring entries alone
        // would leave the best week at 90. Grouped by date, 5 + 5 + 90 gives 100, which also beats
        // April's 80.
        QTest::newRow("unsorted feed")
            << QByteArray("UTC") << int(Qt::Monday)
            << QStringLiteral("2024-05-14T10:00:00Z new 5; 2024-04-02T10:00:00Z new 70;"
                              "2024-05-14T11:00:00Z new 5; 2024-04-02T11:00:00Z recurring 10;"
                              "2024-05-15T10:00:00Z new 90")
            << 90.0 << utc("2024-05-15T00:00:00Z") << 100.0 << utc("2024-05-13T00:00:00Z") << 100.0
            << utc("2024-05-01T00:00:00Z");
        // 2024-03-31 in Berlin has 23 hours and 2024-10-27 has 25.
        QTest::newRow("23-hour day") << QByteArray("Europe/Berlin") << int(Qt::Monday)
                                     << QStringLiteral(
                                            "2024-03-31T22:00:00Z new 60; 2024-03-31T21:59:59Z new 70;"
                                            "2024-03-30T23:00:00Z new 30; 2024-03-30T22:59:59Z new 1")
                                     << 100.0 << utc("2024-03-30T23:00:00Z") << 101.0
                                     << utc("2024-03-24T23:00:00Z") << 101.0 << utc("2024-02-29T23:00:00Z");
        // The day runs from 22:00Z on the 26th to 23:00Z on the 27th. The event at 22:30Z is still
        // inside, giving 20 + 40 = 60; a day counted as 24 hours would lose it. The 50 falls
        // exactly on the next midnight, a Monday, and so opens both a new day and a new week.
        QTest::newRow("25-hour day") << QByteArray("Europe/Berlin") << int(Qt::Monday)
                                     << QStringLiteral(
                                            "2024-10-27T23:00:00Z new 50; 2024-10-27T22:30:00Z new 40;"
                                            "2024-10-26T22:00:00Z new 20")
                                     << 60.0 << utc("2024-10-26T22:00:00Z") << 60.0
                                     << utc("2024-10-20T22:00:00Z") << 110.0 << utc("2024-09-30T22:00:00Z");
        // Saturday 40, Sunday 30, Monday 25.
        QTest::newRow("weeks from Monday")
            << QByteArray("UTC") << int(Qt::Monday)
            << QStringLiteral("2024-05-20T10:00:00Z new 25; 2024-05-19T10:00:00Z new 30;"
                              "2024-05-18T10:00:00Z new 40")
            << 40.0 << utc("2024-05-18T00:00:00Z") << 70.0 << utc("2024-05-13T00:00:00Z") << 95.0
            << utc("2024-05-01T00:00:00Z");
        // The same feed as above, but the 40 of Saturday now closes the previous week. Sunday and
        // Monday make 30 + 25 = 55, which is the new best.
        QTest::newRow("weeks from Sunday")
            << QByteArray("UTC") << int(Qt::Sunday)
            << QStringLiteral("2024-05-20T10:00:00Z new 25; 2024-05-19T10:00:00Z new 30;"
                              "2024-05-18T10:00:00Z new 40")
            << 40.0 << utc("2024-05-18T00:00:00Z") << 55.0 << utc("2024-05-19T00:00:00Z") << 95.0
            << utc("2024-05-01T00:00:00Z");
        // Here the 40 is on Friday 17 May instead of Saturday. It ends the week before the one
        // starting on 18 May; left on Saturday, it would have joined the other two for 95.
        QTest::newRow("weeks from Saturday")
            << QByteArray("UTC") << int(Qt::Saturday)
            << QStringLiteral("2024-05-20T10:00:00Z new 25; 2024-05-19T10:00:00Z new 30;"
                              "2024-05-17T10:00:00Z new 40")
            << 40.0 << utc("2024-05-17T00:00:00Z") << 55.0 << utc("2024-05-18T00:00:00Z") << 95.0
            << utc("2024-05-01T00:00:00Z");
        // 23:30 on 31 May in New York is June in UTC.
        QTest::newRow("local day and month west of UTC")
            << QByteArray("America/New_York") << int(Qt::Sunday)
            << QStringLiteral("2024-06-01T04:30:00Z new 30; 2024-06-01T03:30:00Z new 80") << 80.0
            << utc("2024-05-31T04:00:00Z") << 110.0 << utc("2024-05-26T04:00:00Z") << 80.0
            << utc("2024-05-01T04:00:00Z");
        // 2018-11-04 began at 01:00 in São Paulo: the clocks skipped midnight.
        QTest::newRow("day beginning in a DST gap")
            << QByteArray("America/Sao_Paulo") << int(Qt::Sunday)
            << QStringLiteral("2018-11-04T12:00:00Z new 10; 2018-11-04T02:59:59Z new 1") << 10.0
            << utc("2018-11-04T03:00:00Z") << 10.0 << utc("2018-11-04T03:00:00Z") << 11.0
            << utc("2018-11-01T03:00:00Z");
    }
    void bests() {
        QFETCH(QByteArray, zone);
        QFETCH(int, firstDay);
        QFETCH(QString, events);
        QFETCH(double, dayUSD);
        QFETCH(QDateTime, dayStart);
        QFETCH(double, weekUSD);
        QFETCH(QDateTime, weekStart);
        QFETCH(double, monthUSD);
        QFETCH(QDateTime, monthStart);

        const Calendar calendar{QTimeZone(zone), Qt::DayOfWeek(firstDay)};
        // The table marks a missing start with an invalid QDateTime, while the rules return an
        // empty optional, so the expected value is converted before comparing.
        const auto start = [](const QDateTime &d) { return d.isValid() ? std::optional(d) : std::nullopt; };
        // The feed as given (newest first) and reversed: the order changes nothing.
        auto events_ = feed(events);
        for (int pass = 0; pass < 2; ++pass) {
            const auto bests = AchievementRules::computeBests(events_, calendar);
            // QCOMPARE allows a tiny relative error between doubles, so sums need not match to the
            // last bit. An expected 0 still has to be exactly 0.
            QCOMPARE(bests.day.usd, dayUSD);
            QCOMPARE(bests.day.start, start(dayStart));
            QCOMPARE(bests.week.usd, weekUSD);
            QCOMPARE(bests.week.start, start(weekStart));
            QCOMPARE(bests.month.usd, monthUSD);
            QCOMPARE(bests.month.start, start(monthStart));
            // The second pass reads the reversed list. A failed QCOMPARE leaves the function at
            // once, so a failure in the first pass hides the second.
            std::reverse(events_.begin(), events_.end());
        }
    }

    // Each row gives the stored state, a feed and the complete state expected after the call,
    // including the order of the milestones.
    void updated_data() {
        QTest::addColumn<AchievementsState>("stored");
        QTest::addColumn<QString>("events");
        QTest::addColumn<AchievementsState>("expected");

        // January lies before the feeds' dates, so a stored date that was kept differs from one
        // that was recomputed.
        const char *jan1 = "2024-01-01T00:00:00Z";
        // Must equal the time used in updated(), since the row with an undated record expects its
        // milestones to carry it.
        const char *now = "2024-06-20T12:00:00Z";
        const AchievementsState empty;

        // 17 June earns 50 + 200 = 250, which reaches three day steps at once, dated to that day
        // and not to the current time. Week and month stand at 350, below their first steps of 500
        // and 1000.
        QTest::newRow("first call unlocks every step reached, dated the record")
            << empty
            << QStringLiteral("2024-06-18T10:00:00Z new 100; 2024-06-17T11:00:00Z recurring 50;"
                              "2024-06-17T10:00:00Z new 200")
            << state(250, "2024-06-17T00:00:00Z", 350, "2024-06-17T00:00:00Z", 350, "2024-06-01T00:00:00Z",
                     {milestone(day, 50, "2024-06-17T00:00:00Z"), milestone(day, 100, "2024-06-17T00:00:00Z"),
                      milestone(day, 250, "2024-06-17T00:00:00Z")});
        QTest::newRow("exactly 50 reaches day_50")
            << empty << QStringLiteral("2024-06-19T10:00:00Z new 50")
            << state(50, "2024-06-19T00:00:00Z", 50, "2024-06-17T00:00:00Z", 50, "2024-06-01T00:00:00Z",
                     {milestone(day, 50, "2024-06-19T00:00:00Z")});
        QTest::newRow("49.99 reaches nothing")
            << empty << QStringLiteral("2024-06-19T10:00:00Z new 49.99")
            << state(49.99, "2024-06-19T00:00:00Z", 49.99, "2024-06-17T00:00:00Z", 49.99,
                     "2024-06-01T00:00:00Z");
        QTest::newRow("churn, failed and refund change no record")
            << empty
            << QStringLiteral("2024-06-19T10:00:00Z churn 5000; 2024-06-19T09:00:00Z failed 5000;"
                              "2024-06-19T08:00:00Z refund 5000")
            << empty;
        // The feed also makes 250 on 17 June. A record is replaced only by a larger sum, so 1
        // January stays, while the empty week and month records take the feed's values.
        QTest::newRow("an equal computed best keeps the stored date")
            << state(250, jan1, 0, nullptr, 0, nullptr,
                     {milestone(day, 50, jan1), milestone(day, 100, jan1), milestone(day, 250, jan1)})
            << QStringLiteral("2024-06-17T10:00:00Z new 250")
            << state(250, jan1, 250, "2024-06-17T00:00:00Z", 250, "2024-06-01T00:00:00Z",
                     {milestone(day, 50, jan1), milestone(day, 100, jan1), milestone(day, 250, jan1)});
        // The feed's 10 cannot replace 1000. As this record has no date to lend, its five steps
        // are dated with the current time.
        QTest::newRow("a best entered by hand stays and unlocks, dated now without a date")
            << state(1000, nullptr, 0, nullptr, 0, nullptr) << QStringLiteral("2024-06-19T10:00:00Z new 10")
            << state(1000, nullptr, 10, "2024-06-17T00:00:00Z", 10, "2024-06-01T00:00:00Z",
                     {milestone(day, 50, now), milestone(day, 100, now), milestone(day, 250, now),
                      milestone(day, 500, now), milestone(day, 1000, now)});
        // 5000 is met exactly and counts as reached. The steps take the record's own date even
        // though no event supports it.
        QTest::newRow("empty feed: stored records stay and still unlock")
            << state(0, nullptr, 5000, "2024-02-05T00:00:00Z", 0, nullptr) << QString()
            << state(0, nullptr, 5000, "2024-02-05T00:00:00Z", 0, nullptr,
                     {milestone(week, 500, "2024-02-05T00:00:00Z"),
                      milestone(week, 1000, "2024-02-05T00:00:00Z"),
                      milestone(week, 5000, "2024-02-05T00:00:00Z")});
        // A step counts as held by its id, not its exact threshold. At 120 both 50 and 100 are
        // reached, but only day_100 is added, and the stored 50.5 is left as it is.
        QTest::newRow("a stored day step of 50.5 holds the key day_50")
            << state(0, nullptr, 0, nullptr, 0, nullptr, {milestone(day, 50.5, jan1)})
            << QStringLiteral("2024-06-19T10:00:00Z new 120")
            << state(120, "2024-06-19T00:00:00Z", 120, "2024-06-17T00:00:00Z", 120, "2024-06-01T00:00:00Z",
                     {milestone(day, 50.5, jan1), milestone(day, 100, "2024-06-19T00:00:00Z")});
        // Six days of 600 make three weeks of 1200 and a month of 3600; the first day and week
        // hold the tied records. The stored month step keeps its place at the front, so the list
        // is appended to, not sorted again.
        QTest::newRow("new steps follow the stored ones: days, weeks, months, ascending")
            << state(0, nullptr, 0, nullptr, 0, nullptr, {milestone(month, 1000, jan1)})
            << QStringLiteral("2024-06-18T10:00:00Z new 600; 2024-06-17T10:00:00Z new 600;"
                              "2024-06-11T10:00:00Z new 600; 2024-06-10T10:00:00Z new 600;"
                              "2024-06-04T10:00:00Z new 600; 2024-06-03T10:00:00Z new 600")
            << state(
                   600, "2024-06-03T00:00:00Z", 1200, "2024-06-03T00:00:00Z", 3600, "2024-06-01T00:00:00Z",
                   {milestone(month, 1000, jan1), milestone(day, 50, "2024-06-03T00:00:00Z"),
                    milestone(day, 100, "2024-06-03T00:00:00Z"), milestone(day, 250, "2024-06-03T00:00:00Z"),
                    milestone(day, 500, "2024-06-03T00:00:00Z"), milestone(week, 500, "2024-06-03T00:00:00Z"),
                    milestone(week, 1000, "2024-06-03T00:00:00Z")});
        // The day record rises from 300 to 600. Only day_500 is new and takes 19 June; the lower
        // steps keep January. The week's 600 unlocks week_500, dated to the start of that week.
        QTest::newRow("a higher feed raises a record and dates the new steps by it")
            << state(300, jan1, 0, nullptr, 0, nullptr,
                     {milestone(day, 50, jan1), milestone(day, 100, jan1), milestone(day, 250, jan1)})
            << QStringLiteral("2024-06-19T10:00:00Z new 600")
            << state(600, "2024-06-19T00:00:00Z", 600, "2024-06-17T00:00:00Z", 600, "2024-06-01T00:00:00Z",
                     {milestone(day, 50, jan1), milestone(day, 100, jan1), milestone(day, 250, jan1),
                      milestone(day, 500, "2024-06-19T00:00:00Z"),
                      milestone(week, 500, "2024-06-17T00:00:00Z")});
    }
    void updated() {
        QFETCH(AchievementsState, stored);
        QFETCH(QString, events);
        QFETCH(AchievementsState, expected);
        const QDateTime now = utc("2024-06-20T12:00:00Z");
        const auto events_ = feed(events);

        const AchievementsState first = AchievementRules::updated(stored, events_, utcMonday, now);
        QCOMPARE(first, expected);
        // A second call right after adds nothing.
        QCOMPARE(AchievementRules::updated(first, events_, utcMonday, now.addSecs(60)), first);
    }

    // Fixes the complete ladder of each period: its first and last step and the values in between.
    // Adding or removing a step in the rules means changing the lists here.
    void ladderSteps_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<double>("best");
        QTest::addColumn<QStringList>("unlocked");
        QTest::newRow("day 0") << int(day) << 0.0 << QStringList();
        QTest::newRow("day 99.99") << int(day) << 99.99 << QStringList{"day_50"};
        QTest::newRow("day at the top")
            << int(day) << 100000.0
            << QStringList{"day_50",   "day_100",   "day_250",   "day_500",   "day_1000",  "day_2500",
                           "day_5000", "day_10000", "day_25000", "day_50000", "day_100000"};
        // Days have a step at 2500 but weeks do not: after 1000 comes 5000, which is not reached.
        QTest::newRow("week 2500: no such step")
            << int(week) << 2500.0 << QStringList{"week_500", "week_1000"};
        QTest::newRow("week far above the top")
            << int(week) << 1e12
            << QStringList{"week_500",   "week_1000",   "week_5000",   "week_10000", "week_25000",
                           "week_50000", "week_100000", "week_250000", "week_500000"};
        QTest::newRow("month 999.99") << int(month) << 999.99 << QStringList();
        QTest::newRow("month 2.5 million")
            << int(month) << 2500000.0
            << QStringList{"month_1000",   "month_5000",   "month_10000",  "month_25000",   "month_50000",
                           "month_100000", "month_250000", "month_500000", "month_1000000", "month_2500000"};
        // A NaN record must unlock nothing. NaN compares false with every number, so a condition
        // turned around to "not below the step" would unlock the whole ladder instead.
        QTest::newRow("NaN best") << int(day) << std::numeric_limits<double>::quiet_NaN() << QStringList();
    }
    void ladderSteps() {
        QFETCH(int, period);
        QFETCH(double, best);
        QFETCH(QStringList, unlocked);
        AchievementsState stored;
        // Only the period under test gets a record. The other two stay at their defaults, so the
        // ids found come from a single ladder.
        switch (AchievementPeriod(period)) {
        case day: stored.bestDayUSD = best; break;
        case week: stored.bestWeekUSD = best; break;
        case month: stored.bestMonthUSD = best; break;
        }
        // With an empty feed, the stored value alone decides. The record has no date, but ids()
        // ignores dates anyway.
        const auto next =
            AchievementRules::updated(stored, QList<PaymentEvent>(), utcMonday, utc("2024-06-20T12:00:00Z"));
        QCOMPARE(ids(next), unlocked);
    }

    // NaN, infinity and 1e300 fit no integer type, and converting them to one is undefined in C++.
    // The call has to get past these stored steps and still recognise day_100 behind them.
    void thresholdsWithoutWholeNumberDoNotStopTheComparison() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        AchievementsState stored;
        stored.achievements = {
            milestone(day, nan, "2024-01-01T00:00:00Z"), milestone(day, inf, "2024-01-01T00:00:00Z"),
            milestone(day, 1e300, "2024-01-01T00:00:00Z"), milestone(day, 100, "2024-01-01T00:00:00Z")};
        const auto next =
            AchievementRules::updated(stored, feed(QStringLiteral("2024-06-19T10:00:00Z new 260")), utcMonday,
                                      utc("2024-06-20T12:00:00Z"));
        // The four stored steps come first, so mid(4) leaves the new ones. 260 reaches 50, 100 and
        // 250; 100 is already held, so two are added. The ids of the odd thresholds are not
        // compared.
        const QStringList got = ids(next).mid(4);
        QCOMPARE(got, (QStringList{"day_50", "day_250"}));
        QCOMPARE(next.achievements.size(), 6);
    }

    // A best week depends on the first weekday; whichever comes later, the record never falls.
    void firstWeekdayChange_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<double>("weekUSD");
        QTest::addColumn<QDateTime>("weekStart");
        // Weeks from Monday join Saturday's 40 and Sunday's 30 to 70; weeks from Sunday join 30
        // and Monday's 25 to 55. The larger 70 survives the change along with its start on 13 May,
        // although no Sunday-based week begins there.
        QTest::newRow("Monday, then Sunday: stays")
            << int(Qt::Monday) << int(Qt::Sunday) << 70.0 << utc("2024-05-13T00:00:00Z");
        QTest::newRow("Sunday, then Monday: raised")
            << int(Qt::Sunday) << int(Qt::Monday) << 70.0 << utc("2024-05-13T00:00:00Z");
        QTest::newRow("Sunday twice")
            << int(Qt::Sunday) << int(Qt::Sunday) << 55.0 << utc("2024-05-19T00:00:00Z");
    }
    void firstWeekdayChange() {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(double, weekUSD);
        QFETCH(QDateTime, weekStart);
        const auto events = feed(QStringLiteral("2024-05-20T10:00:00Z new 25; 2024-05-19T10:00:00Z new 30;"
                                                "2024-05-18T10:00:00Z new 40"));
        const QDateTime now = utc("2024-05-21T12:00:00Z");
        // Starting from an empty state makes this the plain record under the first weekday. The
        // second call gets it as stored state with the same feed and time, so only the weekday
        // differs.
        const auto first =
            AchievementRules::updated({}, events, Calendar(QTimeZone::utc(), Qt::DayOfWeek(before)), now);
        const auto second =
            AchievementRules::updated(first, events, Calendar(QTimeZone::utc(), Qt::DayOfWeek(after)), now);
        QCOMPARE(second.bestWeekUSD, weekUSD);
        QCOMPARE(second.bestWeekStartDate, std::optional(weekStart));
    }

    // Feeds place events on a period's first second and one second before it. The first must count
    // and the second must not, which pins each boundary exactly.
    void liveFigures_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("events");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("thisWeek");
        QTest::addColumn<double>("thisMonth");

        // Amounts are powers of two, so each sum tells which events it took.
        const QString utcFeed = QStringLiteral(
            "2024-05-15T13:00:00Z new 2000; 2024-05-15T12:00:00Z new 1000;"
            "2024-05-15T11:59:59Z recurring 1; 2024-05-15T10:00:00Z churn 128;"
            "2024-05-15T10:00:00Z failed 256; 2024-05-15T10:00:00Z refund 512;"
            "2024-05-15T00:00:00Z new 2; 2024-05-14T23:59:59Z new 4; 2024-05-13T00:00:00Z new 8;"
            "2024-05-12T23:59:59Z new 16; 2024-05-01T00:00:00Z new 32; 2024-04-30T23:59:59Z new 64");
        // Today is 1 + 2 = 3, the week adds 4 + 8 for 15, and the month adds 16 + 32 for 63. The
        // 1000 falls exactly on the current time and is left out, as is the later 2000; churn,
        // failed and refund would show as 128, 256 and 512.
        QTest::newRow("UTC, weeks from Monday")
            << QByteArray("UTC") << int(Qt::Monday) << utc("2024-05-15T12:00:00Z") << utcFeed << 3.0 << 15.0
            << 63.0;
        // The week now begins on 12 May and takes in the 16 as well: 15 + 16 = 31. Day and month
        // do not depend on the first weekday.
        QTest::newRow("UTC, weeks from Sunday")
            << QByteArray("UTC") << int(Qt::Sunday) << utc("2024-05-15T12:00:00Z") << utcFeed << 3.0 << 31.0
            << 63.0;
        // Summer midnight in Berlin is 22:00Z. Today takes 1, the week 1 + 2 + 4 = 7, and the
        // month adds 8 + 16 for 31; the 32 came one second before May began there.
        QTest::newRow("Berlin summer")
            << QByteArray("Europe/Berlin") << int(Qt::Monday) << utc("2024-05-15T12:00:00Z")
            << QStringLiteral("2024-05-14T22:00:00Z new 1; 2024-05-14T21:59:59Z new 2;"
                              "2024-05-12T22:00:00Z new 4; 2024-05-12T21:59:59Z new 8;"
                              "2024-04-30T22:00:00Z new 16; 2024-04-30T21:59:59Z new 32")
            << 1.0 << 7.0 << 31.0;
        // Midnight was at 23:00Z, before the clocks changed, while the current time is already in
        // summer time. Applying the current offset would put midnight at 22:00Z and wrongly add
        // the 2 to today.
        QTest::newRow("now on the 23-hour day")
            << QByteArray("Europe/Berlin") << int(Qt::Monday) << utc("2024-03-31T12:00:00Z")
            << QStringLiteral("2024-03-30T23:00:00Z new 1; 2024-03-30T22:59:59Z new 2;"
                              "2024-03-24T23:00:00Z new 4; 2024-03-24T22:59:59Z new 8;"
                              "2024-02-29T23:00:00Z new 16; 2024-02-29T22:59:59Z new 32")
            << 1.0 << 7.0 << 31.0;
        QTest::newRow("empty feed") << QByteArray("UTC") << int(Qt::Monday) << utc("2024-05-15T12:00:00Z")
                                    << QString() << 0.0 << 0.0 << 0.0;
    }
    // The three totals are computed from the events alone, without a stored state, and share one
    // calendar and one current time.
    void liveFigures() {
        QFETCH(QByteArray, zone);
        QFETCH(int, firstDay);
        QFETCH(QDateTime, now);
        QFETCH(QString, events);
        QFETCH(double, today);
        QFETCH(double, thisWeek);
        QFETCH(double, thisMonth);
        const Calendar calendar{QTimeZone(zone), Qt::DayOfWeek(firstDay)};
        const auto events_ = feed(events);
        QCOMPARE(AchievementRules::todayRevenueUSD(events_, calendar, now), today);
        QCOMPARE(AchievementRules::thisWeekRevenueUSD(events_, calendar, now), thisWeek);
        QCOMPARE(AchievementRules::thisMonthRevenueUSD(events_, calendar, now), thisMonth);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(AchievementRulesTest)
#include "tst_achievement_rules.moc"
