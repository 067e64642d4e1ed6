#pragma once

#include "model/PaymentEvent.h"

#include <QList>

namespace quillfen {

// Where the engine hands the events that deserve a desktop notification. Both
// calls return at once; whatever the notification service answers later is no
// concern of the engine.
class EventNotifier {
public:
    virtual ~EventNotifier() = default;

    // Asks the user for permission to post, when they have not decided yet.
    virtual void requestAuthorizationIfNeeded() = 0;
    // Posts one notification per event, in list order; an empty list posts nothing.
    virtual void notify(const QList<PaymentEvent> &newEvents) = 0;
};

} // namespace quillfen
