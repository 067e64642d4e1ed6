// The dashboard's header, refresh status, footer and empty state, through the
// real ContentView over an engine fed by the loopback Stripe and PayPal.

#include "ui/frame/AppPane.h"
#include "ui/panes/dashboard/DashboardModel.h"
#include "support/ShopBook.h"
#include "support/view/ViewRig.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

// Drives the dashboard through ContentView and checks what a user would see, hear from a screen
// reader, click or type, while a fake server answers the engine's requests. A typical test stores
// accounts, sets the server's replies, starts the engine, refreshes and then shows the view; Shop
// bundles these steps. After each later change a test settles the view before it reads items by
// object name, since bindings may not have caught up yet. Time comes from the rig's clock, which
// tests move by hand, so ages and durations can be compared exactly. Two static text functions of
// DashboardModel are checked by tables without a view. The declaration below lets TimeRange serve
// as a column of test data.
Q_DECLARE_METATYPE(quillfen::TimeRange)

namespace {

// Stored events and custom ranges are placed relative to this moment, and relativeText() is handed
// it as the present.
const QDateTime now = utc("2024-05-15T12:00:00Z");
// Ends with the minus sign, so an amount or its mask can be appended directly: "-" and "$30" read
// "-$30".
const QString churnPrefix = QStringLiteral("MRR lost from cancellations: -");

// Searches the window's object tree by type, so it needs no object name. It gives null when there
// is no such model.
DashboardModel *modelOf(ViewRig &view) {
    return view.window->findChild<DashboardModel *>();
}

Navigator *navigatorOf(ViewRig &view) {
    return view.root()->property("navigator").value<Navigator *>();
}

// Changes one field of a copy and hands the whole back, because setPreferences() replaces every
// preference at once.
void setRange(RevenueEngine &engine, TimeRange range) {
    Preferences preferences = engine.preferences();
    preferences.selectedRange = range;
    engine.setPreferences(preferences);
}

void setPrivacy(RevenueEngine &engine, bool on) {
    Preferences preferences = engine.preferences();
    preferences.privacyMode = on;
    engine.setPreferences(preferences);
}

// A shown dashboard over one Stripe account that has been refreshed once.
struct Shop {
    ViewRig view;
    Account account = stripeAccount("Shop");

    // The account and the replies must be in place before the engine starts and refreshes. The
    // view is shown last, so a test begins with a dashboard whose loading is over.
    explicit Shop(StripeBook book = shopBook()) {
        view.rig.storeAccounts({account});
        serveStripe(view.rig.server, std::move(book));
        // The back-fill asks this endpoint. An empty list lets it finish without adding revenue,
        // which would change the sums the tests expect.
        view.rig.server.on("GET", "/v1/charges", stripeList(QList<json::OrderedJson>{}));
        view.startEngine();
        view.rig.refresh();
        // The back-fill of older history that follows the first refresh.
        waitUntil([this] {
            // The flag is also false before the back-fill has begun, so a request must have been
            // seen as well.
            return !view.rig.server.requestsTo("/v1/charges").isEmpty() &&
                   !view.engine().isLoadingHistoricalGap();
        });
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
    }
    RevenueEngine &engine() { return view.engine(); }
};

// The name a screen reader reads: the item's Accessible.name.
QString accessibleName(QQuickItem *item) {
    // The attached Accessible object is a child of its item, and its class is private to Qt Quick,
    // so it is recognised by class name. The item must not be null; one without the attached
    // object gives an empty name.
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child->property("name").toString();
    return {};
}

} // namespace

class tst_dashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected texts are written in US English, so the machine's own locale must not decide
    // them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The unit is chosen from the unrounded seconds and rounding comes after. That is why 0.9996
    // reads "1000ms" and not "1.0s", and 59.96 reads "60.0s" and not "1m 0s".
    void formatDuration_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0ms";
        QTest::newRow("quarter second") << 0.25 << "250ms";
        QTest::newRow("rounds up to a thousand ms") << 0.9996 << "1000ms";
        QTest::newRow("one second") << 1.0 << "1.0s";
        QTest::newRow("tenths") << 12.34 << "12.3s";
        QTest::newRow("just under a minute") << 59.96 << "60.0s";
        QTest::newRow("a minute") << 60.0 << "1m 0s";
        // From a minute on, the rest is cut and not rounded: 125.7 less 120 leaves 5.7, shown as
        // 5.
        QTest::newRow("minutes truncate seconds") << 125.7 << "2m 5s";
        // There is no unit above minutes: 3725 is 62 times 60 plus 5.
        QTest::newRow("an hour and more") << 3725.0 << "62m 5s";
    }
    void formatDuration() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(DashboardModel::formatDuration(seconds), text);
    }

    void relativeText_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("same moment reads as past") << qint64(0) << "0 sec. ago";
        QTest::newRow("seconds") << qint64(42) << "42 sec. ago";
        // Each unit counts only when complete, so 359 seconds are still 5 minutes.
        QTest::newRow("minutes truncate") << qint64(5 * 60 + 59) << "5 min. ago";
        QTest::newRow("hours") << qint64(2 * 3600 + 10) << "2 hr. ago";
        QTest::newRow("days") << qint64(3 * 86400) << "3 days ago";
        QTest::newRow("future, clock set back") << qint64(-120) << "in 2 min.";
    }
    void relativeText() {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // The age is subtracted, so the row with -120 yields a time two minutes ahead of now.
        QCOMPARE(DashboardModel::relativeText(now.addSecs(-secondsAgo), now), text);
    }

    // The title names the range; the headline sums new and recurring revenue of it.
    void headerPerRange_data() {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("headline");
        QTest::newRow("month to date") << TimeRange::mtd << "Revenue • Month-to-date"
                                       << "$149";
        QTest::newRow("7 days") << TimeRange::last7Days << "Revenue • Last 7 days"
                                << "$49";
        QTest::newRow("30 days") << TimeRange::last30Days << "Revenue • Last 30 days"
                                 << "$169";
        QTest::newRow("90 days") << TimeRange::last90Days << "Revenue • Last 90 days"
                                 << "$169";
        QTest::newRow("custom") << TimeRange::custom << "Revenue • Custom range"
                                << "$100";
    }
    void headerPerRange() {
        QFETCH(TimeRange, range);
        QFETCH(QString, title);
        QFETCH(QString, headline);
        Shop shop;
        Preferences preferences = shop.engine().preferences();
        preferences.selectedRange = range;
        // Both dates are set in every row, yet they count only when the selected range is custom;
        // the other rows keep their own sums.
        preferences.customRangeStart = utc("2024-05-01T10:00:00Z");
        preferences.customRangeEnd = utc("2024-05-10T10:00:00Z");
        shop.engine().setPreferences(preferences);
        shop.view.settle();

        QCOMPARE(shop.view.text("rangeTitle"), title);
        QVERIFY(shop.view.shown("headline"));
        QCOMPARE(shop.view.text("headline"), headline);
        QVERIFY(!shop.view.shown("revenueUnavailable"));
        QVERIFY(!shop.view.shown("rangeLoading"));
        // The cancellation of today lies in every range but the custom one.
        const bool churn = range != TimeRange::custom;
        QCOMPARE(shop.view.shown("churnLine"), churn);
        if (churn)
            QCOMPARE(shop.view.text("churnLine"), churnPrefix + "$30");
    }

    // The mask has the same four bullets for 149 and for 30, so its length does not tell the size
    // of an amount. The dollar sign and the wording around it stay.
    void privacyMasksHeadlineAndChurn() {
        Shop shop;
        setPrivacy(shop.engine(), true);
        shop.view.settle();
        QCOMPARE(shop.view.text("headline"), QStringLiteral("$••••"));
        QCOMPARE(shop.view.text("churnLine"), churnPrefix + QStringLiteral("$••••"));
    }

    // Before any refresh has loaded an account every kind is unavailable, stored events or not.
    void couldNotLoadRevenueBeforeTheFirstLoad() {
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        // Both events are less than two hours old, so there is recent revenue and churn in the
        // feed. It must stay hidden all the same, since no refresh has run.
        view.rig.storeFeed({makeEvent("e1", now.addSecs(-3600), RevenueKind::recurring, 80),
                            makeEvent("e2", now.addSecs(-1800), RevenueKind::churn, 10)});
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QVERIFY(view.shown("revenueUnavailable"));
        QCOMPARE(view.text("revenueUnavailableText"), QStringLiteral("Couldn't load revenue"));
        QVERIFY(!view.shown("headline"));
        QVERIFY(!view.shown("churnLine"));
    }

    // PayPal loads recurring revenue only: the headline shows it, no warning, no churn line.
    void onlyNewUnavailableStillShowsTheHeadline() {
        ViewRig view;
        view.rig.storeAccounts({paypalAccount("Pay")});
        view.rig.servePayPal({{"Pay", PayPalBook(QList<json::OrderedJson>{paypalTransaction(
                                          "TX-1", "2024-05-14T10:00:00+0000", "USD", "75.00")})}});
        view.startEngine();
        view.rig.refresh();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        // One missing kind is not enough to call revenue unavailable: the recurring 75.00 still
        // makes a headline.
        QVERIFY(view.engine().unavailableKinds().contains(RevenueKind::new_));
        QVERIFY(!view.shown("revenueUnavailable"));
        QCOMPARE(view.text("headline"), QStringLiteral("$75"));
        QVERIFY(!view.shown("churnLine"));
    }

    // A churn sum above 0 whose kind could not be loaded this time hides the line.
    void churnLineHiddenWhileChurnUnavailable() {
        StripeBook book = shopBook();
        // Only the cancellation events fail. The other types still load, which is why the headline
        // below keeps its full $149.
        book.replies[cancelType] = FakeReply::text(500, "upstream trouble");
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        view.rig.storeFeed({makeEvent("churn_old", utc("2024-05-10T10:00:00Z"), RevenueKind::churn, 12)});
        serveStripe(view.rig.server, book);
        view.startEngine();
        view.rig.refresh();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        // The stored churn of 12 makes the sum positive. Without it the line would be hidden
        // merely because there was nothing to show.
        QVERIFY(view.engine().totals(TimeRange::mtd).churn > 0);
        QVERIFY(view.engine().unavailableKinds().contains(RevenueKind::churn));
        QCOMPARE(view.text("headline"), QStringLiteral("$149"));
        QVERIFY(!view.shown("churnLine"));
    }

    // While the back-fill runs, a range reaching past 30 days reads "Loading…";
    // the others keep their headline. The back-fill note shows in both.
    void loadingWhileTheRangeIsIncomplete() {
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        serveStripe(view.rig.server, shopBook());
        // A stalled reply keeps the back-fill running for the whole test, so the states below do
        // not depend on timing.
        view.rig.server.on("GET", "/v1/charges", FakeReply::faulty(FakeReply::Fault::stall));
        view.startEngine();
        view.rig.refresh();
        QVERIFY(waitUntil([&view] { return view.engine().isLoadingHistoricalGap(); }));
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QVERIFY(view.shown("fillingHistory"));
        QVERIFY(view.shown("headline"));
        QVERIFY(!view.shown("rangeLoading"));

        // Ninety days reach beyond the 30 already loaded, so a headline now would show a sum that
        // is still growing.
        setRange(view.engine(), TimeRange::last90Days);
        view.settle();
        QVERIFY(view.shown("rangeLoading"));
        QCOMPARE(view.text("rangeLoadingText"), QStringLiteral("Loading…"));
        QVERIFY(!view.shown("headline"));
        QVERIFY(!view.shown("churnLine"));
        QVERIFY(!view.shown("revenueUnavailable"));
        QVERIFY(view.shown("fillingHistory"));
        QVERIFY(view.shown("updatedText"));

        // A custom range starting 31 days back is incomplete too; 29 days back is not.
        Preferences preferences = view.engine().preferences();
        preferences.selectedRange = TimeRange::custom;
        preferences.customRangeStart = now.addDays(-31);
        view.engine().setPreferences(preferences);
        view.settle();
        QVERIFY(view.shown("rangeLoading"));
        // Only the start moves. It now lies inside the loaded 30 days, so the headline returns
        // although the back-fill is still stalled.
        preferences.customRangeStart = now.addDays(-29);
        view.engine().setPreferences(preferences);
        view.settle();
        QVERIFY(!view.shown("rangeLoading"));
        QVERIFY(view.shown("headline"));
    }

    // A running refresh shows its elapsed time and progress and hides the last
    // refresh's lines; the tick runs only meanwhile; cancelling brings them back.
    void refreshStatusWhileARefreshRuns() {
        Shop shop;
        ViewRig &view = shop.view;
        DashboardModel *model = modelOf(view);
        QVERIFY(model);
        // The clock stood still during the first refresh, so it took 0 ms and ended at the present
        // moment.
        QCOMPARE(view.text("updatedText"), QStringLiteral("Updated 0 sec. ago"));
        QCOMPARE(view.text("tookText"), QStringLiteral("Took 0ms"));
        QVERIFY(!view.shown("refreshProgressBlock"));
        QVERIFY(!model->ticking());

        // Separates the first refresh from the next one in time; otherwise both would carry the
        // same lastRefreshed().
        view.rig.clock.advance(std::chrono::seconds(300));
        StripeBook stalled = shopBook();
        // One stalled event type is enough to hold the refresh open while its status is checked.
        stalled.replies[paidType] = FakeReply::faulty(FakeReply::Fault::stall);
        serveStripe(view.rig.server, stalled);
        QVERIFY(view.click("refreshButton"));
        QVERIFY(waitUntil([&view] { return view.shown("refreshProgressBlock"); }));

        QVERIFY(model->ticking());
        QVERIFY(!view.find("refreshButton")->isEnabled());
        QCOMPARE(view.text("elapsedText"), QStringLiteral("0ms"));
        QVERIFY(view.shown("refreshProgressText"));
        // If the engine has no progress text, the comparison is made with "?", so a blank label
        // does not pass as a match.
        QCOMPARE(view.text("refreshProgressText"), view.engine().refreshProgress().value_or("?"));
        QVERIFY(!view.shown("updatedText"));
        QVERIFY(!view.shown("tookText"));
        QCOMPARE(accessibleName(view.find("cancelRefreshButton")), QStringLiteral("Cancel refresh"));

        view.rig.clock.advance(std::chrono::seconds(12));
        // Moving the clock does not redraw the text by itself; the tick makes the model read the
        // time again. Calling it here avoids waiting for the timer.
        model->tick();
        view.settle();
        QCOMPARE(view.text("elapsedText"), QStringLiteral("12.0s"));
        // With the 12 seconds before, 125 have now passed, which is 2 minutes and 5 seconds.
        view.rig.clock.advance(std::chrono::seconds(113));
        model->tick();
        view.settle();
        QCOMPARE(view.text("elapsedText"), QStringLiteral("2m 5s"));

        // Cancelling restarts the refresh loop, whose first pass now gets its answers.
        serveStripe(view.rig.server, shopBook());
        // Set up before the click so that it catches a change sent during it. The check after the
        // click does not wait, so cancelling has to take effect at once.
        QSignalSpy loading(&view.engine(), &RevenueEngine::isLoadingChanged);
        QVERIFY(view.click("cancelRefreshButton"));
        QVERIFY(!loading.isEmpty());
        // The cancelled pass ends before the new one has published: wait for the new one.
        QVERIFY(waitUntil([&view] {
            // The first refresh lies 300 + 12 + 113 = 425 seconds back by now, so only the new
            // pass can match the clock. If the old time were still shown, the text would read 7
            // minutes.
            return !view.engine().isLoading() && view.engine().lastRefreshed() == view.rig.clock.now();
        }));
        view.settle();
        QVERIFY(!view.shown("refreshProgressBlock"));
        QVERIFY(!model->ticking());
        QVERIFY(view.find("refreshButton")->isEnabled());
        QCOMPARE(view.text("updatedText"), QStringLiteral("Updated 0 sec. ago"));
        QVERIFY(view.shown("tookText"));
    }

    // Before any refresh the right column holds nothing.
    void rightColumnEmptyBeforeAnyRefresh() {
        ViewRig view;
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(!view.shown("refreshProgressBlock"));
        QVERIFY(!view.shown("updatedText"));
        QVERIFY(!view.shown("tookText"));
        QVERIFY(!view.shown("fillingHistory"));
    }

    void lastErrorInTheFooter() {
        StripeBook book = shopBook();
        // Both accounts talk to the same server, so both fail. The footer joins their messages
        // with a dot, in the order the accounts were stored, each behind its account name.
        book.replies[paidType] = stripeError(401, "Invalid API Key provided");
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop"), stripeAccount("Other")});
        serveStripe(view.rig.server, book);
        view.startEngine();
        view.rig.refresh();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QVERIFY(view.shown("lastErrorText"));
        QCOMPARE(view.text("lastErrorText"), view.engine().lastError().value_or("?"));
        QVERIFY(view.text("lastErrorText").startsWith(QStringLiteral("[Shop] ")));
        QVERIFY(view.text("lastErrorText").contains(QStringLiteral(" · [Other] ")));
        // Account names and error messages may contain characters such as "<", which plain text
        // shows as they are.
        QCOMPARE(view.find("lastErrorText")->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(view.shown("revenueUnavailable"));

        // An error lasts only until a refresh succeeds; the next good pass must remove the line.
        serveStripe(view.rig.server, shopBook());
        view.rig.refresh();
        view.settle();
        QVERIFY(!view.shown("lastErrorText"));
    }

    // The warning button's help text keeps "subscriptions" plural, masks the
    // amount in privacy mode, and the button hides while the total is 0.
    void atRiskButton_data() {
        QTest::addColumn<QList<json::OrderedJson>>("pastDue");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("help");
        // Amounts are in cents: 2500 reads as $25.
        QTest::newRow("one subscription, plural stays")
            << QList<json::OrderedJson>{stuckSubscription("sub_1", 2500)} << false
            << "At risk · 1 subscriptions · $25/mo recoverable";
        QTest::newRow("privacy masks the amount, not the count")
            << QList<json::OrderedJson>{stuckSubscription("sub_1", 2500), stuckSubscription("sub_2", 1000)}
            << true << "At risk · 2 subscriptions · $••••/mo recoverable";
        // XTS is the ISO currency code reserved for testing. The scan still lists the
        // subscription, but it adds nothing to the total, so the button stays hidden with one
        // entry in atRiskSubs().
        QTest::newRow("total of 0 hides the button")
            << QList<json::OrderedJson>{stuckSubscription("sub_1", 2500, "xts")} << false << "";
    }
    void atRiskButton() {
        QFETCH(QList<json::OrderedJson>, pastDue);
        QFETCH(bool, privacy);
        QFETCH(QString, help);
        Shop shop;
        QVERIFY(!shop.view.shown("atRiskButton"));
        scanAtRisk(shop.view.rig, shop.account, pastDue);
        shop.view.settle();
        // Shows that the scan did find the subscriptions, so a hidden button cannot be explained
        // by an empty list.
        QCOMPARE(shop.engine().atRiskSubs().size(), pastDue.size());
        setPrivacy(shop.engine(), privacy);
        shop.view.settle();

        // An empty help text in the row stands for a button that must not be shown.
        QCOMPARE(shop.view.shown("atRiskButton"), !help.isEmpty());
        if (help.isEmpty())
            return;
        QQuickItem *button = shop.view.find("atRiskButton");
        QCOMPARE(button->property("help").toString(), help);
        QCOMPARE(accessibleName(button), help);
        QVERIFY(shop.view.click("atRiskButton"));
        QCOMPARE(navigatorOf(shop.view)->pane(), AppPane::atRisk());
    }

    // Every symbol-only button of the footer is named for a screen reader.
    void footerButtonsAreNamed_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("refresh") << "refreshButton"
                                 << "Refresh";
        QTest::newRow("achievements") << "achievementsButton"
                                      << "Achievements";
        // This is the name while privacy is off. It changes with the setting, and
        // privacyToggleSavesEachTime() checks the other wording.
        QTest::newRow("privacy") << "privacyButton"
                                 << "Privacy mode — hide all $ amounts for screenshots.";
        QTest::newRow("settings") << "settingsButton"
                                  << "Settings";
        QTest::newRow("quit") << "quitButton"
                              << "Quit";
    }
    void footerButtonsAreNamed() {
        QFETCH(QString, button);
        QFETCH(QString, name);
        ViewRig view;
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(view.shown(button));
        QCOMPARE(accessibleName(view.find(button)), name);
    }

    // Each toggle flips the setting, changes the symbol and help text, and writes the file.
    void privacyToggleSavesEachTime() {
        Shop shop;
        ViewRig &view = shop.view;
        // There is no file yet, so the settings read back further down can only have been written
        // by the click.
        QVERIFY(!view.rig.file("preferences.json"));
        QSignalSpy labels(&shop.engine(), &RevenueEngine::menubarLabelChanged);
        // Counted before the first click and compared after the last, to show that neither toggle
        // asks the server for events.
        const qsizetype requests = view.rig.server.requestsTo(stripeEventsPath).size();

        QVERIFY(view.click("privacyButton"));
        QVERIFY(shop.engine().preferences().privacyMode);
        QCOMPARE(view.find("privacyButton")->property("symbol").toString(), QStringLiteral("eye.slash.fill"));
        QCOMPARE(accessibleName(view.find("privacyButton")),
                 QStringLiteral("Privacy mode ON — numbers hidden. Click to show."));
        QCOMPARE(view.text("headline"), QStringLiteral("$••••"));
        // Reads through storage and not from the engine, so it is the saved file that is checked.
        QCOMPARE(view.rig.storage.loadPreferences().value.privacyMode, true);
        QVERIFY(!labels.isEmpty());

        QVERIFY(view.click("privacyButton"));
        QVERIFY(!shop.engine().preferences().privacyMode);
        QCOMPARE(view.find("privacyButton")->property("symbol").toString(), QStringLiteral("eye"));
        QCOMPARE(view.text("headline"), QStringLiteral("$149"));
        QCOMPARE(view.rig.storage.loadPreferences().value, shop.engine().preferences());
        // Nothing but the redraw: no refresh was started.
        QVERIFY(!shop.engine().isLoading());
        QCOMPARE(view.rig.server.requestsTo(stripeEventsPath).size(), requests);
    }

    // The empty state shows only with no account at all; the header stays above it.
    void emptyStateOnlyWithoutAccounts_data() {
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no account") << false << false;
        // A disabled account still counts as an account: the user has set one up, so the
        // invitation to add one would be wrong.
        QTest::newRow("one disabled account") << true << false;
        QTest::newRow("one enabled account") << true << true;
    }
    void emptyStateOnlyWithoutAccounts() {
        QFETCH(bool, withAccount);
        QFETCH(bool, enabled);
        ViewRig view;
        if (withAccount) {
            Account account = stripeAccount("Shop");
            account.enabled = enabled;
            view.rig.storeAccounts({account});
        }
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));

        QCOMPARE(view.shown("emptyState"), !withAccount);
        QVERIFY(view.shown("rangeTitle"));
        QVERIFY(view.shown("divider"));
        QVERIFY(view.shown("dashboardFooter"));
        QVERIFY(view.shown("feedCount"));
        // A fresh install reports no failure: the zero headline, and no "pulling"
        // while there is nothing to pull from. With an account, its first load is awaited.
        QCOMPARE(view.shown("revenueUnavailable"), withAccount);
        QCOMPARE(view.shown("headline"), !withAccount);
        QCOMPARE(view.shown("feedEmptyText"), withAccount);
        if (!withAccount) {
            QCOMPARE(view.text("headline"), QStringLiteral("$0"));
            QCOMPARE(view.text("emptyStateText"),
                     QStringLiteral("Add a Stripe or PayPal account to start tracking"));

            // The first account brings the usual rules back.
            QVERIFY(await(view.engine().upsertAccount(stripeAccount("Shop"))));
            view.settle();
            QVERIFY(view.shown("revenueUnavailable"));
            QVERIFY(!view.shown("headline"));
            QVERIFY(view.shown("feedEmptyText"));
            // Removing the only account must restore the fresh state completely, with no trace of
            // the load that was awaited.
            QVERIFY(await(view.engine().removeAccount(view.engine().accounts().constFirst())));
            view.settle();
            QVERIFY(view.shown("headline"));

            QVERIFY(view.click("openSettingsButton"));
            QCOMPARE(navigatorOf(view)->pane(), AppPane::settings(Tab::Accounts));
        }
    }

    // Until the engine has read its files, a write would replace them with defaults.
    void writingControlsWaitForTheStart() {
        ViewRig view;
        view.rig.storeAccounts({stripeAccount("Shop")});
        // The engine and context are made by hand instead of through startEngine(), because the
        // view has to be seen while the engine exists but has not started.
        RevenueEngine &engine = view.rig.makeEngine();
        view.context = std::make_unique<AppContext>(engine, *view.checker, view.rig.storage);
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(!engine.isStarted());

        QVERIFY(!view.find("refreshButton")->isEnabled());
        QVERIFY(!view.find("privacyButton")->isEnabled());
        // The result of the click is not checked, as the button is disabled. What counts is that
        // neither the setting nor the file changes.
        view.click("privacyButton");
        QVERIFY(!engine.preferences().privacyMode);
        QVERIFY(!view.rig.file("preferences.json"));

        // Starting the engine is all it takes: the same view, without being shown again, must
        // enable its buttons.
        await(engine.start(RevenueEngine::StartOptions{false}));
        view.settle();
        QVERIFY(view.find("refreshButton")->isEnabled());
        QVERIFY(view.find("privacyButton")->isEnabled());
    }

    // The power button ends the application's event loop.
    void quitEndsTheApplication() {
        ViewRig view;
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        // exec() blocks, so the click is queued beforehand and runs once the event loop is
        // turning.
        QTimer::singleShot(0, [&view] { view.click("quitButton"); });
        // A guard against a hang, not a measurement.
        QTimer::singleShot(std::chrono::seconds(30), [] { QCoreApplication::exit(3); });
        // A normal quit returns 0. If the button did nothing, the guard would end the loop with 3
        // and the comparison would fail.
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.size(), 1);
    }

    // Tab walks the controls; Return and Space press the focused one.
    void keyboard() {
        ViewRig view;
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        // An item has active focus only in an active window, so without this wait the Tab presses
        // could go nowhere.
        view.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.window.get()));

        // Looks before each press, so a control that already has focus needs no Tab. The walk goes
        // on from the current focus, and a control more than eleven presses away counts as
        // unreachable.
        const auto focusOn = [&view](const QString &name) {
            for (int step = 0; step < 12; ++step) {
                if (view.find(name)->hasActiveFocus())
                    return true;
                view.key(Qt::Key_Tab);
            }
            return false;
        };
        QVERIFY(focusOn("privacyButton"));
        view.key(Qt::Key_Space);
        QVERIFY(view.engine().preferences().privacyMode);
        // Focus must stay on the button after it has changed its symbol and name, or Return would
        // not reach it.
        view.key(Qt::Key_Return);
        QVERIFY(!view.engine().preferences().privacyMode);

        // The button belongs to the empty state, which shows here because the test stores no
        // account.
        QVERIFY(focusOn("openSettingsButton"));
        view.key(Qt::Key_Return);
        QCOMPARE(navigatorOf(view)->pane(), AppPane::settings(Tab::Accounts));
    }
};

// The application object is created once for the whole run. It outlives the event loop that
// quitEndsTheApplication() ends, so keyboard() can still run after it.
QTEST_MAIN(tst_dashboard)
#include "tst_dashboard.moc"
