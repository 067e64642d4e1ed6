#include "RevenueEngine.h"

namespace quillfen {

// Stages that later work fills in; each is called where the refresh needs it.

QCoro::Task<void> RevenueEngine::ensureIconCached(Account account) {
    Q_UNUSED(account);
    co_return;
}

} // namespace quillfen
