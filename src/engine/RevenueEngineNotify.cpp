#include "RevenueEngine.h"

namespace quillfen {

// The notification gate: every fetched event is considered once. The first call
// of a run without a stored feed only learns the ids, so that a first launch
// does not announce a month of old payments.
void RevenueEngine::notifyForNewEvents(const QList<PaymentEvent> &events) {
    if (!notifierInitialized_) {
        notifierInitialized_ = true;
        env_.notifier.requestAuthorizationIfNeeded();
        seenEventIds_.clear();
        for (const PaymentEvent &event : events)
            seenEventIds_.insert(event.id);
        return;
    }
    if (preferences_.showNotifications) {
        const QDateTime cutoff = env_.clock.now().addSecs(-600);
        QList<PaymentEvent> fresh;
        for (const PaymentEvent &event : events)
            if (!seenEventIds_.contains(event.id) && event.date >= cutoff)
                fresh.append(event);
        env_.notifier.notify(fresh);
    }
    for (const PaymentEvent &event : events)
        seenEventIds_.insert(event.id);
}

} // namespace quillfen
