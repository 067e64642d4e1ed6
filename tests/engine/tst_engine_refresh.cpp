/*
 * Drives a complete RevenueEngine through refreshes against a fake PayPal server, with a clock the
 * tests move by hand and real files on disk. A typical test builds its own EngineRig, stores
 * accounts, feed and sync dates, sets the server's answers, starts the engine and then awaits a
 * refresh. The files have to be in place before the start, because the engine takes its first
 * state from them. The checks then compare the engine's properties with the stored files, the
 * recorded requests and the notifier's batches, so a change that updates memory but not disk, or
 * the reverse, shows up.
 */
#include "EngineRig.h"
#include "providers/PayPalClient.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace quillfen;
using namespace quillfen::test;

namespace {

// The two trigger tests expect a single request to this path, the sign that the extra trigger
// started no load of its own.
const QByteArray tokenPath = "/v1/oauth2/token";
const QByteArray searchPath = "/v1/reporting/transactions";
// Now is 2024-05-15T12:00:00Z, 14:00 in Berlin: the window starts at midnight of
// 2024-04-15 and the feed keeps events from midnight of 2024-02-10 (winter time).
const QDateTime now = utc("2024-05-15T12:00:00Z");
// Thirty calendar days before 15 May, at Berlin midnight. Summer time is UTC+2, so that midnight
// is 22:00 UTC on the day before.
const QDateTime windowStart = utc("2024-04-14T22:00:00Z");
// Ninety-five calendar days before 15 May. Winter time is UTC+1, so midnight is 23:00 UTC here and
// not 22:00; counting back 95 times 24 hours from the May midnight would miss it by an hour.
const QDateTime retentionCutoff = utc("2024-02-09T23:00:00Z");

// The moment is converted to UTC before formatting because the offset "+0000" is appended as fixed
// text; a local time formatted directly would be shifted by its zone.
QString paypalDate(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

// The id also goes into the order text. Two transactions made with the same id and date therefore
// differ in nothing but value and currency, which the test for missing ids relies on.
json::OrderedJson transaction(const QString &id, const QDateTime &date, const QString &value = "10.00",
                              const QString &currency = "USD") {
    return paypalTransaction(id, paypalDate(date), currency, value, QStringLiteral("Order ") + id);
}

// Keeps the order of the events, so comparing the result also checks how the feed is sorted.
QList<QString> ids(const QList<PaymentEvent> &events) {
    QList<QString> result;
    for (const PaymentEvent &e : events)
        result.append(e.id);
    return result;
}

// Every text the progress property took, "-" for none.
class ProgressLog {
public:
    // The engine must exist already, so a log is created after the rig's start and misses whatever
    // the start emitted. The property is read while the signal is handled, which records each
    // intermediate text and not just the last one.
    explicit ProgressLog(RevenueEngine &engine) {
        QObject::connect(&engine, &RevenueEngine::refreshProgressChanged, &context_, [this, &engine] {
            texts.append(engine.refreshProgress().value_or(QStringLiteral("-")));
        });
    }
    QStringList texts;

private:
    // Context of the connection: when the log goes, this object is destroyed and the lambda, which
    // holds a pointer to the log, is disconnected. Being declared after the texts, it is also
    // destroyed before them.
    QObject context_;
};

// Gives the start date of the search at a zero-based position among the searches received so far.
// A missing search and a search without the parameter return different texts, so a failed
// comparison shows which of the two happened.
QString startDateAsked(const FakeServer &server, int search = 0) {
    const QList<RecordedRequest> searches = server.requestsTo(searchPath);
    if (search >= searches.size())
        return QStringLiteral("(no search)");
    return searches.at(search).queryValue("start_date").value_or(QStringLiteral("(none)"));
}

} // namespace

// Qt Test runs the private slots as tests, apart from those ending in "_data", which fill the
// table for the test of the same name. That test then runs once for each row, with a new rig where
// it uses one.
class EngineRefreshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With neither feed nor sync date stored, the request has to reach back to the start of the
    // window, and all the refresh properties are checked once for a plain successful run.
    void firstRefreshLoadsTheWholeWindow() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        // Served oldest first, while the feed is expected newest first, so the engine's own
        // sorting is tested.
        rig.servePayPal(
            {{"Shop", {{transaction("TX-2", now.addDays(-3)), transaction("TX-1", now.addSecs(-60))}}}});
        RevenueEngine &engine = rig.start();
        ProgressLog progress(engine);
        // Attached after the start, so the two changes expected below are this refresh switching
        // loading on and then off.
        QSignalSpy loading(&engine, &RevenueEngine::isLoadingChanged);

        rig.refresh();

        QCOMPARE(startDateAsked(rig.server), PayPalClient::formatDate(windowStart));
        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-1", "TX-2"}));
        QCOMPARE(rig.storedFeed(), engine.feed());
        QCOMPARE(rig.storedSyncState(), (SyncState{{shop.id, now}}));
        QCOMPARE(engine.lastRefreshed(), std::optional(now));
        QCOMPARE(engine.lastError(), std::nullopt);
        // Recurring is absent from the set because the PayPal account delivered it; the other four
        // kinds have no source here.
        QCOMPARE(engine.unavailableKinds(), (QSet<RevenueKind>{RevenueKind::new_, RevenueKind::churn,
                                                               RevenueKind::failed, RevenueKind::refund}));
        QCOMPARE(progress.texts,
                 (QStringList{QStringLiteral("Fetching events \u00B7 0 of 1"),
                              QStringLiteral("Events \u00B7 1 of 1 \u00B7 finished Shop"), "-"}));
        QCOMPARE(loading.size(), 2);
        QCOMPARE(engine.isLoading(), false);
        QCOMPARE(engine.refreshStartTime(), std::nullopt);
        // The clock stands still unless a test advances it, so the duration is exactly zero, yet
        // present.
        QCOMPARE(engine.lastRefreshDuration(), std::optional(0.0));
        QCOMPARE(engine.eventsRefreshDone(), 1);
        QCOMPARE(engine.eventsRefreshTotal(), 1);
        // A run that started without a stored feed only learns the ids at first.
        QVERIFY(rig.notifier.batches.isEmpty());
        QCOMPARE(rig.notifier.authorizationRequests, 2);
        double recurring = 0;
        // Both payments of 10.00 USD count as recurring, so the buckets add up to 20 whichever
        // days they fall on.
        for (const DailyBucket &bucket : engine.dailyBuckets())
            recurring += bucket.recurringMRR;
        QCOMPARE(recurring, 20.0);
    }

    // Covers merging by id and the choice of events to announce. The last sync was 600 seconds ago
    // and the request overlaps it by 300 more, so it starts 900 seconds back. Events dated at or
    // after the sync date itself are announced; those in the overlap are merged silently.
    void incrementalRefreshMergesAndNotifiesFreshEvents() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        // Older than 25 days, so the start-up keeps the sync state.
        PaymentEvent stored = makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, shop.id);
        PaymentEvent replaced = makeEvent("TX-replaced", now.addDays(-1), RevenueKind::recurring, 1, shop.id);
        // One stored event comes back from the server with another amount, the other does not come
        // back at all; the first must be replaced and the second kept.
        rig.storeFeed({replaced, stored});
        rig.storeSyncState({{shop.id, now.addSecs(-600)}});
        rig.servePayPal(
            {{"Shop",
              {{transaction("TX-replaced", now.addDays(-1), "9.00"),
                transaction("TX-fresh", now.addSecs(-100)), transaction("TX-at-cutoff", now.addSecs(-600)),
                transaction("TX-too-old", now.addSecs(-601))}}}});
        RevenueEngine &engine = rig.start();

        rig.refresh();

        QCOMPARE(startDateAsked(rig.server), PayPalClient::formatDate(now.addSecs(-900)));
        // Newest first: 100, 600 and 601 seconds, then one day, then thirty days old. The silent
        // event at 601 seconds is still in the feed, so the announcement limit does not decide
        // what is stored.
        QCOMPARE(ids(engine.feed()),
                 (QList<QString>{"TX-fresh", "TX-at-cutoff", "TX-too-old", "TX-replaced", "TX-stored"}));
        // The fetched copy wins over the stored one: the amount was 1 on disk and is 9 after the
        // merge, with no duplicate entry.
        QCOMPARE(engine.feed().at(3).amount, 9.0);
        QCOMPARE(engine.feed().at(4), stored);
        QCOMPARE(rig.notifier.batches.size(), 1);
        // The limit is inclusive: 600 seconds old is announced, 601 is not. The replaced event is
        // left out too, although its amount changed.
        QCOMPARE(ids(rig.notifier.batches.at(0)), (QList<QString>{"TX-fresh", "TX-at-cutoff"}));

        // Fetched again by the overlap: nothing new to tell, and the gate is still asked.
        rig.clock.advance(std::chrono::seconds(30));
        rig.refresh();
        // The notifier records a batch even when it is empty, so the size counts calls and the
        // content has to be checked separately.
        QCOMPARE(rig.notifier.batches.size(), 2);
        QVERIFY(rig.notifier.batches.at(1).isEmpty());
        QCOMPARE(rig.notifier.authorizationRequests, 1);
    }

    // An event fetched while notifications are off must count as seen. Otherwise switching them on
    // would announce payments that have been in the feed for some time.
    void notificationsOffStillMarkEventsSeen() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.storeFeed({makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, shop.id)});
        rig.servePayPal({{"Shop", {{transaction("TX-fresh", now.addSecs(-10))}}}});
        Preferences quiet = Preferences::defaults(now, rig.clock.calendar().zone());
        quiet.showNotifications = false;
        // Saved before the engine starts, so the first refresh already runs with notifications
        // off.
        rig.storage.savePreferences(quiet);
        RevenueEngine &engine = rig.start();

        rig.refresh();
        QVERIFY(rig.notifier.batches.isEmpty());

        quiet.showNotifications = true;
        engine.setPreferences(quiet);
        // The server returns the same transaction again. The notifier is now called, but with an
        // empty batch.
        rig.refresh();
        QCOMPARE(rig.notifier.batches.size(), 1);
        QVERIFY(rig.notifier.batches.at(0).isEmpty());
    }

    // The expected start is the later of two moments: the sync date minus 300 seconds, and the
    // start of the window. The last two rows stand on either side of the point where they meet:
    // 300 seconds after the window start gives the window start itself, 301 gives one second
    // later.
    void sinceDateOfAnAccount_data() {
        QTest::addColumn<std::optional<QDateTime>>("synced");
        QTest::addColumn<QDateTime>("since");
        QTest::newRow("never loaded") << std::optional<QDateTime>() << windowStart;
        QTest::newRow("synced 10 minutes ago") << std::optional(now.addSecs(-600)) << now.addSecs(-900);
        QTest::newRow("synced 40 days ago") << std::optional(now.addDays(-40)) << windowStart;
        QTest::newRow("overlap reaching exactly the window start")
            << std::optional(windowStart.addSecs(300)) << windowStart;
        QTest::newRow("overlap a second inside the window")
            << std::optional(windowStart.addSecs(301)) << windowStart.addSecs(1);
    }
    void sinceDateOfAnAccount() {
        QFETCH(std::optional<QDateTime>, synced);
        QFETCH(QDateTime, since);
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        // The row without a date stores no sync state at all, which is the condition of a new
        // installation.
        if (synced)
            rig.storeSyncState({{shop.id, *synced}});
        // An empty answer is enough, as the recorded request is what the test looks at.
        rig.servePayPal({{"Shop", {}}});
        rig.start();
        rig.refresh();
        QCOMPARE(startDateAsked(rig.server), PayPalClient::formatDate(since));
    }

    // One account's failure must neither block the other's events nor move its own sync date. If
    // the date moved, the next refresh would start too late and the payments of the failed period
    // would be skipped.
    void oneAccountFailingKeepsItsSyncDate() {
        EngineRig rig(now);
        const Account first = paypalAccount("First");
        Account second = paypalAccount("Second");
        second.paypalSecret.clear();
        rig.storeAccounts({first, second});
        const QDateTime earlier = now.addDays(-1);
        rig.storeSyncState({{first.id, earlier}, {second.id, earlier}});
        // The second account has no entry here because it is expected to fail before it contacts
        // the server.
        rig.servePayPal({{"First", {{transaction("TX-1", now.addSecs(-60))}}}});
        RevenueEngine &engine = rig.start();
        ProgressLog progress(engine);

        rig.refresh();

        // The account without credentials fails before any request, so it finishes first.
        QCOMPARE(progress.texts,
                 (QStringList{QStringLiteral("Fetching events \u00B7 0 of 2"),
                              QStringLiteral("Events \u00B7 1 of 2 \u00B7 finished Second"),
                              QStringLiteral("Events \u00B7 2 of 2 \u00B7 finished First"), "-"}));
        // The account's name is put in front of the message, since a single text has to tell which
        // account failed.
        QCOMPARE(engine.lastError(), std::optional<QString>("[Second] Missing PayPal client credentials"));
        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-1"}));
        // The dates advance separately: the first account moves to now, the second stays a day
        // behind.
        QCOMPARE(rig.storedSyncState(), (SyncState{{first.id, now}, {second.id, earlier}}));
        QCOMPARE(engine.lastRefreshed(), std::optional(now));
    }

    // When no account succeeds, the feed, the sync dates and the last refresh moment stay as they
    // were, while loading still ends and a duration is still recorded.
    void allAccountsFailingChangeOnlyTheError() {
        EngineRig rig(now);
        const Account first = paypalAccount("First");
        Account second = paypalAccount("Second");
        second.paypalSecret.clear();
        rig.storeAccounts({first, second});
        const PaymentEvent stored =
            makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, first.id);
        rig.storeFeed({stored});
        const SyncState synced{{first.id, now.addDays(-1)}};
        rig.storeSyncState(synced);
        PayPalBook failing;
        // The body of the answer is repeated in the error text, so the expected message below ends
        // in it.
        failing.searchReply = FakeReply::text(500, "oops");
        rig.servePayPal({{"First", failing}});
        RevenueEngine &engine = rig.start();
        // Read after the start, so the comparison covers the refresh alone and not anything the
        // start may have written.
        const QByteArray feedBytes = *rig.file(Storage::feedFile);

        rig.refresh();

        // Messages are joined in the order in which the accounts finish, not in the order of the
        // list: the missing secret is noticed at once, the HTTP error only after an answer.
        QCOMPARE(engine.lastError(),
                 std::optional<QString>(QStringLiteral("[Second] Missing PayPal client credentials \u00B7 "
                                                       "[First] PayPal HTTP 500: oops")));
        QCOMPARE(engine.feed(), (QList<PaymentEvent>{stored}));
        QCOMPARE(rig.file(Storage::feedFile), feedBytes);
        QCOMPARE(rig.storedSyncState(), synced);
        // The moment shown after the start comes from the stored sync date, one day back, and the
        // failed run leaves it there.
        QCOMPARE(engine.lastRefreshed(), std::optional(now.addDays(-1)));
        // Five, one more than after a successful PayPal load: recurring is now unavailable as
        // well.
        QCOMPARE(engine.unavailableKinds().size(), 5);
        QCOMPARE(engine.isLoading(), false);
        QVERIFY(engine.lastRefreshDuration());

        // Once every account answers, the error goes.
        second.paypalSecret = "secret";
        // The changed copy keeps its id, so it replaces the stored account instead of adding a
        // third.
        await(engine.upsertAccount(second));
        rig.servePayPal({{"First", {}}, {"Second", {}}});
        rig.refresh();
        QCOMPARE(engine.lastError(), std::nullopt);
    }

    // The retention limit is inclusive, and it applies alike to events read from disk and to
    // events just fetched: one second earlier is dropped in both cases.
    void retentionKeepsTheCutoffItself() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.storeFeed(
            {makeEvent("at the cutoff", retentionCutoff, RevenueKind::new_, 1, shop.id),
             makeEvent("a second before", retentionCutoff.addSecs(-1), RevenueKind::new_, 1, shop.id)});
        rig.servePayPal({{"Shop",
                          {{transaction("TX-new", now.addSecs(-60)),
                            transaction("TX-fetched-too-old", retentionCutoff.addSecs(-1))}}}});
        RevenueEngine &engine = rig.start();

        rig.refresh();

        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-new", "at the cutoff"}));
        // The dropped events must leave the file too, or the next start would bring them back.
        QCOMPARE(rig.storedFeed(), engine.feed());
    }

    // Accounts that are all switched off keep their history: nothing changes.
    void noEnabledAccountChangesNothing() {
        EngineRig rig(now);
        Account off = paypalAccount("Off");
        off.enabled = false;
        rig.storeAccounts({off});
        rig.storeFeed({makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, off.id)});
        rig.storeSyncState({{off.id, now.addDays(-1)}});
        rig.servePayPal({{"Off", {}}});
        RevenueEngine &engine = rig.start();
        // State and files are captured after the start, so that any later difference must come
        // from the refresh.
        const QList<PaymentEvent> feed = engine.feed();
        const QList<DailyBucket> buckets = engine.dailyBuckets();
        const std::optional<QByteArray> feedFile = rig.file(Storage::feedFile);
        const std::optional<QByteArray> syncFile = rig.file(Storage::syncStateFile);
        QSignalSpy loading(&engine, &RevenueEngine::isLoadingChanged);
        QSignalSpy feedChanges(&engine, &RevenueEngine::feedChanged);

        rig.refresh();

        QCOMPARE(engine.feed(), feed);
        QCOMPARE(engine.dailyBuckets(), buckets);
        QCOMPARE(rig.file(Storage::feedFile), feedFile);
        QCOMPARE(rig.file(Storage::syncStateFile), syncFile);
        QCOMPARE(feedChanges.size(), 0);
        // The refresh ends before it switches loading on, so an interface bound to that property
        // does not flicker. The absent duration below tells the same: no run was counted.
        QCOMPARE(loading.size(), 0);
        QCOMPARE(engine.lastRefreshDuration(), std::nullopt);
        QVERIFY(rig.server.requests().isEmpty());

        // Switched on again, the account fetches from its stored sync date.
        off.enabled = true;
        await(engine.upsertAccount(off));
        rig.refresh();
        // One day for the sync date plus the usual overlap of 300 seconds. Had the earlier refresh
        // touched the date, this request would start later.
        QCOMPARE(startDateAsked(rig.server), PayPalClient::formatDate(now.addDays(-1).addSecs(-300)));
        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-stored"}));
    }

    // With no account at all, the feed and the sync dates are emptied.
    void noAccountEmptiesTheFeedAndTheSyncState() {
        EngineRig rig(now);
        // An id that belongs to no account, as after the last account was removed. No accounts
        // file is stored in this test.
        const QUuid gone = QUuid::createUuid();
        rig.storeFeed({makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, gone)});
        rig.storeSyncState({{gone, now.addDays(-1)}});
        RevenueEngine &engine = rig.start();
        // The start alone still shows the stored event; emptying is the work of the refresh.
        QCOMPARE(engine.feed().size(), 1);
        QSignalSpy loading(&engine, &RevenueEngine::isLoadingChanged);

        rig.refresh();

        QVERIFY(engine.feed().isEmpty());
        QVERIFY(engine.dailyBuckets().isEmpty());
        // The files are rewritten as empty JSON values and not deleted.
        QCOMPARE(rig.file(Storage::feedFile), QByteArray("[]"));
        QCOMPARE(rig.file(Storage::syncStateFile), QByteArray("{}"));
        QCOMPARE(loading.size(), 0);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // A damaged list and a list that is really empty both leave the engine without accounts, but
    // only the empty one may clear the history. Treating them alike would lose the feed because of
    // one broken file.
    void unreadableAccountsFileKeepsTheStoredHistory() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeFeed({makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, shop.id)});
        rig.storeSyncState({{shop.id, now.addDays(-1)}});
        // A JSON array cut off in the middle, as an interrupted write could leave it.
        writeFile(rig.path(Storage::accountsFile), "[{\"id\":");
        const QByteArray feed = *rig.file(Storage::feedFile);
        const QByteArray syncState = *rig.file(Storage::syncStateFile);
        RevenueEngine &engine = rig.start();
        QVERIFY(engine.accounts().isEmpty());

        rig.refresh();

        // No account to show, but nothing is emptied: restoring accounts.json
        // from its kept copy brings the history back.
        QCOMPARE(engine.feed().size(), 1);
        QCOMPARE(rig.file(Storage::feedFile), feed);
        QCOMPARE(rig.file(Storage::syncStateFile), syncState);
    }

    // Goes one step further than the test above: once an account is added the list is no longer
    // empty, yet events and sync dates of an account missing from it must still be carried through
    // a normal refresh and its writes.
    void historySurvivesAddingAnAccountAfterAnUnreadableList() {
        EngineRig rig(now);
        const Account lost = paypalAccount("Lost");
        const PaymentEvent stored =
            makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, lost.id);
        rig.storeFeed({stored});
        rig.storeSyncState({{lost.id, now.addDays(-1)}});
        writeFile(rig.path(Storage::accountsFile), "[{\"id\":");
        const Account added = paypalAccount("Added");
        rig.servePayPal({{"Added", {{transaction("TX-new", now.addSecs(-60))}}}});
        RevenueEngine &engine = rig.start();

        rig.refresh(); // the loop's pass before the user adds an account
        QVERIFY(await(engine.upsertAccount(added)));
        rig.refresh();

        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-new", "TX-stored"}));
        QCOMPARE(ids(rig.storedFeed()), (QList<QString>{"TX-new", "TX-stored"}));
        // The lost account keeps its old date untouched beside the new one, so it can continue
        // from there if it returns.
        QCOMPARE(rig.storedSyncState(), (SyncState{{lost.id, now.addDays(-1)}, {added.id, now}}));
    }

    // Guards the order of the two writes. If the sync date were stored although the feed was not,
    // a restart would read the old feed and ask for later payments only, leaving a gap.
    void syncDatesWaitForTheFeedToBeWritten() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.storeFeed({makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, shop.id)});
        const SyncState synced{{shop.id, now.addDays(-1)}};
        rig.storeSyncState(synced);
        rig.servePayPal({{"Shop", {{transaction("TX-new", now.addSecs(-60))}}}});
        RevenueEngine &engine = rig.start();
        // A folder in place of feed.json: the feed cannot be written, as on a full disk.
        QVERIFY(QFile::remove(rig.path(Storage::feedFile)));
        QVERIFY(QDir().mkpath(rig.path(Storage::feedFile)));

        rig.refresh();
        // The feed in memory already holds the new event; just the date on disk is held back.
        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-new", "TX-stored"}));
        QCOMPARE(rig.storedSyncState(), synced);

        QVERIFY(QDir(rig.path(Storage::feedFile)).removeRecursively());
        // Advancing a minute makes the date written by the second run, 12:01, distinct from the
        // one the first run would have written.
        rig.clock.advance(std::chrono::minutes(1));
        rig.refresh();
        QCOMPARE(ids(rig.storedFeed()), (QList<QString>{"TX-new", "TX-stored"}));
        QCOMPARE(rig.storedSyncState(), (SyncState{{shop.id, now.addSecs(60)}}));
    }

    // The sync date is the earlier of two moments: the start of the refresh and the report date
    // PayPal sends. With a report from 10:00 and a start at 12:00 it is 10:00, because later
    // payments may not be in the report yet; a report date of 13:00 changes nothing.
    void syncDateIsTheMomentTheRefreshStarted_data() {
        QTest::addColumn<std::optional<QString>>("lastRefreshed");
        QTest::addColumn<QDateTime>("syncDate");
        QTest::newRow("no report date") << std::optional<QString>() << now;
        QTest::newRow("report two hours behind")
            << std::optional<QString>("2024-05-15T10:00:00+0000") << utc("2024-05-15T10:00:00Z");
        QTest::newRow("report date after the start")
            << std::optional<QString>("2024-05-15T13:00:00+0000") << now;
    }
    void syncDateIsTheMomentTheRefreshStarted() {
        QFETCH(std::optional<QString>, lastRefreshed);
        QFETCH(QDateTime, syncDate);
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        PayPalBook book({transaction("TX-1", now.addSecs(-60))}, lastRefreshed);
        // The search takes five seconds: payments made meanwhile are fetched next time.
        book.onSearch = [&rig] { rig.clock.advance(std::chrono::seconds(5)); };
        rig.servePayPal({{"Shop", book}});
        RevenueEngine &engine = rig.start();

        rig.refresh();

        QCOMPARE(rig.storedSyncState(), (SyncState{{shop.id, syncDate}}));
        // The moment shown to the user is the end of the run, 12:00:05, whereas the stored sync
        // date is never later than 12:00:00. The difference gives the duration of five seconds.
        QCOMPARE(engine.lastRefreshed(), std::optional(now.addSecs(5)));
        QCOMPARE(engine.lastRefreshDuration(), std::optional(5.0));
    }

    // An amount can be finite and still overflow on conversion: the largest double is about
    // 1.797e308, so 1.7e308 pounds become infinite at any rate above about 1.06. That event is
    // left out on its own, and the rest of the answer is kept.
    void impossibleValuesStayOutOfTheFeed() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        // Finite in pounds, beyond any double in dollars.
        rig.servePayPal({{"Shop",
                          {{transaction("TX-huge", now.addSecs(-60), "1.7e308", "GBP"),
                            transaction("TX-fine", now.addSecs(-120), "12.50", "GBP")}}}});
        RevenueEngine &engine = rig.start();

        rig.refresh();

        QCOMPARE(ids(engine.feed()), (QList<QString>{"TX-fine"}));
        QCOMPARE(rig.storedFeed(), engine.feed());
    }

    // An event is storable when both amounts are finite and its date is valid and lies in the
    // years 1 to 9999. The date rows come in pairs one second apart, on either side of each limit.
    void isStorable_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("usdAmount");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("storable");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("ordinary") << 1.0 << 1.0 << now << true;
        QTest::newRow("amount not a number") << nan << 1.0 << now << false;
        QTest::newRow("dollars infinite") << 1.0 << inf << now << false;
        QTest::newRow("no date") << 1.0 << 1.0 << QDateTime() << false;
        QTest::newRow("first storable moment") << 1.0 << 1.0 << utc("0001-01-01T00:00:00Z") << true;
        QTest::newRow("last storable second") << 1.0 << 1.0 << utc("9999-12-31T23:59:59Z") << true;
        // Given in seconds because a four-digit year cannot express this moment; it is the second
        // after the row above.
        QTest::newRow("year 10000") << 1.0 << 1.0 << QDateTime::fromSecsSinceEpoch(253402300800, Qt::UTC)
                                    << false;
        QTest::newRow("before year 1")
            << 1.0 << 1.0 << QDateTime::fromSecsSinceEpoch(-62135596801, Qt::UTC) << false;
    }
    void isStorable() {
        QFETCH(double, amount);
        QFETCH(double, usdAmount);
        QFETCH(QDateTime, date);
        QFETCH(bool, storable);
        PaymentEvent e = makeEvent("x", date, RevenueKind::new_, 1);
        // Both amounts are set after construction, so that one can be impossible while the other
        // is ordinary.
        e.amount = amount;
        e.usdAmount = usdAmount;
        QCOMPARE(RevenueEngine::isStorable(e), storable);
    }

    // Without an id from PayPal the engine has to make one that comes out the same on each load. A
    // changing id would turn two payments into four after the second refresh, and one that ignored
    // the value would merge these two into one.
    void paypalTransactionsWithoutIdKeepTheirIdAcrossLoads() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        json::OrderedJson first = transaction("unused", now.addSecs(-60));
        first["transaction_info"].erase("transaction_id");
        json::OrderedJson second = transaction("unused", now.addSecs(-60), "11.00");
        // The date and the order text equal those of the first, so 10.00 against 11.00 is all that
        // tells them apart.
        second["transaction_info"].erase("transaction_id");
        rig.servePayPal({{"Shop", {{first, second}}}});
        RevenueEngine &engine = rig.start();

        rig.refresh();
        const QList<QString> loaded = ids(engine.feed());
        rig.clock.advance(std::chrono::seconds(60));
        rig.refresh();

        const QList<QString> reloaded = ids(engine.feed());
        QCOMPARE(reloaded.size(), 2);
        // Compared as sets, since both events have the same date and their order is not the point
        // here.
        QCOMPARE(QSet<QString>(loaded.cbegin(), loaded.cend()),
                 QSet<QString>(reloaded.cbegin(), reloaded.cend()));
        // Three characters of prefix and 64 after it give the 67.
        for (const QString &id : loaded)
            QVERIFY2(id.startsWith("pp_") && id.size() == 67, qPrintable(id));
    }

    // Cancelling happens in two steps: the visible state is reset inside the call, while the
    // running refresh ends later, through the event loop. Nothing loaded so far may be applied,
    // not even the events of an account that had finished.
    void cancelStopsTheRefreshAtOnceAndAppliesNothing() {
        EngineRig rig(now);
        const Account quick = paypalAccount("Quick");
        const Account stuck = paypalAccount("Stuck");
        rig.storeAccounts({quick, stuck});
        const PaymentEvent stored =
            makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, quick.id);
        rig.storeFeed({stored});
        const SyncState synced{{quick.id, now.addDays(-1)}};
        rig.storeSyncState(synced);
        PayPalBook stalls;
        stalls.tokenReply = FakeReply::faulty(FakeReply::Fault::stall);
        rig.servePayPal({{"Quick", {{transaction("TX-new", now.addSecs(-60))}}}, {"Stuck", stalls}});
        RevenueEngine &engine = rig.start();
        const QByteArray feedBytes = *rig.file(Storage::feedFile);
        const QByteArray syncBytes = *rig.file(Storage::syncStateFile);

        engine.triggerRefresh();
        // Checked without returning to the event loop, so loading has to be on by the time the
        // trigger returns.
        QVERIFY(engine.isLoading());
        // One account has loaded its events; the other waits for an answer that never comes.
        QVERIFY(waitUntil([&] { return engine.eventsRefreshDone() == 1; }));
        // Remembered so that the last wait can recognise requests sent after the cancellation.
        const int requestsBefore = int(rig.server.requests().size());

        engine.cancelCurrentRefresh();
        // These three are also checked before the event loop runs again: the interface must not
        // wait for the aborted request.
        QCOMPARE(engine.isLoading(), false);
        QCOMPARE(engine.refreshProgress(), std::nullopt);
        QCOMPARE(engine.refreshStartTime(), std::nullopt);

        // The session would wait ten minutes; the cancellation aborts the request instead.
        QVERIFY(waitUntil([&] { return engine.lastRefreshDuration().has_value(); }));
        // The quick account had loaded its new event, but neither the feed, the files nor the
        // notifier may show it.
        QCOMPARE(engine.feed(), (QList<PaymentEvent>{stored}));
        QCOMPARE(rig.file(Storage::feedFile), feedBytes);
        QCOMPARE(rig.file(Storage::syncStateFile), syncBytes);
        QCOMPARE(engine.lastRefreshed(), std::optional(now.addDays(-1)));
        QCOMPARE(engine.lastError(), std::nullopt);
        QCOMPARE(engine.unavailableKinds().size(), 5);
        QVERIFY(rig.notifier.batches.isEmpty());

        // The restarted loop begins a new refresh straight away.
        QVERIFY(waitUntil([&] { return rig.server.requests().size() > requestsBefore; }));
    }

    // The account editor's Save awaits a refresh of its own, without a token.
    void cancelStopsARefreshStartedWithoutAToken() {
        EngineRig rig(now);
        const Account quick = paypalAccount("Quick");
        const Account stuck = paypalAccount("Stuck");
        rig.storeAccounts({quick, stuck});
        const PaymentEvent stored =
            makeEvent("TX-stored", now.addDays(-30), RevenueKind::recurring, 1, quick.id);
        rig.storeFeed({stored});
        PayPalBook stalls;
        stalls.tokenReply = FakeReply::faulty(FakeReply::Fault::stall);
        rig.servePayPal({{"Quick", {{transaction("TX-new", now.addSecs(-60))}}}, {"Stuck", stalls}});
        RevenueEngine &engine = rig.start();
        const QByteArray feedBytes = *rig.file(Storage::feedFile);

        // The task is kept, not awaited, because the test has to act while the refresh is running.
        auto saved = engine.refresh();
        QVERIFY(waitUntil([&] { return engine.eventsRefreshDone() == 1; }));
        engine.cancelCurrentRefresh();

        // The session would wait ten minutes; the stop button aborts the request instead.
        QVERIFY(waitUntil([&] { return saved.isReady(); }));
        QCOMPARE(engine.feed(), (QList<PaymentEvent>{stored}));
        QCOMPARE(rig.file(Storage::feedFile), feedBytes);
        // No sync file existed before, so its absence shows that the cancelled run wrote none.
        QCOMPARE(rig.file(Storage::syncStateFile), std::nullopt);
        QCOMPARE(engine.lastRefreshed(), std::nullopt);
        QVERIFY(rig.notifier.batches.isEmpty());
    }

    // Here the running refresh is an awaited one, which a trigger leaves alone: it completes and
    // its event is applied. Compare the next test, where the running refresh was itself triggered.
    void triggerWhileARefreshRunsDoesNothing() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        // The answer that triggers is set up before the engine exists, so the lambda captures this
        // pointer by reference and reads it at the time of the search.
        RevenueEngine *engine = nullptr;
        PayPalBook book(QList<json::OrderedJson>{transaction("TX-1", now.addSecs(-60))});
        book.onSearch = [&engine] { engine->triggerRefresh(); };
        rig.servePayPal({{"Shop", book}});
        engine = &rig.start();

        rig.refresh();

        QCOMPARE(rig.server.requestsTo(tokenPath).size(), 1);
        QCOMPARE(ids(engine->feed()), (QList<QString>{"TX-1"}));
        QCOMPARE(engine->isLoading(), false);
    }

    // Triggering works like a switch for a manual refresh: the second call stops the first and
    // does not begin another, so the feed stays empty and no file is written.
    void aSecondTriggerCancelsTheFirstManualRefresh() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        RevenueEngine *engine = nullptr;
        PayPalBook book(QList<json::OrderedJson>{transaction("TX-1", now.addSecs(-60))});
        book.onSearch = [&engine] { engine->triggerRefresh(); };
        rig.servePayPal({{"Shop", book}});
        engine = &rig.start();

        engine->triggerRefresh();
        // The duration appears once the cancelled run has really ended; the checks would be too
        // early right after the trigger.
        QVERIFY(waitUntil([&] { return engine->lastRefreshDuration().has_value(); }));

        // The first was cancelled while its search was answered; the second found it running.
        QCOMPARE(rig.server.requestsTo(tokenPath).size(), 1);
        QVERIFY(engine->feed().isEmpty());
        QCOMPARE(rig.file(Storage::feedFile), std::nullopt);
        QCOMPARE(engine->isLoading(), false);
    }

    // Short periods are raised to 15 seconds. The longest is cut to 18446744073 seconds, the whole
    // seconds in 2^64 nanoseconds, so that a huge setting cannot overflow into a short pause and a
    // busy loop.
    void refreshLoopPause_data() {
        QTest::addColumn<qint64>("refreshSeconds");
        QTest::addColumn<qint64>("pauseSeconds");
        QTest::newRow("below the minimum") << qint64(10) << qint64(15);
        QTest::newRow("zero") << qint64(0) << qint64(15);
        QTest::newRow("negative") << qint64(-5) << qint64(15);
        QTest::newRow("ten minutes") << qint64(600) << qint64(600);
        QTest::newRow("beyond a nanosecond count")
            << std::numeric_limits<qint64>::max() << qint64(18446744073);
    }
    void refreshLoopPause() {
        QFETCH(qint64, refreshSeconds);
        QFETCH(qint64, pauseSeconds);
        EngineRig rig(now);
        Preferences preferences = Preferences::defaults(now, rig.clock.calendar().zone());
        preferences.refreshSeconds = refreshSeconds;
        rig.storage.savePreferences(preferences);
        rig.makeEngine();
        // The engine's own start is awaited here, because the test is about its loops and the
        // pauses they ask for.
        await(rig.engine->start());
        // Two loops report their pauses, in no fixed order, so the checks below search the list
        // instead of using positions.
        QVERIFY(waitUntil([&] { return rig.pauses.size() == 2; }));
        QVERIFY2(rig.pauses.contains(std::chrono::seconds(pauseSeconds)), "refresh pause");
        QVERIFY2(rig.pauses.contains(std::chrono::seconds(300)), "at-risk pause");
    }

    void aChangedPeriodAppliesFromTheNextPause() {
        EngineRig rig(now);
        const Account shop = paypalAccount("Shop");
        rig.storeAccounts({shop});
        rig.servePayPal({{"Shop", {}}});
        rig.makeEngine();
        // The user changes the period during the first pause.
        rig.passes = [&rig](std::chrono::milliseconds pause) {
            // Returning false keeps a pause waiting. The at-risk loop and the later pause of 120
            // seconds therefore stand still, and exactly one pause of the refresh loop, the
            // default 60 seconds, is let through.
            if (pause != std::chrono::seconds(60))
                return false;
            Preferences changed = rig.engine->preferences();
            changed.refreshSeconds = 120;
            rig.engine->setPreferences(changed);
            return true;
        };
        await(rig.engine->start());
        QVERIFY(waitUntil([&] { return rig.pauses.contains(std::chrono::seconds(120)); }));
        // One search before the pause of 60 seconds and one after it; the loop then waits in the
        // new pause.
        QCOMPARE(rig.server.requestsTo(searchPath).size(), 2);
    }

    // A refresh may be suspended when its engine is destroyed. Its task must still finish, or
    // whoever awaits it would hang, and it must not write anything afterwards.
    void destroyingTheEngineEndsItsRefreshes() {
        EngineRig rig(now);
        PayPalBook stalls;
        stalls.tokenReply = FakeReply::faulty(FakeReply::Fault::stall);
        rig.storeAccounts({paypalAccount("Stuck")});
        rig.servePayPal({{"Stuck", stalls}});
        rig.start();
        // Awaited as the account editor awaits it, with no way to cancel it.
        QCoro::Task<void> refresh = rig.engine->refresh();
        // Makes sure the request is on its way before the engine goes, so the destruction meets a
        // refresh that is really waiting for the server.
        QVERIFY(rig.server.waitForRequests(1));

        rig.engine.reset();
        // The task lives in the test and outlives the engine, so its end can still be observed.
        QVERIFY(waitUntil([&] { return refresh.isReady(); }));
        QCOMPARE(rig.file(Storage::feedFile), std::nullopt);
    }
};

// Provides a main function with an event loop but no graphical interface. The include after it is
// needed because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(EngineRefreshTest)
#include "tst_engine_refresh.moc"
