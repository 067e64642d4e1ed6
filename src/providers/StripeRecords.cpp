/*
 * Builds typed records from Stripe's JSON and derives a few values from them. The decode functions
 * pick members by name, go down into nested objects through optRecord and into arrays through
 * records. The event envelopes share decodeEnvelope, which decodes the carried object through the
 * envelope's own EventData type. Nothing here catches a decode failure, so one in a nested record
 * or a list element ends the whole decode. The monthly amount, plan label and domain are computed
 * from the decoded fields at each call and are not stored.
 */
#include "StripeRecords.h"

#include "StripeAmount.h"

#include <QUrl>
#include <QtNumeric>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace quillfen {

namespace {

using json::Reader;

// Separates an absent object from a malformed one: absence gives an empty optional, while an
// exception from T::decode passes through to the caller.
template <typename T> std::optional<T> optRecord(const json::Member &member) {
    if (const auto value = member.optValue())
        return T::decode(*value);
    return std::nullopt;
}

// Decodes every element or none: a throw from one T::decode discards the list built so far, so a
// caller never gets a shortened list.
template <typename T> QList<T> records(const Reader &array) {
    QList<T> list;
    list.reserve(qsizetype(array.size()));
    array.forEach([&list](const Reader &element) { list.append(T::decode(element)); });
    return list;
}

// Clamps instead of wrapping, since signed overflow would be undefined. An overflowing product has
// no zero factor, so comparing the signs is enough to pick the limit: the largest qint64 times 2
// stays at the maximum, times -2 it gives the minimum.
qint64 saturatingMul(qint64 a, qint64 b) {
    qint64 product;
    if (!qMulOverflow(a, b, &product))
        return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// A sum overflows only when both operands have the same sign, so the sign of b alone tells which
// limit was crossed.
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
            // An item without a price or a unit amount adds nothing, but the other items still
            // count.
            if (!item.price || !item.price->unit_amount)
                continue;
            const auto &recurring = item.price->recurring;
            // A price that states no interval is taken as monthly, and below a missing interval
            // count is taken as 1, so its amount passes through undivided.
            const QString interval =
                recurring && recurring->interval ? *recurring->interval : QStringLiteral("month");
            const qint64 count = recurring && recurring->interval_count ? *recurring->interval_count : 1;
            // A yearly price of 100 with quantity 5 gives 500 / 12 = 41 a month; dividing first
            // would give 8 * 5 = 40. A missing quantity counts as one.
            const qint64 amount = saturatingMul(*item.price->unit_amount, item.quantity.value_or(1));

            // A month is taken as 4 weeks or 30 days, and multiplying comes before dividing to
            // keep precision: 500 every 7 days gives 15000 / 7 = 2142, where 500 / 7 * 30 would
            // give 2130. The lower bound of 1 on each divisor keeps a zero or negative interval
            // count from dividing by zero or flipping the sign. An interval other than year, week
            // or day falls to the last branch and is treated as months.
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
    // The sum stays an integer until this one conversion, so no floating-point rounding builds up
    // across items.
    return stripeMajorUnits(total, currency);
}

// Gives a host only for text that strict parsing accepts. A bare domain without a scheme parses as
// a path, so its host is empty and the result is nothing.
std::optional<QString> hostOf(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

// The members every envelope reads, `type` among them where the envelope has one.
template <typename Envelope> void decodeEnvelope(Envelope &event, const Reader &reader) {
    // The bindings pair with the names by position. `type` is bound for every envelope, also for
    // those that have no such field and ignore it.
    const auto [id, created, type, data] = reader.members({"id", "created", "type", "data"});
    event.id = id.string();
    event.created = created.int64();
    // The condition depends on the template parameter, so the assignments are compiled only for
    // envelopes that declare `type`. The declared field type then chooses the accessor: a plain
    // QString uses string(), any other uses optString().
    if constexpr (requires { event.type; }) {
        if constexpr (std::is_same_v<decltype(event.type), QString>)
            event.type = type.string();
        else
            event.type = type.optString();
    }
    // An event without data still decodes, with its id and time, so code using the envelope has to
    // test `data` before reaching for the object.
    event.data = optRecord<typename Envelope::EventData>(data);
}

} // namespace

RawInvoice::InvoiceLine RawInvoice::InvoiceLine::decode(const Reader &reader) {
    const auto [description] = reader.members({"description"});
    return {.description = description.optString()};
}

// `lines` may be missing from an invoice, but once it is there its `data` array is read through
// value(), not through an optional accessor.
RawInvoice::InvoiceLines RawInvoice::InvoiceLines::decode(const Reader &reader) {
    const auto [data] = reader.members({"data"});
    return {.data = records<InvoiceLine>(data.value())};
}

RawInvoice RawInvoice::decode(const Reader &reader) {
    // Names and bindings match by position alone, so a new field must go in at the same place in
    // both lists; a shifted name would fill the wrong field.
    const auto [id, amountPaid, amountDue, currency, created, billingReason, customerName, customerEmail,
                charge, lines] =
        reader.members({"id", "amount_paid", "amount_due", "currency", "created", "billing_reason",
                        "customer_name", "customer_email", "charge", "lines"});
    RawInvoice invoice;
    invoice.id = id.string();
    invoice.amount_paid = amountPaid.int64();
    invoice.amount_due = amountDue.optInt64();
    invoice.currency = currency.string();
    invoice.created = created.int64();
    invoice.billing_reason = billingReason.optString();
    invoice.customer_name = customerName.optString();
    invoice.customer_email = customerEmail.optString();
    invoice.charge = charge.optString();
    invoice.lines = optRecord<InvoiceLines>(lines);
    return invoice;
}

RawCharge::BillingDetails RawCharge::BillingDetails::decode(const Reader &reader) {
    const auto [email, name] = reader.members({"email", "name"});
    return {.email = email.optString(), .name = name.optString()};
}

// The amounts are optional, so a charge without them still yields a record with its id. The links
// to an invoice and a payment intent are optional too and are kept as plain id strings.
RawCharge RawCharge::decode(const Reader &reader) {
    const auto [id, amount, amountRefunded, currency, created, status, paid, invoice, paymentIntent,
                billingDetails, description, metadata] =
        reader.members({"id", "amount", "amount_refunded", "currency", "created", "status", "paid", "invoice",
                        "payment_intent", "billing_details", "description", "metadata"});
    RawCharge charge;
    charge.id = id.string();
    charge.amount = amount.optInt64();
    charge.amount_refunded = amountRefunded.optInt64();
    charge.currency = currency.string();
    charge.created = created.optInt64();
    charge.status = status.optString();
    charge.paid = paid.optBoolean();
    charge.invoice = invoice.optString();
    charge.payment_intent = paymentIntent.optString();
    charge.billing_details = optRecord<BillingDetails>(billingDetails);
    charge.description = description.optString();
    // value() is called only when the member is there; otherwise the map keeps its default state.
    if (metadata)
        charge.metadata = metadata.value().stringMap();
    return charge;
}

// Both fields stay optional here; the defaults of one month are applied in approximateMonthly, so
// the record still shows what was really sent.
RawSubscription::SubscriptionPrice::Recurring
RawSubscription::SubscriptionPrice::Recurring::decode(const Reader &reader) {
    const auto [interval, intervalCount] = reader.members({"interval", "interval_count"});
    return {.interval = interval.optString(), .interval_count = intervalCount.optInt64()};
}

RawSubscription::SubscriptionPrice RawSubscription::SubscriptionPrice::decode(const Reader &reader) {
    const auto [unitAmount, recurring, nickname] = reader.members({"unit_amount", "recurring", "nickname"});
    SubscriptionPrice price;
    price.unit_amount = unitAmount.optInt64();
    price.recurring = optRecord<Recurring>(recurring);
    price.nickname = nickname.optString();
    return price;
}

// A missing quantity is kept as missing and becomes 1 only when the monthly amount is computed.
RawSubscription::SubscriptionItem RawSubscription::SubscriptionItem::decode(const Reader &reader) {
    const auto [price, quantity] = reader.members({"price", "quantity"});
    SubscriptionItem item;
    item.price = optRecord<SubscriptionPrice>(price);
    item.quantity = quantity.optInt64();
    return item;
}

RawSubscription::SubscriptionItems RawSubscription::SubscriptionItems::decode(const Reader &reader) {
    const auto [data] = reader.members({"data"});
    return {.data = records<SubscriptionItem>(data.value())};
}

// `customer` is read as an id string here, while ExpandedSubscription reads the member of the same
// name as an object. The two records therefore fit different requests and cannot stand in for each
// other.
RawSubscription RawSubscription::decode(const Reader &reader) {
    const auto [id, canceledAt, currency, items, customer] =
        reader.members({"id", "canceled_at", "currency", "items", "customer"});
    RawSubscription subscription;
    subscription.id = id.string();
    subscription.canceled_at = canceledAt.optInt64();
    subscription.currency = currency.string();
    subscription.items = optRecord<SubscriptionItems>(items);
    subscription.customer = customer.optString();
    return subscription;
}

// Shares its arithmetic with ExpandedSubscription, so equal items and currency give equal figures
// in both records.
double RawSubscription::approximateMonthlyAmount() const {
    return approximateMonthly(items, currency);
}

ExpandedSubscription::SubCustomer ExpandedSubscription::SubCustomer::decode(const Reader &reader) {
    const auto [id, email, name] = reader.members({"id", "email", "name"});
    return {.id = id.optString(), .email = email.optString(), .name = name.optString()};
}

ExpandedSubscription::LatestInvoice ExpandedSubscription::LatestInvoice::decode(const Reader &reader) {
    const auto [id, status, amountDue, nextPaymentAttempt] =
        reader.members({"id", "status", "amount_due", "next_payment_attempt"});
    LatestInvoice invoice;
    invoice.id = id.optString();
    invoice.status = status.optString();
    invoice.amount_due = amountDue.optInt64();
    invoice.next_payment_attempt = nextPaymentAttempt.optInt64();
    return invoice;
}

ExpandedSubscription::CancellationDetails
ExpandedSubscription::CancellationDetails::decode(const Reader &reader) {
    const auto [reason] = reader.members({"reason"});
    return {.reason = reason.optString()};
}

// Only the id and currency are read without an opt accessor or optRecord. The items reuse
// RawSubscription's type, which is what lets both subscription records go through the same
// approximateMonthly.
ExpandedSubscription ExpandedSubscription::decode(const Reader &reader) {
    const auto [id, status, created, canceledAt, endedAt, currentPeriodEnd, currency, customer, items,
                latestInvoice, cancellationDetails] =
        reader.members({"id", "status", "created", "canceled_at", "ended_at", "current_period_end",
                        "currency", "customer", "items", "latest_invoice", "cancellation_details"});
    ExpandedSubscription subscription;
    subscription.id = id.string();
    subscription.status = status.optString();
    subscription.created = created.optInt64();
    subscription.canceled_at = canceledAt.optInt64();
    subscription.ended_at = endedAt.optInt64();
    subscription.current_period_end = currentPeriodEnd.optInt64();
    subscription.currency = currency.string();
    subscription.customer = optRecord<SubCustomer>(customer);
    subscription.items = optRecord<RawSubscription::SubscriptionItems>(items);
    subscription.latest_invoice = optRecord<LatestInvoice>(latestInvoice);
    subscription.cancellation_details = optRecord<CancellationDetails>(cancellationDetails);
    return subscription;
}

double ExpandedSubscription::approximateMonthlyAmount() const {
    return approximateMonthly(items, currency);
}

// Looks at the first item only: if that has no nickname and the second is called "Pro", the label
// is still "Subscription". An empty nickname counts as none.
QString ExpandedSubscription::planLabel() const {
    if (items && !items->data.isEmpty()) {
        const auto &price = items->data.first().price;
        if (price && price->nickname && !price->nickname->isEmpty())
            return *price->nickname;
    }
    return QStringLiteral("Subscription");
}

StripeAccountInfo::BusinessProfile StripeAccountInfo::BusinessProfile::decode(const Reader &reader) {
    const auto [url, name, supportUrl] = reader.members({"url", "name", "support_url"});
    return {.url = url.optString(), .name = name.optString(), .support_url = supportUrl.optString()};
}

StripeAccountInfo::AccountSettings::DashboardSettings
StripeAccountInfo::AccountSettings::DashboardSettings::decode(const Reader &reader) {
    const auto [displayName] = reader.members({"display_name"});
    return {.display_name = displayName.optString()};
}

// The display name lies two levels down, under settings and then dashboard. Each level is its own
// optional and has to be tested before the next is read.
StripeAccountInfo::AccountSettings StripeAccountInfo::AccountSettings::decode(const Reader &reader) {
    const auto [dashboard] = reader.members({"dashboard"});
    return {.dashboard = optRecord<DashboardSettings>(dashboard)};
}

// Even the id is optional here, so account data with few members filled in still decodes.
StripeAccountInfo StripeAccountInfo::decode(const Reader &reader) {
    const auto [id, businessProfile, displayName, settings] =
        reader.members({"id", "business_profile", "display_name", "settings"});
    StripeAccountInfo info;
    info.id = id.optString();
    info.business_profile = optRecord<BusinessProfile>(businessProfile);
    info.display_name = displayName.optString();
    info.settings = optRecord<AccountSettings>(settings);
    return info;
}

// The fallback depends on getting a host, not on the field being present: a `url` that is set but
// yields no host still leads to `support_url`. Without a business profile there is nothing to try.
std::optional<QString> StripeAccountInfo::resolvedDomain() const {
    if (!business_profile)
        return std::nullopt;
    if (auto host = hostOf(business_profile->url))
        return host;
    return hostOf(business_profile->support_url);
}

// The charge and the payment intent are separate optionals, so a payment may name either one, both
// or neither, and matching it to a charge has to allow for each case.
RawInvoicePayment::Payment RawInvoicePayment::Payment::decode(const Reader &reader) {
    const auto [type, charge, paymentIntent] = reader.members({"type", "charge", "payment_intent"});
    return {
        .type = type.optString(), .charge = charge.optString(), .payment_intent = paymentIntent.optString()};
}

// A record without its `payment` object still decodes, but then names no charge or payment intent.
RawInvoicePayment RawInvoicePayment::decode(const Reader &reader) {
    const auto [id, invoice, payment] = reader.members({"id", "invoice", "payment"});
    RawInvoicePayment decoded;
    decoded.id = id.optString();
    decoded.invoice = invoice.optString();
    decoded.payment = optRecord<Payment>(payment);
    return decoded;
}

PaidInvoiceEvent PaidInvoiceEvent::decode(const Reader &reader) {
    PaidInvoiceEvent event;
    decodeEnvelope(event, reader);
    return event;
}

SucceededChargeRawEvent SucceededChargeRawEvent::decode(const Reader &reader) {
    SucceededChargeRawEvent event;
    decodeEnvelope(event, reader);
    return event;
}

RawEvent RawEvent::decode(const Reader &reader) {
    RawEvent event;
    decodeEnvelope(event, reader);
    return event;
}

FailedRawEvent FailedRawEvent::decode(const Reader &reader) {
    FailedRawEvent event;
    decodeEnvelope(event, reader);
    return event;
}

// Runs the shared envelope decode first, then looks into `data` again for the earlier refunded
// total, which lies beside the carried object. If the charge now has 1200 refunded and the earlier
// total is 500, this refund accounts for 700. The kind checks before each step make an unexpected
// shape leave the field empty, so the event itself is kept.
RefundRawEvent RefundRawEvent::decode(const Reader &reader) {
    RefundRawEvent event;
    decodeEnvelope(event, reader);
    // Read where it has the expected shape and passed over otherwise: without
    // it a refund counts the charge's whole refunded total, as before.
    if (const auto data = reader.find("data"); data && data->isObject())
        if (const auto previous = data->find("previous_attributes"); previous && previous->isObject())
            if (const auto amount = previous->find("amount_refunded"); amount && amount->isInt64())
                event.previousAmountRefunded = amount->int64();
    return event;
}

InvoicePaymentEvent InvoicePaymentEvent::decode(const Reader &reader) {
    InvoicePaymentEvent event;
    decodeEnvelope(event, reader);
    return event;
}

} // namespace quillfen
