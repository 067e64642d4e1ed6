// The error body of a refused Stripe request, from any bytes: the decline text
// is a non-empty sentence or nothing, and the error record decodes or fails
// with json::DecodeError.

#include "FuzzCheck.h"

#include "model/Json.h"
#include "providers/StripeDeclineTexts.h"

#include <QString>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    if (const auto text = parseHumanStripeError(QString::fromUtf8(bytes)))
        FUZZ_CHECK(!text->isEmpty());

    try {
        const json::Document document = json::read(bytes);
        ErrResp::decode(json::Reader(document));
    } catch (const json::DecodeError &) {
    }
    return 0;
}
