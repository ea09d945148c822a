// Read and unread: the user's explicit marks with their undo, the
// background read mark of opened messages, and the index of the listed
// conversations that marking unread keeps to one message each.

#include "mail/store/MailStore.h"
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"

namespace qb {

namespace {

MailStore::FlagWrite readWrite(bool unread)
{
    MailStore::FlagWrite write;
    write.what = unread ? localized("Couldn't mark the message as unread") : localized("Couldn't mark the message as read");
    write.isUnread = unread;
    write.call = [unread](std::shared_ptr<MailSession> session, MailStore::FolderBatch batch) -> QCoro::Task<void> {
        co_await session->setSeen(!unread, batch.uids, batch.path);
    };
    return write;
}

} // namespace

QCoro::Task<void> MailStore::syncReads(QStringList ids)
{
    const QList<MailMessage> messages = storedOf(ids);
    FlagWrite write = readWrite(false);
    write.function = QStringLiteral("syncReads(_:)");
    m_flags.keepUnsent(messages, write);
    const QList<FolderBatch> batches = folderBatches(messages);
    if (batches.isEmpty())
        co_return;
    // Giving a read mark up only stops trusting it: the server's state shows
    // again at the folder's next listing.
    co_await m_flags.write(batches, write);
}

void MailStore::revertReadWrite(const FolderBatch &batch, bool unread)
{
    QList<Slot> back;
    for (const QString &id : batch.ids)
        if (auto s = m_messages.slotOf(id); s && m_messages.at(*s)->isUnread == unread)
            back.append(*s);
    if (!back.isEmpty())
        setStoredUnread(back, !unread);
}

void MailStore::setStoredUnread(const QList<Slot> &rows, bool unread)
{
    ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.flagsOnly = true;
    hints.readOnly = true;
    changeMessages(hints, [&](StoredMessages &table) {
        for (Slot s : rows)
            table.update(s, [&](MailMessageFields &f) { f.isUnread = unread; });
    });
}

QCoro::Task<void> MailStore::setUnread(bool unread, QStringList ids, bool registersUndo)
{
    QList<MailMessage> changing;
    for (const MailMessage &m : storedOf(expandToConversations(ids)))
        if (m->isUnread != unread)
            changing.append(m);
    if (registersUndo && !changing.isEmpty() && m_hooks.onFeelMark)
        m_hooks.onFeelMark();
    if (unread && changing.size() > 1) {
        // Marking a conversation unread marks its newest message only.
        const ThreadIndex threads = threadIndex();
        QList<MailMessage> newest;
        for (const auto &[key, group] : messagesByConversation(changing, threads.index)) {
            const MailMessage *pick = &group.first();
            for (const MailMessage &m : group)
                if (m->date > (*pick)->date)
                    pick = &m;
            newest.append(*pick);
        }
        changing = newest;
    }
    if (changing.isEmpty())
        co_return;
    QStringList changed;
    QStringList folders;
    for (const MailMessage &m : std::as_const(changing)) {
        changed.append(m.id());
        if (!folders.contains(m->folderID))
            folders.append(m->folderID);
    }
    if (registersUndo) {
        const QString name = unread ? localized("Mark as Unread") : localized("Mark as Read");
        m_writes.registerReadUndo(unread, changed, name);
    }
    if (!unread)
        m_listState.keepWhileUnreadOnly(changed);
    QList<Slot> rows;
    for (const QString &id : std::as_const(changed))
        if (auto s = m_messages.slotOf(id))
            rows.append(*s);
    setStoredUnread(rows, unread);
    for (const QString &id : std::as_const(changed))
        m_unsyncedReads.remove(id);
    m_flags.trust(changed, unread, std::nullopt, m_tuning.flagWriteDoubt);
    const qint64 n = distinctMessageCount(changed);
    Notice notice;
    notice.kind = Notice::Kind::done;
    if (n == 1)
        notice.text = unread ? localized("Marked as unread") : localized("Marked as read");
    else
        notice.text = unread ? localized("%lld messages marked as unread", "%lld messages marked as unread", nullptr,
                                         {QString::number(n)})
                             : localized("%lld messages marked as read", "%lld messages marked as read", nullptr,
                                         {QString::number(n)});
    m_notices.setNotice(notice);

    const QList<FolderBatch> batches = folderBatches(changing);
    FlagWrite write = readWrite(unread);
    write.function = QStringLiteral("setUnread(_:for:registersUndo:)");
    QPointer<MailStore> self(this);
    write.revert = [self, unread](const FolderBatch &batch) {
        if (self)
            self->revertReadWrite(batch, unread);
    };
    m_flags.keepUnsent(changing, write);
    auto server = [self, batches, write]() -> QCoro::Task<void> {
        if (self)
            co_await self->m_flags.write(batches, write);
    };
    co_await whileUnderway(folders, std::move(server));
}

MailStore::ThreadIndex MailStore::threadIndex()
{
    const std::optional<QSet<QString>> scope = scopedAccountIDs();
    const quint64 reads = m_listState.showsUnreadOnly() || m_listState.selectedMailbox().kind() == Mailbox::Kind::smartFolder ? m_readRevision : 0;
    if (m_threadIndexMemo && m_threadIndexMemo->revision == m_listRevision && m_threadIndexMemo->mailbox == m_listState.selectedMailbox()
        && m_threadIndexMemo->search == searchQuery() && m_threadIndexMemo->unreadOnly == m_listState.showsUnreadOnly()
        && m_threadIndexMemo->attachmentsOnly == m_listState.showsAttachmentsOnly() && m_threadIndexMemo->pins == m_listState.pins()
        && m_threadIndexMemo->reads == reads && m_threadIndexMemo->scope == scope)
        return m_threadIndexMemo->value;
    ThreadIndex threads;
    const QList<Conversation> listed = conversations(m_listState.selectedMailbox());
    for (int i = 0; i < listed.size(); ++i) {
        QStringList members;
        for (const MailMessage &m : listed[i].messages) {
            members.append(m.id());
            if (!threads.index.contains(m.id()))
                threads.index.insert(m.id(), i);
        }
        threads.members.append(members);
    }
    m_threadIndexMemo = store::ThreadIndexMemo{m_listRevision, m_listState.selectedMailbox(), searchQuery(), m_listState.showsUnreadOnly(),
                                               m_listState.showsAttachmentsOnly(), m_listState.pins(), reads, scope, threads};
    return threads;
}

} // namespace qb
