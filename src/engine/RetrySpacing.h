#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace quillfen {

// A refused invoice retry: the whole seconds still to wait. what() is the text
// the user reads.
class RetryThrottleError : public std::exception {
public:
    explicit RetryThrottleError(qint64 secondsToWait);

    qint64 secondsToWait() const { return secondsToWait_; }
    QString errorDescription() const { return QString::fromStdString(description_); }
    const char *what() const noexcept override { return description_.c_str(); }

    bool operator==(const RetryThrottleError &other) const { return secondsToWait_ == other.secondsToWait_; }

private:
    qint64 secondsToWait_;
    std::string description_;
};

// The least spacing between two invoice retry requests, whatever the
// subscription. Kept on the monotonic clock: a wall clock set back must not
// hold retries back for as long as it went back.
class RetrySpacing {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds minInterval{3};

    // Nothing when a request may be sent at `now`; otherwise the rest of the
    // interval rounded up to whole seconds (1 to 3).
    std::optional<qint64> secondsToWait(TimePoint now) const;
    // A request was sent at `now`.
    void record(TimePoint now) { last_ = now; }
    std::optional<TimePoint> lastAttempt() const { return last_; }

private:
    std::optional<TimePoint> last_;
};

} // namespace quillfen
