// The settings panel, its tabs and About, and the account editor's form rules,
// through the real QML offscreen.

#include "ui/frame/AppPane.h"
#include "ui/panes/settings/AccountEditorModel.h"
#include "ui/panes/settings/AccountsModel.h"
#include "ui/panes/settings/SettingsPane.h"
#include "support/view/ViewRig.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrlQuery>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

// Takes the links the views hand to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // The slot is bound by its name as a string, so renaming open means changing it here too; the
    // compiler will not notice. The registration is process-wide and covers https alone, so a link
    // of another scheme would not land in the list.
    LinkCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Gives https back to the desktop's normal handling, so links are caught just as long as the
    // object is in scope.
    ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    // In the order of the clicks: a test reads its first link at index 0, the next at 1.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// Two kinds of test share this class. The form, name and link rules are called straight on the
// models' static functions, mostly with data tables and no view. The view tests each build a
// ViewRig of their own, start the engine, show ContentView, set the navigator's pane and settle,
// in that order, before they look up items by object name. Since no rig is shared, no stored
// account or open editor carries over between tests.
class tst_settings_panel : public QObject {
    Q_OBJECT

    static Navigator *navigatorOf(QQuickItem *content) { return content->property("navigator").value<Navigator *>(); }

    // Opens the editor through the accounts model rather than by clicks. The Accounts tab must
    // already be showing and settled, because the pane found is used without a null check. Exactly
    // "stripe" adds a Stripe account; every other string adds a PayPal one. The returned editor is
    // the model's current one, so callers use it only while it is open.
    static AccountEditorModel *openEditor(ViewRig &view, const char *entry) {
        auto *accounts = view.find(QStringLiteral("accountsPane"))->property("accountsModel").value<AccountsModel *>();
        // The QByteArray makes this a comparison of contents; two plain char pointers would be
        // compared by address.
        if (QByteArray(entry) == "stripe")
            accounts->addStripeAccount();
        else
            accounts->addPayPalAccount();
        // Callers check which items show right after this returns, so the view has to catch up
        // first.
        view.settle();
        return accounts->editor();
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before any view exists, so that texts formatted with the default locale do not
        // depend on the machine running the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The test's main sets no version of its own. The macro must expand to a plain string
        // literal for QStringLiteral to accept it. The About test compares with a literal
        // "v0.1.0", so a new version number means changing both.
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    }

    void tabFromRawValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab"); // -1: none
        QTest::newRow("general") << "general" << int(Tab::General);
        QTest::newRow("accounts") << "accounts" << int(Tab::Accounts);
        QTest::newRow("about") << "about" << int(Tab::About);
        // The match is exact and case matters: "general" is found, "General" is not.
        QTest::newRow("capital G") << "General" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("title, not raw value") << "About" << -1;
    }
    void tabFromRawValue() {
        QFETCH(QString, text);
        QFETCH(int, tab);
        const std::optional<Tab> found = settingsPaneFromRawValue(text);
        // Folds an empty result into -1, so that one integer column can carry both a tab and
        // "none".
        QCOMPARE(found ? int(*found) : -1, tab);
        // The way back has to give the same text, so the two conversions stay inverse: "about"
        // gives Tab::About, which gives "about" again.
        if (found)
            QCOMPARE(rawValue(*found), text);
    }

    // Opened on About: About shows, its tab is highlighted; choosing another tab
    // changes only the panel's own tab, never the pane it was opened with.
    void opensOnItsTabAndSwitchesLocally() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        Navigator *navigator = navigatorOf(content);
        navigator->setPane(AppPane::settings(Tab::About));
        view.settle();

        QVERIFY(view.shown(QStringLiteral("aboutPane")));
        QVERIFY(view.find(QStringLiteral("aboutTab"))->property("active").toBool());
        QVERIFY(!view.find(QStringLiteral("generalTab"))->property("active").toBool());
        QCOMPARE(view.text(QStringLiteral("aboutName")), QStringLiteral("Quillfen"));
        QCOMPARE(view.text(QStringLiteral("aboutVersion")), QStringLiteral("v0.1.0"));
        QCOMPARE(view.text(QStringLiteral("aboutMaker")), QStringLiteral("Harrowvinell Tech Private Limited"));

        QVERIFY(view.click(QStringLiteral("generalTab")));
        QVERIFY(view.shown(QStringLiteral("generalPane")));
        QVERIFY(!view.find(QStringLiteral("aboutPane")));
        QCOMPARE(navigator->pane(), AppPane::settings(Tab::About));

        // Choosing the active tab again keeps the very same pane.
        QQuickItem *general = view.find(QStringLiteral("generalPane"));
        QVERIFY(view.click(QStringLiteral("generalTab")));
        // Addresses are compared, so a pane destroyed and built again would fail even if it looked
        // the same.
        QCOMPARE(view.find(QStringLiteral("generalPane")), general);

        // Back to the dashboard, and opened again: from the payload once more.
        QVERIFY(view.click(QStringLiteral("backButton")));
        // Unlike a click on a tab, the back button does change the navigator's pane.
        QCOMPARE(navigator->pane(), AppPane::dashboard());
        navigator->setPane(AppPane::settings(Tab::About));
        view.settle();
        // The last tab chosen by hand was General, yet About shows: the local choice is not
        // remembered once the panel has been left.
        QVERIFY(view.shown(QStringLiteral("aboutPane")));
    }

    // The tabs are reachable from the keyboard: Tab moves between them, Space chooses.
    void tabsByKeyboard() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        navigatorOf(content)->setPane(AppPane::settings(Tab::General));
        view.settle();
        // Focus starts on the middle tab, so one Tab key press leads to About. Choosing Accounts
        // with Space must leave the focus on the tab button, or that press would start from
        // somewhere else. Return is used for the second choice, which shows that it works as well
        // as Space.
        view.find(QStringLiteral("accountsTab"))->forceActiveFocus(Qt::TabFocusReason);
        view.key(Qt::Key_Space);
        view.settle();
        QVERIFY(view.shown(QStringLiteral("accountList")));
        view.key(Qt::Key_Tab);
        view.key(Qt::Key_Return);
        view.settle();
        QVERIFY(view.shown(QStringLiteral("aboutPane")));
    }

    // An open editor goes with its tab: back on Accounts, the list shows.
    void leavingTheTabDropsTheEditor() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        navigatorOf(content)->setPane(AppPane::settings(Tab::Accounts));
        view.settle();
        // The rig has no stored account, so the list shows its empty state.
        QVERIFY(view.shown(QStringLiteral("accountsEmpty")));
        QVERIFY(openEditor(view, "stripe"));
        QVERIFY(view.shown(QStringLiteral("accountEditor")));
        QVERIFY(!view.shown(QStringLiteral("accountList")));

        QVERIFY(view.click(QStringLiteral("generalTab")));
        QVERIFY(view.click(QStringLiteral("accountsTab")));
        QVERIFY(view.shown(QStringLiteral("accountList")));
        QVERIFY(!view.find(QStringLiteral("accountEditor")));
        // Leaving the tab does not save the new account either.
        QVERIFY(view.engine().accounts().isEmpty());
    }

    void formValidity_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("valid");
        const int stripe = int(AccountProvider::stripe);
        const int paypal = int(AccountProvider::paypal);
        QTest::newRow("stripe empty key") << stripe << "" << "" << "" << false;
        QTest::newRow("stripe restricted key") << stripe << "rk_live_abc" << "" << "" << true;
        // Blanks around the key are ignored, the no-break space among them, and so is the case of
        // the prefix: this is judged as "RK_TEST_abc" and passes.
        QTest::newRow("stripe blanks and upper case") << stripe << " \tRK_TEST_abc\u00a0 " << "" << "" << true;
        QTest::newRow("stripe secret key") << stripe << "sk_live_abc" << "" << "" << false;
        QTest::newRow("stripe publishable key") << stripe << "pk_live_abc" << "" << "" << false;
        // A line break is not one of the blanks skipped at the start, so the text does not begin
        // with the prefix and fails.
        QTest::newRow("stripe prefix after a line break") << stripe << "\nrk_live_abc" << "" << "" << false;
        // Only the chosen provider's fields count: a complete PayPal pair does not help a Stripe
        // account, and a good Stripe key does not help the PayPal row with a blank client ID.
        QTest::newRow("stripe ignores paypal fields") << stripe << "" << "id" << "secret" << false;
        QTest::newRow("paypal both") << paypal << "" << "id" << "secret" << true;
        QTest::newRow("paypal blank client id") << paypal << "rk_live_abc" << "  \t" << "secret" << false;
        QTest::newRow("paypal empty secret") << paypal << "" << "id" << "" << false;
    }
    void formValidity() {
        QFETCH(int, provider);
        QFETCH(QString, key);
        QFETCH(QString, clientId);
        QFETCH(QString, secret);
        QFETCH(bool, valid);
        // The three credentials are all overwritten below, so the result depends on the row and
        // not on what a new account starts with.
        Account account = AccountsModel::newAccount(AccountProvider(provider));
        account.stripeRestrictedKey = key;
        account.paypalClientId = clientId;
        account.paypalSecret = secret;
        QCOMPARE(AccountEditorModel::isValid(account), valid);
    }

    // Save's copy: the name rule, and credentials without the blanks around them.
    void savedCopy_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("savedName");
        QTest::addColumn<QString>("savedKey");
        QTest::newRow("empty name") << "" << "rk_live_a" << "Account 3" << "rk_live_a";
        QTest::newRow("blank name") << " \t " << "rk_live_a" << "Account 3" << "rk_live_a";
        // Blanks only decide whether there is a name at all. With "Shop" in it the text is kept
        // whole, while "" and " \t " give way to the fallback title.
        QTest::newRow("name kept as typed") << "  Shop " << "rk_live_a" << "  Shop " << "rk_live_a";
        // The em space is trimmed too. The prefix is accepted in either case, but the key is
        // stored with the letters as typed.
        QTest::newRow("key trimmed, case kept") << "Shop" << "\t RK_Live_A \u2003" << "Shop" << "RK_Live_A";
    }
    void savedCopy() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, savedName);
        QFETCH(QString, savedKey);
        Account account = AccountsModel::newAccount(AccountProvider::stripe);
        account.name = name;
        account.stripeRestrictedKey = key;
        // The account is a Stripe one, yet its PayPal fields are trimmed as well: the copy tidies
        // all three credentials whatever the provider.
        account.paypalClientId = QStringLiteral(" id ");
        account.paypalSecret = QStringLiteral("\tsecret");
        const Account saved = AccountEditorModel::finished(account, QStringLiteral("Account 3"));
        QCOMPARE(saved.name, savedName);
        QCOMPARE(saved.stripeRestrictedKey, savedKey);
        QCOMPARE(saved.paypalClientId, QStringLiteral("id"));
        QCOMPARE(saved.paypalSecret, QStringLiteral("secret"));
        // The copy must keep the ID, which is what ties it to the account being edited.
        QCOMPARE(saved.id, account.id);
    }

    void lineBreakInCredential_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << "rk_live_a" << "s" << "";
        // A break at the very end is reported too, not quietly trimmed away as a blank would be.
        QTest::newRow("line break at the end")
            << "rk_live_a\n" << "s" << "The Stripe API key contains a line break. Paste it again as one line.";
        QTest::newRow("inside the key") << "rk_live_a\r\nb" << "s"
                                        << "The Stripe API key contains a line break. Paste it again as one line.";
        // The Unicode line separator counts as a line break. The account is a Stripe one, so a
        // break in the unused PayPal secret is reported as well.
        QTest::newRow("inside the secret") << "rk_live_a" << "se\u2028cret"
                                           << "The Secret contains a line break. Paste it again as one line.";
    }
    void lineBreakInCredential() {
        QFETCH(QString, key);
        QFETCH(QString, secret);
        QFETCH(QString, message);
        Account account = AccountsModel::newAccount(AccountProvider::stripe);
        account.stripeRestrictedKey = key;
        account.paypalSecret = secret;
        // No problem comes back as an empty optional, which is compared as the empty message of
        // the first row.
        QCOMPARE(AccountEditorModel::lineBreakProblem(account).value_or(QString()), message);
        AccountEditorModel editor(account, QStringLiteral("Account 1"), WebBases{});
        QCOMPARE(editor.errorText(), message);
        // In the last row the Stripe key "rk_live_a" is valid by itself, so the break in the
        // secret alone is what stops saving.
        QCOMPARE(editor.canSave(), message.isEmpty());
    }

    void nextAccountNumberTitle_data() {
        QTest::addColumn<QStringList>("storedNames");
        QTest::addColumn<int>("editedRow"); // -1: a new account
        QTest::addColumn<QString>("title");
        QTest::newRow("new, none stored") << QStringList{} << -1 << "Account 1";
        // A new account is numbered after the stored ones: two stored give "Account 3". A stored
        // account without a name is numbered by its place instead, so row 1 gives "Account 2".
        QTest::newRow("new, two stored") << QStringList{"A", ""} << -1 << "Account 3";
        QTest::newRow("stored without name") << QStringList{"A", ""} << 1 << "Account 2";
        // Only an empty name gets a number here; a single blank is taken as the name. The saved
        // copy is stricter and replaces a blank name.
        QTest::newRow("stored with blanks as name") << QStringList{" ", "B"} << 0 << " ";
        QTest::newRow("stored with name") << QStringList{"A", "B"} << 1 << "B";
    }
    void nextAccountNumberTitle() {
        QFETCH(QStringList, storedNames);
        QFETCH(int, editedRow);
        QFETCH(QString, title);
        QList<Account> stored;
        for (const QString &name : storedNames) {
            Account account = AccountsModel::newAccount(AccountProvider::stripe);
            account.name = name;
            stored.append(account);
        }
        // The copy of a stored account keeps its ID, while the fresh account matches none in the
        // list.
        Account edited = editedRow < 0 ? AccountsModel::newAccount(AccountProvider::paypal) : stored.at(editedRow);
        // The edited name differs from every stored one, so the title must come from the list, and
        // the row cannot be found by name: editing row 1 of "A", "B" still gives "B".
        edited.name = QStringLiteral("typed in the editor");
        QCOMPARE(AccountsModel::nextAccountNumberTitle(stored, edited), title);
    }

    void createKeyLink() {
        const QUrl url = AccountEditorModel::stripeCreateURL(QUrl(QStringLiteral("https://dashboard.stripe.com")));
        // Compared fully encoded, since the brackets of "permissions[]" must travel as %5B%5D.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://dashboard.stripe.com/apikeys/create?name=Quillfen"
                                "&permissions%5B%5D=rak_charge_read&permissions%5B%5D=rak_invoice_read"
                                "&permissions%5B%5D=rak_subscription_read&permissions%5B%5D=rak_customer_read"
                                "&permissions%5B%5D=rak_event_read&permissions%5B%5D=rak_account_read"
                                "&permissions%5B%5D=rak_invoice_write"));
        // The same key repeats, so the query is read as an ordered list: one name and seven
        // permissions make eight items, with the write permission last.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 8);
        QCOMPARE(items.first(), std::pair(QStringLiteral("name"), QStringLiteral("Quillfen")));
        QCOMPARE(items.last(), std::pair(QStringLiteral("permissions[]"), QStringLiteral("rak_invoice_write")));
        // A base with a path of its own keeps it.
        QCOMPARE(AccountEditorModel::stripeCreateURL(QUrl(QStringLiteral("https://example.test/stripe/"))).path(),
                 QStringLiteral("/stripe/apikeys/create"));
    }

    // The editor's two links go to the desktop through the https-only opener,
    // from the configured bases.
    void editorLinksOpenThroughTheOpener() {
        // Declared before the view, so it is destroyed after it and catches links for the view's
        // whole life.
        LinkCatcher links;
        ViewRig view;
        view.startEngine();
        WebBases bases;
        bases.stripeDashboard = QUrl(QStringLiteral("https://stripe.example.test"));
        bases.paypalDeveloperDashboard = QUrl(QStringLiteral("https://paypal.example.test"));
        // Set before the content is shown, so the views have these bases from the start.
        view.context->setWebBases(bases);
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        navigatorOf(content)->setPane(AppPane::settings(Tab::Accounts));
        view.settle();

        AccountEditorModel *editor = openEditor(view, "stripe");
        QVERIFY(editor);
        QVERIFY(view.shown(QStringLiteral("stripeCredentials")));
        QVERIFY(!view.shown(QStringLiteral("environmentPicker")));
        QVERIFY(view.click(QStringLiteral("createKeyLink")));
        QCOMPARE(links.opened.size(), 1);
        QCOMPARE(links.opened.at(0).host(), QStringLiteral("stripe.example.test"));
        QCOMPARE(links.opened.at(0).path(), QStringLiteral("/apikeys/create"));

        // Switched to PayPal: its block and the environment picker appear; the key stays.
        editor->setStripeRestrictedKey(QStringLiteral("rk_live_kept"));
        editor->setProvider(Provider::PayPal);
        view.settle();
        QVERIFY(view.shown(QStringLiteral("paypalCredentials")));
        QVERIFY(view.shown(QStringLiteral("environmentPicker")));
        QVERIFY(!view.shown(QStringLiteral("stripeCredentials")));
        // Neither the typed key nor the change of provider touches the title: with nothing stored,
        // the new account stays number 1.
        QCOMPARE(view.text(QStringLiteral("editorTitle")), QStringLiteral("Account 1"));

        QVERIFY(view.click(QStringLiteral("paypalHelpLink")));
        // A new PayPal account starts as live, so the same link is clicked once in each
        // environment and its path must end in "live", then "sandbox".
        editor->setPaypalLive(false);
        view.settle();
        QVERIFY(view.click(QStringLiteral("paypalHelpLink")));
        QCOMPARE(links.opened.size(), 3);
        QCOMPARE(links.opened.at(1), QUrl(QStringLiteral("https://paypal.example.test/dashboard/applications/live")));
        QCOMPARE(links.opened.at(2),
                 QUrl(QStringLiteral("https://paypal.example.test/dashboard/applications/sandbox")));

        // Every piece of the help text is plain text, the link's included.
        const QList<QQuickItem *> pieces = view.findAll(QStringLiteral("paypalHelpText")) +
                                           view.findAll(QStringLiteral("paypalHelpLink"));
        // The help text is made of many items sharing two object names. The exact count also keeps
        // the loop from passing over an empty list; splitting the text differently means changing
        // it.
        QCOMPARE(pieces.size(), 12);
        for (QQuickItem *piece : pieces) {
            // The format belongs to the text item inside each piece, not to the piece itself.
            auto *text = piece->property("contentItem").value<QQuickItem *>();
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        }
    }

    // Typed names show as plain text in the title and the list, markup and all.
    void namesArePlainText() {
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        navigatorOf(content)->setPane(AppPane::settings(Tab::Accounts));
        view.settle();
        AccountEditorModel *editor = openEditor(view, "stripe");
        const QString markup = QStringLiteral("  <b>Shop</b> <img src=\"https://example.test/x.png\">");
        editor->setName(markup);
        view.settle();
        QQuickItem *title = view.find(QStringLiteral("editorTitle"));
        // The title drops the two leading blanks, while the name field below keeps them, so
        // tidying the title never alters what was typed.
        QCOMPARE(title->property("text").toString(), markup.trimmed());
        // With another format the markup could be rendered and the image in it requested.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(view.find(QStringLiteral("nameField"))->property("text").toString(), markup);
    }

    // Cancel and the close mark drop the edits; nothing is stored.
    void cancelStoresNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Cancel") << "editorCancel";
        QTest::newRow("close mark") << "editorClose";
    }
    void cancelStoresNothing() {
        QFETCH(QString, button);
        ViewRig view;
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        navigatorOf(content)->setPane(AppPane::settings(Tab::Accounts));
        view.settle();
        AccountEditorModel *editor = openEditor(view, "paypal");
        QVERIFY(editor);
        QVERIFY(editor->paypalLive());
        // Both credentials are filled in, so the form is valid and it is the button, not a missing
        // field, that keeps the account from being stored.
        editor->setPaypalClientId(QStringLiteral("id"));
        editor->setPaypalSecret(QStringLiteral("secret"));
        view.settle();
        QVERIFY(view.click(button));
        view.settle();
        QVERIFY(view.shown(QStringLiteral("accountsEmpty")));
        QVERIFY(view.engine().accounts().isEmpty());
        // Memory, file and credential store are checked one by one, since a secret could be left
        // behind in one of them while the account list is empty.
        QVERIFY(!view.rig.file(Storage::accountsFile));
        QVERIFY(view.rig.credentials.items.isEmpty());
    }
};

// Supplies main and runs the private slots, pairing each test with its _data function by name. The
// moc file has to be included after it because the Q_OBJECT classes are defined in this source
// file and not in a header.
QTEST_MAIN(tst_settings_panel)
#include "tst_settings_panel.moc"
