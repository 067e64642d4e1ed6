#include "PaymentEvent.h"

#include "ModelHash.h"

#include <QHash>

#include <mutex>
#include <unordered_set>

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

namespace {

// The bases a link can point at besides the kept ones; they are told apart by address.
const QString &noBase() {
    static const QString empty = QStringLiteral("");
    return empty;
}
const QString &unstorableBase() {
    static const QString empty = QStringLiteral("");
    return empty;
}

struct TextHash {
    size_t operator()(const QString &text) const { return qHash(text); }
};

// The kept bases, one of each text; a node set, so that the addresses stay,
// and never destroyed, so that no link outlives it at exit.
const QString *keptBase(const QString &base) {
    // A thread that makes many links makes them from one shared base text: it
    // is known by its data while the last one is held here, as that keeps the
    // data from being freed and its address from being taken by another text.
    thread_local QString lastText;
    thread_local const QString *lastKept = nullptr;
    if (lastKept && base.constData() == lastText.constData() && base.size() == lastText.size())
        return lastKept;
    static std::mutex mutex;
    static auto *const kept = new std::unordered_set<QString, TextHash>;
    const std::lock_guard lock(mutex);
    const QString *found = &*kept->insert(base).first;
    lastText = base;
    lastKept = found;
    return found;
}

} // namespace

DashboardLink::DashboardLink(const QUrl &url) {
    tail_ = url.toString(QUrl::FullyEncoded);
    base_ = !url.isEmpty() && url.isValid() && QUrl(tail_, QUrl::StrictMode).isValid() ? &noBase()
                                                                                      : &unstorableBase();
}

DashboardLink::DashboardLink(const std::optional<QUrl> &url) {
    if (url)
        *this = DashboardLink(*url);
}

DashboardLink DashboardLink::fromValidParts(QString base, QString tail) {
    DashboardLink link;
    link.base_ = base.isEmpty() ? &noBase() : keptBase(base);
    link.tail_ = std::move(tail);
    return link;
}

bool DashboardLink::isStorable() const {
    return base_ && base_ != &unstorableBase();
}

const QString &DashboardLink::base() const {
    return base_ ? *base_ : noBase();
}

QUrl DashboardLink::url() const {
    return has_value() ? QUrl(text(), isStorable() ? QUrl::StrictMode : QUrl::TolerantMode) : QUrl();
}

bool DashboardLink::operator==(const DashboardLink &other) const {
    if (has_value() != other.has_value())
        return false;
    if (!has_value())
        return true;
    if (base().size() + tail_.size() != other.base().size() + other.tail_.size())
        return false;
    // The same text split at another place is the same link.
    if (base_ == other.base_ || base().size() == other.base().size())
        return base() == other.base() && tail_ == other.tail_;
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
