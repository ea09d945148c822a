#pragma once

// The undo-send queue and its records: one queued send, and what the views
// show of it while it waits.

#include "mail/model/Draft.h"
#include "mail/store/SoundEvent.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Async.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class StoreSignals;

class MailMessage;

namespace store {
struct StoreHooks;
}

class KeptDrafts;
class Notices;
class ScheduledSends;
class Sending;
class StoreDirectory;
class MailCache;

// One send waiting out its undo delay, or going. Compared by identity.
struct PendingSend {
    QUuid id = QUuid::createUuid();   // the ticket handed back to the sender
    Date began = Date::now();
    Draft draft;
    std::function<void()> undone;     // called on undo instead of reopening the draft
    std::function<bool()> went;       // true: the sender shows its own confirmation
    // A send that can't go, with the reason; true: the sender keeps the
    // draft, so it is not reopened in another composer.
    std::function<bool(const QString &reason)> failed;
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

// Sends waiting out the undo delay, then going. A queued send is written to
// the "later" table at once, with the Message-ID it will go out under, so
// that a crash during the delay or the send loses nothing and a send tried
// again is the same message: the row goes the moment the server took the
// message, when the send was undone, or when the draft went back to the
// user; a send that failed for a passing reason is handed to the store as a
// waiting send under the same row. A send is sent at most once and never
// dropped: it is sent, given back as a draft, or still waiting.
class SendQueue {
public:
    using Notice = store::Notice;

    // `cache` (may be null: nothing is saved) and `hooks` outlive the queue.
    // The hooks give a draft back to the user (none: nobody takes it) and
    // hear the tap of a send, the start of its delay and its end. Quitting,
    // a refused draft stays on this device in `kept`. A send goes through
    // `sending`, which also holds the undo delay, hides the draft's saved
    // copies while it waits and files the replied-to messages. A send that
    // failed for a passing reason, or was not tried, waits in `scheduled`
    // under its own row and Message-ID; one nobody can take back stays
    // there, marked.
    SendQueue(StoreSignals &storeSignals, const StoreDirectory &directory, Notices &notices, const store::StoreHooks &hooks,
              MailCache *cache, KeptDrafts &kept, Sending &sending, ScheduledSends &scheduled);
    ~SendQueue();
    SendQueue(const SendQueue &) = delete;
    SendQueue &operator=(const SendQueue &) = delete;

    // `failed` (reason) takes back a send that can't go; false: nobody
    // holds the draft, and the store reopens it.
    QUuid queue(Draft draft, bool quietly, std::optional<bool> archives = std::nullopt,
                std::function<void()> undone = {}, std::function<bool()> went = {},
                std::function<bool(const QString &reason)> failed = {});
    std::chrono::milliseconds undoDelay() const;
    WaitingSend waitingSend(const PendingSend &send) const;
    std::optional<WaitingSend> waitingSend(const QUuid &ticket) const;
    bool cancel(const QUuid &ticket);
    // The toast's Undo and the shortcut: the most recent waiting send.
    bool undoLast();
    void undo(std::shared_ptr<PendingSend> send);
    // Quitting: every waiting send goes now, one at a time; what can't go
    // waits for the next start.
    QCoro::Task<void> flush();
    // The flush ran out of time: the sends it has not reached wait.
    void keepLeftByFlush();
    // During a flush: the drafts not sent yet.
    QList<Draft> leftByFlush() const;
    const QList<std::shared_ptr<PendingSend>> &pending() const { return m_pending; }
    const QList<std::shared_ptr<PendingSend>> &going() const { return m_going; }

    // The row of a queued send in the "later" table.
    static QString rowID(const QUuid &id);
    // "Couldn't send: why", the notice of a send that failed for good.
    static Notice failedNotice(const std::exception &error);
    // Attachments large enough that "Sent" waits for the server.
    static bool hasLargeAttachments(const Draft &draft);

private:
    QCoro::Task<void> sendPending(std::shared_ptr<PendingSend> send);
    // Sends a queued send's draft; the moment the server took it, its row
    // goes. The failure comes back instead of being thrown.
    QCoro::Task<SendTry> sendQueued(std::shared_ptr<PendingSend> queued);
    void writeRow(const PendingSend &send);
    void forgetRow(const QUuid &id);
    // A send that can't go (its account is gone) comes back as a draft.
    void giveBackUnsent(const std::shared_ptr<PendingSend> &send);
    void removeGoing(const std::shared_ptr<PendingSend> &send);
    void keepWaiting(const PendingSend &send);
    void setNotice(std::optional<Notice> notice) const;
    std::optional<Notice> notice() const;
    void playSound(SoundEvent event) const;
    void restoreHidden(const QList<MailMessage> &messages) const;
    bool reopen(const Draft &draft) const;
    // Back to its sender when it takes the draft, else reopened.
    bool giveBack(const PendingSend &send, const QString &reason) const;

    StoreSignals &m_signals;
    const StoreDirectory &m_directory;
    Notices &m_notices;
    const store::StoreHooks &m_hooks;
    MailCache *m_cache = nullptr;
    KeptDrafts &m_kept;
    Sending &m_sending;
    ScheduledSends &m_scheduled;
    QList<std::shared_ptr<PendingSend>> m_pending;
    QList<std::shared_ptr<PendingSend>> m_going;
    QList<std::shared_ptr<PendingSend>> m_flushQueue;
    // Gone with the queue: a send that resumes after a wait checks this first.
    std::shared_ptr<SendQueue *> m_alive;
};

} // namespace qb
