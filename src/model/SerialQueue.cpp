#include "SerialQueue.h"

#include <QMetaObject>

namespace quillfen {

bool SerialQueue::Awaiter::await_ready() noexcept {
    if (queue_->busy_)
        return false;
    queue_->busy_ = true;
    return true;
}

void SerialQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    queue_->waiters_.push_back(waiter);
}

void SerialQueue::handOver() {
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    // The queue stays busy: it passes straight to the first waiter.
    const auto next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(
        &context_, [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace quillfen
