/*
 * Checks the value types of the model: text forms of enums, default preferences, equality and
 * hashing, dashboard links, achievement ids and the threshold table. Each private slot is a test
 * of its own that Qt Test calls by itself, and a slot ending in _data first fills the table of
 * rows for the slot of the same name. The tests share no mutable state, so their order doesn't
 * matter. Most of them build a value from the helpers below, copy it, change one field of the copy
 * and compare the two.
 */
#include "model/Account.h"
#include "model/Achievements.h"
#include "model/AtRiskSub.h"
#include "model/PaymentEvent.h"
#include "model/Preferences.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <future>
#include <limits>
#include <vector>

using namespace quillfen;

namespace {

// Builds moments in UTC, so expected values don't depend on the time zone of the machine that runs
// the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Every field is fixed, so two calls give equal events.
PaymentEvent sampleEvent() {
    return PaymentEvent{"in_1",
                        utc(2024, 5, 1, 12),
                        12.5,
                        "eur",
                        13.5,
                        QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")),
                        "Shop",
                        RevenueKind::recurring,
                        "Renewal",
                        QStringLiteral("a@b.com"),
                        QUrl("https://dashboard.stripe.com/payments/ch_1")};
}

// The UUID is new on each call, so two calls give unequal values. Tests that need equal ones must
// copy a single result.
AtRiskSub sampleSub() {
    return AtRiskSub{"sub_1",
                     QUuid::createUuid(),
                     "Shop",
                     QStringLiteral("a@b.com"),
                     std::nullopt,
                     "Pro",
                     29,
                     "usd",
                     29,
                     AtRiskKind::unpaid,
                     utc(2024, 5, 1),
                     QStringLiteral("in_9"),
                     std::nullopt};
}

} // namespace

// QTest finds the tests through the meta-object, so a new test has to be declared under the
// private slots to be run.
class RecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sends enum values to text and back, which catches a value that has a text but can't be
    // parsed. Parsing is exact: other capitals, an empty text or a C++ spelling give nullopt.
    void enumTexts() {
        QCOMPARE(toText(TimeRange::last7Days), QStringLiteral("last7Days"));
        // List comparison is sensitive to order, so this pins the sequence as well as the members.
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(allTimeRanges(),
                 (QList<TimeRange>{TimeRange::mtd, TimeRange::last7Days, TimeRange::last30Days,
                                   TimeRange::last90Days, TimeRange::custom}));
        for (const auto range : allTimeRanges())
            QCOMPARE(timeRangeFromText(toText(range)), range);
        QCOMPARE(timeRangeFromText("MTD"), std::nullopt);
        QCOMPARE(timeRangeFromText("Last7Days"), std::nullopt);
        QCOMPARE(timeRangeFromText(""), std::nullopt);

        // The enumerator has an underscore because new is a C++ keyword. The text form drops it,
        // and "new_" must not parse.
        QCOMPARE(toText(RevenueKind::new_), QStringLiteral("new"));
        for (const auto kind : {RevenueKind::new_, RevenueKind::recurring, RevenueKind::churn,
                                RevenueKind::failed, RevenueKind::refund})
            QCOMPARE(revenueKindFromText(toText(kind)), kind);
        QCOMPARE(revenueKindFromText("New"), std::nullopt);
        QCOMPARE(revenueKindFromText("new_"), std::nullopt);

        QCOMPARE(allAtRiskKinds(), (QList<AtRiskKind>{AtRiskKind::pastDue, AtRiskKind::unpaid,
                                                      AtRiskKind::incomplete, AtRiskKind::canceledPayment}));
        for (const auto kind : allAtRiskKinds())
            QCOMPARE(atRiskKindFromText(toText(kind)), kind);
        QCOMPARE(toText(AtRiskKind::canceledPayment), QStringLiteral("canceledPayment"));
        // The accepted text follows the enumerator, pastDue, and not the snake-case spelling.
        QCOMPARE(atRiskKindFromText("past_due"), std::nullopt);
        QCOMPARE(atRiskKindFromText("PastDue"), std::nullopt);

        QCOMPARE(allAchievementPeriods(),
                 (QList<AchievementPeriod>{AchievementPeriod::day, AchievementPeriod::week,
                                           AchievementPeriod::month}));
        for (const auto period : allAchievementPeriods())
            QCOMPARE(achievementPeriodFromText(toText(period)), period);
        QCOMPARE(achievementPeriodFromText("Day"), std::nullopt);

        QCOMPARE(accountProviderFromText("Stripe"), std::nullopt);
        QCOMPARE(accountProviderFromText("paypal"), AccountProvider::paypal);
    }

    void preferencesDefaults() {
        const QDateTime now = utc(2024, 6, 20, 9, 30, 15, 250);
        const Preferences p = Preferences::defaults(now, QTimeZone::utc());
        QVERIFY(p.showCaptured && p.showFailed && !p.showRefunds && p.showPayouts && p.showNewSubscriptions &&
                p.showCanceledSubscriptions && p.showNotifications && p.darkMode && !p.startAtLogin &&
                !p.privacyMode);
        QCOMPARE(p.dashboardCurrency, QStringLiteral("USD"));
        QCOMPARE(p.refreshSeconds, 60);
        QCOMPARE(p.selectedRange, TimeRange::mtd);
        QCOMPARE(p.customRangeEnd, now);
        // The range starts 14 calendar days before now and keeps the time of day down to the
        // millisecond: 20 June becomes 6 June, still 09:30:15.250.
        QCOMPARE(p.customRangeStart, utc(2024, 6, 6, 9, 30, 15, 250));
        // QDateTime equality compares instants only, so the UTC form needs a check of its own.
        QCOMPARE(p.customRangeStart.timeSpec(), Qt::UTC);
    }

    // Calendar days, not 14 × 24 hours: Berlin moves to summer time on 31 March 2024.
    void preferencesDefaultsAcrossDaylightSaving() {
        const QTimeZone berlin("Europe/Berlin");
        if (!berlin.isValid())
            QSKIP("no time-zone data for Europe/Berlin");
        const Preferences p = Preferences::defaults(utc(2024, 4, 5, 10), berlin); // 12:00 local
        // 12:00 on 5 April is UTC+2, while 12:00 on 22 March is UTC+1, hence 11:00 UTC.
        // Subtracting 14 × 24 hours would give 10:00 UTC, one hour off.
        QCOMPARE(p.customRangeStart, utc(2024, 3, 22, 11));                       // 12:00 local, winter time
        QCOMPARE(p.customRangeEnd, utc(2024, 4, 5, 10));
    }

    void preferencesDefaultsWithoutDate() {
        // With an invalid date there is nothing to count back from, and both ends must still
        // compare equal.
        const Preferences p = Preferences::defaults(QDateTime(), QTimeZone::utc());
        QCOMPARE(p.customRangeStart, p.customRangeEnd);
    }

    void preferencesEquality() {
        const QDateTime now = utc(2024, 6, 20);
        const Preferences a = Preferences::defaults(now, QTimeZone::utc());
        Preferences b = a;
        QCOMPARE(a, b);
        b.showPayouts = false;
        QVERIFY(a != b);
        // Built on different days: the custom range differs.
        QVERIFY(Preferences::defaults(now, QTimeZone::utc()) !=
                Preferences::defaults(now.addDays(1), QTimeZone::utc()));
        // Preferences() reads the clock.
        const Preferences fresh;
        // The clock moves on between construction and this check, so a difference of under a
        // minute is accepted.
        QVERIFY(qAbs(fresh.customRangeEnd.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QVERIFY(fresh.customRangeStart < fresh.customRangeEnd);
    }

    // A copy keeps the id, while each default-constructed account gets a new one. Equality looks
    // beyond the id: a changed key alone makes two accounts unequal.
    void accountEquality() {
        Account a;
        a.name = "Shop";
        Account b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.stripeRestrictedKey = "rk_live_x";
        QVERIFY(a != b);
        QCOMPARE(a.id, b.id); // same identity
        QVERIFY(Account().id != Account().id);
    }

    void paymentEventEqualityAndHash() {
        const PaymentEvent a = sampleEvent();
        PaymentEvent b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.amount = 99;
        QVERIFY(a != b);
        QCOMPARE(a.id, b.id);

        // No email and an email holding a null QString are different states, and both equality and
        // the hash must keep them apart.
        PaymentEvent absent = a, emptyPresent = a;
        absent.customerEmail.reset();
        emptyPresent.customerEmail = QString();
        QVERIFY(absent != emptyPresent);
        QVERIFY(qHash(absent) != qHash(emptyPresent));

        // The second a is dropped as a duplicate. b stays although it shares the id, because its
        // amount differs, so the set holds two.
        const QSet<PaymentEvent> set{a, b, a};
        QCOMPARE(set.size(), 2);
    }

    // A link is none, a storable one or one without a stored form, whatever it
    // was made from, and stays so when copied.
    void dashboardLinkStates_data() {
        QTest::addColumn<DashboardLink>("link");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("storable");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << DashboardLink() << false << false << QString();
        QTest::newRow("no optional URL") << DashboardLink(std::optional<QUrl>()) << false << false << QString();
        QTest::newRow("URL") << DashboardLink(QUrl("https://dashboard.stripe.com/payments/ch_1")) << true << true
                             << "https://dashboard.stripe.com/payments/ch_1";
        // An empty or invalid URL still counts as a present link. It just can't be stored, which
        // is why present and storable are separate columns.
        QTest::newRow("empty URL") << DashboardLink(QUrl()) << true << false << QString();
        QTest::newRow("invalid URL") << DashboardLink(QUrl("http://a b")) << true << false
                                     << QUrl("http://a b").toString(QUrl::FullyEncoded);
        QTest::newRow("parts") << DashboardLink::fromValidParts("https://x.example/p/", "ch_1") << true << true
                               << "https://x.example/p/ch_1";
        // The text is the base followed directly by the tail with no separator added, so a null
        // tail leaves the base alone.
        QTest::newRow("parts without tail")
            << DashboardLink::fromValidParts("https://x.example/p", QString()) << true << true << "https://x.example/p";
    }
    void dashboardLinkStates() {
        QFETCH(DashboardLink, link);
        QFETCH(bool, present);
        QFETCH(bool, storable);
        QFETCH(QString, text);
        const DashboardLink copy = link;
        // The braces copy both links again, so the checks also cover a copy of a copy.
        for (const DashboardLink &each : {link, copy}) {
            QCOMPARE(each.has_value(), present);
            QCOMPARE(bool(each), present);
            QCOMPARE(each.isStorable(), storable);
            QCOMPARE(each.text(), text);
            QCOMPARE(each == std::nullopt, !present);
        }
        QVERIFY(copy == link);
        DashboardLink cleared = link;
        cleared.reset();
        QVERIFY(!cleared.has_value() && !cleared.isStorable());
        // A cleared link equals the original only if that one was already none.
        QCOMPARE(cleared == link, !present);
    }

    // Links made one after another from short-lived base texts of one length
    // each keep their own base, also from threads of their own.
    void dashboardLinkBasesStayApart() {
        // Returns a bool instead of using the test macros, so that the test's own thread reports
        // the result.
        const auto makeLinks = [] {
            for (int i = 0; i < 200; ++i) {
                // i % 10 is a single digit, so all bases have equal length and each returns 20
                // times in 200 rounds. The base dies at the end of a round, and the next may get
                // the same memory, so a link that mixed up bases would show the wrong text.
                const QString base = QStringLiteral("https://x%1.example/p/").arg(i % 10);
                const DashboardLink link = DashboardLink::fromValidParts(base, QStringLiteral("ch_1"));
                if (link.text() != base + QStringLiteral("ch_1") || !link.isStorable())
                    return false;
            }
            return true;
        };
        std::vector<std::future<bool>> runs;
        // The async policy forces real threads. With the default one, the work might be put off
        // until get() and run one after another.
        for (int i = 0; i < 4; ++i)
            runs.push_back(std::async(std::launch::async, makeLinks));
        // Runs on the main thread while the others may still be busy. If it fails and the test
        // returns early, the futures' destructors wait for their threads.
        QVERIFY(makeLinks());
        for (std::future<bool> &run : runs)
            QVERIFY(run.get());
    }

    void dailyBucket() {
        // The four values are given by position, so reading 40 back from churn also guards the
        // order of the fields.
        DailyBucket bucket{utc(2024, 5, 1), 10, 20, 40};
        QCOMPARE(bucket.churn, 40.0);
        DailyBucket other = bucket;
        QCOMPARE(bucket, other);
        other.newMRR += 1;
        QVERIFY(bucket != other);
    }

    void atRiskSubEqualityAndHash() {
        const AtRiskSub a = sampleSub();
        AtRiskSub b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The sample has no link, so setting one is the only difference, and it must reach both
        // equality and the hash.
        b.dashboardURL = QUrl("https://dashboard.stripe.com/subscriptions/sub_1");
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
    }

    // The id is the period's text, an underscore and the threshold cut toward zero. Periods travel
    // as int and are cast back in the test.
    void achievementId_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("id");
        QTest::newRow("day 50") << int(AchievementPeriod::day) << 50.0 << "day_50";
        QTest::newRow("day 2500") << int(AchievementPeriod::day) << 2500.0 << "day_2500";
        QTest::newRow("month million") << int(AchievementPeriod::month) << 1000000.0 << "month_1000000";
        QTest::newRow("fraction cut") << int(AchievementPeriod::week) << 99.9 << "week_99";
        QTest::newRow("negative") << int(AchievementPeriod::day) << -3.7 << "day_-3";
        // Cutting -0.5 gives negative zero, which must appear as 0 without a sign.
        QTest::newRow("negative fraction") << int(AchievementPeriod::day) << -0.5 << "day_0";
        QTest::newRow("negative zero") << int(AchievementPeriod::day) << -0.0 << "day_0";
        // 9.3e18 lies above the largest 64-bit signed integer, about 9.22e18, so a plain cast to
        // that type would be undefined.
        QTest::newRow("past int64") << int(AchievementPeriod::month) << 9.3e18 << "month_9300000000000000000";
        QTest::newRow("nan") << int(AchievementPeriod::day) << std::numeric_limits<double>::quiet_NaN()
                             << "day_nan";
        QTest::newRow("inf") << int(AchievementPeriod::week) << std::numeric_limits<double>::infinity()
                             << "week_inf";
        QTest::newRow("-inf") << int(AchievementPeriod::week) << -std::numeric_limits<double>::infinity()
                              << "week_-inf";
    }
    void achievementId() {
        QFETCH(int, period);
        QFETCH(double, threshold);
        QFETCH(QString, id);
        QCOMPARE((Achievement{AchievementPeriod(period), threshold, utc(2024, 1, 1)}.id()), id);
    }

    void achievementHugeThreshold() {
        // The digits are the exact value of the double nearest to 1e300, which is why they aren't
        // a one followed by zeros.
        const QString id = Achievement{AchievementPeriod::day, 1e300, {}}.id();
        QCOMPARE(id,
                 QStringLiteral("day_"
                                "1000000000000000052504760255204420248704468581108159154915854115511802457988"
                                "9081957863713750804478640437044438328838781769425232353604305756447921847867"
                                "0698284838720092657580373783023379478809005936895323497079994508111903896764"
                                "0880074652742780142494579258788820056842838115669472196386865459400540160"));
        // Four characters for "day_" and 301 digits.
        QCOMPARE(id.size(), 4 + 301);
        const Achievement lowest{AchievementPeriod::day, -std::numeric_limits<double>::max(), {}};
        // The largest double has 309 digits before the point, and the minus sign makes 310.
        QCOMPARE(lowest.id().size(), 4 + 310);
    }

    void achievementEquality() {
        // The date is not part of the id, but it does count for equality and the hash.
        const Achievement a{AchievementPeriod::day, 2500, utc(2024, 1, 1)};
        const Achievement b{AchievementPeriod::day, 2500, utc(2024, 2, 1)};
        QCOMPARE(a.id(), b.id());
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
        QCOMPARE(qHash(a), qHash(Achievement(a)));
    }

    void thresholds() {
        const auto &table = AchievementsState::thresholds();
        QCOMPARE(table.size(), 3);
        // These lists are compared exactly, so adding, removing or reordering a threshold must be
        // matched here.
        QCOMPARE(table[AchievementPeriod::day],
                 (QList<double>{50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000}));
        QCOMPARE(table[AchievementPeriod::week],
                 (QList<double>{500, 1000, 5000, 10000, 25000, 50000, 100000, 250000, 500000}));
        QCOMPARE(table[AchievementPeriod::month], (QList<double>{1000, 5000, 10000, 25000, 50000, 100000,
                                                                 250000, 500000, 1000000, 2500000, 5000000}));
        // The weekly steps go from 1000 straight to 5000, although the daily ones include 2500.
        QVERIFY(!table[AchievementPeriod::week].contains(2500));
    }

    void emptyAchievementsState() {
        const AchievementsState s;
        QVERIFY(s.achievements.isEmpty());
        QCOMPARE(s.bestDayUSD, 0.0);
        QCOMPARE(s.bestWeekUSD, 0.0);
        QCOMPARE(s.bestMonthUSD, 0.0);
        // Before anything is recorded the best amounts are zero and their dates are absent.
        QVERIFY(!s.bestDayDate && !s.bestWeekStartDate && !s.bestMonthStartDate);
        QCOMPARE(s, AchievementsState());
    }
};

// Runs the tests under a core application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
