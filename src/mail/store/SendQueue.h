#pragma once

// The undo-send queue's records: one queued send, and what the views show
// of it while it waits.

#include "mail/store/SoundEvent.h"
#include "mail/model/Draft.h"
#include "mail/model/MailMessage.h"
#include "mail/store/SoundEvent.h"
#include "platform/base/Async.h"
#include "platform/base/Date.h"

#include "mail/store/SoundEvent.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>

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
    // Fixed when queued and kept with its row: a send tried again, also
    // after a crash, goes out under the same Message-ID.
    std::optional<QString> messageID;
};

// One try of a queued send: it went, it failed, or (neither) nothing was
// tried, as when its account is gone.
struct SendTry {
    bool sent = false;
    std::exception_ptr failure;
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
