#pragma once

#include "AtRiskRules.h"
#include "Clock.h"
#include "EventNotifier.h"
#include "IconCache.h"
#include "RetryResult.h"
#include "RetrySpacing.h"
#include "model/Account.h"
#include "model/Achievements.h"
#include "model/AtRiskSub.h"
#include "model/PaymentEvent.h"
#include "model/Preferences.h"
#include "model/Storage.h"
#include "providers/CancelToken.h"
#include "providers/ProviderEndpoints.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillfen {

class HttpSession;
class StripeLinks;

// The three US-dollar sums of a time range.
struct Totals {
    double newMRR = 0;
    double recurringMRR = 0;
    double churn = 0; // positive

    bool operator==(const Totals &) const = default;
};

// The application's one state object: the accounts, the settings, the event feed
// with everything derived from it, and the refresh that keeps it current. It
// lives on the GUI thread and is touched only there. Every published property
// notifies on each assignment, also of an equal value.
//
// Coroutines started by the engine hold it weakly: they re-check it after each
// suspension and end quietly when it is gone.
class RevenueEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<quillfen::Account> accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(
        quillfen::Preferences preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(QList<quillfen::DailyBucket> dailyBuckets READ dailyBuckets NOTIFY dailyBucketsChanged)
    Q_PROPERTY(QList<quillfen::PaymentEvent> feed READ feed NOTIFY feedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The optional values are null while absent.
    Q_PROPERTY(QVariant lastError READ lastErrorValue NOTIFY lastErrorChanged)
    Q_PROPERTY(QVariant lastRefreshed READ lastRefreshedValue NOTIFY lastRefreshedChanged)
    Q_PROPERTY(QSet<QUuid> missingEventScopeAccounts READ missingEventScopeAccounts NOTIFY
                   missingEventScopeAccountsChanged)
    Q_PROPERTY(QVariant selectedAccountFilter READ selectedAccountFilterValue WRITE
                   setSelectedAccountFilterValue NOTIFY selectedAccountFilterChanged)
    Q_PROPERTY(QList<quillfen::AtRiskSub> atRiskSubs READ atRiskSubs NOTIFY atRiskSubsChanged)
    Q_PROPERTY(double atRiskMonthlyTotalUSD READ atRiskMonthlyTotalUSD NOTIFY atRiskSubsChanged)
    Q_PROPERTY(quillfen::AchievementsState achievements READ achievements WRITE setAchievements NOTIFY
                   achievementsChanged)
    Q_PROPERTY(QSet<QString> retryingInvoiceIds READ retryingInvoiceIds NOTIFY retryingInvoiceIdsChanged)
    Q_PROPERTY(
        QHash<QString, quillfen::RetryResult> retryResults READ retryResults NOTIFY retryResultsChanged)
    Q_PROPERTY(QVariant lastRefreshDuration READ lastRefreshDurationValue NOTIFY lastRefreshDurationChanged)
    Q_PROPERTY(QVariant refreshProgress READ refreshProgressValue NOTIFY refreshProgressChanged)
    Q_PROPERTY(QVariant refreshStartTime READ refreshStartTimeValue NOTIFY refreshStartTimeChanged)
    Q_PROPERTY(qint64 eventsRefreshDone READ eventsRefreshDone NOTIFY eventsRefreshDoneChanged)
    Q_PROPERTY(qint64 eventsRefreshTotal READ eventsRefreshTotal NOTIFY eventsRefreshTotalChanged)
    Q_PROPERTY(
        QSet<quillfen::RevenueKind> unavailableKinds READ unavailableKinds NOTIFY unavailableKindsChanged)
    Q_PROPERTY(qint64 atRiskRefreshDone READ atRiskRefreshDone NOTIFY atRiskRefreshDoneChanged)
    Q_PROPERTY(qint64 atRiskRefreshTotal READ atRiskRefreshTotal NOTIFY atRiskRefreshTotalChanged)
    Q_PROPERTY(bool isLoadingAtRisk READ isLoadingAtRisk NOTIFY isLoadingAtRiskChanged)
    Q_PROPERTY(bool isLoadingHistoricalGap READ isLoadingHistoricalGap NOTIFY isLoadingHistoricalGapChanged)
    // Follows the feed, the stored series, the settings and the account filter.
    Q_PROPERTY(QString menubarLabel READ menubarLabel NOTIFY menubarLabelChanged)
    // False until start() has read the stored files; the views hold their own writes until then.
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    // Waits `interval`, or less when `stop` is cancelled.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds interval, CancelToken stop)>;
    using RetryThrottleError = quillfen::RetryThrottleError;

    // Everything the engine reads from outside; each part must outlive the engine.
    struct Environment {
        Storage &storage;
        HttpSession &http;
        ProviderEndpoints endpoints;
        Clock &clock;
        EventNotifier &notifier;
        // The engine's pauses (the loops', a refused retry's wait); empty: a timer.
        Sleep sleep = {};
        // Where account icons are downloaded from.
        IconSources iconSources = {};
        // The Stripe web dashboard that the events' deep links point into.
        WebBases webBases = {};
    };

    struct StartOptions {
        // Off: the start-up reads the files and leaves the refresh and at-risk loops unstarted.
        bool startLoops = true;
    };

    // One account's load in one refresh.
    struct StripeLoad {
        QList<PaymentEvent> events;    // in the order the load made them
        QSet<RevenueKind> loadedKinds; // kinds whose fetch succeeded
        // False when a fetch failed for a reason other than a refused permission:
        // what loaded is merged, but the account's sync date stays, so that the
        // next refresh asks for the missing part again.
        bool complete = true;
        // Charges found paying an invoice: a standalone event that an earlier
        // refresh stored under one of these ids leaves the feed.
        QSet<QString> invoiceChargeIds;
    };

    static constexpr qint64 bootstrapLookbackDays = 30;
    static constexpr double incrementalOverlapSeconds = 300.0;
    static constexpr qint64 feedRetentionDays = 95;
    static constexpr qint64 historicalDeepLookbackDays = 90;
    static constexpr qint64 atRiskRefreshSeconds = 300;
    static constexpr double retryMinInterval = 3.0;
    // The shortest pause of the refresh loop, and the one of a loop without engine.
    static constexpr qint64 minimumRefreshSeconds = 15;

    // Gives every field its initial value; reads nothing yet (see start()).
    explicit RevenueEngine(Environment environment, QObject *parent = nullptr);
    ~RevenueEngine() override;

    // The start-up: reads accounts.json, preferences.json, sync_state.json,
    // achievements.json and feed.json in that order, seeds the notification gate
    // and the sync state from the stored feed, asks for notification permission,
    // and starts both loops unless told not to. Call once.
    QCoro::Task<void> start(StartOptions options);
    QCoro::Task<void> start() { return start(StartOptions{}); }

    // Replace the entry with the account's id in place, or append the account;
    // then write the whole list. True when accounts.json was written. When the
    // credential store refuses, the previous list is published again. A change
    // of the provider, the credentials or the PayPal mode drops the account's
    // sync date, so that the next refresh loads its whole window.
    //
    // Changes to the list run one at a time, after the start-up has read the
    // stored list, each on the list that the one before it left. An account
    // removed in this run is not brought back: its upsert is dropped (false).
    QCoro::Task<bool> upsertAccount(Account account);
    // Remove every entry with the account's id; then write the whole list.
    QCoro::Task<bool> removeAccount(Account account);

    // One pass over every enabled account. Returns at once while another runs,
    // and before the start-up has read the stored files.
    // Cancelling `cancel` aborts the pass's requests; a cancelled pass applies nothing.
    QCoro::Task<void> refresh(CancelToken cancel = {});
    // Runs a refresh of its own, replacing (and cancelling) the previous manual one.
    void triggerRefresh();
    // Stops the manual refresh and the loops' work, shows idle at once and restarts both loops.
    void cancelCurrentRefresh();

    // The first and the last instant of a range, in the current calendar.
    QDateTime startDate(TimeRange range) const;
    QDateTime endDate(TimeRange range) const;
    // Replaces dailyBuckets with the 95 days that end today, from the whole feed.
    void rebuildBucketsFromFeed();
    // The revenue chart's days of a range, oldest first.
    QList<DailyBucket> buckets(TimeRange range) const;
    Totals totals(TimeRange range) const;
    // The feed, narrowed to the selected account when one is.
    QList<PaymentEvent> filteredFeed() const;
    // The account filter that the totals, buckets and filtered feed apply: the
    // selected one while an account has its id, else none, so that they count
    // what the filter's label ("All accounts") says.
    std::optional<QUuid> effectiveAccountFilter() const;
    QString menubarLabel() const;

    // Raises the records and unlocks the milestones from the whole feed (every
    // account), publishes the state and writes achievements.json.
    void updateAchievements();
    // New and recurring revenue of every account from the start of today, this
    // week and this month up to now.
    double todayRevenueUSD() const;
    double thisWeekRevenueUSD() const;
    double thisMonthRevenueUSD() const;

    // The monthly US-dollar sum of `atRiskSubs`.
    double atRiskMonthlyTotalUSD() const;
    // Asks Stripe to pay the subscription's latest invoice now and records the
    // outcome under its id in `retryResults`; after a success the at-risk list is
    // scanned again. At most one request in `retryMinInterval` seconds, whatever
    // the subscription: a retry sooner is refused with a RetryThrottleError that
    // is removed again once its wait is over. Never throws.
    QCoro::Task<void> retryAtRiskInvoice(AtRiskSub sub);

    // The deep link into the Stripe web dashboard for a path such as "payments/" +
    // pathSegment(id); nothing when the text is no valid URL.
    static std::optional<QUrl> stripeURL(const Account &account, const QString &path,
                                         const QUrl &dashboard = WebBases().stripeDashboard);
    // An id escaped as one path segment; the unreserved characters stay.
    static QString pathSegment(const QString &id);

    // The refresh's merge: each fetched event replaces the feed's event of its id
    // or is added (of two fetched with one id the later wins), events dated before
    // `cutoff` are dropped, and the result is sorted newest first. Linear in the
    // feed's size; `feed` must be sorted newest first.
    static QList<PaymentEvent> mergeFetched(const QList<PaymentEvent> &feed,
                                            const QList<PaymentEvent> &fetched, const QDateTime &cutoff);
    // Whether the feed can hold the event: finite amounts and a date that the
    // feed's file can carry.
    static bool isStorable(const PaymentEvent &event);

    const QList<Account> &accounts() const { return accounts_; }
    const Preferences &preferences() const { return preferences_; }
    void setPreferences(const Preferences &preferences);
    const QList<DailyBucket> &dailyBuckets() const { return dailyBuckets_; }
    const QList<PaymentEvent> &feed() const { return feed_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &lastError() const { return lastError_; }
    const std::optional<QDateTime> &lastRefreshed() const { return lastRefreshed_; }
    const QSet<QUuid> &missingEventScopeAccounts() const { return missingEventScopeAccounts_; }
    const std::optional<QUuid> &selectedAccountFilter() const { return selectedAccountFilter_; }
    void setSelectedAccountFilter(const std::optional<QUuid> &accountId);
    const QList<AtRiskSub> &atRiskSubs() const { return atRiskSubs_; }
    const AchievementsState &achievements() const { return achievements_; }
    void setAchievements(const AchievementsState &achievements);
    const QSet<QString> &retryingInvoiceIds() const { return retryingInvoiceIds_; }
    const QHash<QString, RetryResult> &retryResults() const { return retryResults_; }
    const std::optional<double> &lastRefreshDuration() const { return lastRefreshDuration_; }
    const std::optional<QString> &refreshProgress() const { return refreshProgress_; }
    const std::optional<QDateTime> &refreshStartTime() const { return refreshStartTime_; }
    qint64 eventsRefreshDone() const { return eventsRefreshDone_; }
    qint64 eventsRefreshTotal() const { return eventsRefreshTotal_; }
    const QSet<RevenueKind> &unavailableKinds() const { return unavailableKinds_; }
    qint64 atRiskRefreshDone() const { return atRiskRefreshDone_; }
    qint64 atRiskRefreshTotal() const { return atRiskRefreshTotal_; }
    bool isLoadingAtRisk() const { return isLoadingAtRisk_; }
    bool isLoadingHistoricalGap() const { return isLoadingHistoricalGap_; }
    bool isStarted() const { return isStarted_; }
    // The engine's clock and calendar, so that the views measure time as it does.
    const Clock &clock() const { return env_.clock; }

Q_SIGNALS:
    void accountsChanged();
    void preferencesChanged();
    void dailyBucketsChanged();
    void feedChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void lastRefreshedChanged();
    void missingEventScopeAccountsChanged();
    void selectedAccountFilterChanged();
    void atRiskSubsChanged();
    void achievementsChanged();
    void retryingInvoiceIdsChanged();
    void retryResultsChanged();
    void lastRefreshDurationChanged();
    void refreshProgressChanged();
    void refreshStartTimeChanged();
    void eventsRefreshDoneChanged();
    void eventsRefreshTotalChanged();
    void unavailableKindsChanged();
    void atRiskRefreshDoneChanged();
    void atRiskRefreshTotalChanged();
    void isLoadingAtRiskChanged();
    void isLoadingHistoricalGapChanged();
    void menubarLabelChanged();
    void isStartedChanged();

private:
    struct PayPalLoad {
        QList<PaymentEvent> events;
        // When PayPal's data was last brought up to date, when it said so.
        std::optional<QDateTime> lastRefreshed;
    };
    struct RefreshRun;
    class ClosingSteps;

    // feed.json as the start-up takes it: newest first, with its ids.
    struct StoredFeed {
        QList<PaymentEvent> value;
        LoadStatus status = LoadStatus::missing;
        QHash<QString, QDateTime> recentIds; // of the events from `horizon` on
    };
    static QCoro::Task<StoredFeed> readStoredFeed(std::optional<QString> path, QDateTime horizon);
    // The oldest date of an event that a notice gate has to remember at `now`.
    static QDateTime seenHorizon(const QDateTime &now);
    class StripeLoader;

    static QSet<RevenueKind> allKinds();

    // Loads.
    QCoro::Task<StripeLoad> loadFromStripe(Account account, QDateTime since, CancelToken cancel);
    QCoro::Task<PayPalLoad> loadFromPayPal(Account account, QDateTime since, CancelToken cancel);
    // A Stripe charge as a feed event: its id, amount, currency, description
    // and payment link; dated and kinded by the caller.
    static PaymentEvent chargeEvent(StripeLinks &links, const Account &account, const RawCharge &charge,
                                    QDateTime date, RevenueKind kind);
    static QCoro::Task<void> runChild(QPointer<RevenueEngine> engine, std::shared_ptr<RefreshRun> run,
                                      Account account, QDateTime since, QDateTime start, CancelToken cancel);
    void finishChild(RefreshRun &run, const QUuid &accountId);
    void applyResults(RefreshRun &run, const QDateTime &windowStart, const CancelToken &cancel);
    // mergeFetched on lists it may take apart, also leaving out the stored
    // standalone charges that `invoiceCharges` names for their account.
    static QList<PaymentEvent> mergeMoving(QList<PaymentEvent> feed, QList<PaymentEvent> fetched,
                                           const QDateTime &cutoff,
                                           const QHash<QUuid, QSet<QString>> &invoiceCharges);
    // Stable; one pass when the events are in order already.
    static void sortNewestFirst(QList<PaymentEvent> &events);
    QDateTime sinceDate(const Account &account, const QDateTime &windowStart) const;
    // The accounts with the credentials that the start-up could not read asked
    // for again; what is read is also filled into the list.
    QCoro::Task<QList<Account>> readUnreadCredentials(QList<Account> accounts);

    // Loops.
    void startAutoRefresh();
    static QCoro::Task<void> refreshLoop(QPointer<RevenueEngine> engine, CancelToken stop, Sleep sleep);
    static QCoro::Task<void> atRiskLoop(QPointer<RevenueEngine> engine, CancelToken stop, Sleep sleep);
    static QCoro::Task<void> manualRefresh(QPointer<RevenueEngine> engine, CancelToken cancel);
    static QCoro::Task<void> backfillAfterRefresh(QPointer<RevenueEngine> engine);
    static QCoro::Task<void> cacheIcon(QPointer<RevenueEngine> engine, Account account);
    // The icon cache's change to the account list: applied, published and saved.
    static QCoro::Task<void> applyIconWriteBack(QPointer<RevenueEngine> engine, IconWriteBack change);
    std::chrono::milliseconds refreshPause() const;
    // The injected pause, or a timer.
    Sleep sleeper() const;

    // History back-fill.
    struct HistoryFetch {
        Account account;
        std::optional<QList<RawCharge>> charges; // none: the fetch failed
    };
    static QCoro::Task<HistoryFetch> fetchHistory(QPointer<RevenueEngine> engine, Account account,
                                                  QDateTime since, QDateTime until, CancelToken cancel);
    QList<PaymentEvent> backfilledEvents(const QList<HistoryFetch> &fetches) const;

    // At-risk scans and retries.
    QList<Account> enabledStripeAccounts() const;
    QCoro::Task<void> refreshAtRiskSubs(QList<Account> accounts, CancelToken cancel);
    static QCoro::Task<AtRiskRules::Fetch> fetchAtRisk(QPointer<RevenueEngine> engine, Account account,
                                                       QString status, CancelToken cancel);
    static QCoro::Task<void> expireThrottle(QPointer<RevenueEngine> engine, QString subscriptionId,
                                            quint64 serial, qint64 seconds, Sleep sleep, CancelToken stop);
    // Stores the outcome and returns the serial that names this very entry.
    quint64 setRetryResult(const QString &subscriptionId, RetryResult result);

    // The later stages of a refresh, and the at-risk loop's pass.
    // Hands the fresh, unseen events of one refresh to the notifier; every
    // fetched id is seen from then on.
    void notifyForNewEvents(const QList<PaymentEvent> &events);
    // The same in two steps: what to hand over is picked (and every id marked
    // seen) before the events move into the feed, and handed over after.
    struct Notices {
        bool first = false;  // the first refresh of the run: only the permission is asked for
        bool wanted = false; // notifications are on
        QList<PaymentEvent> fresh;
    };
    Notices noticesFor(const QList<PaymentEvent> &events);
    void deliver(const Notices &notices);
    // One back-fill pass; sets historicalGapFilled_ once a pass got an answer.
    QCoro::Task<void> fillHistoricalGap();
    QCoro::Task<void> ensureIconCached(Account account);
    // One scan of the enabled Stripe accounts, unless one runs already.
    QCoro::Task<void> runAtRiskRefresh(CancelToken cancel = {});

    // Assignments of published state; each notifies.
    void setAccounts(QList<Account> accounts);
    void setFeed(QList<PaymentEvent> feed);
    void setDailyBuckets(QList<DailyBucket> buckets);
    void setIsLoading(bool loading);
    void setLastError(std::optional<QString> error);
    void setLastRefreshed(std::optional<QDateTime> moment);
    void setMissingEventScopeAccounts(QSet<QUuid> accounts);
    void setLastRefreshDuration(std::optional<double> seconds);
    void setRefreshProgress(std::optional<QString> text);
    void setRefreshStartTime(std::optional<QDateTime> moment);
    void setEventsRefreshDone(qint64 done);
    void setEventsRefreshTotal(qint64 total);
    void setUnavailableKinds(QSet<RevenueKind> kinds);
    void setAtRiskSubs(QList<AtRiskSub> subs);
    void setAtRiskRefreshDone(qint64 done);
    void setAtRiskRefreshTotal(qint64 total);
    void setIsLoadingAtRisk(bool loading);
    void setIsLoadingHistoricalGap(bool loading);

    QVariant lastErrorValue() const;
    QVariant lastRefreshedValue() const;
    QVariant selectedAccountFilterValue() const;
    void setSelectedAccountFilterValue(const QVariant &value);
    QVariant lastRefreshDurationValue() const;
    QVariant refreshProgressValue() const;
    QVariant refreshStartTimeValue() const;

    Environment env_;

    // The engine's state, in its documented order.
    QList<Account> accounts_;
    Preferences preferences_;
    QList<DailyBucket> dailyBuckets_;
    QList<PaymentEvent> feed_;
    bool isLoading_ = false;
    std::optional<QString> lastError_;
    std::optional<QDateTime> lastRefreshed_;
    QSet<QUuid> missingEventScopeAccounts_;
    std::optional<QUuid> selectedAccountFilter_;
    QList<AtRiskSub> atRiskSubs_;
    AchievementsState achievements_;
    QSet<QString> retryingInvoiceIds_;
    QHash<QString, RetryResult> retryResults_;
    std::optional<double> lastRefreshDuration_;
    std::optional<QString> refreshProgress_;
    std::optional<QDateTime> refreshStartTime_;
    qint64 eventsRefreshDone_ = 0;
    qint64 eventsRefreshTotal_ = 0;
    QSet<RevenueKind> unavailableKinds_;
    qint64 atRiskRefreshDone_ = 0;
    qint64 atRiskRefreshTotal_ = 0;
    bool isLoadingAtRisk_ = false;
    bool isLoadingHistoricalGap_ = false;
    bool isStarted_ = false;
    bool historicalGapFilled_ = false;
    // The events considered for a notice, by id, with their dates. Only those
    // of the last day are kept: a notice is only for an event of the last ten
    // minutes, so an older one can never be announced (the margin is for a
    // clock set back), and a long feed holds no set of all its ids.
    QHash<QString, QDateTime> seenEventIds_;
    bool notifierInitialized_ = false;
    SyncState syncState_;
    // The three tasks are cancelled through their tokens; their coroutines run detached.
    std::optional<CancelToken> refreshTask_;
    std::optional<CancelToken> atRiskTask_;
    std::optional<CancelToken> currentRefreshTask_;
    // Cancelled (and replaced) by the stop button: it stops every refresh running
    // at that moment, also one whose caller gave no token of its own.
    CancelToken runningRefreshes_ = CancelToken::create();
    // When the last retry request was sent, on the monotonic clock.
    RetrySpacing retrySpacing_;
    // Which store of each retry outcome is current, so that a throttle entry's
    // expiry removes only that entry and not an outcome stored after it.
    QHash<QString, quint64> retryResultSerials_;
    quint64 lastRetryResultSerial_ = 0;

    // Holds the changes to the account list (and the start-up's read of it) in
    // order; shared with the tasks that wait on it, which may outlive the engine.
    std::shared_ptr<SerialQueue> accountChanges_ = std::make_shared<SerialQueue>();
    // Ids removed from the list in this run. A row's switch or an editor's Save
    // queued behind the removal carries a copy taken before it, and must not
    // append the account again; new accounts always get a new id.
    QSet<QUuid> removedAccountIds_;

    // Cancelled when the engine is destroyed, so that its refreshes' requests end with it.
    CancelToken lifetime_ = CancelToken::create();
    // Shared with its running tasks, which may outlive the engine by a few turns
    // of the event loop while their cancelled requests end.
    std::shared_ptr<IconCache> iconCache_;
};

} // namespace quillfen
