#include "RevenueEngine.h"

namespace quillfen {

// The notification gate: every fetched event is considered once. The first call
// of a run without a stored feed only learns the ids, so that a first launch
// does not announce a month of old payments.
void RevenueEngine::notifyForNewEvents(const QList<PaymentEvent> &events) {
    deliver(noticesFor(events));
}

RevenueEngine::Notices RevenueEngine::noticesFor(const QList<PaymentEvent> &events) {
    Notices notices;
    if (!notifierInitialized_) {
        notifierInitialized_ = true;
        notices.first = true;
        seenEventIds_.clear();
        for (const PaymentEvent &event : events)
            seenEventIds_.insert(event.id);
        return notices;
    }
    if (preferences_.showNotifications) {
        notices.wanted = true;
        const QDateTime cutoff = env_.clock.now().addSecs(-600);
        for (const PaymentEvent &event : events)
            if (!seenEventIds_.contains(event.id) && event.date >= cutoff)
                notices.fresh.append(event);
    }
    for (const PaymentEvent &event : events)
        seenEventIds_.insert(event.id);
    return notices;
}

void RevenueEngine::deliver(const Notices &notices) {
    if (notices.first)
        env_.notifier.requestAuthorizationIfNeeded();
    else if (notices.wanted)
        env_.notifier.notify(notices.fresh);
}

} // namespace quillfen
