// The start-up over damaged stored files, one file and one kind of damage at a
// time: the damaged file gives its default and the others load as stored; the
// start-up writes nothing but the sync state's reset after a lost feed; later
// writes never destroy what the mends keep (an unreadable accounts.json is kept
// beside the new one); and the next start reads everything that was written.

#include "EngineRig.h"
#include "providers/PayPalClient.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

namespace {

const QDateTime now = utc("2024-05-15T12:00:00Z");
const QByteArray searchPath = "/v1/reporting/transactions";

// A few megabytes: enough to show that size alone breaks nothing.
constexpr qsizetype hugeSize = 4 * 1024 * 1024;

json::OrderedJson parsed(const QByteArray &bytes) {
    return json::OrderedJson::parse(bytes.toStdString());
}

QByteArray text(const json::OrderedJson &document) {
    return QByteArray::fromStdString(document.dump());
}

// The record's first text or number, turned into the other of the two.
void breakFirstValue(json::OrderedJson &record) {
    for (auto &[key, value] : record.items()) {
        if (value.is_string()) {
            value = 42;
            return;
        }
        if (value.is_number()) {
            value = "42";
            return;
        }
    }
    qFatal("no value to break");
}

// One record of the document gets a value of the wrong type: the last element
// of a list, the first value of an object.
json::OrderedJson withOneBadRecord(json::OrderedJson document) {
    if (document.is_array())
        breakFirstValue(document.back());
    else
        breakFirstValue(document);
    return document;
}

// The document with one bad record, grown to a few megabytes of records that
// look like its own before it: copies of its first element, or, in an object,
// further keys (account ids where the keys are ids) with copies of its values.
QByteArray hugeWithOneBadRecord(const json::OrderedJson &valid, bool keysAreIds) {
    const json::OrderedJson bad = withOneBadRecord(valid);
    const QByteArray end = text(bad);
    if (valid.is_array()) {
        const QByteArray element = text(valid.front());
        QByteArray bytes = "[";
        while (bytes.size() < hugeSize)
            bytes += element + ',';
        return bytes + end.mid(1);
    }
    const QByteArray value = text(keysAreIds ? valid.front() : valid);
    QByteArray bytes = "{";
    for (int n = 0; bytes.size() < hugeSize; ++n) {
        const QString key =
            keysAreIds ? modeljson::uuidText(QUuid::createUuid()) : QStringLiteral("pad_%1").arg(n);
        bytes += '"' + key.toUtf8() + "\":" + value + ',';
    }
    return bytes + end.mid(1);
}

QByteArray damaged(const QByteArray &valid, const QString &damage, bool keysAreIds) {
    const json::OrderedJson document = parsed(valid);
    if (damage == "truncated")
        return valid.left(valid.size() / 2);
    if (damage == "wrong type")
        return document.is_array() ? "{\"items\":" + valid + "}" : "[" + valid + "]";
    if (damage == "one bad record")
        return text(withOneBadRecord(document));
    if (damage == "empty")
        return {};
    if (damage == "binary") {
        QRandomGenerator random(20240515);
        QByteArray bytes(4096, '\0');
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        bytes[0] = '\xff'; // never valid UTF-8, whatever follows
        return bytes;
    }
    if (damage == "huge")
        return hugeWithOneBadRecord(document, keysAreIds);
    if (damage == "deeply nested")
        return QByteArray(100'000, '[') + QByteArray(100'000, ']');
    qFatal("unknown damage");
}

Preferences storedPreferences() {
    Preferences preferences = Preferences::defaults(now, QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    preferences.dashboardCurrency = QStringLiteral("EUR");
    preferences.refreshSeconds = 300;
    preferences.showRefunds = true;
    preferences.privacyMode = true;
    return preferences;
}

AchievementsState storedAchievements() {
    AchievementsState state;
    state.achievements = {{AchievementPeriod::day, 100, now.addDays(-3)},
                          {AchievementPeriod::week, 500, now.addDays(-2)}};
    state.bestDayUSD = 150;
    state.bestDayDate = now.addDays(-3);
    return state;
}

QList<PaymentEvent> storedFeed(const Account &shop, const Account &store) {
    // The oldest is older than 25 days, so a readable feed keeps the sync state.
    return {makeEvent("TX-new", now.addDays(-1), RevenueKind::recurring, 30, shop.id),
            makeEvent("TX-mid", now.addDays(-10), RevenueKind::recurring, 20, store.id),
            makeEvent("TX-old", now.addDays(-40), RevenueKind::recurring, 10, shop.id)};
}

QString payPalDate(const QDateTime &moment) {
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

// Whether the file decodes as what it holds.
bool readable(const EngineRig &rig, const char *file) {
    const Storage &storage = rig.storage;
    if (qstrcmp(file, Storage::preferencesFile) == 0)
        return storage.loadPreferences().status == LoadStatus::ok;
    if (qstrcmp(file, Storage::feedFile) == 0)
        return storage.loadFeed().status == LoadStatus::ok;
    if (qstrcmp(file, Storage::syncStateFile) == 0)
        return storage.loadSyncState().status == LoadStatus::ok;
    if (qstrcmp(file, Storage::achievementsFile) == 0)
        return storage.loadAchievements().status == LoadStatus::ok;
    const std::optional<QByteArray> bytes = rig.file(file);
    try {
        return bytes && (modeljson::decodeAccounts(*bytes), true);
    } catch (const std::exception &) {
        return false;
    }
}

const char *const storedFiles[] = {Storage::accountsFile, Storage::preferencesFile, Storage::syncStateFile,
                                   Storage::achievementsFile, Storage::feedFile};

} // namespace

class EngineBadFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void damagedFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damage");
        for (const char *file : storedFiles)
            for (const char *damage :
                 {"truncated", "wrong type", "one bad record", "empty", "binary", "huge", "deeply nested"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(file, damage)))
                    << QString::fromLatin1(file) << QString::fromLatin1(damage);
    }
    void damagedFile() {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        const QByteArray name = file.toLatin1();
        const auto is = [&](const char *candidate) { return name == candidate; };

        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        const Account store = paypalAccount("Store");
        rig.storeAccounts({shop, store});
        QVERIFY(rig.storage.savePreferences(storedPreferences()));
        const SyncState syncState{{shop.id, now.addDays(-1)}, {store.id, now.addDays(-2)}};
        rig.storeSyncState(syncState);
        QVERIFY(rig.storage.saveAchievements(storedAchievements()));
        const QList<PaymentEvent> feed = storedFeed(shop, store);
        rig.storeFeed(feed);

        const QByteArray bad = damaged(*rig.file(name), damage, is(Storage::syncStateFile));
        writeFile(rig.path(name), bad);
        QVERIFY(!readable(rig, name));
        const QMap<QString, QByteArray> before = snapshot(rig.dir.path());

        RevenueEngine &engine = rig.start();

        // The damaged file gives its default; every other loads as stored.
        QCOMPARE(engine.accounts().size(), is(Storage::accountsFile) ? 0 : 2);
        QCOMPARE(engine.preferences(), is(Storage::preferencesFile)
                                           ? Preferences::defaults(now, rig.clock.calendar().zone())
                                           : storedPreferences());
        QCOMPARE(engine.achievements(),
                 is(Storage::achievementsFile) ? AchievementsState() : storedAchievements());
        QCOMPARE(engine.feed(), is(Storage::feedFile) ? QList<PaymentEvent>() : feed);
        // The latest sync date, from a readable sync state beside a readable feed.
        const bool datesShown = !is(Storage::feedFile) && !is(Storage::syncStateFile);
        QCOMPARE(engine.lastRefreshed(), datesShown ? std::optional(now.addDays(-1)) : std::nullopt);

        // The start-up writes only the reset of the sync state after a lost feed.
        QMap<QString, QByteArray> expected = before;
        const QString syncPath = QStringLiteral("Quillfen/") + Storage::syncStateFile;
        if (is(Storage::feedFile))
            expected[syncPath] = "{}";
        QCOMPARE(snapshot(rig.dir.path()), expected);

        // A refresh and an account save write over the files; what the mends
        // keep stays, and no file is left unreadable by a write.
        const QDateTime fresh = now.addSecs(-120);
        rig.servePayPal({{"Shop", PayPalBook(QList<json::OrderedJson>{
                                      paypalTransaction("TX-fresh", payPalDate(fresh), "USD", "5.00")})},
                         {"Store", PayPalBook()}});
        rig.refresh();
        QCOMPARE(engine.lastError(), std::nullopt);
        if (is(Storage::accountsFile)) {
            // No account to load: nothing was asked.
            QVERIFY(rig.server.requests().isEmpty());
        } else {
            QCOMPARE(engine.feed().first().id, QStringLiteral("TX-fresh"));
            // After a lost feed or sync state the whole window is asked again.
            const QString since =
                rig.server.requestsTo(searchPath).first().queryValue("start_date").value_or("");
            QCOMPARE(since == PayPalClient::formatDate(utc("2024-04-14T22:00:00Z")),
                     is(Storage::feedFile) || is(Storage::syncStateFile));
        }
        const Account added = paypalAccount("Added");
        QVERIFY(await(engine.upsertAccount(added)));
        QVERIFY(await(engine.upsertAccount(added)));

        const QMap<QString, QByteArray> after = snapshot(rig.dir.path());
        const QString unreadablePath = QStringLiteral("Quillfen/") + Storage::unreadableAccountsFile;
        QCOMPARE(after.value(unreadablePath, "(none)"), is(Storage::accountsFile) ? bad : "(none)");
        for (const char *stored : storedFiles) {
            const QString path = QStringLiteral("Quillfen/") + stored;
            QVERIFY2(after.value(path) == before.value(path) || readable(rig, stored), stored);
        }

        // The next start reads what was written. With the account list unread,
        // the refresh emptied no file: the stored history is still there.
        const QList<PaymentEvent> written = is(Storage::accountsFile) ? feed : engine.feed();
        rig.engine.reset();
        RevenueEngine &again = rig.start();
        QCOMPARE(again.accounts().size(), is(Storage::accountsFile) ? 1 : 3);
        QCOMPARE(again.accounts().last().id, added.id);
        QCOMPARE(again.feed(), written);
    }
};

QTEST_GUILESS_MAIN(EngineBadFilesTest)
#include "tst_engine_bad_files.moc"
