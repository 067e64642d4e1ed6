// Every Stripe list page and every record inside one, decoded from any bytes:
// each input is read as each page type, each event envelope and each bare
// object, so one corpus serves them all. A reply either decodes or fails with
// json::DecodeError; the values derived from a decoded subscription are
// always finite and labelled.

#include "FuzzCheck.h"

#include "model/Json.h"
#include "providers/StripeRecords.h"

#include <cmath>
#include <type_traits>

using namespace quillfen;

namespace {

void derive(const RawSubscription &subscription) {
    FUZZ_CHECK(std::isfinite(subscription.approximateMonthlyAmount()));
}

void derive(const ExpandedSubscription &subscription) {
    FUZZ_CHECK(std::isfinite(subscription.approximateMonthlyAmount()));
    FUZZ_CHECK(!subscription.planLabel().isEmpty());
}

template <typename Record> void derive(const Record &) {}

template <typename Object> void derive(const std::optional<StripeEventData<Object>> &data) {
    if (data && data->object)
        derive(*data->object);
}

template <typename Record> void decodeAs(const json::Document &document) {
    try {
        const Record record = Record::decode(json::Reader(document));
        if constexpr (requires { record.has_more; }) {
            for (const auto &item : record.data) {
                if constexpr (requires { item.data; })
                    derive(item.data);
                else
                    derive(item);
            }
        } else if constexpr (requires { record.data; }) {
            derive(record.data);
        } else {
            derive(record);
        }
    } catch (const json::DecodeError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    json::Document document;
    try {
        document = json::read(QByteArrayView(data, qsizetype(size)));
    } catch (const json::DecodeError &) {
        return 0;
    }

    decodeAs<PaidInvoiceEventListResponse>(document);
    decodeAs<SucceededChargeListResponse>(document);
    decodeAs<EventListResponse>(document);
    decodeAs<FailedEventListResponse>(document);
    decodeAs<RefundEventListResponse>(document);
    decodeAs<InvoicePaymentEventListResponse>(document);
    decodeAs<ChargeListResponse>(document);
    decodeAs<ExpandedSubscriptionListResponse>(document);

    decodeAs<PaidInvoiceEvent>(document);
    decodeAs<SucceededChargeRawEvent>(document);
    decodeAs<RawEvent>(document);
    decodeAs<FailedRawEvent>(document);
    decodeAs<RefundRawEvent>(document);
    decodeAs<InvoicePaymentEvent>(document);

    decodeAs<RawInvoice>(document);
    decodeAs<RawCharge>(document);
    decodeAs<RawSubscription>(document);
    decodeAs<ExpandedSubscription>(document);
    decodeAs<RawInvoicePayment>(document);
    return 0;
}
