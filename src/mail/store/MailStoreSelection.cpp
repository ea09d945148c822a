// Choosing mailboxes, opening and stepping through messages, the unread-only
// switch, questions about a grouped selection, and the selection after
// messages leave the list.

#include "mail/store/MailStore.h"

namespace qb {

namespace {

bool isOneOfTheFilterlessLists(const Mailbox &m, const FolderIndex &folders)
{
    using K = Mailbox::Kind;
    switch (m.kind()) {
    case K::folder: {
        const MailFolder *f = folders.byID(m.id());
        return !f || f->role == MailFolder::Role::sent || f->role == MailFolder::Role::drafts;
    }
    case K::all: return m.role() == MailFolder::Role::sent || m.role() == MailFolder::Role::drafts;
    case K::scheduled:
    case K::snoozed: return true;
    default: return false;
    }
}

QStringList idsOf(const QList<MailMessage> &messages)
{
    QStringList ids;
    ids.reserve(messages.size());
    for (const MailMessage &m : messages)
        ids.append(m.id());
    return ids;
}

} // namespace

void MailStore::selectMailbox(const Mailbox &mailbox)
{
    if (mailbox == m_selectedMailbox)
        return;
    setSelectedMailbox(mailbox);
    setSelection({});
    if (!m_keptWhileUnreadOnly.isEmpty()) {
        m_keptWhileUnreadOnly.clear();
        forgetLists();
    }
    m_search.setSearchText(QString());
    m_search.forgetSmartServerFinds();
    if (mailbox.kind() == Mailbox::Kind::smartFolder) {
        QPointer<MailStore> self(this);
        const QString id = mailbox.id();
        keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_search.findSmartFolderOnServer(id);
        }));
    }
}

void MailStore::openMessage(const std::optional<QString> &id)
{
    m_openStarted = ContinuousClock::now();
    if (id) {
        narrowKeptWhileUnreadOnly({*id});
        setSelection({*id});
        m_reads.readAfterOpen({*id}, false);
    } else {
        setSelection({});
        m_reads.cancelDelayedRead();
    }
}

void MailStore::openConversations(const QList<Conversation> &list)
{
    m_openStarted = ContinuousClock::now();
    QStringList ids;
    for (const Conversation &c : list)
        for (const MailMessage &m : c.messages)
            if (isInMailbox(m_selectedMailbox, m))
                ids.append(m.id());
    if (list.size() == 1) {
        narrowKeptWhileUnreadOnly(ids);
        setSelection(QSet<QString>(ids.begin(), ids.end()));
        m_reads.readAfterOpen(ids, false);
    } else {
        setSelection(QSet<QString>(ids.begin(), ids.end()));
    }
}

void MailStore::moveSelection(int offset)
{
    if (m_groupsConversations) {
        const QList<Conversation> rows = conversations(m_selectedMailbox);
        if (rows.isEmpty())
            return;
        qsizetype current = -1;
        for (qsizetype i = 0; i < rows.size() && current < 0; ++i)
            for (const MailMessage &m : rows[i].messages)
                if (m_selection.contains(m.id())) {
                    current = i;
                    break;
                }
        const qsizetype target = current >= 0 ? std::clamp<qsizetype>(current + offset, 0, rows.size() - 1)
                                              : (offset >= 1 ? 0 : rows.size() - 1);
        openConversations({rows[target]});
        return;
    }
    const QList<MailMessage> rows = visibleMessages(m_selectedMailbox);
    if (rows.isEmpty())
        return;
    qsizetype current = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (m_selection.contains(rows[i].id())) {
            current = i;
            break;
        }
    const qsizetype target = current >= 0 ? std::clamp<qsizetype>(current + offset, 0, rows.size() - 1)
                                          : (offset >= 1 ? 0 : rows.size() - 1);
    openMessage(rows[target].id());
}

void MailStore::openFirstInAllInboxes()
{
    if (!searchQuery().isEmpty())
        m_search.setSearchText(QString());
    selectMailbox(Mailbox::allInboxes());
    if (m_groupsConversations) {
        const QList<Conversation> rows = conversations(m_selectedMailbox);
        if (!rows.isEmpty())
            openConversations({rows.first()});
    } else {
        const QList<MailMessage> rows = visibleMessages(m_selectedMailbox);
        if (!rows.isEmpty())
            openMessage(rows.first().id());
    }
}

void MailStore::toggleUnreadOnly()
{
    if (!m_keptWhileUnreadOnly.isEmpty()) {
        m_keptWhileUnreadOnly.clear();
        forgetLists();
    }
    if (m_showsUnreadOnly) {
        setShowsUnreadOnly(false);
    } else {
        if (isOneOfTheFilterlessLists(m_selectedMailbox, m_folders))
            selectMailbox(Mailbox::allInboxes());
        setShowsUnreadOnly(true);
        QSet<QString> unread;
        for (const QString &id : std::as_const(m_selection))
            if (isMessageUnread(id))
                unread.insert(id);
        setSelection(unread);
    }
    if (m_preferences)
        m_preferences->setShowsUnreadOnly(m_showsUnreadOnly);
}

void MailStore::keepWhileUnreadOnly(const QStringList &ids)
{
    if (!m_showsUnreadOnly || isOneOfTheFilterlessLists(m_selectedMailbox, m_folders))
        return;
    const qsizetype before = m_keptWhileUnreadOnly.size();
    for (const QString &id : ids)
        m_keptWhileUnreadOnly.insert(id);
    if (m_keptWhileUnreadOnly.size() != before)
        forgetLists();
}

void MailStore::narrowKeptWhileUnreadOnly(const QStringList &ids)
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    const qsizetype before = m_keptWhileUnreadOnly.size();
    m_keptWhileUnreadOnly.intersect(wanted);
    if (m_keptWhileUnreadOnly.size() != before)
        forgetLists();
}

bool MailStore::isMessageUnread(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    return m && (*m)->isUnread;
}

std::optional<Conversation> MailStore::selectedConversation()
{
    if (!m_groupsConversations || m_selection.isEmpty())
        return std::nullopt;
    const QString id = *m_selection.cbegin();
    std::optional<Conversation> found = cachedConversation(id);
    if (!found)
        for (const Conversation &c : conversations(m_selectedMailbox))
            if (std::any_of(c.messages.begin(), c.messages.end(), [&](const MailMessage &m) { return m.id() == id; })) {
                found = c;
                break;
            }
    if (!found || found->messages.size() < 2)
        return std::nullopt;
    const QStringList members = idsOf(found->messages);
    for (const QString &s : std::as_const(m_selection))
        if (!members.contains(s))
            return std::nullopt;
    return found;
}

std::optional<QString> MailStore::selectedMessageID()
{
    if (const auto c = selectedConversation())
        return focusMessageID(c->messages);
    if (m_selection.size() == 1)
        return *m_selection.cbegin();
    return std::nullopt;
}

QStringList MailStore::conversationMessages(const QString &id)
{
    if (!m_groupsConversations)
        return {id};
    if (const auto c = selectedConversation(); c && idsOf(c->messages).contains(id))
        return idsOf(c->messages);
    for (const Conversation &c : conversations(m_selectedMailbox)) {
        const QStringList ids = idsOf(c.messages);
        if (ids.contains(id))
            return ids;
    }
    return {id};
}

QSet<QString> MailStore::conversationMemberIDs(const QSet<QString> &rows)
{
    if (!m_groupsConversations)
        return rows;
    QSet<QString> out;
    for (const Conversation &c : conversations(m_selectedMailbox))
        if (rows.contains(c.id))
            for (const MailMessage &m : c.messages)
                if (isInMailbox(m_selectedMailbox, m))
                    out.insert(m.id());
    return out;
}

// ---- the selection after messages leave the list ----

QList<QStringList> MailStore::mailboxRows() { return rowIDGroups(m_selectedMailbox); }

void MailStore::removeStored(const QSet<QString> &ids)
{
    changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
}

void MailStore::advanceAfterMove(const QSet<QString> &leaving, const std::function<void()> &change)
{
    m_lastRelocated = ContinuousClock::now();
    const QList<QStringList> before = mailboxRows();
    QSet<QString> leavingMessageIDs;
    std::optional<Date> newest;
    for (const QString &id : std::as_const(m_selection)) {
        if (!leaving.contains(id))
            continue;
        if (const MailMessage *m = m_messages.find(id)) {
            if ((*m)->messageID)
                leavingMessageIDs.insert(*(*m)->messageID);
            newest = newest ? std::max(*newest, (*m)->date) : (*m)->date;
        }
    }

    change();

    QSet<QString> listedAfter;
    for (const MailMessage &m : orderedMessages(m_selectedMailbox))
        listedAfter.insert(m.id());
    QSet<QString> gone;
    for (const QString &id : std::as_const(m_selection))
        if (leaving.contains(id) && !listedAfter.contains(id))
            gone.insert(id);
    if (gone.isEmpty())
        return;
    QSet<QString> kept = m_selection;
    kept.subtract(gone);
    if (!kept.isEmpty() || !m_tuning.advancesAfterMove) {
        setSelection(kept);
        return;
    }

    const auto holdsListed = [&](const QStringList &row) {
        return std::any_of(row.begin(), row.end(), [&](const QString &id) { return listedAfter.contains(id); });
    };
    std::optional<qsizetype> anchor;
    for (qsizetype i = before.size() - 1; i >= 0 && !anchor; --i)
        for (const QString &id : before[i]) {
            const MailMessage *m = m_messages.find(id);
            if (gone.contains(id) || (m && (*m)->messageID && leavingMessageIDs.contains(*(*m)->messageID))) {
                anchor = i;
                break;
            }
        }
    std::optional<qsizetype> chosen;
    if (anchor) {
        for (qsizetype i = *anchor + 1; i < before.size() && !chosen; ++i)
            if (holdsListed(before[i]))
                chosen = i;
        for (qsizetype i = *anchor - 1; i >= 0 && !chosen; --i)
            if (holdsListed(before[i]))
                chosen = i;
    } else if (!newest) {
        for (qsizetype i = 0; i < before.size() && !chosen; ++i)
            if (holdsListed(before[i]))
                chosen = i;
    } else {
        for (qsizetype i = 0; i < before.size() && !chosen; ++i) {
            if (!holdsListed(before[i]))
                continue;
            for (const QString &id : before[i])
                if (const MailMessage *m = m_messages.find(id); m && (*m)->date < *newest) {
                    chosen = i;
                    break;
                }
        }
        for (qsizetype i = before.size() - 1; i >= 0 && !chosen; --i)
            if (holdsListed(before[i]))
                chosen = i;
    }
    if (!chosen) {
        openMessage(std::nullopt);
        return;
    }
    QString target;
    for (const QString &id : before[*chosen])
        if (listedAfter.contains(id)) {
            target = id;
            break;
        }
    if (m_groupsConversations)
        for (const Conversation &c : conversations(m_selectedMailbox))
            if (std::any_of(c.messages.begin(), c.messages.end(), [&](const MailMessage &m) { return m.id() == target; })) {
                openConversations({c});
                return;
            }
    openMessage(target);
}

} // namespace qb
