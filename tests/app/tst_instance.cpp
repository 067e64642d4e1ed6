// The quillfen executable itself on the test's private session bus: one
// instance per session, the tray menu's quit, the refusal without a display;
// and quitting, which waits for the writes that views started.

#include "ui/frame/AppContext.h"
#include "PrivateBus.h"
#include "support/view/ViewRig.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// Runs the built executable as a child process on a message bus of the test's own and judges it
// from outside: who owns the name, what it writes to standard error, how it ends. Launcher holds
// the bus, a throwaway data folder and the environment handed to the children, while Watcher plays
// the desktop's tray host and is registered before the first launch. The three quit tests start no
// process: they call an AppContext directly and count its quitting signal.
constexpr auto instanceName = "org.quillfen.Quillfen";

// The build's executable, next to the tests' folder.
QString executable() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quillfen"); }

// A watcher for the executable's tray item to register with, as a desktop runs one.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public:
    explicit Watcher(QDBusConnection connection) : bus(std::move(connection)) {}
    QDBusConnection bus;
    QStringList registered;

    // The object is exported before the name is claimed, so whoever sees the name appear can
    // already call it. If the export fails, the name is not requested and the result is false.
    bool start() {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~Watcher() override { bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }

public Q_SLOTS:
    // Keeps duplicates, which lets a test prove that an item registered exactly once.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) { registered.append(service); }
};

// The order of the members matters: client is opened from bus, so bus has to be built before it
// and outlive it.
struct Launcher {
    PrivateBus bus;
    QDBusConnection client = bus.connect();
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    Launcher() {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        // Switches on the debug messages of this category; the log check in the first test reads
        // the child's standard error.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillfen.panel.debug=true"));
    }

    // Returns without waiting for the child. The environment is copied in here, so changes to it
    // count only if made before this call. The caller owns the process, and destroying a QProcess
    // kills a child that still runs, so a test that fails early leaves none behind.
    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(executable(), {});
        return process;
    }
};

// Spins the test's event loop while it waits, so the Watcher living in this process can still
// answer the child; a blocking wait would leave those calls hanging. It is also true at once for a
// process that has already ended.
bool finished(QProcess &process, int patienceMs = 20000) {
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, patienceMs);
}

// Asks the bus for the process behind a name. A name without an owner gives an error reply, which
// becomes 0, so 0 reads as "nobody".
uint ownerPid(QDBusConnection bus, const QString &name) {
    const auto reply = bus.interface()->servicePid(name);
    return reply.isValid() ? reply.value() : 0;
}

} // namespace

class tst_instance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failure here skips all the tests and prints the path that was tried, instead of letting
    // each launch run into its timeout.
    void initTestCase() {
        QVERIFY2(QFile::exists(executable()), qPrintable(executable()));
    }

    // A second launch asks the first to show its panel and ends with 0; the
    // first keeps the name, registers its tray item, and its menu's quit ends it.
    void secondLaunchShowsTheFirstOnesPanel() {
        Launcher launcher;
        Watcher watcher(launcher.bus.connect());
        QVERIFY(watcher.start());
        auto first = launcher.start();
        QVERIFY(first->waitForStarted());
        QVERIFY(waitUntil([&] { return ownerPid(launcher.client, QString::fromLatin1(instanceName)) == uint(first->processId()); }));
        // The item's name is built from the process id: 4321 gives
        // org.kde.StatusNotifierItem-4321-1.
        const QString item = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(first->processId());
        QVERIFY(waitUntil([&] { return watcher.registered.contains(item); }));
        QByteArray log;
        // Reading drains the pipe, so the pieces are gathered in log; otherwise a line split over
        // two reads, or read by an earlier check, would be lost.
        const auto logged = [&](const char *line) {
            log += first->readAllStandardError();
            return log.contains(line);
        };
        // Without this check a line from the first start could satisfy the wait after the second
        // launch.
        QVERIFY(!logged("panel shown"));

        auto second = launcher.start();
        QVERIFY(finished(*second));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(waitUntil([&] { return logged("panel shown"); }));
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(ownerPid(launcher.client, QString::fromLatin1(instanceName)), uint(first->processId()));
        // A repeated registration by the first process would make this 2.
        QCOMPARE(watcher.registered.count(item), 1);

        QDBusMessage quit = QDBusMessage::createMethodCall(item, QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        // The arguments of the menu protocol's Event call: entry id, event name, a variant of data
        // and an unsigned timestamp. The wrapper and the 0u keep the D-Bus types right.
        quit << 2 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
        QCOMPARE(launcher.client.call(quit, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
        QVERIFY(finished(*first));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(waitUntil([&] { return ownerPid(launcher.client, QString::fromLatin1(instanceName)) == 0; }));
    }

    // Without a display the executable says why and fails, whatever leads it there.
    void refusesWithoutADisplay_data() {
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QStringList>("set");
        QTest::newRow("no display at all")
            << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"} << QStringList{};
        QTest::newRow("a display that leads nowhere")
            << QStringList{"WAYLAND_DISPLAY"} << QStringList{"DISPLAY=:97", "QT_QPA_PLATFORM=xcb"};
    }
    void refusesWithoutADisplay() {
        QFETCH(QStringList, unset);
        QFETCH(QStringList, set);
        Launcher launcher;
        for (const QString &name : unset)
            launcher.environment.remove(name);
        // Splits at the first equals sign: DISPLAY=:97 sets DISPLAY to :97. This runs after the
        // removals, so a variable named in both lists would end up set.
        for (const QString &pair : set)
            launcher.environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        auto process = launcher.start();
        QVERIFY(finished(*process));
        // A nonzero code counts only together with a normal exit, since an abort would also end
        // the process but not as a refusal.
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY(process->exitCode() != 0);
        QVERIFY2(process->readAllStandardError().contains("needs a graphical desktop session"), "no plain message");
        QCOMPARE(ownerPid(launcher.client, QString::fromLatin1(instanceName)), 0u);
    }

    // Quit waits for the writes in flight, and for a hung one only so long.
    void quitWaitsForWritesInFlight() {
        ViewRig view;
        view.startEngine();
        AppContext &context = *view.context;
        QSignalSpy quitting(&context, &AppContext::quitting);
        // Two writes, so that ending one is not yet enough.
        context.beginWrite();
        context.beginWrite();
        context.quit();
        context.quit();
        view.settle();
        QCOMPARE(quitting.size(), 0);
        context.endWrite();
        view.settle();
        QCOMPARE(quitting.size(), 0);
        context.endWrite();
        // Checked without settling: the signal has to come from inside the last endWrite. The
        // repeated quit calls, before and after it, must not add another.
        QCOMPARE(quitting.size(), 1);
        context.quit();
        QCOMPARE(quitting.size(), 1);
    }
    void quitWithoutWritesIsAtOnce() {
        ViewRig view;
        view.startEngine();
        QSignalSpy quitting(view.context.get(), &AppContext::quitting);
        view.context->quit();
        QCOMPARE(quitting.size(), 1);
    }
    void quitGivesUpOnAHungWrite() {
        ViewRig view;
        view.startEngine();
        QSignalSpy quitting(view.context.get(), &AppContext::quitting);
        view.context->beginWrite();
        view.context->quit();
        // The write is not ended, so only the time limit can bring the signal. The count is passed
        // as milliseconds, and three times the limit leaves room for a slow machine.
        QVERIFY(quitting.wait(int(AppContext::quitPatience.count()) * 3));
        QCOMPARE(quitting.size(), 1);
    }
};

QTEST_MAIN(tst_instance)
#include "tst_instance.moc"
