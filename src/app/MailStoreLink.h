#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailMessage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

namespace qb {

// What the shell needs of the mail store: the store implements it (or an
// adapter over it does), and tests give a fake. Everything runs on the GUI
// thread.
class MailStoreLink {
public:
    virtual ~MailStoreLink() = default;

    // ---- start, sleep and wake ----
    virtual QCoro::Task<void> start() = 0;
    virtual bool isAway() const = 0;
    // Marks the store away and stops its watches and read-aheads.
    virtual void goAway() = 0;
    virtual QCoro::Task<void> resetSessionsForSleep() = 0;
    // Marks the store back (not away, the moment it came back, load troubles forgotten).
    virtual void comeBack() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> checkIfStale(std::chrono::seconds age) = 0;

    // ---- quitting ----
    virtual bool hasPendingOrGoingSends() const = 0;
    // Sends every waiting send at once and waits until those under way settle.
    virtual QCoro::Task<void> flushPendingSends() = 0;
    // After a flush that ran out of time: every send the flush has not handed
    // to its account yet becomes a scheduled send due now, in one step; the
    // flush hands none of those over afterwards (see SendHandover).
    virtual void keepUnflushedSends() = 0;
    virtual void saveToCache() = 0;
};

} // namespace qb
