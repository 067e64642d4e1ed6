/*
 * Drives the revenue engine through a rig with a fixed clock, and checks the earnings records, the
 * milestones they unlock and the live totals. Revenue enters either through a refresh from a fake
 * PayPal or as a feed stored before the engine starts. Results are read from the engine and, for
 * the records, once more from storage. Expected period starts are midnights in Berlin written in
 * UTC, so 22:00Z in May is the start of the next local day.
 */
#include "EngineRig.h"

#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

namespace {

// 14:00 on Wednesday 15 May 2024 in Berlin.
const QDateTime now = utc("2024-05-15T12:00:00Z");

// The literal "+0000" is true only because the moment is turned into UTC first.
QString paypalDate(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

json::OrderedJson transaction(const QString &id, const QDateTime &date, const QString &value) {
    return paypalTransaction(id, paypalDate(date), "USD", value, QStringLiteral("Order ") + id);
}

QStringList idsOf(const AchievementsState &state) {
    QStringList ids;
    for (const Achievement &achievement : state.achievements)
        ids.append(achievement.id());
    return ids;
}

} // namespace

class EngineAchievementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A refresh raises the records from what it loaded and writes them; the next
    // start reads them back.
    void refreshWritesTheRecordsThatTheNextStartReads() {
        EngineRig rig(now);
        rig.storeAccounts({paypalAccount("Shop")});
        // Three days ago, a Sunday: 260 dollars in two payments; 120 the day before.
        rig.servePayPal({{"Shop",
                          {{transaction("TX-1", utc("2024-05-12T08:00:00Z"), "200.00"),
                            transaction("TX-2", utc("2024-05-12T20:00:00Z"), "60.00"),
                            transaction("TX-3", utc("2024-05-11T09:00:00Z"), "120.00")}}}});
        RevenueEngine &engine = rig.start();

        rig.refresh();

        const QDateTime sunday = utc("2024-05-11T22:00:00Z");
        const QDateTime week = utc("2024-05-05T22:00:00Z"); // Monday 6 May
        const QDateTime month = utc("2024-04-30T22:00:00Z");
        const AchievementsState &state = engine.achievements();
        // The payments of 12 May fall at 10:00 and 22:00 in Berlin, so one day holds 200 + 60 =
        // 260 and beats Saturday's 120. The week from 6 to 12 May takes all three, 380, and so
        // does the month.
        QCOMPARE(state.bestDayUSD, 260.0);
        QCOMPARE(state.bestDayDate, std::optional(sunday));
        QCOMPARE(state.bestWeekUSD, 380.0);
        QCOMPARE(state.bestWeekStartDate, std::optional(week));
        QCOMPARE(state.bestMonthUSD, 380.0);
        QCOMPARE(state.bestMonthStartDate, std::optional(month));
        // 260 passes the day milestones up to 250, while 380 reaches no week or month milestone.
        // Each is dated with the start of the day that earned it, not with the time of the
        // refresh.
        QCOMPARE(idsOf(state), (QStringList{"day_50", "day_100", "day_250"}));
        for (const Achievement &achievement : state.achievements)
            QCOMPARE(achievement.achievedAt, sunday);
        QCOMPARE(rig.storage.loadAchievements().value, state);

        // Copied, because `state` may refer into the engine that the next line destroys.
        const AchievementsState written = state;
        rig.engine.reset();
        // The new engine is given no refresh, so its records have to come from the file.
        QCOMPARE(rig.start().achievements(), written);
    }

    // Bests entered by hand stay, unlock their milestones dated now, and a call
    // that adds nothing still writes the file.
    void handEnteredBestsUnlockAndEveryCallWrites() {
        EngineRig rig(now);
        rig.storeFeed({makeEvent("in_1", now.addDays(-40), RevenueKind::recurring, 75)});
        RevenueEngine &engine = rig.start();
        AchievementsState edited = engine.achievements();
        // The week best has no start date and is above anything in the feed, so it has to survive.
        // The day best of 10 is below the feed's 75 and has to give way.
        edited.bestWeekUSD = 5000;
        edited.bestDayUSD = 10;
        edited.bestDayDate = utc("2024-01-01T00:00:00Z");
        engine.setAchievements(edited);

        engine.updateAchievements();

        const AchievementsState &state = engine.achievements();
        QCOMPARE(state.bestDayUSD, 75.0);
        QCOMPARE(state.bestWeekUSD, 5000.0);
        QCOMPARE(state.bestWeekStartDate, std::nullopt);
        // A best that equals a milestone unlocks it, as 5000 does here.
        QCOMPARE(idsOf(state), (QStringList{"day_50", "week_500", "week_1000", "week_5000"}));
        // Entry 1 is week_500. Its best has no start date to take, so the clock's time is used.
        QCOMPARE(state.achievements.at(1).achievedAt, now);
        QCOMPARE(rig.storage.loadAchievements().value, state);

        // With the file gone and no record left to raise, the file comes back only if the call
        // writes without looking for a change.
        QVERIFY(QFile::remove(rig.path(Storage::achievementsFile)));
        const AchievementsState before = state;
        engine.updateAchievements();
        QCOMPARE(engine.achievements(), before);
        QCOMPARE(rig.storage.loadAchievements().value, before);
    }

    void liveFigures_data() {
        QTest::addColumn<Qt::DayOfWeek>("firstDay");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("week");
        QTest::addColumn<double>("month");
        QTest::newRow("weeks from Monday") << Qt::Monday << 10.0 << 70.0 << 150.0;
        // The 80 of Sunday 12 May, 23:59:59, joins the week only when weeks start on Sunday. The
        // month is 150 in both rows.
        QTest::newRow("weeks from Sunday") << Qt::Sunday << 10.0 << 150.0 << 150.0;
    }
    // Every account counts, the account filter does not apply, start inclusive,
    // now exclusive, and only new and recurring revenue.
    void liveFigures() {
        QFETCH(Qt::DayOfWeek, firstDay);
        QFETCH(double, today);
        QFETCH(double, week);
        QFETCH(double, month);
        EngineRig rig(now);
        const Account otherAccount = paypalAccount("Other");
        const QUuid other = otherAccount.id;
        rig.storeAccounts({otherAccount});
        // Sorted by size, each amount is double the one before, so a total shows exactly which
        // events were counted: 70 is 10 + 20 + 40, and 150 adds 80.
        rig.storeFeed({
            makeEvent("after-now", now.addSecs(1), RevenueKind::recurring, 320),
            makeEvent("at-now", now, RevenueKind::recurring, 5),
            makeEvent("churn", now.addSecs(-60), RevenueKind::churn, 640),
            makeEvent("failed", now.addSecs(-60), RevenueKind::failed, 1280),
            makeEvent("refund", now.addSecs(-60), RevenueKind::refund, 2560),
            makeEvent("midnight", utc("2024-05-14T22:00:00Z"), RevenueKind::recurring, 10, other),
            makeEvent("yesterday", utc("2024-05-14T21:59:59Z"), RevenueKind::new_, 20),
            makeEvent("monday", utc("2024-05-12T22:00:00Z"), RevenueKind::recurring, 40),
            makeEvent("sunday", utc("2024-05-12T21:59:59Z"), RevenueKind::recurring, 80),
            makeEvent("april", utc("2024-04-30T21:59:59Z"), RevenueKind::new_, 160),
        });
        // The row's first weekday reaches the engine through the rig's clock.
        rig.clock.setCalendar(Calendar(QTimeZone("Europe/Berlin"), firstDay));
        RevenueEngine &engine = rig.start();
        // A filter on an account that exists, so that it would narrow the totals.
        engine.setSelectedAccountFilter(other);

        QCOMPARE(engine.todayRevenueUSD(), today);
        // The filtered account owns only the 10 at midnight, so a filter that applied would cut
        // this total and the next to 10. Today's total is 10 either way and cannot show it.
        QCOMPARE(engine.thisWeekRevenueUSD(), week);
        QCOMPARE(engine.thisMonthRevenueUSD(), month);
    }
};

QTEST_GUILESS_MAIN(EngineAchievementsTest)
#include "tst_engine_achievements.moc"
