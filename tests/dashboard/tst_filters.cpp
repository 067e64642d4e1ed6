// The dashboard's filter row, metric cards and at-risk banner, through the real
// ContentView over an engine fed by the loopback Stripe.

#include "ui/frame/AppPane.h"
#include "ui/frame/PanelController.h"
#include "ui/panes/dashboard/DashboardModel.h"
#include "ui/panes/dashboard/FilterModel.h"
#include "ui/panes/dashboard/MetricCardsModel.h"
#include "model/CurrencyConverter.h"
#include "ui/kit/Theme.h"
#include "support/ShopBook.h"
#include "support/view/ViewRig.h"

#include <QFile>
#include <QQmlEngine>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

Q_DECLARE_METATYPE(quillfen::TimeRange)

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");

Navigator *navigatorOf(ViewRig &view) {
    return view.root()->property("navigator").value<Navigator *>();
}

int popupsOpen(ViewRig &view) {
    auto *panel = view.qml->singletonInstance<PanelController *>(qmlTypeId("Quillfen", 1, 0, "PanelController"));
    return panel ? panel->popupsOpen() : -1;
}

QQuickItem *descendant(QQuickItem *item, const QString &name) {
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = descendant(child, name))
            return found;
    }
    return nullptr;
}

// An entry's text, with "✓ " in front while it carries the check mark.
QStringList entries(ViewRig &view, const QStringList &names) {
    QStringList texts;
    for (const QString &name : names) {
        for (QQuickItem *entry : view.findAll(name)) {
            QQuickItem *check = descendant(entry, QStringLiteral("filterCheck"));
            texts.append((check && check->isVisible() ? QStringLiteral("✓ ") : QString()) +
                         entry->property("text").toString());
        }
    }
    return texts;
}

// Opens a menu by its button; it counts as open once its entries can be clicked.
bool openMenu(ViewRig &view, const QString &button) {
    if (!view.click(button))
        return false;
    return waitUntil([&view] { return popupsOpen(view) == 1; });
}

bool menuClosed(ViewRig &view) {
    return waitUntil([&view] { return popupsOpen(view) == 0; });
}

// The named items that are on screen (a closed popup's stay in the tree hidden).
QList<QQuickItem *> shownAll(ViewRig &view, const QString &name) {
    QList<QQuickItem *> items = view.findAll(name);
    items.removeIf([](QQuickItem *item) { return !item->isVisible(); });
    return items;
}

QStringList cardValues(ViewRig &view) {
    QStringList values;
    for (QQuickItem *value : view.findAll(QStringLiteral("metricValue")))
        values.append(value->property("text").toString());
    return values;
}

// "Shop" (Stripe, refreshed once from the shop's book), and "Studio", a disabled
// account whose stored events hold 1000 of recurring revenue today.
struct TwoShops {
    ViewRig view;
    Account shop = stripeAccount("Shop");
    Account studio = stripeAccount("Studio");

    TwoShops() {
        studio.enabled = false;
        view.rig.storeAccounts({shop, studio});
        view.rig.storeFeed(
            {makeEvent("studio_today", now.addSecs(-3600), RevenueKind::recurring, 1000, studio.id)});
        serveStripe(view.rig.server, shopBook());
        view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
        view.startEngine();
        view.rig.refresh();
        waitUntil([this] {
            return !view.rig.server.requestsTo("/v1/charges").isEmpty() &&
                   !view.engine().isLoadingHistoricalGap();
        });
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
    }
    RevenueEngine &engine() { return view.engine(); }
};

// One Stripe account, loaded once; its cancellations fail with `churnFails`.
void loadShop(ViewRig &view, bool churnFails) {
    StripeBook book = shopBook();
    if (churnFails)
        book.replies[cancelType] = FakeReply::text(500, "upstream trouble");
    view.rig.storeAccounts({stripeAccount("Shop")});
    serveStripe(view.rig.server, book);
    view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
    view.startEngine();
    view.rig.refresh();
}

} // namespace

class tst_filters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The label names the filtered account (disabled ones too); the menu lists
    // the enabled accounts only and marks the current choice.
    void accountMenu_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("menu");
        const QString all = QStringLiteral("All accounts");
        QTest::newRow("no filter") << "" << all << QStringList{"✓ All accounts", "Shop", "(unnamed)"};
        QTest::newRow("a named account") << "shop" << "Shop"
                                         << QStringList{"All accounts", "✓ Shop", "(unnamed)"};
        QTest::newRow("an unnamed account")
            << "unnamed" << "Account" << QStringList{"All accounts", "Shop", "✓ (unnamed)"};
        QTest::newRow("a disabled account keeps its name, unlisted")
            << "studio" << "Studio" << QStringList{"All accounts", "Shop", "(unnamed)"};
        QTest::newRow("an id no account has") << "unknown" << all
                                              << QStringList{"All accounts", "Shop", "(unnamed)"};
    }
    void accountMenu() {
        QFETCH(QString, filter);
        QFETCH(QString, label);
        QFETCH(QStringList, menu);
        ViewRig view;
        const Account shop = stripeAccount("Shop");
        const Account unnamed = paypalAccount("");
        Account studio = stripeAccount("Studio");
        studio.enabled = false;
        view.rig.storeAccounts({shop, unnamed, studio});
        view.startEngine();
        const QMap<QString, QUuid> ids{{"shop", shop.id},
                                       {"unnamed", unnamed.id},
                                       {"studio", studio.id},
                                       {"unknown", QUuid::createUuid()}};
        if (!filter.isEmpty())
            view.engine().setSelectedAccountFilter(ids.value(filter));
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QCOMPARE(view.text("accountFilterLabel"), label);
        QCOMPARE(popupsOpen(view), 0);
        QVERIFY(openMenu(view, "accountMenuButton"));
        QCOMPARE(popupsOpen(view), 1);
        QVERIFY(view.shown("accountMenuDivider"));
        QCOMPARE(entries(view, {"allAccountsEntry", "accountEntry"}), menu);

        // Choosing "All accounts" clears the filter, also when it is already clear.
        QVERIFY(view.click("allAccountsEntry"));
        QVERIFY(menuClosed(view));
        QCOMPARE(view.engine().selectedAccountFilter(), std::nullopt);
        QCOMPARE(view.text("accountFilterLabel"), QStringLiteral("All accounts"));
    }

    // The menus' check marks: one per entry, on the filtered account (none for
    // an id no enabled account has) and on the selected range.
    void checkMarks_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QVariantList>("accounts");
        QTest::addColumn<QVariantList>("ranges");
        QTest::newRow("no filter, this month") << "" << TimeRange::mtd << QVariantList{false, false}
                                               << QVariantList{true, false, false, false, false};
        QTest::newRow("the second account, 90 days")
            << "unnamed" << TimeRange::last90Days << QVariantList{false, true}
            << QVariantList{false, false, false, true, false};
        QTest::newRow("a disabled account: no mark")
            << "studio" << TimeRange::custom << QVariantList{false, false}
            << QVariantList{false, false, false, false, true};
    }
    void checkMarks() {
        QFETCH(QString, filter);
        QFETCH(TimeRange, range);
        ViewRig view;
        const Account shop = stripeAccount("Shop");
        const Account unnamed = paypalAccount("");
        Account studio = stripeAccount("Studio");
        studio.enabled = false;
        view.rig.storeAccounts({shop, unnamed, studio});
        view.startEngine();
        const QMap<QString, QUuid> ids{{"shop", shop.id}, {"unnamed", unnamed.id}, {"studio", studio.id}};
        if (!filter.isEmpty())
            view.engine().setSelectedAccountFilter(ids.value(filter));
        Preferences preferences = view.engine().preferences();
        preferences.selectedRange = range;
        view.engine().setPreferences(preferences);

        FilterModel filters;
        filters.setEngine(&view.engine());
        QCOMPARE(filters.accountChecks().size(), filters.accountEntries().size());
        QTEST(filters.accountChecks(), "accounts");
        QTEST(filters.rangeChecks(), "ranges");
        QCOMPARE(filters.allAccountsChecked(), filter.isEmpty());
    }

    // What the label says and what the numbers count agree: a chosen account
    // narrows the headline and the cards; a filter on an account that no longer
    // exists counts every account, as its label "All accounts" says.
    void accountFilterNarrowsTheNumbers() {
        TwoShops shops;
        ViewRig &view = shops.view;
        const qsizetype requests = view.rig.server.requestsTo(stripeEventsPath).size();
        QCOMPARE(view.text("headline"), QStringLiteral("$1149"));
        QCOMPARE(cardValues(view), (QStringList{"$49", "$1100", "-$30"}));

        QVERIFY(openMenu(view, "accountMenuButton"));
        const QList<QQuickItem *> listed = view.findAll("accountEntry");
        QCOMPARE(listed.size(), 1);
        view.clickItem(listed.first());
        QVERIFY(menuClosed(view));
        QCOMPARE(shops.engine().selectedAccountFilter(), std::optional(shops.shop.id));
        QCOMPARE(view.text("accountFilterLabel"), QStringLiteral("Shop"));
        QCOMPARE(view.text("headline"), QStringLiteral("$149"));
        QCOMPARE(cardValues(view), (QStringList{"$49", "$100", "-$30"}));

        // The disabled account, filtered from elsewhere, still counts alone.
        shops.engine().setSelectedAccountFilter(shops.studio.id);
        view.settle();
        QCOMPARE(view.text("accountFilterLabel"), QStringLiteral("Studio"));
        QCOMPARE(view.text("headline"), QStringLiteral("$1000"));

        shops.engine().setSelectedAccountFilter(QUuid::createUuid());
        view.settle();
        QCOMPARE(view.text("accountFilterLabel"), QStringLiteral("All accounts"));
        QCOMPARE(view.text("headline"), QStringLiteral("$1149"));
        QCOMPARE(cardValues(view), (QStringList{"$49", "$1100", "-$30"}));
        QCOMPARE(shops.engine().filteredFeed(), shops.engine().feed());

        // Choosing filters writes nothing and fetches nothing.
        QVERIFY(!view.rig.file("preferences.json"));
        QCOMPARE(view.rig.server.requestsTo(stripeEventsPath).size(), requests);
        QVERIFY(!shops.engine().isLoading());
    }

    // Each range is chosen from the menu, marked, titled and saved; choosing the
    // range already selected writes the file again; the pickers show for custom only.
    void rangeMenu_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::newRow("this month, already selected")
            << 0 << TimeRange::mtd << "This month" << "Revenue • Month-to-date";
        QTest::newRow("7 days") << 1 << TimeRange::last7Days << "Last 7 days" << "Revenue • Last 7 days";
        QTest::newRow("30 days") << 2 << TimeRange::last30Days << "Last 30 days" << "Revenue • Last 30 days";
        QTest::newRow("90 days") << 3 << TimeRange::last90Days << "Last 90 days" << "Revenue • Last 90 days";
        QTest::newRow("custom") << 4 << TimeRange::custom << "Custom range" << "Revenue • Custom range";
    }
    void rangeMenu() {
        QFETCH(int, entry);
        QFETCH(TimeRange, range);
        QFETCH(QString, label);
        QFETCH(QString, title);
        TwoShops shops;
        ViewRig &view = shops.view;
        const Preferences before = shops.engine().preferences();
        const qsizetype requests = view.rig.server.requestsTo(stripeEventsPath).size();
        QCOMPARE(view.text("rangeLabel"), QStringLiteral("This month"));
        QVERIFY(!view.shown("customRangePickers"));

        QVERIFY(openMenu(view, "rangeMenuButton"));
        QCOMPARE(popupsOpen(view), 1);
        QCOMPARE(entries(view, {"rangeEntry"}),
                 (QStringList{"✓ This month", "Last 7 days", "Last 30 days", "Last 90 days", "Custom range"}));
        view.clickItem(view.findAll("rangeEntry").at(entry));
        QVERIFY(menuClosed(view));

        QCOMPARE(shops.engine().preferences().selectedRange, range);
        QCOMPARE(view.text("rangeLabel"), label);
        QCOMPARE(view.text("rangeTitle"), title);
        QCOMPARE(view.shown("customRangePickers"), range == TimeRange::custom);
        const Preferences saved = view.rig.storage.loadPreferences().value;
        QCOMPARE(saved, shops.engine().preferences());
        QCOMPARE(saved.customRangeStart, before.customRangeStart);
        QCOMPARE(saved.customRangeEnd, before.customRangeEnd);
        QCOMPARE(view.rig.server.requestsTo(stripeEventsPath).size(), requests);

        // The custom days change the row's layout: let it settle before the menu opens again.
        QTest::qWait(300);
        QVERIFY(openMenu(view, "rangeMenuButton"));
        // A reopened menu lays its entries out again after it counts as open.
        QStringList marked;
        QVERIFY2(waitUntil([&] {
                     marked = entries(view, {"rangeEntry"});
                     return marked.size() == 5;
                 }),
                 qPrintable(marked.join(u'|')));
        QVERIFY(marked.at(entry).startsWith("✓ "));
        QCOMPARE(marked.filter("✓ ").size(), 1);
        // The same range again: the file is written anew.
        QVERIFY(QFile::remove(view.rig.path("preferences.json")));
        view.clickItem(view.findAll("rangeEntry").at(entry));
        QVERIFY(menuClosed(view));
        QVERIFY(view.rig.file("preferences.json"));
    }

    // The custom range's days: a start after the end pushes the end along (one
    // write for both); an end never moves the start; the end offers no day
    // before the start and none after today.
    void customRangePickers() {
        TwoShops shops;
        ViewRig &view = shops.view;
        Preferences preferences = shops.engine().preferences();
        preferences.selectedRange = TimeRange::custom;
        preferences.customRangeStart = utc("2024-05-01T10:00:00Z");
        preferences.customRangeEnd = utc("2024-05-10T10:00:00Z");
        shops.engine().setPreferences(preferences);
        view.settle();
        QVERIFY(view.shown("customRangePickers"));
        QCOMPARE(view.text("headline"), QStringLiteral("$100"));
        const auto fieldText = [&view](const char *field) {
            return descendant(view.find(field), QStringLiteral("dateFieldText"))->property("text").toString();
        };
        QCOMPARE(fieldText("customStartField"), QStringLiteral("May 1, 2024"));
        QCOMPARE(fieldText("customEndField"), QStringLiteral("May 10, 2024"));

        // May 2024 from Sunday: the 1st is the fourth cell, the 15th (today) the 18th.
        QVERIFY(view.click("customStartField"));
        QVERIFY(waitUntil([&view] { return popupsOpen(view) == 1; }));
        QList<QQuickItem *> days = shownAll(view, QStringLiteral("dateFieldDay"));
        QCOMPARE(days.size(), 42);
        QVERIFY(days.at(17)->isEnabled());
        QVERIFY(!days.at(18)->isEnabled());
        view.clickItem(days.at(14)); // the 12th, after the end
        QVERIFY(menuClosed(view));
        QCOMPARE(shops.engine().preferences().customRangeStart, utc("2024-05-12T10:00:00Z"));
        QCOMPARE(shops.engine().preferences().customRangeEnd, utc("2024-05-12T10:00:00Z"));
        QCOMPARE(view.rig.storage.loadPreferences().value, shops.engine().preferences());
        QCOMPARE(fieldText("customEndField"), QStringLiteral("May 12, 2024"));
        QCOMPARE(view.text("headline"), QStringLiteral("$0"));

        QVERIFY(view.click("customEndField"));
        QVERIFY(waitUntil([&view] { return popupsOpen(view) == 1; }));
        days = shownAll(view, QStringLiteral("dateFieldDay"));
        QCOMPARE(days.size(), 42);
        QVERIFY(!days.at(13)->isEnabled()); // the 11th, before the start
        QVERIFY(days.at(14)->isEnabled());
        QVERIFY(!days.at(18)->isEnabled());
        QVERIFY(!shownAll(view, QStringLiteral("dateFieldPrevious")).first()->isEnabled());
        view.clickItem(days.at(17)); // today
        QVERIFY(menuClosed(view));
        QCOMPARE(shops.engine().preferences().customRangeStart, utc("2024-05-12T10:00:00Z"));
        QCOMPARE(shops.engine().preferences().customRangeEnd, utc("2024-05-15T10:00:00Z"));
        QCOMPARE(view.rig.storage.loadPreferences().value, shops.engine().preferences());
        // Through the end of today: the 49 new and the 1000 recurring.
        QCOMPARE(view.text("headline"), QStringLiteral("$1049"));
    }

    // A start after today (a clock set back): both pickers still draw, and the
    // end offers the start's day only.
    void customStartAfterToday() {
        TwoShops shops;
        ViewRig &view = shops.view;
        Preferences preferences = shops.engine().preferences();
        preferences.selectedRange = TimeRange::custom;
        preferences.customRangeStart = utc("2024-05-20T10:00:00Z");
        preferences.customRangeEnd = utc("2024-05-10T10:00:00Z");
        shops.engine().setPreferences(preferences);
        view.settle();
        QVERIFY(view.shown("customStartField"));
        QVERIFY(view.shown("customEndField"));
        QVERIFY(view.click("customEndField"));
        QVERIFY(waitUntil([&view] { return popupsOpen(view) == 1; }));
        const QList<QQuickItem *> days = shownAll(view, QStringLiteral("dateFieldDay"));
        QCOMPARE(days.size(), 42);
        QList<int> open;
        for (int cell = 0; cell < days.size(); ++cell)
            if (days.at(cell)->isEnabled())
                open.append(cell);
        QCOMPARE(open, QList<int>{22}); // the 20th
        view.clickItem(days.at(22));
        QVERIFY(menuClosed(view));
        QCOMPARE(shops.engine().preferences().customRangeEnd.date(), QDate(2024, 5, 20));
    }

    // Past 30 days the chart carries its note; while the back-fill runs such a
    // range shows the placeholder in place of the cards.
    void historicalLimit_data() {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<int>("customDaysBack");
        QTest::addColumn<bool>("limited");
        QTest::newRow("month to date") << TimeRange::mtd << 0 << false;
        QTest::newRow("30 days") << TimeRange::last30Days << 0 << false;
        QTest::newRow("90 days") << TimeRange::last90Days << 0 << true;
        QTest::newRow("custom from 31 days back") << TimeRange::custom << 31 << true;
        QTest::newRow("custom from 29 days back") << TimeRange::custom << 29 << false;
    }
    void historicalLimit() {
        QFETCH(TimeRange, range);
        QFETCH(int, customDaysBack);
        QFETCH(bool, limited);
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        serveStripe(view.rig.server, shopBook());
        view.rig.server.on("GET", "/v1/charges", FakeReply::faulty(FakeReply::Fault::stall));
        view.startEngine();
        view.rig.refresh();
        QVERIFY(waitUntil([&view] { return view.engine().isLoadingHistoricalGap(); }));
        Preferences preferences = view.engine().preferences();
        preferences.selectedRange = range;
        preferences.customRangeStart = now.addDays(-customDaysBack);
        view.engine().setPreferences(preferences);
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QCOMPARE(view.shown("rangeLoadingPlaceholder"), limited);
        QCOMPARE(view.shown("metricRow"), !limited);
        QVERIFY(!view.shown("chartLimitNote"));
        QVERIFY(view.shown("filterRow"));
        const auto *sections = view.window->findChild<DashboardModel *>();
        QVERIFY(sections);
        QCOMPARE(sections->showsRangePlaceholder(), limited);
        QCOMPARE(sections->showsRangeFigures(), !limited);
        QVERIFY(!sections->showsChartLimitNote());
        QVERIFY(!sections->showsEmptyState());
        if (limited) {
            QCOMPARE(view.text("rangeLoadingTitle"), QStringLiteral("Fetching deeper history…"));
            QCOMPARE(view.text("rangeLoadingExplanation"),
                     QStringLiteral("Stripe events expire at 30 days. Pulling 30-90 day data via charges API."));
        }

        // Once the older history is in, the cards and chart return with the note.
        TwoShops shops;
        shops.engine().setPreferences(preferences);
        shops.view.settle();
        QVERIFY(!shops.view.shown("rangeLoadingPlaceholder"));
        QVERIFY(shops.view.shown("metricRow"));
        QCOMPARE(shops.view.shown("chartLimitNote"), limited);
        const auto *loaded = shops.view.window->findChild<DashboardModel *>();
        QVERIFY(loaded);
        QVERIFY(!loaded->showsRangePlaceholder());
        QVERIFY(loaded->showsRangeFigures());
        QCOMPARE(loaded->showsChartLimitNote(), limited);
        if (limited)
            QVERIFY(shops.view.text("chartLimitNoteText")
                        .startsWith(QStringLiteral("Older than 30 days: bars show")));
    }

    // The value line per card: "—" while unavailable, else prefix and money text.
    void cardValue_data() {
        QTest::addColumn<double>("usd");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 49.0 << "" << false << "USD" << false << "$49";
        QTest::newRow("churn of 0 keeps its prefix") << 0.0 << "-" << false << "USD" << false << "-$0";
        QTest::newRow("privacy masks after the prefix") << 30.0 << "-" << true << "USD" << false << "-$••••";
        QTest::newRow("privacy in euros") << 30.0 << "" << true << "EUR" << false << "€••••";
        QTest::newRow("converted to euros") << 50.0 << "" << false << "EUR" << false << "€46";
        QTest::newRow("unavailable beats privacy") << 30.0 << "-" << true << "USD" << true << "—";
        QTest::newRow("not finite stays text") << qInf() << "" << false << "USD" << false
                                               << CurrencyConverter::formatCompact(qInf(), "USD");
    }
    void cardValue() {
        QFETCH(double, usd);
        QFETCH(QString, prefix);
        QFETCH(bool, privacy);
        QFETCH(QString, currency);
        QFETCH(bool, unavailable);
        QFETCH(QString, text);
        Preferences preferences;
        preferences.privacyMode = privacy;
        preferences.dashboardCurrency = currency;
        QCOMPARE(MetricCardsModel::valueText(preferences, usd, prefix, unavailable), text);
    }

    void atRiskTitle_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << "At risk · 0 subscriptions";
        QTest::newRow("one") << 1 << "At risk · 1 subscription";
        QTest::newRow("two") << 2 << "At risk · 2 subscriptions";
        QTest::newRow("no grouping") << 1200 << "At risk · 1200 subscriptions";
    }
    void atRiskTitle() {
        QFETCH(int, count);
        QFETCH(QString, title);
        QCOMPARE(MetricCardsModel::atRiskTitle(count), title);
    }

    // The cards show the range's totals with their titles, privacy masks them,
    // a kind that failed to load shows "—" with the warning, and every card
    // (unavailable or not) opens the drill-down of its kind.
    void metricCards_data() {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<bool>("churnFails");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("plain") << false << false << QStringList{"$49", "$100", "-$30"};
        QTest::newRow("privacy") << true << false << QStringList{"$••••", "$••••", "-$••••"};
        QTest::newRow("churn unavailable") << false << true << QStringList{"$49", "$100", "—"};
    }
    void metricCards() {
        QFETCH(bool, privacy);
        QFETCH(bool, churnFails);
        QFETCH(QStringList, values);
        ViewRig view;
        loadShop(view, churnFails);
        Preferences preferences = view.engine().preferences();
        preferences.privacyMode = privacy;
        view.engine().setPreferences(preferences);
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QStringList titles;
        for (QQuickItem *title : view.findAll(QStringLiteral("metricTitle")))
            titles.append(title->property("text").toString());
        QCOMPARE(titles, (QStringList{"NEW", "RECURRING", "CHURN"}));
        QCOMPARE(cardValues(view), values);
        QCOMPARE(shownAll(view, QStringLiteral("statDivider")).size(), 2);
        QList<bool> warnings;
        for (QQuickItem *warning : view.findAll(QStringLiteral("metricWarning")))
            warnings.append(warning->isVisible());
        QCOMPARE(warnings, (QList<bool>{false, false, churnFails}));
        QStringList helps;
        for (const QVariant &card : view.window->findChild<MetricCardsModel *>()->cards())
            helps.append(card.toMap().value("help").toString());
        QCOMPARE(helps, (QStringList{"Click to see customers who paid as new subs",
                                     "Click to see customers who renewed", "Click to see canceled subscriptions"}));

        const QList<std::pair<QString, Kind>> cards{
            {"metricCardNEW", Kind::New}, {"metricCardRECURRING", Kind::Recurring}, {"metricCardCHURN", Kind::Churn}};
        for (const auto &[card, kind] : cards) {
            navigatorOf(view)->showDashboard();
            view.settle();
            QVERIFY2(view.click(card), qPrintable(card));
            QCOMPARE(navigatorOf(view)->pane(), AppPane::drillDownOf(kind));
        }
    }

    // Before the first load every kind is unavailable: all three cards read "—".
    void cardsBeforeTheFirstLoad() {
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        view.rig.storeFeed({makeEvent("e1", now.addSecs(-3600), RevenueKind::recurring, 80)});
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QCOMPARE(cardValues(view), (QStringList{"—", "—", "—"}));
    }

    // Each card's face: its kind's colour whatever its place, a value that
    // could not be loaded in the receding tone, and a name that reads title and value.
    void cardFaces_data() {
        QTest::addColumn<bool>("churnFails");
        QTest::addColumn<QStringList>("tones");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all loaded") << false << QStringList{"primary", "primary", "primary"}
                                    << QStringList{"NEW $49", "RECURRING $100", "CHURN -$30"};
        QTest::newRow("churn unavailable") << true << QStringList{"primary", "primary", "tertiary"}
                                           << QStringList{"NEW $49", "RECURRING $100", "CHURN —"};
    }
    void cardFaces() {
        QFETCH(bool, churnFails);
        ViewRig view;
        loadShop(view, churnFails);

        MetricCardsModel model;
        model.setEngine(&view.engine());
        QList<QColor> colors;
        QStringList tones;
        QStringList names;
        for (const QVariant &card : model.cards()) {
            colors.append(card.toMap().value("color").value<QColor>());
            tones.append(card.toMap().value("valueTone").toString());
            names.append(card.toMap().value("accessibleName").toString());
        }
        QCOMPARE(colors, (QList<QColor>{Theme::newColor(), Theme::recurringColor(), Theme::churnColor()}));
        QTEST(tones, "tones");
        QTEST(names, "names");
    }

    // The banner counts the stuck subscriptions and their monthly sum, opens the
    // at-risk pane, and hides until the dashboard is shown again.
    void atRiskBanner_data() {
        QTest::addColumn<QList<json::OrderedJson>>("pastDue");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("one subscription")
            << QList<json::OrderedJson>{stuckSubscription("sub_1", 2500)} << false << "At risk · 1 subscription"
            << "$25/mo potentially recoverable";
        QTest::newRow("two, in privacy mode")
            << QList<json::OrderedJson>{stuckSubscription("sub_1", 2500), stuckSubscription("sub_2", 1000)}
            << true << "At risk · 2 subscriptions" << "$••••/mo potentially recoverable";
        QTest::newRow("a total of 0 shows no banner")
            << QList<json::OrderedJson>{stuckSubscription("sub_1", 2500, "xts")} << false << "" << "";
    }
    void atRiskBanner() {
        QFETCH(QList<json::OrderedJson>, pastDue);
        QFETCH(bool, privacy);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        TwoShops shops;
        ViewRig &view = shops.view;
        QVERIFY(!view.shown("atRiskBanner"));
        scanAtRisk(view.rig, shops.shop, pastDue);
        Preferences preferences = shops.engine().preferences();
        preferences.privacyMode = privacy;
        shops.engine().setPreferences(preferences);
        view.settle();

        QCOMPARE(view.shown("atRiskBanner"), !title.isEmpty());
        QCOMPARE(view.window->findChild<DashboardModel *>()->showsAtRiskBanner(), !title.isEmpty());
        if (title.isEmpty())
            return;
        QCOMPARE(view.text("atRiskBannerTitle"), title);
        QCOMPARE(view.text("atRiskBannerSubtitle"), subtitle);
        QCOMPARE(view.find("atRiskBannerHide")->property("help").toString(),
                 QStringLiteral("Hide banner (still accessible via the warning icon in the footer)"));

        QVERIFY(view.click("atRiskBannerHide"));
        view.settle();
        QVERIFY(!view.shown("atRiskBanner"));
        QVERIFY(view.window->findChild<DashboardModel *>()->atRiskBannerDismissed());
        QVERIFY(view.shown("metricRow"));
        // A later scan that raises the total does not bring it back meanwhile.
        scanAtRisk(view.rig, shops.shop, {stuckSubscription("sub_1", 2500), stuckSubscription("sub_3", 5000)});
        view.settle();
        QVERIFY(!view.shown("atRiskBanner"));

        // Leaving the dashboard and coming back does.
        navigatorOf(view)->showSettings(Tab::General);
        view.settle();
        navigatorOf(view)->showDashboard();
        view.settle();
        QVERIFY(view.shown("atRiskBanner"));
        QVERIFY(view.click("atRiskBannerOpen"));
        QCOMPARE(navigatorOf(view)->pane(), AppPane::atRisk());
    }

    // With no account the row, the banner and the cards are absent.
    void nothingWithoutAccounts() {
        ViewRig view;
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(view.shown("emptyState"));
        for (const char *name : {"filterRow", "atRiskBanner", "metricRow", "rangeLoadingPlaceholder", "chartLimitNote"})
            QVERIFY2(!view.shown(name), name);
        const auto *sections = view.window->findChild<DashboardModel *>();
        QVERIFY(sections);
        QVERIFY(sections->showsEmptyState());
        for (const char *flag : {"showsFilters", "showsAtRiskBanner", "showsRangePlaceholder", "showsRangeFigures",
                                 "showsChartLimitNote"})
            QVERIFY2(!sections->property(flag).toBool(), flag);
    }

    // Until the engine has read its files the range cannot be saved over them.
    void rangeWaitsForTheStart() {
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        RevenueEngine &engine = view.rig.makeEngine();
        view.context = std::make_unique<AppContext>(engine, *view.checker, view.rig.storage);
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        FilterModel *filters = view.window->findChild<FilterModel *>();
        QVERIFY(filters);
        QVERIFY(!view.find("rangeMenuButton")->isEnabled());
        filters->chooseRange(int(Range::Last7Days));
        QVERIFY(!view.rig.file("preferences.json"));
    }
};

QTEST_MAIN(tst_filters)
#include "tst_filters.moc"
