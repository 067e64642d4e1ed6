// The panes and the navigation between them, through the real ContentView.

#include "ui/frame/AppPane.h"
#include "ui/kit/Theme.h"
#include "support/view/ViewRig.h"

#include <QQmlEngine>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

// Checks the values that describe a pane, then shows the real ContentView in a ViewRig and follows
// its navigator through clicks and direct changes of pane. A change is judged twice, by the pane
// the navigator reports and by the item that is shown. The last test flips the dark mode
// preference and the desktop's wish and compares the panel's colour with the theme's. The
// declaration here lets an AppPane be stored in the columns of the test data.
Q_DECLARE_METATYPE(quillfen::ui::AppPane)

namespace {

// Works only after show(), since it reads a property of the loaded root item. The navigator
// remains the content's own and must not be deleted.
Navigator *navigatorOf(ViewRig &view) {
    return view.root()->property("navigator").value<Navigator *>();
}

// Asks the QML engine of this rig for its singleton, so the test changes the very object that the
// shown items are bound to.
Theme *themeOf(ViewRig &view) {
    return view.qml->singletonInstance<Theme *>(qmlTypeId("Quillfen", 1, 0, "Theme"));
}

// Reads all preferences, changes one and writes them back, which leaves the others as they were.
void setDarkMode(RevenueEngine &engine, bool on) {
    Preferences preferences = engine.preferences();
    preferences.darkMode = on;
    engine.setPreferences(preferences);
}

} // namespace

class tst_navigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paneEquality_data() {
        QTest::addColumn<AppPane>("a");
        QTest::addColumn<AppPane>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("settings general twice") << AppPane::settings(Tab::General) << AppPane::settings(Tab::General) << true;
        QTest::newRow("settings tabs differ") << AppPane::settings(Tab::General) << AppPane::settings(Tab::Accounts) << false;
        QTest::newRow("drill-down kinds differ") << AppPane::drillDownOf(Kind::New) << AppPane::drillDownOf(Kind::Recurring) << false;
        // The left side carries a tab and a kind, yet an at-risk pane uses neither, so both must
        // be left out of the comparison and of the hash.
        QTest::newRow("payload ignored without one") << AppPane{Pane::AtRisk, Tab::About, Kind::Churn} << AppPane::atRisk() << true;
        QTest::newRow("cases differ") << AppPane::dashboard() << AppPane::achievements() << false;
    }
    void paneEquality() {
        QFETCH(AppPane, a);
        QFETCH(AppPane, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Equal values must hash alike, or lookups in a hash table would miss them. Unequal ones
        // may collide, so nothing is asked of those.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    // Every pane but the dashboard leads back to it; each visit makes the pane anew.
    void everyPaneLeadsBackToTheDashboard() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(content);
        auto *navigator = content->property("navigator").value<Navigator *>();
        QVERIFY(navigator);
        QVERIFY(view.shown(QStringLiteral("dashboardPane")));

        const QList<std::pair<AppPane, QString>> panes = {
            {AppPane::settings(Tab::Accounts), QStringLiteral("settingsPanel")},
            {AppPane::atRisk(), QStringLiteral("atRiskPane")},
            {AppPane::achievements(), QStringLiteral("achievementsPane")},
            {AppPane::drillDownOf(Kind::Churn), QStringLiteral("drillDownPane")},
        };
        for (const auto &[pane, name] : panes) {
            // Set directly, because not all of these panes have a control on a dashboard without
            // accounts.
            navigator->setPane(pane);
            view.settle();
            QVERIFY2(view.shown(name), qPrintable(name));
            // The dashboard must be gone and not merely hidden, which is what makes the next visit
            // start anew.
            QVERIFY(!view.find(QStringLiteral("dashboardPane")));
            QVERIFY(view.click(QStringLiteral("backButton")));
            QCOMPARE(navigator->pane(), AppPane::dashboard());
            QVERIFY(view.shown(QStringLiteral("dashboardPane")));
        }
    }

    // The dashboard's controls that lead away, each to its pane and tab.
    void dashboardControlsNavigate_data() {
        // Without an account the dashboard offers the button of its empty state, so this column
        // decides which controls are there to click.
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("control");
        QTest::addColumn<AppPane>("pane");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gear opens General")
            << true << "settingsButton" << AppPane::settings(Tab::General) << "settingsPanel";
        QTest::newRow("empty state opens Accounts")
            << false << "openSettingsButton" << AppPane::settings(Tab::Accounts) << "settingsPanel";
        QTest::newRow("trophy") << true << "achievementsButton" << AppPane::achievements()
                                << "achievementsPane";
    }
    void dashboardControlsNavigate() {
        QFETCH(bool, withAccount);
        QFETCH(QString, control);
        QFETCH(AppPane, pane);
        QFETCH(QString, shown);
        ViewRig view;
        if (withAccount)
            view.rig.storeAccounts({stripeAccount("Shop")});
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QVERIFY(view.click(control));
        QCOMPARE(navigatorOf(view)->pane(), pane);
        QVERIFY(view.shown(shown));
        // Both settings rows show the same panel, so only the tab tells whether the right one was
        // opened.
        if (pane.kind == Pane::Settings)
            QCOMPARE(view.find(shown)->property("initialTab").toInt(), int(pane.tab));
    }

    // The dashboard's view state does not survive a visit to another pane.
    void dashboardStateIsNewAfterAVisit() {
        ViewRig view;
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
        QQuickItem *dashboard = view.find(QStringLiteral("dashboardPane"));
        // Moves both properties away from their starting values, so that finding false and an
        // empty id later proves a fresh pane.
        dashboard->setProperty("atRiskBannerDismissed", true);
        dashboard->setProperty("expandedEventId", QStringLiteral("in_1"));
        QVERIFY(view.click(QStringLiteral("achievementsButton")));
        QVERIFY(view.click(QStringLiteral("backButton")));
        // Looked up again because the earlier pointer belongs to the pane that was left and must
        // not be used any more.
        dashboard = view.find(QStringLiteral("dashboardPane"));
        QVERIFY(dashboard);
        QCOMPARE(dashboard->property("atRiskBannerDismissed").toBool(), false);
        QCOMPARE(dashboard->property("expandedEventId").toString(), QString());
    }

    // 440 wide and as tall as its pane; the background is the theme's, dark
    // while dark mode is on whatever the desktop, else the desktop's.
    void widthBackgroundAndColourScheme() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        Theme *theme = themeOf(view);
        QVERIFY(theme);
        QCOMPARE(content->width(), 440.0);
        QCOMPARE(content->implicitWidth(), 440.0);
        QCOMPARE(content->implicitHeight(), view.find(QStringLiteral("dashboardPane"))->implicitHeight());
        // Reads the property anew at each call, so the same helper serves before and after a
        // change.
        const auto background = [content] { return content->property("color").value<QColor>(); };

        theme->setDesktopPrefersDark(false);
        // Dark mode is on from the start, so with a desktop that prefers light this shows the
        // preference winning.
        QVERIFY(view.engine().preferences().darkMode);
        QVERIFY(theme->dark());
        QCOMPARE(background(), theme->background());
        const QColor dark = background();

        setDarkMode(view.engine(), false);
        view.settle();
        QVERIFY(!theme->dark());
        QVERIFY(background() != dark);
        QCOMPARE(background(), theme->background());
        const QColor light = background();
        // A pixel near the corner of the rendered picture proves that the colour is painted and
        // not just held in a property.
        QCOMPARE(view.grab().pixelColor(2, 2), light);

        // Dark mode is still off here, so the desktop's wish decides and must give exactly the
        // same dark colour as the preference did.
        theme->setDesktopPrefersDark(true);
        view.settle();
        QCOMPARE(background(), dark);

        // Back to a light desktop with dark mode on, which shows that the switch also works in
        // this direction while the panel is open.
        theme->setDesktopPrefersDark(false);
        setDarkMode(view.engine(), true);
        view.settle();
        QCOMPARE(background(), dark);
        QCOMPARE(view.grab().pixelColor(2, 2), dark);
    }
};

QTEST_MAIN(tst_navigation)
#include "tst_navigation.moc"
