#include "StripeRecords.h"

#include "StripeAmount.h"

#include <QUrl>
#include <QtNumeric>

#include <algorithm>
#include <limits>

namespace quillfen {

namespace {

using json::Reader;

template <typename T> std::optional<T> optRecord(const Reader &reader, std::string_view key) {
    if (const auto member = reader.find(key))
        return T::decode(*member);
    return std::nullopt;
}

template <typename T> QList<T> records(const Reader &array) {
    QList<T> list;
    list.reserve(qsizetype(array.size()));
    array.forEach([&list](const Reader &element) { list.append(T::decode(element)); });
    return list;
}

qint64 saturatingMul(qint64 a, qint64 b) {
    qint64 product;
    if (!qMulOverflow(a, b, &product))
        return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum;
    if (!qAddOverflow(a, b, &sum))
        return sum;
    return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// Each item's amount is brought to a month by truncating integer division, so
// remainders are dropped item by item. The quantity is applied before that
// division: one division of the item's whole amount loses less than dividing
// the unit price and multiplying the truncated result.
double approximateMonthly(const std::optional<RawSubscription::SubscriptionItems> &items,
                          const QString &currency) {
    qint64 total = 0;
    if (items) {
        for (const auto &item : items->data) {
            if (!item.price || !item.price->unit_amount)
                continue;
            const auto &recurring = item.price->recurring;
            const QString interval =
                recurring && recurring->interval ? *recurring->interval : QStringLiteral("month");
            const qint64 count = recurring && recurring->interval_count ? *recurring->interval_count : 1;
            const qint64 amount = saturatingMul(*item.price->unit_amount, item.quantity.value_or(1));

            qint64 monthly;
            if (interval == u"year")
                monthly = amount / std::max<qint64>(saturatingMul(count, 12), 1);
            else if (interval == u"week")
                monthly = saturatingMul(amount, 4) / std::max<qint64>(count, 1);
            else if (interval == u"day")
                monthly = saturatingMul(amount, 30) / std::max<qint64>(count, 1);
            else
                monthly = amount / std::max<qint64>(count, 1);
            total = saturatingAdd(total, monthly);
        }
    }
    return stripeMajorUnits(total, currency);
}

std::optional<QString> hostOf(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

template <typename Envelope> void decodeEnvelopeCore(Envelope &event, const Reader &reader) {
    event.id = reader.string("id");
    event.created = reader.int64("created");
}

} // namespace

RawInvoice::InvoiceLine RawInvoice::InvoiceLine::decode(const Reader &reader) {
    return {.description = reader.optString("description")};
}

RawInvoice::InvoiceLines RawInvoice::InvoiceLines::decode(const Reader &reader) {
    return {.data = records<InvoiceLine>(reader.at("data"))};
}

RawInvoice RawInvoice::decode(const Reader &reader) {
    RawInvoice invoice;
    invoice.id = reader.string("id");
    invoice.amount_paid = reader.int64("amount_paid");
    invoice.amount_due = reader.optInt64("amount_due");
    invoice.currency = reader.string("currency");
    invoice.created = reader.int64("created");
    invoice.billing_reason = reader.optString("billing_reason");
    invoice.customer_name = reader.optString("customer_name");
    invoice.customer_email = reader.optString("customer_email");
    invoice.charge = reader.optString("charge");
    invoice.lines = optRecord<InvoiceLines>(reader, "lines");
    return invoice;
}

RawCharge::BillingDetails RawCharge::BillingDetails::decode(const Reader &reader) {
    return {.email = reader.optString("email"), .name = reader.optString("name")};
}

RawCharge RawCharge::decode(const Reader &reader) {
    RawCharge charge;
    charge.id = reader.string("id");
    charge.amount = reader.optInt64("amount");
    charge.amount_refunded = reader.optInt64("amount_refunded");
    charge.currency = reader.string("currency");
    charge.created = reader.optInt64("created");
    charge.status = reader.optString("status");
    charge.paid = reader.optBoolean("paid");
    charge.invoice = reader.optString("invoice");
    charge.payment_intent = reader.optString("payment_intent");
    charge.billing_details = optRecord<BillingDetails>(reader, "billing_details");
    charge.description = reader.optString("description");
    if (const auto metadata = reader.find("metadata"))
        charge.metadata = metadata->stringMap();
    return charge;
}

RawSubscription::SubscriptionPrice::Recurring
RawSubscription::SubscriptionPrice::Recurring::decode(const Reader &reader) {
    return {.interval = reader.optString("interval"), .interval_count = reader.optInt64("interval_count")};
}

RawSubscription::SubscriptionPrice RawSubscription::SubscriptionPrice::decode(const Reader &reader) {
    SubscriptionPrice price;
    price.unit_amount = reader.optInt64("unit_amount");
    price.recurring = optRecord<Recurring>(reader, "recurring");
    price.nickname = reader.optString("nickname");
    return price;
}

RawSubscription::SubscriptionItem RawSubscription::SubscriptionItem::decode(const Reader &reader) {
    SubscriptionItem item;
    item.price = optRecord<SubscriptionPrice>(reader, "price");
    item.quantity = reader.optInt64("quantity");
    return item;
}

RawSubscription::SubscriptionItems RawSubscription::SubscriptionItems::decode(const Reader &reader) {
    return {.data = records<SubscriptionItem>(reader.at("data"))};
}

RawSubscription RawSubscription::decode(const Reader &reader) {
    RawSubscription subscription;
    subscription.id = reader.string("id");
    subscription.canceled_at = reader.optInt64("canceled_at");
    subscription.currency = reader.string("currency");
    subscription.items = optRecord<SubscriptionItems>(reader, "items");
    subscription.customer = reader.optString("customer");
    return subscription;
}

double RawSubscription::approximateMonthlyAmount() const {
    return approximateMonthly(items, currency);
}

ExpandedSubscription::SubCustomer ExpandedSubscription::SubCustomer::decode(const Reader &reader) {
    return {
        .id = reader.optString("id"), .email = reader.optString("email"), .name = reader.optString("name")};
}

ExpandedSubscription::LatestInvoice ExpandedSubscription::LatestInvoice::decode(const Reader &reader) {
    LatestInvoice invoice;
    invoice.id = reader.optString("id");
    invoice.status = reader.optString("status");
    invoice.amount_due = reader.optInt64("amount_due");
    invoice.next_payment_attempt = reader.optInt64("next_payment_attempt");
    return invoice;
}

ExpandedSubscription::CancellationDetails
ExpandedSubscription::CancellationDetails::decode(const Reader &reader) {
    return {.reason = reader.optString("reason")};
}

ExpandedSubscription ExpandedSubscription::decode(const Reader &reader) {
    ExpandedSubscription subscription;
    subscription.id = reader.string("id");
    subscription.status = reader.optString("status");
    subscription.created = reader.optInt64("created");
    subscription.canceled_at = reader.optInt64("canceled_at");
    subscription.ended_at = reader.optInt64("ended_at");
    subscription.current_period_end = reader.optInt64("current_period_end");
    subscription.currency = reader.string("currency");
    subscription.customer = optRecord<SubCustomer>(reader, "customer");
    subscription.items = optRecord<RawSubscription::SubscriptionItems>(reader, "items");
    subscription.latest_invoice = optRecord<LatestInvoice>(reader, "latest_invoice");
    subscription.cancellation_details = optRecord<CancellationDetails>(reader, "cancellation_details");
    return subscription;
}

double ExpandedSubscription::approximateMonthlyAmount() const {
    return approximateMonthly(items, currency);
}

QString ExpandedSubscription::planLabel() const {
    if (items && !items->data.isEmpty()) {
        const auto &price = items->data.first().price;
        if (price && price->nickname && !price->nickname->isEmpty())
            return *price->nickname;
    }
    return QStringLiteral("Subscription");
}

StripeAccountInfo::BusinessProfile StripeAccountInfo::BusinessProfile::decode(const Reader &reader) {
    return {.url = reader.optString("url"),
            .name = reader.optString("name"),
            .support_url = reader.optString("support_url")};
}

StripeAccountInfo::AccountSettings::DashboardSettings
StripeAccountInfo::AccountSettings::DashboardSettings::decode(const Reader &reader) {
    return {.display_name = reader.optString("display_name")};
}

StripeAccountInfo::AccountSettings StripeAccountInfo::AccountSettings::decode(const Reader &reader) {
    return {.dashboard = optRecord<DashboardSettings>(reader, "dashboard")};
}

StripeAccountInfo StripeAccountInfo::decode(const Reader &reader) {
    StripeAccountInfo info;
    info.id = reader.optString("id");
    info.business_profile = optRecord<BusinessProfile>(reader, "business_profile");
    info.display_name = reader.optString("display_name");
    info.settings = optRecord<AccountSettings>(reader, "settings");
    return info;
}

std::optional<QString> StripeAccountInfo::resolvedDomain() const {
    if (!business_profile)
        return std::nullopt;
    if (auto host = hostOf(business_profile->url))
        return host;
    return hostOf(business_profile->support_url);
}

RawInvoicePayment::Payment RawInvoicePayment::Payment::decode(const Reader &reader) {
    return {.type = reader.optString("type"),
            .charge = reader.optString("charge"),
            .payment_intent = reader.optString("payment_intent")};
}

RawInvoicePayment RawInvoicePayment::decode(const Reader &reader) {
    RawInvoicePayment payment;
    payment.id = reader.optString("id");
    payment.invoice = reader.optString("invoice");
    payment.payment = optRecord<Payment>(reader, "payment");
    return payment;
}

PaidInvoiceEvent PaidInvoiceEvent::decode(const Reader &reader) {
    PaidInvoiceEvent event;
    decodeEnvelopeCore(event, reader);
    event.data = optRecord<EventData>(reader, "data");
    return event;
}

SucceededChargeRawEvent SucceededChargeRawEvent::decode(const Reader &reader) {
    SucceededChargeRawEvent event;
    decodeEnvelopeCore(event, reader);
    event.data = optRecord<EventData>(reader, "data");
    return event;
}

RawEvent RawEvent::decode(const Reader &reader) {
    RawEvent event;
    decodeEnvelopeCore(event, reader);
    event.type = reader.string("type");
    event.data = optRecord<EventData>(reader, "data");
    return event;
}

FailedRawEvent FailedRawEvent::decode(const Reader &reader) {
    FailedRawEvent event;
    decodeEnvelopeCore(event, reader);
    event.type = reader.string("type");
    event.data = optRecord<EventData>(reader, "data");
    return event;
}

RefundRawEvent RefundRawEvent::decode(const Reader &reader) {
    RefundRawEvent event;
    decodeEnvelopeCore(event, reader);
    event.type = reader.string("type");
    event.data = optRecord<EventData>(reader, "data");
    // Read where it has the expected shape and passed over otherwise: without
    // it a refund counts the charge's whole refunded total, as before.
    if (const auto data = reader.find("data"); data && data->isObject())
        if (const auto previous = data->find("previous_attributes"); previous && previous->isObject())
            if (const auto amount = previous->find("amount_refunded");
                amount && amount->isInt64())
                event.previousAmountRefunded = amount->int64();
    return event;
}

InvoicePaymentEvent InvoicePaymentEvent::decode(const Reader &reader) {
    InvoicePaymentEvent event;
    decodeEnvelopeCore(event, reader);
    event.type = reader.optString("type");
    event.data = optRecord<EventData>(reader, "data");
    return event;
}

} // namespace quillfen
