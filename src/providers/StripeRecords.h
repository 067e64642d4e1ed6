#pragma once

// The Stripe replies that Quillfen reads, decoded strictly: keys are Stripe's
// own, unknown keys are ignored, and one missing required value or one value
// of another type anywhere fails the whole reply with a json::DecodeError that
// names its path. Fields nobody reads are still decoded, so their types are
// checked too. Amounts stay integers of minor units (see StripeAmount.h) and
// times integers of seconds since 1970.
//
// Newer API versions (2025-03-31 on) drop `invoice` on charges, `charge` on
// invoices and move subscription periods onto the items; every such field is
// optional here so that both shapes decode.

#include "model/Json.h"

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillfen {

namespace detail {
template <typename T> T decodeStripeBody(QByteArrayView body) {
    const json::Document document = json::read(body);
    return T::decode(json::Reader(document));
}
} // namespace detail

struct RawInvoice {
    struct InvoiceLine {
        std::optional<QString> description;

        static InvoiceLine decode(const json::Reader &reader);
        bool operator==(const InvoiceLine &) const = default;
    };
    struct InvoiceLines {
        QList<InvoiceLine> data;

        static InvoiceLines decode(const json::Reader &reader);
        bool operator==(const InvoiceLines &) const = default;
    };

    QString id;
    qint64 amount_paid = 0;
    std::optional<qint64> amount_due;
    QString currency;
    qint64 created = 0;
    std::optional<QString> billing_reason;
    std::optional<QString> customer_name;
    std::optional<QString> customer_email;
    std::optional<QString> charge;
    std::optional<InvoiceLines> lines;

    static RawInvoice decode(const json::Reader &reader);
    static RawInvoice fromBody(QByteArrayView body) { return detail::decodeStripeBody<RawInvoice>(body); }
    bool operator==(const RawInvoice &) const = default;
};

struct RawCharge {
    struct BillingDetails {
        std::optional<QString> email;
        std::optional<QString> name;

        static BillingDetails decode(const json::Reader &reader);
        bool operator==(const BillingDetails &) const = default;
    };

    QString id;
    std::optional<qint64> amount;
    std::optional<qint64> amount_refunded;
    QString currency;
    std::optional<qint64> created;
    std::optional<QString> status;
    std::optional<bool> paid;
    std::optional<QString> invoice;
    // Links the charge to an invoice where newer API versions no longer send `invoice`.
    std::optional<QString> payment_intent;
    std::optional<BillingDetails> billing_details;
    std::optional<QString> description;
    std::optional<QMap<QString, QString>> metadata;

    static RawCharge decode(const json::Reader &reader);
    static RawCharge fromBody(QByteArrayView body) { return detail::decodeStripeBody<RawCharge>(body); }
    bool operator==(const RawCharge &) const = default;
};

struct RawSubscription {
    struct SubscriptionPrice {
        struct Recurring {
            std::optional<QString> interval;
            std::optional<qint64> interval_count;

            static Recurring decode(const json::Reader &reader);
            bool operator==(const Recurring &) const = default;
        };

        std::optional<qint64> unit_amount;
        std::optional<Recurring> recurring;
        std::optional<QString> nickname;

        static SubscriptionPrice decode(const json::Reader &reader);
        bool operator==(const SubscriptionPrice &) const = default;
    };
    struct SubscriptionItem {
        std::optional<SubscriptionPrice> price;
        // Absent means one.
        std::optional<qint64> quantity;

        static SubscriptionItem decode(const json::Reader &reader);
        bool operator==(const SubscriptionItem &) const = default;
    };
    struct SubscriptionItems {
        QList<SubscriptionItem> data;

        static SubscriptionItems decode(const json::Reader &reader);
        bool operator==(const SubscriptionItems &) const = default;
    };

    QString id;
    std::optional<qint64> canceled_at;
    QString currency;
    std::optional<SubscriptionItems> items;
    std::optional<QString> customer;

    // Major units of `currency` per month, summed over the items; see the .cpp for the rule.
    double approximateMonthlyAmount() const;

    static RawSubscription decode(const json::Reader &reader);
    static RawSubscription fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<RawSubscription>(body);
    }
    bool operator==(const RawSubscription &) const = default;
};

// A subscription as the subscriptions list gives it with `customer` and
// `latest_invoice` expanded: a bare id in either place fails the reply.
struct ExpandedSubscription {
    struct SubCustomer {
        std::optional<QString> id;
        std::optional<QString> email;
        std::optional<QString> name;

        static SubCustomer decode(const json::Reader &reader);
        bool operator==(const SubCustomer &) const = default;
    };
    struct LatestInvoice {
        std::optional<QString> id;
        std::optional<QString> status;
        std::optional<qint64> amount_due;
        std::optional<qint64> next_payment_attempt;

        static LatestInvoice decode(const json::Reader &reader);
        bool operator==(const LatestInvoice &) const = default;
    };
    struct CancellationDetails {
        std::optional<QString> reason;

        static CancellationDetails decode(const json::Reader &reader);
        bool operator==(const CancellationDetails &) const = default;
    };

    QString id;
    std::optional<QString> status;
    std::optional<qint64> created;
    std::optional<qint64> canceled_at;
    std::optional<qint64> ended_at;
    std::optional<qint64> current_period_end;
    QString currency;
    std::optional<SubCustomer> customer;
    std::optional<RawSubscription::SubscriptionItems> items;
    std::optional<LatestInvoice> latest_invoice;
    std::optional<CancellationDetails> cancellation_details;

    double approximateMonthlyAmount() const;
    // The first item's price nickname, or "Subscription".
    QString planLabel() const;

    static ExpandedSubscription decode(const json::Reader &reader);
    static ExpandedSubscription fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<ExpandedSubscription>(body);
    }
    bool operator==(const ExpandedSubscription &) const = default;
};

// GET /v1/account; every field at every level is optional.
struct StripeAccountInfo {
    struct BusinessProfile {
        std::optional<QString> url;
        std::optional<QString> name;
        std::optional<QString> support_url;

        static BusinessProfile decode(const json::Reader &reader);
        bool operator==(const BusinessProfile &) const = default;
    };
    struct AccountSettings {
        struct DashboardSettings {
            std::optional<QString> display_name;

            static DashboardSettings decode(const json::Reader &reader);
            bool operator==(const DashboardSettings &) const = default;
        };

        std::optional<DashboardSettings> dashboard;

        static AccountSettings decode(const json::Reader &reader);
        bool operator==(const AccountSettings &) const = default;
    };

    std::optional<QString> id;
    std::optional<BusinessProfile> business_profile;
    std::optional<QString> display_name;
    std::optional<AccountSettings> settings;

    // The host of the business URL, else of the support URL. A text without a
    // scheme (a bare domain) has no host and is passed over.
    std::optional<QString> resolvedDomain() const;

    static StripeAccountInfo decode(const json::Reader &reader);
    static StripeAccountInfo fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<StripeAccountInfo>(body);
    }
    bool operator==(const StripeAccountInfo &) const = default;
};

// The object of an "invoice_payment.paid" event: which charge or payment
// intent paid which invoice, for API versions whose charges no longer name it.
struct RawInvoicePayment {
    struct Payment {
        std::optional<QString> type;
        std::optional<QString> charge;
        std::optional<QString> payment_intent;

        static Payment decode(const json::Reader &reader);
        bool operator==(const Payment &) const = default;
    };

    std::optional<QString> id;
    std::optional<QString> invoice;
    std::optional<Payment> payment;

    static RawInvoicePayment decode(const json::Reader &reader);
    static RawInvoicePayment fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<RawInvoicePayment>(body);
    }
    bool operator==(const RawInvoicePayment &) const = default;
};

// The `data` member of an event envelope.
template <typename Object> struct StripeEventData {
    std::optional<Object> object;

    static StripeEventData decode(const json::Reader &reader) {
        StripeEventData data;
        if (const auto object = reader.find("object"))
            data.object = Object::decode(*object);
        return data;
    }
    bool operator==(const StripeEventData &) const = default;
};

// Envelopes of events whose type the request already names carry no `type`.
struct PaidInvoiceEvent {
    using EventData = StripeEventData<RawInvoice>;

    QString id;
    qint64 created = 0;
    std::optional<EventData> data;

    static PaidInvoiceEvent decode(const json::Reader &reader);
    static PaidInvoiceEvent fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<PaidInvoiceEvent>(body);
    }
    bool operator==(const PaidInvoiceEvent &) const = default;
};

struct SucceededChargeRawEvent {
    using EventData = StripeEventData<RawCharge>;

    QString id;
    qint64 created = 0;
    std::optional<EventData> data;

    static SucceededChargeRawEvent decode(const json::Reader &reader);
    static SucceededChargeRawEvent fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<SucceededChargeRawEvent>(body);
    }
    bool operator==(const SucceededChargeRawEvent &) const = default;
};

// A subscription cancellation ("customer.subscription.deleted").
struct RawEvent {
    using EventData = StripeEventData<RawSubscription>;

    QString id;
    qint64 created = 0;
    QString type;
    std::optional<EventData> data;

    static RawEvent decode(const json::Reader &reader);
    static RawEvent fromBody(QByteArrayView body) { return detail::decodeStripeBody<RawEvent>(body); }
    bool operator==(const RawEvent &) const = default;
};

struct FailedRawEvent {
    using EventData = StripeEventData<RawInvoice>;

    QString id;
    qint64 created = 0;
    QString type;
    std::optional<EventData> data;

    static FailedRawEvent decode(const json::Reader &reader);
    static FailedRawEvent fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<FailedRawEvent>(body);
    }
    bool operator==(const FailedRawEvent &) const = default;
};

struct RefundRawEvent {
    using EventData = StripeEventData<RawCharge>;

    QString id;
    qint64 created = 0;
    QString type;
    std::optional<EventData> data;
    // `data.previous_attributes.amount_refunded`: what the charge had refunded
    // before this event (`amount_refunded` of the object is the running total).
    std::optional<qint64> previousAmountRefunded;

    static RefundRawEvent decode(const json::Reader &reader);
    static RefundRawEvent fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<RefundRawEvent>(body);
    }
    bool operator==(const RefundRawEvent &) const = default;
};

struct InvoicePaymentEvent {
    using EventData = StripeEventData<RawInvoicePayment>;

    QString id;
    qint64 created = 0;
    std::optional<QString> type;
    std::optional<EventData> data;

    static InvoicePaymentEvent decode(const json::Reader &reader);
    static InvoicePaymentEvent fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<InvoicePaymentEvent>(body);
    }
    bool operator==(const InvoicePaymentEvent &) const = default;
};

// One page of a Stripe list. An empty `data` is a valid page.
template <typename Item> struct StripeListPage {
    QList<Item> data;
    bool has_more = false;

    static StripeListPage decode(const json::Reader &reader) {
        StripeListPage page;
        const json::Reader items = reader.at("data");
        page.data.reserve(qsizetype(items.size()));
        items.forEach([&page](const json::Reader &item) { page.data.append(Item::decode(item)); });
        page.has_more = reader.boolean("has_more");
        return page;
    }
    static StripeListPage fromBody(QByteArrayView body) {
        return detail::decodeStripeBody<StripeListPage>(body);
    }
    bool operator==(const StripeListPage &) const = default;
};

using PaidInvoiceEventListResponse = StripeListPage<PaidInvoiceEvent>;
using SucceededChargeListResponse = StripeListPage<SucceededChargeRawEvent>;
using EventListResponse = StripeListPage<RawEvent>;
using FailedEventListResponse = StripeListPage<FailedRawEvent>;
using RefundEventListResponse = StripeListPage<RefundRawEvent>;
using InvoicePaymentEventListResponse = StripeListPage<InvoicePaymentEvent>;
using ChargeListResponse = StripeListPage<RawCharge>;
using ExpandedSubscriptionListResponse = StripeListPage<ExpandedSubscription>;

} // namespace quillfen
