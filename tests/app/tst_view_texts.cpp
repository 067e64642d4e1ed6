// Every text the panes show, over data whose every outside string holds markup:
// each Text, Label, tooltip and delegate of each pane and state lays it out as
// plain text, so that no name, address, plan, error or release note is read as
// HTML (which would style it, or fetch the image an <img> names).

#include "ui/frame/AppPane.h"
#include "panes/PaneFixtures.h"
#include "ui/panes/settings/AccountsModel.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

const QByteArray documentPath = "/quillfen/version.json";
// Holds a '<', so looksLikeMarkup() is true for each string built with it. The address is on
// loopback, so a text that did read it as HTML would reach for nothing outside the machine.
const QString image = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">");

// The tooltips declared in the items under `root`: they are the items' QObject
// children, outside the item tree until shown.
QList<QObject *> toolTipsUnder(QQuickItem *root) {
    QList<QObject *> found;
    // A std::function, because the lambda calls itself and so needs a name it can capture by
    // reference.
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // Two different trees meet here: children() gives the QObject children, where a tooltip
        // hangs, and childItems() below gives the visual children, which carry the walk on. A
        // tooltip that is closed is found only through the first.
        for (QObject *child : item->children())
            if (child->inherits("QQuickToolTip") && !found.contains(child))
                found.append(child);
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// One '<' or '&' anywhere is enough, so "Tom & Co" counts as markup too and must also sit in a
// plain-text item. A lone '>' does not count.
bool looksLikeMarkup(const QString &text) {
    return text.contains(u'<') || text.contains(u'&');
}

// Names an item for a failure message: its class, then up to three object names, outermost first.
// Unnamed ancestors are passed over, so a text "c" in an unnamed row in "b" in "a" gives "a/b/c".
// With no named ancestor only the class is left.
QString describe(QObject *object) {
    QString path;
    for (QObject *at = object; at; at = at->parent()) {
        if (!at->objectName().isEmpty()) {
            path = at->objectName() + (path.isEmpty() ? QString() : QStringLiteral("/") + path);
            // Two slashes mean three names are joined, which is where the climb ends.
            if (path.count(u'/') >= 2)
                break;
        }
    }
    return QString::fromLatin1(object->metaObject()->className()) + QStringLiteral(" ") + path;
}

// The texts under the window (pop-ups included: they live in its overlay) and
// the tooltips of its items: those that show markup without being plain text.
struct TextWalk {
    QStringList faults;
    // Counts the distinct items holding markup, the plain ones as well as the faults. The test
    // compares it with its row's `least`.
    int markupShown = 0;
    // An open tooltip's content is reached twice, through the window's overlay and through the
    // tooltip list. This set keeps it from being counted or reported a second time.
    QSet<QObject *> seen;
    QList<QObject *> toolTips;

    // The first visit settles an item: it is marked as seen before its text is looked at, so later
    // visits return at once whatever they pass in.
    void check(QObject *item, const QString &text, int format) {
        if (seen.contains(item))
            return;
        seen.insert(item);
        if (!looksLikeMarkup(text))
            return;
        ++markupShown;
        // PlainText is 0 in Qt's enum. Anything else is a fault, AutoText included, since that
        // format decides from the string itself whether to read it as rich text.
        if (format != 0) // Text.PlainText
            faults.append(describe(item) + QStringLiteral(": ") + text);
    }
    void walk(QQuickItem *item) {
        // inherits() also accepts derived classes, so a Label is caught as a QQuickText and a
        // TextArea as a QQuickTextEdit. Visibility is not asked for: a hidden item is held to the
        // same rule and counted too.
        if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
            check(item, item->property("text").toString(), item->property("textFormat").toInt());
        for (QQuickItem *child : item->childItems())
            walk(child);
    }
    void walk(QQuickWindow &window) {
        // The item tree goes first and covers whatever is open; the tooltip pass then adds the
        // closed ones, which are not in that tree.
        walk(window.contentItem());
        toolTips = toolTipsUnder(window.contentItem());
        for (QObject *object : toolTips) {
            auto *content = object->property("contentItem").value<QQuickItem *>();
            const QString text = object->property("text").toString();
            // Without a text item there is no format to read, so a tooltip whose text holds markup
            // is reported as a fault here, and one without markup is skipped.
            if (!content || !content->inherits("QQuickText")) {
                if (looksLikeMarkup(text))
                    faults.append(describe(object) + QStringLiteral(": no text item"));
                continue;
            }
            // The content item's own text is checked rather than the tooltip's, because that is
            // the string being drawn.
            check(content, content->property("text").toString(), content->property("textFormat").toInt());
        }
    }
};

// Two Stripe accounts, a feed, at-risk subscriptions with a retry that fails,
// and an update server: every outside text holds markup.
struct Scene {
    // Declared before `view`, so it is destroyed after it and the update server outlives the rig
    // that was given its address.
    FakeServer updates;
    VersionDocument document{"1.0.0", "1.0.0", QStringLiteral("https://example.com/q"), {}, {}, {}};
    std::unique_ptr<ViewRig> view;
    Account alpha = stripeAccount(QStringLiteral("<b>Alpha</b> ") + image, QStringLiteral("rk_test_Alpha"));
    Account beta = stripeAccount(QStringLiteral("<i>Beta</i> &amp; co"), QStringLiteral("rk_test_Beta"));
    Navigator *navigator = nullptr;

    // With `failingEvents`, Stripe refuses the events with an error whose text holds markup.
    explicit Scene(bool failingEvents = false) {
        // The handler reads `document` at each request, so check() changes the answer by assigning
        // the member. It captures `this`, so a Scene must stay where it was built.
        updates.on("GET", documentPath, [this](const RecordedRequest &) { return document.reply(); });
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        ViewRig &v = *view;
        v.rig.storeAccounts({alpha, beta});
        QList<PaymentEvent> feed;
        // Builds one feed entry dated back from noon: hoursAgo 2 gives 10:00. The name comes from
        // the account, and the description and email add markup of their own.
        const auto event = [&](const char *id, RevenueKind kind, double usd, const Account &account,
                               int hoursAgo) {
            PaymentEvent e =
                makeEvent(QString::fromLatin1(id), utc("2024-05-15T12:00:00Z").addSecs(-3600 * hoursAgo),
                          kind, usd, account.id);
            e.accountName = account.name;
            e.description = QStringLiteral("<u>Pro</u> plan &amp; ") + image;
            e.customerEmail = QStringLiteral("<i>ann</i>@example.com");
            e.dashboardURL =
                QUrl(QStringLiteral("https://dashboard.stripe.com/payments/") + QLatin1String(id));
            feed.append(e);
        };
        event("e1", RevenueKind::new_, 49, alpha, 1);
        event("e2", RevenueKind::recurring, 29, beta, 2);
        event("e3", RevenueKind::failed, 19, alpha, 3);
        v.rig.storeFeed(feed);
        SubscriptionBook book;
        // The invoice "in_a1" ties this subscription to the pay path answered further down, so a
        // retry on it meets the refusal.
        book.lists["Alpha/past_due"] = {atRiskSubscription("sub_a1", 4900, "usd", "<b>bo</b>@example.com",
                                                           "in_a1", paneNowSecs + 3600,
                                                           "<b>Team</b> &amp; <img src=x>")};
        serveSubscriptions(v.rig.server, std::move(book));
        if (failingEvents)
            v.rig.server.on("GET", stripeEventsPath, [](const RecordedRequest &) {
                return stripeError(401, QStringLiteral("<b>Invalid</b> key &amp; ") + image);
            });
        else
            serveStripe(v.rig.server, {});
        // Refuses the retry with a message that holds markup; the "atRisk" state waits for it in
        // "retryError".
        v.rig.server.on("POST", payPath("in_a1"),
                        stripeError(402, QStringLiteral("<b>Declined</b> &amp; ") + image, "card_error",
                                    "card_declined", "generic_decline"));
        // Comes after the accounts, the feed and the Stripe answers are in place, so that the
        // first requests already meet them.
        startWithAtRiskScan(v);
        QQuickItem *gate = v.show(QStringLiteral("ui/frame/UpdateGate.qml"));
        // A QVERIFY here would only leave the constructor, and the test would go on with a null
        // navigator; qFatal ends the run instead.
        if (!gate || !waitUntil([&] { return v.find(QStringLiteral("contentView")) != nullptr; }))
            qFatal("the panel's content did not load");
        navigator = v.find(QStringLiteral("contentView"))->property("navigator").value<Navigator *>();
    }

    bool check(const VersionDocument &next) {
        document = next;
        // The spy is set up before start(), so the signal cannot slip by unseen. False means that
        // it did not come within the wait; the view is settled either way.
        QSignalSpy applied(view->checker.get(), &UpdateChecker::hasOptionalUpdateChanged);
        view->checker->start();
        const bool done = waitUntil([&] { return applied.count() > 0; });
        view->settle();
        return done;
    }
    // Opens the tooltips of the named item, as a pointer resting on it would.
    bool showToolTipsOf(const QString &name) {
        QQuickItem *item = view->find(name);
        if (!item)
            return false;
        bool any = false;
        for (QObject *object : toolTipsUnder(item)) {
            // The call stands left of `|| any` so that it runs for each tooltip; the other way
            // round, the first success would stop the rest from opening. Tooltips with an empty
            // text are passed over.
            if (!object->property("text").toString().isEmpty())
                any = QMetaObject::invokeMethod(object, "open") || any;
        }
        return any;
    }
};

bool anyToolTipShown(QQuickWindow &window) {
    for (QObject *object : toolTipsUnder(window.contentItem()))
        if (object->property("visible").toBool())
            return true;
    return false;
}

} // namespace

class tst_view_texts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The update documents are weighed against this version: 2.0.0 with a minimum of 0.1.0 is
        // an optional update, while a minimum of 9.0.0 makes it required.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    }

    // Each pane, and each state that shows outside text, over markup: every
    // text that shows it is plain text. `least` is how many texts show markup
    // there at the least, so that a state that showed none would not pass.
    void everyTextIsPlain_data() {
        // Each state string must match a branch of everyTextIsPlain(). One that matches none sets
        // nothing up, and the walk then runs over the plain dashboard.
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("least");
        QTest::newRow("dashboard") << "dashboard" << 3;
        QTest::newRow("expanded feed row") << "expanded" << 6;
        QTest::newRow("account menu") << "accountMenu" << 5;
        QTest::newRow("feed icon tooltip") << "feedTooltip" << 4;
        QTest::newRow("drill-down") << "drillDown" << 2;
        QTest::newRow("at-risk with a failed retry") << "atRisk" << 4;
        QTest::newRow("accounts, with a tooltip shown") << "accounts" << 6;
        QTest::newRow("editor") << "editor" << 1;
        QTest::newRow("refresh error") << "refreshError" << 4;
        QTest::newRow("update banner") << "banner" << 1;
        QTest::newRow("update required") << "required" << 2;
    }
    void everyTextIsPlain() {
        QFETCH(QString, state);
        QFETCH(int, least);
        // The failing answer has to be chosen at construction, since the constructor registers the
        // Stripe answers before it starts the engine.
        Scene scene(state == u"refreshError");
        ViewRig &view = *scene.view;
        view.settle();
        if (state == u"dashboard") {
            // Three rows, one for each event that Scene stores.
            QVERIFY(waitUntil([&] { return view.findAll(QStringLiteral("feedRow")).size() >= 3; }));
        } else if (state == u"expanded") {
            QVERIFY(waitUntil([&] { return view.findAll(QStringLiteral("feedRowLine")).size() >= 3; }));
            QVERIFY(view.click(QStringLiteral("feedRowLine")));
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("feedEmail")); }));
        } else if (state == u"accountMenu") {
            QVERIFY(view.click(QStringLiteral("accountMenuButton")));
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("accountEntry")); }));
        } else if (state == u"feedTooltip") {
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("productIcon")) != nullptr; }));
            QVERIFY(scene.showToolTipsOf(QStringLiteral("productIcon")));
            QVERIFY(waitUntil([&] { return anyToolTipShown(*view.window); }));
        } else if (state == u"drillDown") {
            scene.navigator->showDrillDown(Kind::New);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("drillDownRow")) != nullptr; }));
        } else if (state == u"atRisk") {
            scene.navigator->showAtRisk();
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("retryButton")) != nullptr; }));
            // The click sends the payment that Scene's server refuses; only once the error is
            // shown is there a refusal text to walk over.
            QVERIFY(view.click(QStringLiteral("retryButton")));
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("retryError")); }));
        } else if (state == u"accounts") {
            scene.navigator->showSettings(Tab::Accounts);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("editAccount")) != nullptr; }));
            view.settle();
            QVERIFY(scene.showToolTipsOf(QStringLiteral("editAccount")));
            QVERIFY(waitUntil([&] { return anyToolTipShown(*view.window); }));
        } else if (state == u"editor") {
            scene.navigator->showSettings(Tab::Accounts);
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("editAccount")) != nullptr; }));
            QVERIFY(view.click(QStringLiteral("editAccount")));
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("editorTitle")) != nullptr; }));
        } else if (state == u"refreshError") {
            QVERIFY(waitUntil([&] { return view.shown(QStringLiteral("lastErrorText")); }));
            // Makes sure the error on screen carries the server's markup, as a fixed wording of
            // the app's own would prove nothing about outside text.
            QVERIFY(looksLikeMarkup(view.text(QStringLiteral("lastErrorText"))));
        } else if (state == u"banner") {
            QVERIFY(scene.check({"2.0.0",
                                 "0.1.0",
                                 QStringLiteral("https://example.com/q"),
                                 QStringLiteral("<h1>Big</h1> <b>news</b> &amp; ") + image,
                                 {},
                                 {}}));
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("updateBanner")) != nullptr; }));
        } else if (state == u"required") {
            QVERIFY(scene.check({"9.0.0", "9.0.0", QStringLiteral("https://example.com/q"),
                                 QStringLiteral("<h1>Big</h1> <b>news</b> &amp; ") + image, true,
                                 QStringLiteral("<b>Stop</b> &amp; ") + image}));
            QVERIFY(waitUntil([&] { return view.find(QStringLiteral("updateRequiredView")) != nullptr; }));
        }
        // Lets the last change of state finish before the items are walked.
        view.settle();

        TextWalk walk;
        walk.walk(*view.window);
        // Faults are checked before the count, so a failure lists the offending items, one a line,
        // rather than just a number.
        QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(QStringLiteral("\n"))));
        QVERIFY2(walk.markupShown >= least, qPrintable(QString::number(walk.markupShown)));
    }
};

QTEST_MAIN(tst_view_texts)
#include "tst_view_texts.moc"
