#include "RevenueEngine.h"

#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

namespace quillfen {

namespace {

const QString middleDot = QStringLiteral(" \u00B7 ");

// Lets the event loop turn once, so that a task started from inside another
// operation does its work after that operation has returned.
QCoro::Task<void> nextTurn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// A timer wait that a cancellation ends at once. QTimer takes at most INT_MAX
// milliseconds, so longer pauses are waited in parts.
QCoro::Task<void> timerSleep(std::chrono::milliseconds interval, CancelToken stop) {
    auto remaining = interval;
    while (remaining.count() > 0 && !stop.isCancelled()) {
        const auto part = std::min<std::chrono::milliseconds>(remaining, std::chrono::milliseconds(INT_MAX));
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(part);
        const auto registration = stop.onCancel([&timer] { timer.start(0); });
        co_await timer;
        remaining -= part;
    }
}

bool newerFirst(const PaymentEvent &a, const PaymentEvent &b) {
    return a.date > b.date;
}

} // namespace

// What the children of one refresh report, in the order they finished.
struct RevenueEngine::RefreshRun {
    struct Result {
        QUuid accountId;
        std::optional<StripeLoad> load; // set on success
        // The account's new sync date; none when the load was incomplete or failed.
        std::optional<QDateTime> syncDate;
        QString error; // the user-facing text of a failure
    };

    QList<Account> enabled;
    QList<Result> results;

    QString nameOf(const QUuid &accountId) const {
        for (const Account &account : enabled)
            if (account.id == accountId)
                return account.name;
        return {};
    }
};

// The steps that end every refresh that got going, however it ends.
class RevenueEngine::ClosingSteps {
public:
    explicit ClosingSteps(RevenueEngine *engine)
        : engine_(engine), started_(engine->env_.clock.monotonic()) {}
    ClosingSteps(const ClosingSteps &) = delete;
    ClosingSteps &operator=(const ClosingSteps &) = delete;

    ~ClosingSteps() {
        if (!engine_)
            return;
        engine_->setIsLoading(false);
        const std::chrono::duration<double> elapsed = engine_->env_.clock.monotonic() - started_;
        engine_->setLastRefreshDuration(elapsed.count());
        engine_->setRefreshProgress(std::nullopt);
        engine_->setRefreshStartTime(std::nullopt);
    }

private:
    QPointer<RevenueEngine> engine_;
    std::chrono::steady_clock::time_point started_;
};

QCoro::Task<void> RevenueEngine::refresh(CancelToken cancel) {
    // Before the start-up has read the files, an empty list means "not read yet", not "no account".
    if (isLoading_ || !isStarted_)
        co_return;
    QList<Account> enabled;
    for (const Account &account : std::as_const(accounts_))
        if (account.enabled)
            enabled.append(account);

    if (enabled.isEmpty()) {
        // Accounts that are only switched off keep their history: their events
        // and sync dates are what switching them on again builds on, and the
        // one-time back-fill could not bring older days back. With accounts.json
        // unreadable the accounts are not gone either, only unread: the history
        // stays, in memory for the next merge and on disk for when the file is
        // restored.
        if (!accounts_.isEmpty() || env_.storage.accountsFileUnreadable())
            co_return;
        setFeed({});
        setDailyBuckets({});
        env_.storage.saveFeed(feed_);
        // The sync dates describe events that are gone now; keeping them would
        // leave a hole in the feed of an account list restored later.
        syncState_.clear();
        env_.storage.saveSyncState(syncState_);
        co_return;
    }

    const QPointer<RevenueEngine> self(this);
    // The caller's cancellation, the stop button or the engine's end stops the requests.
    const CancelToken stop = CancelToken::create();
    const auto byCaller = cancel.onCancel([stop] { stop.cancel(); });
    const auto byStopButton = runningRefreshes_.onCancel([stop] { stop.cancel(); });
    const auto byEnd = lifetime_.onCancel([stop] { stop.cancel(); });
    const QDateTime start = env_.clock.now();
    setIsLoading(true);
    setRefreshStartTime(start);
    setMissingEventScopeAccounts({});
    const ClosingSteps closing(this);

    const Calendar calendar = env_.clock.calendar();
    const QDateTime windowStart =
        calendar.addDays(calendar.startOfDay(start), -bootstrapLookbackDays).value_or(start);

    // Keys that the keyring did not give at start-up (locked, not answering) are asked for again.
    if (std::any_of(enabled.cbegin(), enabled.cend(),
                    [this](const Account &account) { return env_.storage.hasUnreadCredentials(account); })) {
        enabled = co_await readUnreadCredentials(std::move(enabled));
        if (!self || stop.isCancelled())
            co_return;
    }

    const qint64 total = enabled.size();
    setEventsRefreshTotal(total);
    setEventsRefreshDone(0);
    setRefreshProgress(QStringLiteral("Fetching events") + middleDot + QStringLiteral("0 of ") +
                       QString::number(total));

    auto run = std::make_shared<RefreshRun>();
    run->enabled = enabled;
    // All children start before the first is awaited, so they run side by side;
    // each reports itself to `run` as it finishes.
    std::vector<QCoro::Task<void>> children;
    children.reserve(enabled.size());
    for (const Account &account : std::as_const(enabled))
        children.push_back(runChild(self, run, account, sinceDate(account, windowStart), start, stop));
    for (auto &child : children)
        co_await child;
    if (!self)
        co_return;
    applyResults(*run, windowStart, stop);
}

QCoro::Task<void> RevenueEngine::runChild(QPointer<RevenueEngine> engine, std::shared_ptr<RefreshRun> run,
                                          Account account, QDateTime since, QDateTime start,
                                          CancelToken cancel) {
    if (!engine)
        co_return;
    RefreshRun::Result result;
    result.accountId = account.id;
    try {
        if (engine->env_.storage.hasUnreadCredentials(account)) {
            // Not a missing key: the user set one, and the keyring holds it.
            result.error = account.provider == AccountProvider::stripe
                               ? QStringLiteral("The system keyring is locked or not answering, so the "
                                                "Stripe API key could not be read.")
                               : QStringLiteral("The system keyring is locked or not answering, so the "
                                                "PayPal credentials could not be read.");
        } else if (account.provider == AccountProvider::stripe) {
            StripeLoad load = co_await engine->loadFromStripe(account, since, cancel);
            if (load.complete)
                result.syncDate = start;
            result.load = std::move(load);
        } else {
            PayPalLoad load = co_await engine->loadFromPayPal(account, since, cancel);
            // PayPal's reports lag behind; transactions after its last update may
            // still turn up, so the next refresh reaches back to that moment.
            result.syncDate = load.lastRefreshed ? std::min(start, *load.lastRefreshed) : start;
            result.load = StripeLoad{std::move(load.events), {RevenueKind::recurring}, true, {}};
        }
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.error = QStringLiteral("Unknown error");
    }
    if (!engine)
        co_return;
    run->results.append(std::move(result));
    engine->finishChild(*run, account.id);
}

void RevenueEngine::finishChild(RefreshRun &run, const QUuid &accountId) {
    setEventsRefreshDone(eventsRefreshDone_ + 1);
    setRefreshProgress(QStringLiteral("Events") + middleDot + QString::number(eventsRefreshDone_) +
                       QStringLiteral(" of ") + QString::number(eventsRefreshTotal_) + middleDot +
                       QStringLiteral("finished ") + run.nameOf(accountId));
}

QDateTime RevenueEngine::sinceDate(const Account &account, const QDateTime &windowStart) const {
    const auto found = syncState_.constFind(account.id);
    if (found == syncState_.cend())
        return windowStart;
    const QDateTime last = found->addMSecs(-static_cast<qint64>(incrementalOverlapSeconds * 1000));
    return windowStart >= last ? windowStart : last;
}

void RevenueEngine::applyResults(RefreshRun &run, const QDateTime &windowStart, const CancelToken &cancel) {
    qsizetype fetchedCount = 0;
    for (const RefreshRun::Result &result : std::as_const(run.results))
        if (result.load)
            fetchedCount += result.load->events.size();
    // The loads' events move into one list, and that list into the merge.
    QList<PaymentEvent> fetched;
    fetched.reserve(fetchedCount);
    QSet<RevenueKind> loaded;
    QHash<QUuid, QDateTime> newSyncDates;
    QHash<QUuid, QSet<QString>> invoiceCharges;
    QStringList errors;
    bool anySuccess = false;
    for (RefreshRun::Result &result : run.results) {
        if (cancel.isCancelled())
            return;
        if (result.load) {
            anySuccess = true;
            for (PaymentEvent &event : result.load->events)
                if (isStorable(event))
                    fetched.append(std::move(event));
            result.load->events = {};
            loaded.unite(result.load->loadedKinds);
            if (!result.load->invoiceChargeIds.isEmpty())
                invoiceCharges.insert(result.accountId, result.load->invoiceChargeIds);
            if (result.syncDate)
                newSyncDates.insert(result.accountId, *result.syncDate);
        } else {
            errors.append(QLatin1Char('[') + run.nameOf(result.accountId) + QStringLiteral("] ") +
                          result.error);
        }
    }
    if (cancel.isCancelled())
        return;
    if (!anySuccess) {
        setLastError(errors.join(middleDot));
        return;
    }
    setUnavailableKinds(allKinds() - loaded);

    const Calendar calendar = env_.clock.calendar();
    const QDateTime cutoff =
        calendar.addDays(calendar.startOfDay(env_.clock.now()), -feedRetentionDays).value_or(windowStart);
    const Notices notices = noticesFor(fetched);
    setFeed(mergeMoving(std::move(feed_), std::move(fetched), cutoff, invoiceCharges));
    rebuildBucketsFromFeed();
    for (auto it = newSyncDates.cbegin(); it != newSyncDates.cend(); ++it)
        syncState_.insert(it.key(), it.value());
    // The stored dates vouch for the stored feed: while feed.json cannot be
    // written (a full disk), a restart must fetch these events again.
    if (env_.storage.saveFeed(feed_))
        env_.storage.saveSyncState(syncState_);

    deliver(notices);
    updateAchievements();
    if (!historicalGapFilled_) {
        // Not awaited: the back-fill runs on after the refresh has ended.
        auto backfill = backfillAfterRefresh(this);
    }
    setLastRefreshed(env_.clock.now());
    setLastError(errors.isEmpty() ? std::nullopt : std::optional<QString>(errors.join(middleDot)));
}

QList<PaymentEvent> RevenueEngine::mergeFetched(const QList<PaymentEvent> &feed,
                                                const QList<PaymentEvent> &fetched, const QDateTime &cutoff) {
    return mergeMoving(feed, fetched, cutoff, {});
}

void RevenueEngine::sortNewestFirst(QList<PaymentEvent> &events) {
    // Each account's load, and a stored feed, come as a few runs that are each
    // newest first: those are merged pairwise rather than the whole sorted again.
    if (events.size() < 2)
        return;
    const auto begin = events.begin();
    std::vector<qsizetype> bounds{0};
    for (qsizetype i = 1; i < events.size(); ++i)
        if (newerFirst(events.at(i), events.at(i - 1)))
            bounds.push_back(i);
    if (bounds.size() == 1)
        return;
    bounds.push_back(events.size());
    while (bounds.size() > 2) {
        std::vector<qsizetype> merged{0};
        for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
            std::inplace_merge(begin + bounds[i], begin + bounds[i + 1], begin + bounds[i + 2], newerFirst);
            merged.push_back(bounds[i + 2]);
        }
        if (bounds.size() % 2 == 0)
            merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

QList<PaymentEvent> RevenueEngine::mergeMoving(QList<PaymentEvent> feed, QList<PaymentEvent> fetched,
                                               const QDateTime &cutoff,
                                               const QHash<QUuid, QSet<QString>> &invoiceCharges) {
    sortNewestFirst(feed);

    // The fetched events, one per id: a later one takes the place of an earlier.
    QHash<QString, qsizetype> fetchedIds;
    fetchedIds.reserve(fetched.size());
    QList<PaymentEvent> incoming;
    incoming.reserve(fetched.size());
    for (PaymentEvent &event : fetched) {
        const auto found = fetchedIds.constFind(event.id);
        if (found != fetchedIds.cend()) {
            incoming[*found] = std::move(event);
        } else {
            fetchedIds.insert(event.id, incoming.size());
            incoming.append(std::move(event));
        }
    }
    fetched = {};
    incoming.removeIf([&cutoff](const PaymentEvent &event) { return event.date < cutoff; });
    sortNewestFirst(incoming);

    // Standalone charge events that a later load found paying an invoice leave:
    // the invoice's own event now counts them.
    const auto paysInvoice = [&invoiceCharges](const PaymentEvent &event) {
        const auto found = invoiceCharges.constFind(event.accountId);
        return found != invoiceCharges.cend() && found->contains(event.id);
    };

    // The stored events that stay are those not replaced, the first of their id
    // and not older than the cutoff (the feed is newest first, so the old ones
    // end it); they are merged with the fetched ones in one walk.
    QList<PaymentEvent> merged;
    merged.reserve(feed.size() + incoming.size());
    QSet<QString> storedIds;
    storedIds.reserve(feed.size());
    auto next = incoming.begin();
    for (PaymentEvent &event : feed) {
        if (event.date < cutoff)
            break;
        if (fetchedIds.contains(event.id) || (!invoiceCharges.isEmpty() && paysInvoice(event)))
            continue;
        const qsizetype before = storedIds.size();
        storedIds.insert(event.id);
        if (storedIds.size() == before)
            continue;
        for (; next != incoming.end() && newerFirst(*next, event); ++next)
            merged.append(std::move(*next));
        merged.append(std::move(event));
    }
    for (; next != incoming.end(); ++next)
        merged.append(std::move(*next));
    return merged;
}

// Loops.

std::chrono::milliseconds RevenueEngine::refreshPause() const {
    // The longest pause whose count of nanoseconds fits in 64 unsigned bits.
    constexpr qint64 longestSeconds = static_cast<qint64>(UINT64_MAX / 1'000'000'000ULL);
    const qint64 seconds =
        std::clamp<qint64>(preferences_.refreshSeconds, minimumRefreshSeconds, longestSeconds);
    return std::chrono::seconds(seconds);
}

RevenueEngine::Sleep RevenueEngine::sleeper() const {
    return env_.sleep ? env_.sleep : Sleep(timerSleep);
}

void RevenueEngine::startAutoRefresh() {
    const Sleep sleep = sleeper();
    if (refreshTask_)
        refreshTask_->cancel();
    refreshTask_ = CancelToken::create();
    auto refreshing = refreshLoop(this, *refreshTask_, sleep);
    if (atRiskTask_)
        atRiskTask_->cancel();
    atRiskTask_ = CancelToken::create();
    auto scanning = atRiskLoop(this, *atRiskTask_, sleep);
}

QCoro::Task<void> RevenueEngine::refreshLoop(QPointer<RevenueEngine> engine, CancelToken stop, Sleep sleep) {
    co_await nextTurn();
    // A loop whose engine is gone has nothing left to do and ends.
    while (!stop.isCancelled() && engine) {
        co_await engine->refresh(stop);
        if (stop.isCancelled() || !engine)
            co_return;
        co_await sleep(engine->refreshPause(), stop);
    }
}

QCoro::Task<void> RevenueEngine::atRiskLoop(QPointer<RevenueEngine> engine, CancelToken stop, Sleep sleep) {
    co_await nextTurn();
    while (!stop.isCancelled() && engine) {
        co_await engine->runAtRiskRefresh(stop);
        if (stop.isCancelled() || !engine)
            co_return;
        co_await sleep(std::chrono::seconds(atRiskRefreshSeconds), stop);
    }
}

QCoro::Task<void> RevenueEngine::backfillAfterRefresh(QPointer<RevenueEngine> engine) {
    co_await nextTurn();
    if (engine)
        co_await engine->fillHistoricalGap();
}

QCoro::Task<void> RevenueEngine::manualRefresh(QPointer<RevenueEngine> engine, CancelToken cancel) {
    if (engine)
        co_await engine->refresh(cancel);
}

void RevenueEngine::triggerRefresh() {
    if (currentRefreshTask_)
        currentRefreshTask_->cancel();
    currentRefreshTask_ = CancelToken::create();
    auto task = manualRefresh(this, *currentRefreshTask_);
}

void RevenueEngine::cancelCurrentRefresh() {
    if (currentRefreshTask_)
        currentRefreshTask_->cancel();
    if (refreshTask_)
        refreshTask_->cancel();
    runningRefreshes_.cancel();
    runningRefreshes_ = CancelToken::create();
    setIsLoading(false);
    setRefreshProgress(std::nullopt);
    setRefreshStartTime(std::nullopt);
    startAutoRefresh();
}

} // namespace quillfen
