// Grouping a mailbox's visible messages into conversations.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "platform/base/Logging.h"

#include <QElapsedTimer>
#include <algorithm>

namespace qb {

namespace {

bool takesCompanionRole(MailFolder::Role r)
{
    return r == MailFolder::Role::inbox || r == MailFolder::Role::sent || r == MailFolder::Role::archive
        || r == MailFolder::Role::custom;
}

} // namespace

QList<Conversation> MailStore::conversations(const Mailbox &mailbox)
{
    if (auto memo = m_memos.conversations.constFind(mailbox); memo != m_memos.conversations.constEnd())
        return *memo;
    QList<Conversation> list = groupConversations(mailbox, visibleMessages(mailbox));
    m_memos.conversations.insert(mailbox, list);
    return list;
}

QList<Conversation> MailStore::groupConversations(const Mailbox &mailbox, const QList<MailMessage> &visible)
{
    if (mailbox.kind() == Mailbox::Kind::scheduled) {
        QList<Conversation> out;
        for (const MailMessage &m : visible)
            out.append(Conversation{m.id(), {m}});
        return out;
    }
    QElapsedTimer clock;
    clock.start();

    // Companions come from the inbox, sent, archive and custom folders of
    // the shown messages' accounts, and never share a Message-ID with a
    // server draft (a saved draft must not pull its copies into a
    // conversation).
    GroupingScope scope;
    scope.own = ownAddresses();

    // The shown messages' slots, read off the ordered list they were
    // filtered from (the same storage), else looked up.
    std::vector<Slot> shown;
    shown.reserve(std::size_t(visible.size()));
    const auto order = m_memos.order.constFind(mailbox);
    const std::vector<Slot> *ordered = order != m_memos.order.constEnd() ? &order->members : nullptr;
    std::size_t next = 0;
    int misses = 0;
    for (const MailMessage &m : visible) {
        if (ordered && misses < 8) {
            std::size_t j = next;
            while (j < ordered->size()
                   && !(m_messages.isLive((*ordered)[j]) && m_messages.at((*ordered)[j]).sharesStorageWith(m)))
                ++j;
            if (j < ordered->size()) {
                shown.push_back((*ordered)[j]);
                next = j + 1;
                continue;
            }
            ++misses;
        }
        if (const auto s = m_messages.slotOf(m.id()))
            shown.push_back(*s);
    }

    // The shown messages' accounts, found folder by folder over the slots
    // rather than by reading every shown message.
    QSet<QString> accounts;
    {
        std::vector<char> isShown(std::size_t(m_messages.endSlot()), 0);
        for (Slot s : shown)
            isShown[std::size_t(s)] = 1;
        for (const QString &f : m_messages.folderIDs()) {
            const std::vector<Slot> &members = m_messages.inFolder(f);
            const auto first = std::find_if(members.begin(), members.end(),
                                            [&](Slot s) { return isShown[std::size_t(s)] != 0; });
            if (first != members.end())
                accounts.insert(m_messages.at(*first).accountID());
        }
    }

    // Companions come from the inbox, sent, archive and custom folders of
    // the shown messages' accounts, and never share a Message-ID with a
    // server draft (a saved draft must not pull its copies into a
    // conversation).
    for (const MailFolder &f : m_directory.folderIndex().folders()) {
        if (!accounts.contains(f.accountID()))
            continue;
        if (f.role == MailFolder::Role::drafts)
            scope.draftFolders.insert(f.id());
        else if (takesCompanionRole(f.role) && m_directory.folderIndex().byID(f.id()) == &f)
            scope.companionFolders.insert(f.id());
    }

    m_conversationGroups.refresh(mailbox, m_messages, scope, shown);
    m_memos.grouping = ListMemos::GroupingStamp{m_groupingRevision, mailbox, m_listState.listFilters()};
    const QList<Conversation> out = m_conversationGroups.conversations(m_messages, QSet<QString>(m_listState.pins().begin(), m_listState.pins().end()));
    const qint64 ms = clock.elapsed();
    if (ms > 8)
        qCDebug(lcMail) << "list: conversations took" << ms << "ms over" << m_messages.size() << "messages ("
                        << m_conversationGroups.lastRegrouped() << "threaded again)";
    return out;
}

std::optional<Conversation> MailStore::cachedConversation(const QString &id)
{
    const auto &g = m_memos.grouping;
    if (!g || g->revision != m_groupingRevision || !(g->mailbox == m_listState.selectedMailbox())
        || !(m_conversationGroups.current() == m_listState.selectedMailbox()) || !(g->filters == m_listState.listFilters())
        || g->filters.unreadOnly)
        return std::nullopt;
    std::optional<Conversation> c = m_conversationGroups.conversationOf(m_messages, id);
    if (c)
        for (const MailMessage &m : c->messages)
            m_readingIDs.insert(m.id());
    return c;
}

QString MailStore::focusMessageID(const QList<MailMessage> &messages) const
{
    const QSet<QString> own = ownAddresses();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (!own.contains((*it)->from.email.toLower()))
            return it->id();
    return messages.isEmpty() ? QString() : messages.last().id();
}

} // namespace qb
