// The tray item over the session bus, as a desktop's tray host sees it: a
// StatusNotifierWatcher of the test's own takes the item; its properties, label,
// activation and menu are read and driven over D-Bus from another connection.

#include "app/AppContext.h"
#include "app/DBusMenu.h"
#include "app/Shell.h"
#include "app/StatusNotifierItem.h"
#include "PrivateBus.h"
#include "support/view/ViewRig.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

constexpr auto watcherName = "org.kde.StatusNotifierWatcher";
constexpr auto itemInterface = "org.kde.StatusNotifierItem";

// The host side's registry, as a desktop runs it.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QDBusConnection connection) : bus(std::move(connection)) {}
    ~Watcher() override { stop(); }

    bool start() {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties) &&
               bus.registerService(QString::fromLatin1(watcherName));
    }
    void stop() {
        bus.unregisterService(QString::fromLatin1(watcherName));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    QStringList items() const { return registered; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QDBusConnection bus;
    QStringList registered;

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) { registered.append(service); }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &) {}
};

// Receives the item's signals on the host's side.
class Host : public QObject {
    Q_OBJECT

public:
    QStringList labels;
    int newIcons = 0;

public Q_SLOTS:
    void onLabel(const QString &label, const QString &) { labels.append(label); }
    void onNewIcon() { ++newIcons; }
};

// A call made the way a host makes it, waited for with the event loop running
// (the item answers from this same thread).
QDBusMessage call(QDBusConnection bus, const QString &service, const QString &path, const QString &interface,
                  const QString &method, const QVariantList &arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(message, 10000);
    QDBusPendingCallWatcher watcher(pending);
    if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 15000))
        return {};
    return watcher.reply();
}

struct TrayRig {
    // Before the server whose handler reads it, so that it outlives the server.
    QByteArray versionDocument =
        R"({"latest_version":"0.1.0","minimum_version":"0.1.0","download_url":"https://example.com/quillfen"})";
    PrivateBus bus;
    FakeServer updates;
    std::unique_ptr<ViewRig> view;
    Watcher watcher{bus.connect()};
    QDBusConnection host = bus.connect();
    QQmlEngine qml;
    std::unique_ptr<Shell> shell;

    explicit TrayRig(bool withWatcher = true) {
        updates.on("GET", "/quillfen/version.json", [this](const RecordedRequest &) {
            return FakeReply::json(200, versionDocument);
        });
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        view->startEngine();
        qml.addImportPath(QStringLiteral("qrc:/"));
        if (withWatcher && !watcher.start())
            qFatal("the test's watcher could not take its name");
        shell = std::make_unique<Shell>(*view->context, qml, bus.connect());
        if (!shell->isReady())
            qFatal("the panel did not load");
    }
    ~TrayRig() {
        shell.reset();
        // The view's end lets the event loop run, and a version check may still be
        // answered then: the server's handler reads versionDocument, declared later.
        view.reset();
        watcher.stop();
    }

    TrayItem &tray() { return shell->tray(); }
    QString service() { return tray().serviceName(); }

    QVariant property(const char *name) {
        const QDBusMessage reply =
            call(host, service(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {QString::fromLatin1(itemInterface), QString::fromLatin1(name)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QDBusMessage itemCall(const char *method, const QVariantList &arguments = {}) {
        return call(host, service(), QStringLiteral("/StatusNotifierItem"), QString::fromLatin1(itemInterface),
                    QString::fromLatin1(method), arguments);
    }
    QDBusMessage menuCall(const char *method, const QVariantList &arguments = {}) {
        return call(host, service(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                    QString::fromLatin1(method), arguments);
    }

};

} // namespace

class tst_tray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
        StatusNotifierItem::registerTypes();
        DBusMenu::registerTypes();
    }

    // The watcher is handed the item's name, and a host reads every property back.
    void propertiesReadBack() {
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        QCOMPARE(rig.watcher.registered, QStringList{rig.service()});
        QVERIFY(rig.service().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
        QVERIFY(rig.host.interface()->isServiceRegistered(rig.service()));

        QCOMPARE(rig.property("Id").toString(), QStringLiteral("quillfen"));
        QCOMPARE(rig.property("Title").toString(), QStringLiteral("Quillfen"));
        QCOMPARE(rig.property("Status").toString(), QStringLiteral("Active"));
        QCOMPARE(rig.property("Category").toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(rig.property("ItemIsMenu").toBool(), false);
        QCOMPARE(rig.property("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
        // The installed symbolic icon, by the name its file carries under data/.
        QCOMPARE(rig.property("IconName").toString(), QStringLiteral("quillfen-symbolic"));
        const QString label = rig.view->engine().menubarLabel();
        QVERIFY(!label.isEmpty());
        QCOMPARE(rig.property("XAyatanaLabel").toString(), label);

        const auto pixmaps = qdbus_cast<SniIconPixmaps>(rig.property("IconPixmap"));
        QVERIFY(pixmaps.size() >= 2);
        for (const SniIconPixmap &pixmap : pixmaps) {
            QVERIFY(pixmap.width > 0 && pixmap.width == pixmap.height);
            QCOMPARE(pixmap.bytes.size(), qsizetype(pixmap.width) * pixmap.height * 4);
            // The glyph was drawn: some pixel is opaque (alpha is the first byte of each).
            bool drawn = false;
            for (qsizetype i = 0; i < pixmap.bytes.size(); i += 4)
                drawn = drawn || quint8(pixmap.bytes.at(i)) == 0xff;
            QVERIFY(drawn);
        }
        const auto toolTip = qdbus_cast<SniToolTip>(rig.property("ToolTip"));
        QCOMPARE(toolTip.title, QStringLiteral("Quillfen"));
        QCOMPARE(toolTip.text, label);
    }

    // The label reads the engine's label, or "Update" while an update is required.
    void labelFollowsEngineAndUpdateGate_data() {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<bool>("updateRequired");
        QTest::newRow("figure") << false << false;
        QTest::newRow("privacy mask") << true << false;
        QTest::newRow("update required") << false << true;
        QTest::newRow("update required in privacy mode") << true << true;
    }
    void labelFollowsEngineAndUpdateGate() {
        QFETCH(bool, privacy);
        QFETCH(bool, updateRequired);
        TrayRig rig;
        if (updateRequired)
            rig.versionDocument = R"({"latest_version":"9.0.0","minimum_version":"9.0.0","download_url":"https://example.com/quillfen"})";
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        Host host;
        QVERIFY(rig.host.connect(rig.service(), QStringLiteral("/StatusNotifierItem"), QString::fromLatin1(itemInterface),
                                 QStringLiteral("XAyatanaNewLabel"), &host, SLOT(onLabel(QString, QString))));
        QVERIFY(rig.host.connect(rig.service(), QStringLiteral("/StatusNotifierItem"), QString::fromLatin1(itemInterface),
                                 QStringLiteral("NewIcon"), &host, SLOT(onNewIcon())));
        const QString before = rig.property("XAyatanaLabel").toString();

        RevenueEngine &engine = rig.view->engine();
        Preferences preferences = engine.preferences();
        preferences.privacyMode = privacy;
        engine.setPreferences(preferences);
        if (updateRequired) {
            rig.view->checker->start();
            QVERIFY(waitUntil([&] { return rig.view->checker->isBlocked(); }));
        }
        const QString expected = updateRequired ? QStringLiteral("Update") : engine.menubarLabel();
        QVERIFY(waitUntil([&] { return rig.property("XAyatanaLabel").toString() == expected; }));
        QCOMPARE(rig.tray().label(), expected);
        if (expected != before) {
            QVERIFY(waitUntil([&] { return !host.labels.isEmpty(); }));
            QCOMPARE(host.labels.last(), expected);
        }
        if (updateRequired) {
            QVERIFY(waitUntil([&] { return host.newIcons > 0; }));
            // The drawn update symbol, not the themed icon, says an update is needed.
            QCOMPARE(rig.property("IconName").toString(), QString());
        } else {
            QCOMPARE(rig.property("IconName").toString(), QStringLiteral("quillfen-symbolic"));
        }
        QCOMPARE(qdbus_cast<SniToolTip>(rig.property("ToolTip")).text, expected);
        if (privacy && !updateRequired)
            QVERIFY2(expected != before, qPrintable(expected));
    }

    // Activate toggles the panel at the given point; a host that knows no point sends 0, 0.
    void activateTogglesThePanel() {
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        PanelController &panel = rig.shell->panel();
        QCOMPARE(rig.itemCall("Activate", {400, 150}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return panel.isShown(); }));
        QVERIFY(panel.window()->isVisible());
        QCOMPARE(panel.window()->geometry().top(), 150);
        QCOMPARE(panel.window()->geometry().left(), 400 - 220);

        QCOMPARE(rig.itemCall("Activate", {400, 150}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return !panel.isShown(); }));
        QCOMPARE(rig.itemCall("Activate", {0, 0}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return panel.isShown(); }));
    }

    // The menu a host draws: its entries, and what clicking them does.
    void menu() {
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        const QDBusMessage layout = rig.menuCall("GetLayout", {0, -1, QStringList()});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(layout.arguments().size(), 2);
        const auto root = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
        QCOMPARE(root.id, 0);
        QCOMPARE(root.children.size(), 2);
        QCOMPARE(root.children.at(0).properties.value(QStringLiteral("label")).toString(), QStringLiteral("Show Panel"));
        QCOMPARE(root.children.at(1).properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit Quillfen"));
        const QDBusMessage version = call(rig.host, rig.service(), QStringLiteral("/MenuBar"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                          {QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Version")});
        QCOMPARE(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);

        QSignalSpy quitting(rig.view->context.get(), &AppContext::quitting);
        const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
        QCOMPARE(rig.menuCall("Event", {1, QStringLiteral("hovered"), noData, 0u}).type(), QDBusMessage::ReplyMessage);
        rig.view->settle();
        QVERIFY(!rig.shell->panel().isShown());
        QCOMPARE(rig.menuCall("Event", {1, QStringLiteral("clicked"), noData, 0u}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return rig.shell->panel().isShown(); }));
        QCOMPARE(quitting.size(), 0);

        QCOMPARE(rig.menuCall("Event", {2, QStringLiteral("clicked"), noData, 0u}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return quitting.size() == 1; }));
        QVERIFY(!rig.shell->panel().isShown());
    }

    // A watcher that starts after the item, or starts again, is handed the item.
    void watcherThatComesLater() {
        TrayRig rig(false);
        QVERIFY(!rig.tray().isRegisteredWithWatcher());
        QVERIFY(rig.watcher.start());
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        QCOMPARE(rig.watcher.registered, QStringList{rig.service()});
        rig.watcher.stop();
        QVERIFY(waitUntil([&] { return !rig.tray().isRegisteredWithWatcher(); }));
        QVERIFY(rig.watcher.start());
        QVERIFY(waitUntil([&] { return rig.watcher.registered.size() == 2; }));
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
    }
};

QTEST_MAIN(tst_tray)
#include "tst_tray.moc"
