// The undo-send queue: a send waits out the undo delay with its saved
// draft copies out of the list, can be taken back meanwhile, and then goes.
// A queued send is written to the "later" table at once, with the
// Message-ID it will go out under, so that a crash during the delay or the
// send loses nothing and a send tried again is the same message: the row is
// removed the moment the server took the message (before anything else
// happens), when the send was undone, or when the draft went back to the
// user. A send is sent at most once and never dropped: it is sent, given
// back as a draft, or still waiting.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/OutgoingDrafts.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

QString rowIDOf(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

std::chrono::milliseconds MailStore::currentUndoSendDelay() const
{
    if (undoSendSetting)
        return std::chrono::seconds(std::max(0, undoSendSetting()));
    return m_tuning.undoSendDelay;
}

QUuid MailStore::queueSend(Draft draft, bool quietly, std::optional<bool> archives, std::function<void()> undone,
                           std::function<bool()> went)
{
    auto send = std::make_shared<PendingSend>();
    send->draft = std::move(draft);
    send->undone = std::move(undone);
    send->went = std::move(went);
    send->archives = archives ? *archives : (archivesRepliedOnSend && archivesRepliedOnSend());
    QPointer<MailStore> self(this);
    if (const auto acc = account(send->draft.accountID)) {
        if (const auto tooLarge = checkSendSize(send->draft, *acc)) {
            Notice notice;
            notice.text = *tooLarge;
            notice.kind = Notice::Kind::failed;
            notice.duration = 12;
            setNotice(notice);
            playSound(SoundEvent::error);
            QMetaObject::invokeMethod(
                this, [self, send] { if (self) self->undoSend(send); }, Qt::QueuedConnection);
            return send->id;
        }
        send->messageID = outgoing::newMessageID(*acc);
    }
    m_pendingSends.append(send);
    send->hidden = hideSavedCopies(send->draft);
    const auto delay = currentUndoSendDelay();
    writeQueuedSend(*send);
    if (onFeel)
        onFeel();
    if (onSendWaiting)
        onSendWaiting(waitingSend(*send));
    if (!quietly) {
        Notice notice;
        notice.text = localized("Sending…");
        notice.kind = Notice::Kind::info;
        notice.actionTitle = localized("Undo");
        notice.duration = std::chrono::duration<double>(delay).count();
        setNotice(notice);
    }
    std::weak_ptr<PendingSend> weak = send;
    send->task = TaskHandle::spawn([self, weak, delay](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, delay, token);
        } catch (const CancelledError &) {
            co_return;
        }
        auto pending = weak.lock();
        if (self && pending && !token.isCancelled())
            co_await self->sendPending(pending);
    });
    return send->id;
}

void MailStore::writeQueuedSend(const PendingSend &send)
{
    if (!m_cache)
        return;
    // Stored as a send waiting since it was queued, due when its delay ends:
    // after a crash it goes at the next start like any waiting send.
    ScheduledSend row(send.id, send.draft,
                      send.began.addingSeconds(std::chrono::duration<double>(currentUndoSendDelay()).count()));
    row.waitingSince = send.began;
    row.serverMessageID = send.messageID;
    m_cache->saveLaterBlocking(row, MailCache::LaterKind::send, row.rowID());
}

WaitingSend MailStore::waitingSend(const PendingSend &send) const
{
    QStringList names;
    for (const QString &entry : send.draft.to) {
        const auto a = MailAddress::parse(entry);
        if (!a)
            continue;
        names.append(a->name.trimmed().isEmpty() ? a->email : a->name.trimmed());
    }
    WaitingSend w;
    w.ticket = send.id;
    w.began = send.began;
    w.duration = std::chrono::duration<double>(currentUndoSendDelay()).count();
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

std::optional<WaitingSend> MailStore::waitingSend(const QUuid &ticket) const
{
    for (const auto &s : m_pendingSends)
        if (s->id == ticket)
            return waitingSend(*s);
    return std::nullopt;
}

bool MailStore::cancelPendingSend(const QUuid &ticket)
{
    for (qsizetype i = 0; i < m_pendingSends.size(); ++i) {
        if (m_pendingSends[i]->id == ticket) {
            auto send = m_pendingSends.takeAt(i);
            undoSend(send);
            return true;
        }
    }
    return false;
}

bool MailStore::undoLastSend()
{
    if (m_pendingSends.isEmpty())
        return false;
    undoSend(m_pendingSends.takeLast());
    return true;
}

void MailStore::undoSend(std::shared_ptr<PendingSend> send)
{
    send->task.cancel();
    restoreHidden(send->hidden);
    if (m_notice && m_notice->kind != Notice::Kind::failed)
        setNotice(std::nullopt);
    forgetQueuedSend(send->id);
    if (send->undone)
        send->undone();
    else if (reopenDraft)
        reopenDraft(send->draft);
}

QList<MailMessage> MailStore::hideSavedCopies(const Draft &draft)
{
    if (!draft.savedAs || !draft.savedAs->uid)
        return {};
    const auto drafts = folder(draft.savedAs->folderID);
    if (!drafts || drafts->role != MailFolder::Role::drafts)
        return {};
    const quint32 uid = *draft.savedAs->uid;
    std::optional<QString> messageID;
    for (Slot slot : m_messages.inFolder(drafts->id()))
        if (m_messages.at(slot)->uid == uid) {
            messageID = m_messages.at(slot)->messageID;
            break;
        }
    QSet<QString> ids;
    QList<MailMessage> removed;
    m_messages.forEach([&](Slot, const MailMessage &m) {
        const bool copy = (m->folderID == drafts->id() && m->uid == uid)
            || (messageID && m.accountID() == drafts->accountID() && m->messageID == messageID);
        if (copy) {
            ids.insert(m.id());
            removed.append(m);
        }
    });
    if (!ids.isEmpty())
        changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
    return removed;
}

void MailStore::restoreHidden(const QList<MailMessage> &messages)
{
    QList<MailMessage> back;
    for (const MailMessage &m : messages)
        if (!messageIndex(m.id()))
            back.append(m);
    if (back.isEmpty())
        return;
    changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(back))
            table.append(m);
    });
}

void MailStore::removeGoingSend(const std::shared_ptr<PendingSend> &send)
{
    if (m_goingSends.removeAll(send) > 0)
        tell(Property::goingSends);
}

void MailStore::sendFailedNotice(const std::exception &error)
{
    Notice notice;
    notice.text = localized("Couldn't send: %@", "Couldn't send: %@", "The placeholder is why.")
                      .replace(QLatin1String("%@"), describeMailError(error));
    notice.kind = Notice::Kind::failed;
    notice.duration = 12;
    setNotice(notice);
}

QCoro::Task<void> MailStore::sendPending(std::shared_ptr<PendingSend> send)
{
    QPointer<MailStore> self(this);
    const auto at = std::find(m_pendingSends.begin(), m_pendingSends.end(), send);
    if (at == m_pendingSends.end())
        co_return;
    m_pendingSends.erase(at);
    m_goingSends.append(send);
    tell(Property::goingSends);
    if (onSendSettled)
        onSendSettled(send->id);
    if (!account(send->draft.accountID)) {
        // Removed during the undo delay: nothing can go, and "Sent" would be a lie.
        giveBackUnsent(send);
        removeGoingSend(send);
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
    if (!large) {
        playSound(SoundEvent::send);
        const bool ownConfirmation = send->went && send->went();
        if (!ownConfirmation)
            setNotice(sentNotice);
    } else {
        setNotice(going);
    }
    const SendTry tried = co_await sendQueued(send);
    if (!self)
        co_return;
    if (tried.sent) {
        if (large) {
            playSound(SoundEvent::send);
            const bool ownConfirmation = send->went && send->went();
            if (ownConfirmation) {
                if (m_notice && m_notice->id == going.id)
                    setNotice(std::nullopt);
            } else {
                setNotice(sentNotice);
            }
        }
        if (send->archives)
            co_await fileRepliedMessages(send->draft);
    } else if (!tried.failure) {
        // Nothing was tried (no mail service here): it waits like a send
        // that failed for a passing reason.
        keepForRetry(send->draft, send->id, send->messageID);
    } else {
        try {
            std::rethrow_exception(tried.failure);
        } catch (const std::exception &e) {
            const auto acc = account(send->draft.accountID);
            if (isCancellation(e) || outgoing::failsForGood(e)) {
                // Retrying can't mend it: the user gets the draft back with the reason.
                forgetQueuedSend(send->id);
                playSound(SoundEvent::error);
                reportError(e, QStringLiteral("complete(_:)"), acc, true, false);
                sendFailedNotice(e);
                restoreHidden(send->hidden);
                if (reopenDraft)
                    reopenDraft(send->draft);
            } else {
                if (large && m_notice && m_notice->kind == Notice::Kind::info)
                    setNotice(std::nullopt);
                reportError(e, QStringLiteral("complete(_:)"), acc, false, true);
                qCInfo(lcMail).noquote()
                    << QStringLiteral("send: %1; the message waits and is tried again").arg(errorText(e));
                keepForRetry(send->draft, send->id, send->messageID);
            }
        }
    }
    removeGoingSend(send);
}

void MailStore::giveBackUnsent(const std::shared_ptr<PendingSend> &send)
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
    if (reopenDraft) {
        forgetQueuedSend(send->id);
        reopenDraft(send->draft);
        return;
    }
    // Nobody to hand the draft to: it stays, marked, in Scheduled.
    ScheduledSend kept(send->id, send->draft, send->began);
    kept.serverMessageID = send->messageID;
    QList<ScheduledSend> list = m_scheduledSends;
    list.removeIf([&](const ScheduledSend &s) { return s.id == kept.id; });
    list.append(kept);
    setScheduledSends(list);
    markFailedForGood(kept.id, notice.text);
}

QCoro::Task<SendTry> MailStore::sendQueued(std::shared_ptr<PendingSend> queued)
{
    QPointer<MailStore> self(this);
    const QUuid id = queued->id;
    auto sent = std::make_shared<bool>(false);
    std::function<void()> taken = [self, id, sent] {
        *sent = true;
        if (self)
            self->forgetQueuedSend(id);
    };
    SendTry result;
    try {
        co_await send(queued->draft, true, taken, queued->messageID);
    } catch (...) {
        result.failure = std::current_exception();
    }
    result.sent = *sent;
    co_return result;
}

void MailStore::forgetQueuedSend(const QUuid &id)
{
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::send, rowIDOf(id));
}

QCoro::Task<void> MailStore::fileRepliedMessages(Draft draft)
{
    if (draft.kind != Draft::Kind::reply && draft.kind != Draft::Kind::replyAll)
        co_return;
    const QStringList ids = repliedMessageIDs(draft);
    if (ids.isEmpty() || !archiveMessages)
        co_return;
    auto archive = archiveMessages;
    co_await archive(ids);
}

void MailStore::keepForRetry(const Draft &draft, std::optional<QUuid> id, std::optional<QString> messageID)
{
    const Date now = Date::now();
    ScheduledSend waiting(id.value_or(QUuid::createUuid()), draft, now);
    waiting.waitingSince = now;
    waiting.serverMessageID = std::move(messageID);
    QList<ScheduledSend> list = m_scheduledSends;
    list.removeIf([&](const ScheduledSend &s) { return s.id == waiting.id; });
    list.append(waiting);
    setScheduledSends(list);
    if (m_cache)
        m_cache->saveLaterBlocking(waiting, MailCache::LaterKind::send, waiting.rowID());
    m_later.retryAt(waiting.rowID(), now.addingSeconds(30));
    armLaterTimer();
}

QList<Draft> MailStore::leftByFlush() const
{
    QList<Draft> drafts;
    for (const auto &s : m_flushQueue)
        drafts.append(s->draft);
    return drafts;
}

QCoro::Task<void> MailStore::flushPendingSends()
{
    QPointer<MailStore> self(this);
    m_flushQueue += std::exchange(m_pendingSends, {});
    // keepLeftByFlush may take the rest of the queue while a send is under
    // way; a send is taken off the queue before it goes, so none goes twice.
    // Nothing is dropped at quit: what can't go waits for the next start,
    // and a refused draft stays on this device.
    while (self && !m_flushQueue.isEmpty()) {
        auto send = m_flushQueue.takeFirst();
        send->task.cancel();
        if (!account(send->draft.accountID)) {
            // Given back, with the reason, when the next start finds no account.
            keepForRetry(send->draft, send->id, send->messageID);
            continue;
        }
        const SendTry tried = co_await sendQueued(send);
        if (!self)
            co_return;
        if (tried.sent)
            continue;
        if (!tried.failure) {
            keepForRetry(send->draft, send->id, send->messageID);
            continue;
        }
        try {
            std::rethrow_exception(tried.failure);
        } catch (const std::exception &e) {
            const auto acc = account(send->draft.accountID);
            if (outgoing::failsForGood(e)) {
                // No compose window can open while quitting: the draft is kept
                // here and goes to Drafts when the account is back.
                keepOnDevice(send->draft);
                forgetQueuedSend(send->id);
                showError(QStringLiteral("Couldn't send “%1”%2").arg(send->draft.subject, accountNameSuffix(send->draft.accountID)),
                          e, send->draft.accountID, QStringLiteral("flushPendingSends()"));
            } else {
                reportError(e, QStringLiteral("flushPendingSends()"), acc, false, true);
                keepForRetry(send->draft, send->id, send->messageID);
            }
        }
    }
    if (!self)
        co_return;
    const auto going = m_goingSends;
    for (const auto &send : going)
        co_await send->task.join();
}

void MailStore::keepLeftByFlush()
{
    for (const auto &send : std::exchange(m_flushQueue, {}))
        keepForRetry(send->draft, send->id, send->messageID);
}

} // namespace qb
