// The Accounts tab over a real engine: adding a Stripe or PayPal account through
// the real QML, from the empty dashboard, against the loopback providers until
// its revenue is in the dashboard's header, switching and deleting accounts, and
// the saves that the credential store refuses (an in-memory store that refuses,
// the real keyring stopped, no Secret Service at all).

#include "ui/frame/AppContext.h"
#include "ui/frame/AppPane.h"
#include "model/KeychainCredentialStore.h"
#include "ui/kit/AccountIconStore.h"
#include "providers/PayPalClient.h"
#include "ui/panes/settings/AccountEditorModel.h"
#include "ui/panes/settings/AccountsModel.h"
#include "support/view/ViewRig.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;
using namespace std::chrono_literals;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
constexpr const char *childVariable = "QUILLFEN_ACCOUNTS_CHILD";

json::OrderedJson paidInvoice(const char *id, qint64 secondsAgo, qint64 cents) {
    return envelope(paidType, QStringLiteral("evt_") + QString::fromLatin1(id), now.toSecsSinceEpoch() - secondsAgo,
                    invoice(id, cents, "usd"));
}

QString paypalDate(qint64 secondsAgo) {
    return now.addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

double rangeRevenue(const RevenueEngine &engine) {
    const Totals totals = engine.totals(TimeRange::mtd);
    return totals.newMRR + totals.recurringMRR;
}

AccountsModel *accountsOf(ViewRig &view) {
    QQuickItem *pane = view.find(QStringLiteral("accountsPane"));
    return pane ? pane->property("accountsModel").value<AccountsModel *>() : nullptr;
}

// Shows the settings panel on its Accounts tab.
void showAccounts(ViewRig &view) {
    QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
    content->property("navigator").value<Navigator *>()->setPane(AppPane::settings(Tab::Accounts));
    view.settle();
}

// The panel's content with no account yet: the dashboard's empty state, whose
// "Open Settings" leads to the Accounts tab.
void openAccountsFromEmptyDashboard(ViewRig &view) {
    QVERIFY(view.show(QStringLiteral("ui/frame/ContentView.qml")));
    QVERIFY(view.shown(QStringLiteral("dashboardPane")));
    QVERIFY(view.shown(QStringLiteral("emptyState")));
    QVERIFY(view.click(QStringLiteral("openSettingsButton")));
    view.settle();
    QVERIFY(view.shown(QStringLiteral("settingsPanel")));
    QVERIFY(view.shown(QStringLiteral("accountsPane")));
    QVERIFY(view.shown(QStringLiteral("accountsEmpty")));
}

// Back from the settings to the dashboard, whose header shows; its headline.
QString headlineBackOnDashboard(ViewRig &view) {
    if (!view.click(QStringLiteral("backButton")))
        return QStringLiteral("no back button");
    view.settle();
    if (!view.shown(QStringLiteral("dashboardPane")) || view.shown(QStringLiteral("emptyState")))
        return QStringLiteral("no dashboard with accounts");
    return view.text(QStringLiteral("headline"));
}

// Opens the Add menu and picks its entry, as a user does.
bool addThroughMenu(ViewRig &view, const QString &entry) {
    if (!view.click(QStringLiteral("addAccountButton")))
        return false;
    if (!waitUntil([&] { return view.shown(entry); }, 5000))
        return false;
    view.clickItem(view.find(entry));
    return waitUntil([&] { return view.shown(QStringLiteral("accountEditor")); }, 5000);
}

void type(ViewRig &view, const QString &field, const QString &text) {
    QQuickItem *item = view.find(field);
    item->forceActiveFocus(Qt::TabFocusReason);
    // One key event per character, delivered to the focused field as typing is.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(view.window.get(), &press);
        QCoreApplication::sendEvent(view.window.get(), &release);
    }
    view.settle();
}

QList<QQuickItem *> rowsOf(ViewRig &view) {
    QList<QQuickItem *> rows = view.findAll(QStringLiteral("accountRow"));
    rows.removeIf([](QQuickItem *row) { return !row->isVisible(); });
    return rows;
}

QQuickItem *childNamed(QQuickItem *item, const QString &name) {
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = childNamed(child, name))
            return found;
    return nullptr;
}

// The shown row of the account named `name`; the rows' order in the item tree
// need not be their order on screen once the list has been rebuilt.
QQuickItem *rowNamed(ViewRig &view, const QString &name) {
    for (QQuickItem *row : rowsOf(view))
        if (childNamed(row, QStringLiteral("accountName"))->property("text").toString() == name)
            return row;
    return nullptr;
}

// A click on a control of the named account's row, once the rebuilt rows are
// laid out (the layout runs in the polish before a frame).
void clickInRow(ViewRig &view, const QString &account, const QString &control) {
    view.grab();
    QQuickItem *row = rowNamed(view, account);
    QVERIFY2(row, qPrintable(account));
    view.clickItem(childNamed(row, control));
}

Account storedById(const RevenueEngine &engine, const QUuid &id) {
    for (const Account &account : engine.accounts())
        if (account.id == id)
            return account;
    return {};
}

} // namespace

class tst_accounts : public QObject {
    Q_OBJECT

    // Runs the current test function in a child process whose session bus
    // address leads nowhere: a desktop without a Secret Service.
    void runWithoutSecretService() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus-here"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        for (const char *name : {"DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "KDE_SESSION_VERSION"})
            environment.remove(QLatin1String(name));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForStarted());
        // A guard against a hang only.
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the child hung");
        }
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : tst_accounts::") + QTest::currentTestFunction()),
                 qPrintable(output));
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    }

    // The road of a first Stripe account from the empty dashboard: Open Settings
    // → Add → key typed with blanks around it → Save → the list shows again →
    // the refresh loads the fixture's revenue with the trimmed key, which is also
    // what the store holds → back on the dashboard, the header shows it. Then
    // the account switched off and deleted, until the empty state is back.
    void firstStripeAccount() {
        ViewRig view(now);
        StripeBook book;
        book.events.insert(paidType, {paidInvoice("in_a", 60, 2900), paidInvoice("in_b", 3600, 4900),
                                      paidInvoice("in_c", 7200, 990)});
        serveStripe(view.rig.server, book);
        RevenueEngine &engine = view.startEngine();
        openAccountsFromEmptyDashboard(view);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(view.text(QStringLiteral("keyringNote")).isEmpty());

        QVERIFY(addThroughMenu(view, QStringLiteral("addStripeAccount")));
        QCOMPARE(view.text(QStringLiteral("editorTitle")), QStringLiteral("Account 1"));
        QVERIFY(!view.find(QStringLiteral("editorSave"))->isEnabled());
        type(view, QStringLiteral("stripeKeyField"), QStringLiteral("  rk_test_road "));
        QVERIFY(view.find(QStringLiteral("editorSave"))->isEnabled());
        QVERIFY(view.click(QStringLiteral("editorSave")));

        QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("accountList")); }));
        QCOMPARE(engine.accounts().size(), 1);
        const Account stored = engine.accounts().constFirst();
        QCOMPARE(stored.name, QStringLiteral("Account 1"));
        QCOMPARE(stored.stripeRestrictedKey, QStringLiteral("rk_test_road"));
        QCOMPARE(view.rig.credentials.items.value(Storage::credentialKey(stored.id, QStringLiteral("stripeRestrictedKey"))),
                 QStringLiteral("rk_test_road"));

        QVERIFY(waitUntil([&] { return engine.lastRefreshed().has_value() && !engine.isLoading(); }));
        QCOMPARE(engine.feed().size(), 3);
        QCOMPARE(rangeRevenue(engine), 29.00 + 49.00 + 9.90);
        const QList<RecordedRequest> asked = view.rig.server.requestsTo(stripeEventsPath);
        QVERIFY(!asked.isEmpty());
        for (const RecordedRequest &request : asked)
            QCOMPARE(stripeKeyOf(request), QStringLiteral("rk_test_road"));
        QCOMPARE(view.context->writesInFlight(), 0);

        const QList<QQuickItem *> rows = rowsOf(view);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(childNamed(rows[0], QStringLiteral("accountName"))->property("text").toString(),
                 QStringLiteral("Account 1"));
        QCOMPARE(childNamed(rows[0], QStringLiteral("accountProvider"))->property("text").toString(),
                 QStringLiteral("Stripe"));
        QVERIFY(childNamed(rows[0], QStringLiteral("accountIconSymbol"))->isVisible());

        QCOMPARE(headlineBackOnDashboard(view), QStringLiteral("$87"));
        QCOMPARE(view.text(QStringLiteral("rangeTitle")), QStringLiteral("Revenue • Month-to-date"));

        // Switched off from the settings: stored so, the dashboard keeps its frame.
        QVERIFY(view.click(QStringLiteral("settingsButton")));
        QVERIFY(view.click(QStringLiteral("accountsTab")));
        QVERIFY(view.click(QStringLiteral("accountEnabled")));
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0; }));
        QVERIFY(!engine.accounts().constFirst().enabled);
        QVERIFY(!await(view.rig.storage.loadAccounts()).constFirst().enabled);
        QVERIFY(view.click(QStringLiteral("backButton")));
        QVERIFY(view.shown(QStringLiteral("dashboardHeader")));
        QVERIFY(!view.shown(QStringLiteral("emptyState")));

        // Deleted: the dashboard is empty again and offers the settings.
        QVERIFY(view.click(QStringLiteral("settingsButton")));
        QVERIFY(view.click(QStringLiteral("accountsTab")));
        view.clickItem(childNamed(rowsOf(view).at(0), QStringLiteral("deleteAccount")));
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0 && engine.accounts().isEmpty(); }));
        QVERIFY(await(view.rig.storage.loadAccounts()).isEmpty());
        QVERIFY(view.click(QStringLiteral("backButton")));
        QVERIFY(view.shown(QStringLiteral("emptyState")));
    }

    // The same road for PayPal, on its live environment by default, back to the dashboard.
    void firstPayPalAccount() {
        ViewRig view(now);
        view.rig.servePayPal({{QStringLiteral("client-road"),
                               {{paypalTransaction(QStringLiteral("TX-1"), paypalDate(120), QStringLiteral("USD"),
                                                   QStringLiteral("25.00"), QStringLiteral("Order 1")),
                                 paypalTransaction(QStringLiteral("TX-2"), paypalDate(7200), QStringLiteral("USD"),
                                                   QStringLiteral("15.50"), QStringLiteral("Order 2"))}}}});
        RevenueEngine &engine = view.startEngine();
        openAccountsFromEmptyDashboard(view);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(addThroughMenu(view, QStringLiteral("addPayPalAccount")));
        QVERIFY(view.shown(QStringLiteral("paypalCredentials")));
        type(view, QStringLiteral("nameField"), QStringLiteral("Studio"));
        QCOMPARE(view.text(QStringLiteral("editorTitle")), QStringLiteral("Studio"));
        type(view, QStringLiteral("paypalClientIdField"), QStringLiteral(" client-road "));
        QVERIFY(!view.find(QStringLiteral("editorSave"))->isEnabled());
        type(view, QStringLiteral("paypalSecretField"), QStringLiteral("secret "));
        // Return is the form's default action.
        view.key(Qt::Key_Return);

        QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("accountList")); }));
        QCOMPARE(engine.accounts().size(), 1);
        const Account stored = engine.accounts().constFirst();
        QCOMPARE(stored.provider, AccountProvider::paypal);
        QVERIFY(stored.paypalLive);
        QCOMPARE(stored.paypalClientId, QStringLiteral("client-road"));
        QCOMPARE(stored.paypalSecret, QStringLiteral("secret"));
        QVERIFY(waitUntil([&] { return engine.lastRefreshed().has_value() && !engine.isLoading(); }));
        QCOMPARE(engine.feed().size(), 2);
        QCOMPARE(rangeRevenue(engine), 40.50);
        QCOMPARE(childNamed(rowsOf(view).at(0), QStringLiteral("accountProvider"))->property("text").toString(),
                 QStringLiteral("PayPal"));
        QCOMPARE(headlineBackOnDashboard(view), QStringLiteral("$40"));
    }

    // The switch stores the account with `enabled` changed and starts no refresh;
    // the trash removes the account and its credentials.
    void switchAndDelete() {
        ViewRig view(now);
        serveStripe(view.rig.server, {});
        Account first = stripeAccount(QStringLiteral("First"));
        Account second = stripeAccount(QStringLiteral("Second"));
        second.websiteDomain = QStringLiteral("second.example");
        view.rig.storeAccounts({first, second});
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        QCOMPARE(rowsOf(view).size(), 2);

        QVERIFY(view.click(QStringLiteral("accountEnabled")));
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0; }));
        QCOMPARE(engine.accounts().size(), 2);
        QVERIFY(!engine.accounts().at(0).enabled);
        QVERIFY(engine.accounts().at(1).enabled);
        QList<Account> onDisk = await(view.rig.storage.loadAccounts());
        QCOMPARE(onDisk.size(), 2);
        QVERIFY(!onDisk.at(0).enabled);
        QCOMPARE(onDisk.at(0).stripeRestrictedKey, first.stripeRestrictedKey);
        QVERIFY(!engine.isLoading());
        QVERIFY(view.rig.server.requestsTo(stripeEventsPath).isEmpty());
        view.settle();
        QVERIFY(!childNamed(rowsOf(view).at(0), QStringLiteral("accountEnabled"))->property("checked").toBool());
        QVERIFY(view.text(QStringLiteral("accountListError")).isEmpty());

        view.clickItem(childNamed(rowsOf(view).at(1), QStringLiteral("deleteAccount")));
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0 && engine.accounts().size() == 1; }));
        QCOMPARE(engine.accounts().constFirst().id, first.id);
        onDisk = await(view.rig.storage.loadAccounts());
        QCOMPARE(onDisk.size(), 1);
        QCOMPARE(onDisk.constFirst().id, first.id);
        const QString secondPrefix = second.id.toString(QUuid::WithoutBraces).toUpper();
        for (const QString &key : view.rig.credentials.items.keys())
            QVERIFY2(!key.startsWith(secondPrefix), qPrintable(key));
        view.settle();
        QCOMPARE(rowsOf(view).size(), 1);
        QVERIFY(!engine.isLoading());

        // The last one gone: the empty state again.
        view.clickItem(childNamed(rowsOf(view).at(0), QStringLiteral("deleteAccount")));
        QVERIFY(waitUntil([&] { return engine.accounts().isEmpty() && view.shown(QStringLiteral("accountsEmpty")); }));
    }

    // With a credential store that takes 400 ms a write, a switch or a Save
    // queued behind the deletion of the same account does not bring it back:
    // the change is dropped without an error, and the editor of the deleted
    // account closes.
    void deletedAccountStaysDeleted_data() {
        QTest::addColumn<bool>("editAndSave");
        QTest::newRow("switch Beta, delete Alpha, switch Alpha") << false;
        QTest::newRow("switch Beta, delete Alpha, edit and save Alpha") << true;
    }
    void deletedAccountStaysDeleted() {
        QFETCH(bool, editAndSave);
        ViewRig view(now);
        serveStripe(view.rig.server, {});
        const Account alpha = stripeAccount(QStringLiteral("Alpha"));
        const Account beta = stripeAccount(QStringLiteral("Beta"));
        view.rig.storeAccounts({alpha, beta});
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        view.rig.credentials.delay = 400ms;

        // Each click's change may rebuild the rows: they are looked up anew for each.
        QCOMPARE(rowsOf(view).size(), 2);
        clickInRow(view, QStringLiteral("Beta"), QStringLiteral("accountEnabled"));
        clickInRow(view, QStringLiteral("Alpha"), QStringLiteral("deleteAccount"));
        // The deletion waits for Beta's write: Alpha's row is still there to click.
        QCOMPARE(rowsOf(view).size(), 2);
        QVERIFY(rowNamed(view, QStringLiteral("Alpha")));
        if (editAndSave) {
            clickInRow(view, QStringLiteral("Alpha"), QStringLiteral("editAccount"));
            QVERIFY(view.shown(QStringLiteral("accountEditor")));
            type(view, QStringLiteral("nameField"), QStringLiteral(" renamed"));
            QVERIFY(view.click(QStringLiteral("editorSave")));
        } else {
            clickInRow(view, QStringLiteral("Alpha"), QStringLiteral("accountEnabled"));
        }
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0; }));
        view.settle();

        QCOMPARE(engine.accounts().size(), 1);
        QCOMPARE(engine.accounts().constFirst().id, beta.id);
        QVERIFY(!engine.accounts().constFirst().enabled);
        const QList<Account> onDisk = await(view.rig.storage.loadAccounts());
        QCOMPARE(onDisk.size(), 1);
        QCOMPARE(onDisk.constFirst().id, beta.id);
        const QString alphaPrefix = alpha.id.toString(QUuid::WithoutBraces).toUpper();
        for (const QString &key : view.rig.credentials.items.keys())
            QVERIFY2(!key.startsWith(alphaPrefix), qPrintable(key));
        QVERIFY(view.shown(QStringLiteral("accountList")));
        QVERIFY(!view.find(QStringLiteral("accountEditor")));
        QCOMPARE(rowsOf(view).size(), 1);
        QVERIFY(view.text(QStringLiteral("accountListError")).isEmpty());
    }

    // Switching off the only account keeps its history: a refresh meanwhile
    // changes nothing, and switched on again the account fetches from its
    // stored sync date, so the days beyond the refresh's window stay.
    void switchedOffAccountKeepsItsHistory() {
        ViewRig view(now);
        const Account shop = paypalAccount(QStringLiteral("Shop"));
        view.rig.storeAccounts({shop});
        view.rig.storeFeed({makeEvent(QStringLiteral("TX-2d"), now.addDays(-2), RevenueKind::recurring, 20, shop.id),
                            makeEvent(QStringLiteral("TX-60d"), now.addDays(-60), RevenueKind::recurring, 30, shop.id)});
        const QDateTime synced = now.addSecs(-3600);
        view.rig.storeSyncState({{shop.id, synced}});
        view.rig.servePayPal({{QStringLiteral("Shop"),
                               {{paypalTransaction(QStringLiteral("TX-new"), paypalDate(60), QStringLiteral("USD"),
                                                   QStringLiteral("5.00"), QStringLiteral("Order new"))}}}});
        RevenueEngine &engine = view.startEngine();
        const QList<PaymentEvent> feed = engine.feed();
        const QList<DailyBucket> buckets = engine.dailyBuckets();
        const std::optional<QByteArray> feedFile = view.rig.file(Storage::feedFile);
        const std::optional<QByteArray> syncFile = view.rig.file(Storage::syncStateFile);
        QCOMPARE(feed.size(), 2);
        showAccounts(view);

        QVERIFY(view.click(QStringLiteral("accountEnabled")));
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0; }));
        QVERIFY(!engine.accounts().constFirst().enabled);
        view.rig.refresh();
        QCOMPARE(engine.feed(), feed);
        QCOMPARE(engine.dailyBuckets(), buckets);
        QCOMPARE(view.rig.file(Storage::feedFile), feedFile);
        QCOMPARE(view.rig.file(Storage::syncStateFile), syncFile);
        QVERIFY(view.rig.server.requests().isEmpty());

        view.settle();
        QVERIFY(view.click(QStringLiteral("accountEnabled")));
        QVERIFY(waitUntil([&] { return view.context->writesInFlight() == 0; }));
        QVERIFY(engine.accounts().constFirst().enabled);
        view.rig.refresh();
        const QList<RecordedRequest> searches = view.rig.server.requestsTo("/v1/reporting/transactions");
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches.constFirst().queryValue("start_date"),
                 std::optional(PayPalClient::formatDate(synced.addSecs(-300))));
        QStringList ids;
        for (const PaymentEvent &event : engine.feed())
            ids << event.id;
        QCOMPARE(ids, (QStringList{QStringLiteral("TX-new"), QStringLiteral("TX-2d"), QStringLiteral("TX-60d")}));
    }

    // What the credential store or the field would change is refused with a
    // message naming the field, instead of being stored or cut to fit.
    void editorRefusesWhatWouldChange_data() {
        QTest::addColumn<bool>("paypal");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("message"); // empty: Save can run
        const QString controlText = QStringLiteral(" contains a control character. Paste it again without it.");
        const QString longText =
            QStringLiteral(" is longer than the 32,767 characters the field holds. Check what was pasted.");
        QTest::newRow("NUL in the key") << false << "stripeKeyField" << QStringLiteral("rk_test_ab") + QChar(0) + "cd"
                                        << QStringLiteral("The Stripe API key") + controlText;
        QTest::newRow("ESC in the key") << false << "stripeKeyField" << "rk_test_[0mab"
                                        << QStringLiteral("The Stripe API key") + controlText;
        QTest::newRow("tab inside the secret") << true << "paypalSecretField" << "sec	ret"
                                               << QStringLiteral("The Secret") + controlText;
        QTest::newRow("DEL in the client id") << true << "paypalClientIdField" << "client"
                                              << QStringLiteral("The Client ID") + controlText;
        QTest::newRow("tab around the key is trimmed") << false << "stripeKeyField" << "	rk_test_ab	" << "";
        QTest::newRow("40,008 characters of key")
            << false << "stripeKeyField" << QStringLiteral("rk_test_") + QString(40000, u'a')
            << QStringLiteral("The Stripe API key") + longText;
        QTest::newRow("40,008 characters of secret")
            << true << "paypalSecretField" << QString(40008, u's') << QStringLiteral("The Secret") + longText;
        QTest::newRow("40,008 characters of name")
            << false << "nameField" << QString(40008, u'n') << QStringLiteral("The display name") + longText;
        QTest::newRow("as long as the field holds")
            << false << "stripeKeyField" << QStringLiteral("rk_test_") + QString(32767 - 8, u'a') << "";
    }
    void editorRefusesWhatWouldChange() {
        QFETCH(bool, paypal);
        QFETCH(QString, field);
        QFETCH(QString, pasted);
        QFETCH(QString, message);
        ViewRig view(now);
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        QVERIFY(addThroughMenu(view, paypal ? QStringLiteral("addPayPalAccount") : QStringLiteral("addStripeAccount")));
        // The other fields valid, so that only the pasted value decides.
        const QStringList others = paypal ? QStringList{QStringLiteral("paypalClientIdField"),
                                                        QStringLiteral("paypalSecretField")}
                                          : QStringList{QStringLiteral("stripeKeyField")};
        for (const QString &other : others)
            if (other != field)
                type(view, other, paypal ? QStringLiteral("valid") : QStringLiteral("rk_test_ok"));
        QGuiApplication::clipboard()->setText(pasted);
        view.find(field)->forceActiveFocus(Qt::TabFocusReason);
        view.key(Qt::Key_V, Qt::ControlModifier);

        QCOMPARE(view.text(QStringLiteral("editorError")), message);
        QCOMPARE(view.shown(QStringLiteral("editorError")), !message.isEmpty());
        QCOMPARE(view.find(QStringLiteral("editorSave"))->isEnabled(), message.isEmpty());
        if (message.isEmpty())
            return;
        // Return, the form's default action, saves nothing either.
        view.key(Qt::Key_Return);
        QVERIFY(view.shown(QStringLiteral("accountEditor")));
        QVERIFY(engine.accounts().isEmpty());
        QVERIFY(!view.rig.file(Storage::accountsFile));
        QVERIFY(view.rig.credentials.items.isEmpty());
    }

    // Save keeps what the engine filled in meanwhile for the fields the editor
    // does not show, and a save in flight counts as a write that Quit waits for.
    void saveKeepsEngineFilledFields() {
        ViewRig view(now);
        serveStripe(view.rig.server, {});
        Account shop = stripeAccount(QStringLiteral("Shop"));
        shop.websiteDomain = QStringLiteral("old.example");
        view.rig.storeAccounts({shop});
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        view.clickItem(childNamed(rowsOf(view).at(0), QStringLiteral("editAccount")));
        QVERIFY(view.shown(QStringLiteral("accountEditor")));
        QCOMPARE(view.text(QStringLiteral("editorTitle")), QStringLiteral("Shop"));

        // What a refresh writes back while the editor is open.
        Account filled = engine.accounts().constFirst();
        filled.websiteDomain = QStringLiteral("shop.example");
        filled.stripeAccountId = QStringLiteral("acct_1");
        QVERIFY(await(engine.upsertAccount(filled)));

        view.rig.credentials.delay = 200ms;
        type(view, QStringLiteral("nameField"), QStringLiteral(" Renamed"));
        QVERIFY(view.click(QStringLiteral("editorSave")));
        QCOMPARE(view.context->writesInFlight(), 1);
        QVERIFY(view.shown(QStringLiteral("editorSaving")));
        QVERIFY(!view.find(QStringLiteral("editorSave"))->isEnabled());
        QVERIFY(!view.find(QStringLiteral("editorCancel"))->isEnabled());
        QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("accountList")); }));
        QCOMPARE(view.context->writesInFlight(), 0);

        const Account saved = storedById(engine, shop.id);
        QCOMPARE(saved.name, QStringLiteral("Shop Renamed"));
        QCOMPARE(saved.websiteDomain, std::optional(QStringLiteral("shop.example")));
        QCOMPARE(saved.stripeAccountId, std::optional(QStringLiteral("acct_1")));
        const QList<Account> onDisk = await(view.rig.storage.loadAccounts());
        QCOMPARE(onDisk.constFirst().websiteDomain, std::optional(QStringLiteral("shop.example")));
    }

    // A store that refuses the secret: the editor stays open with the edits and
    // says why; the account list, accounts.json and the store stay as they were.
    void refusedSave_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new account") << false;
        QTest::newRow("edited account") << true;
    }
    void refusedSave() {
        QFETCH(bool, existing);
        ViewRig view(now);
        serveStripe(view.rig.server, {});
        const Account shop = stripeAccount(QStringLiteral("Shop"), QStringLiteral("rk_test_old"));
        if (existing)
            view.rig.storeAccounts({shop});
        RevenueEngine &engine = view.startEngine();
        const std::optional<QByteArray> fileBefore = view.rig.file(Storage::accountsFile);
        const QMap<QString, QString> itemsBefore = view.rig.credentials.items;
        const QList<Account> accountsBefore = engine.accounts();
        showAccounts(view);

        if (existing)
            view.clickItem(childNamed(rowsOf(view).at(0), QStringLiteral("editAccount")));
        else
            QVERIFY(addThroughMenu(view, QStringLiteral("addStripeAccount")));
        view.rig.credentials.refuseWrites = true;
        AccountEditorModel *editor = accountsOf(view)->editor();
        editor->setStripeRestrictedKey(QStringLiteral("rk_test_new"));
        view.settle();
        QVERIFY(view.click(QStringLiteral("editorSave")));
        QVERIFY(waitUntil([&] { return !editor->saving(); }));
        view.settle();

        QVERIFY(view.shown(QStringLiteral("accountEditor")));
        QCOMPARE(view.text(QStringLiteral("editorError")),
                 QStringLiteral("The account was not saved. The credential store refused the write."));
        QCOMPARE(view.find(QStringLiteral("editorError"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(editor->stripeRestrictedKey(), QStringLiteral("rk_test_new"));
        QVERIFY(view.find(QStringLiteral("editorSave"))->isEnabled());
        QCOMPARE(view.rig.file(Storage::accountsFile), fileBefore);
        QCOMPARE(view.rig.credentials.items, itemsBefore);
        // The engine republishes the list it had, not the refused account.
        QCOMPARE(engine.accounts(), accountsBefore);
        QCOMPARE(view.context->writesInFlight(), 0);
        QVERIFY(!engine.isLoading());
        QVERIFY(view.rig.server.requestsTo(stripeEventsPath).isEmpty());

        // Once the store takes it, the same editor saves.
        view.rig.credentials.refuseWrites = false;
        QVERIFY(view.click(QStringLiteral("editorSave")));
        QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("accountList")); }));
        QCOMPARE(engine.accounts().size(), 1);
        QCOMPARE(engine.accounts().constFirst().stripeRestrictedKey, QStringLiteral("rk_test_new"));
    }

    // The real keyring, stopped: the write times out, and the editor says so.
    void keyringThatDoesNotAnswer() {
        bool pidOk = false;
        const pid_t daemon = qEnvironmentVariableIntValue("QUILLFEN_KEYRING_PID", &pidOk);
        QVERIFY2(pidOk && daemon > 0, "run under scripts/with-keyring");
        KeychainCredentialStore store(QStringLiteral("QuillfenTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                      500ms);
        ViewRig view(now, {}, &store);
        serveStripe(view.rig.server, {});
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        QVERIFY(view.text(QStringLiteral("keyringNote")).isEmpty());
        QVERIFY(addThroughMenu(view, QStringLiteral("addStripeAccount")));
        type(view, QStringLiteral("stripeKeyField"), QStringLiteral("rk_test_stopped"));

        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        auto resume = qScopeGuard([daemon] { ::kill(daemon, SIGCONT); });
        QVERIFY(view.click(QStringLiteral("editorSave")));
        QVERIFY(waitUntil([&] { return !accountsOf(view)->editor()->saving(); }));
        resume.dismiss();
        QCOMPARE(::kill(daemon, SIGCONT), 0);
        view.settle();

        QVERIFY(view.shown(QStringLiteral("accountEditor")));
        QCOMPARE(view.text(QStringLiteral("editorError")),
                 QStringLiteral("The account was not saved. Could not save the credential in the system keyring: "
                                "it did not answer in time."));
        QVERIFY(!view.rig.file(Storage::accountsFile));
        QCOMPARE(view.context->writesInFlight(), 0);
        Q_UNUSED(engine);
    }

    // A row shows the account's icon file only when it reads as an image, else
    // the provider's symbol; the scope note follows the engine's refused keys.
    void iconsAndScopeNote() {
        ViewRig view(now);
        StripeBook book;
        book.replies.insert(cancelType, FakeReply::json(403, "{\"error\":{\"type\":\"invalid_request_error\"}}"));
        serveStripe(view.rig.server, book);
        const Account withIcon = stripeAccount(QStringLiteral("Iconic"));
        const Account brokenIcon = stripeAccount(QStringLiteral("Broken"));
        const Account paypal = paypalAccount(QStringLiteral("Pal"));
        view.rig.storeAccounts({withIcon, brokenIcon, paypal});
        const QDir icons(*view.rig.storage.iconsDir());
        const auto iconPath = [&](const Account &account) {
            return icons.filePath(account.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
        };
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(iconPath(withIcon), "PNG"));
        QVERIFY(Storage::writeFile(iconPath(brokenIcon), QByteArray("\x89PNG\r\n\x1a\n cut short")));
        view.rig.servePayPal({{QStringLiteral("Pal"), {}}});
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        // The icons are decoded off the GUI thread; the rows follow when that ends.
        QVERIFY(waitUntil([] { return !AccountIconStore::instance().isDecoding(); }));
        view.settle();

        QList<QQuickItem *> rows = rowsOf(view);
        QCOMPARE(rows.size(), 3);
        QVERIFY(childNamed(rows[0], QStringLiteral("accountIconImage"))->isVisible());
        QVERIFY(!childNamed(rows[0], QStringLiteral("accountIconSymbol"))->isVisible());
        QVERIFY(!childNamed(rows[1], QStringLiteral("accountIconImage"))->isVisible());
        QCOMPARE(childNamed(rows[1], QStringLiteral("accountIconSymbol"))->property("name").toString(),
                 QStringLiteral("creditcard.fill"));
        QCOMPARE(childNamed(rows[2], QStringLiteral("accountIconSymbol"))->property("name").toString(),
                 QStringLiteral("p.circle.fill"));
        for (QQuickItem *row : rows)
            QVERIFY(!childNamed(row, QStringLiteral("scopeNote"))->isVisible());

        view.rig.refresh();
        view.settle();
        QVERIFY(engine.missingEventScopeAccounts().contains(withIcon.id));
        rows = rowsOf(view);
        QVERIFY(childNamed(rows[0], QStringLiteral("scopeNote"))->isVisible());
        QCOMPARE(childNamed(rows[0], QStringLiteral("scopeNote"))->property("text").toString(),
                 QStringLiteral("• needs Events scope for churn"));
        QVERIFY(!childNamed(rows[2], QStringLiteral("scopeNote"))->isVisible());
        // The buttons that show only a symbol are named for a screen reader.
        QCOMPARE(childNamed(rows[0], QStringLiteral("deleteAccount"))->property("help").toString(),
                 QStringLiteral("Delete Iconic"));
    }

    // A row's face: the stored icon when it decodes, else its provider's symbol
    // in the provider's colour; its controls are named after the account.
    void rowFaces_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("showIcon");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("name");
        QTest::newRow("Stripe with an icon") << 0 << true << "creditcard.fill"
                                             << "purple"
                                             << "Iconic";
        QTest::newRow("Stripe, icon that does not decode") << 1 << false << "creditcard.fill"
                                                           << "purple"
                                                           << "Broken";
        QTest::newRow("PayPal without a name") << 2 << false << "p.circle.fill"
                                               << "blue"
                                               << "(unnamed)";
    }
    void rowFaces() {
        QFETCH(int, row);
        QFETCH(QString, name);
        ViewRig view(now);
        const Account withIcon = stripeAccount(QStringLiteral("Iconic"));
        const Account brokenIcon = stripeAccount(QStringLiteral("Broken"));
        const Account paypal = paypalAccount(QString());
        view.rig.storeAccounts({withIcon, brokenIcon, paypal});
        const QDir icons(*view.rig.storage.iconsDir());
        const auto iconPath = [&](const Account &account) {
            return icons.filePath(account.id.toString(QUuid::WithoutBraces).toUpper() +
                                  QStringLiteral(".png"));
        };
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(iconPath(withIcon), "PNG"));
        QVERIFY(Storage::writeFile(iconPath(brokenIcon), QByteArray("\x89PNG\r\n\x1a\n cut short")));
        RevenueEngine &engine = view.startEngine();

        AccountsModel accounts;
        accounts.setEngine(&engine);
        const QModelIndex index = accounts.index(row);
        const auto role = [&](AccountsModel::Role r) { return accounts.data(index, r); };
        role(AccountsModel::ShowIconRole); // starts the decoding
        QVERIFY(waitUntil([] { return !AccountIconStore::instance().isDecoding(); }));
        QTEST(role(AccountsModel::ShowIconRole).toBool(), "showIcon");
        QTEST(role(AccountsModel::FallbackSymbolRole).toString(), "symbol");
        QTEST(role(AccountsModel::FallbackToneRole).toString(), "tone");
        QCOMPARE(role(AccountsModel::EnabledHelpRole).toString(), QStringLiteral("Enabled: ") + name);
        QCOMPARE(role(AccountsModel::EditHelpRole).toString(), QStringLiteral("Edit ") + name);
        QCOMPARE(role(AccountsModel::DeleteHelpRole).toString(), QStringLiteral("Delete ") + name);
    }

    // Until the engine has read its files, nothing on the tab can write.
    void nothingWritesBeforeTheStart() {
        ViewRig view(now);
        RevenueEngine &engine = view.rig.makeEngine();
        view.context = std::make_unique<AppContext>(engine, *view.checker, view.rig.storage);
        showAccounts(view);
        QVERIFY(!accountsOf(view)->writable());
        QVERIFY(!view.find(QStringLiteral("addAccountButton"))->isEnabled());
        accountsOf(view)->addStripeAccount();
        view.settle();
        AccountEditorModel *editor = accountsOf(view)->editor();
        editor->setStripeRestrictedKey(QStringLiteral("rk_test_early"));
        QVERIFY(!editor->canSave());
        editor->save();
        view.settle();
        QVERIFY(engine.accounts().isEmpty());
        QVERIFY(!view.rig.file(Storage::accountsFile));

        await(engine.start(RevenueEngine::StartOptions{false}));
        view.settle();
        QVERIFY(editor->canSave());
    }

    // Pictures of the tab and About, light and dark, for a person to look at;
    // written to $QUILLFEN_SCREENSHOTS when set. Nothing asserts pixels.
    void renderForReview() {
        const QString folder = qEnvironmentVariable("QUILLFEN_SCREENSHOTS");
        QTemporaryDir scratch;
        const QDir out(folder.isEmpty() ? scratch.path() : folder);
        QVERIFY(out.mkpath(QStringLiteral(".")));
        for (const bool dark : {false, true}) {
            const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
            ViewRig view(now);
            serveStripe(view.rig.server, {});
            RevenueEngine &engine = view.startEngine();
            Preferences preferences = engine.preferences();
            preferences.darkMode = dark;
            engine.setPreferences(preferences);
            showAccounts(view);
            QVERIFY(view.grab().save(out.filePath(QStringLiteral("accounts-empty") + suffix)));

            Account shop = stripeAccount(QStringLiteral("Acme Shop"));
            Account pal = paypalAccount(QStringLiteral("Studio PayPal"));
            pal.enabled = false;
            QVERIFY(await(engine.upsertAccount(shop)));
            QVERIFY(await(engine.upsertAccount(pal)));
            view.settle();
            QVERIFY(view.grab().save(out.filePath(QStringLiteral("accounts-list") + suffix)));

            QVERIFY(addThroughMenu(view, QStringLiteral("addStripeAccount")));
            type(view, QStringLiteral("stripeKeyField"), QStringLiteral("rk_test_shot"));
            QVERIFY(view.grab().save(out.filePath(QStringLiteral("accounts-editor-stripe") + suffix)));
            view.rig.credentials.refuseWrites = true;
            QVERIFY(view.click(QStringLiteral("editorSave")));
            QVERIFY(waitUntil([&] { return !view.text(QStringLiteral("editorError")).isEmpty(); }));
            QVERIFY(view.grab().save(out.filePath(QStringLiteral("accounts-editor-error") + suffix)));
            accountsOf(view)->editor()->setProvider(Provider::PayPal);
            view.settle();
            QVERIFY(view.grab().save(out.filePath(QStringLiteral("accounts-editor-paypal") + suffix)));

            view.find(QStringLiteral("settingsPanel"))->setProperty("activeTab", int(Tab::About));
            view.settle();
            QVERIFY(view.grab().save(out.filePath(QStringLiteral("about") + suffix)));
        }
    }

    // No Secret Service at all: the list says so before anything is tried, and
    // a save fails with the keyring's reason instead of pretending to succeed.
    void noSecretService() {
        if (!qEnvironmentVariableIsSet(childVariable)) {
            runWithoutSecretService();
            return;
        }
        KeychainCredentialStore store(QStringLiteral("QuillfenTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                      2s);
        ViewRig view(now, {}, &store);
        RevenueEngine &engine = view.startEngine();
        showAccounts(view);
        QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("keyringNote")); }));
        QCOMPARE(view.text(QStringLiteral("keyringNote")), AccountsModel::keyringMissingText());

        QVERIFY(addThroughMenu(view, QStringLiteral("addStripeAccount")));
        type(view, QStringLiteral("stripeKeyField"), QStringLiteral("rk_test_nowhere"));
        QVERIFY(view.click(QStringLiteral("editorSave")));
        QVERIFY(waitUntil([&] { return !accountsOf(view)->editor()->saving(); }));
        view.settle();
        QVERIFY(view.shown(QStringLiteral("accountEditor")));
        const QString error = view.text(QStringLiteral("editorError"));
        QVERIFY2(error.startsWith(QStringLiteral("The account was not saved. Could not save the credential in the "
                                                 "system keyring")),
                 qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("rk_test_nowhere")));
        QVERIFY(!view.rig.file(Storage::accountsFile));
        Q_UNUSED(engine);
    }
};

QTEST_MAIN(tst_accounts)
#include "tst_accounts.moc"
