#include "RevenueEngine.h"

namespace quillfen {

// Runs on after a refresh and after the engine's end alike; the engine's end
// cancels its requests, and the cache stays alive with the task.
QCoro::Task<void> RevenueEngine::ensureIconCached(Account account) {
    const std::shared_ptr<IconCache> cache = iconCache_;
    const CancelToken stop = lifetime_;
    co_await cache->ensureIconCached(std::move(account), stop);
}

QCoro::Task<void> RevenueEngine::applyIconWriteBack(QPointer<RevenueEngine> engine, IconWriteBack change) {
    if (!engine)
        co_return;
    const std::shared_ptr<SerialQueue> changes = engine->accountChanges_;
    const auto turn = co_await changes->next();
    if (!engine)
        co_return;
    // The account as the list holds it now: the user may have edited or removed it meanwhile.
    std::optional<QList<Account>> changed = IconCache::applyWriteBack(engine->accounts_, change);
    if (!changed)
        co_return;
    engine->setAccounts(std::move(*changed));
    // A failed write is ignored: the list keeps the values, and the next save writes them.
    co_await engine->env_.storage.saveAccounts(engine->accounts_);
}

} // namespace quillfen
