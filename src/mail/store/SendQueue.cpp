/*
 * Holds an outgoing draft through an undo delay, sends it, and settles what becomes of it when
 * that fails. A send sits in m_pending while it can be undone, then moves to m_going when its
 * delay ends, or through m_flushQueue at quit; taking it off its list before sending keeps it from
 * going twice. Its row in the cache follows along: written at queueing, deleted once the server
 * has the message or the draft is handed back, otherwise passed on to ScheduledSends. The
 * coroutines keep a weak reference to m_alive and must test it after an await before touching the
 * queue.
 */
#include "mail/store/SendQueue.h"
#include "mail/store/StoreSignals.h"
#include "mail/model/MailMessage.h"
#include "mail/store/Sending.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreHooks.h"

#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailErrors.h"
#include "mail/model/ScheduledSend.h"
#include "mail/compose/OutgoingDrafts.h"
#include "mail/store/LiveOwner.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace qb {

SendQueue::SendQueue(StoreSignals &storeSignals, const StoreDirectory &directory, Notices &notices, const store::StoreHooks &hooks,
                     MailCache *cache, KeptDrafts &kept, Sending &sending, ScheduledSends &scheduled)
    : m_signals(storeSignals), m_directory(directory), m_notices(notices), m_hooks(hooks), m_cache(cache),
      m_kept(kept), m_sending(sending), m_scheduled(scheduled), m_alive(std::make_shared<SendQueue *>(this))
{
}

// Sends already in m_going are not cancelled here. When their coroutine resumes it finds the weak
// handle expired and returns without using the queue.
SendQueue::~SendQueue()
{
    // A send's delay ends with the queue: its row waits for the next start,
    // and the sleep would otherwise hold its task until the delay was out.
    for (const QList<std::shared_ptr<PendingSend>> *sends : {&m_pending, &m_flushQueue})
        for (const auto &send : *sends)
            send->task.cancel();
}

// Must give the same key that writeRow gets from ScheduledSend::rowID, or forgetRow would miss the
// row and leave a settled send behind. An id shown as {0a1b...} becomes 0A1B... without braces.
QString SendQueue::rowID(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

SendQueue::Notice SendQueue::failedNotice(const std::exception &error)
{
    Notice notice;
    notice.text = localized("Couldn't send: %@", "Couldn't send: %@", "The placeholder is why.")
                      .replace(QLatin1String("%@"), describeMailError(error));
    notice.kind = Notice::Kind::failed;
    notice.duration = 12;
    return notice;
}

bool SendQueue::hasLargeAttachments(const Draft &draft)
{
    // Summed over all attachments in 64 bits, and the limit itself is not large: two of 1,500,000
    // bytes make exactly 3,000,000 and count as small, one byte more makes the send large.
    qint64 total = 0;
    for (const OutgoingAttachment &a : draft.attachments)
        total += a.data.size();
    return total > 3'000'000;
}

std::chrono::milliseconds SendQueue::undoDelay() const
{
    return m_sending.currentUndoSendDelay();
}

void SendQueue::setNotice(std::optional<Notice> notice) const
{
    m_notices.setNotice(std::move(notice));
}

std::optional<SendQueue::Notice> SendQueue::notice() const { return m_notices.notice(); }

void SendQueue::playSound(SoundEvent event) const
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

void SendQueue::restoreHidden(const QList<MailMessage> &messages) const
{
    if (!messages.isEmpty())
        m_sending.restoreHidden(messages);
}

// False means no hook is installed and so nobody holds the draft; the caller still has to keep it
// somewhere.
bool SendQueue::reopen(const Draft &draft) const
{
    if (!m_hooks.reopenDraft)
        return false;
    m_hooks.reopenDraft(draft);
    return true;
}

// The sender's own callback is asked first, and the draft is reopened only when there is none or
// it declines, so the draft does not end up in two composers. False means neither took it.
bool SendQueue::giveBack(const PendingSend &send, const QString &reason) const
{
    if (send.failed && send.failed(reason))
        return true;
    return reopen(send.draft);
}

QUuid SendQueue::queue(Draft draft, bool quietly, std::optional<bool> archives, std::function<void()> undone,
                       std::function<bool()> went, std::function<bool(const QString &reason)> failed)
{
    auto send = std::make_shared<PendingSend>();
    send->draft = std::move(draft);
    send->undone = std::move(undone);
    send->went = std::move(went);
    send->failed = std::move(failed);
    // An explicit choice by the caller wins; nullopt falls back to the current setting, read now,
    // so changing it during the delay does not affect this send.
    send->archives = archives ? *archives : m_sending.archivesRepliedOnSend();
    const std::weak_ptr<SendQueue *> alive = m_alive;
    // Without an account there is neither a size check nor a Message-ID here. The send is queued
    // all the same, and sendPending gives it back if the account is still unknown when the delay
    // ends.
    if (const auto acc = m_directory.account(send->draft.accountID)) {
        if (const auto tooLarge = checkSendSize(send->draft, *acc)) {
            Notice notice;
            notice.text = *tooLarge;
            notice.kind = Notice::Kind::failed;
            notice.duration = 12;
            setNotice(notice);
            playSound(SoundEvent::error);
            // Given back after the caller has its ticket: to a sender that
            // takes it with the reason, else as an undone send.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, send, reason = *tooLarge] {
                    const auto queue = alive.lock();
                    if (!queue)
                        return;
                    // undo restores and reopens the draft when the sender did not take it. It
                    // leaves the notice alone because that one is of kind failed, so the reason
                    // stays on screen.
                    if (!(send->failed && send->failed(reason)))
                        (*queue)->undo(send);
                },
                Qt::QueuedConnection);
            // This send never entered m_pending and has no row, so cancel with the returned ticket
            // answers false.
            return send->id;
        }
        send->messageID = KeptDrafts::messageIDOf(send->draft, *acc);
    }
    m_pending.append(send);
    // The hidden copies are remembered in the send, so that an undo or a final failure can put
    // exactly these back in the list.
    send->hidden = m_sending.hideSavedCopies(send->draft);
    const auto delay = undoDelay();
    // Comes after the Message-ID is set, since the row must carry the same one that the send will
    // use.
    writeRow(*send);
    if (m_hooks.onFeel)
        m_hooks.onFeel();
    if (m_hooks.onSendWaiting)
        m_hooks.onSendWaiting(waitingSend(*send));
    // A quiet send differs only in showing no toast; it has the same delay and can still be undone
    // by its ticket.
    if (!quietly) {
        Notice notice;
        notice.text = localized("Sending…");
        notice.kind = Notice::Kind::info;
        notice.actionTitle = localized("Undo");
        notice.duration = std::chrono::duration<double>(delay).count();
        setNotice(notice);
    }
    // The send owns its task, so a strong pointer captured in the task would form a cycle and keep
    // both alive.
    std::weak_ptr<PendingSend> weak = send;
    send->task = TaskHandle::spawn([alive, weak, delay](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, delay, token);
        } catch (const CancelledError &) {
            co_return;
        }
        auto pending = weak.lock();
        SendQueue *queue = liveOwner(alive);
        // The token is tested again because a cancel can arrive after the sleep has ended but
        // before this line runs.
        if (queue && pending && !token.isCancelled())
            co_await queue->sendPending(pending);
    });
    return send->id;
}

void SendQueue::writeRow(const PendingSend &send)
{
    // Without a cache the send lives in memory only and does not survive a crash.
    if (!m_cache)
        return;
    // Stored as a send waiting since it was queued, due when its delay ends:
    // after a crash it goes at the next start like any waiting send.
    ScheduledSend row(send.id, send.draft,
                      send.began.addingSeconds(std::chrono::duration<double>(undoDelay()).count()));
    row.waitingSince = send.began;
    row.serverMessageID = send.messageID;
    m_cache->saveLaterBlocking(row, MailCache::LaterKind::send, row.rowID());
}

void SendQueue::forgetRow(const QUuid &id)
{
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::send, rowID(id));
}

WaitingSend SendQueue::waitingSend(const PendingSend &send) const
{
    QStringList names;
    for (const QString &entry : send.draft.to) {
        const auto a = MailAddress::parse(entry);
        // Entries that do not parse are skipped, so the list can be empty although the draft has
        // recipients; the subject is shown in that case.
        if (!a)
            continue;
        // A name of blanks only counts as missing and the address stands in for it.
        names.append(a->name.trimmed().isEmpty() ? a->email : a->name.trimmed());
    }
    WaitingSend w;
    w.ticket = send.id;
    w.began = send.began;
    w.duration = std::chrono::duration<double>(undoDelay()).count();
    if (names.isEmpty())
        w.recipients = send.draft.subject.isEmpty() ? localized("No Subject") : send.draft.subject;
    else if (names.size() == 1)
        w.recipients = names.first();
    else if (names.size() == 2)
        w.recipients = localized("%1$@ and %2$@", "%1$@ and %2$@",
                                 "A list of names: the first placeholder is one name, or several separated by commas; "
                                 "the second is the last.")
                           .replace(QLatin1String("%1$@"), names[0])
                           .replace(QLatin1String("%2$@"), names[1]);
    else
        w.recipients = localized("%1$@ and %2$lld others", "%1$@ and %2$lld others",
                                 "The first placeholder is a name, the second how many more recipients there are.")
                           .replace(QLatin1String("%1$@"), names[0])
                           .replace(QLatin1String("%2$lld"), QString::number(names.size() - 1));
    return w;
}

std::optional<WaitingSend> SendQueue::waitingSend(const QUuid &ticket) const
{
    for (const auto &s : m_pending)
        if (s->id == ticket)
            return waitingSend(*s);
    return std::nullopt;
}

// False tells the caller it is too late or the ticket is unknown: a send that is going, or was
// taken over by flush, is no longer in m_pending.
bool SendQueue::cancel(const QUuid &ticket)
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i]->id == ticket) {
            // Taken off the list before undo runs its callbacks, so that code called from there no
            // longer sees it as waiting.
            auto send = m_pending.takeAt(i);
            undo(send);
            return true;
        }
    }
    return false;
}

bool SendQueue::undoLast()
{
    if (m_pending.isEmpty())
        return false;
    undo(m_pending.takeLast());
    return true;
}

// Does not touch m_pending: the caller must have removed the send first, or it would still be
// listed after its draft went back.
void SendQueue::undo(std::shared_ptr<PendingSend> send)
{
    send->task.cancel();
    restoreHidden(send->hidden);
    // Clears the "Sending…" toast but spares a failure, which the user may not have read yet.
    if (const auto shown = notice(); shown && shown->kind != Notice::Kind::failed)
        setNotice(std::nullopt);
    // Without this the next start would find the row and send a message the user took back.
    forgetRow(send->id);
    if (send->undone)
        send->undone();
    else
        reopen(send->draft);
}

// Announces only a real removal, so a second call for the same send is harmless and silent.
void SendQueue::removeGoing(const std::shared_ptr<PendingSend> &send)
{
    if (m_going.removeAll(send) > 0)
        emit m_signals.changed(StoreProperties::Property::goingSends);
}

void SendQueue::keepWaiting(const PendingSend &send)
{
    // Passing the same id and Message-ID lets the retry continue the existing row and go out as
    // the same message.
    m_scheduled.keepForRetry(send.draft, send.id, send.messageID);
}

QCoro::Task<void> SendQueue::sendPending(std::shared_ptr<PendingSend> send)
{
    const std::weak_ptr<SendQueue *> alive = m_alive;
    const auto at = std::find(m_pending.begin(), m_pending.end(), send);
    // Not in the list any more means undo or flush took the send while the task was waking up;
    // going on would send it a second time or against the user's wish.
    if (at == m_pending.end())
        co_return;
    m_pending.erase(at);
    m_going.append(send);
    emit m_signals.changed(StoreProperties::Property::goingSends);
    if (m_hooks.onSendSettled)
        m_hooks.onSendSettled(send->id);
    const auto acc = m_directory.account(send->draft.accountID);
    if (!acc) {
        // Removed during the undo delay: nothing can go, and "Sent" would be a lie.
        giveBackUnsent(send);
        removeGoing(send);
        co_return;
    }
    const bool large = hasLargeAttachments(send->draft);
    Notice going;
    going.text = localized("Sending…");
    going.kind = Notice::Kind::info;
    going.duration = 900;
    Notice sentNotice;
    sentNotice.text = localized("Sent", "Sent", "A toast: the message has gone.");
    sentNotice.kind = Notice::Kind::done;
    // A small send is confirmed at once, before the server answers; a large one shows "Sending…"
    // until the result is known. The went callback therefore runs before the send for small drafts
    // and after it for large ones, and when it returns true no "Sent" toast is added.
    if (!large) {
        playSound(SoundEvent::send);
        const bool ownConfirmation = send->went && send->went();
        if (!ownConfirmation)
            setNotice(sentNotice);
    } else {
        setNotice(going);
    }
    const SendTry tried = co_await sendQueued(send);
    if (alive.expired())
        co_return;
    if (tried.sent) {
        if (large) {
            playSound(SoundEvent::send);
            const bool ownConfirmation = send->went && send->went();
            if (ownConfirmation) {
                // Compared by id, because another notice may have replaced this one during the
                // send and must not be cleared.
                if (const auto shown = notice(); shown && shown->id == going.id)
                    setNotice(std::nullopt);
            } else {
                setNotice(sentNotice);
            }
        }
        if (send->archives) {
            // The send stays in m_going during the filing, so a flush at quit waits for this step
            // too.
            co_await m_sending.fileRepliedMessages(send->draft);
            if (alive.expired())
                co_return;
        }
    } else if (!tried.failure) {
        // Nothing was tried (no mail service here): it waits like a send
        // that failed for a passing reason.
        keepWaiting(*send);
    } else {
        try {
            std::rethrow_exception(tried.failure);
        } catch (const std::exception &e) {
            // Looked up again, since the account may have been removed while the send was under
            // way.
            const auto account = m_directory.account(send->draft.accountID);
            // A cancelled send is treated as final here and returned to the user, whereas flush
            // leaves it waiting unless failsForGood says otherwise.
            if (isCancellation(e) || outgoing::failsForGood(e)) {
                // Retrying can't mend it: the user gets the draft back with the reason.
                forgetRow(send->id);
                playSound(SoundEvent::error);
                m_notices.reportError(e, QStringLiteral("complete(_:)"), account, true, false);
                const Notice failed = failedNotice(e);
                setNotice(failed);
                restoreHidden(send->hidden);
                giveBack(*send, failed.text);
            } else {
                // Only a large send still has its progress toast up at this point. A failure shown
                // meanwhile by something else is kept.
                if (const auto shown = notice(); large && shown && shown->kind == Notice::Kind::info)
                    setNotice(std::nullopt);
                m_notices.reportError(e, QStringLiteral("complete(_:)"), account, false, true);
                qCInfo(lcMail).noquote()
                    << QStringLiteral("send: %1; the message waits and is tried again").arg(errorText(e));
                keepWaiting(*send);
            }
        }
    }
    removeGoing(send);
}

void SendQueue::giveBackUnsent(const std::shared_ptr<PendingSend> &send)
{
    Notice notice;
    notice.text = localized("“%@” was not sent: its account is gone.", "“%@” was not sent: its account is gone.",
                            "The placeholder is the message's subject.")
                      .replace(QLatin1String("%@"), send->draft.subject);
    notice.kind = Notice::Kind::failed;
    notice.duration = 12;
    playSound(SoundEvent::error);
    setNotice(notice);
    restoreHidden(send->hidden);
    // The row goes only when someone really took the draft. Otherwise it is kept under the same id
    // together with the reason, so the text is not lost.
    if (giveBack(*send, notice.text)) {
        forgetRow(send->id);
        return;
    }
    // Nobody to hand the draft to: it stays, marked, with the store.
    ScheduledSend kept(send->id, send->draft, send->began);
    kept.serverMessageID = send->messageID;
    m_scheduled.keepFailed(std::move(kept), notice.text);
}

QCoro::Task<SendTry> SendQueue::sendQueued(std::shared_ptr<PendingSend> queued)
{
    const std::weak_ptr<SendQueue *> alive = m_alive;
    SendTry result;
    const QUuid id = queued->id;
    // Shared with the callback, which can then record the result even if the queue is destroyed
    // during the send.
    auto sent = std::make_shared<bool>(false);
    std::function<void()> taken = [alive, id, sent] {
        *sent = true;
        if (const auto queue = alive.lock())
            (*queue)->forgetRow(id);
    };
    try {
        co_await m_sending.send(queued->draft, true, taken, queued->messageID);
    } catch (...) {
        result.failure = std::current_exception();
    }
    // Both fields can be set: if the server took the message and a later step threw, sent is true
    // and failure is filled. Callers test sent first, so such a message is not tried again.
    result.sent = *sent;
    co_return result;
}

// The send being tried at the moment is not included, as flush takes it off the list before
// sending.
QList<Draft> SendQueue::leftByFlush() const
{
    QList<Draft> drafts;
    for (const auto &s : m_flushQueue)
        drafts.append(s->draft);
    return drafts;
}

QCoro::Task<void> SendQueue::flush()
{
    const std::weak_ptr<SendQueue *> alive = m_alive;
    // From here on cancel and undoLast find none of these sends, and a delay that ends during the
    // flush finds its send gone from m_pending and stops.
    m_flushQueue += std::exchange(m_pending, {});
    // keepLeftByFlush may take the rest of the queue while a send is under
    // way; a send is taken off the queue before it goes, so none goes twice.
    // Nothing is dropped at quit: what can't go waits for the next start,
    // and a refused draft stays on this device.
    while (!alive.expired() && !m_flushQueue.isEmpty()) {
        auto send = m_flushQueue.takeFirst();
        // The delay is cut short; the draft is sent from this loop instead of from its own task.
        send->task.cancel();
        if (!m_directory.account(send->draft.accountID)) {
            // Given back, with the reason, when the next start finds no account.
            keepWaiting(*send);
            continue;
        }
        const SendTry tried = co_await sendQueued(send);
        if (alive.expired())
            co_return;
        if (tried.sent)
            continue;
        if (!tried.failure) {
            keepWaiting(*send);
            continue;
        }
        try {
            std::rethrow_exception(tried.failure);
        } catch (const std::exception &e) {
            if (outgoing::failsForGood(e)) {
                // No compose window can open while quitting: the draft is kept
                // here and goes to Drafts when the account is back.
                m_kept.keep(send->draft);
                // Deleted after the draft is in m_kept, so that the draft is held in one place or
                // the other throughout.
                forgetRow(send->id);
                const QString suffix = m_directory.accountNameSuffix(send->draft.accountID);
                m_notices.showError(QStringLiteral("Couldn't send “%1”%2").arg(send->draft.subject, suffix), e,
                                    send->draft.accountID, QStringLiteral("flushPendingSends()"));
            } else {
                m_notices.reportError(e, QStringLiteral("flushPendingSends()"), m_directory.account(send->draft.accountID),
                                      false, true);
                keepWaiting(*send);
            }
        }
    }
    if (alive.expired())
        co_return;
    // A copy, because removeGoing changes m_going while the joins wait. The loop then needs no
    // member, so it stays valid if the queue is destroyed meanwhile.
    const auto going = m_going;
    for (const auto &send : going)
        co_await send->task.join();
}

void SendQueue::keepLeftByFlush()
{
    // Emptying the list first makes a flush that is still waiting on a send end its loop when it
    // resumes. That one send is not in the list and is left to finish.
    for (const auto &send : std::exchange(m_flushQueue, {})) {
        // Kept for the next start: its delay has nothing left to send.
        send->task.cancel();
        keepWaiting(*send);
    }
}

} // namespace qb
