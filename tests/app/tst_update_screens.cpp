// The update-required screen and the dashboard's update banner through the real
// QML offscreen, fed by a loopback update server: what each shows, when each
// comes and goes, the tray's label, and that the server's texts stay plain text.

#include "ui/frame/AppPane.h"
#include "tray/TrayItem.h"
#include "support/view/ViewRig.h"
#include "ui/frame/UpdateGateModel.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

Q_DECLARE_METATYPE(quillfen::test::VersionDocument)

namespace {

const QByteArray documentPath = "/quillfen/version.json";
const QString download = QStringLiteral("https://example.com/quillfen-2.1.0.tar.gz");

// Takes the links the views hand to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    LinkCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// The panel's content (the update gate) over a started engine, the update server
// answering with `document`, and the tray item over the same engine and checker
// (on no bus: only its label is read).
struct UpdateRig {
    FakeServer updates;
    VersionDocument document{"1.0.0", "1.0.0", download, {}, {}, {}};
    std::unique_ptr<ViewRig> view;
    std::unique_ptr<TrayItem> tray;

    UpdateRig() {
        updates.on("GET", documentPath, [this](const RecordedRequest &) { return document.reply(); });
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        view->startEngine();
        view->show(QStringLiteral("ui/frame/UpdateGate.qml"));
        QTest::ignoreMessage(QtWarningMsg, "no tray watcher on the session bus, and no XEmbed tray without widgets");
        tray = std::make_unique<TrayItem>(view->engine(), *view->checker,
                                          QDBusConnection(QStringLiteral("quillfen-no-bus")));
    }

    // What the panel does each time it is shown: a check now. Returns once the
    // document has been applied.
    bool check(const VersionDocument &next) {
        document = next;
        QSignalSpy applied(view->checker.get(), &UpdateChecker::hasOptionalUpdateChanged);
        view->checker->start();
        const bool done = waitUntil([&] { return applied.count() > 0; });
        view->settle();
        return done;
    }

    Navigator *navigator() const {
        QQuickItem *content = view->find(QStringLiteral("contentView"));
        return content ? content->property("navigator").value<Navigator *>() : nullptr;
    }
};

} // namespace

class tst_update_screens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    }

    // The gate's choice: nothing but the note before the engine has read its
    // files, then the required screen while an update is required, else the panes.
    void gateScreen_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("required");
        QTest::addColumn<int>("screen");
        QTest::newRow("before the start") << false << false << int(UpdateGateModel::Loading);
        QTest::newRow("before the start, though required") << false << true << int(UpdateGateModel::Loading);
        QTest::newRow("started") << true << false << int(UpdateGateModel::Content);
        QTest::newRow("started, required") << true << true << int(UpdateGateModel::UpdateRequired);
    }
    void gateScreen() {
        QFETCH(bool, started);
        QFETCH(bool, required);
        FakeServer updates;
        const VersionDocument document = required ? VersionDocument{"2.1.0", "2.0.0", download, {}, {}, {}}
                                                  : VersionDocument{"1.0.0", "1.0.0", download, {}, {}, {}};
        updates.on("GET", documentPath, [&](const RecordedRequest &) { return document.reply(); });
        ViewRig view(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        RevenueEngine &engine = started ? view.startEngine() : view.rig.makeEngine();
        UpdateGateModel gate;
        gate.setEngine(&engine);
        gate.setChecker(view.checker.get());
        QSignalSpy applied(view.checker.get(), &UpdateChecker::hasOptionalUpdateChanged);
        view.checker->start();
        QVERIFY(waitUntil([&] { return applied.count() > 0; }));
        QTEST(int(gate.screen()), "screen");
    }

    // Required: its screen replaces the whole panel and the tray reads "Update";
    // a later document with a lower minimum brings the dashboard back.
    void requiredUpdateBlocksUntilLifted() {
        UpdateRig rig;
        LinkCatcher links;
        QVERIFY(rig.view->shown("dashboardPane"));
        const QString figure = rig.view->engine().menubarLabel();
        QCOMPARE(rig.tray->label(), figure);

        QVERIFY(rig.check({"2.1.0", "2.0.0", download, "Faster sync.", {}, "Please update to keep syncing."}));
        QVERIFY(rig.view->shown("updateRequiredView"));
        QVERIFY(!rig.view->find("dashboardPane"));
        QVERIFY(!rig.view->find("contentView"));
        QCOMPARE(rig.view->text("updateTitle"), QStringLiteral("Update required"));
        QCOMPARE(rig.view->text("updateMessage"), QStringLiteral("Please update to keep syncing."));
        QVERIFY(rig.view->shown("updateNotes"));
        QCOMPARE(rig.view->text("updateNotes"), QStringLiteral("Faster sync."));
        QCOMPARE(rig.view->text("downloadLink"), QStringLiteral("Download 2.1.0"));
        QVERIFY(rig.view->shown("updateQuit"));
        QCOMPARE(rig.view->text("updateCurrent"), QStringLiteral("Current: v1.0.0"));
        QCOMPARE(rig.tray->label(), QStringLiteral("Update"));

        QVERIFY(rig.view->click("downloadLink"));
        QCOMPARE(links.opened, QList<QUrl>{QUrl(download)});

        // Still required on the next check: the screen stays.
        QVERIFY(rig.check({"2.1.0", "2.0.0", download, {}, {}, {}}));
        QVERIFY(rig.view->shown("updateRequiredView"));

        QVERIFY(rig.check({"2.1.0", "0.9", download, {}, {}, {}}));
        QVERIFY(!rig.view->find("updateRequiredView"));
        QVERIFY(rig.view->shown("dashboardPane"));
        QCOMPARE(rig.tray->label(), figure);
        // 2.1.0 is still newer: the banner offers it.
        QVERIFY(rig.view->shown("updateBanner"));
    }

    // What the required screen leaves out when the document does not say it.
    void requiredScreenFallbacks_data() {
        QTest::addColumn<VersionDocument>("document");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("downloadText"); // empty: no link
        const QString fallback = QStringLiteral("A newer version of Quillfen is required to continue.");
        QTest::newRow("bare, unreadable link")
            << VersionDocument{"2.0.0", "2.0.0", "not a link", {}, {}, {}} << fallback << QString();
        QTest::newRow("empty message and notes")
            << VersionDocument{"2.0.0", "2.0.0", download, "", {}, ""} << fallback << "Download 2.0.0";
        QTest::newRow("forced on the current version")
            << VersionDocument{"1.0.0", "0.1", download, {}, true, {}} << fallback << "Download 1.0.0";
        QTest::newRow("plain web link refused")
            << VersionDocument{"2.0.0", "2.0.0", "http://example.com/q", {}, {}, "Old build."} << "Old build."
            << QString();
        const QString longMessage = QStringLiteral("This build can no longer read your accounts. ").repeated(6);
        QTest::newRow("long message") << VersionDocument{"2.0.0", "2.0.0", download, {}, {}, longMessage}
                                      << longMessage << "Download 2.0.0";
    }
    void requiredScreenFallbacks() {
        QFETCH(VersionDocument, document);
        QFETCH(QString, message);
        QFETCH(QString, downloadText);
        UpdateRig rig;
        QVERIFY(rig.check(document));
        QVERIFY(rig.view->shown("updateRequiredView"));
        QCOMPARE(rig.view->text("updateTitle"), QStringLiteral("Update required"));
        QCOMPARE(rig.view->text("updateMessage"), message);
        QVERIFY(!rig.view->shown("updateNotes"));
        QCOMPARE(rig.view->shown("downloadLink"), !downloadText.isEmpty());
        if (!downloadText.isEmpty())
            QCOMPARE(rig.view->text("downloadLink"), downloadText);
        QVERIFY(rig.view->shown("updateQuit"));
        QCOMPARE(rig.view->text("updateCurrent"), QStringLiteral("Current: v1.0.0"));

        // The whole message shows, over as many lines as it needs.
        QQuickItem *shown = rig.view->find("updateMessage");
        QVERIFY(!shown->property("truncated").toBool());
        if (message.size() > 200)
            QVERIFY(shown->property("lineCount").toInt() > 3);
    }

    // Long notes stop after six lines on the required screen and one in the banner.
    void longNotesAreCut() {
        const QString notes = QStringLiteral("A fix for the chart and a faster feed. ").repeated(20);
        UpdateRig rig;
        QVERIFY(rig.check({"2.0.0", "2.0.0", download, notes, {}, {}}));
        QQuickItem *required = rig.view->find("updateNotes");
        QCOMPARE(required->property("lineCount").toInt(), 6);
        QVERIFY(required->property("truncated").toBool());

        QVERIFY(rig.check({"2.0.0", "1.0.0", download, notes + "\nSecond line", {}, {}}));
        QQuickItem *banner = rig.view->find("bannerNotes");
        QVERIFY(rig.view->shown("bannerNotes"));
        QCOMPARE(banner->property("lineCount").toInt(), 1);
        QVERIFY(banner->property("truncated").toBool());
    }

    // Optional: the banner shows on the dashboard; dismissed, it stays away while
    // this dashboard is shown, whatever later checks say; a new dashboard shows it again.
    void bannerDismissalLastsWhileTheDashboardIsShown() {
        UpdateRig rig;
        LinkCatcher links;
        QVERIFY(!rig.view->shown("updateBanner"));
        const QString figure = rig.view->engine().menubarLabel();

        QVERIFY(rig.check({"1.2.0", "1.0.0", download, "Charts by week.", {}, {}}));
        QVERIFY(rig.view->shown("dashboardPane"));
        QVERIFY(rig.view->shown("updateBanner"));
        QCOMPARE(rig.view->text("bannerVersion"), QStringLiteral("New version: 1.2.0"));
        QCOMPARE(rig.view->text("bannerNotes"), QStringLiteral("Charts by week."));
        QCOMPARE(rig.tray->label(), figure);
        QVERIFY(rig.view->click("bannerUpdate"));
        QCOMPARE(links.opened, QList<QUrl>{QUrl(download)});

        QVERIFY(rig.view->click("bannerDismiss"));
        QVERIFY(!rig.view->shown("updateBanner"));
        QCOMPARE(rig.view->find("updateBanner")->implicitHeight(), 0.0);
        QVERIFY(rig.check({"1.0.0", "1.0.0", download, {}, {}, {}}));
        QVERIFY(rig.check({"1.3.0", "1.0.0", download, {}, {}, {}}));
        QVERIFY(rig.view->checker->hasOptionalUpdate());
        QVERIFY(!rig.view->shown("updateBanner"));

        // Away and back: a new dashboard, a new banner.
        Navigator *navigator = rig.navigator();
        QVERIFY(navigator);
        navigator->setPane(AppPane::settings(Tab::General));
        rig.view->settle();
        QVERIFY(!rig.view->find("updateBanner"));
        navigator->setPane(AppPane::dashboard());
        rig.view->settle();
        QVERIFY(rig.view->shown("updateBanner"));
        QCOMPARE(rig.view->text("bannerVersion"), QStringLiteral("New version: 1.3.0"));
        QVERIFY(!rig.view->shown("bannerNotes"));
    }

    // No newer version, or no usable link: no banner, or a banner without its link.
    void bannerParts_data() {
        QTest::addColumn<VersionDocument>("document");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("notes");
        QTest::newRow("current") << VersionDocument{"1.0.0", "1.0.0", download, "Notes", {}, {}} << false << false
                                 << false;
        QTest::newRow("newer") << VersionDocument{"1.1", "1.0", download, "Notes", {}, {}} << true << true << true;
        QTest::newRow("no link") << VersionDocument{"1.1", "1.0", "", "Notes", {}, {}} << true << false << true;
        QTest::newRow("empty notes") << VersionDocument{"1.1", "1.0", download, "", {}, {}} << true << true << false;
    }
    void bannerParts() {
        QFETCH(VersionDocument, document);
        QFETCH(bool, banner);
        QFETCH(bool, link);
        QFETCH(bool, notes);
        UpdateRig rig;
        QVERIFY(rig.check(document));
        QCOMPARE(rig.view->shown("updateBanner"), banner);
        if (!banner)
            return;
        QCOMPARE(rig.view->shown("bannerUpdate"), link);
        QCOMPARE(rig.view->shown("bannerNotes"), notes);
        QVERIFY(rig.view->shown("bannerDismiss"));
    }

    // Markup from the server is shown as written, and an image it names is never fetched.
    void serverTextsStayPlain_data() {
        QTest::addColumn<bool>("required");
        QTest::newRow("required screen") << true;
        QTest::newRow("banner") << false;
    }
    void serverTextsStayPlain() {
        QFETCH(bool, required);
        UpdateRig rig;
        rig.updates.on("GET", "/pixel.png", FakeReply::text(200, "not really a picture"));
        const QString image = QStringLiteral("<img src=\"%1\" width=\"40\" height=\"40\">")
                                  .arg(rig.updates.url(QStringLiteral("/pixel.png")).toString());
        const QString notes = QStringLiteral("<h1>Big</h1> <b>news</b> &amp; ") + image;
        const QString message = QStringLiteral("<i>Update</i> now ") + image;
        QVERIFY(rig.check({"2.0.0", required ? "2.0.0" : "1.0.0", download, notes, {}, message}));

        // Drawn, and given time to fetch whatever it would fetch.
        rig.view->grab();
        QTest::qWait(200);
        rig.view->grab();
        QVERIFY(rig.updates.requestsTo("/pixel.png").isEmpty());
        for (const RecordedRequest &request : rig.updates.requests())
            QCOMPARE(request.path(), documentPath);

        const QStringList items = required ? QStringList{"updateMessage", "updateNotes"} : QStringList{"bannerNotes"};
        for (const QString &name : items) {
            QVERIFY2(rig.view->shown(name), qPrintable(name));
            QQuickItem *item = rig.view->find(name);
            QCOMPARE(item->property("textFormat").toInt(), 0); // Text.PlainText
            QCOMPARE(item->property("text").toString(), name == "updateMessage" ? message : notes);
        }
    }

    // "Quit" on the required screen ends the application's event loop.
    void quitEndsTheApplication() {
        UpdateRig rig;
        QVERIFY(rig.check({"2.0.0", "2.0.0", download, {}, {}, {}}));
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, [&rig] { rig.view->click("updateQuit"); });
        // A guard against a hang, not a measurement.
        QTimer::singleShot(std::chrono::seconds(30), [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.size(), 1);
    }
};

QTEST_MAIN(tst_update_screens)
#include "tst_update_screens.moc"
