/*
 * Holds the state that the dashboard shows, loads it at start and applies changes to the account
 * list. start() publishes the stored accounts, preferences, sync dates and achievements, then the
 * feed that readStoredFeed() prepares on a worker thread. start(), upsertAccount(),
 * removeAccount() and readUnreadCredentials() each take a turn in accountChanges_, so they do not
 * interleave their work on the list. State is published through setters that store the value and
 * then emit its signals. The engine may be destroyed during any wait, so the coroutines check a
 * QPointer before they touch members again.
 */
#include "RevenueEngine.h"

#include "model/ModelJson.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillfen {

namespace {

// An absent value becomes an invalid QVariant, which setSelectedAccountFilterValue() in turn reads
// as no value.
template <typename T> QVariant orNull(const std::optional<T> &value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Whether the change reaches other data at the provider, so that the stored
// sync date no longer tells what has been fetched.
bool changesWhatIsFetched(const Account &before, const Account &after) {
    // Only the provider and the credentials count; an edit that leaves these alone keeps the sync
    // date.
    return before.provider != after.provider || before.stripeRestrictedKey != after.stripeRestrictedKey ||
           before.paypalClientId != after.paypalClientId || before.paypalSecret != after.paypalSecret ||
           before.paypalLive != after.paypalLive;
}

} // namespace

RevenueEngine::RevenueEngine(Environment environment, QObject *parent)
    : QObject(parent), env_(std::move(environment)),
      preferences_(Preferences::defaults(env_.clock.now(), env_.clock.calendar().zone())),
      unavailableKinds_(allKinds()) {
    // The hooks hold a guarded pointer instead of this because the cache is shared and may call
    // them after the engine is gone.
    const QPointer<RevenueEngine> self(this);
    IconCache::Hooks hooks;
    hooks.writeBack = [self](IconWriteBack change) { return applyIconWriteBack(self, std::move(change)); };
    // The views reload an account's icon when the list is published again.
    hooks.iconStored = [self](const QUuid &) {
        if (self)
            self->setAccounts(self->accounts_);
    };
    iconCache_ = std::make_shared<IconCache>(env_.http, env_.storage, std::move(hooks),
                                             env_.endpoints.stripeApi, env_.iconSources);
}

RevenueEngine::~RevenueEngine() {
    // Nothing resumes inside these calls; the tasks wake on the next turn of the
    // event loop, find the engine gone and end.
    for (const auto *task : {&refreshTask_, &atRiskTask_, &currentRefreshTask_})
        if (*task)
            (*task)->cancel();
    lifetime_.cancel();
}

QCoro::Task<RevenueEngine::StoredFeed> RevenueEngine::readStoredFeed(std::optional<QString> path, QDateTime horizon) {
    auto promise = std::make_shared<QPromise<StoredFeed>>();
    QFuture<StoredFeed> future = promise->future();
    // The worker holds nothing of the engine's: the engine may be gone when it ends.
    QThreadPool::globalInstance()->start([promise, path = std::move(path), horizon = std::move(horizon)] {
        promise->start();
        Loaded<QList<PaymentEvent>> loaded = Storage::readFeed(path);
        StoredFeed stored;
        stored.status = loaded.status;
        stored.value = std::move(loaded.value);
        sortNewestFirst(stored.value);
        // recentIds receives the ids dated at or after the horizon. The early break relies on the
        // sort above; in an unsorted feed it would miss recent ids behind an old event.
        for (const PaymentEvent &event : std::as_const(stored.value)) {
            if (event.date < horizon)
                break; // newest first: the rest is older
            stored.recentIds.insert(event.id, event.date);
        }
        promise->addResult(std::move(stored));
        promise->finish();
    });
    // The worker sorts and indexes its own copy, so the engine's members are touched only after
    // the caller resumes and has checked that the engine still exists.
    co_return co_await future;
}

QCoro::Task<void> RevenueEngine::start(StartOptions options) {
    const QPointer<RevenueEngine> self(this);
    // Account changes made meanwhile wait for the stored list.
    const std::shared_ptr<SerialQueue> changes = accountChanges_;
    // The local shared pointer keeps the queue alive if the engine goes during the wait. The turn
    // lives until this coroutine ends, so it also spans the reading of the feed.
    const auto turn = co_await changes->next();
    QList<Account> storedAccounts;
    try {
        storedAccounts = co_await env_.storage.loadAccounts();
    } catch (const std::exception &) {
        // A store that fails leaves the list empty, as a bad file does.
    }
    if (!self)
        co_return;
    setAccounts(std::move(storedAccounts));

    Storage &storage = env_.storage;
    const QDateTime now = env_.clock.now();
    const Calendar calendar = env_.clock.calendar();
    setPreferences(storage.loadPreferences(Preferences::defaults(now, calendar.zone())).value);
    syncState_ = storage.loadSyncState().value;
    setAchievements(storage.loadAchievements().value);
    // The feed is read, decoded and put in order on a worker thread: at a
    // hundred thousand events that takes long enough to freeze the panel, which
    // shows its loading state meanwhile.
    StoredFeed stored =
        co_await readStoredFeed(storage.location(QString::fromLatin1(Storage::feedFile)), seenHorizon(now));
    if (!self)
        co_return;

    bool resetSyncState = false;
    if (!stored.value.isEmpty()) {
        setFeed(std::move(stored.value));
        rebuildBucketsFromFeed();
        // Taken from the stored feed so that the events from the horizon on count as seen. With an
        // empty feed, seenEventIds_ and notifierInitialized_ stay as they were.
        seenEventIds_ = std::move(stored.recentIds);
        notifierInitialized_ = true;

        // The newest sync date of all accounts becomes the last refresh; without any sync date it
        // stays unset.
        std::optional<QDateTime> latest;
        for (auto it = syncState_.cbegin(); it != syncState_.cend(); ++it)
            if (!latest || it.value() > *latest)
                latest = it.value();
        setLastRefreshed(latest);

        // A feed this young was probably cut short by an interrupted first
        // refresh; fetching the whole window again fills it.
        const QDateTime cutoff = calendar.addDays(now, -25).value_or(now);
        // The feed is newest first, so its last entry is the oldest. On 30 June the cutoff is 5
        // June: a feed reaching back only to 10 June is fetched again, one reaching back to 1 June
        // is kept.
        resetSyncState = feed_.constLast().date > cutoff && !accounts_.isEmpty();
    } else {
        // An unreadable feed lost events that the sync dates claim were fetched.
        resetSyncState = stored.status == LoadStatus::unreadable && !accounts_.isEmpty();
    }
    if (resetSyncState) {
        syncState_.clear();
        // Saved at once, so that the reset still holds at the next start if the program ends
        // before a refresh.
        storage.saveSyncState(syncState_);
    }
    // Announced only after the stored state has been published, and before the notification
    // service is contacted or the loops begin.
    isStarted_ = true;
    Q_EMIT isStartedChanged();

    env_.notifier.requestAuthorizationIfNeeded();
    if (options.startLoops)
        startAutoRefresh();
}

QCoro::Task<bool> RevenueEngine::upsertAccount(Account account) {
    const QPointer<RevenueEngine> self(this);
    const std::shared_ptr<SerialQueue> changes = accountChanges_;
    const auto turn = co_await changes->next();
    if (!self)
        co_return false;
    // Copied after the turn has come, so that going back to it keeps the account changes that were
    // queued earlier.
    const QList<Account> previous = accounts_;
    QList<Account> list = previous;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&account](const Account &entry) { return entry.id == account.id; });
    // An edit that waited behind the removal of its account must not bring the account back. An
    // unknown id that was never removed is added as new.
    if (found == list.end() && removedAccountIds_.contains(account.id))
        co_return false;
    std::optional<Account> replaced;
    if (found != list.end()) {
        replaced = *found;
        *found = account;
    } else {
        list.append(account);
    }
    // The change is shown before it is saved; a refused save takes it back below.
    setAccounts(std::move(list));
    const AccountsSave saved = co_await env_.storage.saveAccountList(accounts_);
    if (!self)
        co_return false;
    if (saved == AccountsSave::refused) {
        // Its secret is stored nowhere: the panel must not show the change as made.
        setAccounts(previous);
        co_return false;
    }
    // Done only after the save, so that a refused edit leaves the sync date alone. Without a date
    // the account's stored progress no longer limits what is fetched under the new credentials.
    if (replaced && changesWhatIsFetched(*replaced, account) && syncState_.remove(account.id) > 0)
        env_.storage.saveSyncState(syncState_);
    // An outcome that is neither refused nor written keeps the new list in memory, yet the caller
    // gets false.
    co_return saved == AccountsSave::written;
}

QCoro::Task<bool> RevenueEngine::removeAccount(Account account) {
    const QPointer<RevenueEngine> self(this);
    const std::shared_ptr<SerialQueue> changes = accountChanges_;
    const auto turn = co_await changes->next();
    if (!self)
        co_return false;
    const QList<Account> previous = accounts_;
    // Kept because the filter is cleared below, before it is known whether the save succeeds.
    const std::optional<QUuid> previousFilter = selectedAccountFilter_;
    QList<Account> list = previous;
    const bool removed =
        list.removeIf([&account](const Account &entry) { return entry.id == account.id; }) > 0;
    // From here an upsertAccount() waiting with this id gives up. An id that was not in the list
    // is not recorded, so it can still be added later.
    if (removed)
        removedAccountIds_.insert(account.id);
    setAccounts(std::move(list));
    // A filter on an account that no longer exists would show an empty dashboard
    // with no way to pick the account again.
    if (selectedAccountFilter_ == account.id)
        setSelectedAccountFilter(std::nullopt);
    const AccountsSave saved = co_await env_.storage.saveAccountList(accounts_);
    if (!self)
        co_return false;
    if (saved == AccountsSave::refused) {
        // A refused save undoes all three steps: the list, the mark in removedAccountIds_ and the
        // filter. The turn is still held, so a waiting edit finds the account back in place.
        setAccounts(previous);
        // The account is back in the list: its switch and editor work again.
        if (removed)
            removedAccountIds_.remove(account.id);
        if (previousFilter == account.id)
            setSelectedAccountFilter(previousFilter);
        co_return false;
    }
    co_return saved == AccountsSave::written;
}

QCoro::Task<QList<Account>> RevenueEngine::readUnreadCredentials(QList<Account> accounts) {
    const QPointer<RevenueEngine> self(this);
    const std::shared_ptr<SerialQueue> changes = accountChanges_;
    const auto turn = co_await changes->next();
    if (!self)
        co_return accounts;
    // The caller gets back the accounts it passed in, as storage completed them; the engine's own
    // list is filled separately below.
    QList<Account> read = co_await env_.storage.readUnreadCredentials(std::move(accounts));
    if (!self)
        co_return read;
    // Only into entries that still lack them: the user may have typed new ones meanwhile.
    QList<Account> list = accounts_;
    bool filled = false;
    for (const Account &account : std::as_const(read)) {
        for (Account &entry : list) {
            // An entry switched to another provider during the read must not receive the
            // credentials of the former one.
            if (entry.id != account.id || entry.provider != account.provider)
                continue;
            for (QString Account::*field :
                 {&Account::stripeRestrictedKey, &Account::paypalClientId, &Account::paypalSecret}) {
                // Each field is judged by itself: if the user has typed a PayPal secret meanwhile,
                // it stays, while a client id that is still empty is filled in.
                if ((entry.*field).isEmpty() && !(account.*field).isEmpty()) {
                    entry.*field = account.*field;
                    filled = true;
                }
            }
        }
    }
    // Published only if something was filled. Nothing is saved, as the values have just come from
    // storage.
    if (filled)
        setAccounts(std::move(list));
    co_return read;
}

QSet<RevenueKind> RevenueEngine::allKinds() {
    // A kind added to RevenueKind has to be added here by hand; the compiler does not point out
    // the gap. The constructor marks all of these unavailable to begin with.
    return {RevenueKind::new_, RevenueKind::recurring, RevenueKind::churn, RevenueKind::failed,
            RevenueKind::refund};
}

bool RevenueEngine::isStorable(const PaymentEvent &event) {
    // NaN and infinity are turned away because JSON has no number for them. Both date limits are
    // themselves allowed.
    return std::isfinite(event.amount) && std::isfinite(event.usdAmount) && event.date.isValid() &&
           event.date >= modeljson::earliestStorableDate() && event.date <= modeljson::latestStorableDate();
}

// Published state.

void RevenueEngine::setAccounts(QList<Account> accounts) {
    // The value is stored before the signal so that slots read the new list. The signal goes out
    // even for an equal list: the iconStored hook publishes the same accounts again to make the
    // views reload, and skipping equal values would break that.
    accounts_ = std::move(accounts);
    Q_EMIT accountsChanged();
    // The account filter holds only while its account exists.
    if (selectedAccountFilter_)
        Q_EMIT menubarLabelChanged();
}

void RevenueEngine::setPreferences(const Preferences &preferences) {
    preferences_ = preferences;
    Q_EMIT preferencesChanged();
    Q_EMIT menubarLabelChanged();
}

void RevenueEngine::setFeed(QList<PaymentEvent> feed) {
    feed_ = std::move(feed);
    Q_EMIT feedChanged();
    Q_EMIT menubarLabelChanged();
}

void RevenueEngine::setDailyBuckets(QList<DailyBucket> buckets) {
    dailyBuckets_ = std::move(buckets);
    Q_EMIT dailyBucketsChanged();
    // Feed, buckets, preferences and the account filter feed into the menu bar label, so each of
    // their setters announces it as well.
    Q_EMIT menubarLabelChanged();
}

void RevenueEngine::setIsLoading(bool loading) {
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
}

void RevenueEngine::setLastError(std::optional<QString> error) {
    lastError_ = std::move(error);
    Q_EMIT lastErrorChanged();
}

void RevenueEngine::setLastRefreshed(std::optional<QDateTime> moment) {
    lastRefreshed_ = std::move(moment);
    Q_EMIT lastRefreshedChanged();
}

void RevenueEngine::setMissingEventScopeAccounts(QSet<QUuid> accounts) {
    missingEventScopeAccounts_ = std::move(accounts);
    Q_EMIT missingEventScopeAccountsChanged();
}

void RevenueEngine::setSelectedAccountFilter(const std::optional<QUuid> &accountId) {
    selectedAccountFilter_ = accountId;
    Q_EMIT selectedAccountFilterChanged();
    Q_EMIT menubarLabelChanged();
}

void RevenueEngine::setAchievements(const AchievementsState &achievements) {
    achievements_ = achievements;
    Q_EMIT achievementsChanged();
}

void RevenueEngine::setLastRefreshDuration(std::optional<double> seconds) {
    lastRefreshDuration_ = seconds;
    Q_EMIT lastRefreshDurationChanged();
}

void RevenueEngine::setRefreshProgress(std::optional<QString> text) {
    refreshProgress_ = std::move(text);
    Q_EMIT refreshProgressChanged();
}

void RevenueEngine::setRefreshStartTime(std::optional<QDateTime> moment) {
    refreshStartTime_ = std::move(moment);
    Q_EMIT refreshStartTimeChanged();
}

void RevenueEngine::setEventsRefreshDone(qint64 done) {
    // Done and total are announced separately, so a slot can see the new count beside the old
    // total until setEventsRefreshTotal() has run.
    eventsRefreshDone_ = done;
    Q_EMIT eventsRefreshDoneChanged();
}

void RevenueEngine::setEventsRefreshTotal(qint64 total) {
    eventsRefreshTotal_ = total;
    Q_EMIT eventsRefreshTotalChanged();
}

void RevenueEngine::setUnavailableKinds(QSet<RevenueKind> kinds) {
    unavailableKinds_ = std::move(kinds);
    Q_EMIT unavailableKindsChanged();
}

void RevenueEngine::setAtRiskSubs(QList<AtRiskSub> subs) {
    atRiskSubs_ = std::move(subs);
    Q_EMIT atRiskSubsChanged();
}

void RevenueEngine::setAtRiskRefreshDone(qint64 done) {
    atRiskRefreshDone_ = done;
    Q_EMIT atRiskRefreshDoneChanged();
}

void RevenueEngine::setAtRiskRefreshTotal(qint64 total) {
    atRiskRefreshTotal_ = total;
    Q_EMIT atRiskRefreshTotalChanged();
}

void RevenueEngine::setIsLoadingAtRisk(bool loading) {
    isLoadingAtRisk_ = loading;
    Q_EMIT isLoadingAtRiskChanged();
}

void RevenueEngine::setIsLoadingHistoricalGap(bool loading) {
    isLoadingHistoricalGap_ = loading;
    Q_EMIT isLoadingHistoricalGapChanged();
}

QVariant RevenueEngine::lastErrorValue() const {
    return orNull(lastError_);
}

QVariant RevenueEngine::lastRefreshedValue() const {
    return orNull(lastRefreshed_);
}

QVariant RevenueEngine::selectedAccountFilterValue() const {
    return orNull(selectedAccountFilter_);
}

void RevenueEngine::setSelectedAccountFilterValue(const QVariant &value) {
    // An invalid variant clears the filter, so what selectedAccountFilterValue() returns can be
    // passed back in unchanged. A QUuid is taken as it is, and anything else is read as text.
    if (value.isNull() || !value.isValid()) {
        setSelectedAccountFilter(std::nullopt);
        return;
    }
    if (value.metaType() == QMetaType::fromType<QUuid>()) {
        setSelectedAccountFilter(value.value<QUuid>());
        return;
    }
    setSelectedAccountFilter(modeljson::uuidFromText(value.toString()));
}

QVariant RevenueEngine::lastRefreshDurationValue() const {
    return orNull(lastRefreshDuration_);
}

QVariant RevenueEngine::refreshProgressValue() const {
    return orNull(refreshProgress_);
}

QVariant RevenueEngine::refreshStartTimeValue() const {
    return orNull(refreshStartTime_);
}

} // namespace quillfen
