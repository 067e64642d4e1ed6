#pragma once

#include "RetrySpacing.h"
#include "providers/StripeClient.h"

#include <QString>

#include <exception>
#include <optional>

namespace quillfen {

// The outcome of one invoice retry: success, or a failure with the error the
// at-risk pane shows. A failure is Stripe's refusal (its status and body carry
// the decline), a retry refused for coming too soon, or another error (no
// reply, a refused argument) known by its text alone. A default-made result is
// a success.
class RetryResult {
public:
    enum class Kind { success, stripeError, throttled, otherError };

    RetryResult() = default;
    static RetryResult success() { return {}; }
    static RetryResult failure(const StripeClient::StripeError &error);
    static RetryResult failure(const RetryThrottleError &error);
    // Sorts a caught error into one of the kinds above.
    static RetryResult failure(const std::exception_ptr &error);

    Kind kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Kind::success; }
    // The user-facing text of the failure; empty for a success.
    const QString &errorDescription() const { return description_; }
    const std::optional<StripeClient::StripeError> &stripeError() const { return stripe_; }
    const std::optional<RetryThrottleError> &throttleError() const { return throttle_; }

    bool operator==(const RetryResult &other) const;

private:
    Kind kind_ = Kind::success;
    QString description_;
    std::optional<StripeClient::StripeError> stripe_;
    std::optional<RetryThrottleError> throttle_;
};

} // namespace quillfen
