// The panes and the navigation between them, through the real ContentView.

#include "app/AppPane.h"
#include "support/view/ViewRig.h"

#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

Q_DECLARE_METATYPE(quillfen::ui::AppPane)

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
        QTest::newRow("payload ignored without one") << AppPane{Pane::AtRisk, Tab::About, Kind::Churn} << AppPane::atRisk() << true;
        QTest::newRow("cases differ") << AppPane::dashboard() << AppPane::achievements() << false;
    }
    void paneEquality() {
        QFETCH(AppPane, a);
        QFETCH(AppPane, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    // Every pane but the dashboard leads back to it; each visit makes the pane anew.
    void everyPaneLeadsBackToTheDashboard() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("app/ContentView.qml"));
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
            navigator->setPane(pane);
            view.settle();
            QVERIFY2(view.shown(name), qPrintable(name));
            QVERIFY(!view.find(QStringLiteral("dashboardPane")));
            QVERIFY(view.click(QStringLiteral("backButton")));
            QCOMPARE(navigator->pane(), AppPane::dashboard());
            QVERIFY(view.shown(QStringLiteral("dashboardPane")));
        }
    }
};

QTEST_MAIN(tst_navigation)
#include "tst_navigation.moc"
