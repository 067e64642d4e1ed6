// The update server's version document from any bytes: it is accepted whole or
// fails with json::DecodeError; the download link it yields is https with a
// host or nothing; its version texts always read as versions that compare.

#include "FuzzCheck.h"

#include "model/Json.h"
#include "update/RemoteVersionConfig.h"
#include "update/SemVer.h"

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        const RemoteVersionConfig config = RemoteVersionConfig::decode(QByteArrayView(data, qsizetype(size)));
        if (const auto url = config.downloadUrl())
            FUZZ_CHECK(url->scheme() == u"https" && !url->host().isEmpty());
        const SemVer latest(config.latest_version);
        const SemVer minimum(config.minimum_version);
        // A strict order: never both ways, never against itself.
        FUZZ_CHECK(!(latest < minimum && minimum < latest));
        FUZZ_CHECK(!(latest < latest));
    } catch (const json::DecodeError &) {
    }
    return 0;
}
