// Scheduled sends and waiting sends: kept in the "later" table, delivered
// by the later timer through the one send operation, retried while the
// failure may pass, and stopped (with the user told) when it can't. A send
// keeps the Message-ID of its first try, and its row goes the moment the
// server took it: tried again, also after a crash, it is the same message,
// and once taken it is never tried again.

#include "mail/store/MailStore.h"

#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/OutgoingDrafts.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

QString listIDOf(const ScheduledSend &s) { return QStringLiteral("scheduled|") + s.rowID(); }

} // namespace

void MailStore::markFailedForGood(const QUuid &id, const QString &failure)
{
    QList<ScheduledSend> list = m_scheduledSends;
    for (ScheduledSend &s : list)
        if (s.id == id) {
            s.failure = failure;
            s.failedForGood = true;
            m_later.forgetRetry(s.rowID());
        }
    setScheduledSends(list);
    writeScheduledSend(id);
}

void MailStore::writeScheduledSend(const QUuid &id)
{
    if (!m_cache)
        return;
    for (const ScheduledSend &s : std::as_const(m_scheduledSends))
        if (s.id == id) {
            m_cache->saveLaterBlocking(s, MailCache::LaterKind::send, s.rowID());
            return;
        }
}

void MailStore::scheduleSend(Draft draft, Date sendAt)
{
    if (onAnalytics)
        onAnalytics(QStringLiteral("send_later"), {});
    const ScheduledSend send(std::move(draft), sendAt);
    QList<ScheduledSend> list = m_scheduledSends;
    list.append(send);
    setScheduledSends(list);
    writeScheduledSend(send.id);
    Notice notice;
    notice.text = localized("Scheduled for %@", "Scheduled for %@",
                            "The placeholder is when: “Tomorrow at 9:00”, “Mon, 3 Nov at 9:00”.")
                      .replace(QLatin1String("%@"), LaterDates::title(sendAt, Date::now(), LaterCalendar()));
    notice.kind = Notice::Kind::done;
    setNotice(notice);
    armLaterTimer();
    QPointer<MailStore> self(this);
    keepBackground(TaskHandle::spawn([self, send](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->handOver(send);
    }));
}

std::optional<ScheduledSend> MailStore::scheduledSend(const QString &listID) const
{
    for (const ScheduledSend &s : m_scheduledSends)
        if (listIDOf(s) == listID)
            return s;
    return std::nullopt;
}

std::optional<ScheduledSend> MailStore::scheduledSendOfSelection() const
{
    if (m_selectedMailbox != Mailbox::scheduled() || m_selection.size() != 1)
        return std::nullopt;
    return scheduledSend(*m_selection.cbegin());
}

QCoro::Task<void> MailStore::deliver(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    if (send.serverID) {
        co_await checkOnServer(send);
        co_return;
    }
    const auto acc = account(send.draft.accountID);
    if (!acc) {
        // The draft comes back to the user, who can send it from another
        // account; with nobody to hand it to it stays, marked, in Scheduled.
        playSound(SoundEvent::error);
        Notice notice;
        notice.text = localized("“%@” was not sent: its account is gone.", "“%@” was not sent: its account is gone.",
                                "The placeholder is the message's subject.")
                          .replace(QLatin1String("%@"), send.draft.subject);
        notice.kind = Notice::Kind::failed;
        setNotice(notice);
        if (reopenDraft) {
            forgetScheduledSend(send);
            reopenDraft(send.draft);
        } else {
            markFailedForGood(send.id, notice.text);
        }
        co_return;
    }
    std::optional<QString> messageID = send.serverMessageID;
    if (!messageID) {
        messageID = outgoing::newMessageID(*acc);
        const bool listed = std::any_of(m_scheduledSends.cbegin(), m_scheduledSends.cend(),
                                        [&](const ScheduledSend &s) { return s.id == send.id; });
        if (listed)
            editScheduledSend(send.id, [&](ScheduledSend &s) { s.serverMessageID = messageID; });
    }
    auto sent = std::make_shared<bool>(false);
    std::function<void()> whenSent = [self, send, sent] {
        *sent = true;
        if (!self)
            return;
        self->forgetScheduledSend(send);
        Notice notice;
        notice.text = localized("Sent", "Sent", "A toast: the message has gone.");
        notice.kind = Notice::Kind::done;
        self->setNotice(notice);
    };
    std::exception_ptr failure;
    try {
        co_await self->send(send.draft, true, whenSent, messageID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (*sent) {
        if (send.toldWaiting.value_or(false) && m_lastError == scheduledStillWaitingText(send))
            setLastError(std::nullopt);
        co_return;
    }
    if (!failure) {
        // Nothing was tried (no mail service here): it stays and is looked at again.
        m_later.retryAt(send.rowID(), Date::now().addingSeconds(60));
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        if (send.waitingSince) {
            keepWaiting(send, *send.waitingSince, e);
            co_return;
        }
        const bool forGood = outgoing::failsForGood(e);
        if (forGood) {
            markFailedForGood(send.id, describeMailError(e));
        } else {
            m_later.retryAt(send.rowID(), Date::now().addingSeconds(60));
            QList<ScheduledSend> list = m_scheduledSends;
            for (ScheduledSend &s : list)
                if (s.id == send.id)
                    s.failure = describeMailError(e);
            setScheduledSends(list);
            writeScheduledSend(send.id);
        }
        const QString suffix = accountNameSuffix(send.draft.accountID);
        const QString text = localized("Couldn't send the scheduled “%@”", "Couldn't send the scheduled “%@”",
                                       "The placeholder is the message's subject.")
                                 .replace(QLatin1String("%@"), send.draft.subject)
            + suffix;
        if (forGood) {
            // Refused for good: it stays in Scheduled, marked, and is not
            // tried again until the user sends or edits it.
            playSound(SoundEvent::error);
            reportError(e, QStringLiteral("deliver(_:)"), acc, true, false);
            setError(text + QStringLiteral(": ") + describeMailError(e), ErrorKind::problem);
        } else {
            showError(text, e, send.draft.accountID, QStringLiteral("deliver(_:)"));
        }
    }
}

void MailStore::keepWaiting(const ScheduledSend &send, Date since, const std::exception &error)
{
    const auto current = std::find_if(m_scheduledSends.cbegin(), m_scheduledSends.cend(),
                                      [&](const ScheduledSend &s) { return s.id == send.id; });
    if (current == m_scheduledSends.cend())
        return;
    const bool toldBefore = current->toldWaiting.value_or(false);
    const auto acc = account(send.draft.accountID);
    if (outgoing::failsForGood(error)) {
        playSound(SoundEvent::error);
        reportError(error, QStringLiteral("keepWaiting(_:since:after:)"), acc, true, false);
        sendFailedNotice(error);
        if (reopenDraft) {
            forgetScheduledSend(send);
            reopenDraft(send.draft);
        } else {
            // Nobody to hand the draft back to: it stays, marked, in Scheduled.
            markFailedForGood(send.id, describeMailError(error));
        }
        return;
    }
    const double waited = Date::now().secondsSince(since);
    double delay = 300;
    if (!isPassingTrouble(error) && waited >= m_tuning.waitingQuietly)
        delay = 1800;
    else if (waited < 60)
        delay = 30;
    else if (waited < 180)
        delay = 60;
    else if (waited < 420)
        delay = 120;
    m_later.retryAt(send.rowID(), Date::now().addingSeconds(delay));
    reportError(error, QStringLiteral("keepWaiting(_:since:after:)"), acc, false, true);
    if (waited >= m_tuning.waitingQuietly && !toldBefore) {
        QList<ScheduledSend> list = m_scheduledSends;
        for (ScheduledSend &s : list)
            if (s.id == send.id)
                s.toldWaiting = true;
        setScheduledSends(list);
        setLastError(scheduledStillWaitingText(send));
        setLastErrorKind(ErrorKind::notice);
    }
    writeScheduledSend(send.id);
}

QCoro::Task<void> MailStore::sendScheduledNow(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    const bool back = co_await takeBackFromServer(send);
    if (!self)
        co_return;
    const auto at = std::find_if(m_scheduledSends.begin(), m_scheduledSends.end(),
                                 [&](const ScheduledSend &s) { return s.id == send.id; });
    if (at == m_scheduledSends.end())
        co_return;
    if (!back) {
        playSound(SoundEvent::error);
        Notice notice;
        notice.text = localized("Couldn't change the scheduled message: Quillbox's server can't be reached. Try again in a moment.");
        notice.kind = Notice::Kind::failed;
        setNotice(notice);
        co_return;
    }
    QList<ScheduledSend> list = m_scheduledSends;
    for (ScheduledSend &s : list)
        if (s.id == send.id) {
            s.sendAt = Date::now();
            s.failedForGood.reset();
        }
    setScheduledSends(list);
    m_later.forgetRetry(send.rowID());
    co_await runDueLater();
}

QCoro::Task<std::optional<Draft>> MailStore::changeScheduledSend(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    const bool back = co_await takeBackFromServer(send);
    if (!self)
        co_return std::nullopt;
    const auto at = std::find_if(m_scheduledSends.cbegin(), m_scheduledSends.cend(),
                                 [&](const ScheduledSend &s) { return s.id == send.id; });
    if (at == m_scheduledSends.cend())
        co_return std::nullopt;
    if (!back) {
        playSound(SoundEvent::error);
        Notice notice;
        notice.text = localized("Couldn't change the scheduled message: Quillbox's server can't be reached. Try again in a moment.");
        notice.kind = Notice::Kind::failed;
        setNotice(notice);
        co_return std::nullopt;
    }
    const Draft draft = at->draft;
    forgetScheduledSend(send);
    armLaterTimer();
    co_return draft;
}

void MailStore::forgetScheduledSend(const ScheduledSend &send)
{
    QList<ScheduledSend> list = m_scheduledSends;
    list.removeIf([&](const ScheduledSend &s) { return s.id == send.id; });
    setScheduledSends(list);
    m_later.forgetRetry(send.rowID());
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::send, send.rowID());
    if (m_selection.contains(listIDOf(send))) {
        QSet<QString> selection = m_selection;
        selection.remove(listIDOf(send));
        setSelection(selection);
    }
}

} // namespace qb
