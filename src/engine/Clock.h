#pragma once

#include "Calendar.h"

#include <QDateTime>

#include <chrono>
#include <functional>

namespace quillfen {

// Where the engine reads the time: the wall clock (UTC), the user's calendar as
// it is at this moment, and a monotonic clock for spacing that must not follow
// the wall clock being set back.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual Calendar calendar() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    Calendar calendar() const override { return Calendar::system(); }
    std::chrono::steady_clock::time_point monotonic() const override {
        return std::chrono::steady_clock::now();
    }
};

// A clock that stands still until moved; the calendar is fixed at construction
// or set. For tests and benchmarks that pin the time.
class ManualClock final : public Clock {
public:
    ManualClock(QDateTime now, Calendar calendar) : now_(now.toUTC()), calendar_(std::move(calendar)) {}

    QDateTime now() const override { return now_; }
    Calendar calendar() const override { return calendar_; }
    std::chrono::steady_clock::time_point monotonic() const override { return monotonic_; }

    void setNow(const QDateTime &now) { now_ = now.toUTC(); }
    void advance(std::chrono::seconds by) {
        now_ = now_.addSecs(by.count());
        monotonic_ += by;
    }
    void setCalendar(Calendar calendar) { calendar_ = std::move(calendar); }

private:
    QDateTime now_;
    Calendar calendar_;
    std::chrono::steady_clock::time_point monotonic_{};
};

} // namespace quillfen
