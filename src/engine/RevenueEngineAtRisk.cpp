/*
 * Scans Stripe for at-risk subscriptions and retries their invoices. A scan sends one request for
 * each pair of account and status and folds the answers into atRiskSubs_ in one step, after the
 * last of them has ended. A retry passes the spacing check, sends its request, stores the outcome
 * in retryResults_ and, on success, runs another scan. Each stored outcome gets a serial, which
 * the delayed removal of a throttle entry compares before it deletes anything.
 */
#include "RevenueEngine.h"

#include <algorithm>
#include <vector>

namespace quillfen {

// The header's constant and the interval that RetrySpacing applies must stay equal; changing one
// alone stops the build.
static_assert(std::chrono::duration<double>(RetrySpacing::minInterval).count() ==
              RevenueEngine::retryMinInterval);

QList<Account> RevenueEngine::enabledStripeAccounts() const {
    QList<Account> accounts;
    for (const Account &account : accounts_)
        if (account.enabled && account.provider == AccountProvider::stripe)
            accounts.append(account);
    return accounts;
}

double RevenueEngine::atRiskMonthlyTotalUSD() const {
    return AtRiskRules::atRiskMonthlyTotalUSD(atRiskSubs_);
}

QCoro::Task<void> RevenueEngine::runAtRiskRefresh(CancelToken cancel) {
    const QList<Account> accounts = enabledStripeAccounts();
    // The flag is tested and set with no suspension in between, so a second pass started during
    // the first returns here.
    if (accounts.isEmpty() || isLoadingAtRisk_)
        co_return;
    const QPointer<RevenueEngine> self(this);
    setIsLoadingAtRisk(true);
    co_await refreshAtRiskSubs(accounts, cancel);
    if (self)
        setIsLoadingAtRisk(false);
}

QCoro::Task<void> RevenueEngine::refreshAtRiskSubs(QList<Account> accounts, CancelToken cancel) {
    const QPointer<RevenueEngine> self(this);
    // One token for all fetches of this scan, cancelled by the caller's token or by the engine's
    // end, whichever comes first.
    const CancelToken stop = CancelToken::create();
    const auto byCaller = cancel.onCancel([stop] { stop.cancel(); });
    const auto byEnd = lifetime_.onCancel([stop] { stop.cancel(); });
    const QList<QString> &statuses = AtRiskRules::scannedStatuses();
    // One step per request: 2 accounts and 3 statuses would give a total of 6.
    setAtRiskRefreshTotal(accounts.size() * statuses.size());
    setAtRiskRefreshDone(0);

    // Every fetch starts before the first is awaited, so that they run side by side.
    std::vector<QCoro::Task<AtRiskRules::Fetch>> running;
    running.reserve(accounts.size() * statuses.size());
    for (const Account &account : std::as_const(accounts))
        for (const QString &status : statuses)
            running.push_back(fetchAtRisk(self, account, status, stop));
    // Collected in the order they were started, not finished: entries that sort
    // equal keep the same order from one scan to the next.
    QList<AtRiskRules::Fetch> fetches;
    fetches.reserve(qsizetype(running.size()));
    for (auto &fetch : running)
        fetches.append(co_await fetch);
    if (!self)
        co_return;
    // Merged into the list as it stands now, not as it was when the scan began.
    setAtRiskSubs(AtRiskRules::merged(atRiskSubs_, fetches));
}

QCoro::Task<AtRiskRules::Fetch> RevenueEngine::fetchAtRisk(QPointer<RevenueEngine> engine, Account account,
                                                           QString status, CancelToken cancel) {
    // Absent entries mean that the fetch got no answer, which is different from an empty list.
    AtRiskRules::Fetch fetch{account.id, status, std::nullopt};
    if (!engine)
        co_return fetch;
    try {
        const StripeClient client(account, engine->env_.http, engine->env_.endpoints.stripeApi);
        const QList<ExpandedSubscription> subscriptions =
            co_await client.fetchSubscriptionsByStatus(status, cancel);
        if (engine)
            fetch.entries = AtRiskRules::atRiskEntries(subscriptions, account, status,
                                                       engine->env_.clock.now(),
                                                       [dashboard = engine->env_.webBases.stripeDashboard](
                                                           const Account &owner, const QString &path) {
                                                           return stripeURL(owner, path, dashboard);
                                                       });
    } catch (...) {
        // Reported nowhere: the scan keeps this account's entries of the status
        // from the previous list.
    }
    // A failed fetch counts as done too, so the progress still reaches its total.
    if (engine)
        engine->setAtRiskRefreshDone(engine->atRiskRefreshDone_ + 1);
    co_return fetch;
}

QCoro::Task<void> RevenueEngine::retryAtRiskInvoice(AtRiskSub sub) {
    const QPointer<RevenueEngine> self(this);
    const auto account = std::find_if(accounts_.cbegin(), accounts_.cend(),
                                      [&sub](const Account &entry) { return entry.id == sub.accountId; });
    // Without an invoice id or a matching account nothing is sent, and the spacing for later
    // retries is unaffected.
    if (!sub.latestInvoiceId || sub.latestInvoiceId->isEmpty() || account == accounts_.cend()) {
        setRetryResult(sub.id, RetryResult::failure(StripeClient::StripeError::missingKey()));
        co_return;
    }
    // A refused retry is not recorded, so pressing again does not lengthen the wait.
    if (const std::optional<qint64> wait = retrySpacing_.secondsToWait(env_.clock.monotonic())) {
        const quint64 serial = setRetryResult(sub.id, RetryResult::failure(RetryThrottleError(*wait)));
        // Not awaited: the entry goes once the wait is over.
        auto expiry = expireThrottle(self, sub.id, serial, *wait, sleeper(), lifetime_);
        co_return;
    }

    // Recorded before the request goes out, so a request that fails also holds back the next one.
    retrySpacing_.record(env_.clock.monotonic());
    const QString invoiceId = *sub.latestInvoiceId;
    retryingInvoiceIds_.insert(invoiceId);
    Q_EMIT retryingInvoiceIdsChanged();
    // Keeps its default value, which is read as success below, unless the request throws.
    RetryResult outcome;
    {
        const StripeClient client(*account, env_.http, env_.endpoints.stripeApi);
        try {
            co_await client.retryInvoice(invoiceId, lifetime_);
        } catch (...) {
            outcome = RetryResult::failure(std::current_exception());
        }
    }
    if (!self)
        co_return;
    setRetryResult(sub.id, outcome);
    if (outcome.isSuccess()) {
        // Calls the scan directly, past the isLoadingAtRisk_ check, so it also runs during a pass
        // of the loop. The invoice stays marked as retrying until this scan has ended.
        co_await refreshAtRiskSubs(enabledStripeAccounts(), {});
        if (!self)
            co_return;
    }
    retryingInvoiceIds_.remove(invoiceId);
    Q_EMIT retryingInvoiceIdsChanged();
}

QCoro::Task<void> RevenueEngine::expireThrottle(QPointer<RevenueEngine> engine, QString subscriptionId,
                                                quint64 serial, qint64 seconds, Sleep sleep,
                                                CancelToken stop) {
    co_await sleep(std::chrono::seconds(seconds), stop);
    // If the refusal got serial 4 and a later outcome for the same subscription got 5, the values
    // differ and the newer outcome stays. An id without an entry yields 0, which matches no serial
    // because they start at 1.
    if (!engine || engine->retryResultSerials_.value(subscriptionId) != serial)
        co_return;
    engine->retryResults_.remove(subscriptionId);
    engine->retryResultSerials_.remove(subscriptionId);
    Q_EMIT engine->retryResultsChanged();
}

quint64 RevenueEngine::setRetryResult(const QString &subscriptionId, RetryResult result) {
    retryResults_.insert(subscriptionId, std::move(result));
    // Both hashes change before the signal, so a slot finds the outcome and its serial in step.
    retryResultSerials_.insert(subscriptionId, ++lastRetryResultSerial_);
    Q_EMIT retryResultsChanged();
    return lastRetryResultSerial_;
}

} // namespace quillfen
