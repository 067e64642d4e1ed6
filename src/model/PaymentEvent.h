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

// Where an event links to in its provider's web dashboard. It is held as the
// fully encoded text of the URL in two parts, a base shared by all the events of
// an account ("https://dashboard.stripe.com/acct_1/payments/") and the last part,
// most often the event's own id, so that a long feed holds no parsed URL per
// event; a QUrl is made only when one is asked for. It reads like an optional
// QUrl: empty, or a link. A link made from a QUrl that has no stored form (empty,
// invalid) keeps that: isStorable() is false, and the feed's writer refuses it.
// A base made from parts is kept once for the process (there are a few per
// account), and a link holds a pointer to it beside its tail; a link made
// from a QUrl holds all its text as the tail. Which of the three a link is
// (none, storable, not storable) is told by the base it points at.
class DashboardLink {
public:
    DashboardLink() = default;
    DashboardLink(std::nullopt_t) {}
    DashboardLink(const QUrl &url);
    DashboardLink(const std::optional<QUrl> &url);

    // A link whose text `base + tail` is known to be a valid URL in its fully
    // encoded form; the caller vouches for that.
    static DashboardLink fromValidParts(QString base, QString tail);

    bool has_value() const { return base_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    void reset() { *this = DashboardLink(); }
    bool isStorable() const;

    // The fully encoded text; empty when there is no link.
    QString text() const { return base().isEmpty() ? tail_ : tail_.isEmpty() ? base() : base() + tail_; }
    const QString &base() const;
    const QString &tail() const { return tail_; }
    QUrl url() const;
    QUrl operator*() const { return url(); }
    // `link->host()` reads the URL as an optional QUrl's arrow would.
    struct Parsed {
        QUrl url;
        const QUrl *operator->() const { return &url; }
    };
    Parsed operator->() const { return {url()}; }

    bool operator==(const DashboardLink &other) const;
    bool operator==(const std::optional<QUrl> &other) const { return *this == DashboardLink(other); }
    bool operator==(const QUrl &other) const { return *this == DashboardLink(other); }
    bool operator==(std::nullopt_t) const { return !has_value(); }

private:
    const QString *base_ = nullptr; // kept for the process; none without a link
    QString tail_;
};

size_t qHash(const DashboardLink &link, size_t seed = 0);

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
    DashboardLink dashboardURL;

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
