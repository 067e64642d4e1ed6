#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quillfen {

// The kinds of feed events; the text of a case is its stored form. `new_`
// stands for the case named "new", a C++ keyword.
enum class RevenueKind { new_, recurring, churn, failed, refund };

QString toText(RevenueKind kind);
std::optional<RevenueKind> revenueKindFromText(const QString &text);
size_t qHash(RevenueKind kind, size_t seed = 0) noexcept;

// One event of the feed. Identity: `id`.
struct PaymentEvent {
    QString id;
    QDateTime date; // UTC
    double amount = 0;
    QString currency;
    double usdAmount = 0;
    QUuid accountId;
    QString accountName;
    RevenueKind kind = RevenueKind::new_;
    QString description;
    std::optional<QString> customerEmail;
    std::optional<QUrl> dashboardURL;

    bool operator==(const PaymentEvent &) const = default;
};

size_t qHash(const PaymentEvent &event, size_t seed = 0);

// One calendar day of revenue in US dollars. Identity: `date`.
struct DailyBucket {
    QDateTime date; // the start of the day, UTC
    double newMRR = 0;
    double recurringMRR = 0;
    double churn = 0; // positive

    bool operator==(const DailyBucket &) const = default;
};

} // namespace quillfen
