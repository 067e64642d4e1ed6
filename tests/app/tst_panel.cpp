// The panel window: where it opens, when it hides, and that its content lives
// only while it is shown, through the real Panel.qml offscreen.

#include "ui/frame/AppPane.h"
#include "ui/frame/PanelController.h"
#include "support/view/ViewRig.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A panel over a started engine, with an update server that counts version checks.
struct PanelRig {
    FakeServer updates;
    std::unique_ptr<ViewRig> view;
    QQmlEngine qml;
    std::unique_ptr<PanelController> panel;

    PanelRig() {
        updates.on("GET", "/quillfen/version.json", [](const RecordedRequest &) {
            return FakeReply::json(
                200, R"({"latest_version":"0.1.0","minimum_version":"0.1.0","download_url":"https://example.com/q"})");
        });
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        view->startEngine();
        qml.addImportPath(QStringLiteral("qrc:/"));
        panel = std::make_unique<PanelController>();
        if (!panel->load(qml))
            qFatal("the panel did not load");
    }
    ~PanelRig() { panel.reset(); }

    QQuickWindow *window() const { return panel->window(); }
    QQuickItem *item(const char *name) const {
        return findItem(window()->contentItem(), QString::fromLatin1(name));
    }
    bool showAt(QPoint at) {
        panel->showAt(at);
        return QTest::qWaitForWindowExposed(window());
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

} // namespace

class tst_panel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    }

    void placement_data() {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        const QRect screen(0, 28, 1920, 1052); // a 1080-line screen under a 28-line top bar
        QTest::newRow("top bar, middle: centred below the click")
            << QPoint(960, 14) << QSize(440, 300) << screen << QRect(740, 28, 440, 300);
        QTest::newRow("top bar, right corner: kept inside the right edge")
            << QPoint(1910, 14) << QSize(440, 300) << screen << QRect(1480, 28, 440, 300);
        QTest::newRow("top bar, left corner: kept inside the left edge")
            << QPoint(5, 14) << QSize(440, 300) << screen << QRect(0, 28, 440, 300);
        const QRect bottomBar(0, 0, 1920, 1040);
        QTest::newRow("bottom bar: above the click, inside the area")
            << QPoint(1800, 1060) << QSize(440, 500) << bottomBar << QRect(1480, 540, 440, 500);
        QTest::newRow("pointer in the upper half: below it")
            << QPoint(600, 200) << QSize(440, 400) << bottomBar << QRect(380, 200, 440, 400);
        QTest::newRow("pointer low in the upper half: pushed up to fit")
            << QPoint(600, 500) << QSize(440, 700) << bottomBar << QRect(380, 340, 440, 700);
        QTest::newRow("taller than the area: cut to it")
            << QPoint(600, 100) << QSize(440, 2000) << bottomBar << QRect(380, 0, 440, 1040);
        const QRect second(1920, 0, 1280, 1024);
        QTest::newRow("second screen's left edge")
            << QPoint(1925, 10) << QSize(440, 300) << second << QRect(1920, 10, 440, 300);
        QTest::newRow("narrower than the panel")
            << QPoint(100, 10) << QSize(440, 300) << QRect(0, 0, 320, 480) << QRect(0, 10, 320, 300);
    }
    void placement() {
        QFETCH(QPoint, anchor);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        const QRect rect = PanelController::placement(anchor, size, available);
        QCOMPARE(rect, placed);
        QVERIFY(available.contains(rect));
    }

    // Shown, the panel is 440 wide at the point inside the screen, with its
    // content; hidden, no scene is left; each showing makes one version check.
    void contentLivesWhileShown() {
        PanelRig rig;
        QVERIFY(!rig.window()->isVisible());
        QVERIFY(!rig.item("updateGate"));
        QCOMPARE(rig.updates.requests().size(), 0);

        const QRect area = rig.available();
        const QPoint corner(area.right() - 3, area.top() + 3);
        QVERIFY(rig.showAt(corner));
        QVERIFY(rig.panel->isShown());
        QVERIFY(rig.item("updateGate"));
        QVERIFY(waitUntil([&] { return rig.item("contentView") != nullptr; }));
        const QRect placed = rig.window()->geometry();
        QCOMPARE(placed.width(), 440);
        QVERIFY(placed.height() > 1);
        QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y())
                                                        .arg(placed.width()).arg(placed.height())));
        QCOMPARE(placed.right(), area.right());
        QCOMPARE(placed.top(), corner.y());
        QVERIFY(rig.updates.waitForRequests(1));

        QPointer<QQuickItem> content = rig.item("contentView");
        rig.panel->hide();
        QVERIFY(!rig.window()->isVisible());
        QVERIFY(waitUntil([&] { return content.isNull(); }));
        QVERIFY(!rig.item("updateGate"));

        QVERIFY(rig.showAt(QPoint(area.left() + 10, area.bottom() - 10)));
        QVERIFY(rig.updates.waitForRequests(2));
        QVERIFY(rig.item("contentView"));
        QVERIFY(rig.item("contentView") != content);
        QCOMPARE(rig.window()->geometry().left(), area.left());
        QCOMPARE(rig.window()->geometry().bottom(), area.bottom() - 11);
        // Showing again while shown moves the panel and makes no further check.
        rig.panel->showAt(area.center());
        QTest::qWait(0);
        rig.view->settle();
        QCOMPARE(rig.updates.requests().size(), 2);
    }

    // A pane left before hiding is gone when the panel opens again: it opens on the dashboard.
    void reopensOnTheDashboard() {
        PanelRig rig;
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(waitUntil([&] { return rig.item("contentView") != nullptr; }));
        auto *navigator = rig.item("contentView")->property("navigator").value<Navigator *>();
        QVERIFY(navigator);
        navigator->showSettings(Tab::Accounts);
        QVERIFY(waitUntil([&] { return rig.item("settingsPanel") != nullptr; }));
        rig.panel->hide();
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(waitUntil([&] { return rig.item("dashboardPane") != nullptr; }));
        QVERIFY(!rig.item("settingsPanel"));
    }

    void toggles() {
        PanelRig rig;
        QSignalSpy shown(rig.panel.get(), &PanelController::shownChanged);
        rig.panel->toggleAt(QPoint(50, 50));
        QVERIFY(rig.panel->isShown());
        rig.panel->toggleAt(QPoint(50, 50));
        QVERIFY(!rig.panel->isShown());
        QVERIFY(!rig.window()->isVisible());
        QCOMPARE(shown.size(), 2);
    }

    // Escape and focus loss hide the panel, unless a menu or picker of its own is open.
    void hidesOnEscapeAndFocusLoss_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<int>("popupsOpen");
        QTest::addColumn<bool>("hides");
        QTest::newRow("Escape") << true << 0 << true;
        QTest::newRow("Escape with a menu open") << true << 1 << false;
        QTest::newRow("Escape with two open") << true << 2 << false;
        QTest::newRow("focus loss") << false << 0 << true;
        QTest::newRow("focus loss with a picker open") << false << 1 << false;
    }
    void hidesOnEscapeAndFocusLoss() {
        QFETCH(bool, byEscape);
        QFETCH(int, popupsOpen);
        QFETCH(bool, hides);
        PanelRig rig;
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowActive(rig.window()));
        for (int i = 0; i < popupsOpen; ++i)
            rig.panel->popupOpened();
        QCOMPARE(rig.panel->popupsOpen(), popupsOpen);

        QQuickWindow other;
        if (byEscape) {
            QTest::keyClick(rig.window(), Qt::Key_Escape);
        } else {
            other.setGeometry(600, 400, 50, 50);
            other.show();
            other.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        rig.view->settle();
        QCOMPARE(!rig.panel->isShown(), hides);
        QCOMPARE(!rig.window()->isVisible(), hides);

        if (!hides) {
            // Once every menu has closed, Escape hides again; a hidden panel counts none.
            for (int i = 0; i < popupsOpen; ++i)
                rig.panel->popupClosed();
            rig.panel->popupClosed(); // one too many changes nothing
            QCOMPARE(rig.panel->popupsOpen(), 0);
            rig.window()->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(rig.window()));
            QTest::keyClick(rig.window(), Qt::Key_Escape);
            rig.view->settle();
            QVERIFY(!rig.panel->isShown());
        }
    }

    // The tray click that took the focus from the panel (and so hid it) does not show it again.
    void trayClickAfterFocusLossStaysHidden() {
        PanelRig rig;
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowActive(rig.window()));
        QQuickWindow other;
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!rig.panel->isShown());
        rig.panel->toggleAt(QPoint(100, 100));
        QVERIFY(!rig.panel->isShown());
    }

    // A hidden panel forgets menus that never said they closed.
    void hidingForgetsOpenPopups() {
        PanelRig rig;
        QVERIFY(rig.showAt(QPoint(100, 100)));
        rig.panel->popupOpened();
        rig.panel->hide();
        QCOMPARE(rig.panel->popupsOpen(), 0);
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowActive(rig.window()));
        QTest::keyClick(rig.window(), Qt::Key_Escape);
        rig.view->settle();
        QVERIFY(!rig.panel->isShown());
    }
};

QTEST_MAIN(tst_panel)
#include "tst_panel.moc"
