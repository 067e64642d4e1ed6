/*
 * Runs Storage against a temporary folder and an in-memory credential store, checking results,
 * file bytes, file modes and the order of credential calls. Account data is split: accounts.json
 * holds the plain fields, while keys and secrets go to the store under an id/field key. A save
 * writes credentials first, then the file, then removes credentials no longer wanted, so a failure
 * part way loses nothing already stored. Several tests break one of those steps and look at what
 * remains. The later tests overlap asynchronous calls to show that a queue runs them one after
 * another.
 */
#include "model/MemoryCredentialStore.h"
#include "model/ModelJson.h"
#include "model/SerialQueue.h"
#include "model/Storage.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <limits>

using namespace quillfen;
using namespace std::chrono_literals;
using quillfen::test::await;
using quillfen::test::readFile;
using quillfen::test::writeFile;

namespace {

// The ids are spelled in upper case because that is the form expected in credential keys, icon
// names and rewritten files, whereas QUuid::toString gives lower case. Equality of QUuid values
// ignores the spelling, so letter case has to be checked on bytes or strings.
const QUuid idA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
const QUuid idB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));
const QUuid idC = QUuid::fromString(QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003"));

// Times are fixed to UTC so that comparisons after a save and load do not depend on the time zone
// of the machine running the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

Account stripeAccount(const QUuid &id, const QString &name, const QString &key) {
    Account a;
    a.id = id;
    a.name = name;
    a.provider = AccountProvider::stripe;
    a.stripeRestrictedKey = key;
    return a;
}

// A PayPal account carries two credentials against one for Stripe, which lets a test refuse the
// second write after the first has succeeded.
Account paypalAccount(const QUuid &id, const QString &name, const QString &client, const QString &secret) {
    Account a;
    a.id = id;
    a.name = name;
    a.provider = AccountProvider::paypal;
    a.paypalClientId = client;
    a.paypalSecret = secret;
    a.paypalLive = true;
    return a;
}

// Expected keys come from Storage's own function, so most tests would not notice a change of key
// format. accountsRoundTrip compares one key with literal text to pin the format down.
QString key(const QUuid &id, const char *field) {
    return Storage::credentialKey(id, QString::fromLatin1(field));
}

// On a file owned by the running user, Qt also reports ReadUser and WriteUser, so an unmasked 0600
// file would not equal mode0600. Each call builds a new QFileInfo, so a mode cached before a write
// cannot be returned.
QFile::Permissions modeOf(const QString &path) {
    // The permission bits alone, without Qt's "user" duplicates.
    return QFileInfo(path).permissions() &
           (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
            QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// These are compared for equality, so an extra group or other bit fails a test just as a missing
// owner bit does.
constexpr QFile::Permissions mode0600 = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions mode0700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The amount fills two fields of the event, so passing NaN puts a number that JSON cannot express
// in both. The id and amount are what tell two events apart in a list comparison.
PaymentEvent feedEvent(const QString &id, double amount) {
    return PaymentEvent{id,     utc(2024, 5, 1),        amount,    "usd",        amount,      idA,
                        "Shop", RevenueKind::recurring, "Renewal", std::nullopt, std::nullopt};
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each data row, so
// no files, credentials or log entries carry over from one test to the next.
class StorageTest : public QObject {
    Q_OBJECT

    QTemporaryDir *dir = nullptr;
    // The data root handed to Storage; folder is the Quillfen directory that Storage creates
    // inside it.
    QString root;
    QString folder;
    // Owned by the fixture, not by Storage. Tests keep using it directly to plant credentials,
    // refuse reads or writes, slow calls down and read the log.
    MemoryCredentialStore *store = nullptr;
    Storage *storage = nullptr;

    // Gives the expected location by plain joining, without asking Storage, so it creates nothing
    // and can check Storage's own answers.
    QString path(const char *name) const { return folder + "/" + QString::fromLatin1(name); }

private Q_SLOTS:
    void init() {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        root = dir->filePath("share"); // not there yet: created on first use
        folder = root + "/Quillfen";
        // Created before storage, which is given the pointer.
        store = new MemoryCredentialStore;
        storage = new Storage(root, store);
    }
    // Deletion runs in reverse order of creation: storage goes before the store it was given, and
    // the temporary directory, whose destructor erases the files, goes last.
    void cleanup() {
        delete storage;
        delete store;
        delete dir;
    }

    void firstStart() {
        QVERIFY(!QFileInfo::exists(root));
        // Asking for the path has a side effect: both the missing data root and the folder below
        // it are created, the folder with mode 0700.
        QCOMPARE(*storage->fileURL(), path("accounts.json"));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), mode0700);

        QVERIFY(await(storage->loadAccounts()).isEmpty());
        // The caller's defaults are the value returned when no file exists. The status tells that
        // case apart from a file that really holds the same values.
        const auto preferences =
            storage->loadPreferences(Preferences::defaults(utc(2024, 1, 1), QTimeZone::utc()));
        QCOMPARE(preferences.status, LoadStatus::missing);
        QCOMPARE(preferences.value, Preferences::defaults(utc(2024, 1, 1), QTimeZone::utc()));
        QCOMPARE(storage->loadPreferences().status, LoadStatus::missing);
        QCOMPARE(storage->loadSyncState().status, LoadStatus::missing);
        QVERIFY(storage->loadSyncState().value.isEmpty());
        QCOMPARE(storage->loadAchievements().status, LoadStatus::missing);
        QCOMPARE(storage->loadAchievements().value, AchievementsState());
        QCOMPARE(storage->loadFeed().status, LoadStatus::missing);
        QVERIFY(storage->loadFeed().value.isEmpty());
        // Loading must not create files: after all the loads above the folder is still empty.
        QVERIFY(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        // The first refresh without accounts writes an empty feed.
        QVERIFY(storage->saveFeed({}));
        // An empty list is still written as a file, so the next load reports ok instead of
        // missing. That is how an empty feed differs from one never saved.
        QCOMPARE(*readFile(path("feed.json")), QByteArray("[]"));
        QCOMPARE(modeOf(path("feed.json")), mode0600);
        QCOMPARE(storage->loadFeed().status, LoadStatus::ok);
        // Neither the account load without a file nor the feed calls reached the credential store.
        QVERIFY(store->log.isEmpty());
    }

    void locations() {
        // Only the path is checked here; iconsDir below also has to create its directory.
        QCOMPARE(*storage->location("feed.json"), path("feed.json"));
        QCOMPARE(*storage->iconsDir(), path("icons"));
        QVERIFY(QFileInfo(path("icons")).isDir());
        // An existing folder keeps the mode it has.
        QFile::setPermissions(folder, mode0700 | QFile::ReadGroup | QFile::ExeGroup);
        // Called for its side effect of making sure the folder exists. The added group bits
        // survive, so 0700 is applied when the folder is created and not enforced afterwards.
        storage->fileURL();
        QCOMPARE(modeOf(folder), mode0700 | QFile::ReadGroup | QFile::ExeGroup);
        // Every use creates the folder again.
        QVERIFY(QDir(folder).removeRecursively());
        // The folder was deleted while this Storage was in use, so the save succeeds only if
        // existence is checked per call and not remembered from the first one.
        QVERIFY(storage->saveSyncState({}));
        QCOMPARE(*readFile(path("sync_state.json")), QByteArray("{}"));
        // The real location depends on the machine and user, so the test asks no more than that
        // there is one.
        QCOMPARE(Storage::standardDataRoot().isEmpty(), false);
    }

    // With no data root there is no path to offer: the path functions return nothing, loads report
    // missing, and saves return false.
    void noLocation() {
        Storage nowhere(QString(), store);
        QVERIFY(!nowhere.fileURL());
        QVERIFY(!nowhere.location("feed.json"));
        QVERIFY(!nowhere.iconsDir());
        QCOMPARE(nowhere.loadFeed().status, LoadStatus::missing);
        QCOMPARE(nowhere.loadSyncState().status, LoadStatus::missing);
        QCOMPARE(nowhere.loadPreferences().status, LoadStatus::missing);
        QCOMPARE(nowhere.loadAchievements().status, LoadStatus::missing);
        QVERIFY(!nowhere.saveFeed({}));
        QVERIFY(!nowhere.savePreferences(Preferences()));
        QVERIFY(!nowhere.saveAchievements({}));
        QVERIFY(!nowhere.saveSyncState({}));
        QVERIFY(await(nowhere.loadAccounts()).isEmpty());
        // The location is checked before any credential is written. Compare
        // fileWriteFailureRemovesNothing, where a path exists but writing fails, and the
        // credential has already been stored by then.
        QVERIFY(!await(nowhere.saveAccounts({stripeAccount(idA, "A", "rk_a")})));
        QVERIFY(store->items.isEmpty()); // nothing stored for a file that cannot be written
    }

    void folderCannotBeCreated() {
        // A regular file takes the name of the data root, so no directory can be made below it.
        // The path is still returned, and the trouble shows up when something is saved.
        writeFile(root, "a file where the data root should be");
        QCOMPARE(*storage->fileURL(), path("accounts.json")); // the failure is ignored
        QVERIFY(!storage->saveFeed({}));
        // Nothing can exist beneath a regular file, so this counts as missing, not unreadable.
        QCOMPARE(storage->loadFeed().status, LoadStatus::missing);
        QVERIFY(!await(storage->saveAccounts({stripeAccount(idA, "A", "rk_a")})));
        QVERIFY(await(storage->loadAccounts()).isEmpty());
    }

    // The rows cover different kinds of damage: "text" and null parse as JSON values but are
    // neither array nor object, and the last row stops inside an object. The empty row shows that
    // a file of zero bytes is unreadable, not missing.
    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("{{{");
        QTest::newRow("wrong type") << QByteArray("\"text\"");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"in_1\"");
    }
    void unreadableFiles() {
        QFETCH(QByteArray, bytes);
        // The same bytes go into all five files, so each loader meets every kind of damage.
        // Storage has not been called yet, so the folder comes from writeFile.
        for (const char *name :
             {"preferences.json", "feed.json", "achievements.json", "sync_state.json", "accounts.json"})
            writeFile(path(name), bytes);
        const Preferences fallback = Preferences::defaults(utc(2024, 1, 1), QTimeZone::utc());
        const auto preferences = storage->loadPreferences(fallback);
        // A damaged file yields the same fallback value as a missing one; the status is the sole
        // difference for the caller.
        QCOMPARE(preferences.status, LoadStatus::unreadable);
        QCOMPARE(preferences.value, fallback);
        QCOMPARE(storage->loadFeed().status, LoadStatus::unreadable);
        QVERIFY(storage->loadFeed().value.isEmpty());
        QCOMPARE(storage->loadAchievements().status, LoadStatus::unreadable);
        QCOMPARE(storage->loadAchievements().value, AchievementsState());
        QCOMPARE(storage->loadSyncState().status, LoadStatus::unreadable);
        QVERIFY(storage->loadSyncState().value.isEmpty());
        QVERIFY(await(storage->loadAccounts()).isEmpty());
        // The damaged bytes stay in place after a load. Setting them aside is left to the next
        // save, as unreadableAccountsFileIsKept shows.
        QCOMPARE(*readFile(path("accounts.json")), bytes); // loading writes nothing
    }

    // A directory bearing the file's name does exist, so loading reports unreadable instead of
    // missing, and the feed save fails because it cannot replace the directory.
    void folderInPlaceOfFile() {
        QVERIFY(QDir().mkpath(path("feed.json")));
        QVERIFY(QDir().mkpath(path("accounts.json")));
        QCOMPARE(storage->loadFeed().status, LoadStatus::unreadable);
        QVERIFY(await(storage->loadAccounts()).isEmpty());
        QVERIFY(!storage->saveFeed({feedEvent("a", 1)}));
    }

    void preferencesWithOneKeyMissing() {
        Preferences p = Preferences::defaults(utc(2024, 3, 1), QTimeZone::utc());
        p.dashboardCurrency = "EUR";
        QVERIFY(storage->savePreferences(p));
        QCOMPARE(storage->loadPreferences().value, p);
        QCOMPARE(storage->loadPreferences().status, LoadStatus::ok);
        QByteArray bytes = *readFile(path("preferences.json"));
        // Relies on compact JSON with a comma after the value. If the text were not found, replace
        // would change nothing and the status check below would fail, so the test cannot pass by
        // accident.
        bytes.replace("\"showPayouts\":true,", "");
        writeFile(path("preferences.json"), bytes);
        const auto read = storage->loadPreferences(Preferences::defaults(utc(2020, 1, 1), QTimeZone::utc()));
        QCOMPARE(read.status, LoadStatus::unreadable);
        // One missing key rejects the whole file. EUR is still in the bytes, yet the result is USD
        // from the defaults, so values are not merged key by key.
        QCOMPARE(read.value.dashboardCurrency, QStringLiteral("USD"));
    }

    void syncStateCases() {
        const SyncState state{{idA, utc(2024, 5, 1, 10)}, {idB, utc(2024, 5, 2, 11)}};
        QVERIFY(storage->saveSyncState(state));
        QCOMPARE(modeOf(path("sync_state.json")), mode0600);
        QCOMPARE(storage->loadSyncState().value, state);
        QCOMPARE(storage->loadSyncState().status, LoadStatus::ok);

        // A key that is not a UUID is skipped and the rest is kept, and a lower-case id is
        // accepted. Of the two entries here, one is returned.
        writeFile(path("sync_state.json"),
                  R"({"nope":"2024-05-01T00:00:00Z","aaaaaaaa-0000-4000-8000-000000000001":)"
                  R"("2024-05-01T00:00:00Z"})");
        QCOMPARE(storage->loadSyncState().value, (SyncState{{idA, utc(2024, 5, 1)}}));

        // A bad value is treated more strictly than a bad key: the number makes the whole file
        // unreadable, and even the valid first entry is dropped.
        writeFile(path("sync_state.json"),
                  R"({"AAAAAAAA-0000-4000-8000-000000000001":"2024-05-01T00:00:00Z",)"
                  R"("BBBBBBBB-0000-4000-8000-000000000002":1714521600})");
        QCOMPARE(storage->loadSyncState().status, LoadStatus::unreadable);
        QVERIFY(storage->loadSyncState().value.isEmpty());

        // Valid JSON of the wrong shape: sync state has to be an object, even when empty.
        writeFile(path("sync_state.json"), "[]");
        QCOMPARE(storage->loadSyncState().status, LoadStatus::unreadable);

        QVERIFY(storage->saveSyncState({}));
        QCOMPARE(*readFile(path("sync_state.json")), QByteArray("{}"));
        QCOMPARE(storage->loadSyncState().status, LoadStatus::ok);
    }

    void feedAndAchievementsRoundTrip() {
        const QList<PaymentEvent> feed{feedEvent("a", 1), feedEvent("b", 2.5)};
        QVERIFY(storage->saveFeed(feed));
        QCOMPARE(storage->loadFeed().value, feed);
        AchievementsState state;
        state.achievements = {{AchievementPeriod::week, 500, utc(2024, 4, 1)}};
        // 612.5, like 2.5 in the feed above, is exact in binary, so the equality checks involve no
        // rounding.
        state.bestWeekUSD = 612.5;
        state.bestWeekStartDate = utc(2024, 3, 25);
        QVERIFY(storage->saveAchievements(state));
        QCOMPARE(storage->loadAchievements().value, state);
        QCOMPARE(modeOf(path("achievements.json")), mode0600);
    }

    void writesAreMode0600() {
        writeFile(path("preferences.json"), "old");
        // Starts from mode 0644 to show that a save tightens an existing file as well, and does
        // not carry over the old mode.
        QFile::setPermissions(path("preferences.json"), mode0600 | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(storage->savePreferences(Preferences()));
        QCOMPARE(modeOf(path("preferences.json")), mode0600);
        QVERIFY(await(storage->saveAccounts({stripeAccount(idA, "A", "rk_a")})));
        QCOMPARE(modeOf(path("accounts.json")), mode0600);
        // Nothing is left behind by the atomic replacement.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"accounts.json", "preferences.json"}));
    }

    void encodingFailureKeepsOldContent() {
        QVERIFY(storage->saveFeed({feedEvent("a", 1)}));
        const QByteArray before = *readFile(path("feed.json"));
        // The first event is valid and the second is not. One value that cannot be encoded rejects
        // the whole list before the file is touched, so no partial list is written.
        QVERIFY(!storage->saveFeed(
            {feedEvent("a", 1), feedEvent("b", std::numeric_limits<double>::quiet_NaN())}));
        QCOMPARE(*readFile(path("feed.json")), before);

        AchievementsState state;
        QVERIFY(storage->saveAchievements(state));
        const QByteArray stateBefore = *readFile(path("achievements.json"));
        // JSON has no form for infinity either, so the earlier state must stay on disk byte for
        // byte.
        state.bestDayUSD = std::numeric_limits<double>::infinity();
        QVERIFY(!storage->saveAchievements(state));
        QCOMPARE(*readFile(path("achievements.json")), stateBefore);

        Preferences p = Preferences::defaults(utc(2024, 1, 1), QTimeZone::utc());
        QVERIFY(storage->savePreferences(p));
        const QByteArray prefsBefore = *readFile(path("preferences.json"));
        // Year 10000 does not fit the four-digit year of the ISO date format, so this date is
        // valid in memory but cannot be written.
        p.customRangeStart = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
        QVERIFY(!storage->savePreferences(p));
        QCOMPARE(*readFile(path("preferences.json")), prefsBefore);

        // An invalid date fails in the same way. There was no earlier file here, so none may
        // appear, not even an empty one.
        QVERIFY(!storage->saveSyncState({{idA, QDateTime()}}));
        QVERIFY(!QFileInfo::exists(path("sync_state.json")));
    }

    void accountsRoundTrip() {
        Account a = stripeAccount(idA, "Stripe shop", "rk_live_a");
        a.websiteDomain = "shop.example";
        a.stripeAccountId = "acct_1";
        const Account b = paypalAccount(idB, "PayPal shop", "client_b", "secret_b");
        QVERIFY(await(storage->saveAccounts({a, b})));

        const QByteArray file = *readFile(path("accounts.json"));
        // Neither the values nor the field names of the credentials may reach the file. The PayPal
        // client id counts as a credential here, just like the secret.
        QVERIFY(!file.contains("rk_live_a") && !file.contains("client_b") && !file.contains("secret_b"));
        QVERIFY(!file.contains("stripeRestrictedKey") && !file.contains("paypalSecret"));
        // Fields left empty get no entry: two accounts with three credential fields each give
        // three items, not six.
        QCOMPARE(store->items, (QMap<QString, QString>{{key(idA, "stripeRestrictedKey"), "rk_live_a"},
                                                       {key(idB, "paypalClientId"), "client_b"},
                                                       {key(idB, "paypalSecret"), "secret_b"}}));
        // Pins the key format as text: upper-case id without braces, a slash, then the field name.
        // Changing it would leave credentials stored earlier out of reach.
        QCOMPARE(key(idA, "paypalSecret"),
                 QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001/paypalSecret"));

        // The load has to join both halves again, the plain fields from the file and the
        // credentials from the store.
        QCOMPARE(await(storage->loadAccounts()), (QList<Account>{a, b}));
    }

    void emptiedCredentialIsRemoved() {
        const Account b = paypalAccount(idB, "PayPal", "client_b", "secret_b");
        QVERIFY(await(storage->saveAccounts({b})));
        Account cleared = b;
        // An empty field in a saved account means that the user cleared it, so its stored item is
        // removed while the client id stays.
        cleared.paypalSecret.clear();
        QVERIFY(await(storage->saveAccounts({cleared})));
        QCOMPARE(store->items, (QMap<QString, QString>{{key(idB, "paypalClientId"), "client_b"}}));
        QCOMPARE(await(storage->loadAccounts()), QList<Account>{cleared});
    }

    void removedAccountLosesItsCredentials() {
        const Account a = stripeAccount(idA, "A", "rk_a");
        const Account b = paypalAccount(idB, "B", "client_b", "secret_b");
        QVERIFY(await(storage->saveAccounts({a, b})));
        QVERIFY(storage->saveSyncState({{idA, utc(2024, 5, 1)}, {idB, utc(2024, 5, 1)}}));
        // The icon is named by the upper-case id, matching the literal path checked below;
        // toString alone would give lower case and another file name on case-sensitive systems.
        writeFile(*storage->iconsDir() + "/" + idB.toString(QUuid::WithoutBraces).toUpper() + ".png", "png");

        // B is no longer in the list, so the save has to find it in the previous accounts file and
        // remove its credentials by itself.
        QVERIFY(await(storage->saveAccounts({a})));
        QCOMPARE(store->items, (QMap<QString, QString>{{key(idA, "stripeRestrictedKey"), "rk_a"}}));
        QCOMPARE(await(storage->loadAccounts()), QList<Account>{a});
        // Its sync date and icon stay.
        QVERIFY(storage->loadSyncState().value.contains(idB));
        QVERIFY(QFileInfo::exists(path("icons") + "/BBBBBBBB-0000-4000-8000-000000000002.png"));

        // Saving no accounts removes the last credential and leaves an empty array, not a missing
        // file.
        QVERIFY(await(storage->saveAccounts({})));
        QVERIFY(store->items.isEmpty());
        QCOMPARE(*readFile(path("accounts.json")), QByteArray("[]"));
    }

    void refusedCredentialLeavesFileAndStore() {
        const Account a = stripeAccount(idA, "A", "rk_a");
        const Account b = paypalAccount(idB, "B", "client_b", "secret_b");
        QVERIFY(await(storage->saveAccounts({a, b})));
        const QByteArray fileBefore = *readFile(path("accounts.json"));

        // B is removed and C is added with an emptied credential of A: C's second
        // credential is refused.
        Account changedA = a;
        changedA.stripeRestrictedKey.clear();
        const Account c = paypalAccount(idC, "C", "client_c", "secret_c");
        // Refuses a single key, so the write of C's client id succeeds first and the save fails
        // half way through the new credentials.
        store->refusedWriteKeys = {key(idC, "paypalSecret")};
        // Clears the entries of the first save, so the comparison below covers the failing save
        // alone.
        store->log.clear();
        QVERIFY(!await(storage->saveAccounts({changedA, c})));

        QCOMPARE(*readFile(path("accounts.json")), fileBefore);
        // The save stops at the first refusal: one write, one refused write and no removal. C's
        // client id is not taken back out, while the file still lists A and B.
        QCOMPARE(store->log, (QStringList{"write " + key(idC, "paypalClientId") + "=client_c",
                                          "refused write " + key(idC, "paypalSecret")}));
        // Nothing was removed: A's key and B's credentials are all still there.
        QCOMPARE(store->items.value(key(idA, "stripeRestrictedKey")), QStringLiteral("rk_a"));
        QCOMPARE(store->items.value(key(idB, "paypalSecret")), QStringLiteral("secret_b"));
        store->refusedWriteKeys.clear();
        QCOMPARE(await(storage->loadAccounts()), (QList<Account>{a, b}));

        // Now every write is refused, so the save fails before reaching the file, which keeps its
        // old bytes.
        store->refuseWrites = true;
        QVERIFY(!await(storage->saveAccounts({a, b, c})));
        QCOMPARE(*readFile(path("accounts.json")), fileBefore);
    }

    void fileWriteFailureRemovesNothing() {
        // A file where the data root should be: the folder cannot be made, so no file can be written.
        writeFile(root, "blocks the folder");
        // An item for a field this Stripe account leaves empty. A save that got past the file step
        // would remove it, so its survival shows that removals wait for the file.
        store->items.insert(key(idA, "paypalSecret"), "stale");
        QVERIFY(!await(storage->saveAccounts({stripeAccount(idA, "A", "rk_a")})));
        // The credential went in first; the emptied one was not removed, as the file was never written.
        QCOMPARE(store->items, (QMap<QString, QString>{{key(idA, "stripeRestrictedKey"), "rk_a"},
                                                       {key(idA, "paypalSecret"), "stale"}}));
    }

    void unreadableFileThatCannotBeKeptIsNotOverwritten() {
        const Account a = stripeAccount(idA, "A", "rk_a");
        const Account b = stripeAccount(idB, "B", "rk_b");
        QVERIFY(await(storage->saveAccounts({a, b})));
        // Neither copied nor moved aside: a folder in place of the file, and a full folder in place of the
        // copy.
        QVERIFY(QFile::remove(path("accounts.json")));
        QVERIFY(QDir().mkpath(path("accounts.json")));
        // The file inside keeps this directory from being empty, so a rename cannot simply replace
        // it.
        writeFile(path("accounts.json.unreadable") + "/inside", "x");
        // Content that cannot be read might still matter, so the save refuses instead of
        // overwriting what it could not set aside. B's credential stays too, although B is not in
        // the new list.
        QVERIFY(!await(storage->saveAccounts({a})));
        QVERIFY(QFileInfo(path("accounts.json")).isDir());
        QCOMPARE(store->items.value(key(idB, "stripeRestrictedKey")), QStringLiteral("rk_b"));

        // A folder in place of the file with room beside it is moved aside.
        QVERIFY(QDir(path("accounts.json.unreadable")).removeRecursively());
        QVERIFY(await(storage->saveAccounts({a})));
        QVERIFY(QFileInfo(path("accounts.json.unreadable")).isDir());
        QCOMPARE(await(storage->loadAccounts()), QList<Account>{a});
    }

    void noStoreRefusesSave() {
        Storage noStore(root, nullptr);
        // With a credential to store and nowhere to put it, the save fails before the file is
        // written, so no account is recorded whose key was lost.
        QVERIFY(!await(noStore.saveAccounts({stripeAccount(idA, "A", "rk_a")})));
        QVERIFY(!QFileInfo::exists(path("accounts.json")));
        // An account without credentials needs no store.
        QVERIFY(await(noStore.saveAccounts({stripeAccount(idA, "A", "")})));
    }

    void inlineCredentialsMove() {
        // The file still holds credentials inline. A has a lower-case id and a key; B has a client
        // id and an empty secret, whose real value is planted in the store below.
        writeFile(
            path("accounts.json"),
            R"([{"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"A","provider":"stripe","paypalLive":false,)"
            R"("enabled":true,"stripeRestrictedKey":"rk_inline"},)"
            R"({"id":"BBBBBBBB-0000-4000-8000-000000000002","name":"B","provider":"paypal","paypalLive":true,)"
            R"("enabled":false,"paypalClientId":"client_inline","paypalSecret":""}])");
        store->items.insert(key(idB, "paypalSecret"), "secret_stored");

        const QList<Account> accounts = await(storage->loadAccounts());
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts[0].stripeRestrictedKey, QStringLiteral("rk_inline"));
        QCOMPARE(accounts[1].paypalClientId, QStringLiteral("client_inline"));
        QCOMPARE(accounts[1].paypalSecret,
                 QStringLiteral("secret_stored")); // empty inline: read from the store
        QVERIFY(!accounts[1].enabled);

        QCOMPARE(store->items, (QMap<QString, QString>{{key(idA, "stripeRestrictedKey"), "rk_inline"},
                                                       {key(idB, "paypalClientId"), "client_inline"},
                                                       {key(idB, "paypalSecret"), "secret_stored"}}));
        const QByteArray file = *readFile(path("accounts.json"));
        // After the move even the empty paypalSecret field is gone from the file, not just the
        // fields that held a value.
        QVERIFY(!file.contains("stripeRestrictedKey") && !file.contains("paypalClientId") &&
                !file.contains("paypalSecret"));
        QVERIFY(file.contains("AAAAAAAA-0000-4000-8000-000000000001")); // rewritten in upper case
        QCOMPARE(modeOf(path("accounts.json")), mode0600);
        // The second load finds nothing inline and takes all credentials from the store, yet
        // returns the same accounts.
        QCOMPARE(await(storage->loadAccounts()), accounts);
    }

    void inlineCredentialsStayWhenStoreRefuses() {
        const QByteArray original =
            R"([{"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"A","provider":"stripe","paypalLive":false,)"
            R"("enabled":true,"stripeRestrictedKey":"rk_inline"}])";
        writeFile(path("accounts.json"), original);
        store->refuseWrites = true;
        // A refused move does not fail the load: the inline key is still returned, so the account
        // can be used in this session.
        const QList<Account> accounts = await(storage->loadAccounts());
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].stripeRestrictedKey, QStringLiteral("rk_inline"));
        QCOMPARE(*readFile(path("accounts.json")), original); // the move is tried again next start
        store->refuseWrites = false;
        QCOMPARE(await(storage->loadAccounts()), accounts);
        // The load just above succeeded in moving the key, so the file was rewritten without it.
        QVERIFY(!readFile(path("accounts.json"))->contains("rk_inline"));
    }

    void unreadableStoreAtLoad() {
        const Account a = stripeAccount(idA, "A", "rk_a");
        const Account b = stripeAccount(idB, "B", "rk_b");
        QVERIFY(await(storage->saveAccounts({a, b})));
        // A's credential is still inline in the file; B's cannot be read from the store.
        QByteArray file = *readFile(path("accounts.json"));
        // Relies on compact JSON with a comma after the name. The inline value differs from the
        // stored rk_a, so the test also shows which one wins.
        file.replace(R"("name":"A",)", R"("name":"A","stripeRestrictedKey":"rk_new",)");
        writeFile(path("accounts.json"), file);
        store->refuseReads = true;
        const QList<Account> accounts = await(storage->loadAccounts());
        // A's key comes from the file, so refused reads do not affect it. The move then replaces
        // rk_a with rk_new in the store.
        QCOMPARE(accounts[0].stripeRestrictedKey, QStringLiteral("rk_new"));
        // An account whose credential cannot be read stays in the list with an empty field; it is
        // not dropped.
        QVERIFY(accounts[1].stripeRestrictedKey.isEmpty());
        // The move removed nothing: B's credential is kept for the next start.
        QCOMPARE(store->items.value(key(idB, "stripeRestrictedKey")), QStringLiteral("rk_b"));
        QCOMPARE(store->items.value(key(idA, "stripeRestrictedKey")), QStringLiteral("rk_new"));
    }

    void saveKeepsCredentialsThatCouldNotBeRead() {
        const Account a = stripeAccount(idA, "A", "rk_a");
        const Account b = paypalAccount(idB, "B", "client_b", "secret_b");
        QVERIFY(await(storage->saveAccounts({a, b})));
        store->refuseReads = true;
        QList<Account> accounts = await(storage->loadAccounts());
        // Reads work again before the save, so keeping the secrets depends on Storage remembering
        // which reads failed during the load.
        store->refuseReads = false;
        QVERIFY(accounts[0].stripeRestrictedKey.isEmpty());

        // An unrelated change (say, switching an account off) must not erase
        // the secrets that were only unreadable, not cleared.
        accounts[0].enabled = false;
        // The empty fields would normally mean cleared. Here they belong to keys whose read
        // failed, so the save leaves those items alone.
        QVERIFY(await(storage->saveAccounts(accounts)));
        QCOMPARE(store->items.value(key(idA, "stripeRestrictedKey")), QStringLiteral("rk_a"));
        QCOMPARE(store->items.value(key(idB, "paypalSecret")), QStringLiteral("secret_b"));

        // Once a new secret is written under the key, clearing it removes it again.
        accounts[0].stripeRestrictedKey = "rk_new";
        // Writing rk_new ends the protection of this key: its value is known again, so the empty
        // field in the next save counts as cleared and removes it.
        QVERIFY(await(storage->saveAccounts(accounts)));
        accounts[0].stripeRestrictedKey.clear();
        QVERIFY(await(storage->saveAccounts(accounts)));
        QVERIFY(!store->items.contains(key(idA, "stripeRestrictedKey")));
        // Removing the account still removes what could not be read.
        QVERIFY(await(storage->saveAccounts({})));
        QVERIFY(!store->items.contains(key(idB, "paypalSecret")));
    }

    void unreadableAccountsFileIsKept() {
        // Well-formed JSON, but the id is not a UUID, which is enough to make the whole file
        // unreadable.
        const QByteArray garbage = "[{\"id\":\"not a uuid\"}]";
        writeFile(path("accounts.json"), garbage);
        QVERIFY(await(storage->loadAccounts()).isEmpty());
        QVERIFY(!QFileInfo::exists(path("accounts.json.unreadable"))); // loading alone writes nothing

        const Account a = stripeAccount(idA, "A", "rk_a");
        QVERIFY(await(storage->saveAccounts({a})));
        QCOMPARE(*readFile(path("accounts.json.unreadable")), garbage);
        // An accounts file can contain inline credentials, so the copy has to be as private as the
        // original.
        QCOMPARE(modeOf(path("accounts.json.unreadable")), mode0600);
        QCOMPARE(await(storage->loadAccounts()), QList<Account>{a});

        // Later writes over a readable file leave the copy alone.
        QVERIFY(await(storage->saveAccounts({})));
        QCOMPARE(*readFile(path("accounts.json.unreadable")), garbage);

        // A newer unreadable file replaces the older copy.
        writeFile(path("accounts.json"), "truncated [");
        // There is just one copy, and the latest unreadable content takes its place. The earlier
        // garbage is gone after this save.
        QVERIFY(await(storage->saveAccounts({a})));
        QCOMPARE(*readFile(path("accounts.json.unreadable")), QByteArray("truncated ["));
    }

    void serialQueueOrder() {
        SerialQueue queue;
        QStringList log;
        // The name is taken by value so that it lives in the coroutine, while queue and log are
        // captured by reference. The closure itself must outlive its tasks, which it does as a
        // local of this test.
        auto section = [&](QString name, std::chrono::milliseconds pause) -> QCoro::Task<void> {
            // The turn is held until the local variable is destroyed at the end of the coroutine,
            // across the sleep. Dropping the returned value at once would let the next section in
            // early.
            const auto turn = co_await queue.next();
            log.append(name + " in");
            co_await QCoro::sleepFor(pause);
            log.append(name + " out");
        };
        // A QCoro task starts running when called and goes on until it first has to wait, so "1
        // in" is logged and the queue is busy before anything is awaited.
        auto first = section("1", 30ms);
        QVERIFY(queue.isBusy());
        auto second = section("2", 0ms);
        auto third = section("3", 10ms);
        QCOMPARE(log, QStringList{"1 in"});
        // Awaited in another order than started, and with the shortest pause in the second
        // section, so that neither waiting order nor duration can explain the result. Only the
        // order of the calls to next can.
        await(std::move(third));
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(log, (QStringList{"1 in", "1 out", "2 in", "2 out", "3 in", "3 out"}));
        QVERIFY(!queue.isBusy());
        // A free queue is taken without waiting for the event loop.
        bool entered = false;
        auto immediate = [&]() -> QCoro::Task<void> {
            const auto turn = co_await queue.next();
            entered = true;
        };
        // No await is needed: a free queue lets the body run to its end during the call, and the
        // turn is released there, so the queue is free again afterwards.
        auto task = immediate();
        QVERIFY(entered);
        QVERIFY(!queue.isBusy());
    }

    void overlappingSavesRunInCallOrder() {
        // The delay makes each store call suspend, which gives the later operations a chance to
        // cut in. Without it the calls might finish at once and the test would prove little.
        store->delay = 5ms;
        const Account a = stripeAccount(idA, "A", "rk_a");
        const Account b = paypalAccount(idB, "B", "client_b", "secret_b");
        const Account c = stripeAccount(idC, "C", "rk_c");

        auto first = storage->saveAccounts({a, b});
        auto second = storage->saveAccounts({c});   // removes A and B
        auto third = storage->saveAccounts({a, c}); // adds A back
        auto load = storage->loadAccounts();
        // Awaited last to first on purpose; the outcome has to follow the order of the calls
        // above.
        QVERIFY(await(std::move(third)));
        QVERIFY(await(std::move(second)));
        QVERIFY(await(std::move(first)));
        // The load waits its turn too and sees the result of the third save, not the file as it
        // was when the load was called.
        QCOMPARE(await(std::move(load)), (QList<Account>{a, c}));

        const QString aKey = key(idA, "stripeRestrictedKey");
        // Each save handles three fields per account, writing those that are set and removing the
        // others even if nothing is stored. The second save therefore makes nine calls: one write
        // and two removals for C, then three removals each for A and B. The third writes rk_c
        // again although it has not changed.
        QCOMPARE(
            store->log,
            (QStringList{// first: store, write the file, remove the empty ones
                         "write " + aKey + "=rk_a", "write " + key(idB, "paypalClientId") + "=client_b",
                         "write " + key(idB, "paypalSecret") + "=secret_b",
                         "remove " + key(idA, "paypalClientId"), "remove " + key(idA, "paypalSecret"),
                         "remove " + key(idB, "stripeRestrictedKey"),
                         // second: C in, then A and B out
                         "write " + key(idC, "stripeRestrictedKey") + "=rk_c",
                         "remove " + key(idC, "paypalClientId"), "remove " + key(idC, "paypalSecret"),
                         "remove " + aKey, "remove " + key(idA, "paypalClientId"),
                         "remove " + key(idA, "paypalSecret"), "remove " + key(idB, "stripeRestrictedKey"),
                         "remove " + key(idB, "paypalClientId"), "remove " + key(idB, "paypalSecret"),
                         // third
                         "write " + aKey + "=rk_a", "write " + key(idC, "stripeRestrictedKey") + "=rk_c",
                         "remove " + key(idA, "paypalClientId"), "remove " + key(idA, "paypalSecret"),
                         "remove " + key(idC, "paypalClientId"), "remove " + key(idC, "paypalSecret"),
                         // the load, of the fields that a Stripe account uses
                         "read " + aKey, "read " + key(idC, "stripeRestrictedKey")}));
        QCOMPARE(store->items,
                 (QMap<QString, QString>{{aKey, "rk_a"}, {key(idC, "stripeRestrictedKey"), "rk_c"}}));
    }

    void saveAfterMigratingLoadWaits() {
        store->delay = 5ms;
        writeFile(path("accounts.json"),
                  R"([{"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"A","provider":"stripe",)"
                  R"("paypalLive":false,"enabled":true,"stripeRestrictedKey":"rk_inline"}])");
        // This load also writes, since it moves the inline key and rewrites the file. If the save
        // could run in between, that rewrite could put A back over the newer list.
        auto load = storage->loadAccounts();
        auto save = storage->saveAccounts({stripeAccount(idB, "B", "rk_b")});
        QVERIFY(await(std::move(save)));
        QCOMPARE(await(std::move(load)).size(), 1);
        // The migration's rewrite came first; the later save's list is what the file holds.
        QCOMPARE(await(storage->loadAccounts()), QList<Account>{stripeAccount(idB, "B", "rk_b")});
        // The save ran after the move, so it found A in the rewritten file and removed the key
        // that the move had just stored.
        QVERIFY(!store->items.contains(key(idA, "stripeRestrictedKey")));
        QVERIFY(store->log.indexOf("write " + key(idA, "stripeRestrictedKey") + "=rk_inline") <
                store->log.indexOf("write " + key(idB, "stripeRestrictedKey") + "=rk_b"));
    }
};

// Starts a core application without a GUI, which supplies the event loop that the timers and
// coroutines need. The moc include below is required because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_GUILESS_MAIN(StorageTest)
#include "tst_storage.moc"
