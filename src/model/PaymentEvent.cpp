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

DashboardLink::DashboardLink(const QUrl &url) {
    base_ = url.toString(QUrl::FullyEncoded);
    if (!url.isEmpty() && url.isValid() && QUrl(base_, QUrl::StrictMode).isValid())
        tail_ = QStringLiteral("");
    else if (base_.isNull())
        base_ = QStringLiteral("");
}

DashboardLink::DashboardLink(const std::optional<QUrl> &url) {
    if (url)
        *this = DashboardLink(*url);
}

DashboardLink DashboardLink::fromValidParts(QString base, QString tail) {
    DashboardLink link;
    link.base_ = std::move(base);
    link.tail_ = tail.isNull() ? QStringLiteral("") : std::move(tail);
    return link;
}

QUrl DashboardLink::url() const {
    return has_value() ? QUrl(text(), isStorable() ? QUrl::StrictMode : QUrl::TolerantMode) : QUrl();
}

bool DashboardLink::operator==(const DashboardLink &other) const {
    if (has_value() != other.has_value())
        return false;
    if (!has_value())
        return true;
    if (base_.size() + tail_.size() != other.base_.size() + other.tail_.size())
        return false;
    // The same text split at another place is the same link.
    if (base_.size() == other.base_.size())
        return base_ == other.base_ && tail_ == other.tail_;
    return text() == other.text();
}

size_t qHash(const DashboardLink &link, size_t seed) {
    return link ? qHashMulti(seed, true, link.text()) : qHashMulti(seed, false);
}

size_t qHash(const PaymentEvent &e, size_t seed) {
    seed = qHashMulti(seed, e.id, e.date, e.amount, e.currency, e.usdAmount, e.accountId, e.accountName,
                      static_cast<int>(e.kind), e.description);
    seed = detail::hashOptional(e.customerEmail, seed);
    return qHash(e.dashboardURL, seed);
}

} // namespace quillfen
