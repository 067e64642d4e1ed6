// PayPal's replies from any bytes: the token reply and a transaction-search
// page decode or fail with json::DecodeError, and every date-time text that
// reads as a moment gives a valid one in UTC.

#include "FuzzCheck.h"

#include "model/Json.h"
#include "providers/PayPalRecords.h"

#include <QString>

using namespace quillfen;

namespace {

void checkMoment(const std::optional<QDateTime> &moment) {
    if (moment)
        FUZZ_CHECK(moment->isValid() && moment->timeSpec() == Qt::UTC);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    // The date-time parser also meets texts that are no JSON document at all.
    if (size <= 64)
        checkMoment(parsePayPalDateTime(QString::fromUtf8(bytes)));

    json::Document document;
    try {
        document = json::read(bytes);
    } catch (const json::DecodeError &) {
        return 0;
    }
    const json::Reader reader(document);

    // The token reply has one field.
    try {
        reader.string("access_token");
    } catch (const json::DecodeError &) {
    }

    try {
        const PPListResp page = PPListResp::decode(reader);
        checkMoment(page.last_refreshed_datetime);
        for (const PPTransaction &transaction : page.transaction_details)
            if (const auto &date = transaction.transaction_info.transaction_initiation_date)
                checkMoment(parsePayPalDateTime(*date));
    } catch (const json::DecodeError &) {
    }
    return 0;
}
