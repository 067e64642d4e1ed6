#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quillfen {

// The states of an at-risk subscription, in the order the at-risk pane groups them.
enum class AtRiskKind { pastDue, unpaid, incomplete, canceledPayment };

QString toText(AtRiskKind kind);
std::optional<AtRiskKind> atRiskKindFromText(const QString &text);
QList<AtRiskKind> allAtRiskKinds();

// A Stripe subscription stuck on a failed payment. Identity: `id`. Not stored.
struct AtRiskSub {
    QString id;
    QUuid accountId;
    QString accountName;
    std::optional<QString> customerEmail;
    std::optional<QString> customerName;
    QString planLabel;
    double monthlyAmount = 0;
    QString currency;
    double monthlyUSD = 0;
    AtRiskKind kind = AtRiskKind::pastDue;
    QDateTime sinceDate; // UTC
    std::optional<QString> latestInvoiceId;
    std::optional<QUrl> dashboardURL;

    bool operator==(const AtRiskSub &) const = default;
};

size_t qHash(const AtRiskSub &sub, size_t seed = 0);

} // namespace quillfen
