/*
 * Keeps the cancelled flag and the pending callbacks in one heap state that token copies share.
 * onCancel() files a callback under a fresh id, cancel() flips the flag and runs what is filed,
 * and a Registration erases its entry when dropped. Registrations hold the state weakly, so they
 * don't prolong its life.
 */
#include "CancelToken.h"

#include <map>

namespace quillfen {

namespace detail {
struct CancelState {
    bool cancelled = false;
    // Ids start at 1, leaving 0 for a registration that holds nothing.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};
} // namespace detail

CancelToken CancelToken::create() {
    CancelToken token;
    token.state_ = std::make_shared<detail::CancelState>();
    return token;
}

void CancelToken::cancel() const {
    if (!state_ || state_->cancelled)
        return;
    // Set before the callbacks run, so a nested cancel() returns at once and a nested onCancel()
    // runs its callback immediately.
    state_->cancelled = true;
    // Callbacks may drop their own or other registrations while they run.
    auto callbacks = std::move(state_->callbacks);
    state_->callbacks.clear();
    for (auto &[id, callback] : callbacks)
        callback();
}

bool CancelToken::isCancelled() const {
    return state_ && state_->cancelled;
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const {
    if (!state_)
        return {};
    if (state_->cancelled) {
        callback();
        return {};
    }
    const quint64 id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return Registration(state_, id);
}

CancelToken::Registration::Registration(Registration &&other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.id_ = 0;
}

CancelToken::Registration &CancelToken::Registration::operator=(Registration &&other) noexcept {
    if (this != &other) {
        // Drops the registration held so far before taking over the other one.
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

CancelToken::Registration::~Registration() {
    reset();
}

void CancelToken::Registration::reset() {
    if (auto state = state_.lock())
        state->callbacks.erase(id_);
    state_.reset();
    id_ = 0;
}

} // namespace quillfen
