#pragma once

// The undo-send queue's records: one queued send, and what the views show
// of it while it waits.

#include "mail/model/Draft.h"
#include "mail/model/MailMessage.h"
#include "platform/base/Async.h"
#include "platform/base/Date.h"

#include "mail/store/SoundEvent.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

namespace qb {


// One send waiting out its undo delay, or going. Compared by identity.
struct PendingSend {
    QUuid id = QUuid::createUuid();   // the ticket handed back to the sender
    Date began = Date::now();
    Draft draft;
    std::function<void()> undone;     // called on undo instead of reopening the draft
    std::function<bool()> went;       // true: the sender shows its own confirmation
    bool archives = false;            // file the replied-to inbox messages after the send
    QList<MailMessage> hidden;        // the draft's saved copies, out of the list meanwhile
    TaskHandle task;                  // sleeps out the delay, then sends
};

// A waiting send as the views show it.
struct WaitingSend {
    QUuid ticket;
    QString recipients;
    Date began;
    double duration = 0;   // seconds of undo delay in effect
    bool operator==(const WaitingSend &) const = default;
};

} // namespace qb
