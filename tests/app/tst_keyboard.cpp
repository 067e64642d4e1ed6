// The panes from the keyboard alone, through the real QML over a real engine:
// feed rows open and close, Tab reaches every row of a long list and the
// controls of an open row, and every control Tab can reach has a name that a
// screen reader can say.

#include "ui/frame/AppPane.h"
#include "panes/PaneFixtures.h"

#include <QAccessible>
#include <QSet>
#include <QTest>
#include <algorithm>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// Sends real key presses to the panel's window and reads back which item has the focus, which row
// surrounds it and whether it lies in view. Scene does the common setup in a fixed order: it
// stores one account and its sales, prepares the server's answers if subscriptions are wanted,
// starts the engine, then shows the content and asks for window focus. Items are looked up by
// their object names, and rows are told apart by a property of their delegate. The last test
// gathers the Tab stops of a state by walking the item tree and asks the accessibility layer for
// their names. The clock is pinned to this moment, which the ages of the sales are counted from.
const QDateTime now = utc("2024-05-15T12:00:00Z");

// `count` sales of the last days, each from its own customer, with an address and a link.
QList<PaymentEvent> sales(int count, const Account &account) {
    QList<PaymentEvent> events;
    // Sale i lies 600 * (i + 1) seconds back, so e0 is ten minutes old and the newest, and with 30
    // sales e29 is five hours old, still on the same UTC day. The keyboard test relies on e0 being
    // the top row.
    for (int i = 0; i < count; ++i) {
        PaymentEvent e = makeEvent(QStringLiteral("e%1").arg(i), now.addSecs(-600 * (i + 1)),
                                   RevenueKind::new_, 10 + i, account.id);
        e.accountName = account.name;
        e.description = QStringLiteral("Sale %1").arg(i);
        // The addresses differ because the drill-down test tells its rows apart by them. Address
        // and link also give an open feed row its two extra Tab stops.
        e.customerEmail = QStringLiteral("c%1@example.com").arg(i);
        e.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/e%1").arg(i));
        events.append(e);
    }
    return events;
}

// When the constructor returns, the panel is loaded and its window has been asked to take the
// focus. The navigator belongs to the loaded content, so it must not be used after the view is
// gone.
struct Scene {
    ViewRig view{now};
    Account shop = stripeAccount(QStringLiteral("Shop"), QStringLiteral("rk_test_Shop"));
    Navigator *navigator = nullptr;

    // `subscriptions` past-due subscriptions of Shop are at risk.
    explicit Scene(int events = 0, int subscriptions = 0) {
        // Stored before either branch below starts the engine, so that it starts with this data.
        view.rig.storeAccounts({shop});
        view.rig.storeFeed(sales(events, shop));
        if (subscriptions > 0) {
            SubscriptionBook book;
            for (int i = 0; i < subscriptions; ++i) {
                const QByteArray id = "sub_" + QByteArray::number(i);
                const QByteArray email = "r" + QByteArray::number(i) + "@example.com";
                const QByteArray invoice = "in_" + QByteArray::number(i);
                book.lists["Shop/past_due"].append(atRiskSubscription(id.constData(), 1000 + i, "usd",
                                                                      email.constData(), invoice.constData(),
                                                                      paneNowSecs + 3600, "Pro"));
            }
            // The answers are set up before the scan starts and asks for them. The book is moved
            // away here and must not be used afterwards.
            serveSubscriptions(view.rig.server, std::move(book));
            serveStripe(view.rig.server, {});
            startWithAtRiskScan(view);
        } else {
            view.startEngine();
        }
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        // A QVERIFY would merely leave the constructor and let the test carry on with a null
        // content, so a failed load ends the whole program.
        if (!content)
            qFatal("the panel's content did not load");
        navigator = content->property("navigator").value<Navigator *>();
        view.window->requestActivate();
        // Waits so that the first key press does not come before the window is active. A timeout
        // is only warned about and the test goes on.
        if (!QTest::qWaitForWindowActive(view.window.get()))
            qWarning("the window did not become active");
    }

    QQuickItem *focused() const { return view.window->activeFocusItem(); }
    // Qt reports Shift+Tab as the key Backtab with Shift held, so the backward press is sent in
    // that form. Settling afterwards lets focus and scrolling finish before the caller looks.
    void tab(bool forward = true) {
        if (forward)
            QTest::keyClick(view.window.get(), Qt::Key_Tab);
        else
            QTest::keyClick(view.window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        view.settle(2);
    }
    // The delegate named `row` around the focused item, or null.
    QQuickItem *focusedRow(const QString &row) const {
        // The search begins with the focused item itself and ends at the nearest match, so a row
        // that holds the focus directly is found too. Without a focused item the result is null.
        for (QQuickItem *item = focused(); item; item = item->parentItem())
            if (item->objectName() == row)
                return item;
        return nullptr;
    }
    // Empty both when nothing has the focus and when the focused item has no name.
    QString focusedName() const { return focused() ? focused()->objectName() : QString(); }
    // Tabs until the focus is on an item named `name`; false after `patience` presses.
    bool tabTo(const QString &name, int patience = 60) {
        // Looks before it presses, so an item that already has the focus is found without moving.
        // The check after the loop covers the last press.
        for (int i = 0; i < patience; ++i) {
            if (focusedName() == name)
                return true;
            tab();
        }
        return focusedName() == name;
    }
    // Whether the focused item lies inside the visible part of the list named `list`.
    bool focusInView(const QString &list) const {
        QQuickItem *view_ = view.find(list);
        QQuickItem *item = focused();
        if (!view_ || !item)
            return false;
        // Both rectangles are brought into scene coordinates, since the item sits in content that
        // scrolls under the list. One pixel of slack on each side absorbs rounding: a list shown
        // from 100 to 500 still accepts an item that ends at 501.
        const QRectF shown = view_->mapRectToScene(QRectF(0, 0, view_->width(), view_->height()));
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return shown.adjusted(-1, -1, 1, 1).contains(at);
    }
};

// Climbs to the root because an item's own opacity does not reflect that of its parents: a child
// at 1 inside a parent at 0 cannot be seen. Only an opacity of exactly 0 counts as hidden.
bool effectivelyVisible(QQuickItem *item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    return true;
}

// Every item Tab can reach in the window: shown, enabled and taking focus on Tab.
QList<QQuickItem *> tabStops(QQuickItem *root) {
    QList<QQuickItem *> found;
    // A std::function, because the lambda has to call itself by name. It goes down into hidden
    // items as well, whose children are then turned away by the visibility check. The result is in
    // tree order, parents first, which need not be the order Tab takes.
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->activeFocusOnTab() && item->isEnabled() && effectivelyVisible(item))
            found.append(item);
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// An item without an accessibility interface gives an empty name, so the caller reports it just
// like one whose name was left blank.
QString accessibleName(QQuickItem *item) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class tst_keyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Fixes the language and formats, so that texts do not change with the machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
        // What a screen reader sees: the names come through the accessibility layer.
        QAccessible::setActive(true);
    }

    // Tab reaches the feed's rows from the dashboard; Return and Space open and
    // close the focused row; an open row's copy and link controls come next,
    // then the following row; Shift+Tab walks back the same way.
    void feedRowsFromTheKeyboard() {
        Scene scene(4);
        // Tab can only land on rows that exist, so all four sales must have their delegates first.
        QVERIFY(waitUntil([&] { return scene.view.findAll(QStringLiteral("feedRowLine")).size() >= 4; }));
        QVERIFY(scene.tabTo(QStringLiteral("feedRowLine")));
        // The delegate's pointer is kept and compared later. Controls in different rows share
        // their object names, so the name alone would not tell which row the focus is in.
        QQuickItem *first = scene.focusedRow(QStringLiteral("feedRow"));
        QVERIFY(first);
        QCOMPARE(first->property("eventId").toString(), QStringLiteral("e0"));
        QVERIFY(!first->property("expanded").toBool());

        QTest::keyClick(scene.view.window.get(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return first->property("expanded").toBool(); }));
        // From the open row's line, three presses are expected: its address button, its link, then
        // the line of the next row. The surrounding row stays the first for two of them and
        // changes with the third.
        scene.tab();
        QCOMPARE(scene.focusedName(), QStringLiteral("feedEmailButton"));
        QCOMPARE(scene.focusedRow(QStringLiteral("feedRow")), first);
        scene.tab();
        QCOMPARE(scene.focusedName(), QStringLiteral("linkChip"));
        QCOMPARE(scene.focusedRow(QStringLiteral("feedRow")), first);
        scene.tab();
        QCOMPARE(scene.focusedName(), QStringLiteral("feedRowLine"));
        QQuickItem *second = scene.focusedRow(QStringLiteral("feedRow"));
        QVERIFY(second);
        QCOMPARE(second->property("eventId").toString(), QStringLiteral("e1"));

        // Space opens the second (the first closes: one row is open at a time) and closes it again.
        QTest::keyClick(scene.view.window.get(), Qt::Key_Space);
        QVERIFY(waitUntil([&] { return second->property("expanded").toBool(); }));
        // Checked without a wait: by the time the second row is open, the first must already be
        // closed.
        QVERIFY(!first->property("expanded").toBool());
        QTest::keyClick(scene.view.window.get(), Qt::Key_Space);
        QVERIFY(waitUntil([&] { return !second->property("expanded").toBool(); }));
        // Closing the row must leave the focus on its line, or the next key press would start from
        // somewhere else.
        QCOMPARE(scene.focusedName(), QStringLiteral("feedRowLine"));

        // A closed row's controls are skipped.
        scene.tab(false);
        QCOMPARE(scene.focusedName(), QStringLiteral("feedRowLine"));
        QCOMPARE(scene.focusedRow(QStringLiteral("feedRow")), first);
        QTest::keyClick(scene.view.window.get(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return first->property("expanded").toBool(); }));
        // Address button, link, next row: the same three steps as before, now to set up the way
        // back.
        scene.tab();
        scene.tab();
        scene.tab();
        QCOMPARE(scene.focusedRow(QStringLiteral("feedRow")), second);
        // Going backward into an open row lands on its last control, the link, and not on its
        // line.
        scene.tab(false);
        QCOMPARE(scene.focusedName(), QStringLiteral("linkChip"));
        QCOMPARE(scene.focusedRow(QStringLiteral("feedRow")), first);
    }

    // Tab reaches every row of a long list, each scrolled into view, in order,
    // and then leaves the list.
    void tabReachesEveryRow_data() {
        // The columns name the pane to open, the list that must scroll, the delegate of a row, the
        // control to stop at and the delegate's property that identifies the row.
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("key");
        QTest::newRow("feed") << "dashboard"
                              << "feedList"
                              << "feedRow"
                              << "feedRowLine"
                              << "eventId";
        QTest::newRow("at-risk retries") << "atRisk"
                                         << "atRiskList"
                                         << "atRiskRow"
                                         << "retryButton"
                                         << "subId";
        QTest::newRow("drill-down addresses") << "drillDown"
                                              << "drillDownList"
                                              << "drillDownRow"
                                              << "drillDownEmailButton"
                                              << "email";
        // The drill-down runs twice, once for each of its two controls, since reaching one of them
        // in a row does not show that the other can be reached.
        QTest::newRow("drill-down links") << "drillDown"
                                          << "drillDownList"
                                          << "drillDownRow"
                                          << "stripeLink"
                                          << "email";
    }
    void tabReachesEveryRow() {
        QFETCH(QString, pane);
        QFETCH(QString, list);
        QFETCH(QString, row);
        QFETCH(QString, stop);
        QFETCH(QString, key);
        // The feed gets 30 sales in all cases, and the at-risk case also gets 30 subscriptions, so
        // the same row count applies to whichever list is walked.
        const int rows = 30;
        Scene scene(rows, pane == u"atRisk" ? rows : 0);
        if (pane == u"atRisk")
            scene.navigator->showAtRisk();
        else if (pane == u"drillDown")
            scene.navigator->showDrillDown(Kind::New);
        // Waits for the first stop to exist and then settles, so the pane has finished changing
        // before the first press.
        QVERIFY(waitUntil([&] { return scene.view.find(stop) != nullptr; }));
        scene.view.settle();

        QStringList reached;
        // At most 180 presses for 30 rows, which leaves room for other controls on the way. A
        // focus that is stuck or goes in circles thus ends in a failed count and not in an endless
        // loop.
        for (int presses = 0; presses < rows * 6 && reached.size() < rows; ++presses) {
            scene.tab();
            if (scene.focusedName() != stop)
                continue;
            // The message on failure is the number of rows reached so far: 12 means that the
            // thirteenth was focused but not scrolled into view.
            QVERIFY2(scene.focusInView(list), qPrintable(QString::number(reached.size())));
            const QString id = scene.focusedRow(row)->property(qPrintable(key)).toString();
            // Two stops in a row within the same delegate count once. A later return to an earlier
            // row is recorded again, so that the check below can catch it.
            if (reached.isEmpty() || reached.last() != id)
                reached.append(id);
        }
        QCOMPARE(reached.size(), rows);
        // Catches a walk that jumps back: e0, e1, e0 has three entries but only two different
        // ones.
        QCOMPARE(QSet<QString>(reached.begin(), reached.end()).size(), rows);
        // Past the last row the focus leaves the list.
        bool left = false;
        // The last row may have further controls after the one being watched, so up to six presses
        // are allowed until no row surrounds the focus.
        for (int presses = 0; presses < 6 && !left; ++presses) {
            scene.tab();
            left = !scene.focusedRow(row);
        }
        QVERIFY(left);

        // Shift+Tab walks back through every row to the first.
        QStringList back;
        // Starts from outside the list, where the loop above left the focus, so the first row met
        // should be the last one.
        for (int presses = 0; presses < rows * 6 && back.size() < rows; ++presses) {
            scene.tab(false);
            if (scene.focusedName() != stop)
                continue;
            QVERIFY2(scene.focusInView(list), qPrintable(QString::number(back.size())));
            const QString id = scene.focusedRow(row)->property(qPrintable(key)).toString();
            if (back.isEmpty() || back.last() != id)
                back.append(id);
        }
        // The way back is recorded from bottom to top. Turned round, it must equal the way down
        // entry by entry, which proves the same rows in exactly the opposite order.
        std::reverse(back.begin(), back.end());
        QCOMPARE(back, reached);
    }

    // Every control Tab reaches, on every pane and in each state that adds
    // controls, has an accessible name; the fields that look alike are told apart.
    void everyControlHasAName_data() {
        // The value picks the branch that brings the panel into the state. For the range and
        // account menus it is also the first part of the button's object name.
        QTest::addColumn<QString>("state");
        QTest::newRow("dashboard, custom range, open row") << "dashboard";
        QTest::newRow("range menu") << "rangeMenu";
        QTest::newRow("account menu") << "accountMenu";
        QTest::newRow("currency menu") << "currencyMenu";
        QTest::newRow("at-risk") << "atRisk";
        QTest::newRow("drill-down") << "drillDown";
        QTest::newRow("achievements, editing") << "bests";
        QTest::newRow("bests' date picker") << "datePicker";
        QTest::newRow("general") << "general";
        QTest::newRow("accounts") << "accounts";
        QTest::newRow("add menu") << "addMenu";
        QTest::newRow("Stripe editor") << "stripeEditor";
        QTest::newRow("PayPal editor") << "paypalEditor";
        QTest::newRow("about") << "about";
    }
    void everyControlHasAName() {
        QFETCH(QString, state);
        Scene scene(3, state == u"atRisk" ? 3 : 0);
        ViewRig &view = scene.view;
        // Object name to the accessible name it must have. Entries are taken out as they are met,
        // so whatever is left at the end is a field that was not among the Tab stops.
        QMap<QString, QString> expected;
        if (state == u"dashboard") {
            // Preferences are replaced as a whole, so the current ones are read first and a single
            // field is changed. The custom range is what brings up the two date fields.
            Preferences preferences = view.engine().preferences();
            preferences.selectedRange = TimeRange::custom;
            view.engine().setPreferences(preferences);
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("customStartField")); }));
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("feedRowLine")) != nullptr; }));
            QVERIFY(view.click(QStringLiteral("feedRowLine")));
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("linkChip")); }));
            expected = {{"customStartField", "Start date"}, {"customEndField", "End date"}};
        } else if (state == u"rangeMenu" || state == u"accountMenu") {
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("rangeMenuButton")); }));
            // Builds the button's name from the state: rangeMenu gives rangeMenuButton,
            // accountMenu gives accountMenuButton. The menu counts as open once one of its entries
            // is shown.
            QVERIFY(view.click(state + QStringLiteral("Button")));
            QVERIFY(waitUntil([&] {
                return view.shown(state == u"rangeMenu" ? QStringLiteral("rangeEntry")
                                                        : QStringLiteral("accountEntry"));
            }));
        } else if (state == u"currencyMenu") {
            scene.navigator->showSettings(Tab::General);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("currencyMenu")) != nullptr; }));
            QVERIFY(view.click(QStringLiteral("currencyMenu")));
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("currency1")); }));
        } else if (state == u"atRisk") {
            scene.navigator->showAtRisk();
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("retryButton")) != nullptr; }));
        } else if (state == u"drillDown") {
            scene.navigator->showDrillDown(Kind::New);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("drillDownEmailButton")) != nullptr; }));
        } else if (state == u"bests" || state == u"datePicker") {
            // The date picker is opened from within editing, so both states share these steps.
            scene.navigator->showAchievements();
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("editBests")) != nullptr; }));
            QVERIFY(view.click(QStringLiteral("editBests")));
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("draftDay")); }));
            expected = {{"draftDay", "Best day"}, {"draftWeek", "Best week"}, {"draftMonth", "Best month"}};
            // The three expected names still apply with the picker open, so the draft fields have
            // to remain among the Tab stops.
            if (state == u"datePicker") {
                QVERIFY(view.click(QStringLiteral("draftDayDate")));
                QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("dateFieldDay")); }));
            }
        } else if (state == u"general") {
            scene.navigator->showSettings(Tab::General);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("currencyMenu")) != nullptr; }));
        } else if (state == u"about") {
            scene.navigator->showSettings(Tab::About);
        } else {
            // Covers the accounts tab, the add menu and both editors, each going one step further:
            // the add button opens the menu, and an entry of the menu opens its editor.
            scene.navigator->showSettings(Tab::Accounts);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("addAccountButton")) != nullptr; }));
            if (state == u"addMenu") {
                QVERIFY(view.click(QStringLiteral("addAccountButton")));
                QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("addStripeAccount")); }));
            } else if (state != u"accounts") {
                QVERIFY(view.click(QStringLiteral("addAccountButton")));
                QVERIFY(view.click(state == u"stripeEditor" ? QStringLiteral("addStripeAccount")
                                                            : QStringLiteral("addPayPalAccount")));
                QVERIFY(waitUntil([&] { return view.find(QStringLiteral("nameField")) != nullptr; }));
            }
        }
        view.settle();

        // Starts at the window's root item and not at the panel's content, so items laid over the
        // panel are walked too.
        const QList<QQuickItem *> stops = tabStops(view.window->contentItem());
        // An empty list would pass the name check below without testing anything.
        QVERIFY(stops.size() >= 3);
        // Collects class and object name of all the offenders, so that one run reports them
        // together instead of stopping at the first.
        QStringList unnamed;
        for (QQuickItem *item : stops) {
            const QString name = accessibleName(item).trimmed();
            if (name.isEmpty())
                unnamed.append(QString::fromLatin1(item->metaObject()->className()) + QStringLiteral(" ") +
                               item->objectName());
            if (expected.contains(item->objectName()))
                QCOMPARE(name, expected.take(item->objectName()));
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY2(expected.isEmpty(), qPrintable(expected.keys().join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(tst_keyboard)
#include "tst_keyboard.moc"
