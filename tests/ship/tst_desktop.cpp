// The real quillfen executable as a user meets it, on an Xvfb display and the
// session bus of scripts/with-keyring: it starts from a data folder that already
// holds one Stripe account (its key in the private keyring), registers its tray
// item with the test's watcher, opens its 440-wide panel on Activate, refreshes
// from the loopback Stripe, announces a new payment on the bus and quits through
// its menu. Without a watcher, an XEmbed tray (trayer) shows its fallback icon.
// Screenshots are kept under the build's artefacts/ship folder.

#include "DesktopRig.h"
#include "engine/Notifier.h"
#include "model/CurrencyConverter.h"
#include "model/KeychainCredentialStore.h"
#include "model/Preferences.h"
#include "model/Storage.h"
#include "support/EngineRig.h"
#include "support/NotificationService.h"
#include "support/StripeBook.h"
#include "support/TestUtil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <csignal>

using namespace quillfen;
using namespace quillfen::test;

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
constexpr int panelWidth = 440;

QString artefact(const QString &name) {
    const QString folder = QStringLiteral(QUILLFEN_ARTEFACTS "/ship");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

json::OrderedJson paidNow(const char *id, qint64 cents, const char *reason, qint64 created) {
    json::OrderedJson paid = invoice(id, cents, "usd");
    paid["billing_reason"] = reason;
    paid["created"] = created;
    paid["customer_email"] = "ann@example.com";
    return envelope(paidType, QStringLiteral("evt_") + QString::fromLatin1(id), created, std::move(paid));
}

// The loopback Stripe: the account's paid invoices, to which the test adds.
struct Shop {
    FakeServer stripe;
    std::shared_ptr<QList<json::OrderedJson>> paid = std::make_shared<QList<json::OrderedJson>>();

    Shop() {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        paid->append(paidNow("in_first", 4900, "subscription_create", now - 60));
        stripe.on("GET", stripeEventsPath, [paid = paid](const RecordedRequest &request) {
            const QString type = request.queryValue("type").value_or(QString());
            return stripeList(type == paidType ? *paid : QList<json::OrderedJson>())(request);
        });
    }
};

// A data folder as an earlier run leaves it: one Stripe account, its key in
// the keyring, a short refresh pause so that a second refresh comes soon.
bool prepareDataFolder(const QString &dataHome) {
    KeychainCredentialStore keyring;
    Storage storage(dataHome, &keyring);
    Preferences preferences;
    preferences.refreshSeconds = 15;
    if (!storage.savePreferences(preferences))
        return false;
    return QCoro::waitFor(
        storage.saveAccounts({stripeAccount(QStringLiteral("Shop"), QStringLiteral("rk_test_desktop"))}));
}

// "quillfen" where the icon theme holds the application's icon, as the package installs it.
QString installedIcon() {
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts))
        if (QFile::exists(dir + QStringLiteral("/icons/hicolor/scalable/apps/quillfen.svg")))
            return QStringLiteral("quillfen");
    return {};
}

std::optional<XServer::Window> panelWindow(const XServer &x, qint64 pid) {
    for (const XServer::Window &window : x.windowsOf(pid))
        if (window.viewable && window.geometry.width() == panelWidth && window.geometry.height() > 100)
            return window;
    return std::nullopt;
}

// Saves the screen and returns the part `area` covers.
QImage keepScreenshot(const XServer &x, const QString &name, const QRect &area) {
    const QImage screen = x.screenshot();
    if (screen.isNull())
        return {};
    screen.save(artefact(name + QStringLiteral("-screen.png")));
    const QImage part = screen.copy(area);
    part.save(artefact(name + QStringLiteral(".png")));
    return part;
}

int distinctColours(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

class tst_desktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        const QString missing = missingTools({{"Xvfb", "xvfb"},
                                              {"xwininfo", "x11-utils"},
                                              {"xwd", "x11-apps"},
                                              {"xdotool", "xdotool"},
                                              {"trayer", "trayer"}});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        if (!qEnvironmentVariableIsSet("QUILLFEN_PRIVATE_KEYRING"))
            QSKIP("runs inside scripts/with-keyring only: it owns the session bus's tray and notification "
                  "names");
        QVERIFY2(QFile::exists(quillfenExecutable()), qPrintable(quillfenExecutable()));
        QVERIFY(x_.isRunning());
        QVERIFY(notifications_.registerOn(QDBusConnection::sessionBus(),
                                          QString::fromLatin1(Notifier::defaultService)));
    }

    void statusNotifierItem() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        TrayWatcher watcher(bus);
        QVERIFY(watcher.start());
        Shop shop;
        QTemporaryDir data;
        QVERIFY(prepareDataFolder(data.path()));

        // A base that is not on a loopback address is passed over, and said so.
        QuillfenProcess quillfen(
            x_, data.path(),
            {QStringLiteral("QUILLFEN_STRIPE_API_BASE=") + shop.stripe.baseUrl().toString(),
             QStringLiteral("QUILLFEN_PAYPAL_LIVE_BASE=http://192.0.2.1:9")});
        QVERIFY(waitUntil([&] { return !watcher.registered.isEmpty(); }, 30000));
        const QString item = watcher.registered.constFirst();
        QVERIFY(item.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(quillfen.pid())));
        // Run from the build, the icon is not in the theme unless a package put it there:
        // then the pixmaps must stand in, since a host draws nothing for a name it cannot find.
        QCOMPARE(trayProperty(bus, item, "IconName").toString(), installedIcon());
        QVERIFY2(quillfen.errors().contains(QStringLiteral("QUILLFEN_PAYPAL_LIVE_BASE ignored")),
                 qPrintable(quillfen.errors()));
        QVERIFY(!quillfen.errors().contains(QStringLiteral("QUILLFEN_STRIPE_API_BASE")));

        // The refresh ran against the loopback server with the key from the keyring.
        const QString revenue = CurrencyConverter::formatCompact(49.0, Preferences().dashboardCurrency);
        QVERIFY2(
            waitUntil([&] { return trayProperty(bus, item, "XAyatanaLabel").toString() == revenue; }, 30000),
            qPrintable(trayProperty(bus, item, "XAyatanaLabel").toString() +
                       QStringLiteral(" after %1 requests ").arg(shop.stripe.requests().size()) +
                       quillfen.errors()));
        const auto asked = shop.stripe.requestsTo(stripeEventsPath);
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.constFirst().header("authorization").value_or(QByteArray()),
                 "Basic " + QByteArray("rk_test_desktop:").toBase64());

        QCOMPARE(callOnBus(bus, item, itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                           QStringLiteral("Activate"), {900, 30})
                     .type(),
                 QDBusMessage::ReplyMessage);
        std::optional<XServer::Window> panel;
        QVERIFY(waitUntil([&] { return (panel = panelWindow(x_, quillfen.pid())).has_value(); }, 20000));
        QCOMPARE(panel->geometry.top(), 30);
        QCOMPARE(panel->geometry.left(), 900 - panelWidth / 2);
        // Its content was drawn: give the first frames a moment, then look.
        QTest::qWait(1500);
        const QImage shot = keepScreenshot(x_, QStringLiteral("panel"), panel->geometry);
        QVERIFY(!shot.isNull());
        QVERIFY2(distinctColours(shot) > 20, "the panel looks empty");

        // A payment made now reaches the next refresh and is announced.
        notifications_.reset();
        shop.paid->prepend(
            paidNow("in_second", 2500, "subscription_cycle", QDateTime::currentSecsSinceEpoch()));
        QVERIFY2(waitUntil([&] { return !notifications_.posted.isEmpty(); }, 60000),
                 qPrintable(quillfen.errors()));
        const Posted &posted = notifications_.posted.constFirst();
        QCOMPARE(posted.appName, QStringLiteral("Quillfen"));
        QCOMPARE(posted.appIcon, QStringLiteral("quillfen"));
        QCOMPARE(posted.summary, Notifier::title(RevenueKind::recurring));
        QVERIFY2(posted.body.contains(QStringLiteral("25")), qPrintable(posted.body));

        // Quit Quillfen, as the host's menu sends it.
        const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
        QCOMPARE(callOnBus(bus, item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                           QStringLiteral("Event"), {2, QStringLiteral("clicked"), noData, 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY2(quillfen.waitForExit(), qPrintable(quillfen.errors()));
        QCOMPARE(quillfen.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(quillfen.process().exitCode() == 0, qPrintable(quillfen.errors()));

        const QDir root(data.path() + u'/' + QString::fromLatin1(Storage::folderName));
        for (const char *file :
             {Storage::accountsFile, Storage::preferencesFile, Storage::feedFile, Storage::syncStateFile})
            QVERIFY2(root.exists(QString::fromLatin1(file)), file);
        QFile feed(root.filePath(QString::fromLatin1(Storage::feedFile)));
        QVERIFY(feed.open(QIODevice::ReadOnly));
        const QByteArray stored = feed.readAll();
        QVERIFY(stored.contains("in_first") && stored.contains("in_second"));
        // The key stayed in the keyring.
        QFile accounts(root.filePath(QString::fromLatin1(Storage::accountsFile)));
        QVERIFY(accounts.open(QIODevice::ReadOnly));
        QVERIFY(!accounts.readAll().contains("rk_test_desktop"));
    }

    // The menu as GTK hosts (libdbusmenu-gtk) call it: the description lists
    // EventGroup, AboutToShow comes before the menu opens, and a click on Quit
    // sent as a group of one event ends the process with 0.
    void gtkHostMenuQuits() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        TrayWatcher watcher(bus);
        QVERIFY(watcher.start());
        QTemporaryDir data;
        QuillfenProcess quillfen(x_, data.path());
        QVERIFY2(waitUntil([&] { return !watcher.registered.isEmpty(); }, 30000), qPrintable(quillfen.errors()));
        const QString item = watcher.registered.constFirst();
        const QDBusMessage description = callOnBus(bus, item, menuPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                   QStringLiteral("Introspect"));
        QVERIFY(description.arguments().value(0).toString().contains(QStringLiteral("<method name=\"EventGroup\">")));
        QVERIFY(description.arguments().value(0).toString().contains(
            QStringLiteral("<signal name=\"ItemsPropertiesUpdated\">")));
        QVERIFY2(!quillfen.errors().contains(QStringLiteral("Skipped")), qPrintable(quillfen.errors()));

        const QString menu = QStringLiteral("com.canonical.dbusmenu");
        QCOMPARE(callOnBus(bus, item, menuPath, menu, QStringLiteral("GetLayout"), {0, -1, QStringList()}).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(callOnBus(bus, item, menuPath, menu, QStringLiteral("AboutToShow"), {0}).type(),
                 QDBusMessage::ReplyMessage);
        const QDBusMessage clicked =
            callOnBus(bus, item, menuPath, menu, QStringLiteral("EventGroup"),
                      {menuEventGroup({{2, QStringLiteral("clicked"), QDBusVariant(0), 0u}})});
        QVERIFY2(clicked.type() == QDBusMessage::ReplyMessage, qPrintable(clicked.errorMessage()));
        QVERIFY2(quillfen.waitForExit(), qPrintable(quillfen.errors()));
        QCOMPARE(quillfen.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(quillfen.process().exitCode() == 0, qPrintable(quillfen.errors()));
    }

    // A logout, `kill` or a closed terminal takes the menu's way out: status 0,
    // and the files the last refresh wrote are whole.
    void terminationSignals_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignals() {
        QFETCH(int, number);
        QDBusConnection bus = QDBusConnection::sessionBus();
        TrayWatcher watcher(bus);
        QVERIFY(watcher.start());
        Shop shop;
        QTemporaryDir data;
        QVERIFY(prepareDataFolder(data.path()));
        QuillfenProcess quillfen(x_, data.path(),
                                 {QStringLiteral("QUILLFEN_STRIPE_API_BASE=") + shop.stripe.baseUrl().toString()});
        QVERIFY2(waitUntil([&] { return !watcher.registered.isEmpty(); }, 30000), qPrintable(quillfen.errors()));
        const QString item = watcher.registered.constFirst();
        const QString revenue = CurrencyConverter::formatCompact(49.0, Preferences().dashboardCurrency);
        QVERIFY2(waitUntil([&] { return trayProperty(bus, item, "XAyatanaLabel").toString() == revenue; }, 30000),
                 qPrintable(quillfen.errors()));
        QCOMPARE(callOnBus(bus, item, itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                           QStringLiteral("Activate"), {600, 30})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return panelWindow(x_, quillfen.pid()).has_value(); }, 20000));

        QVERIFY(quillfen.sendSignal(number));
        QVERIFY2(quillfen.waitForExit(), qPrintable(quillfen.errors()));
        QCOMPARE(quillfen.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(quillfen.process().exitCode() == 0, qPrintable(quillfen.errors()));
        const QDir root(data.path() + u'/' + QString::fromLatin1(Storage::folderName));
        QFile feed(root.filePath(QString::fromLatin1(Storage::feedFile)));
        QVERIFY(feed.open(QIODevice::ReadOnly));
        QJsonParseError parsed;
        const QJsonDocument stored = QJsonDocument::fromJson(feed.readAll(), &parsed);
        QCOMPARE(parsed.error, QJsonParseError::NoError);
        QVERIFY(QString::fromUtf8(stored.toJson()).contains(QStringLiteral("in_first")));
        // Nothing half-written is left beside the files.
        for (const QString &name : root.entryList(QDir::Files))
            QVERIFY2(name.endsWith(QStringLiteral(".json")), qPrintable(name));
    }

    // A Wayland session with XWayland, and no platform chosen: the panel opens as
    // an X window, which can be placed beside the tray.
    void waylandSessionRunsOnXWayland() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        TrayWatcher watcher(bus);
        QVERIFY(watcher.start());
        QTemporaryDir data;
        QuillfenProcess quillfen(x_, data.path(),
                                 {QStringLiteral("WAYLAND_DISPLAY=quillfen-test-no-compositor"),
                                  QStringLiteral("XDG_SESSION_TYPE=wayland"),
                                  QStringLiteral("QT_LOGGING_RULES=quillfen.app.debug=true")});
        QVERIFY2(waitUntil([&] { return !watcher.registered.isEmpty(); }, 30000), qPrintable(quillfen.errors()));
        QVERIFY2(quillfen.errors().contains(QStringLiteral("platform: xcb")), qPrintable(quillfen.errors()));
        QCOMPARE(callOnBus(bus, watcher.registered.constFirst(), itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                           QStringLiteral("Activate"), {600, 30})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return panelWindow(x_, quillfen.pid()).has_value(); }, 20000));
        QVERIFY(quillfen.sendSignal(SIGTERM));
        QVERIFY2(quillfen.waitForExit(), qPrintable(quillfen.errors()));
        QVERIFY2(quillfen.process().exitCode() == 0, qPrintable(quillfen.errors()));
    }

    // No watcher: an XEmbed tray takes the QSystemTrayIcon, whose click opens the panel.
    void xembedFallback() {
        QProcess trayer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), x_.display());
        trayer.setProcessEnvironment(environment);
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY(trayer.waitForStarted());
        QVERIFY(waitUntil([&] {
            return !x_.windowsOf(trayer.processId()).isEmpty() ||
                   x_.run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
                       .has_value();
        }));
        Shop shop;
        QTemporaryDir data;
        QVERIFY(prepareDataFolder(data.path()));
        QuillfenProcess quillfen(
            x_, data.path(),
            {QStringLiteral("QUILLFEN_STRIPE_API_BASE=") + shop.stripe.baseUrl().toString()});

        // The icon is embedded and shown: a small mapped window of Quillfen's.
        std::optional<XServer::Window> icon;
        QVERIFY2(waitUntil(
                     [&] {
                         for (const XServer::Window &window : x_.windowsOf(quillfen.pid()))
                             if (window.viewable && window.geometry.width() > 0 &&
                                 window.geometry.width() <= 64)
                                 icon = window;
                         return icon.has_value();
                     },
                     30000),
                 qPrintable(quillfen.errors()));
        const QImage iconShot = keepScreenshot(x_, QStringLiteral("xembed-icon"), icon->geometry);
        QVERIFY(!iconShot.isNull());
        QVERIFY2(distinctColours(iconShot) > 1, "the tray icon is blank");

        QVERIFY(x_.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                                   icon->id, QStringLiteral("8"), QStringLiteral("8"),
                                                   QStringLiteral("click"), QStringLiteral("1")}));
        std::optional<XServer::Window> panel;
        QVERIFY(waitUntil([&] { return (panel = panelWindow(x_, quillfen.pid())).has_value(); }, 20000));
        QTest::qWait(1500);
        QVERIFY(!keepScreenshot(x_, QStringLiteral("xembed-panel"), panel->geometry).isNull());

        // The item's menu is still served on the bus; its quit ends this run too.
        const QString item = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(quillfen.pid());
        const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
        QCOMPARE(callOnBus(QDBusConnection::sessionBus(), item, menuPath,
                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                           {2, QStringLiteral("clicked"), noData, 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY2(quillfen.waitForExit(), qPrintable(quillfen.errors()));
        QVERIFY2(quillfen.process().exitCode() == 0, qPrintable(quillfen.errors()));
        trayer.terminate();
        trayer.waitForFinished();
    }

private:
    XServer x_;
    NotificationService notifications_;
};

QTEST_GUILESS_MAIN(tst_desktop)
#include "tst_desktop.moc"
