/*
 * Builds the failure results of an invoice retry from a typed error or a caught exception, and
 * compares two results, so that each failure carries its kind, its text and, for the two typed
 * errors, the error itself.
 */
#include "RetryResult.h"

namespace quillfen {

RetryResult RetryResult::failure(const StripeClient::StripeError &error) {
    RetryResult result;
    result.kind_ = Kind::stripeError;
    result.description_ = error.errorDescription();
    result.stripe_ = error;
    return result;
}

RetryResult RetryResult::failure(const RetryThrottleError &error) {
    RetryResult result;
    result.kind_ = Kind::throttled;
    result.description_ = error.errorDescription();
    result.throttle_ = error;
    return result;
}

RetryResult RetryResult::failure(const std::exception_ptr &error) {
    // The pointer must not be null, as rethrowing requires an exception. The typed handlers stand
    // before std::exception because RetryThrottleError derives from it and would otherwise end up
    // as otherError.
    try {
        std::rethrow_exception(error);
    } catch (const StripeClient::StripeError &stripe) {
        return failure(stripe);
    } catch (const RetryThrottleError &throttle) {
        return failure(throttle);
    } catch (const std::exception &other) {
        RetryResult result;
        result.kind_ = Kind::otherError;
        result.description_ = QString::fromUtf8(other.what());
        return result;
    } catch (...) {
    }
    RetryResult result;
    result.kind_ = Kind::otherError;
    result.description_ = QStringLiteral("Unknown error");
    return result;
}

bool RetryResult::operator==(const RetryResult &other) const {
    if (kind_ != other.kind_ || description_ != other.description_ || throttle_ != other.throttle_ ||
        stripe_.has_value() != other.stripe_.has_value())
        return false;
    if (!stripe_)
        return true;
    // Stripe errors are compared by kind, status and body; their text was already compared through
    // description_.
    return stripe_->kind() == other.stripe_->kind() && stripe_->status() == other.stripe_->status() &&
           stripe_->body() == other.stripe_->body();
}

} // namespace quillfen
