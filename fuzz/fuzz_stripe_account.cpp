// The account reply (GET /v1/account) from any bytes: it decodes or fails with
// json::DecodeError, and the domain derived from it is a host or nothing.

#include "FuzzCheck.h"

#include "model/Json.h"
#include "providers/StripeRecords.h"

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        const StripeAccountInfo info = StripeAccountInfo::fromBody(QByteArrayView(data, qsizetype(size)));
        if (const auto domain = info.resolvedDomain())
            FUZZ_CHECK(!domain->isEmpty());
    } catch (const json::DecodeError &) {
    }
    return 0;
}
