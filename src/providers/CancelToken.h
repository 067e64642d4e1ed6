#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quillfen {

namespace detail {
struct CancelState;
}

// Thrown by an operation whose CancelToken was cancelled before or while it ran.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

// A cheap-to-copy handle that every request is handed. All copies share one
// state: cancel() on any of them aborts every reply registered on it and makes
// later awaits on it fail with CancelledError. A default-constructed token has
// no state and never cancels; CancelToken::create() makes one that can.
// Used on one thread only (the GUI thread).
class CancelToken {
public:
    CancelToken() = default;
    static CancelToken create();

    void cancel() const;
    bool isCancelled() const;

    // Keeps a callback registered for as long as it lives; moving it moves the
    // registration.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();

    private:
        friend class CancelToken;
        Registration(std::weak_ptr<detail::CancelState> state, quint64 id)
            : state_(std::move(state)), id_(id) {}
        void reset();
        std::weak_ptr<detail::CancelState> state_;
        quint64 id_ = 0;
    };

    // Runs `callback` once when the token is cancelled, unless the registration
    // has been dropped by then. On a token that is already cancelled the callback
    // runs before this returns.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancelState> state_;
};

} // namespace quillfen
