#include "PaymentEvent.h"

#include "ModelHash.h"

#include <QHash>

namespace quillfen {

QString toText(RevenueKind kind) {
    switch (kind) {
    case RevenueKind::new_: return QStringLiteral("new");
    case RevenueKind::recurring: return QStringLiteral("recurring");
    case RevenueKind::churn: return QStringLiteral("churn");
    case RevenueKind::failed: return QStringLiteral("failed");
    case RevenueKind::refund: return QStringLiteral("refund");
    }
    return {};
}

std::optional<RevenueKind> revenueKindFromText(const QString &text) {
    for (const auto kind : {RevenueKind::new_, RevenueKind::recurring, RevenueKind::churn,
                            RevenueKind::failed, RevenueKind::refund})
        if (toText(kind) == text)
            return kind;
    return std::nullopt;
}

size_t qHash(RevenueKind kind, size_t seed) noexcept {
    return ::qHash(static_cast<int>(kind), seed);
}

size_t qHash(const PaymentEvent &e, size_t seed) {
    seed = qHashMulti(seed, e.id, e.date, e.amount, e.currency, e.usdAmount, e.accountId, e.accountName,
                      static_cast<int>(e.kind), e.description);
    seed = detail::hashOptional(e.customerEmail, seed);
    return detail::hashOptional(e.dashboardURL, seed);
}

} // namespace quillfen
