// Marking messages read: at once, after a delay or when the selection
// leaves them, locally first and then on the servers.

#include "mail/store/MailStore.h"

#include <algorithm>

namespace qb {

void MailStore::readAfterOpen(const QStringList &ids, bool inWindow)
{
    if (!inWindow)
        m_delayedRead.cancel();
    QStringList unread;
    for (const QString &id : ids)
        if (isMessageUnread(id))
            unread.append(id);
    if (unread.isEmpty())
        return;
    QStringList widened;
    for (const QString &id : expandToConversations(unread))
        if (isMessageUnread(id))
            widened.append(id);
    const MarkReadPolicy policy = m_preferences ? m_preferences->markReadPolicy() : MarkReadPolicy::whenSelected;
    const auto atOnce = [&] {
        markReadLocally(widened);
        QPointer<MailStore> self(this);
        keepBackground(TaskHandle::spawn([self, widened](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->markRead(widened);
        }));
    };
    switch (policy) {
    case MarkReadPolicy::whenSelected: atOnce(); break;
    case MarkReadPolicy::afterDelay:
        if (inWindow)
            atOnce();
        else
            startDelayedRead(unread, widened);
        break;
    case MarkReadPolicy::whenLeft:
        if (inWindow) {
            atOnce();
        } else {
            for (const QString &id : widened)
                if (!m_readOnLeaving.contains(id))
                    m_readOnLeaving.append(id);
        }
        break;
    case MarkReadPolicy::inNewWindow:
        if (inWindow)
            atOnce();
        break;
    case MarkReadPolicy::manually: break;
    }
}

void MailStore::startDelayedRead(QStringList opened, QStringList widened)
{
    QPointer<MailStore> self(this);
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(m_tuning.readDelay));
    m_delayedRead = TaskHandle::spawn([self, opened, widened, delay](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, delay, token);
        if (!self || token.isCancelled() || self->m_listState.selection().isEmpty())
            co_return;
        for (const QString &id : opened)
            if (!self->m_listState.selection().contains(id))
                co_return;
        self->markReadLocally(widened);
        co_await self->markRead(widened);
    });
}

QStringList MailStore::expandToConversations(const QStringList &ids) const
{
    if (!m_listState.groupsConversations() || m_listState.selectedMailbox().kind() == Mailbox::Kind::folder)
        return ids;
    const QSet<QString> given(ids.begin(), ids.end());
    QHash<QString, QString> accountOf;   // Message-ID -> account of the given copy
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id); m && (*m)->messageID && !accountOf.contains(*(*m)->messageID))
            accountOf.insert(*(*m)->messageID, m->accountID());
    std::vector<Slot> taken;
    for (auto it = accountOf.cbegin(); it != accountOf.cend(); ++it)
        for (Slot s : m_messages.withMessageID(it.key())) {
            const MailMessage &m = m_messages.at(s);
            if (!given.contains(m.id()) && m.accountID() != it.value() && belongsToMailbox(m_listState.selectedMailbox(), m))
                taken.push_back(s);
        }
    std::sort(taken.begin(), taken.end());
    QStringList out = ids;
    for (Slot s : taken)
        out.append(m_messages.at(s).id());
    return out;
}

void MailStore::markReadLocally(const QStringList &ids)
{
    m_listState.keepWhileUnreadOnly(ids);
    QList<Slot> members;
    QStringList collected;
    for (const QString &id : ids)
        if (auto s = m_messages.slotOf(id); s && m_messages.at(*s)->isUnread && !collected.contains(id)) {
            members.append(*s);
            collected.append(id);
        }
    if (members.isEmpty())
        return;
    setStoredUnread(members, false);
    for (const QString &id : collected)
        m_unsyncedReads.insert(id);
}

QCoro::Task<void> MailStore::markRead(QStringList ids)
{
    QStringList taken;
    QStringList folders;
    for (const QString &id : expandToConversations(ids))
        if (m_unsyncedReads.remove(id)) {
            const MailMessage *m = m_messages.find(id);
            if (!m)
                continue;
            taken.append(id);
            if (!folders.contains((*m)->folderID))
                folders.append((*m)->folderID);
        }
    if (taken.isEmpty())
        co_return;
    m_flags.trust(taken, false, std::nullopt, m_tuning.flagWriteDoubt);
    QPointer<MailStore> self(this);
    auto write = [self, taken]() -> QCoro::Task<void> {
        if (self)
            co_await self->syncReads(taken);
    };
    co_await whileUnderway(folders, std::move(write));
}

} // namespace qb
