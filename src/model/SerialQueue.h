#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace quillfen {

// Lets asynchronous sections run one at a time, in the order they asked:
//     const auto turn = co_await queue.next();
// holds the queue until `turn` is destroyed. A free queue is taken without
// suspending; a waiter is resumed from the event loop, never from inside the
// section that hands over, so no section runs nested in another. No event loop
// is spun here. The queue must outlive every section that waits on it.
class SerialQueue {
public:
    class Turn {
    public:
        Turn(Turn &&other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
        Turn &operator=(Turn &&) = delete;
        ~Turn() {
            if (queue_)
                queue_->handOver();
        }

    private:
        friend class SerialQueue;
        explicit Turn(SerialQueue *queue) : queue_(queue) {}
        SerialQueue *queue_;
    };

    class Awaiter {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Turn await_resume() noexcept { return Turn(queue_); }

    private:
        friend class SerialQueue;
        explicit Awaiter(SerialQueue *queue) : queue_(queue) {}
        SerialQueue *queue_;
    };

    SerialQueue() = default;
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    Awaiter next() { return Awaiter(this); }
    bool isBusy() const { return busy_; }

private:
    void handOver();

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    QObject context_; // resumptions queued on it die with the queue
};

} // namespace quillfen
