// The engine over the real Secret Service when the keyring is slow or does not
// answer: a stopped gnome-keyring daemon stands for one that waits on an unlock
// prompt. Stopping the daemon would stall every other test that shares it, so
// each case runs in a process of its own with a keyring of its own
// (scripts/with-keyring).

#include "EngineRig.h"
#include "StripeBook.h"
#include "model/KeychainCredentialStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace quillfen;
using namespace quillfen::test;
using namespace std::chrono_literals;

namespace {

// Carries the name of the test function that a child process is to execute; runScenario() sets it
// and inScenarioProcess() compares it.
constexpr char scenarioVariable[] = "QUILLFEN_ENGINE_KEYRING_SCENARIO";
const QDateTime now = utc("2024-05-15T12:00:00Z");

// True only in a child started for the function now running. In the parent the variable is unset
// and reads as an empty string, which equals no function name, so the case is handed to
// runScenario(); in the child the match keeps it from starting yet another process.
bool inScenarioProcess() {
    return qEnvironmentVariable(scenarioVariable) == QLatin1String(QTest::currentTestFunction());
}

// Gives 0 when the variable is unset or not a number. Callers must insist on a value above 0
// before signalling: kill() with 0 addresses the caller's whole process group, so SIGSTOP would
// freeze the test itself.
pid_t keyringDaemon() {
    bool ok = false;
    const pid_t daemon = qEnvironmentVariableIntValue("QUILLFEN_KEYRING_PID", &ok);
    return ok ? daemon : 0;
}

QString uniqueService() {
    return QStringLiteral("QuillfenEngineTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QList<QString> names(const QList<Account> &accounts) {
    QList<QString> result;
    for (const Account &account : accounts)
        result.append(account.name);
    return result;
}

// The real store, with a count of the reads that reached it.
class CountingStore : public CredentialStore {
public:
    explicit CountingStore(KeychainCredentialStore &store) : store_(store) {}
    QCoro::Task<CredentialResult> write(QString key, QString secret) override {
        return store_.write(std::move(key), std::move(secret));
    }
    QCoro::Task<CredentialRead> read(QString key) override {
        // Counted before the call is passed on, so a read that fails or times out counts too.
        ++reads;
        return store_.read(std::move(key));
    }
    QCoro::Task<CredentialResult> remove(QString key) override { return store_.remove(std::move(key)); }

    int reads = 0;

private:
    // Not owned: the wrapped store has to outlive this one, so the test declares it first.
    KeychainCredentialStore &store_;
};

} // namespace

// Each case has two roles. In the process started by hand it only launches itself again through
// runScenario(); in that child it executes the body against a daemon it may stop.
class EngineKeyringTest : public QObject {
    Q_OBJECT

    // Runs the current test function in this binary again, inside a private keyring.
    void runScenario() {
        const QString script =
            QDir::cleanPath(QStringLiteral(QUILLFEN_FIXTURES "/../../scripts/with-keyring"));
        QVERIFY2(QFileInfo(script).isExecutable(), "scripts/with-keyring is missing");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The name travels twice: the argument below makes QtTest run just this function, and the
        // variable makes that function execute its body.
        environment.insert(QString::fromLatin1(scenarioVariable),
                           QString::fromLatin1(QTest::currentTestFunction()));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(script, {QCoreApplication::applicationFilePath(),
                             QString::fromLatin1(QTest::currentTestFunction())});
        // A failed check here returns from this helper only. The failure is still recorded against
        // the current test function, and the callers return right after the call.
        QVERIFY2(child.waitForStarted(), "scripts/with-keyring did not start");
        // A guard that turns a hang into a failure, not a speed check.
        if (!child.waitForFinished(240000)) {
            // Killed and then waited for, so that the process has ended and its output so far can
            // go into the failure message.
            child.kill();
            child.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("the case hung:\n") + QString::fromUtf8(child.readAll())));
        }
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("in a process of its own:\n") + output));
        // Exit code 0 is not enough, since a run that skips the case also ends with it. The
        // function name is part of the search because initTestCase prints a PASS line of its own.
        QVERIFY2(output.contains(QStringLiteral("PASS   : EngineKeyringTest::") + QTest::currentTestFunction()),
                 qPrintable(QStringLiteral("the child did not run the case:\n") + output));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("QUILLFEN_PRIVATE_KEYRING"),
                 "this test needs the private gnome-keyring that scripts/test starts");
    }

    // The account editor's Save, the delete button and a refresh while the
    // start-up still waits for the keyring: the changes apply to the stored
    // list once it is read, and the refresh leaves the stored history alone.
    void changesDuringASlowStartUpApplyToTheStoredList() {
        if (!inScenarioProcess()) {
            runScenario();
            return;
        }
        const pid_t daemon = keyringDaemon();
        QVERIFY2(daemon > 0, "scripts/with-keyring gave no daemon process id");
        KeychainCredentialStore keychain(uniqueService(), 60s);
        EngineRig rig(now, QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                      {std::chrono::minutes(10), std::chrono::minutes(10)}, &keychain);
        const Account alpha = stripeAccount("Alpha");
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({alpha, shop});
        rig.storeFeed({makeEvent("stored", now.addDays(-40), RevenueKind::new_, 10, alpha.id)});
        rig.storeSyncState({{alpha.id, now.addSecs(-3600)}});
        // Taken before the engine exists, to compare the files byte for byte at the end.
        const QByteArray feed = *rig.file(Storage::feedFile);
        const QByteArray syncState = *rig.file(Storage::syncStateFile);
        RevenueEngine &engine = rig.makeEngine();

        // A stopped process keeps its bus connection, so calls to it stay unanswered instead of
        // failing at once.
        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        // Wakes the daemon when a check below returns early. On the normal path it is dismissed
        // first, so that the result of the explicit SIGCONT can be checked.
        auto resume = qScopeGuard([daemon] { ::kill(daemon, SIGCONT); });
        auto starting = engine.start(RevenueEngine::StartOptions{false});
        // Proves that the start-up is suspended, so the calls below really arrive in the middle of
        // it.
        QVERIFY(!starting.isReady());
        QVERIFY(!engine.isStarted());
        const Account added = stripeAccount("Added");
        auto adding = engine.upsertAccount(added);
        auto removing = engine.removeAccount(shop);
        auto refreshing = engine.refresh();
        engine.triggerRefresh();
        // The daemon is still stopped here: the refresh has to finish without waiting for the
        // start-up.
        QVERIFY(waitUntil([&] { return refreshing.isReady(); }));
        resume.dismiss();
        QCOMPARE(::kill(daemon, SIGCONT), 0);

        await(std::move(starting));
        QVERIFY(await(std::move(adding)));
        QVERIFY(await(std::move(removing)));
        // The stored list was Alpha, Shop; adding appends Added and removing takes out Shop, which
        // leaves Alpha, Added.
        QCOMPARE(engine.accounts(), (QList<Account>{alpha, added}));
        QCOMPARE(names(await(rig.storage.loadAccounts())), (QList<QString>{"Alpha", "Added"}));
        const CredentialRead alphaKey =
            await(keychain.read(Storage::credentialKey(alpha.id, "stripeRestrictedKey")));
        QCOMPARE(alphaKey.secret, std::optional(alpha.stripeRestrictedKey));
        const CredentialRead shopSecret = await(keychain.read(Storage::credentialKey(shop.id, "paypalSecret")));
        // A successful read without a secret means the entry is gone; a failed read would have no
        // secret either, hence the check of ok.
        QVERIFY(shopSecret.ok && !shopSecret.secret);
        QCOMPARE(rig.file(Storage::feedFile), feed);
        QCOMPARE(rig.file(Storage::syncStateFile), syncState);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // A keyring that does not answer costs one time-out at start-up, not one
    // per key; the refresh asks again, says what is wrong while it still does
    // not answer, and loads once it does.
    void keyringThatDoesNotAnswer() {
        if (!inScenarioProcess()) {
            runScenario();
            return;
        }
        const pid_t daemon = keyringDaemon();
        QVERIFY2(daemon > 0, "scripts/with-keyring gave no daemon process id");
        const QString service = uniqueService();
        KeychainCredentialStore keychain(service);
        CountingStore counting(keychain);
        EngineRig rig(now, QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                      {std::chrono::minutes(10), std::chrono::minutes(10)}, &counting);
        const Account alpha = stripeAccount("Alpha");
        const Account beta = stripeAccount("Beta");
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({alpha, beta, shop});
        StripeBook book;
        book.events.insert(paidType, {envelope(paidType, "evt_1", now.toSecsSinceEpoch() - 60,
                                               invoice("in_1", 2900, "usd"))});
        serveStripe(rig.server, book);
        rig.servePayPal({{"Shop", {}}});

        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        auto resume = qScopeGuard([daemon] { ::kill(daemon, SIGCONT); });
        RevenueEngine &engine = rig.start();
        // Three accounts need more than one secret, yet the start-up gives up after the first
        // unanswered read.
        QCOMPARE(counting.reads, 1);
        // The accounts stay listed, only without their secrets.
        for (const Account &account : engine.accounts())
            QVERIFY(account.stripeRestrictedKey.isEmpty() && account.paypalSecret.isEmpty());

        rig.refresh();
        // One more read, 1 + 1 = 2: the refresh tries again and also stops at the first silence.
        QCOMPARE(counting.reads, 2);
        const QString error = engine.lastError().value_or(QString());
        // One failed read, but the message appears once for each of the three accounts.
        QCOMPARE(error.count(QStringLiteral("keyring is locked or not answering")), 3);
        // A key that could not be read must not be reported as one that was never entered.
        QVERIFY2(!error.contains(QStringLiteral("No Stripe API key")), qPrintable(error));
        QVERIFY(rig.server.requests().isEmpty());

        resume.dismiss();
        QCOMPARE(::kill(daemon, SIGCONT), 0);
        // The same engine, not restarted: this refresh has to load the secrets and then fetch with
        // them.
        rig.refresh();
        QCOMPARE(engine.lastError(), std::nullopt);
        QCOMPARE(engine.accounts().size(), 3);
        QCOMPARE(engine.accounts().at(0).stripeRestrictedKey, alpha.stripeRestrictedKey);
        QCOMPARE(engine.accounts().at(1).stripeRestrictedKey, beta.stripeRestrictedKey);
        QCOMPARE(engine.accounts().at(2).paypalClientId, shop.paypalClientId);
        QCOMPARE(engine.accounts().at(2).paypalSecret, shop.paypalSecret);
        // Collects the keys that arrived at the server, which shows that the loaded secrets are
        // used in requests and not just present in the list. An account may send several requests,
        // so only presence is checked.
        QStringList keys;
        for (const RecordedRequest &request : rig.server.requestsTo(stripeEventsPath))
            keys.append(stripeKeyOf(request));
        QVERIFY(keys.contains(alpha.stripeRestrictedKey) && keys.contains(beta.stripeRestrictedKey));
        QCOMPARE(rig.server.requestsTo("/v1/oauth2/token").size(), 1);
    }
};

QTEST_GUILESS_MAIN(EngineKeyringTest)
#include "tst_engine_keyring.moc"
