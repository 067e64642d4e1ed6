#include "RevenueEngine.h"

namespace quillfen {

namespace {
constexpr qint64 noticeWindowSeconds = 600;
constexpr qint64 seenMarginSeconds = 86'400;
} // namespace

QDateTime RevenueEngine::seenHorizon(const QDateTime &now) {
    return now.addSecs(-noticeWindowSeconds - seenMarginSeconds);
}

// The notification gate: every fetched event is considered once. The first call
// of a run without a stored feed only learns the ids, so that a first launch
// does not announce a month of old payments.
void RevenueEngine::notifyForNewEvents(const QList<PaymentEvent> &events) {
    deliver(noticesFor(events));
}

RevenueEngine::Notices RevenueEngine::noticesFor(const QList<PaymentEvent> &events) {
    Notices notices;
    const QDateTime now = env_.clock.now();
    const QDateTime horizon = seenHorizon(now);
    const auto remember = [&] {
        for (const PaymentEvent &event : events)
            if (event.date >= horizon)
                seenEventIds_.insert(event.id, event.date);
    };
    if (!notifierInitialized_) {
        notifierInitialized_ = true;
        notices.first = true;
        seenEventIds_.clear();
        remember();
        return notices;
    }
    if (preferences_.showNotifications) {
        notices.wanted = true;
        const QDateTime cutoff = now.addSecs(-noticeWindowSeconds);
        for (const PaymentEvent &event : events)
            if (!seenEventIds_.contains(event.id) && event.date >= cutoff)
                notices.fresh.append(event);
    }
    seenEventIds_.removeIf(
        [&horizon](QHash<QString, QDateTime>::iterator seen) { return seen.value() < horizon; });
    remember();
    return notices;
}

void RevenueEngine::deliver(const Notices &notices) {
    if (notices.first)
        env_.notifier.requestAuthorizationIfNeeded();
    else if (notices.wanted)
        env_.notifier.notify(notices.fresh);
}

} // namespace quillfen
