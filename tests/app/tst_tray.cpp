// The tray item over the session bus, as a desktop's tray host sees it: a
// StatusNotifierWatcher of the test's own takes the item; its properties, label,
// activation and menu are read and driven over D-Bus from another connection.

#include "ui/frame/AppContext.h"
#include "tray/DBusMenu.h"
#include "app/Shell.h"
#include "tray/StatusNotifierItem.h"
#include "PrivateBus.h"
#include "support/view/ViewRig.h"

#include "app/QuitSignals.h"
#include "app/SessionPlatform.h"
#include "tray/WatcherRegistration.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <csignal>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// Checks the application's tray item end to end on a private bus. TrayRig starts a fake update
// server, the view with its engine, a Watcher and then the Shell, and the tests wait until the
// item reports itself registered before they use its service name. Requests go out through call()
// on a separate host connection, and the replies are compared with what the engine, the panel or
// the fixed tables say. Item, watcher and test share one thread, so progress is made only while an
// event loop runs, which is why results are waited for with waitUntil. A few tests go below the
// rig and exercise the registration, icon lookup and platform choice directly.
constexpr auto watcherName = "org.kde.StatusNotifierWatcher";
constexpr auto itemInterface = "org.kde.StatusNotifierItem";

// The host side's registry, as a desktop runs it. Like the desktops' own, it can
// take its name a moment before its object answers, refuse the first calls, or
// take an item without listing it.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Puts nothing on the bus yet: neither the name nor the object exists until start().
    explicit Watcher(QDBusConnection connection) : bus(std::move(connection)) {}
    // Gives the name and path back to the connection before the object they point to is gone.
    ~Watcher() override { stop(); }

    // The counts are used up in order, refusals before forgotten. With one of each, the first call
    // gets an error, the second is accepted but not listed, and the third is listed.
    struct Manners {
        int objectLateMs = 0; // the name is taken this long before the object answers
        int refusals = 0;     // calls answered with an error first
        int forgotten = 0;    // calls taken but not listed first
    };

    // A separate overload, because the default member initializers of a nested struct cannot be
    // used in a default argument while the enclosing class is still incomplete.
    bool start() { return start(Manners{}); }
    bool start(Manners manners) {
        // Each start brings fresh counters, so a restart with the same manners refuses and forgets
        // as often as the one before.
        manners_ = manners;
        // The object is exported before the name is taken, so whoever sees the name appear can
        // call it at once.
        if (manners.objectLateMs == 0)
            return exportObject() && bus.registerService(QString::fromLatin1(watcherName));
        // The reverse order: until the timer fires, the name has an owner but the path has no
        // object, and calls to it fail. The return value speaks for the name alone.
        if (!bus.registerService(QString::fromLatin1(watcherName)))
            return false;
        // With this object as its context, the timer is dropped if the watcher is destroyed first.
        QTimer::singleShot(manners.objectLateMs, this, [this] { exportObject(); });
        return true;
    }
    // As the watcher's process ends: what it listed goes with it.
    void stop() {
        // Losing the name is what the item can notice from outside. The list is cleared, while
        // registered is kept so that tests can count handovers across restarts.
        bus.unregisterService(QString::fromLatin1(watcherName));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        listed.clear();
    }

    QStringList items() const { return listed; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QDBusConnection bus;
    // Every name handed over, across restarts.
    QStringList registered;
    // What this run of the watcher lists.
    QStringList listed;

public Q_SLOTS:
    // A refused call leaves no trace in registered, while a forgotten one does. So a test can see
    // that the item was handed over even though this run does not list it.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) {
        if (manners_.refusals > 0) {
            --manners_.refusals;
            // The error takes the place of the normal empty reply, so the caller sees a failed
            // call.
            sendErrorReply(QDBusError::Failed, QStringLiteral("not ready for items"));
            return;
        }
        // Repeats are kept here on purpose of counting: a service that is forgotten once and then
        // listed stands twice in registered and once in listed.
        registered.append(service);
        if (manners_.forgotten > 0) {
            --manners_.forgotten;
            return;
        }
        // Naming the same service again succeeds but adds no second entry.
        if (!listed.contains(service))
            listed.append(service);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &) {}

private:
    // Only slots marked Q_SCRIPTABLE go on the bus, next to the properties, so start() and stop()
    // stay out of callers' reach. The path must be the one that stop() unregisters.
    bool exportObject() {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties);
    }
    Manners manners_;
};

// Receives the item's signals on the host's side.
class Host : public QObject {
    Q_OBJECT

public:
    // Labels stay in order of arrival, so the last one is the newest announcement.
    QStringList labels;
    int newIcons = 0;

public Q_SLOTS:
    // The signal carries two strings and the second is ignored, but the slot must still take both
    // to match the signature named when connecting.
    void onLabel(const QString &label, const QString &) { labels.append(label); }
    void onNewIcon() { ++newIcons; }
};

// A call made the way a host makes it, waited for with the event loop running
// (the item answers from this same thread).
QDBusMessage call(QDBusConnection bus, const QString &service, const QString &path, const QString &interface,
                  const QString &method, const QVariantList &arguments = {}) {
    // The argument list is sent as typed: an int goes out as i, an unsigned as u, a QStringList as
    // as. Callers must therefore pass exactly the types the method's signature asks for.
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The bus timeout of 10 s is shorter than the 15 s wait below. A call nobody answers thus ends
    // as an error reply, and the empty message is left for the case where even that does not
    // arrive. Neither has the type ReplyMessage.
    QDBusPendingCall pending = bus.asyncCall(message, 10000);
    QDBusPendingCallWatcher watcher(pending);
    if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 15000))
        return {};
    return watcher.reply();
}

// What an object says of `interface` when introspected: each member as
// "method Name", "signal Name" or "property Name", with its argument types
// ("in -> out" for a method) or its type and access.
QMap<QString, QString> introspect(QDBusConnection bus, const QString &service, const QString &path,
                                  const QString &interface) {
    // A failed or empty reply gives an empty map, so the tests that compare members fail on the
    // first name they look for.
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                    QStringLiteral("Introspect"));
    QMap<QString, QString> members;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return members;
    QXmlStreamReader xml(reply.arguments().constFirst().toString());
    // Set anew at each interface element, so members of the other interfaces on the same path,
    // such as the standard ones, are skipped.
    bool inside = false;
    QString member, in, out;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString tag = xml.name().toString();
        const auto attribute = [&](const char *name) { return xml.attributes().value(QLatin1String(name)).toString(); };
        if (xml.isStartElement() && tag == QLatin1String("interface")) {
            inside = attribute("name") == interface;
        } else if (!inside) {
            continue;
        } else if (xml.isStartElement() && (tag == QLatin1String("method") || tag == QLatin1String("signal"))) {
            // Argument types are gathered until the closing tag. A method's argument counts as
            // input unless its direction is "out", as the direction may be left off for inputs; a
            // signal's arguments all go to out.
            member = tag + u' ' + attribute("name");
            in.clear();
            out.clear();
        } else if (xml.isStartElement() && tag == QLatin1String("arg")) {
            (member.startsWith(QLatin1String("method")) && attribute("direction") != QLatin1String("out") ? in : out) +=
                attribute("type");
        } else if (xml.isEndElement() && tag == QLatin1String("method")) {
            // Stored at the end tag, when all arguments have been seen. Inputs i, i, as and
            // outputs u, (ia{sv}av) become "iias -> u(ia{sv}av)"; a method that returns nothing
            // ends in "-> " with nothing after it.
            members.insert(member, in + QStringLiteral(" -> ") + out);
        } else if (xml.isEndElement() && tag == QLatin1String("signal")) {
            // A signal without arguments is stored with an empty string, the same value a lookup
            // gives for a missing key.
            members.insert(member, out);
        } else if (xml.isStartElement() && tag == QLatin1String("property")) {
            // A property has its type and access in its own attributes, so it is complete at the
            // start tag.
            members.insert(QStringLiteral("property ") + attribute("name"),
                           attribute("type") + u' ' + attribute("access"));
        }
    }
    return members;
}

// The name the item sends where this machine's icon theme has the application's icon.
QString themedIcon() {
    // Asks the running machine, so the expected value holds both where the application is
    // installed and where it is run from a build.
    return StatusNotifierItem::iconThemeHas(QStringLiteral("quillfen")) ? QStringLiteral("quillfen") : QString();
}

// Members are built from top to bottom, and the order matters: watcher and host take their
// connections from bus in their initializers. The constructor fills in view and shell, and the
// destructor takes them down in a fixed order.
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
        // The handler reads versionDocument when a request comes in, not now, so a test can
        // replace the text after the rig is built. It captures this, so the rig must stay where it
        // is.
        updates.on("GET", "/quillfen/version.json", [this](const RecordedRequest &) {
            return FakeReply::json(200, versionDocument);
        });
        // The view needs the server's address, and its clock is given a fixed moment so that
        // results do not depend on the day the test runs.
        view = std::make_unique<ViewRig>(utc("2024-05-15T12:00:00Z"), updates.baseUrl());
        view->startEngine();
        qml.addImportPath(QStringLiteral("qrc:/"));
        // Started before the shell, so that the item finds a watcher when it is created. With
        // false the item comes up alone and the test decides when a watcher appears.
        if (withWatcher && !watcher.start())
            qFatal("the test's watcher could not take its name");
        // The item gets a connection of its own, apart from host and watcher, so that requests
        // really cross the bus.
        shell = std::make_unique<Shell>(*view->context, qml, bus.connect());
        // A panel that fails to load ends the run here, since a constructor cannot use the QVERIFY
        // macros to report it.
        if (!shell->isReady())
            qFatal("the panel did not load");
    }
    ~TrayRig() {
        // The shell was built on the view's context and on qml, so it goes before either of them.
        shell.reset();
        // The view's end lets the event loop run, and a version check may still be
        // answered then: the server's handler reads versionDocument, declared later.
        view.reset();
        // The watcher outlives the item, so the shell is taken down while its watcher is still
        // there.
        watcher.stop();
    }

    TrayItem &tray() { return shell->tray(); }
    QString service() { return tray().serviceName(); }

    // Reads through the standard Properties interface, whose Get wraps the value in a variant that
    // is unwrapped here. On an error the result is an invalid QVariant, which reads as an empty
    // string, false or an empty list.
    QVariant property(const char *name) {
        const QDBusMessage reply =
            call(host, service(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {QString::fromLatin1(itemInterface), QString::fromLatin1(name)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    // Returns the whole message, so a test can check that the call was answered as well as what it
    // returned.
    QDBusMessage itemCall(const char *method, const QVariantList &arguments = {}) {
        return call(host, service(), QStringLiteral("/StatusNotifierItem"), QString::fromLatin1(itemInterface),
                    QString::fromLatin1(method), arguments);
    }
    // The menu sits on the same service as the item but at a path of its own, the one the item's
    // Menu property names.
    QDBusMessage menuCall(const char *method, const QVariantList &arguments = {}) {
        return call(host, service(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                    QString::fromLatin1(method), arguments);
    }

};

} // namespace

// Each slot is run as a test by Qt Test, once per row where a _data slot stands beside it. Tests
// that need the application build a fresh TrayRig, so no panel, watcher or preference carries
// over.
class tst_tray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Figures in the label are formatted by locale, so it is fixed before any engine exists.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
        // The structures sent over D-Bus must be known to its type system before they can be
        // marshalled or read with qdbus_cast. Doing it here also covers the tests that send such
        // structures themselves.
        StatusNotifierItem::registerTypes();
        DBusMenu::registerTypes();
    }

    // The watcher is handed the item's name, and a host reads every property back.
    void propertiesReadBack() {
        TrayRig rig;
        // Registration is a call to the watcher in this same thread, so it can complete only while
        // the wait runs the event loop.
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        // The whole list is compared, so a second handover to a watcher that already listed the
        // item would fail too.
        QCOMPARE(rig.watcher.registered, QStringList{rig.service()});
        QVERIFY(rig.service().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
        // Asks the bus itself whether the name has an owner, independent of what the item says.
        QVERIFY(rig.host.interface()->isServiceRegistered(rig.service()));

        QCOMPARE(rig.property("Id").toString(), QStringLiteral("quillfen"));
        QCOMPARE(rig.property("Title").toString(), QStringLiteral("Quillfen"));
        QCOMPARE(rig.property("Status").toString(), QStringLiteral("Active"));
        QCOMPARE(rig.property("Category").toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(rig.property("ItemIsMenu").toBool(), false);
        QCOMPARE(rig.property("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
        // The full-colour application icon where the theme has it (iconNameOnlyWhereTheThemeHasIt).
        QCOMPARE(rig.property("IconName").toString(), themedIcon());
        const QString label = rig.view->engine().menubarLabel();
        // Without this, an empty label would match an equally empty or failed property read below.
        QVERIFY(!label.isEmpty());
        QCOMPARE(rig.property("XAyatanaLabel").toString(), label);

        const auto pixmaps = qdbus_cast<SniIconPixmaps>(rig.property("IconPixmap"));
        // Several sizes are expected, so that a host can pick one close to its panel's height.
        QVERIFY(pixmaps.size() >= 2);
        for (const SniIconPixmap &pixmap : pixmaps) {
            // Each pixmap must be square and not empty.
            QVERIFY(pixmap.width > 0 && pixmap.width == pixmap.height);
            // Four bytes to a pixel with no padding: a 22 by 22 pixmap needs 22 * 22 * 4 = 1936
            // bytes. The cast makes the product a qsizetype, the type of size().
            QCOMPARE(pixmap.bytes.size(), qsizetype(pixmap.width) * pixmap.height * 4);
            // The glyph was drawn: some pixel is opaque (alpha is the first byte of each).
            bool drawn = false;
            // Steps from alpha byte to alpha byte. The cast to quint8 is needed because at()
            // returns char, and where char is signed the byte 0xff would read as -1 and not equal
            // 255.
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
        // In this row nothing changes, so the label may stay as it was and no signal is asked for.
        QTest::newRow("figure") << false << false;
        QTest::newRow("privacy mask") << true << false;
        QTest::newRow("update required") << false << true;
        // Both at once: the update notice is expected to win over the mask.
        QTest::newRow("update required in privacy mode") << true << true;
    }
    void labelFollowsEngineAndUpdateGate() {
        QFETCH(bool, privacy);
        QFETCH(bool, updateRequired);
        TrayRig rig;
        // Set before the checker is started below, so its request is answered with a minimum
        // version far above the running one.
        if (updateRequired)
            rig.versionDocument = R"({"latest_version":"9.0.0","minimum_version":"9.0.0","download_url":"https://example.com/quillfen"})";
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        Host host;
        // Connected before anything is changed, so that no announcement is missed. The
        // string-based form needs the slot's signature to match the signal's.
        QVERIFY(rig.host.connect(rig.service(), QStringLiteral("/StatusNotifierItem"), QString::fromLatin1(itemInterface),
                                 QStringLiteral("XAyatanaNewLabel"), &host, SLOT(onLabel(QString, QString))));
        QVERIFY(rig.host.connect(rig.service(), QStringLiteral("/StatusNotifierItem"), QString::fromLatin1(itemInterface),
                                 QStringLiteral("NewIcon"), &host, SLOT(onNewIcon())));
        // Kept to tell later whether the label changed at all, since only a change has to be
        // announced.
        const QString before = rig.property("XAyatanaLabel").toString();

        RevenueEngine &engine = rig.view->engine();
        // The preferences are taken as a copy, changed in one field and handed back whole, so the
        // others keep their values.
        Preferences preferences = engine.preferences();
        preferences.privacyMode = privacy;
        engine.setPreferences(preferences);
        if (updateRequired) {
            rig.view->checker->start();
            // The check goes through the fake server, so its outcome arrives only after the event
            // loop has run for a while.
            QVERIFY(waitUntil([&] { return rig.view->checker->isBlocked(); }));
        }
        // Read after the preferences were set, so in privacy mode this is already the masked
        // label.
        const QString expected = updateRequired ? QStringLiteral("Update") : engine.menubarLabel();
        // Polled over the bus, as the item may catch up with the engine a little later. Only then
        // is the item's own label compared.
        QVERIFY(waitUntil([&] { return rig.property("XAyatanaLabel").toString() == expected; }));
        QCOMPARE(rig.tray().label(), expected);
        if (expected != before) {
            // Signals and property replies are handled separately, so the new value may be
            // readable before the signal has reached the host.
            QVERIFY(waitUntil([&] { return !host.labels.isEmpty(); }));
            QCOMPARE(host.labels.last(), expected);
        }
        if (updateRequired) {
            QVERIFY(waitUntil([&] { return host.newIcons > 0; }));
            // The drawn update symbol, not the themed icon, says an update is needed.
            QCOMPARE(rig.property("IconName").toString(), QString());
        } else {
            QCOMPARE(rig.property("IconName").toString(), themedIcon());
        }
        QCOMPARE(qdbus_cast<SniToolTip>(rig.property("ToolTip")).text, expected);
        // Makes sure the privacy row tests something: the mask has to differ from the figure shown
        // before.
        if (privacy && !updateRequired)
            QVERIFY2(expected != before, qPrintable(expected));
    }

    // Activate toggles the panel at the given point; a host that knows no point sends 0, 0.
    void activateTogglesThePanel() {
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        PanelController &panel = rig.shell->panel();
        // The reply only says that the call was taken; whether the panel is shown is waited for
        // separately.
        QCOMPARE(rig.itemCall("Activate", {400, 150}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return panel.isShown(); }));
        QVERIFY(panel.window()->isVisible());
        QCOMPARE(panel.window()->geometry().top(), 150);
        // The point's y becomes the panel's top, and its left edge lies 220 pixels to the left of
        // x: 400 - 220 = 180.
        QCOMPARE(panel.window()->geometry().left(), 400 - 220);

        // The same call again must hide the panel, which shows that Activate toggles and does not
        // just open.
        QCOMPARE(rig.itemCall("Activate", {400, 150}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return !panel.isShown(); }));
        // Only the showing is checked for 0, 0, as no position is given to compare with.
        QCOMPARE(rig.itemCall("Activate", {0, 0}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return panel.isShown(); }));
    }

    // The menu a host draws: its entries, and what clicking them does.
    void menu() {
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        // Parent 0 is the root, depth -1 asks for the whole tree, and the empty name list asks for
        // all properties.
        const QDBusMessage layout = rig.menuCall("GetLayout", {0, -1, QStringList()});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        // The reply holds the layout's revision first and the root item second, hence at(1) below.
        QCOMPARE(layout.arguments().size(), 2);
        const auto root = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
        QCOMPARE(root.id, 0);
        QCOMPARE(root.children.size(), 2);
        QCOMPARE(root.children.at(0).properties.value(QStringLiteral("label")).toString(), QStringLiteral("Show Panel"));
        QCOMPARE(root.children.at(1).properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit Quillfen"));
        const QDBusMessage version = call(rig.host, rig.service(), QStringLiteral("/MenuBar"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                          {QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Version")});
        // value(0) gives an empty variant when there is no argument, so a failed read shows up as
        // 0 instead of 3 and does not run past the list.
        QCOMPARE(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);

        // Set up before any event is sent, so that a quit caused by the wrong entry is counted as
        // well.
        QSignalSpy quitting(rig.view->context.get(), &AppContext::quitting);
        // The event's data has the D-Bus type v, so it is wrapped in a QDBusVariant. A bare
        // QString would go out as s and the signature would no longer be isvu.
        const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
        QCOMPARE(rig.menuCall("Event", {1, QStringLiteral("hovered"), noData, 0u}).type(), QDBusMessage::ReplyMessage);
        // Proving that hovering does nothing needs time for it to happen first, so the event loop
        // settles before the panel is checked.
        rig.view->settle();
        QVERIFY(!rig.shell->panel().isShown());
        QCOMPARE(rig.menuCall("Event", {1, QStringLiteral("clicked"), noData, 0u}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return rig.shell->panel().isShown(); }));
        QCOMPARE(quitting.size(), 0);

        // Entry 2 quits: quitting is announced once, and the panel opened by entry 1 is closed by
        // then.
        QCOMPARE(rig.menuCall("Event", {2, QStringLiteral("clicked"), noData, 0u}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return quitting.size() == 1; }));
        QVERIFY(!rig.shell->panel().isShown());
    }

    // Every member of the menu interface is on the bus with the signature the
    // interface defines, as libdbusmenu's own description gives them: hosts call
    // what they find there, and get UnknownMethod for anything left off.
    void menuInterfaceOnTheBus() {
        // Set before the rig is built, since the menu is exported while the shell starts, and a
        // warning containing "Skipped" must fail the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Skipped")));
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        const QMap<QString, QString> members =
            introspect(rig.host, rig.service(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"));
        // Types are written as D-Bus signatures: a(isvu) is an array of events, each with an id,
        // an event name, its data and a timestamp.
        const QMap<QString, QString> expected{
            {QStringLiteral("property Version"), QStringLiteral("u read")},
            {QStringLiteral("property TextDirection"), QStringLiteral("s read")},
            {QStringLiteral("property Status"), QStringLiteral("s read")},
            {QStringLiteral("property IconThemePath"), QStringLiteral("as read")},
            {QStringLiteral("method GetLayout"), QStringLiteral("iias -> u(ia{sv}av)")},
            {QStringLiteral("method GetGroupProperties"), QStringLiteral("aias -> a(ia{sv})")},
            {QStringLiteral("method GetProperty"), QStringLiteral("is -> v")},
            {QStringLiteral("method Event"), QStringLiteral("isvu -> ")},
            {QStringLiteral("method EventGroup"), QStringLiteral("a(isvu) -> ai")},
            {QStringLiteral("method AboutToShow"), QStringLiteral("i -> b")},
            {QStringLiteral("method AboutToShowGroup"), QStringLiteral("ai -> aiai")},
            {QStringLiteral("signal ItemsPropertiesUpdated"), QStringLiteral("a(ia{sv})a(ias)")},
            {QStringLiteral("signal LayoutUpdated"), QStringLiteral("ui")},
            {QStringLiteral("signal ItemActivationRequested"), QStringLiteral("iu")},
        };
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Checked apart from the signature so that the failure names the missing member.
            QVERIFY2(members.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is not on the bus")));
            QCOMPARE(members.value(it.key()), it.value());
        }
        // Equal sizes, with every expected key found above, mean that nothing beyond the table is
        // exported.
        QCOMPARE(members.size(), expected.size());
    }

    // The item's own interface, as the tray protocol defines it.
    void itemInterfaceOnTheBus() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Skipped")));
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        const QMap<QString, QString> members = introspect(rig.host, rig.service(), QStringLiteral("/StatusNotifierItem"),
                                                          QString::fromLatin1(itemInterface));
        // The table leaves out the label members, XAyatanaLabel and XAyatanaNewLabel, which the
        // item offers as well. That is why the sizes are not compared at the end.
        const QMap<QString, QString> expected{
            {QStringLiteral("property Category"), QStringLiteral("s read")},
            {QStringLiteral("property Id"), QStringLiteral("s read")},
            {QStringLiteral("property Title"), QStringLiteral("s read")},
            {QStringLiteral("property Status"), QStringLiteral("s read")},
            {QStringLiteral("property IconName"), QStringLiteral("s read")},
            {QStringLiteral("property IconThemePath"), QStringLiteral("s read")},
            {QStringLiteral("property IconPixmap"), QStringLiteral("a(iiay) read")},
            {QStringLiteral("property OverlayIconPixmap"), QStringLiteral("a(iiay) read")},
            {QStringLiteral("property AttentionIconPixmap"), QStringLiteral("a(iiay) read")},
            {QStringLiteral("property ToolTip"), QStringLiteral("(sa(iiay)ss) read")},
            {QStringLiteral("property ItemIsMenu"), QStringLiteral("b read")},
            {QStringLiteral("property Menu"), QStringLiteral("o read")},
            {QStringLiteral("method Activate"), QStringLiteral("ii -> ")},
            {QStringLiteral("method SecondaryActivate"), QStringLiteral("ii -> ")},
            {QStringLiteral("method ContextMenu"), QStringLiteral("ii -> ")},
            {QStringLiteral("method Scroll"), QStringLiteral("is -> ")},
            {QStringLiteral("signal NewTitle"), QString()},
            {QStringLiteral("signal NewIcon"), QString()},
            {QStringLiteral("signal NewAttentionIcon"), QString()},
            {QStringLiteral("signal NewOverlayIcon"), QString()},
            {QStringLiteral("signal NewToolTip"), QString()},
            {QStringLiteral("signal NewStatus"), QStringLiteral("s")},
        };
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Needed before the comparison: value() returns an empty string for an absent key,
            // which would pass for a signal without arguments such as NewTitle.
            QVERIFY2(members.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is not on the bus")));
            QCOMPARE(members.value(it.key()), it.value());
        }
    }

    // The menu as GTK hosts (libdbusmenu-gtk: gtk-sni-tray, xfce4-panel, waybar)
    // call it: the layout, AboutToShow before it opens, the entries' properties,
    // and a click as a group of one event.
    void gtkHostMenu() {
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        QCOMPARE(rig.menuCall("GetLayout", {0, -1, QStringList()}).type(), QDBusMessage::ReplyMessage);

        const QDBusMessage aboutToShow = rig.menuCall("AboutToShow", {0});
        QCOMPARE(aboutToShow.type(), QDBusMessage::ReplyMessage);
        // False tells the host that the layout it already has is still current.
        QCOMPARE(aboutToShow.arguments().value(0).toBool(), false);
        // Ids 0 and 1 exist and 7 does not. The first list in the reply names the menus that need
        // an update, here none, and the second the ids that were not found, here 7.
        const QDBusMessage group = rig.menuCall("AboutToShowGroup", {QVariant::fromValue(QList<int>{0, 1, 7})});
        QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(group.arguments().size(), 2);
        QCOMPARE(qdbus_cast<QList<int>>(group.arguments().at(0)), QList<int>());
        QCOMPARE(qdbus_cast<QList<int>>(group.arguments().at(1)), QList<int>{7});

        // Id 9 does not exist and is left out of the answer without making the call fail, so three
        // ids give two items.
        const QDBusMessage properties = rig.menuCall(
            "GetGroupProperties", {QVariant::fromValue(QList<int>{1, 2, 9}), QStringList{QStringLiteral("label")}});
        QCOMPARE(properties.type(), QDBusMessage::ReplyMessage);
        const auto items = qdbus_cast<DBusMenuItemPropertiesList>(properties.arguments().value(0));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).id, 1);
        // The whole map is compared, so a property other than the requested label would be
        // noticed.
        QCOMPARE(items.at(0).properties, (QVariantMap{{QStringLiteral("label"), QStringLiteral("Show Panel")}}));
        QCOMPARE(items.at(1).id, 2);
        QCOMPARE(items.at(1).properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit Quillfen"));

        const QDBusMessage label = rig.menuCall("GetProperty", {2, QStringLiteral("label")});
        QCOMPARE(label.type(), QDBusMessage::ReplyMessage);
        // The value comes back as a variant inside the reply and has to be unwrapped before it can
        // be read as text.
        QCOMPARE(label.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Quit Quillfen"));

        // libdbusmenu sends a click's data as an int32 0.
        const auto clicked = [](int id) {
            // The menu test sends a string as the data, this one an integer, so a click has to
            // work with either.
            return DBusMenuEvent{id, QStringLiteral("clicked"), QDBusVariant(0), 0u};
        };
        QSignalSpy quitting(rig.view->context.get(), &AppContext::quitting);
        // An unknown id must not hold up the rest of the group: entry 1 opens the panel, while 42
        // comes back in the list of ids that were not found.
        const QDBusMessage show =
            rig.menuCall("EventGroup", {QVariant::fromValue(DBusMenuEventList{clicked(1), clicked(42)})});
        QCOMPARE(show.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(qdbus_cast<QList<int>>(show.arguments().value(0)), QList<int>{42});
        QVERIFY(waitUntil([&] { return rig.shell->panel().isShown(); }));
        QCOMPARE(quitting.size(), 0);

        const QDBusMessage quit = rig.menuCall("EventGroup", {QVariant::fromValue(DBusMenuEventList{clicked(2)})});
        QCOMPARE(quit.type(), QDBusMessage::ReplyMessage);
        // An empty list means that every event in the group found its entry.
        QCOMPARE(qdbus_cast<QList<int>>(quit.arguments().value(0)), QList<int>());
        QVERIFY(waitUntil([&] { return quitting.size() == 1; }));
        QVERIFY(!rig.shell->panel().isShown());
    }

    // The item is named to the watcher again whenever it comes back, and tried
    // again, a little later each time, until the watcher lists it; ten restarts
    // in a row, each within two seconds.
    void watcherRestarts_data() {
        QTest::addColumn<int>("objectLateMs");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("forgotten");
        QTest::newRow("plain restart") << 0 << 0 << 0;
        // For 300 ms the name is there without an object, so a call made as soon as the name
        // appears fails and has to be repeated.
        QTest::newRow("name before object") << 300 << 0 << 0;
        QTest::newRow("refuses the first call") << 0 << 1 << 0;
        QTest::newRow("refuses three calls") << 0 << 3 << 0;
        // Here the call succeeds, so a good reply alone is not enough: the item has to look at the
        // watcher's list to find that it is missing.
        QTest::newRow("takes the first call without listing it") << 0 << 0 << 1;
    }
    void watcherRestarts() {
        QFETCH(int, objectLateMs);
        QFETCH(int, refusals);
        QFETCH(int, forgotten);
        // No watcher at first, so that all ten starts, the first included, go through the same
        // steps.
        TrayRig rig(false);
        QVERIFY(!rig.tray().isRegisteredWithWatcher());
        for (int restart = 0; restart < 10; ++restart) {
            // The manners are passed anew each time, so every restart has its own delay, refusals
            // and forgotten calls.
            QVERIFY(rig.watcher.start({objectLateMs, refusals, forgotten}));
            QElapsedTimer waited;
            waited.start();
            // Both sides must agree: the item counts itself registered and the watcher lists it.
            // The wait of 5 s is longer than the 2 s allowed, so a late registration is reported
            // with the time it took.
            QVERIFY2(waitUntil([&] {
                         return rig.tray().isRegisteredWithWatcher() && rig.watcher.listed.contains(rig.service());
                     }, 5000),
                     qPrintable(QStringLiteral("restart %1").arg(restart)));
            QVERIFY2(waited.elapsed() < 2000, qPrintable(QStringLiteral("restart %1 took %2 ms")
                                                             .arg(restart)
                                                             .arg(waited.elapsed())));
            rig.watcher.stop();
            // The item has to notice the loss before the next start, or its old registered state
            // could count for the new run.
            QVERIFY(waitUntil([&] { return !rig.tray().isRegisteredWithWatcher(); }));
        }
    }

    // A watcher that goes on refusing is told so after a few seconds, so that the
    // XEmbed icon can stand in, and is still tried: it takes the item in the end.
    void watcherThatKeepsRefusing() {
        // Works without the rig, on a WatcherRegistration of its own, because its signals are what
        // is tested here.
        PrivateBus bus;
        Watcher watcher(bus.connect());
        // Eight calls are refused, so the ninth is the first that can be taken and listed.
        QVERIFY(watcher.start({0, 8, 0}));
        QDBusConnection item = bus.connect();
        // The name is owned before it is handed to the registration, as it would be for a real
        // item.
        QVERIFY(item.registerService(QStringLiteral("org.kde.StatusNotifierItem-1-1")));
        WatcherRegistration registration(item, QStringLiteral("org.kde.StatusNotifierItem-1-1"));
        // Both spies are attached before the event loop runs again, so they are in place when the
        // watcher's answers arrive.
        QSignalSpy refusing(&registration, &WatcherRegistration::refusing);
        QSignalSpy registered(&registration, &WatcherRegistration::registered);
        QVERIFY(refusing.wait(10000));
        // The notice has to come while the item is still unregistered, not after it was taken.
        QCOMPARE(registered.size(), 0);
        QVERIFY(registered.wait(10000));
        // Told once only, although more refusals may follow the notice before the item is taken.
        QCOMPARE(refusing.size(), 1);
        QVERIFY(registration.isRegistered());
    }

    // The watchers' lists name an item by its well-known or unique name, with or without its path.
    void watcherListings_data() {
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<bool>("lists");
        QTest::newRow("nothing") << QStringList() << false;
        QTest::newRow("the name") << QStringList{QStringLiteral("org.kde.StatusNotifierItem-7-1")} << true;
        // The unrelated first entry shows that the whole list is searched, not just its head.
        QTest::newRow("the name and path")
            << QStringList{QStringLiteral("x"), QStringLiteral("org.kde.StatusNotifierItem-7-1/StatusNotifierItem")}
            << true;
        QTest::newRow("the unique name and path") << QStringList{QStringLiteral(":1.42/StatusNotifierItem")} << true;
        // Near misses on both names: "-7-10" begins with "-7-1", and ":1.4" is the beginning of
        // ":1.42". Comparing by prefix would wrongly accept one or the other.
        QTest::newRow("another item") << QStringList{QStringLiteral("org.kde.StatusNotifierItem-7-10"),
                                                     QStringLiteral(":1.4/StatusNotifierItem")}
                                      << false;
    }
    void watcherListings() {
        QFETCH(QStringList, registered);
        QFETCH(bool, lists);
        QCOMPARE(WatcherRegistration::lists(registered, QStringLiteral("org.kde.StatusNotifierItem-7-1"),
                                            QStringLiteral(":1.42")),
                 lists);
    }

    // A host looks IconName up in its icon theme and draws nothing when that
    // fails: the name goes out only where the theme has it, else the pixmaps show.
    void iconNameOnlyWhereTheThemeHasIt_data() {
        // The place is relative to the hicolor theme, and an empty one means that no icon is
        // installed. An empty icon name is what the item should then send.
        QTest::addColumn<QString>("installedAs");
        QTest::addColumn<QString>("iconName");
        QTest::newRow("not installed (run from the build)") << QString() << QString();
        QTest::newRow("installed, scalable") << QStringLiteral("scalable/apps/quillfen.svg") << QStringLiteral("quillfen");
        QTest::newRow("installed, 48 px") << QStringLiteral("48x48/apps/quillfen.png") << QStringLiteral("quillfen");
        // A symbolic icon has a name of its own and does not count as the application's icon.
        QTest::newRow("only the symbolic icon")
            << QStringLiteral("symbolic/apps/quillfen-symbolic.svg") << QString();
    }
    void iconNameOnlyWhereTheThemeHasIt() {
        QFETCH(QString, installedAs);
        QFETCH(QString, iconName);
        QTemporaryDir dataDir;
        if (!installedAs.isEmpty()) {
            // Builds a small icon theme in a temporary data directory, with the file at the place
            // the row names.
            const QString file = dataDir.filePath(QStringLiteral("icons/hicolor/") + installedAs);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QFile icon(file);
            QVERIFY(icon.open(QIODevice::WriteOnly));
            // The same text goes into the .png file too, so the expected result rests on the
            // file's place and name, not its content. The file is closed at the end of this block,
            // before the lookup.
            icon.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'/>");
        }
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const QByteArray home = qgetenv("HOME");
        // Runs on every way out, including the early return of a failed check, so later tests do
        // not look for icons in a deleted directory. It is created before the rig, so the rig is
        // gone before the variables change back.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_DIRS", dataDirs);
            qputenv("XDG_DATA_HOME", dataHome);
            qputenv("HOME", home);
        });
        QTemporaryDir emptyHome;
        // The system's data directories are replaced, and the home ones point to an empty
        // directory, so an icon installed on this machine cannot affect the result.
        qputenv("XDG_DATA_DIRS", dataDir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", emptyHome.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("HOME", emptyHome.path().toLocal8Bit());
        // First the lookup alone, then the same answer as seen through the item's property.
        QCOMPARE(StatusNotifierItem::iconThemeHas(QStringLiteral("quillfen")), !iconName.isEmpty());
        TrayRig rig;
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        QCOMPARE(rig.property("IconName").toString(), iconName);
        // The pixmaps go out in every row, so a host that finds no icon by name still has
        // something to draw.
        QVERIFY(!qdbus_cast<SniIconPixmaps>(rig.property("IconPixmap")).isEmpty());
    }

    // SIGTERM, SIGINT and SIGHUP take the menu's way out: the panel closes and
    // the application quits once the write in flight has landed.
    void terminationSignalsQuitLikeTheMenu_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalsQuitLikeTheMenu() {
        QFETCH(int, number);
        TrayRig rig;
        // The trailing underscore is needed because Qt defines signals as a macro.
        QuitSignals signals_;
        // Checked before anything is raised: without a handler in place, the signal's default
        // action would end the test process.
        QVERIFY(signals_.isInstalled());
        connect(&signals_, &QuitSignals::received, rig.shell.get(), &Shell::quit);
        QSignalSpy quitting(rig.view->context.get(), &AppContext::quitting);
        rig.shell->showPanel();
        QVERIFY(waitUntil([&] { return rig.shell->panel().isShown(); }));
        // Stands for a write in flight, which must hold back the quit until endWrite().
        rig.view->context->beginWrite();
        QCOMPARE(::raise(number), 0);
        QVERIFY(waitUntil([&] { return !rig.shell->panel().isShown(); }));
        // The panel is already closed here. Settling gives a quit that does not wait for the write
        // the time to show itself.
        rig.view->settle();
        QCOMPARE(quitting.size(), 0);
        rig.view->context->endWrite();
        // Counted right after endWrite() without waiting, so the end of the last write has to
        // announce the quit directly.
        QCOMPARE(quitting.size(), 1);
    }

    // Qt 6.4 cannot place a window on Wayland: where XWayland runs and the user
    // chose no platform, the process asks for xcb.
    void platformOfTheSession_data() {
        // An empty platform means that nothing is asked for. The limited flag marks the sessions
        // that stay on native Wayland, where a window cannot be placed.
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("limited");
        QTest::newRow("X11") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << QByteArray() << false;
        QTest::newRow("Wayland with XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "XDG_SESSION_TYPE=wayland"} << QByteArray("xcb")
            << false;
        QTest::newRow("Wayland display without a session type")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1"} << QByteArray("xcb") << false;
        // The user's choice is respected even though it leaves the session limited.
        QTest::newRow("the user chose Wayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"} << QByteArray()
            << true;
        QTest::newRow("the user chose X11")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=xcb"} << QByteArray() << false;
        // A variable that is set but empty counts as unset, so xcb is still asked for.
        QTest::newRow("an empty choice is none")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="} << QByteArray("xcb")
            << false;
        QTest::newRow("Wayland without XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << QByteArray() << true;
    }
    void platformOfTheSession() {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, platform);
        QFETCH(bool, limited);
        // An environment made from nothing but the row, so the variables of the session running
        // the test play no part.
        QProcessEnvironment given;
        // Splits at the first equals sign and keeps all that follows as the value.
        // "QT_QPA_PLATFORM=" thus inserts the name with an empty value, which is the set but empty
        // case.
        for (const QString &pair : environment)
            given.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        const SessionPlatform chosen = SessionPlatform::choose(given);
        QCOMPARE(chosen.platform, platform);
        QCOMPARE(chosen.limited, limited);
        // A note is expected exactly when there is something to tell: a platform was asked for or
        // the session is limited.
        QCOMPARE(chosen.note.isEmpty(), platform.isEmpty() && !limited);
    }

    // A watcher that starts after the item, or starts again, is handed the item.
    void watcherThatComesLater() {
        TrayRig rig(false);
        QVERIFY(!rig.tray().isRegisteredWithWatcher());
        QVERIFY(rig.watcher.start());
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
        // One start leads to one handover, without repeats once the watcher lists the item.
        QCOMPARE(rig.watcher.registered, QStringList{rig.service()});
        rig.watcher.stop();
        // The second start waits until the item has noticed the loss, so the registration seen at
        // the end belongs to the new run.
        QVERIFY(waitUntil([&] { return !rig.tray().isRegisteredWithWatcher(); }));
        QVERIFY(rig.watcher.start());
        // The list of handovers survives stop(), so the same item's second handover makes it two.
        QVERIFY(waitUntil([&] { return rig.watcher.registered.size() == 2; }));
        // The watcher records the name before its reply reaches the item, so the item's own state
        // is waited for separately.
        QVERIFY(waitUntil([&] { return rig.tray().isRegisteredWithWatcher(); }));
    }
};

// Supplies main() with the application object that the windows and the event loop need. The moc
// file is included after it because the Q_OBJECT classes are defined in this source file and not
// in a header.
QTEST_MAIN(tst_tray)
#include "tst_tray.moc"
