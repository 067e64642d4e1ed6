#include "RetrySpacing.h"

#include <algorithm>
#include <charconv>

namespace quillfen {

namespace {

std::string describe(qint64 seconds) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
    return "Wait " + std::string(digits, end) +
           "s before next retry. (Spacing retries avoids flooding customers with emails + Stripe's "
           "card-testing detection.)";
}

} // namespace

RetryThrottleError::RetryThrottleError(qint64 secondsToWait)
    : secondsToWait_(secondsToWait), description_(describe(secondsToWait)) {}

std::optional<qint64> RetrySpacing::secondsToWait(TimePoint now) const {
    if (!last_)
        return std::nullopt;
    // A steady clock never runs back; should a caller hand in an earlier time,
    // it counts as the moment of the last request, not as a longer wait.
    const auto elapsed = std::max(now - *last_, TimePoint::duration::zero());
    if (elapsed >= minInterval)
        return std::nullopt;
    return std::chrono::ceil<std::chrono::seconds>(minInterval - elapsed).count();
}

} // namespace quillfen
