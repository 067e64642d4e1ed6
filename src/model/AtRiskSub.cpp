/*
 * Turns the kinds of at-risk subscriptions into text and back, and hashes a subscription over its
 * fields. A text is matched exactly, letter case included, against the kinds in the list, so a
 * kind left out of that list can be written but not read back.
 */
#include "AtRiskSub.h"

#include "ModelHash.h"

#include <QHash>

namespace quillfen {

QString toText(AtRiskKind kind) {
    switch (kind) {
    case AtRiskKind::pastDue: return QStringLiteral("pastDue");
    case AtRiskKind::unpaid: return QStringLiteral("unpaid");
    case AtRiskKind::incomplete: return QStringLiteral("incomplete");
    case AtRiskKind::canceledPayment: return QStringLiteral("canceledPayment");
    }
    return {};
}

std::optional<AtRiskKind> atRiskKindFromText(const QString &text) {
    for (const auto kind : allAtRiskKinds())
        if (toText(kind) == text)
            return kind;
    return std::nullopt;
}

QList<AtRiskKind> allAtRiskKinds() {
    return {AtRiskKind::pastDue, AtRiskKind::unpaid, AtRiskKind::incomplete, AtRiskKind::canceledPayment};
}

size_t qHash(const AtRiskSub &s, size_t seed) {
    // The seed runs through each step in turn, so every later hash depends on the fields before
    // it.
    seed = qHashMulti(seed, s.id, s.accountId, s.accountName);
    seed = detail::hashOptional(s.customerEmail, seed);
    seed = detail::hashOptional(s.customerName, seed);
    seed = qHashMulti(seed, s.planLabel, s.monthlyAmount, s.currency, s.monthlyUSD, static_cast<int>(s.kind),
                      s.sinceDate);
    seed = detail::hashOptional(s.latestInvoiceId, seed);
    return detail::hashOptional(s.dashboardURL, seed);
}

} // namespace quillfen
