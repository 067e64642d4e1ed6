/*
 * Runs a revenue engine through its start-up, its account edits and its property setters, and
 * compares what it publishes with what lies on disk afterwards. A test first puts accounts, feed
 * and sync dates in place through its rig and then calls rig.start(); a test that has to look at
 * the engine before the files are read takes makeEngine() instead. The rig also carries the clock,
 * the credential store, the notifier and the server. An edit is therefore checked from both sides:
 * the engine's list and signals, and the files or credentials it left behind.
 */
#include "EngineRig.h"
#include "providers/PayPalClient.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quillfen;
using namespace quillfen::test;

namespace {

QList<QString> ids(const QList<PaymentEvent> &events) {
    QList<QString> result;
    for (const PaymentEvent &e : events)
        result.append(e.id);
    return result;
}

// Names in list order. The tests compare names and not ids because some lists hold one id twice,
// and only the name then tells the entries apart.
QList<QString> names(const QList<Account> &accounts) {
    QList<QString> result;
    for (const Account &a : accounts)
        result.append(a.name);
    return result;
}

} // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// and the ending _data. Every test builds a rig of its own, so none depends on what an earlier one
// stored.
class EngineStartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchGivesTheDefaults() {
        EngineRig rig;
        RevenueEngine &engine = rig.start();
        QVERIFY(engine.accounts().isEmpty());
        // The expected defaults are built from the rig's clock and time zone, so the comparison
        // does not depend on the machine's own date or zone.
        QCOMPARE(engine.preferences(), Preferences::defaults(rig.clock.now(), rig.clock.calendar().zone()));
        QCOMPARE(engine.achievements(), AchievementsState());
        QVERIFY(engine.feed().isEmpty());
        QVERIFY(engine.dailyBuckets().isEmpty());
        QCOMPARE(engine.lastRefreshed(), std::nullopt);
        QCOMPARE(engine.lastError(), std::nullopt);
        QCOMPARE(engine.isLoading(), false);
        // With no account at all, each of these five kinds counts as unavailable.
        QCOMPARE(engine.unavailableKinds(),
                 (QSet<RevenueKind>{RevenueKind::new_, RevenueKind::recurring, RevenueKind::churn,
                                    RevenueKind::failed, RevenueKind::refund}));
        // The permission for notifications is asked for at start-up even when nothing is
        // configured yet.
        QCOMPARE(rig.notifier.authorizationRequests, 1);
        // Nothing is written by the start-up itself.
        QCOMPARE(rig.file(Storage::feedFile), std::nullopt);
        // An empty optional stands for a file that does not exist. That differs from a file
        // holding an empty list, which is what the first refresh writes in the loop test below.
        QCOMPARE(rig.file(Storage::syncStateFile), std::nullopt);
    }

    void isStartedTurnsTrueOnceTheStoredFilesAreRead() {
        EngineRig rig;
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.storeFeed({makeEvent("a", utc("2024-05-15T10:00:00Z"), RevenueKind::new_, 10, shop.id)});
        RevenueEngine &engine = rig.makeEngine();
        QCOMPARE(engine.property("isStarted"), QVariant(false));

        // What a view sees when told: the stored list and feed, already in place.
        QList<QString> accountsWhenStarted;
        // No list can have the size -1, so a signal that never came cannot pass for a feed that
        // was read.
        qsizetype feedWhenStarted = -1;
        // The lists are read inside the slot. Read after start() had returned, they would look
        // right even if the signal had been sent before the stored files were in place.
        QObject::connect(&engine, &RevenueEngine::isStartedChanged, [&] {
            accountsWhenStarted = names(engine.accounts());
            feedWhenStarted = engine.feed().size();
        });
        QSignalSpy started(&engine, &RevenueEngine::isStartedChanged);
        await(engine.start(RevenueEngine::StartOptions{false}));
        QCOMPARE(started.size(), 1);
        QCOMPARE(engine.property("isStarted"), QVariant(true));
        QCOMPARE(accountsWhenStarted, (QList<QString>{"Shop"}));
        QCOMPARE(feedWhenStarted, 1);
    }

    // Here start() runs with its default options, which set the periodic loops going; the test
    // above passes its own options.
    void startedLoopsRunAfterTheStartUpHasReturned() {
        EngineRig rig;
        rig.makeEngine();
        await(rig.engine->start());
        // The loops begin on the next turn of the event loop, not inside start().
        QCOMPARE(rig.file(Storage::feedFile), std::nullopt);
        // Both loops have to reach their first pause before the file is looked at. By then the
        // first refresh is over, so its result can be checked without a race.
        QVERIFY(waitUntil([&] { return rig.pauses.size() == 2; }));
        // The first refresh found no enabled account.
        QCOMPARE(rig.file(Storage::feedFile), QByteArray("[]"));
        // Looked up with contains(), since the order in which the two loops come to their pauses
        // is not part of what is tested.
        QVERIFY(rig.pauses.contains(std::chrono::seconds(60)));
        QVERIFY(rig.pauses.contains(std::chrono::seconds(300)));
    }

    // The stored sync dates are dropped when the feed does not back them up: its oldest event lies
    // after the cutoff, or the file cannot be parsed. Both cases also need a stored account;
    // without one the dates stay. The cutoff itself still counts as old enough, so 12:00:00 keeps
    // the dates and 12:00:01 drops them.
    void storedFeedSeedsTheSyncState_data() {
        QTest::addColumn<QString>("feedForm");
        QTest::addColumn<QDateTime>("oldest");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("reset");
        // Now is 2024-05-15T12:00:00Z; 25 calendar days earlier is 2024-04-20T12:00:00Z.
        QTest::newRow("young feed, one account") << "events" << utc("2024-05-05T12:00:00Z") << true << true;
        QTest::newRow("young feed, no account") << "events" << utc("2024-05-05T12:00:00Z") << false << false;
        QTest::newRow("oldest exactly at the cutoff")
            << "events" << utc("2024-04-20T12:00:00Z") << true << false;
        QTest::newRow("oldest a second after the cutoff")
            << "events" << utc("2024-04-20T12:00:01Z") << true << true;
        QTest::newRow("old feed") << "events" << utc("2024-04-05T12:00:00Z") << true << false;
        // An empty list is a readable file without an oldest event. It keeps the dates, unlike the
        // unreadable file in the next row.
        QTest::newRow("empty list") << "empty" << QDateTime() << true << false;
        QTest::newRow("unreadable feed, one account") << "unreadable" << QDateTime() << true << true;
        QTest::newRow("unreadable feed, no account") << "unreadable" << QDateTime() << false << false;
    }
    void storedFeedSeedsTheSyncState() {
        QFETCH(QString, feedForm);
        QFETCH(QDateTime, oldest);
        QFETCH(bool, withAccount);
        QFETCH(bool, reset);

        EngineRig rig;
        const Account shop = paypalAccount("Shop");
        if (withAccount)
            rig.storeAccounts({shop});
        // The second entry belongs to no stored account. It shows that the dates are kept or
        // dropped as a whole, and being the older of the two it also shows that the later date is
        // the one published.
        const SyncState synced{{shop.id, utc("2024-05-15T11:00:00Z")},
                               {QUuid::createUuid(), utc("2024-05-14T09:00:00Z")}};
        rig.storeSyncState(synced);
        // Event "a" is two hours old in every row, so the date of "b" alone decides whether the
        // feed reaches back far enough.
        if (feedForm == "events")
            rig.storeFeed({makeEvent("a", utc("2024-05-15T10:00:00Z"), RevenueKind::new_, 10),
                           makeEvent("b", oldest, RevenueKind::recurring, 5)});
        else if (feedForm == "empty")
            rig.storeFeed({});
        else
            writeFile(rig.path(Storage::feedFile), "[{\"id\":");

        RevenueEngine &engine = rig.start();
        // A reset leaves an empty map, so the entry of the unknown account goes too. Otherwise
        // both entries must come back unchanged.
        QCOMPARE(rig.storedSyncState(), reset ? SyncState() : synced);
        // The latest stored sync date, also when the dates are then dropped.
        const std::optional<QDateTime> expectedRefreshed =
            feedForm == "events" ? std::optional(utc("2024-05-15T11:00:00Z")) : std::nullopt;
        // Only a feed with events gives a refresh date. In the row "empty list" the sync dates
        // survive on disk and the engine still reports no last refresh.
        QCOMPARE(engine.lastRefreshed(), expectedRefreshed);
    }

    void storedFeedIsPublishedNewestFirst() {
        EngineRig rig;
        const QDateTime noon = utc("2024-05-14T12:00:00Z");
        // Stored out of order on purpose. Two events share the same instant, and they must come
        // out in the order they have in the file, so the sort has to be stable.
        rig.storeFeed({makeEvent("b", noon.addDays(-1), RevenueKind::new_, 1),
                       makeEvent("first of a tie", noon, RevenueKind::new_, 2),
                       makeEvent("newest", noon.addSecs(60), RevenueKind::recurring, 3),
                       makeEvent("second of a tie", noon, RevenueKind::churn, 4),
                       makeEvent("ancient", utc("2023-01-01T00:00:00Z"), RevenueKind::new_, 100)});
        RevenueEngine &engine = rig.start();
        QCOMPARE(ids(engine.feed()),
                 (QList<QString>{"newest", "first of a tie", "second of a tie", "b", "ancient"}));
        // Events older than the stored series stay in the feed until a refresh drops them.
        QCOMPARE(engine.dailyBuckets().size(), 95);
        // Only events of the new kind inside the series add up here: 1 from "b" and 2 from "first
        // of a tie" make 3. The 100 of "ancient" is too old, and the amounts of "newest" and
        // "second of a tie" are of other kinds.
        double newSum = 0;
        for (const DailyBucket &bucket : engine.dailyBuckets())
            newSum += bucket.newMRR;
        QCOMPARE(newSum, 3.0);
        QCOMPARE(rig.notifier.authorizationRequests, 1);
    }

    // An upsert looks for the id: the first entry that has it is replaced where it stands, and an
    // unknown id goes to the end of the list.
    void upsertReplacesInPlaceOrAppends() {
        EngineRig rig;
        Account first = paypalAccount("First");
        const Account second = paypalAccount("Second");
        Account twin = paypalAccount("Twin");
        twin.id = first.id; // a hand-edited file may hold an id twice
        rig.storeAccounts({first, second, twin});
        RevenueEngine &engine = rig.start();
        QSignalSpy changed(&engine, &RevenueEngine::accountsChanged);

        // The id stays the same and matches "Twin" as well, yet only the earlier entry may change.
        first.name = "Renamed";
        QVERIFY(await(engine.upsertAccount(first)));
        QCOMPARE(names(engine.accounts()), (QList<QString>{"Renamed", "Second", "Twin"}));

        const Account added = paypalAccount("Added");
        QVERIFY(await(engine.upsertAccount(added)));
        QCOMPARE(names(engine.accounts()), (QList<QString>{"Renamed", "Second", "Twin", "Added"}));
        // One signal for each of the two upserts.
        QCOMPARE(changed.size(), 2);
        // Reads the accounts back through the storage, so order and duplicates are shown to
        // survive the save and not just to hold in memory.
        QCOMPARE(names(await(rig.storage.loadAccounts())), names(engine.accounts()));
        // No refresh follows an upsert.
        QVERIFY(rig.server.requests().isEmpty());
        QCOMPARE(rig.file(Storage::feedFile), std::nullopt);
    }

    // Removal treats a doubled id differently from an upsert: it takes out every entry with that
    // id, so "First" and "Twin" both go.
    void removeDropsEveryEntryOfTheId() {
        EngineRig rig;
        const Account first = paypalAccount("First");
        const Account second = paypalAccount("Second");
        Account twin = paypalAccount("Twin");
        twin.id = first.id;
        rig.storeAccounts({first, second, twin});
        const PaymentEvent kept =
            makeEvent("kept", utc("2024-05-14T12:00:00Z"), RevenueKind::new_, 5, first.id);
        rig.storeFeed({kept});
        RevenueEngine &engine = rig.start();

        QVERIFY(await(engine.removeAccount(first)));
        QCOMPARE(names(engine.accounts()), (QList<QString>{"Second"}));
        QCOMPARE(names(await(rig.storage.loadAccounts())), (QList<QString>{"Second"}));
        // Its events stay until they age out.
        QCOMPARE(engine.feed(), (QList<PaymentEvent>{kept}));

        // An id that is not in the list: the list stays and the file is written all the same.
        QVERIFY(QFile::remove(rig.path(Storage::accountsFile)));
        // The file was deleted just before, so if it exists afterwards this call must have written
        // it.
        QVERIFY(await(engine.removeAccount(paypalAccount("Stranger"))));
        QCOMPARE(names(engine.accounts()), (QList<QString>{"Second"}));
        QVERIFY(rig.file(Storage::accountsFile));
    }

    void removingTheFilteredAccountClearsTheFilter_data() {
        QTest::addColumn<bool>("filterOnRemoved");
        QTest::newRow("filter on the removed account") << true;
        QTest::newRow("filter on another account") << false;
    }
    void removingTheFilteredAccountClearsTheFilter() {
        QFETCH(bool, filterOnRemoved);
        EngineRig rig;
        const Account gone = paypalAccount("Gone");
        const Account other = paypalAccount("Other");
        rig.storeAccounts({gone, other});
        RevenueEngine &engine = rig.start();
        // Set after the start-up and before the removal, so that the removal alone can change it.
        engine.setSelectedAccountFilter(filterOnRemoved ? gone.id : other.id);

        await(engine.removeAccount(gone));
        // Only the filter on the removed id is cleared. One that points at an account still in the
        // list must survive the change.
        QCOMPARE(engine.selectedAccountFilter(),
                 filterOnRemoved ? std::nullopt : std::optional<QUuid>(other.id));
    }

    // The loop's first pass or a panel's button can come before the stored files are read.
    void refreshBeforeTheStartUpTouchesNothing() {
        EngineRig rig;
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.storeFeed({makeEvent("a", utc("2024-04-01T10:00:00Z"), RevenueKind::new_, 10, shop.id)});
        rig.storeSyncState({{shop.id, utc("2024-05-15T11:00:00Z")}});
        // The raw bytes are kept, so even a rewrite with the same meaning but another layout would
        // be noticed.
        const QByteArray feed = *rig.file(Storage::feedFile);
        const QByteArray syncState = *rig.file(Storage::syncStateFile);
        // The engine is made but never started, so it has not read the files stored above. A
        // refresh that went ahead would work from empty lists and could overwrite them.
        RevenueEngine &engine = rig.makeEngine();

        await(engine.refresh());
        engine.triggerRefresh();
        // triggerRefresh() is not awaited, so the event loop gets a turn here in which work it may
        // have queued can run.
        QTest::qWait(0);
        QCOMPARE(rig.file(Storage::feedFile), feed);
        QCOMPARE(rig.file(Storage::syncStateFile), syncState);
        QVERIFY(rig.server.requests().isEmpty());
        QCOMPARE(engine.isLoading(), false);
    }

    // A save that the credential store refuses has to leave no trace in the list, the filter or
    // the file, whether it adds, changes or removes an account.
    void refusedSaveRestoresTheList_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("new account") << "add";
        QTest::newRow("changed account") << "change";
        QTest::newRow("removed account") << "remove";
    }
    void refusedSaveRestoresTheList() {
        QFETCH(QString, change);
        EngineRig rig;
        const Account first = paypalAccount("First");
        const Account second = stripeAccount("Second");
        rig.storeAccounts({first, second});
        const QByteArray file = *rig.file(Storage::accountsFile);
        RevenueEngine &engine = rig.start();
        engine.setSelectedAccountFilter(first.id);
        // One entry for each signal, taken at the moment of the signal, so the passing state
        // between the change and its undoing can be seen too.
        QList<QList<QString>> published;
        QObject::connect(&engine, &RevenueEngine::accountsChanged,
                         [&] { published.append(names(engine.accounts())); });
        // Switched on only now, so the refusal meets the save under test and not the storing or
        // the start-up before it.
        rig.credentials.refuseWrites = true;

        // Starts as true, so the check below fails unless the chosen branch really reports a
        // refusal.
        bool written = true;
        if (change == "add") {
            written = await(engine.upsertAccount(stripeAccount("Third")));
        } else if (change == "change") {
            // Name and secret change together, and the refusal of the credential has to undo both.
            Account renamed = first;
            renamed.name = "Renamed";
            renamed.paypalSecret = "new secret";
            written = await(engine.upsertAccount(renamed));
        } else {
            written = await(engine.removeAccount(first));
        }

        QVERIFY(!written);
        QCOMPARE(published.size(), 2); // the change, then the list as it was
        QCOMPARE(published.constLast(), (QList<QString>{"First", "Second"}));
        QCOMPARE(engine.accounts(), (QList<Account>{first, second}));
        // In the row "removed account" the filter points at the very account that goes. Removal
        // clears such a filter, so undoing the removal has to bring it back as well.
        QCOMPARE(engine.selectedAccountFilter(), std::optional(first.id));
        QCOMPARE(rig.file(Storage::accountsFile), file);
    }

    // Both rows leave a client id in the credential store after a save that failed. When the file
    // could not be written, the account stays in the list and is removed later; when a credential
    // was refused, the account is dropped at once. Either way the next successful save has to
    // clear out what was left.
    void droppedAccountLosesItsCredentials_data() {
        QTest::addColumn<bool>("fileWriteFails");
        QTest::newRow("kept in memory after a failed file write, then removed") << true;
        QTest::newRow("dropped after a refused credential, then another save") << false;
    }
    void droppedAccountLosesItsCredentials() {
        QFETCH(bool, fileWriteFails);
        EngineRig rig;
        const Account kept = stripeAccount("Kept");
        rig.storeAccounts({kept});
        RevenueEngine &engine = rig.start();
        Account added = paypalAccount("Added", "client-added");
        const QString clientKey = Storage::credentialKey(added.id, "paypalClientId");
        const QString secretKey = Storage::credentialKey(added.id, "paypalSecret");
        const QString accountsPath = rig.path(Storage::accountsFile);
        if (fileWriteFails) {
            // A folder in place of accounts.json and a full one in place of its kept copy.
            QVERIFY(QFile::remove(accountsPath));
            QVERIFY(QDir().mkpath(accountsPath));
            writeFile(accountsPath + ".unreadable/inside", "x");
        } else {
            // Only the secret is refused. The client id is still accepted, which leaves the
            // half-stored account that this row is about.
            rig.credentials.refusedWriteKeys = {secretKey};
        }

        QVERIFY(!await(engine.upsertAccount(added)));
        // Makes sure there really is something left over; without it the checks at the end could
        // pass on a store that never held the credential.
        QCOMPARE(rig.credentials.items.value(clientKey), QStringLiteral("client-added"));

        if (fileWriteFails) {
            QCOMPARE(engine.accounts().size(), 2);
            // Both obstacles have to go before the removal, whose own save would otherwise fail
            // like the first.
            QVERIFY(QDir(accountsPath).removeRecursively());
            QVERIFY(QDir(accountsPath + ".unreadable").removeRecursively());
            QVERIFY(await(engine.removeAccount(added)));
        } else {
            // The new account is no longer in the list, so nobody can remove it by hand. Its
            // credential has to go when another account is saved.
            QCOMPARE(engine.accounts(), QList<Account>{kept});
            rig.credentials.refusedWriteKeys.clear();
            Account renamed = kept;
            renamed.name = "Renamed";
            QVERIFY(await(engine.upsertAccount(renamed)));
        }
        QVERIFY(!rig.credentials.items.contains(clientKey));
        QVERIFY(!rig.credentials.items.contains(secretKey));
        // The clean-up must stop at the dropped account: the key of the one still listed stays in
        // the store.
        QCOMPARE(rig.credentials.items.value(Storage::credentialKey(kept.id, "stripeRestrictedKey")),
                 kept.stripeRestrictedKey);
    }

    // A sync date holds only for the source it was taken from. Changing the credentials, the mode
    // or the provider means other payments may be behind the account, so the date goes. A new name
    // or switching the account off leaves the source as it is and keeps the date.
    void changingWhatIsFetchedDropsTheSyncDate_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("name") << "name" << false;
        QTest::newRow("switched off") << "enabled" << false;
        QTest::newRow("client id") << "clientId" << true;
        QTest::newRow("secret") << "secret" << true;
        QTest::newRow("live mode") << "live" << true;
        QTest::newRow("provider") << "provider" << true;
        QTest::newRow("Stripe key") << "stripeKey" << true;
    }
    void changingWhatIsFetchedDropsTheSyncDate() {
        QFETCH(QString, field);
        QFETCH(bool, dropped);
        EngineRig rig;
        // Only the Stripe key row starts from a Stripe account; the others edit a PayPal one.
        const bool stripe = field == "stripeKey";
        Account account = stripe ? stripeAccount("Shop") : paypalAccount("Shop");
        const Account other = paypalAccount("Other");
        rig.storeAccounts({account, other});
        const QDateTime synced = utc("2024-05-15T11:00:00Z");
        rig.storeSyncState({{account.id, synced}, {other.id, synced}});
        RevenueEngine &engine = rig.start();

        if (field == "name")
            account.name = "Renamed";
        else if (field == "enabled")
            account.enabled = false;
        else if (field == "clientId")
            account.paypalClientId = "Live client";
        else if (field == "secret")
            account.paypalSecret = "live secret";
        else if (field == "live")
            account.paypalLive = true;
        else if (field == "provider")
            account.provider = AccountProvider::stripe;
        else
            account.stripeRestrictedKey = "rk_live_Shop";
        QVERIFY(await(engine.upsertAccount(account)));

        // Only the edited account can lose its date. The other one has the same date and must keep
        // it in every row.
        const SyncState expected = dropped ? SyncState{{other.id, synced}}
                                           : SyncState{{account.id, synced}, {other.id, synced}};
        QCOMPARE(rig.storedSyncState(), expected);
        if (field == "live") {
            // The next refresh asks the live account for the whole window.
            rig.servePayPal({{"Shop", {}}, {"Other", {}}});
            rig.refresh();
            QStringList starts;
            // Requests of both accounts arrive at this path, so it is enough that one of them
            // carries the expected start.
            for (const RecordedRequest &request : rig.server.requestsTo("/v1/reporting/transactions"))
                starts.append(request.queryValue("start_date").value_or(QString()));
            // This start lies 30 days and 14 hours before now, far earlier than the stored sync
            // date of 11:00 the same day. An account that still had its date would have no reason
            // to ask that far back.
            QVERIFY2(starts.contains(PayPalClient::formatDate(utc("2024-04-14T22:00:00Z"))),
                     qPrintable(starts.join(", ")));
        }
    }

    // The setters do not compare old and new: assigning the value already held still sends the
    // signal, and each of the two assignments also announces the menu bar label, which makes two.
    void everyAssignmentNotifies() {
        EngineRig rig;
        RevenueEngine &engine = rig.start();
        QSignalSpy preferences(&engine, &RevenueEngine::preferencesChanged);
        QSignalSpy filter(&engine, &RevenueEngine::selectedAccountFilterChanged);
        QSignalSpy label(&engine, &RevenueEngine::menubarLabelChanged);
        engine.setPreferences(engine.preferences());
        engine.setSelectedAccountFilter(std::nullopt);
        QCOMPARE(preferences.size(), 1);
        QCOMPARE(filter.size(), 1);
        QCOMPARE(label.size(), 2);
        // The property form takes a null or an id.
        const QUuid id = QUuid::createUuid();
        // setProperty() gives false when the property is not declared or the value cannot be
        // converted, so this also checks that the property accepts an id.
        QVERIFY(engine.setProperty("selectedAccountFilter", QVariant::fromValue(id)));
        QCOMPARE(engine.selectedAccountFilter(), std::optional<QUuid>(id));
        QCOMPARE(engine.property("selectedAccountFilter").value<QUuid>(), id);
        // An invalid QVariant is how a caller without std::optional clears the filter.
        QVERIFY(engine.setProperty("selectedAccountFilter", QVariant()));
        QCOMPARE(engine.selectedAccountFilter(), std::nullopt);
        QVERIFY(engine.property("lastError").isNull());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(EngineStartupTest)
#include "tst_engine_startup.moc"
