/*
 * Converts a Stripe integer amount to major units by looking its currency up in two lists that set
 * the divisor.
 */
#include "StripeAmount.h"

#include <array>
#include <string_view>

namespace quillfen {

namespace {

constexpr std::array<std::string_view, 16> zeroDecimal = {
    "bif", "clp", "djf", "gnf", "jpy", "kmf", "krw", "mga",
    "pyg", "rwf", "ugx", "vnd", "vuv", "xaf", "xof", "xpf",
};
constexpr std::array<std::string_view, 5> threeDecimal = {"bhd", "jod", "kwd", "omr", "tnd"};

bool listed(const auto &codes, const QString &code) {
    for (std::string_view listedCode : codes)
        if (code.compare(QLatin1StringView(listedCode.data(), qsizetype(listedCode.size())),
                         Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

double stripeMajorUnits(qint64 amount, const QString &currency) {
    if (listed(zeroDecimal, currency))
        return double(amount);
    if (listed(threeDecimal, currency))
        return double(amount) / 1000.0;
    // A code on neither list, an empty or unknown one included, is divided by 100: 1234 gives
    // 12.34.
    return double(amount) / 100.0;
}

} // namespace quillfen
