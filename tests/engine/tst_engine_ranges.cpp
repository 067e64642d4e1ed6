/*
 * Checks how the revenue engine turns a stored feed into days, totals and the menu bar label, and
 * tests its static helpers for merging events and building Stripe links. Most tests store a feed
 * in an EngineRig, call start(), set preferences or an account filter and then compare buckets(),
 * totals() and menubarLabel(). Days are those of the rig's calendar, which runs on Berlin time, so
 * expected midnights lie at 22:00 or 23:00 UTC of the day before. Two sources of days are
 * compared: the stored series of 95 days, which includes days without events, and days computed
 * from the feed for custom ranges and account filters, which has just days with events.
 */
#include "EngineRig.h"

#include "model/CurrencyConverter.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

// Lets QtTest carry a TimeRange in a data column. The macro specialises a Qt template, so it has
// to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(quillfen::TimeRange)

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z"); // 14:00 in Berlin

// Takes the moment and the time zone from the rig's clock, not from the machine, so the defaults
// agree with the day limits the engine works with. Tests then change just the fields they are
// about.
Preferences preferencesFor(const EngineRig &rig) {
    return Preferences::defaults(rig.clock.now(), rig.clock.calendar().zone());
}

// "id@minutes:usd" items, comma-separated; minutes after `now`, usd the amount.
QList<PaymentEvent> events(const QString &text) {
    // Keeps the order of the text and doesn't sort, so that a test can pass in an unsorted feed.
    // Skipping empty parts makes "" an empty list. "b@-10:1" gives the id b, ten minutes before
    // `now`, with 1 dollar.
    QList<PaymentEvent> list;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString id = item.section(u'@', 0, 0);
        const QString rest = item.section(u'@', 1);
        const qint64 minutes = rest.section(u':', 0, 0).toLongLong();
        const double usd = rest.section(u':', 1).toDouble();
        list.append(makeEvent(id, now.addSecs(minutes * 60), RevenueKind::new_, usd));
    }
    return list;
}

// The reverse of events(): a list built from "b@-10:1,c@-20:5" reads the same again. Seconds are
// cut to whole minutes, so it suits dates that lie full minutes from `now`.
QString describe(const QList<PaymentEvent> &list) {
    QStringList items;
    for (const PaymentEvent &e : list)
        items.append(QStringLiteral("%1@%2:%3").arg(e.id).arg(now.secsTo(e.date) / 60).arg(e.usdAmount));
    return items.join(u',');
}

// Churn is added, not taken off, so that an event counted under any of the three heads shows in
// the result.
double sum(const QList<DailyBucket> &buckets) {
    double total = 0;
    for (const DailyBucket &b : buckets)
        total += b.newMRR + b.recurringMRR + b.churn;
    return total;
}

} // namespace

class EngineRangesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Presets start at a Berlin midnight and end at the current moment: "last 7 days" on 15 May
    // starts on 8 May at 00:00, which is 22:00 UTC on 7 May. A custom range is widened to whole
    // days, so an end at 05:00 UTC on 10 May becomes 23:59:59 Berlin time of that day.
    void rangeStartAndEnd_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::newRow("month to date") << now << TimeRange::mtd << utc("2024-04-30T22:00:00Z") << now;
        QTest::newRow("month to date on the first")
            << utc("2024-05-01T00:30:00Z") << TimeRange::mtd << utc("2024-04-30T22:00:00Z")
            << utc("2024-05-01T00:30:00Z");
        QTest::newRow("last 7 days") << now << TimeRange::last7Days << utc("2024-05-07T22:00:00Z") << now;
        QTest::newRow("last 30 days") << now << TimeRange::last30Days << utc("2024-04-14T22:00:00Z") << now;
        // Across the change to summer time: calendar days, not 90 times 24 hours.
        QTest::newRow("last 90 days") << now << TimeRange::last90Days << utc("2024-02-14T23:00:00Z") << now;
        // The custom range runs from 2024-05-01T10:00Z to 2024-05-10T05:00Z.
        QTest::newRow("custom") << now << TimeRange::custom << utc("2024-04-30T22:00:00Z")
                                << utc("2024-05-10T21:59:59Z");
    }
    void rangeStartAndEnd() {
        QFETCH(QDateTime, moment);
        QFETCH(TimeRange, range);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        EngineRig rig(moment);
        RevenueEngine &engine = rig.start();
        Preferences preferences = preferencesFor(rig);
        // Set for the preset rows as well, which shows that the custom dates don't affect them.
        preferences.customRangeStart = utc("2024-05-01T10:00:00Z");
        preferences.customRangeEnd = utc("2024-05-10T05:00:00Z");
        engine.setPreferences(preferences);
        QCOMPARE(engine.startDate(range), start);
        QCOMPARE(engine.endDate(range), end);
    }

    // The start day and today both count, so "last 7 days" has 8 days and "last 90 days" has 91.
    // Month to date on 15 May has 15, and on the first just one.
    void storedSeriesAnswersPresetRanges_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<int>("days");
        QTest::newRow("last 7 days") << now << TimeRange::last7Days << 8;
        QTest::newRow("last 30 days") << now << TimeRange::last30Days << 31;
        QTest::newRow("last 90 days") << now << TimeRange::last90Days << 91;
        QTest::newRow("month to date") << now << TimeRange::mtd << 15;
        QTest::newRow("month to date on the first") << utc("2024-05-01T00:30:00Z") << TimeRange::mtd << 1;
    }
    void storedSeriesAnswersPresetRanges() {
        QFETCH(QDateTime, moment);
        QFETCH(TimeRange, range);
        QFETCH(int, days);
        EngineRig rig(moment);
        RevenueEngine &engine = rig.start();
        // The feed is empty, yet the series has its 95 days: a day without events gets a bucket of
        // zeros. The longest preset needs 91 of them and so fits inside.
        engine.rebuildBucketsFromFeed();
        QCOMPARE(engine.dailyBuckets().size(), 95);
        const QList<DailyBucket> buckets = engine.buckets(range);
        QCOMPARE(buckets.size(), days);
        // Buckets run from the oldest day to the newest, so the last one is today in Berlin, also
        // in the row where UTC has just passed midnight.
        QCOMPARE(buckets.constLast().date, rig.clock.calendar().startOfDay(moment));
        QCOMPARE(engine.totals(range), Totals());
        QCOMPARE(engine.menubarLabel(), CurrencyConverter::formatCompact(0, "USD"));
    }

    // In spring the day runs from 23:00 UTC to 22:00 UTC, in autumn from 22:00 to 23:00. Adding 24
    // hours to find the next midnight would miss it by an hour in both rows.
    void daysFollowTheZoneAcrossDst_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QDateTime>("dayStart");
        QTest::addColumn<QDateTime>("nextDay");
        QTest::newRow("23-hour day in spring")
            << utc("2024-04-10T10:00:00Z") << utc("2024-03-30T23:00:00Z") << utc("2024-03-31T22:00:00Z");
        QTest::newRow("25-hour day in autumn")
            << utc("2024-11-05T10:00:00Z") << utc("2024-10-26T22:00:00Z") << utc("2024-10-27T23:00:00Z");
    }
    void daysFollowTheZoneAcrossDst() {
        QFETCH(QDateTime, moment);
        QFETCH(QDateTime, dayStart);
        QFETCH(QDateTime, nextDay);
        EngineRig rig(moment);
        // The events sit on both sides of the two midnights, one second apart. The amounts share
        // no digit position, so a wrong total shows which event slipped into the wrong day: 1020
        // in place of 20 would mean that the next midnight was counted here.
        rig.storeFeed({makeEvent("next day", nextDay, RevenueKind::new_, 1000),
                       makeEvent("last second", nextDay.addSecs(-1), RevenueKind::new_, 20),
                       makeEvent("first moment", dayStart, RevenueKind::recurring, 3),
                       makeEvent("day before", dayStart.addSecs(-1), RevenueKind::new_, 400)});
        RevenueEngine &engine = rig.start();

        const QList<DailyBucket> stored = engine.dailyBuckets();
        QCOMPARE(stored.size(), 95);
        qsizetype at = -1;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            // Each date has to be a midnight of the zone, and the strict order below rules out a
            // day listed twice or out of turn.
            QCOMPARE(stored.at(i).date, rig.clock.calendar().startOfDay(stored.at(i).date));
            if (i > 0)
                QVERIFY(stored.at(i - 1).date < stored.at(i).date);
            if (stored.at(i).date == dayStart)
                at = i;
        }
        // Shows that the day was found and that one stands before it, which the lookup at `at - 1`
        // needs. A day after it exists because `moment` is more than a week later.
        QVERIFY(at > 0);
        QCOMPARE(stored.at(at), (DailyBucket{dayStart, 20, 3, 0}));
        QCOMPARE(stored.at(at + 1).date, nextDay);
        QCOMPARE(stored.at(at + 1).newMRR, 1000.0);
        QCOMPARE(stored.at(at - 1).newMRR, 400.0);

        // Computed from the feed, the days are the same.
        Preferences custom = preferencesFor(rig);
        // The three extra days hold no events. As custom ranges leave such days out, three buckets
        // come back: the day itself and its two neighbours.
        custom.customRangeStart = dayStart.addDays(-3);
        custom.customRangeEnd = nextDay.addDays(3);
        engine.setPreferences(custom);
        const QList<DailyBucket> computed = engine.buckets(TimeRange::custom);
        QCOMPARE(computed.size(), 3);
        QCOMPARE(computed.at(1), (DailyBucket{dayStart, 20, 3, 0}));
        QCOMPARE(computed.at(2).date, nextDay);
    }

    // The bounds lie at 10:00 local time, yet the event at midnight of the first day and the one
    // in the last second of the last day count: the range covers whole days. The amounts 1, 10 and
    // 100 tell from the total which events were taken. A start after the end gives no days and no
    // error.
    void customRangeBounds_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("days");
        // Events: 1 at 2024-05-02 00:00 local, 10 at 2024-05-05 23:59:59 local, 100 at 2024-05-06 00:00
        // local.
        QTest::newRow("both ends inclusive")
            << utc("2024-05-02T08:00:00Z") << utc("2024-05-05T08:00:00Z") << 11.0 << 2;
        QTest::newRow("the next day is out")
            << utc("2024-05-03T08:00:00Z") << utc("2024-05-05T08:00:00Z") << 10.0 << 1;
        QTest::newRow("start after end")
            << utc("2024-05-06T08:00:00Z") << utc("2024-05-02T08:00:00Z") << 0.0 << 0;
    }
    void customRangeBounds() {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(double, total);
        QFETCH(int, days);
        EngineRig rig(now);
        rig.storeFeed({makeEvent("c", utc("2024-05-05T22:00:00Z"), RevenueKind::new_, 100),
                       makeEvent("b", utc("2024-05-05T21:59:59Z"), RevenueKind::recurring, 10),
                       makeEvent("a", utc("2024-05-01T22:00:00Z"), RevenueKind::new_, 1)});
        RevenueEngine &engine = rig.start();
        Preferences custom = preferencesFor(rig);
        custom.customRangeStart = from;
        custom.customRangeEnd = to;
        // The label follows the selected range; without this it would show another range than the
        // one tested.
        custom.selectedRange = TimeRange::custom;
        engine.setPreferences(custom);

        const Totals totals = engine.totals(TimeRange::custom);
        // Event b is `recurring` and the others are `new_`, so both fields are needed to reach the
        // expected total.
        QCOMPARE(totals.newMRR + totals.recurringMRR, total);
        QCOMPARE(engine.buckets(TimeRange::custom).size(), days);
        QCOMPARE(engine.menubarLabel(), CurrencyConverter::formatCompact(total, "USD"));
    }

    void kindsCountWhereTheyBelong() {
        EngineRig rig(now);
        // Failed payments and refunds have the largest amounts, so counting either in a total
        // would show at once. They stay in the feed but add nothing to totals or days.
        rig.storeFeed({makeEvent("new", now.addSecs(-10), RevenueKind::new_, 100),
                       makeEvent("recurring", now.addSecs(-20), RevenueKind::recurring, 50),
                       makeEvent("churn", now.addSecs(-30), RevenueKind::churn, 30),
                       makeEvent("failed", now.addSecs(-40), RevenueKind::failed, 7000),
                       makeEvent("refund", now.addSecs(-50), RevenueKind::refund, 8000)});
        RevenueEngine &engine = rig.start();
        QCOMPARE(engine.totals(TimeRange::mtd), (Totals{100, 50, 30}));
        QCOMPARE(engine.dailyBuckets().constLast(),
                 (DailyBucket{rig.clock.calendar().startOfDay(now), 100, 50, 30}));
        // Churn is shown on its own, never taken off the label's total.
        QCOMPARE(engine.menubarLabel(), CurrencyConverter::formatCompact(150, "USD"));

        Preferences privacy = preferencesFor(rig);
        // In privacy mode the label is a mask that depends on the dashboard currency alone, not on
        // the amount.
        privacy.privacyMode = true;
        privacy.dashboardCurrency = "EUR";
        engine.setPreferences(privacy);
        QCOMPARE(engine.menubarLabel(), CurrencyConverter::mask("EUR"));
    }

    void accountFilterAnswersFromTheFeed() {
        EngineRig rig(now);
        const Account myAccount = paypalAccount("Mine");
        const QUuid mine = myAccount.id;
        const QUuid theirs = QUuid::createUuid();
        rig.storeAccounts({myAccount});
        // Two events per sum are kept apart by size: 10 and 4 belong to the account, 1000 and 2000
        // to the other id. "mine long ago" lies 40 days back, inside the 90-day range but outside
        // the 7-day one.
        rig.storeFeed({makeEvent("mine today", now.addSecs(-60), RevenueKind::new_, 10, mine),
                       makeEvent("theirs today", now.addSecs(-120), RevenueKind::new_, 1000, theirs),
                       makeEvent("my failure", now.addDays(-2), RevenueKind::failed, 5, mine),
                       makeEvent("theirs earlier", now.addDays(-3), RevenueKind::recurring, 2000, theirs),
                       makeEvent("mine long ago", now.addDays(-40), RevenueKind::recurring, 4, mine)});
        RevenueEngine &engine = rig.start();
        // Without a filter the stored series answers, with a bucket for each of the 8 days. With
        // the filter set below, the same range gives two.
        QCOMPARE(engine.buckets(TimeRange::last7Days).size(), 8);
        const QString allLabel = engine.menubarLabel();

        engine.setSelectedAccountFilter(mine);
        const QList<DailyBucket> days = engine.buckets(TimeRange::last7Days);
        const Calendar calendar = rig.clock.calendar();
        // The day of the failed payment is listed with zeros: the event makes the day appear
        // although its amount isn't counted.
        QCOMPARE(days, (QList<DailyBucket>{{calendar.startOfDay(now.addDays(-2)), 0, 0, 0},
                                           {calendar.startOfDay(now), 10, 0, 0}}));
        QCOMPARE(engine.totals(TimeRange::last7Days), (Totals{10, 0, 0}));
        QCOMPARE(engine.totals(TimeRange::last90Days), (Totals{10, 4, 0}));
        QCOMPARE(engine.menubarLabel(), CurrencyConverter::formatCompact(10, "USD"));
        QVERIFY(engine.menubarLabel() != allLabel);
        QList<QString> filtered;
        for (const PaymentEvent &e : engine.filteredFeed())
            filtered.append(e.id);
        // The filter keeps the order of the feed, newest first, and failed payments stay visible
        // here.
        QCOMPARE(filtered, (QList<QString>{"mine today", "my failure", "mine long ago"}));

        // Clearing the filter brings back the whole feed, which also shows that filtering left the
        // stored events untouched.
        engine.setSelectedAccountFilter(std::nullopt);
        QCOMPARE(engine.filteredFeed(), engine.feed());
    }

    // A filter naming no account (removed, or an id no account ever had) counts
    // every account, as its label "All accounts" says; it holds again once an
    // account with that id exists. Disabled accounts still filter.
    void filterOnAnUnknownAccountCountsEveryAccount_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("filters");
        QTest::newRow("no account has the id") << "none" << false;
        QTest::newRow("a disabled account has it") << "disabled" << true;
        QTest::newRow("an enabled account has it") << "enabled" << true;
    }
    void filterOnAnUnknownAccountCountsEveryAccount() {
        QFETCH(QString, account);
        QFETCH(bool, filters);
        EngineRig rig(now);
        // Made in each row, since its id is used for the events and the filter; in the row "none"
        // it is just not stored as an account.
        Account gone = paypalAccount("Gone");
        gone.enabled = account != "disabled";
        const Account other = paypalAccount("Other");
        rig.storeAccounts(account == "none" ? QList<Account>{other} : QList<Account>{gone, other});
        rig.storeFeed({makeEvent("gone today", now.addSecs(-60), RevenueKind::new_, 10, gone.id),
                       makeEvent("other today", now.addSecs(-120), RevenueKind::recurring, 1000, other.id),
                       makeEvent("other churn", now.addDays(-3), RevenueKind::churn, 30, other.id)});
        RevenueEngine &engine = rig.start();
        // Read before the filter is set, as the measure for the label of all accounts.
        const QString allLabel = engine.menubarLabel();
        Preferences preferences = preferencesFor(rig);
        // The custom range takes in the same three events as the last 7 days. The loop below can
        // thus expect equal results from the stored series and from the days computed out of the
        // feed.
        preferences.customRangeStart = now.addDays(-5);
        preferences.customRangeEnd = now;
        engine.setPreferences(preferences);

        engine.setSelectedAccountFilter(gone.id);
        QList<QString> ids;
        for (const PaymentEvent &e : engine.filteredFeed())
            ids.append(e.id);
        for (const TimeRange range : {TimeRange::last7Days, TimeRange::custom}) {
            // Without a working filter the sum is 10 + 1000 + 30 = 1040, with it just the 10 of
            // the account.
            const Totals expected = filters ? Totals{10, 0, 0} : Totals{10, 1000, 30};
            QCOMPARE(engine.totals(range), expected);
            QCOMPARE(sum(engine.buckets(range)), filters ? 10.0 : 1040.0);
        }
        const QList<QString> expectedIds = filters ? QList<QString>{"gone today"}
                                                   : QList<QString>{"gone today", "other today", "other churn"};
        QCOMPARE(ids, expectedIds);
        // The label must equal the one for all accounts exactly when the filter doesn't hold.
        QCOMPARE(engine.menubarLabel() == allLabel, !filters);
        if (filters)
            return;

        // The account comes back (or is added under that id): the filter holds again.
        QSignalSpy labels(&engine, &RevenueEngine::menubarLabelChanged);
        // Storing the account is enough: the filter's id was kept all along and isn't set again.
        // The label's value changes with it, so the signal has to fire, or a display would keep
        // the old amount.
        QVERIFY(await(engine.upsertAccount(gone)));
        QVERIFY(!labels.isEmpty());
        QCOMPARE(engine.totals(TimeRange::last7Days), (Totals{10, 0, 0}));
        QCOMPARE(engine.filteredFeed().size(), 1);
        QCOMPARE(engine.selectedAccountFilter(), std::optional(gone.id));
    }

    // The series holds today and the 94 days before it. An event one second before the oldest day,
    // or one from tomorrow, is left out of the days but remains in the feed, so the sum is 10
    // while the feed has 3 entries.
    void storedSeriesCoversNinetyFiveDays() {
        EngineRig rig(now);
        const Calendar calendar = rig.clock.calendar();
        const QDateTime today = calendar.startOfDay(now);
        rig.storeFeed(
            {makeEvent("tomorrow", today.addDays(1).addSecs(3600), RevenueKind::new_, 1),
             makeEvent("oldest day kept", *calendar.addDays(today, -94), RevenueKind::new_, 10),
             makeEvent("a day too old", calendar.addDays(today, -94)->addSecs(-1), RevenueKind::new_, 100)});
        RevenueEngine &engine = rig.start();
        QCOMPARE(engine.dailyBuckets().constFirst().date, *calendar.addDays(today, -94));
        QCOMPARE(sum(engine.dailyBuckets()), 10.0);
        QCOMPARE(engine.feed().size(), 3);
    }

    void mergeFetched_data() {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QString>("merged");
        // The cutoff is 1000 minutes before now.
        QTest::newRow("new events join in date order") << "b@-10:1,a@-30:1"
                                                       << "c@-20:5"
                                                       << "b@-10:1,c@-20:5,a@-30:1";
        // The stored b is dropped along with its date: the new one at -5 moves ahead of a, so the
        // replacement is placed anew and not written over the old position.
        QTest::newRow("a fetched event replaces the stored one") << "a@-10:1,b@-20:1"
                                                                 << "b@-5:9"
                                                                 << "b@-5:9,a@-10:1";
        // "Later" means the place in the fetched list, not the date: the second a wins although
        // its date is five minutes older.
        QTest::newRow("of two fetched the later wins") << ""
                                                       << "a@-10:1,a@-15:2"
                                                       << "a@-15:2";
        // The cutoff applies to stored and fetched events alike: -1000 lies on it and stays, -1001
        // is dropped from both lists.
        QTest::newRow("retention keeps the cutoff itself") << "a@-1000:1,b@-1001:1"
                                                           << "c@-1001:1,d@-1000:2"
                                                           << "a@-1000:1,d@-1000:2";
        // Here the first entry wins, the reverse of the rule for fetched events.
        QTest::newRow("a stored id twice is kept once") << "a@-10:1,a@-20:2"
                                                        << ""
                                                        << "a@-10:1";
        QTest::newRow("an unsorted feed comes out sorted") << "a@-30:1,b@-10:1"
                                                           << ""
                                                           << "b@-10:1,a@-30:1";
        // The feed falls into three stretches that are each newest first: a, then b and c, then d
        // and e. The merge has to join more than two of them.
        QTest::newRow("a feed of several runs comes out sorted") << "a@-30:1,b@-10:1,c@-40:1,d@-5:1,e@-50:1"
                                                                 << ""
                                                                 << "d@-5:1,b@-10:1,a@-30:1,c@-40:1,e@-50:1";
        // The fetched list holds the stretches a b, c d and e f. Events b, d and f share the date
        // -30 and must keep that order; their amounts 1, 2 and 3 would show a swap.
        QTest::newRow("the accounts' runs merge, equal dates in fetched order")
            << "" << "a@-10:1,b@-30:1,c@-5:1,d@-30:2,e@-20:1,f@-30:3"
            << "c@-5:1,a@-10:1,e@-20:1,b@-30:1,d@-30:2,f@-30:3";
    }
    void mergeFetched() {
        QFETCH(QString, feed);
        QFETCH(QString, fetched);
        QFETCH(QString, merged);
        // Needs no rig, because mergeFetched() is static and takes the cutoff as an argument.
        // Comparing text rather than lists makes a failure readable.
        QCOMPARE(
            describe(RevenueEngine::mergeFetched(events(feed), events(fetched), now.addSecs(-1000 * 60))),
            merged);
    }

    void stripeLinks_data() {
        QTest::addColumn<std::optional<QString>>("stripeAccountId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("no account id") << std::optional<QString>() << "payments/ch_1"
                                       << "https://dashboard.stripe.com/payments/ch_1";
        // An empty id counts as none; otherwise the link would have an empty segment and two
        // slashes in a row.
        QTest::newRow("empty account id") << std::optional<QString>("") << "invoices/in_1"
                                          << "https://dashboard.stripe.com/invoices/in_1";
        QTest::newRow("with account id") << std::optional<QString>("acct_9") << "subscriptions/sub_1"
                                         << "https://dashboard.stripe.com/acct_9/subscriptions/sub_1";
        // The account id is escaped inside stripeURL(), but the path comes in ready made, since
        // its own slash has to remain. Whoever builds a path therefore passes each id through
        // pathSegment(): "a b/?#" becomes "a%20b%2F%3F%23" and can't open a new segment, a query
        // or a fragment.
        QTest::newRow("ids escaped as one segment")
            << std::optional<QString>("acct/../x")
            << QStringLiteral("payments/") + RevenueEngine::pathSegment("a b/?#")
            << "https://dashboard.stripe.com/acct%2F..%2Fx/payments/a%20b%2F%3F%23";
    }
    // The dashboard's base is a setting; with or without a closing slash it gives one.
    void stripeLinksOnAnotherBase_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("without slash") << "https://dashboard.example.test";
        QTest::newRow("with slash") << "https://dashboard.example.test/";
    }
    void stripeLinksOnAnotherBase() {
        QFETCH(QString, base);
        Account account;
        // emplace, not =: GCC 12 with the sanitizers warns of the assignment's swap into an empty optional.
        account.stripeAccountId.emplace(QStringLiteral("acct_9"));
        // The third argument replaces the default base, which the test below uses by leaving it
        // out. Both rows expect the same link, so exactly one slash follows the host.
        const std::optional<QUrl> link = RevenueEngine::stripeURL(account, "payments/ch_1", QUrl(base));
        QVERIFY(link);
        QCOMPARE(link->toString(QUrl::FullyEncoded), "https://dashboard.example.test/acct_9/payments/ch_1");
    }
    void stripeLinks() {
        QFETCH(std::optional<QString>, stripeAccountId);
        QFETCH(QString, path);
        QFETCH(QString, url);
        Account account;
        account.stripeAccountId = stripeAccountId;
        const std::optional<QUrl> link = RevenueEngine::stripeURL(account, path);
        QVERIFY(link);
        // The fully encoded form is compared because QUrl's default text shows "%20" as a blank
        // and would hide whether the escaping is right.
        QCOMPARE(link->toString(QUrl::FullyEncoded), url);
    }
};

QTEST_GUILESS_MAIN(EngineRangesTest)
#include "tst_engine_ranges.moc"
