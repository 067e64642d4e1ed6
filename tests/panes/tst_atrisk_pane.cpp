// The at-risk pane through the real QML over a real engine and the loopback
// Stripe: the list, the copy of an address, and each way an invoice retry ends.

#include "PaneFixtures.h"
#include "ui/frame/AppPane.h"
#include "ui/panes/atrisk/AtRiskText.h"
#include "ui/panes/atrisk/AtRiskViewModel.h"
#include "ui/kit/AccountIconStore.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

// Clicks and reads the pane's QML items by object name while a local server plays Stripe. Each
// test that needs the pane builds its own Scene, which runs a first scan and opens the pane; the
// test then sets replies, acts, waits for a visible effect and checks both the screen and the
// requests received. A reply has to be registered before the click or the released pause that
// causes its request. Retry spacing and scan intervals run on the fixture's clock and pauses, so
// the tests move that time themselves.
Q_DECLARE_METATYPE(quillfen::test::FakeReply)

namespace {

// The view is declared first and so destroyed last, after the members that were set up against it.
// The navigator is a plain pointer taken from the loaded content and is not owned here.
struct Scene {
    ViewRig view;
    Account alpha = stripeAccount("Alpha");
    // Shared so that a request handler can hold the lists too; retrySucceeds edits them between
    // two scans.
    std::shared_ptr<SubscriptionBook> book;
    Navigator *navigator = nullptr;

    // The order matters: the account and the server's lists must be in place before the scan
    // starts, and the content must be loaded before its navigator can be asked for the pane.
    explicit Scene(SubscriptionBook subs = alphaBook()) {
        view.rig.storeAccounts({alpha});
        book = serveSubscriptions(view.rig.server, std::move(subs));
        startWithAtRiskScan(view);
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        // A QVERIFY would only leave the constructor and let the test run on with a null
        // navigator, so a failed load ends the whole run.
        if (!content)
            qFatal("ContentView did not load");
        navigator = content->property("navigator").value<Navigator *>();
        navigator->setPane(AppPane::atRisk());
        view.settle();
    }

    AtRiskViewModel *model() const {
        QQuickItem *pane = view.find(QStringLiteral("atRiskPane"));
        return pane ? qobject_cast<AtRiskViewModel *>(pane->property("model").value<QObject *>()) : nullptr;
    }

    // Looks the row up afresh on each call, because a new scan may change the rows; do not keep
    // the pointer across one. Null means that the subscription is not listed.
    QQuickItem *row(const QString &subId) const {
        for (QQuickItem *item : view.findAll(QStringLiteral("atRiskRow")))
            if (item->property("subId").toString() == subId)
                return item;
        return nullptr;
    }
    // The named item inside the subscription's row.
    QQuickItem *in(const QString &subId, const QString &name) const {
        // Names such as "retryButton" repeat in every row, so the search starts at one row and
        // goes down its visual children level by level. The item nearest to the row wins. A row
        // that is not listed enters the queue as null and is skipped, which gives null as the
        // result.
        QList<QQuickItem *> pending{row(subId)};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (!item)
                continue;
            if (item->objectName() == name)
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }
    // An absent item and an empty text both give an empty string, so use shownIn where the
    // difference matters.
    QString textIn(const QString &subId, const QString &name) const {
        QQuickItem *item = in(subId, name);
        return item ? item->property("text").toString() : QString();
    }
    // An absent item counts as not shown, so a negated check passes both for a hidden item and for
    // one that was not created.
    bool shownIn(const QString &subId, const QString &name) const {
        QQuickItem *item = in(subId, name);
        for (; item; item = item->parentItem())
            if (!item->isVisible())
                return false;
        // The loop has run the pointer up past the root, so it is null by now even on success. The
        // second lookup separates "visible all the way up" from "not there at all".
        return in(subId, name) != nullptr;
    }
    // Hidden items are left out and the order is that of findAll, so the expected lists must name
    // the sections in that order.
    QStringList texts(const QString &name) const {
        QStringList found;
        for (QQuickItem *item : view.findAll(name))
            if (item->isVisible())
                found.append(item->property("text").toString());
        return found;
    }
};

} // namespace

class tst_atrisk_pane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Set before a view exists, because the default applies to locale objects made afterwards. The
    // expected sums would otherwise depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void listsTheScannedSubscriptions() {
        Scene scene;
        ViewRig &view = scene.view;
        QVERIFY(view.shown(QStringLiteral("atRiskPane")));
        QCOMPARE(view.text(QStringLiteral("atRiskTitle")), QStringLiteral("At risk \u00b7 recover revenue"));
        // 49 + 10 euros (10.8 dollars) + 100, in whole dollars.
        QCOMPARE(view.text(QStringLiteral("atRiskTotal")), QStringLiteral("$159/mo"));
        QCOMPARE(view.text(QStringLiteral("atRiskCount")), QStringLiteral("Across 3 subscriptions"));
        QVERIFY(!view.shown(QStringLiteral("atRiskScanning")));
        QVERIFY(!view.shown(QStringLiteral("allClear")));
        QCOMPARE(scene.texts(QStringLiteral("sectionTitle")),
                 (QStringList{"Past due", "Unpaid (Stripe gave up)"}));
        // The sums are cut, not rounded: 49 + 10.8 is 59.8 and shows as $59, as the total of 159.8
        // shows as $159.
        QCOMPARE(scene.texts(QStringLiteral("sectionSummary")),
                 (QStringList{"\u00b7 2 \u00b7 $59/mo", "\u00b7 1 \u00b7 $100/mo"}));

        QCOMPARE(scene.textIn("sub_a1", "planLabel"), QStringLiteral("Pro"));
        QCOMPARE(scene.textIn("sub_a1", "emailText"), QStringLiteral("ann@example.com"));
        QCOMPARE(scene.textIn("sub_a1", "sinceText"), QStringLiteral("Next retry in 2d"));
        QCOMPARE(scene.textIn("sub_a1", "amountText"), QStringLiteral("$ 49/mo"));
        QVERIFY(!scene.shownIn("sub_a1", "currencyCode"));
        QCOMPARE(scene.textIn("sub_a1", "accountName"), QStringLiteral("Alpha"));
        QCOMPARE(scene.textIn("sub_a1", "accountLetter"), QStringLiteral("A"));
        QCOMPARE(scene.textIn("sub_a1", "retryLabel"), QStringLiteral("Retry now"));

        // A plan label is shown as written, never as markup; no address, no e-mail line.
        QQuickItem *plan = scene.in("sub_a2", "planLabel");
        QCOMPARE(plan->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(scene.textIn("sub_a2", "planLabel"), QStringLiteral("<b>Team</b>"));
        QVERIFY(!scene.shownIn("sub_a2", "emailButton"));
        QCOMPARE(scene.textIn("sub_a2", "sinceText"), QStringLiteral("Next retry imminent"));
        QCOMPARE(scene.textIn("sub_a2", "currencyCode"), QStringLiteral("EUR"));
        // The row keeps the subscription's own currency, 10 euros, while the sums above count it
        // as 10.8 dollars.
        QCOMPARE(scene.textIn("sub_a2", "amountText"), QStringLiteral("10/mo"));

        // Unpaid without invoice: no retry button.
        QVERIFY(!scene.shownIn("sub_a3", "retryButton"));
        QCOMPARE(scene.textIn("sub_a3", "sinceText"), QStringLiteral("Stripe stopped retrying 8d ago"));

        // Privacy mode masks the sums, not the rows' amounts or addresses.
        Preferences preferences = view.engine().preferences();
        // The preferences are replaced as a whole, so the change is made on a copy of the current
        // ones to keep the other settings.
        preferences.privacyMode = true;
        view.engine().setPreferences(preferences);
        view.settle();
        // Four bullets stand for $159 here and for $59 in the section below, so the mask does not
        // give away how many digits the sum has.
        QCOMPARE(view.text(QStringLiteral("atRiskTotal")), QStringLiteral("$\u2022\u2022\u2022\u2022/mo"));
        QCOMPARE(scene.texts(QStringLiteral("sectionSummary")).first(),
                 QStringLiteral("\u00b7 2 \u00b7 $\u2022\u2022\u2022\u2022/mo"));
        QCOMPARE(scene.textIn("sub_a1", "amountText"), QStringLiteral("$ 49/mo"));
        QCOMPARE(scene.textIn("sub_a1", "emailText"), QStringLiteral("ann@example.com"));
    }

    // An icon file that reads as an image replaces the letter; one that does not is ignored.
    void accountIcon_data() {
        QTest::addColumn<bool>("image");
        QTest::newRow("a picture") << true;
        QTest::newRow("not a picture") << false;
    }
    void accountIcon() {
        QFETCH(bool, image);
        Scene scene;
        // The file is named after the account's id without braces and in upper case. The case
        // matters on file systems that tell it apart.
        const QString path = QDir(*scene.view.rig.storage.iconsDir())
                                 .filePath(scene.alpha.id.toString(QUuid::WithoutBraces).toUpper() + ".png");
        // Both files end in .png, so the pane has to decide by the content and not by the name.
        if (image) {
            QImage picture(16, 16, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            QVERIFY(picture.save(path, "PNG"));
        } else {
            writeFile(path, "no picture");
        }
        // The file is looked up at each redraw, which any change of the engine's
        // brings, and decoded off the GUI thread.
        scene.view.engine().setPreferences(scene.view.engine().preferences());
        // Settling before the decoding is over would catch the letter still on show in the picture
        // case, so the wait comes first.
        QVERIFY(waitUntil([] { return !AccountIconStore::instance().isDecoding(); }));
        scene.view.settle();
        QCOMPARE(scene.shownIn("sub_a1", "accountLetter"), !image);
    }

    // The full address goes to the clipboard; "Copied!" follows the latest copy.
    void copiesTheAddress() {
        Scene scene;
        ViewRig &view = scene.view;
        QVERIFY(!scene.shownIn("sub_a1", "copiedText"));
        view.clickItem(scene.in("sub_a1", "emailButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ann@example.com"));
        QVERIFY(scene.shownIn("sub_a1", "copiedText"));

        // The first row's feedback has not been waited out, so its end below comes from the second
        // copy.
        view.clickItem(scene.in("sub_a3", "emailButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bo@example.com"));
        QVERIFY(!scene.shownIn("sub_a1", "copiedText"));
        QVERIFY(scene.shownIn("sub_a3", "copiedText"));
        // The feedback ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.shownIn("sub_a3", "copiedText"), 10000);
    }

    // In a row with the badge the button is gone, so its label stays empty here and is not
    // compared.
    void retryOutcome_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("error");
        // The body has 17 + 283 = 300 characters, and the prefix "Stripe HTTP 500: " adds 17. The
        // text of 317 is cut to 180, with the line feed turned into a blank one for one.
        const QString body = QStringLiteral("upstream trouble\n") + QString(283, u'z');
        QTest::newRow("declined for good") << stripeError(402, "Your card has insufficient funds.",
                                                          "card_error", "card_declined", "insufficient_funds")
                                           << "" << true << "Insufficient funds on card";
        QTest::newRow("key without the invoice scope")
            << stripeError(403,
                           "The provided key 'rk_test_A***' does not have the required permissions for this "
                           "endpoint on account 'acct_1'.")
            << "Retry failed" << false << atrisk::missingScopeText();
        QTest::newRow("long body cut")
            << FakeReply::text(500, body.toUtf8()) << "Retry failed" << false
            << QString(QStringLiteral("Stripe HTTP 500: ") + body).replace(u'\n', u' ').left(180);
    }
    void retryOutcome() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, label);
        QFETCH(bool, badge);
        QFETCH(QString, error);
        Scene scene;
        ViewRig &view = scene.view;
        // Registered after the scene's own scan and before the click, so the payment is sure to
        // meet this reply.
        scene.view.rig.server.on("POST", payPath("in_a1"), reply);
        QVERIFY(!scene.shownIn("sub_a1", "needsNewCard"));

        view.clickItem(scene.in("sub_a1", "retryButton"));
        QVERIFY(waitUntil([&] { return scene.shownIn("sub_a1", "retryError"); }));

        QCOMPARE(scene.textIn("sub_a1", "retryError"), error);
        QCOMPARE(scene.in("sub_a1", "retryError")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(scene.shownIn("sub_a1", "needsNewCard"), badge);
        // The badge takes the button's place: a decline for good offers no further retry, other
        // failures do.
        QCOMPARE(scene.shownIn("sub_a1", "retryButton"), !badge);
        if (!badge)
            QCOMPARE(scene.textIn("sub_a1", "retryLabel"), label);
        // A failed payment is sent once and not repeated by itself, even after a 500.
        QCOMPARE(view.rig.server.requestsTo(payPath("in_a1")).size(), 1);
        // No scan after a failure; the other rows are untouched.
        QCOMPARE(view.rig.server.requestsTo(subscriptionsPath).size(), 3);
        QCOMPARE(scene.textIn("sub_a2", "retryLabel"), QStringLiteral("Retry now"));
        QVERIFY(!scene.shownIn("sub_a2", "retryError"));
    }

    // The spinner holds through the payment and the scan that follows it; then
    // the row reads "Retried" over the new list.
    void retrySucceeds() {
        Scene scene;
        ViewRig &view = scene.view;
        // Filled inside the server's handlers, so each entry is the button's look at the moment a
        // request is being answered.
        QList<bool> spinning;
        // Both signs are needed: the spinner is drawn and the button cannot be pressed a second
        // time. The null check covers a row that has gone from the list.
        const auto spinner = [&scene] {
            QQuickItem *button = scene.in("sub_a1", "retryButton");
            return scene.shownIn("sub_a1", "retrySpinner") && button && !button->isEnabled();
        };
        auto book = scene.book;
        // The list changes before the reply goes out, so the scan that follows the payment is sure
        // to find it. 5900 cents become "$ 59/mo", and four days ahead become "Next retry in 4d".
        view.rig.server.on("POST", payPath("in_a1"), [&, book](const RecordedRequest &) {
            spinning.append(spinner());
            book->lists["Alpha/past_due"] = {atRiskSubscription("sub_a1", 5900, "usd", "ann@example.com",
                                                                "in_a1", paneNowSecs + 4 * paneDay, "Pro")};
            return FakeReply::json(200, "{\"id\":\"in_a1\",\"object\":\"invoice\",\"status\":\"paid\"}");
        });
        // Takes over from the scene's handler so that the button can be sampled during the second
        // scan. Requests before the payment are not sampled.
        view.rig.server.on("GET", subscriptionsPath, [&, book](const RecordedRequest &request) {
            if (!view.rig.server.requestsTo(payPath("in_a1")).isEmpty())
                spinning.append(spinner());
            // Builds the key of the list, such as "Alpha/past_due": the Stripe key without its
            // first eight characters, a slash and the requested status. A key with no entry gives
            // an empty list.
            const QString key = stripeKeyOf(request).mid(8) + QLatin1Char('/') +
                                request.queryValue("status").value_or(QString());
            return stripeList(book->lists.value(key))(request);
        });

        view.clickItem(scene.in("sub_a1", "retryButton"));
        QVERIFY(waitUntil([&] { return scene.textIn("sub_a1", "retryLabel") == QLatin1String("Retried"); }));

        // One sample comes from the payment and three from the lists of the scan after it. A
        // single false would mean that the button was released too early.
        QCOMPARE(spinning, (QList<bool>{true, true, true, true}));
        // A scan asks for three lists, so six requests are the scene's first scan and the one
        // after the payment.
        QCOMPARE(view.rig.server.requestsTo(subscriptionsPath).size(), 6);
        QCOMPARE(scene.textIn("sub_a1", "amountText"), QStringLiteral("$ 59/mo"));
        QCOMPARE(scene.textIn("sub_a1", "sinceText"), QStringLiteral("Next retry in 4d"));
        // The new past-due list holds sub_a1 alone, so the other row has to go.
        QVERIFY(!scene.row("sub_a2"));
        QVERIFY(scene.in("sub_a1", "retryButton")->isEnabled());
        QVERIFY(!scene.shownIn("sub_a1", "retryError"));
    }

    // A second retry within 3 seconds of the first is refused with the wait;
    // once the wait is over the row offers the retry again without a text.
    void retryTooSoonIsSpaced() {
        Scene scene;
        ViewRig &view = scene.view;
        view.rig.server.on("POST", payPath("in_a1"), FakeReply::text(500, "oops"));

        view.clickItem(scene.in("sub_a1", "retryButton"));
        QVERIFY(waitUntil([&] { return scene.shownIn("sub_a1", "retryError"); }));
        QCOMPARE(scene.textIn("sub_a1", "retryError"), QStringLiteral("Stripe HTTP 500: oops"));

        // The clock stands still unless moved. One of the three seconds has passed, which leaves
        // the "Wait 2s" expected below.
        view.rig.clock.advance(std::chrono::seconds(1));
        // The second retry is for another subscription, so the spacing holds across rows and not
        // for each one apart.
        view.clickItem(scene.in("sub_a2", "retryButton"));
        QVERIFY(waitUntil([&] { return scene.shownIn("sub_a2", "retryError"); }));
        QCOMPARE(scene.textIn("sub_a2", "retryLabel"), QStringLiteral("Retry failed"));
        QCOMPARE(scene.textIn("sub_a2", "retryError"),
                 QStringLiteral("Wait 2s before next retry. (Spacing retries avoids flooding customers with "
                                "emails + Stripe's card-testing detection.)"));
        // The refusal comes before any request is sent for this invoice.
        QVERIFY(view.rig.server.requestsTo(payPath("in_a2")).isEmpty());

        // The result 1 says that exactly one pause of two seconds was waiting: the one that clears
        // the refusal.
        QCOMPARE(view.rig.releasePauses(std::chrono::seconds(2)), 1);
        QVERIFY(waitUntil([&] { return !scene.shownIn("sub_a2", "retryError"); }));
        QCOMPARE(scene.textIn("sub_a2", "retryLabel"), QStringLiteral("Retry now"));
        // The first row keeps its own failure.
        QCOMPARE(scene.textIn("sub_a1", "retryLabel"), QStringLiteral("Retry failed"));
    }

    // The pane in light and dark, empty and full, as PNGs for review (into
    // $QUILLFEN_SCREENSHOT_DIR when set).
    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("full");
        QTest::newRow("light-empty") << false << false;
        QTest::newRow("dark-empty") << true << false;
        QTest::newRow("light-full") << false << true;
        QTest::newRow("dark-full") << true << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        QFETCH(bool, full);
        Scene scene{full ? fullAlphaBook() : SubscriptionBook{}};
        ViewRig &view = scene.view;
        Preferences preferences = view.engine().preferences();
        preferences.darkMode = dark;
        view.engine().setPreferences(preferences);
        if (full) {
            // Brings the three rows into different states, a badge, an error and a fresh copy, so
            // that one picture shows them together.
            QVERIFY(actOnFullAlphaBook(view));
            QVERIFY(scene.shownIn("sub_a1", "needsNewCard"));
            QVERIFY(scene.shownIn("sub_a2", "retryError"));
            // This feedback ends by itself, so it is checked last and the picture follows at once.
            QVERIFY(scene.shownIn("sub_a3", "copiedText"));
        }
        checkPanePicture(view, QStringLiteral("atrisk-"));
    }

    // While a later scan waits on Stripe the card says so beside the count,
    // with a spinner that draws, over a list or over "All clear".
    void scanningShowsBesideTheCount_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("subscriptions at risk") << false;
        QTest::newRow("none at risk") << true;
    }
    void scanningShowsBesideTheCount() {
        QFETCH(bool, empty);
        Scene scene{empty ? SubscriptionBook{} : alphaBook()};
        ViewRig &view = scene.view;
        QVERIFY(!view.shown(QStringLiteral("atRiskScanSpinner")));
        // A reply that stalls keeps the scan unfinished while the screen is examined. It must be
        // in place before the pause below is released, because the release starts the scan.
        view.rig.server.on("GET", subscriptionsPath, [](const RecordedRequest &) {
            return FakeReply::faulty(FakeReply::Fault::stall);
        });
        QCOMPARE(view.rig.releasePauses(atRiskPause), 1);
        QVERIFY(waitUntil([&view] { return view.engine().isLoadingAtRisk(); }));
        view.settle();
        QVERIFY(view.shown(QStringLiteral("atRiskScanning")));
        QCOMPARE(view.text(QStringLiteral("atRiskScanning")), QStringLiteral("scanning\u2026"));
        // A running scan leaves the last result on show, be it rows or "All clear".
        QCOMPARE(view.shown(QStringLiteral("allClear")), empty);
        QCOMPARE(view.findAll(QStringLiteral("atRiskRow")).size(), empty ? 0 : 3);

        QQuickItem *spinner = view.find(QStringLiteral("atRiskScanSpinner"));
        QVERIFY(view.shown(QStringLiteral("atRiskScanSpinner")));
        const QImage image = view.grab();
        // The scene's coordinates are used below as pixel positions in the grabbed image, so both
        // must have the same scale.
        const QRect box = spinner->mapRectToScene(QRectF(0, 0, spinner->width(), spinner->height())).toRect();
        QVERIFY(box.width() >= 10 && box.height() >= 10);
        // The card's background just left of the spinner; the dots stand out from it.
        const QColor background = image.pixelColor(box.left() - 2, box.center().y());
        int marked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Adds up the differences of the three colour channels. A dot darker by 30 in each
                // gives 90 and counts; a faint edge with 15 in each gives 45 and does not.
                if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                        std::abs(pixel.blue() - background.blue()) >
                    60)
                    ++marked;
            }
        // An item can be visible and still paint nothing, so a few clearly different pixels are
        // asked for and not an exact picture.
        QVERIFY2(marked >= 8, qPrintable(QStringLiteral("%1 pixels of the spinner drawn").arg(marked)));
    }

    void emptyListIsAllClear() {
        // The empty book is passed explicitly, because the default one holds subscriptions.
        Scene scene{SubscriptionBook{}};
        ViewRig &view = scene.view;
        QCOMPARE(view.text(QStringLiteral("atRiskTotal")), QStringLiteral("$0/mo"));
        QCOMPARE(view.text(QStringLiteral("atRiskCount")), QStringLiteral("Across 0 subscriptions"));
        QVERIFY(view.shown(QStringLiteral("allClear")));
        QVERIFY(view.findAll(QStringLiteral("atRiskRow")).isEmpty());
        QVERIFY(view.click(QStringLiteral("backButton")));
        QCOMPARE(scene.navigator->pane(), AppPane::dashboard());
    }
};

QTEST_MAIN(tst_atrisk_pane)
#include "tst_atrisk_pane.moc"
