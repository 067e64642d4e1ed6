// The drill-down by customer: grouping and texts as tables, and the real pane
// shown by ContentView for each kind.

#include "ui/frame/AppPane.h"
#include "ui/panes/dashboard/DrillDownModel.h"
#include "support/view/ViewRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

// The data tables below use these enums as column types, and QTest keeps each cell by its
// metatype, so addColumn and QFETCH need them declared.
Q_DECLARE_METATYPE(quillfen::TimeRange)

Q_DECLARE_METATYPE(quillfen::RevenueKind)
Q_DECLARE_METATYPE(quillfen::ui::Kind)

namespace {

// A fixed noon keeps the date tables independent of the clock. Noon also leaves room for an event
// less than 24 hours old that still falls on the day before.
const QDateTime now = utc("2024-05-15T12:00:00Z");

// A null email leaves customerEmail unset, while "" sets an empty address; the grouping table
// needs both cases. The description becomes "Plan " plus the id, which is the name expected for a
// group without an address.
PaymentEvent paid(const char *id, const char *iso, double usd, const char *email = nullptr,
                   RevenueKind kind = RevenueKind::recurring) {
    PaymentEvent e = makeEvent(QString::fromLatin1(id), utc(iso), kind, usd);
    if (email)
        e.customerEmail = QString::fromLatin1(email);
    e.description = QStringLiteral("Plan ") + QString::fromLatin1(id);
    return e;
}

// Keeps the order of the events, so a comparison of the lists checks the sorting as well as which
// events were kept.
QStringList ids(const QList<PaymentEvent> &events) {
    QStringList list;
    for (const PaymentEvent &e : events)
        list << e.id;
    return list;
}

// The pane of one kind over one account and a stored feed.
struct DrillScene {
    ViewRig view;
    Account account = stripeAccount("Shop");
    // Accounts and feed are stored before the engine starts, because the engine reads them from
    // the store. The pane is chosen only after ContentView is shown, since the navigator is read
    // from that item. The feed is taken by value because the loop writes to it.
    explicit DrillScene(QList<PaymentEvent> feed, Kind kind) {
        view.rig.storeAccounts({account});
        // The events are made without this scene's account, so each gets its id here; the account
        // name and badge letter expected in the rows depend on that link.
        for (PaymentEvent &e : feed)
            e.accountId = account.id;
        view.rig.storeFeed(feed);
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        content->property("navigator").value<Navigator *>()->showDrillDown(kind);
        view.settle();
    }
    Navigator *navigator() { return view.root()->property("navigator").value<Navigator *>(); }
    // Collects the texts of visible items only. A row can hold an item that it does not show, such
    // as a customer name beside an address, and those must not enter the compared lists.
    QStringList texts(const char *name) {
        QStringList list;
        for (QQuickItem *item : view.findAll(QString::fromLatin1(name)))
            if (item->isVisible())
                list << item->property("text").toString();
        return list;
    }
};

// In the month up to 15 May the recurring events are r1 and r2, one customer in two spellings with
// 100 + 50 = 150, and r3 without an address with 120. n1 is of another kind, and old lies before 1
// May; its 999 would stand out in a total that ignored the range.
QList<PaymentEvent> shopFeed() {
    PaymentEvent linked = paid("r1", "2024-05-14T10:00:00Z", 100, "Ann@Example.com");
    linked.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/invoices/in_1"));
    return {linked, paid("r2", "2024-05-03T10:00:00Z", 50, "ann@example.com"),
            paid("r3", "2024-05-10T10:00:00Z", 120, nullptr), paid("n1", "2024-05-15T09:00:00Z", 49, "bo@example.com",
                                                                    RevenueKind::new_),
            paid("old", "2024-04-20T10:00:00Z", 999, "ann@example.com")};
}

} // namespace

// QTest runs the private slots as tests, with initTestCase before the others. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row.
class tst_drilldown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expected texts such as "8:15 AM" and "$150" follow US English formats, so the default locale
    // is set and the machine's own does not matter.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // From the range's start on (inclusive), of the kind only, newest first;
    // equal dates keep the feed's order.
    void events() {
        // The feed is deliberately out of order: b of the 9th has to move ahead of a and c, which
        // share the 2nd. n is the newest but of another kind, start lies exactly on the boundary,
        // and before misses it by one second.
        const QList<PaymentEvent> feed = {paid("a", "2024-05-02T00:00:00Z", 1), paid("b", "2024-05-09T00:00:00Z", 1),
                                          paid("c", "2024-05-02T00:00:00Z", 1),
                                          paid("n", "2024-05-10T00:00:00Z", 1, nullptr, RevenueKind::new_),
                                          paid("start", "2024-05-01T00:00:00Z", 1),
                                          paid("before", "2024-04-30T23:59:59Z", 1)};
        QCOMPARE(ids(DrillDownModel::eventsOf(feed, RevenueKind::recurring, utc("2024-05-01T00:00:00Z"))),
                 (QStringList{"b", "a", "c", "start"}));
    }

    void groups_data() {
        QTest::addColumn<QList<PaymentEvent>>("events"); // newest first
        QTest::addColumn<QStringList>("groups");         // "displayName count total"
        // The totals add up to 10 + 5 = 15. The input is newest first, so the first spelling met
        // is the one to show.
        QTest::newRow("addresses differing in case merge, newest's case shown")
            << QList<PaymentEvent>{paid("1", "2024-05-10T00:00:00Z", 10, "Ann@Example.com"),
                                   paid("2", "2024-05-09T00:00:00Z", 5, "ann@example.COM")}
            << QStringList{"Ann@Example.com 2 15"};
        // Without an address each event forms its own group, named by its description. The 20 then
        // goes ahead of the 10 although its event is older.
        QTest::newRow("no address never merges")
            << QList<PaymentEvent>{paid("1", "2024-05-10T00:00:00Z", 10), paid("2", "2024-05-09T00:00:00Z", 20)}
            << QStringList{"Plan 2 1 20", "Plan 1 1 10"};
        // Here customerEmail is set but empty. Using it as a key would merge the two events into
        // one group of 20; instead they stay apart, and their equal totals keep the input order.
        QTest::newRow("an empty address is none")
            << QList<PaymentEvent>{paid("1", "2024-05-10T00:00:00Z", 10, ""), paid("2", "2024-05-09T00:00:00Z", 10, "")}
            << QStringList{"Plan 1 1 10", "Plan 2 1 10"};
        QTest::newRow("largest total first, equal totals keep their order")
            << QList<PaymentEvent>{paid("1", "2024-05-10T00:00:00Z", 10, "a@x.io"),
                                   paid("2", "2024-05-09T00:00:00Z", 30, "b@x.io"),
                                   paid("3", "2024-05-08T00:00:00Z", 10, "c@x.io")}
            << QStringList{"b@x.io 1 30", "a@x.io 1 10", "c@x.io 1 10"};
        // NaN compares false with any number, so a plain "greater than" gives a sort no consistent
        // order. The row has the NaN event first in the input and expects it behind the 5.
        QTest::newRow("a total that is not a number sorts last")
            << QList<PaymentEvent>{paid("1", "2024-05-10T00:00:00Z", std::numeric_limits<double>::quiet_NaN(), "a@x.io"),
                                   paid("2", "2024-05-09T00:00:00Z", 5, "b@x.io")}
            << QStringList{"b@x.io 1 5", "a@x.io 1 nan"};
    }
    void groups() {
        QFETCH(QList<PaymentEvent>, events);
        QFETCH(QStringList, groups);
        QStringList made;
        // Each group is flattened into one string, so that a failure shows name, count and total
        // together. A whole total prints without decimals, 15.0 as "15".
        for (const DrillDownModel::CustomerGroup &group : DrillDownModel::groupsOf(events))
            made << QStringLiteral("%1 %2 %3").arg(group.displayName).arg(group.count).arg(group.totalUSD);
        QCOMPARE(made, groups);
    }

    void countsText_data() {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("text");
        // Zero takes the plural, and each noun follows its own count.
        QTest::newRow("none") << 0 << 0 << "0 unique customers · 0 events";
        QTest::newRow("one") << 1 << 1 << "1 unique customer · 1 event";
        QTest::newRow("many") << 3 << 7 << "3 unique customers · 7 events";
    }
    void countsText() {
        QFETCH(int, groups);
        QFETCH(int, events);
        QFETCH(QString, text);
        QCOMPARE(DrillDownModel::countsText(groups, events), text);
    }

    void dateLabel_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("earlier today") << "2024-05-15T08:15:00Z" << "Today 8:15 AM";
        // 22:00 on the 14th is only 14 hours before now, yet it is labelled by its calendar day
        // and not by the elapsed hours.
        QTest::newRow("yesterday, under 24 hours") << "2024-05-14T22:00:00Z" << "Yesterday";
        QTest::newRow("six days") << "2024-05-09T12:00:00Z" << "6 days ago";
        QTest::newRow("after today") << "2024-05-17T12:00:00Z" << "in 2 days";
        // Seven full days is where the relative wording ends: six days still reads "6 days ago",
        // while this one gets month and day.
        QTest::newRow("exactly seven days") << "2024-05-08T12:00:00Z" << "May 8";
    }
    void dateLabel() {
        QFETCH(QString, date);
        QFETCH(QString, text);
        // The current instant and the zone are passed in, so neither the system clock nor the
        // local time zone affects the result. The temporary byte array lives until the whole call
        // has ended, which keeps its pointer valid.
        QCOMPARE(DrillDownModel::dateLabel(utc(date.toLatin1().constData()), now, QTimeZone::utc()), text);
    }

    void amountText_data() {
        QTest::addColumn<RevenueKind>("kind");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("recurring") << RevenueKind::recurring << false << 150.0 << "$150";
        QTest::newRow("churn has a sign") << RevenueKind::churn << false << 30.0 << "-$30";
        // Privacy replaces the number and also drops the minus sign of churn. The mask takes its
        // symbol from the group's currency, here EUR.
        QTest::newRow("privacy: the group's own currency") << RevenueKind::churn << true << 30.0 << "€••••";
        // A total that is not finite gives an empty text, without even the sign that churn
        // otherwise has.
        QTest::newRow("not finite") << RevenueKind::churn << false << std::numeric_limits<double>::infinity() << "";
    }
    void amountText() {
        QFETCH(RevenueKind, kind);
        QFETCH(bool, privacy);
        QFETCH(double, total);
        QFETCH(QString, text);
        DrillDownModel::CustomerGroup group;
        group.totalUSD = total;
        // The currency is EUR in all rows, yet the rows without privacy expect "$": totalUSD is
        // shown in dollars, and the group's currency matters only for the mask.
        group.currency = QStringLiteral("EUR");
        Preferences preferences;
        preferences.privacyMode = privacy;
        QCOMPARE(DrillDownModel::amountText(group, kind, preferences), text);
    }

    // Each kind's title; with nothing of the kind, the summary of zero and the
    // empty text, no rows.
    void emptyKinds_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("empty");
        QTest::newRow("churn") << Kind::Churn << "Canceled subscriptions" << "No canceled subscriptions in this range.";
        QTest::newRow("failed") << Kind::Failed << "Failed payments" << "No failed payments in this range.";
        QTest::newRow("refund") << Kind::Refund << "Refunds" << "No refunds in this range.";
    }
    void emptyKinds() {
        QFETCH(Kind, kind);
        QFETCH(QString, title);
        QFETCH(QString, empty);
        // The shop feed holds only recurring and new events, so each of the three kinds in the
        // table finds nothing although the feed is not empty.
        DrillScene scene(shopFeed(), kind);
        QCOMPARE(scene.view.text("drillDownTitle"), title);
        QCOMPARE(scene.view.text("drillDownRange"), "THIS MONTH");
        QCOMPARE(scene.view.text("drillDownTotal"), "$0");
        QCOMPARE(scene.view.text("drillDownCounts"), "0 unique customers · 0 events");
        QVERIFY(scene.view.shown("drillDownEmpty"));
        QCOMPARE(scene.view.text("drillDownEmptyText"), empty);
        // findAll also returns hidden items, so this asks that no row exists at all, which is
        // stricter than none being visible.
        QVERIFY(scene.view.findAll(QStringLiteral("drillDownRow")).isEmpty());
    }

    // The summary card heads its range in capitals, following the selection.
    void rangeHeading_data() {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QString>("heading");
        QTest::newRow("this month") << TimeRange::mtd << "THIS MONTH";
        QTest::newRow("7 days") << TimeRange::last7Days << "LAST 7 DAYS";
        QTest::newRow("90 days") << TimeRange::last90Days << "LAST 90 DAYS";
        QTest::newRow("custom") << TimeRange::custom << "CUSTOM RANGE";
    }
    void rangeHeading() {
        QFETCH(TimeRange, range);
        ViewRig view;
        RevenueEngine &engine = view.startEngine();
        DrillDownModel model;
        model.setEngine(&engine);
        // The spy is attached after setEngine, so it records only what the change of preferences
        // below sets off.
        QSignalSpy changed(&model, &DrillDownModel::changed);
        Preferences preferences = engine.preferences();
        preferences.selectedRange = range;
        engine.setPreferences(preferences);
        QVERIFY(!changed.isEmpty());
        QTEST(model.rangeHeading(), "heading");
    }

    // The recurring renewals of the month by customer.
    void recurringByCustomer() {
        DrillScene scene(shopFeed(), Kind::Recurring);
        ViewRig &view = scene.view;
        QCOMPARE(view.text("drillDownTitle"), "Recurring renewals");
        // 100 + 50 + 120 from r1, r2 and r3; the 49 of n1 and the 999 of old stay out.
        QCOMPARE(view.text("drillDownTotal"), "$270");
        QCOMPARE(view.text("drillDownCounts"), "2 unique customers · 3 events");
        QVERIFY(!view.shown("drillDownEmpty"));
        QCOMPARE(view.findAll(QStringLiteral("drillDownRow")).size(), 2);
        // A row shows either the address or, without one, the event's description. Hence one text
        // in each of these two lists although there are two rows.
        QCOMPARE(scene.texts("drillDownEmail"), (QStringList{"Ann@Example.com"}));
        QCOMPARE(scene.texts("customerName"), (QStringList{"Plan r3"}));
        QCOMPARE(scene.texts("groupAmount"), (QStringList{"$150", "$120"}));
        QCOMPARE(scene.texts("metaCount"), (QStringList{"2× renewal", "1× renewal"}));
        QCOMPARE(scene.texts("metaAccount"), (QStringList{"Shop", "Shop"}));
        // A group is dated by its newest event: r1 of the 14th gives "Yesterday", while r2 of the
        // 3rd plays no part.
        QCOMPARE(scene.texts("metaDate"), (QStringList{"Yesterday", "5 days ago"}));
        QCOMPARE(scene.texts("badgeLetter"), (QStringList{"S", "S"}));
        // The link follows the newest event of each group.
        QList<QQuickItem *> links = view.findAll(QStringLiteral("stripeLink"));
        // Both rows have a link item. It is visible only in the first, because r1 carries a
        // dashboard address and r3 has none.
        QCOMPARE(links.size(), 2);
        QVERIFY(links[0]->isVisible());
        QVERIFY(!links[1]->isVisible());
        // These texts include data from payments and accounts. With plain text format, markup
        // inside a name is shown as typed and not rendered.
        for (const char *name : {"drillDownEmail", "customerName", "metaAccount", "drillDownTitle"})
            for (QQuickItem *item : view.findAll(QString::fromLatin1(name)))
                QCOMPARE(item->property("textFormat").toInt(), int(Qt::PlainText));

        // Privacy: the dashboard currency's mask above, the group's own below.
        Preferences preferences = view.engine().preferences();
        preferences.privacyMode = true;
        view.engine().setPreferences(preferences);
        view.settle();
        QCOMPARE(view.text("drillDownTotal"), "$••••");
        QCOMPARE(scene.texts("drillDownEmail"), (QStringList{"A••••@E••••.com"}));
        QCOMPARE(scene.texts("groupAmount"), (QStringList{"$••••", "$••••"}));

        // The copy puts the stored address on the clipboard.
        view.clickItem(view.find(QStringLiteral("drillDownEmailButton")));
        view.settle();
        // Privacy mode is still on, so the label reads as masked while the clipboard receives the
        // full address in its original case.
        QCOMPARE(QGuiApplication::clipboard()->text(), "Ann@Example.com");
        QVERIFY(view.shown("drillDownCopied"));
        // The confirmation goes away by itself. The ten seconds are an upper limit for a slow
        // machine; the check returns as soon as the item is hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!view.shown("drillDownCopied"), 10000);

        QVERIFY(view.click(QStringLiteral("backButton")));
        view.settle();
        QCOMPARE(scene.navigator()->kind(), Pane::Dashboard);
    }

    // A custom range's end does not cut the list; its start does.
    void customRangeListsEverythingFromItsStart() {
        DrillScene scene(shopFeed(), Kind::Recurring);
        Preferences preferences = scene.view.engine().preferences();
        preferences.selectedRange = TimeRange::custom;
        // r2 lies on this start and stays in. r1 and r3 come after the end on the 4th and still
        // count, which makes three events; old is before the start and drops out.
        preferences.customRangeStart = utc("2024-05-03T10:00:00Z");
        preferences.customRangeEnd = utc("2024-05-04T10:00:00Z");
        scene.view.engine().setPreferences(preferences);
        scene.view.settle();
        QCOMPARE(scene.view.text("drillDownRange"), "CUSTOM RANGE");
        QCOMPARE(scene.view.text("drillDownCounts"), "2 unique customers · 3 events");
    }

    // One model kept while the kind, the range and the account filter change
    // groups as a model made anew over the filtered feed would.
    void regroupsAfterEachChange() {
        ViewRig view;
        const Account shop = stripeAccount("Shop");
        const Account studio = stripeAccount("Studio");
        view.rig.storeAccounts({shop, studio});
        QList<PaymentEvent> feed = shopFeed();
        // s1 is Ann's address in a third spelling but under the other account. Without a filter
        // her group becomes 100 + 50 + 70 = 220; under the Studio filter s1 stands alone.
        feed.append(paid("s1", "2024-05-12T10:00:00Z", 70, "ANN@example.com"));
        feed.append(paid("s2", "2024-05-02T10:00:00Z", 30, "cy@example.com", RevenueKind::new_));
        for (PaymentEvent &e : feed)
            e.accountId = e.id.startsWith(u's') ? studio.id : shop.id;
        view.rig.storeFeed(feed);
        view.startEngine();
        RevenueEngine &engine = view.engine();

        // Turns groups into strings with id, name, newest date, count and total, so that two lists
        // compare in one step and a difference in order shows too.
        const auto grouped = [](const QList<DrillDownModel::CustomerGroup> &groups) {
            QStringList list;
            for (const DrillDownModel::CustomerGroup &group : groups)
                list << QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(group.id, group.displayName, group.lastDate.toString(Qt::ISODate))
                            .arg(group.count)
                            .arg(group.totalUSD);
            return list;
        };
        DrillDownModel model;
        model.setEngine(&engine);
        // The expected groups are built afresh by the static functions from the engine's filtered
        // feed and range start. The model kept across the calls must match them, whatever it has
        // retained from earlier states.
        const auto check = [&](Kind kind) {
            model.setKind(kind);
            const QList<PaymentEvent> events = DrillDownModel::eventsOf(
                engine.filteredFeed(), toCore(kind), engine.startDate(engine.preferences().selectedRange));
            const QStringList expected = grouped(DrillDownModel::groupsOf(events));
            QCOMPARE(grouped(model.groups()), expected);
            QCOMPARE(model.countsText(), DrillDownModel::countsText(expected.size(), events.size()));
        };
        // Recurring comes up twice, so the model also has to return to a kind it has already
        // grouped.
        for (const Kind kind : {Kind::Recurring, Kind::New, Kind::Recurring}) {
            check(kind);
            // A failed QCOMPARE inside the lambda returns only from the lambda, so the test has to
            // stop itself here.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(model.rowCount(), 2);
        Preferences preferences = engine.preferences();
        preferences.selectedRange = TimeRange::last90Days;
        engine.setPreferences(preferences);
        check(Kind::Recurring);
        // The longer range takes in old of 20 April. Its 999 joins Ann's group, so the number of
        // rows stays at two while the total grows; check compares that total.
        QCOMPARE(model.rowCount(), 2);
        engine.setSelectedAccountFilter(studio.id);
        check(Kind::Recurring);
        QCOMPARE(model.rowCount(), 1);
        check(Kind::New);
        // The filter changes while the new kind is selected, and the kind changes only afterwards.
        // The recurring groups must then follow the new filter, not the one they were last built
        // under.
        engine.setSelectedAccountFilter(shop.id);
        check(Kind::New);
        check(Kind::Recurring);
        QCOMPARE(model.rowCount(), 2);

        // What the groups come from unchanged, only their texts are told of anew.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy texts(&model, &QAbstractItemModel::dataChanged);
        preferences = engine.preferences();
        preferences.privacyMode = true;
        engine.setPreferences(preferences);
        QCOMPARE(resets.size(), 0);
        QVERIFY(!texts.isEmpty());
        QCOMPARE(model.data(model.index(0), DrillDownModel::AmountTextRole).toString(), "$••••");
        engine.setSelectedAccountFilter(std::nullopt);
        // Clearing the filter changes the events behind the groups, so the rows are rebuilt, and
        // exactly once for the one change.
        QCOMPARE(resets.size(), 1);
        check(Kind::Recurring);
    }

    // The pane's model keys its customers by their own path (texts read in
    // place, shared texts known again, the range found at the feed's head):
    // it groups as the listed events do, addresses in every case included.
    void modelGroupsAsListed_data() {
        QTest::addColumn<QStringList>("emails"); // one event each, a day apart; "-": none
        // Folding only ASCII letters would keep Ü and ü apart and split this one customer.
        QTest::newRow("case outside ASCII")
            << QStringList{"Ünal@Example.com", "ünal@example.com", "ÜNAL@EXAMPLE.COM"};
        // U+212A, the Kelvin sign, lowers to a plain k, so an address outside ASCII has to meet
        // one that is wholly ASCII.
        QTest::newRow("a sign that lowers to ASCII") << QStringList{"\u212A@x.io", "k@x.io", "K@X.IO"};
        QTest::newRow("a title-case letter") << QStringList{"\u01C5@x.io", "\u01C6@x.io", "\u01C4@x.io"};
        // The event e1 has the empty address, and the next two have addresses that look like a key
        // made from that id. The model has to group them just as groupsOf does.
        QTest::newRow("none, empty and a look-alike key")
            << QStringList{"-", "", "__noemail__e1", "__NOEMAIL__E1", "-"};
        QTest::newRow("one text shared by many events")
            << QStringList{"A@x.io", "A@x.io", "a@x.io", "A@x.io"};
    }
    void modelGroupsAsListed() {
        QFETCH(QStringList, emails);
        ViewRig view;
        const Account shop = stripeAccount("Shop");
        const Account studio = stripeAccount("Studio");
        view.rig.storeAccounts({shop, studio});
        QList<PaymentEvent> feed;
        // Event i is dated i days before now, which keeps the feed newest first. Every third one
        // goes to Studio: e2 is of 13 May, with 30 dollars and an own amount of 9.
        for (qsizetype i = 0; i < emails.size(); ++i) {
            PaymentEvent event =
                makeEvent(QStringLiteral("e%1").arg(i), now.addDays(-i), RevenueKind::recurring,
                          10.0 * double(i + 1), i % 3 == 2 ? studio.id : shop.id);
            // The own amount differs from the dollars at 3 to 10, so a mix-up of totalNative and
            // totalUSD would fail the comparison.
            event.amount = 3.0 * double(i + 1);
            if (emails[i] != u"-")
                event.customerEmail = emails[i];
            feed.append(event);
        }
        // The range's first instant counts; the second before it does not.
        feed.append(makeEvent(QStringLiteral("start"), utc("2024-05-01T00:00:00Z"), RevenueKind::recurring, 7,
                              shop.id));
        feed.append(makeEvent(QStringLiteral("before"), utc("2024-04-30T23:59:59Z"), RevenueKind::recurring,
                              9, shop.id));
        view.rig.storeFeed(feed);
        view.startEngine();
        RevenueEngine &engine = view.engine();
        // compare uses this instant as a literal. Checking it against the engine first keeps a
        // changed default range from looking like a grouping error.
        QCOMPARE(engine.startDate(engine.preferences().selectedRange), utc("2024-05-01T00:00:00Z"));

        DrillDownModel model;
        model.setKind(Kind::Recurring);
        model.setEngine(&engine);
        const auto compare = [&] {
            const QList<PaymentEvent> events = DrillDownModel::eventsOf(
                engine.filteredFeed(), RevenueKind::recurring, utc("2024-05-01T00:00:00Z"));
            const QList<DrillDownModel::CustomerGroup> expected = DrillDownModel::groupsOf(events);
            QCOMPARE(model.rowCount(), expected.size());
            QCOMPARE(model.countsText(), DrillDownModel::countsText(expected.size(), events.size()));
            for (int row = 0; row < model.rowCount(); ++row) {
                const DrillDownModel::CustomerGroup &group = expected.at(row);
                const QModelIndex index = model.index(row);
                QCOMPARE(model.data(index, DrillDownModel::GroupIdRole).toString(), group.id);
                QCOMPARE(model.data(index, DrillDownModel::DisplayNameRole).toString(), group.displayName);
                QCOMPARE(model.data(index, DrillDownModel::FullEmailRole).toString(),
                         group.email.value_or(QString()));
                QCOMPARE(model.data(index, DrillDownModel::MetaCountRole).toString(),
                         QStringLiteral("%1× renewal").arg(group.count));
                // The totals and the newest date are compared on the groups themselves, as numbers
                // and instants, since the roles above do not cover them.
                const DrillDownModel::CustomerGroup &made = model.groups().at(row);
                QCOMPARE(made.id, group.id);
                QCOMPARE(made.lastDate, group.lastDate);
                QCOMPARE(made.totalUSD, group.totalUSD);
                QCOMPARE(made.totalNative, group.totalNative);
            }
        };
        compare();
        if (QTest::currentTestFailed())
            return;
        engine.setSelectedAccountFilter(studio.id);
        compare();
    }

    void linksOpenHttpsOnly() {
        QList<PaymentEvent> feed = shopFeed();
        // Ann's group leads with 150 against 120 and r1 is its newest event, so row 0 carries this
        // http address.
        feed[0].dashboardURL = QUrl(QStringLiteral("http://dashboard.stripe.com/invoices/in_1"));
        DrillScene scene(feed, Kind::Recurring);
        auto *model = scene.view.window->findChild<DrillDownModel *>();
        QVERIFY(model);
        QVERIFY(!model->openLink(0));
        // There are only two groups; a row beyond them must be refused and not read.
        QVERIFY(!model->openLink(5));
    }
};

// Supplies main with an application object and runs the class. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_drilldown)
#include "tst_drilldown.moc"
