// The account list with its credentials, end to end: Storage over the real
// Secret Service (the private gnome-keyring that scripts/test starts).

#include "model/KeychainCredentialStore.h"
#include "model/Storage.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace quillfen;
using quillfen::test::await;

namespace {

Account stripeAccount(const QString &name, const QString &key) {
    Account a;
    a.name = name;
    a.provider = AccountProvider::stripe;
    a.stripeRestrictedKey = key;
    return a;
}

Account paypalAccount(const QString &name, const QString &client, const QString &secret) {
    Account a;
    a.name = name;
    a.provider = AccountProvider::paypal;
    a.paypalClientId = client;
    a.paypalSecret = secret;
    return a;
}

} // namespace

class StorageKeychainTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString service;

    QString accountsPath() const { return dir.filePath(QStringLiteral("Quillfen/accounts.json")); }

    std::optional<QString> stored(KeychainCredentialStore &store, const QUuid &id, const char *field) {
        const CredentialRead read = await(store.read(Storage::credentialKey(id, QString::fromLatin1(field))));
        if (!read.ok)
            throw std::runtime_error(read.error.toStdString());
        return read.secret;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("QUILLFEN_PRIVATE_KEYRING"),
                 "this test needs the private gnome-keyring that scripts/test starts");
        QVERIFY(dir.isValid());
        // A service of its own per run, so that no item of another test or run is seen.
        service = QStringLiteral("Quillfen-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void saveLoadMigrateDelete() {
        KeychainCredentialStore store(service);
        Storage storage(dir.path(), &store);

        const Account stripe = stripeAccount(QStringLiteral("Shop"), QStringLiteral("rk_live_abc"));
        const Account paypal =
            paypalAccount(QStringLiteral("Store"), QStringLiteral("client-1"), QStringLiteral("s3cr\u00e9t"));
        QVERIFY(await(storage.saveAccounts({stripe, paypal})));

        // The file holds no credential; the keyring holds all three.
        const QByteArray file = *test::readFile(accountsPath());
        QVERIFY(!file.contains("rk_live_abc") && !file.contains("client-1") && !file.contains("s3cr"));
        QCOMPARE(stored(store, stripe.id, "stripeRestrictedKey"), QStringLiteral("rk_live_abc"));
        QCOMPARE(stored(store, paypal.id, "paypalSecret"), QStringLiteral("s3cr\u00e9t"));

        // A new run reads them back from the keyring.
        {
            KeychainCredentialStore again(service);
            Storage reopened(dir.path(), &again);
            QCOMPARE(await(reopened.loadAccounts()), (QList<Account>{stripe, paypal}));
        }

        // A file from before credentials moved out: the inline key moves into the keyring.
        QByteArray legacy = file;
        legacy.replace("\"name\":\"Shop\",", "\"name\":\"Shop\",\"stripeRestrictedKey\":\"rk_live_new\",");
        QVERIFY(legacy.contains("rk_live_new"));
        test::writeFile(accountsPath(), legacy);
        const QList<Account> migrated = await(storage.loadAccounts());
        QCOMPARE(migrated.at(0).stripeRestrictedKey, QStringLiteral("rk_live_new"));
        QVERIFY(!test::readFile(accountsPath())->contains("rk_live_new"));
        QCOMPARE(stored(store, stripe.id, "stripeRestrictedKey"), QStringLiteral("rk_live_new"));

        // Removing an account removes its items; the other account keeps its own.
        QVERIFY(await(storage.saveAccounts({migrated.at(1)})));
        QCOMPARE(stored(store, stripe.id, "stripeRestrictedKey"), std::nullopt);
        QCOMPARE(stored(store, paypal.id, "paypalClientId"), QStringLiteral("client-1"));
        QVERIFY(await(storage.saveAccounts({})));
        QCOMPARE(stored(store, paypal.id, "paypalClientId"), std::nullopt);
        QCOMPARE(stored(store, paypal.id, "paypalSecret"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(StorageKeychainTest)
#include "tst_storage_keychain.moc"
