// The panel window: where it opens, when it hides, that it fits the screen it
// opens on, and that its content lives only while it is shown, through the real
// Panel.qml offscreen on two screens of laptop sizes.

#include "ui/frame/AppPane.h"
#include "ui/frame/PanelController.h"
#include "support/StripeBook.h"
#include "support/view/ViewRig.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <functional>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// Searches depth first and tests the item itself before its children, so the first match in tree
// order wins when a name occurs twice. It walks childItems(), the visual tree, not QObject
// parents. A null item gives null, so a caller can pass a lookup straight on.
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
    // What the update server offers: a later version shows the dashboard's update banner.
    QByteArray latestVersion = "0.1.0";
    // Declared before view, so it outlives the engine that is given its base URL: members are
    // destroyed in reverse order.
    FakeServer updates;
    std::unique_ptr<ViewRig> view;
    QQmlEngine qml;
    std::unique_ptr<PanelController> panel;

    // `before` stores the engine's files before it starts.
    explicit PanelRig(const std::function<void(ViewRig &)> &before = {}) {
        // The handler builds its reply at each request and reads latestVersion through this. A
        // test can therefore change the version after construction, provided it does so before the
        // showing that triggers the check.
        updates.on("GET", "/quillfen/version.json", [this](const RecordedRequest &) {
            return FakeReply::json(200, QByteArray(R"({"latest_version":")") + latestVersion +
                                            R"(","minimum_version":"0.1.0","download_url":"https://example.com/q"})");
        });
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        if (before)
            before(*view);
        view->startEngine();
        // Must come before load(), since the engine looks up QML modules along its import paths
        // while it loads.
        qml.addImportPath(QStringLiteral("qrc:/"));
        // Without a QObject parent, the unique_ptr is the panel's sole owner.
        panel = std::make_unique<PanelController>(nullptr);
        // QVERIFY would merely return from this constructor and let the test run on with a panel
        // that has no scene; qFatal ends the process instead.
        if (!panel->load(qml))
            qFatal("the panel did not load");
    }
    // The panel goes before the QML engine that loaded it and before the view. The member order
    // gives the same sequence; the reset keeps it if members are ever rearranged.
    ~PanelRig() { panel.reset(); }

    QQuickWindow *window() const { return panel->window(); }
    QQuickItem *item(const char *name) const {
        // Looks the item up afresh at each call. The scene's items die when the panel hides, so a
        // result must not be kept across hide() unless a QPointer guards it.
        return findItem(window()->contentItem(), QString::fromLatin1(name));
    }
    // Returns once the window is exposed, which does not mean that its content is there: tests
    // wait for the item they need as well. An empty `at` leaves the place to the panel.
    bool showAt(std::optional<QPoint> at) {
        panel->showAt(at);
        return QTest::qWaitForWindowExposed(window());
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // A menu, picker or list of the scene, by objectName; popups are no items.
    QObject *object(const char *name) const { return window()->findChild<QObject *>(QString::fromLatin1(name)); }
    // Fails on an item that is missing or invisible. The press goes to the window at the item's
    // centre, not to the item, so anything lying over that point would receive it instead. Events
    // are settled before returning.
    bool click(const char *name) {
        QQuickItem *target = item(name);
        if (!target || !target->isVisible())
            return false;
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        view->settle();
        return true;
    }
    // Null until contentView exists, so callers wait for it first. It is read from the present
    // content at each call, because each showing makes new content.
    Navigator *navigator() const {
        QQuickItem *content = item("contentView");
        return content ? content->property("navigator").value<Navigator *>() : nullptr;
    }
    // Where `item` lies in the panel's window.
    QRectF inWindow(QQuickItem *item) const {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
};

// The pop-up of a Popup, Menu or ComboBox.
QObject *popupOf(QObject *object) {
    if (!object)
        return nullptr;
    // A ComboBox keeps its pop-up in a "popup" property. A Menu or Popup has no such property, the
    // lookup yields null, and the object itself is returned as the pop-up.
    if (QObject *popup = object->property("popup").value<QObject *>())
        return popup;
    return object;
}

// "opened" turns true when the enter transition has finished, later than "visible". Null counts as
// closed, so waiting on a pop-up that was not found times out and fails the test.
bool isOpen(QObject *popup) { return popup && popup->property("opened").toBool(); }

// A null object gives an invalid QColor, not a crash.
QColor colorOf(QObject *object, const char *name) {
    return object ? object->property(name).value<QColor>() : QColor();
}


// Two accounts and a feed long enough that the dashboard wants more height than
// a laptop's screen has.
void fullDashboard(ViewRig &view) {
    const Account shop = stripeAccount("Shop");
    view.rig.storeAccounts({shop, stripeAccount("Studio")});
    QList<PaymentEvent> feed;
    // Events step back seven hours at a time: number 0 is at 10:00 on 15 May, two hours before the
    // rig's time, and number 39 lies 273 hours earlier, at 01:00 on 4 May. Every third one, from
    // number 0 on, is new revenue, which makes 14 new and 26 recurring. All belong to the first
    // account; the second has none.
    for (int i = 0; i < 40; ++i) {
        PaymentEvent event = makeEvent(QStringLiteral("ev_%1").arg(i), utc("2024-05-15T10:00:00Z").addSecs(-3600 * 7 * i),
                                       i % 3 == 0 ? RevenueKind::new_ : RevenueKind::recurring, 20 + i, shop.id);
        event.accountName = shop.name;
        event.customerEmail = QStringLiteral("customer%1@example.com").arg(i);
        event.description = QStringLiteral("Pro plan");
        feed.append(event);
    }
    view.rig.storeFeed(feed);
}

// Scrolls a Flickable to its end.
void scrollToEnd(QQuickItem *flickable) {
    // The furthest position is the content height less the visible height: 900 in a 500 high view
    // gives 400. Content that is shorter than the view would give a negative value, so 0 keeps it
    // at the top. Setting the property works even where the Flickable is not interactive.
    flickable->setProperty(
        "contentY", std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height()));
}

// The screens of the offscreen platform, side by side: a 1366x768 and a 1024x600
// laptop, and what a 28-line bar leaves of a 1366x768 one (the platform has no bars).
const QRect wideLaptop(0, 0, 1366, 768);
// Starts at x 1366, where the wide screen ends, so that no point belongs to two screens.
const QRect smallLaptop(1366, 0, 1024, 600);
// Starts at 1366 + 1024 = 2390. Its top is 28 and its height 768 - 28 = 740, so its bottom edge is
// level with the wide screen's.
const QRect underABar(2390, 28, 1366, 740);

} // namespace

class tst_panel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Pins the formats of numbers and dates, whatever locale the machine has.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    }

    void placement_data() {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        const QRect screen(0, 28, 1920, 1052); // a 1080-line screen under a 28-line top bar
        // The panel is centred on the click: 960 less half of 440 is 740. The click at y 14 is on
        // the bar, above the area, so the top moves down to 28.
        QTest::newRow("top bar, middle: centred below the click")
            << QPoint(960, 14) << QSize(440, 300) << screen << QRect(740, 28, 440, 300);
        // Centring gives x 1690, and 1690 + 440 would pass 1920, so x becomes 1920 - 440 = 1480.
        QTest::newRow("top bar, right corner: kept inside the right edge")
            << QPoint(1910, 14) << QSize(440, 300) << screen << QRect(1480, 28, 440, 300);
        QTest::newRow("top bar, left corner: kept inside the left edge")
            << QPoint(5, 14) << QSize(440, 300) << screen << QRect(0, 28, 440, 300);
        const QRect bottomBar(0, 0, 1920, 1040);
        // A click in the lower half puts the panel above it: 1060 - 500 = 560. That would end at
        // 1060, below the area's 1040, so the top moves up to 540.
        QTest::newRow("bottom bar: above the click, inside the area")
            << QPoint(1800, 1060) << QSize(440, 500) << bottomBar << QRect(1480, 540, 440, 500);
        QTest::newRow("pointer in the upper half: below it")
            << QPoint(600, 200) << QSize(440, 400) << bottomBar << QRect(380, 200, 440, 400);
        // 500 is still above the middle at 520, so the panel starts at the click; 500 + 700 = 1200
        // passes 1040, and the top is pushed up to 340.
        QTest::newRow("pointer low in the upper half: pushed up to fit")
            << QPoint(600, 500) << QSize(440, 700) << bottomBar << QRect(380, 340, 440, 700);
        // The height is cut to 1040 first, which leaves 0 as the one top that fits.
        QTest::newRow("taller than the area: cut to it")
            << QPoint(600, 100) << QSize(440, 2000) << bottomBar << QRect(380, 0, 440, 1040);
        const QRect second(1920, 0, 1280, 1024);
        // The left limit is the screen's own edge, not 0: 1925 - 220 = 1705 would lie on the
        // neighbouring screen, so x becomes 1920.
        QTest::newRow("second screen's left edge")
            << QPoint(1925, 10) << QSize(440, 300) << second << QRect(1920, 10, 440, 300);
        // The width is cut as well, from 440 to 320, and x is then 0.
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
        // Holds for the oversized rows too, because the size is cut to the area before the
        // position is limited.
        QVERIFY(available.contains(rect));
    }

    // Shown, the panel is 440 wide at the point inside the screen, with its
    // content; hidden, no scene is left; each showing makes one version check.
    void contentLivesWhileShown() {
        PanelRig rig;
        QVERIFY(!rig.window()->isVisible());
        QVERIFY(!rig.item("updateGate"));
        // The engine runs by now, yet no version check has been made: showing the panel triggers
        // it, not starting the engine.
        QCOMPARE(rig.updates.requests().size(), 0);

        const QRect area = rig.available();
        // QRect's right() is the last column inside, so this point lies three pixels in from the
        // corner. Centring there would overflow, which makes the panel end exactly at the area's
        // right edge.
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

        // The QPointer turns null when the item is destroyed, which tells real unloading from mere
        // hiding. The deletion may need the event loop, hence the wait after hide().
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
        // The panel's bottom line is the one just above the click. On a 768-line screen bottom()
        // is 767, the click is at 757 and the last line of the panel is 756, which is 767 - 11.
        QCOMPARE(rig.window()->geometry().bottom(), area.bottom() - 11);
        // Showing again while shown moves the panel and makes no further check.
        rig.panel->showAt(area.center());
        // Gives a wrongly started third check the chance to reach the server before the count is
        // read.
        QTest::qWait(0);
        rig.view->settle();
        QCOMPARE(rig.updates.requests().size(), 2);
    }

    // A pane left before hiding is gone when the panel opens again: it opens on the dashboard.
    void reopensOnTheDashboard() {
        PanelRig rig;
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(waitUntil([&] { return rig.item("contentView") != nullptr; }));
        // Belongs to the first showing's content; it must not be used after the hide() below.
        auto *navigator = rig.item("contentView")->property("navigator").value<Navigator *>();
        QVERIFY(navigator);
        navigator->showSettings(Tab::Accounts);
        QVERIFY(waitUntil([&] { return rig.item("settingsPanel") != nullptr; }));
        rig.panel->hide();
        QVERIFY(rig.showAt(QPoint(100, 100)));
        // Waiting for the dashboard first gives the next check its meaning: an empty scene would
        // have no settingsPanel either.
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
        // One signal for each change of state and no repeats, so whoever listens can take a signal
        // as a real change.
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
        // Needed in both cases: the key must reach a focused window, and a panel that never had
        // the focus cannot lose it.
        QVERIFY(QTest::qWaitForWindowActive(rig.window()));
        for (int i = 0; i < popupsOpen; ++i)
            rig.panel->popupOpened();
        QCOMPARE(rig.panel->popupsOpen(), popupsOpen);

        // Declared outside the branch so that it lives to the end of the test. Destroyed earlier,
        // it could hand the focus back to the panel before the checks. In the Escape rows it is
        // never shown.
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
        // The controller's state and the real window must agree, so both are compared.
        QCOMPARE(!rig.window()->isVisible(), hides);

        if (!hides) {
            // Once every menu has closed, Escape hides again; a hidden panel counts none.
            for (int i = 0; i < popupsOpen; ++i)
                rig.panel->popupClosed();
            rig.panel->popupClosed(); // one too many changes nothing
            // The count must stop at 0. At -1 the next menu to open would bring it to 0, and
            // Escape would then hide the panel under an open menu.
            QCOMPARE(rig.panel->popupsOpen(), 0);
            // In the focus loss row the other window is still active, so the panel must get the
            // focus back before it can receive the key.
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
        // Follows the hide at once, as a tray click's activation follows the focus loss it causes.
        // A toggle of a hidden panel would otherwise show it, as in toggles().
        rig.panel->toggleAt(QPoint(100, 100));
        QVERIFY(!rig.panel->isShown());
    }

    // The singleton QML names is the controller that shows the panel.
    void qmlNamesThePanelsController() {
        PanelRig rig;
        // Asked after PanelRig has loaded the scene; a type that is not registered gives -1.
        const int type = qmlTypeId("Quillfen", 1, 0, "PanelController");
        QVERIFY(type >= 0);
        // Had QML an instance of its own, its menus would report to that one and popupsOpen() here
        // would stay 0.
        QCOMPARE(rig.qml.singletonInstance<PanelController *>(type), rig.panel.get());
    }

    // QML's PanelController is the panel's own: each menu and picker of the
    // panes holds the panel while open, and Escape closes only that pop-up (the
    // editor's draft stays); once it has closed, Escape hides the panel.
    void escapeClosesOnlyThePopup_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("popup");
        QTest::newRow("range menu") << "dashboard" << "rangeMenuButton" << "rangeMenu";
        // Where opener and popup have the same name, the control is a picker that carries its
        // pop-up inside; popupOf() then steps from the control to it.
        QTest::newRow("currency menu") << "general" << "currencyMenu" << "currencyMenu";
        QTest::newRow("add menu") << "accounts" << "addAccountButton" << "addMenu";
        QTest::newRow("provider picker") << "editor" << "providerPicker" << "providerPicker";
        QTest::newRow("environment picker") << "paypalEditor" << "environmentPicker" << "environmentPicker";
        QTest::newRow("bests' date picker") << "bests" << "draftDayDate" << "dateFieldPicker";
    }
    void escapeClosesOnlyThePopup() {
        QFETCH(QString, pane);
        QFETCH(QString, opener);
        QFETCH(QString, popup);
        PanelRig rig([](ViewRig &view) { view.rig.storeAccounts({stripeAccount(QStringLiteral("Shop"))}); });
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowActive(rig.window()));
        QVERIFY(waitUntil([&] { return rig.navigator() != nullptr; }));
        const QString draftName = QStringLiteral("Draft shop");
        if (pane == u"general") {
            rig.navigator()->showSettings(Tab::General);
        } else if (pane != u"dashboard" && pane != u"bests") {
            rig.navigator()->showSettings(Tab::Accounts);
            // The accounts row stops at the list. Both editor rows go on through the add menu,
            // opening it and then choosing the provider, since that is how an editor with an
            // unsaved draft comes up.
            if (pane != u"accounts") {
                QVERIFY(waitUntil([&] { return rig.item("addAccountButton") != nullptr; }));
                QVERIFY(rig.click("addAccountButton"));
                QVERIFY(rig.click(pane == u"editor" ? "addStripeAccount" : "addPayPalAccount"));
                QVERIFY(waitUntil([&] { return rig.item("nameField") != nullptr; }));
                // Key clicks go to the window, which passes them to the item with active focus;
                // without this the draft name would land elsewhere.
                rig.item("nameField")->forceActiveFocus();
                for (const QChar c : draftName)
                    QTest::keyClick(rig.window(), c.toLatin1());
                rig.view->settle();
            }
        } else if (pane == u"bests") {
            rig.navigator()->showAchievements();
            QVERIFY(waitUntil([&] { return rig.item("editBests") != nullptr; }));
            QVERIFY(rig.click("editBests"));
        }
        QVERIFY(waitUntil([&] { return rig.item(qPrintable(opener)) != nullptr; }));
        rig.view->settle();
        // On the way to an editor the add menu has opened and closed, so this also shows that its
        // count was given back. Otherwise the 1 expected below could not be told from a leftover.
        QCOMPARE(rig.panel->popupsOpen(), 0);

        QVERIFY(rig.click(qPrintable(opener)));
        QObject *shown = popupOf(rig.object(qPrintable(popup)));
        QVERIFY(shown);
        QVERIFY(waitUntil([&] { return isOpen(shown); }));
        QCOMPARE(rig.panel->popupsOpen(), 1);

        QTest::keyClick(rig.window(), Qt::Key_Escape);
        rig.view->settle();
        // Waits on "visible", not "opened": the latter turns false as soon as the exit transition
        // begins, while the pop-up is still on screen.
        QVERIFY(waitUntil([&] { return !shown->property("visible").toBool(); }));
        QVERIFY(rig.panel->isShown());
        QVERIFY(rig.window()->isVisible());
        QCOMPARE(rig.panel->popupsOpen(), 0);
        // Rows without an editor have no nameField and skip this. In the editor rows the text must
        // have survived the Escape.
        if (QQuickItem *name = rig.item("nameField"))
            QCOMPARE(name->property("text").toString(), draftName);

        QTest::keyClick(rig.window(), Qt::Key_Escape);
        rig.view->settle();
        QVERIFY(!rig.panel->isShown());
    }

    // In dark mode the accounts' menu and the editor's pickers are drawn in the
    // panel's dark pop-up colours, with texts that stand out from them.
    void popupsTakeThePanelsColours_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("popup");
        QTest::newRow("add menu") << "" << "addAccountButton" << "addMenu";
        QTest::newRow("provider picker") << "addStripeAccount" << "providerPicker" << "providerPicker";
        QTest::newRow("environment picker") << "addPayPalAccount" << "environmentPicker" << "environmentPicker";
    }
    void popupsTakeThePanelsColours() {
        QFETCH(QString, provider);
        QFETCH(QString, opener);
        QFETCH(QString, popup);
        PanelRig rig;
        // Changes one field of a copy, so the other preferences stay as they are. It is set before
        // the showing, so the content is built dark from the start.
        Preferences preferences = rig.view->engine().preferences();
        preferences.darkMode = true;
        rig.view->engine().setPreferences(preferences);
        QVERIFY(rig.showAt(QPoint(100, 100)));
        QVERIFY(waitUntil([&] { return rig.navigator() != nullptr; }));
        rig.navigator()->showSettings(Tab::Accounts);
        QVERIFY(waitUntil([&] { return rig.item("addAccountButton") != nullptr; }));
        rig.view->settle();
        // An empty provider means that the opener is on the accounts list itself; otherwise the
        // add menu leads to the editor that holds the picker.
        if (!provider.isEmpty()) {
            QVERIFY(rig.click("addAccountButton"));
            QVERIFY(rig.click(qPrintable(provider)));
            QVERIFY(waitUntil([&] { return rig.item(qPrintable(opener)) != nullptr; }));
            rig.view->settle();
        }
        QVERIFY(rig.click(qPrintable(opener)));
        QObject *shown = popupOf(rig.object(qPrintable(popup)));
        QVERIFY(waitUntil([&] { return isOpen(shown); }));
        rig.view->settle();

        const QColor panelColour = rig.window()->color();
        QVERIFY(panelColour.lightnessF() < 0.3);
        auto *background = shown->property("background").value<QQuickItem *>();
        QVERIFY(background);
        // findChild() follows QObject parents, unlike findItem(), so the face must be a QObject
        // descendant of the background.
        auto *face = background->findChild<QQuickItem *>(QStringLiteral("popupFace"));
        QVERIFY(face);
        // The theme's pop-up face: dark like the panel, one step lighter than it.
        const QColor faceColour = colorOf(face, "color");
        QVERIFY2(faceColour.lightnessF() < 0.3, qPrintable(faceColour.name()));
        // Equal lightness passes too; a face darker than the panel does not.
        QVERIFY(faceColour.lightnessF() >= panelColour.lightnessF());
        auto *content = shown->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QList<QQuickItem *> texts;
        // A std::function, because the lambda has to call itself by name. Texts are recognised by
        // class name, as Qt's public headers do not offer QQuickText, and empty ones are left out
        // since they draw nothing.
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
                texts.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(content);
        // Without this the loop below would pass on an empty list, having compared nothing.
        QVERIFY(texts.size() >= 2);
        for (QQuickItem *text : texts) {
            const QColor colour = colorOf(text, "color");
            // The difference is signed: the text must be lighter than the face, not just
            // different. On a face of 0.2 it has to be above 0.6.
            QVERIFY2(colour.lightnessF() - faceColour.lightnessF() > 0.4,
                     qPrintable(text->property("text").toString() + QStringLiteral(": ") + colour.name()));
        }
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
        // A count left over from the first showing would hold the panel open against this key.
        QTest::keyClick(rig.window(), Qt::Key_Escape);
        rig.view->settle();
        QVERIFY(!rig.panel->isShown());
    }

    void placementBesideIcon_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        const QRect screen(0, 0, 1366, 768);
        // trayer as it starts by default: a 24-line bar at the top that reserves no room
        QTest::newRow("top bar without a reserved area: below the bar, not over it")
            << QRect(1300, 0, 24, 24) << screen << QRect(926, 24, 440, 400);
        // QRect's center() rounds down: the icon spans 1000 to 1019, its centre is 1009, and 1009
        // - 220 = 789. The top is the area's 28, not the icon's lower edge at 22.
        QTest::newRow("top bar with a reserved area")
            << QRect(1000, 2, 20, 20) << QRect(0, 28, 1366, 740) << QRect(789, 28, 440, 400);
        // The icon touches the top and the left edge alike; the panel is expected below it, not to
        // its right.
        QTest::newRow("top bar, left corner")
            << QRect(0, 0, 24, 24) << screen << QRect(0, 24, 440, 400);
        // The panel ends where the icon begins: 744 - 400 = 344. With a reserved area, as in the
        // next row, the area's bottom decides: 740 - 400 = 340.
        QTest::newRow("bottom bar without a reserved area: above it")
            << QRect(1300, 744, 24, 24) << screen << QRect(926, 344, 440, 400);
        QTest::newRow("bottom bar with a reserved area")
            << QRect(600, 742, 24, 24) << QRect(0, 0, 1366, 740) << QRect(391, 340, 440, 400);
        QTest::newRow("left bar: right of it, from the icon down")
            << QRect(0, 300, 32, 32) << screen << QRect(32, 300, 440, 400);
        // The area starts at 36, past the icon's right edge at 32, so x is 36. From y 700 the
        // panel would end at 1100, so its top moves up to 768 - 400 = 368.
        QTest::newRow("left bar, low icon: pushed up to fit")
            << QRect(0, 700, 32, 32) << QRect(36, 0, 1330, 768) << QRect(36, 368, 440, 400);
        // 1334 - 440 = 894, so the panel's last column is the one just left of the icon.
        QTest::newRow("right bar: left of it")
            << QRect(1334, 100, 32, 32) << screen << QRect(894, 100, 440, 400);
        const QRect second(1366, 0, 1024, 600);
        QTest::newRow("second screen's top bar")
            << QRect(2360, 0, 24, 24) << second << QRect(1950, 24, 440, 400);
    }
    void placementBesideIcon() {
        QFETCH(QRect, icon);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        // The rows give the available area alone, which can be smaller than its screen, so the
        // screen is told from the area's left edge. A new row on another screen needs its own case
        // here.
        const QRect screen = available.left() >= 1366 ? QRect(1366, 0, 1024, 600) : QRect(0, 0, 1366, 768);
        const QRect rect = PanelController::placement(icon, QSize(440, 400), available, screen);
        QCOMPARE(rect, placed);
        QVERIFY(available.contains(rect));
        QVERIFY(!rect.intersects(icon));
    }

    // Without a place of its own ("Show Panel", another launch, a host that gives
    // 0,0), the panel opens where the tray was last activated; at the pointer
    // only before any activation.
    void reopensAtTheLastActivation() {
        PanelRig rig;
        QCursor::setPos(700, 500);
        QVERIFY(rig.showAt(std::nullopt));
        // The pointer at 500 is below the middle of a 768-line screen, so the panel ends just
        // above it. This holds while the panel is at most 500 high; a taller one would stop at the
        // screen's top.
        QCOMPARE(rig.window()->geometry().top(), 500 - rig.window()->height());
        rig.panel->hide();

        const QRect icon(1300, 0, 24, 24);
        rig.panel->toggleBeside(icon);
        QVERIFY(QTest::qWaitForWindowExposed(rig.window()));
        const QRect beside = rig.window()->geometry();
        // The icon's bottom() is 23, its last line, so the first free line is 24.
        QCOMPARE(beside.top(), icon.bottom() + 1);
        rig.panel->hide();
        // Moves the pointer away, so that a panel which still followed it would open somewhere
        // else and fail the comparison.
        QCursor::setPos(300, 400);
        QVERIFY(rig.showAt(std::nullopt));
        QCOMPARE(rig.window()->geometry().topLeft(), beside.topLeft());
        rig.panel->hide();

        rig.panel->toggleAt(QPoint(100, 5));
        QVERIFY(QTest::qWaitForWindowExposed(rig.window()));
        rig.panel->hide();
        QVERIFY(rig.showAt(std::nullopt));
        // The later activation at a point has replaced the icon: 100 - 220 is left of the screen
        // and becomes 0, while y stays 5.
        QCOMPARE(rig.window()->geometry().topLeft(), QPoint(0, 5));
    }

    // On a laptop screen the full dashboard is never taller than the screen
    // less a margin; cut to it, its content scrolls to the feed's end above the
    // footer, whose buttons stay in view and answer clicks.
    void fitsTheScreen_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<bool>("scrolls");
        // The panel may be 760 high here and 732 under the bar in the next row. These two rows
        // hold only while the dashboard's natural height is above 732 and at most 760, so a change
        // to its layout or to fullDashboard() can tip one of them.
        QTest::newRow("1366x768") << wideLaptop << false;
        QTest::newRow("1366x768 under a 28-line bar") << underABar << true;
        QTest::newRow("1024x600") << smallLaptop << true;
    }
    void fitsTheScreen() {
        QFETCH(QRect, screen);
        QFETCH(bool, scrolls);
        PanelRig rig(fullDashboard);
        // Early enough, as the server reads it when the showing makes its check. The banner this
        // brings adds to the dashboard's height.
        rig.latestVersion = "0.2.0";
        QVERIFY(rig.showAt(QPoint(screen.right() - 40, screen.top())));
        QVERIFY(waitUntil([&] { return rig.item("dashboardPane") != nullptr; }));
        QVERIFY(waitUntil([&] { return rig.item("updateBanner") && rig.item("updateBanner")->isVisible(); }));
        QVERIFY(waitUntil([&] { return rig.item("feedList") && rig.item("feedList")->isVisible(); }));
        rig.view->settle();
        // The opening point alone chose the screen; on another one the heights below would be
        // measured against the wrong limit.
        QCOMPARE(rig.window()->screen()->geometry(), screen);

        const QRect placed = rig.window()->geometry();
        const qreal natural = rig.window()->property("contentHeight").toReal();
        QVERIFY(screen.contains(placed));
        QCOMPARE(natural > screen.height() - 8, scrolls);
        // When cut, the height is the screen's less 8: 732 under the bar and 592 on the small
        // laptop. Otherwise it is the natural height without its fraction.
        QCOMPARE(placed.height(), scrolls ? screen.height() - 8 : int(natural));

        QQuickItem *scroller = rig.item("dashboardScroller");
        QVERIFY(scroller);
        QCOMPARE(scroller->property("interactive").toBool(), scrolls);
        QQuickItem *feed = rig.item("feedList");
        // Measured before scrolling: the feed runs past the visible part exactly when the panel
        // was cut. The half pixel absorbs rounding.
        QCOMPARE(rig.inWindow(feed).bottom() > rig.inWindow(scroller).bottom() + 0.5, scrolls);
        scrollToEnd(scroller);
        rig.view->settle();
        const QRectF viewport = rig.inWindow(scroller);
        QVERIFY2(rig.inWindow(feed).bottom() <= viewport.bottom() + 0.5,
                 qPrintable(QStringLiteral("%1 > %2").arg(rig.inWindow(feed).bottom()).arg(viewport.bottom())));
        // Together with the check above, the whole feed list, not just its last line, is in view
        // at the end of the scroll.
        QVERIFY(rig.inWindow(feed).top() >= viewport.top());

        for (const char *name : {"refreshButton", "atRiskButton", "achievementsButton", "settingsButton",
                                 "quitButton"}) {
            QQuickItem *button = rig.item(name);
            QVERIFY2(button, name);
            // A button that is missing fails the test, whereas one that is present but hidden has
            // no place to check.
            if (!button->isVisible())
                continue;
            const QRectF at = rig.inWindow(button);
            // The footer lies below the scrolling part, so the two never overlap, and it ends
            // inside the window even when the dashboard was cut.
            QVERIFY2(at.top() >= viewport.bottom() && at.bottom() <= placed.height(), name);
        }
        const QPointF settings = rig.inWindow(rig.item("settingsButton")).center();
        QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, settings.toPoint());
        QVERIFY(waitUntil([&] { return rig.item("settingsPanel") != nullptr; }));
    }

    // A pane other than the dashboard that is taller than the panel scrolls as
    // a whole, to its end.
    void otherPanesScrollAsAWhole() {
        PanelRig rig(fullDashboard);
        QVERIFY(rig.showAt(QPoint(smallLaptop.right() - 40, smallLaptop.top())));
        QVERIFY(waitUntil([&] { return rig.item("contentView") != nullptr; }));
        auto *navigator = rig.item("contentView")->property("navigator").value<Navigator *>();
        navigator->showSettings(Tab::General);
        QVERIFY(waitUntil([&] { return rig.item("settingsPanel") != nullptr; }));
        rig.view->settle();
        QQuickItem *pane = rig.item("settingsPanel");
        QQuickItem *scroller = rig.item("paneScroller");
        QVERIFY(scroller);
        const int height = rig.window()->height();
        QVERIFY(height <= smallLaptop.height() - 8);
        QCOMPARE(scroller->height(), qreal(height));
        QCOMPARE(scroller->property("contentHeight").toReal(), pane->height());
        // Compares the two heights instead of expecting a fixed answer, so the test holds whether
        // or not the settings fit.
        QCOMPARE(scroller->property("interactive").toBool(), pane->height() > height);
        scrollToEnd(scroller);
        rig.view->settle();
        QVERIFY(rig.inWindow(pane).bottom() <= height + 0.5);
    }
};

// Two screens of laptop sizes for the offscreen platform, set before the application starts.
int main(int argc, char *argv[]) {
    // Declared before the application, so it is destroyed, and its file removed, after it.
    QTemporaryFile screens;
    // A run on another platform keeps its own screens, and no file is created for it.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open()) {
        const auto screen = [](const char *name, const QRect &rect) {
            // A dpr of 1 and equal logical and base DPI keep the scale at 1, so the pixel numbers
            // in the tests are the windows' own coordinates.
            return QStringLiteral(R"({"name":"%1","x":%2,"y":%3,"width":%4,"height":%5,"logicalDpi":96,)"
                                  R"("logicalBaseDpi":96,"dpr":1})")
                .arg(QLatin1String(name)).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        };
        // The order counts: the first screen becomes the primary one, whose area available()
        // returns.
        screens.write(QStringLiteral(R"({"screens":[%1,%2,%3]})")
                          .arg(screen("wide", wideLaptop), screen("small", smallLaptop), screen("bar", underABar))
                          .toUtf8());
        // The platform plugin opens the file by name while it is still open here, so buffered text
        // must be written out first.
        screens.flush();
        // The platform is chosen while QGuiApplication is constructed; set any later, the variable
        // would have no effect.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    }
    QGuiApplication app(argc, argv);
    tst_panel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_panel.moc"
