#include "model/KeychainCredentialStore.h"
#include "support/TestUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;
using quillfen::CredentialRead;
using quillfen::CredentialResult;
using quillfen::KeychainCredentialStore;
using quillfen::test::await;
using quillfen::test::missingTools;

namespace {

// The failure cases break the keyring they run against (no bus, a locked collection, a stopped
// daemon), so each runs in a process of its own: this binary again, told by this variable which
// test function it is there for.
constexpr char scenarioVariable[] = "QUILLFEN_KEYCHAIN_SCENARIO";

bool inScenarioProcess() {
    return qEnvironmentVariableIsSet(scenarioVariable) &&
           qEnvironmentVariable(scenarioVariable) == QLatin1String(QTest::currentTestFunction());
}

QString withKeyringScript() {
    const QString path = QDir::cleanPath(QStringLiteral(QUILLFEN_FIXTURES "/../../scripts/with-keyring"));
    return QFileInfo(path).isExecutable() ? path : QString();
}

// A service of its own per run keeps the items of other runs out of every count.
QString uniqueService() {
    return QStringLiteral("QuillfenTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {}) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    return run;
}

// secret-tool asks the Secret Service through libsecret itself: what it finds is really in the
// keyring, under the attributes QtKeychain files its items with.
std::optional<QByteArray> lookUp(const QString &service, const QString &key) {
    const ToolRun run =
        runTool(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"), service});
    if (!run.finished || run.exitCode != 0)
        return std::nullopt;
    return run.output;
}

qsizetype itemCount(const QString &service, const QString &key = {}) {
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                          service};
    if (!key.isEmpty())
        arguments << QStringLiteral("user") << key;
    const ToolRun run = runTool(QStringLiteral("secret-tool"), arguments);
    if (!run.finished)
        return -1;
    qsizetype count = 0;
    for (const QByteArray &line : run.output.split('\n'))
        count += line.startsWith('[') ? 1 : 0;
    return count;
}

bool storeWithSecretTool(const QString &service, const QString &key, const QString &secret) {
    const ToolRun run =
        runTool(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("user"), key,
                 QStringLiteral("server"), service, QStringLiteral("type"), QStringLiteral("plaintext")},
                secret.toUtf8());
    return run.finished && run.exitCode == 0;
}

// Files under `root` that hold `secret` as it would sit in a plaintext copy (QtKeychain's
// fallback writes it raw into a QSettings file, or base64 for binary data), or that are named
// after `service`.
QStringList plaintextTraces(const QString &root, const QString &secret, const QString &service) {
    const QByteArray raw = secret.toUtf8();
    const QByteArray encoded = raw.toBase64();
    QStringList found;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (QDir(root).relativeFilePath(path).contains(service, Qt::CaseInsensitive)) {
            found << path;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.contains(raw) || bytes.contains(encoded))
            found << path;
    }
    return found;
}

QString describe(const CredentialResult &result) {
    return result.ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + result.error;
}

QString describe(const CredentialRead &read) {
    if (!read.ok)
        return QStringLiteral("failed: ") + read.error;
    return read.secret ? QStringLiteral("found") : QStringLiteral("no item");
}

} // namespace

class KeychainTest : public QObject {
    Q_OBJECT

    QString m_service;

    enum class Isolation { ownKeyring, noBus, noBusAddress };

    // Runs the current test function (and data row) in a child process and fails with the
    // child's output when it fails or does not come back.
    void runScenario(Isolation isolation, const QString &home = {}, const QString &secret = {}) {
        QString function = QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            function += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(scenarioVariable),
                           QString::fromLatin1(QTest::currentTestFunction()));
        environment.insert(QStringLiteral("QUILLFEN_TEST_SECRET"), secret);
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments{function};
        if (isolation == Isolation::ownKeyring) {
            const QString script = withKeyringScript();
            QVERIFY2(!script.isEmpty(), "scripts/with-keyring is missing");
            arguments.prepend(program);
            program = script;
        } else {
            environment.insert(QStringLiteral("HOME"), home);
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
            for (const char *name : {"DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                     "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
                environment.remove(QLatin1String(name));
            if (isolation == Isolation::noBus)
                environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus-here"));
            else
                environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }

        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, arguments);
        QVERIFY2(child.waitForStarted(), qPrintable(program + QStringLiteral(" did not start")));
        // Not a speed check: only a guard that turns a hang into a failure.
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("the store hung:\n") + QString::fromUtf8(child.readAll())));
        }
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("in a process of its own:\n") + output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : KeychainTest::") + QTest::currentTestFunction()),
                 qPrintable(QStringLiteral("the child did not run the case:\n") + output));
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsSet(scenarioVariable))
            return;
        QVERIFY2(qEnvironmentVariableIsSet("QUILLFEN_PRIVATE_KEYRING"),
                 "this test needs the private gnome-keyring that scripts/test starts: run it through "
                 "scripts/test, or as scripts/with-keyring tst_keychain");
        const QString missing = missingTools({{"secret-tool", "libsecret-tools"},
                                              {"dbus-send", "dbus"},
                                              {"gnome-keyring-daemon", "gnome-keyring"},
                                              {"dbus-run-session", "dbus"}});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        m_service = uniqueService();
        KeychainCredentialStore store(m_service);
        const CredentialResult written = await(store.write(QStringLiteral("probe"), QStringLiteral("probe")));
        QVERIFY2(written.ok, qPrintable(QStringLiteral("the keyring takes no items: ") + written.error));
        QVERIFY2(lookUp(m_service, QStringLiteral("probe")) == "probe",
                 "QtKeychain did not store into the Secret Service (is libsecret installed?)");
        QVERIFY(await(store.remove(QStringLiteral("probe"))).ok);
    }

    void cleanupTestCase() {
        if (!m_service.isEmpty())
            runTool(QStringLiteral("secret-tool"),
                    {QStringLiteral("clear"), QStringLiteral("server"), m_service});
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        const QString account = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
        QTest::newRow("restricted key") << account + QStringLiteral(".stripeRestrictedKey")
                                        << QStringLiteral("rk_live_51HxAbCdEfGhIjKlMnOpQrStUv");
        QTest::newRow("unicode") << account + QStringLiteral(".paypalSecret")
                                 << QStringLiteral("clé → 秘密 🔑 Ünïcødé");
        QTest::newRow("quotes, spaces, line break")
            << account + QStringLiteral(".paypalClientId")
            << QStringLiteral("  a \"quoted\" 'word' \\ back\\slash\nsecond line ");
        QTest::newRow("long") << QStringLiteral("long") << QString(4096, QLatin1Char('x'));
        QTest::newRow("empty text is an item") << QStringLiteral("empty") << QString();
    }
    void roundTrip() {
        QFETCH(QString, key);
        QFETCH(QString, secret);
        KeychainCredentialStore store(m_service);

        const CredentialResult written = await(store.write(key, secret));
        QVERIFY2(written.ok, qPrintable(written.error));
        const CredentialRead read = await(store.read(key));
        QVERIFY2(read.ok && read.secret, qPrintable(describe(read)));
        QCOMPARE(*read.secret, secret);
        QCOMPARE(lookUp(m_service, key), std::optional(secret.toUtf8()));

        const CredentialResult removed = await(store.remove(key));
        QVERIFY2(removed.ok, qPrintable(removed.error));
        const CredentialRead gone = await(store.read(key));
        QVERIFY2(gone.ok && !gone.secret, qPrintable(describe(gone)));
        QCOMPARE(lookUp(m_service, key), std::nullopt);
    }

    void overwriteKeepsOneItem() {
        KeychainCredentialStore store(m_service);
        const QString key = QStringLiteral("overwritten");
        QVERIFY(await(store.write(key, QStringLiteral("first"))).ok);
        QVERIFY(await(store.write(key, QStringLiteral("second"))).ok);

        QCOMPARE(await(store.read(key)).secret, std::optional(QStringLiteral("second")));
        QCOMPARE(itemCount(m_service, key), 1);
        QVERIFY(await(store.remove(key)).ok);
        QCOMPARE(itemCount(m_service, key), 0);
    }

    void absentItems() {
        KeychainCredentialStore store(m_service);
        const QString key = QStringLiteral("never-written");
        const CredentialRead read = await(store.read(key));
        QVERIFY2(read.ok && !read.secret && read.error.isEmpty(), qPrintable(describe(read)));
        const CredentialResult removed = await(store.remove(key));
        QVERIFY2(removed.ok && removed.error.isEmpty(), qPrintable(describe(removed)));

        QVERIFY(await(store.write(key, QStringLiteral("once"))).ok);
        QVERIFY(await(store.remove(key)).ok);
        QVERIFY2(await(store.remove(key)).ok, "a second removal fails");
    }

    void readsWhatLibsecretStored() {
        KeychainCredentialStore store(m_service);
        const QString key = QStringLiteral("from-secret-tool");
        QVERIFY(storeWithSecretTool(m_service, key, QStringLiteral("stored elsewhere ✓")));
        QCOMPARE(await(store.read(key)).secret, std::optional(QStringLiteral("stored elsewhere ✓")));
        QVERIFY(await(store.remove(key)).ok);
        QCOMPARE(lookUp(m_service, key), std::nullopt);
    }

    void servicesAreSeparate() {
        KeychainCredentialStore first(m_service);
        const QString otherService = uniqueService();
        KeychainCredentialStore second(otherService);
        const QString key = QStringLiteral("shared-key");
        QVERIFY(await(first.write(key, QStringLiteral("one"))).ok);
        QVERIFY(await(second.write(key, QStringLiteral("two"))).ok);

        QCOMPARE(await(first.read(key)).secret, std::optional(QStringLiteral("one")));
        QCOMPARE(await(second.read(key)).secret, std::optional(QStringLiteral("two")));
        QVERIFY(await(first.remove(key)).ok);
        QCOMPARE(await(second.read(key)).secret, std::optional(QStringLiteral("two")));
        QVERIFY(await(second.remove(key)).ok);
    }

    // The caller may drop the store while its operations wait for the keyring.
    void operationsOutliveTheStore() {
        auto store = std::make_unique<KeychainCredentialStore>(m_service);
        const QString key = QStringLiteral("orphaned");
        QCoro::Task<CredentialResult> writing = store->write(key, QStringLiteral("still written"));
        QCoro::Task<CredentialRead> reading = store->read(key);
        QCoro::Task<CredentialResult> removing = store->remove(key);
        store.reset();

        QVERIFY(await(std::move(writing)).ok);
        QCOMPARE(await(std::move(reading)).secret, std::optional(QStringLiteral("still written")));
        QVERIFY(await(std::move(removing)).ok);
        QCOMPARE(lookUp(m_service, key), std::nullopt);
    }

    // Operations started together, as a save of many accounts would, all land.
    void manyKeys() {
        const QString service = uniqueService();
        // Ample time: this is about many operations in flight, not about the keyring's speed.
        KeychainCredentialStore store(service, 60s);
        constexpr int count = 60;
        auto keyOf = [](int i) { return QStringLiteral("%1.paypalSecret").arg(i, 3, 10, QLatin1Char('0')); };
        auto secretOf = [](int i) { return QStringLiteral("secret number %1 ✓").arg(i); };

        std::vector<QCoro::Task<CredentialResult>> writes;
        for (int i = 0; i < count; ++i)
            writes.push_back(store.write(keyOf(i), secretOf(i)));
        for (auto &write : writes) {
            const CredentialResult result = await(std::move(write));
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        QCOMPARE(itemCount(service), count);

        std::vector<QCoro::Task<CredentialRead>> reads;
        for (int i = 0; i < count; ++i)
            reads.push_back(store.read(keyOf(i)));
        for (int i = 0; i < count; ++i)
            QCOMPARE(await(std::move(reads[i])).secret, std::optional(secretOf(i)));

        std::vector<QCoro::Task<CredentialResult>> removals;
        for (int i = 0; i < count; ++i)
            removals.push_back(store.remove(keyOf(i)));
        for (auto &removal : removals)
            QVERIFY(await(std::move(removal)).ok);
        QCOMPARE(itemCount(service), 0);
    }

    void noPlaintextCopy() {
        KeychainCredentialStore store(m_service);
        const QString key = QStringLiteral("traced");
        const QString secret = QStringLiteral("trace-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(await(store.write(key, secret)).ok);
        QCOMPARE(await(store.read(key)).secret, std::optional(secret));

        const QStringList traces = plaintextTraces(QDir::homePath(), secret, m_service);
        QVERIFY2(traces.isEmpty(), qPrintable(traces.join(QLatin1Char('\n'))));
        QVERIFY(await(store.remove(key)).ok);
    }

    // No bus to reach a keyring on: every operation fails, and none is kept anywhere else. On a
    // KDE desktop QtKeychain goes to KWallet, the one backend with a plaintext fallback.
    void noSecretService_data() {
        QTest::addColumn<int>("isolation");
        QTest::addColumn<QByteArray>("kdeVersion");
        QTest::newRow("bus socket does not exist") << int(Isolation::noBus) << QByteArray();
        QTest::newRow("no bus address") << int(Isolation::noBusAddress) << QByteArray();
        QTest::newRow("KDE desktop, no bus") << int(Isolation::noBus) << QByteArray("4");
    }
    void noSecretService() {
        QFETCH(QByteArray, kdeVersion);
        if (!inScenarioProcess()) {
            QFETCH(int, isolation);
            QTemporaryDir home;
            QVERIFY(home.isValid());
            const QString secret =
                QStringLiteral("unsaved-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            runScenario(Isolation(isolation), home.path(), secret);
            if (QTest::currentTestFailed())
                return;
            const QStringList traces = plaintextTraces(home.path(), secret, QStringLiteral("Quillfen"));
            QVERIFY2(traces.isEmpty(), qPrintable(traces.join(QLatin1Char('\n'))));
            return;
        }

        if (!kdeVersion.isEmpty()) {
            qputenv("XDG_CURRENT_DESKTOP", "KDE");
            qputenv("KDE_SESSION_VERSION", kdeVersion);
        }
        const QString secret = qEnvironmentVariable("QUILLFEN_TEST_SECRET");
        QVERIFY(!secret.isEmpty());
        KeychainCredentialStore store;
        const CredentialResult written = await(store.write(QStringLiteral("key"), secret));
        QVERIFY2(!written.ok && !written.error.isEmpty(), qPrintable(describe(written)));
        QVERIFY(!written.error.contains(secret));
        const CredentialRead read = await(store.read(QStringLiteral("key")));
        QVERIFY2(!read.ok && !read.error.isEmpty() && !read.secret, qPrintable(describe(read)));
        const CredentialResult removed = await(store.remove(QStringLiteral("key")));
        QVERIFY2(!removed.ok && !removed.error.isEmpty(), qPrintable(describe(removed)));
    }

    // libsecret reports an item of a locked collection as absent and skips it when removing,
    // without an error; the store must not pass either off as the truth.
    void lockedKeyring() {
        if (!inScenarioProcess()) {
            runScenario(Isolation::ownKeyring);
            return;
        }

        // The bound only; a locked keyring without a display answers at once.
        KeychainCredentialStore store(uniqueService(), 30s);
        const QString secret = QStringLiteral("kept under lock");
        QVERIFY(await(store.write(QStringLiteral("kept"), secret)).ok);

        const ToolRun lock = runTool(
            QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
             QStringLiteral("org.freedesktop.Secret.Service.Lock"),
             QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default")});
        QVERIFY2(lock.finished && lock.exitCode == 0 && lock.output.contains("object path"),
                 lock.output.constData());

        const CredentialRead read = await(store.read(QStringLiteral("kept")));
        QVERIFY2(!read.ok && read.error.contains(QStringLiteral("locked")), qPrintable(describe(read)));
        const CredentialResult removed = await(store.remove(QStringLiteral("kept")));
        QVERIFY2(!removed.ok && removed.error.contains(QStringLiteral("locked")),
                 qPrintable(describe(removed)));
        const CredentialResult written = await(store.write(QStringLiteral("new"), secret));
        QVERIFY2(!written.ok && !written.error.isEmpty(), qPrintable(describe(written)));
        QVERIFY(!written.error.contains(secret));

        // What is not there at all is still known not to be there.
        const CredentialRead absent = await(store.read(QStringLiteral("never-written")));
        QVERIFY2(absent.ok && !absent.secret, qPrintable(describe(absent)));
        QVERIFY2(await(store.remove(QStringLiteral("never-written"))).ok, "removing nothing failed");
    }

    // A stopped daemon stands for a keyring that does not answer (one waiting on an unlock
    // dialog, say): every operation fails at its time-out, and the jobs that finish after their
    // callers gave up touch nothing of theirs.
    void keyringThatDoesNotAnswer() {
        if (!inScenarioProcess()) {
            runScenario(Isolation::ownKeyring);
            return;
        }

        bool pidOk = false;
        const pid_t daemon = qEnvironmentVariableIntValue("QUILLFEN_KEYRING_PID", &pidOk);
        QVERIFY2(pidOk && daemon > 0, "scripts/with-keyring gave no daemon process id");
        const QString service = uniqueService();
        KeychainCredentialStore patient(service, 60s);
        QVERIFY(await(patient.write(QStringLiteral("before"), QStringLiteral("written before"))).ok);

        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        auto resume = qScopeGuard([daemon] { ::kill(daemon, SIGCONT); });
        {
            KeychainCredentialStore hasty(service, 300ms);
            const CredentialResult written =
                await(hasty.write(QStringLiteral("during"), QStringLiteral("late")));
            QVERIFY2(!written.ok && written.error.contains(QStringLiteral("in time")),
                     qPrintable(describe(written)));
            const CredentialRead read = await(hasty.read(QStringLiteral("before")));
            QVERIFY2(!read.ok && read.error.contains(QStringLiteral("in time")), qPrintable(describe(read)));
            const CredentialResult removed = await(hasty.remove(QStringLiteral("before")));
            QVERIFY2(!removed.ok && removed.error.contains(QStringLiteral("in time")),
                     qPrintable(describe(removed)));
        }
        resume.dismiss();
        QCOMPARE(::kill(daemon, SIGCONT), 0);

        // Once it answers again, what was handed to it takes effect, in the order given.
        QCOMPARE(await(patient.read(QStringLiteral("during"))).secret, std::optional(QStringLiteral("late")));
        const CredentialRead removedMeanwhile = await(patient.read(QStringLiteral("before")));
        QVERIFY2(removedMeanwhile.ok && !removedMeanwhile.secret, qPrintable(describe(removedMeanwhile)));
        QVERIFY(await(patient.remove(QStringLiteral("during"))).ok);
    }
};

QTEST_GUILESS_MAIN(KeychainTest)
#include "tst_keychain.moc"
