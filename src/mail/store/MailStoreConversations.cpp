// Grouping a mailbox's visible messages into conversations.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

#include <QElapsedTimer>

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

    GroupingKey key;
    key.revision = m_groupingRevision;
    key.mailbox = mailbox;
    key.own = ownAddresses();
    key.shown.reserve(visible.size());
    for (const MailMessage &m : visible)
        key.shown.append(m.id());
    const QSet<QString> visibleIDs(key.shown.begin(), key.shown.end());

    if (!m_memos.grouping || !(m_memos.grouping->key == key)) {
        QSet<QString> accounts;
        for (const MailMessage &m : visible)
            accounts.insert(m.accountID());
        // Drafts on the server must not pull their copies into a conversation.
        QSet<QString> draftIDs;
        for (const QString &accountID : accounts)
            if (const MailFolder *drafts = m_folders.byRole(MailFolder::Role::drafts, accountID))
                for (Slot s : m_messages.inFolder(drafts->id()))
                    if (const auto &mid = m_messages.at(s)->messageID)
                        draftIDs.insert(*mid);
        // The pool: the visible messages, then their companions (the user's
        // replies in Sent, archived messages) that could join their threads.
        // A companion can only join through a reply link or a shared subject
        // of its account, so only those are gathered, through the indexes,
        // until nothing more joins.
        QList<MailMessage> pool;
        QSet<QString> pooledIDs;
        QSet<QString> pooledMessageIDs;
        const auto addToPool = [&](const MailMessage &m) {
            if (pooledIDs.contains(m.id()))
                return false;
            if (m->messageID && !m->messageID->isEmpty()) {
                if (pooledMessageIDs.contains(*m->messageID))
                    return false;
                pooledMessageIDs.insert(*m->messageID);
            }
            pooledIDs.insert(m.id());
            pool.append(m);
            return true;
        };
        for (const MailMessage &m : visible)
            addToPool(m);
        const auto isCompanion = [&](const MailMessage &m) {
            if (!accounts.contains(m.accountID()) || visibleIDs.contains(m.id()))
                return false;
            const MailFolder *f = m_folders.byID(m->folderID);
            if (!f || !takesCompanionRole(f->role))
                return false;
            return !(m->messageID && draftIDs.contains(*m->messageID));
        };
        QSet<QString> subjectsTaken;
        for (qsizetype i = 0; i < pool.size(); ++i) {
            const MailMessage m = pool[i];
            std::vector<Slot> linked;
            if (m->inReplyTo && !m->inReplyTo->isEmpty()) {
                const auto members = m_messages.withMessageID(*m->inReplyTo);
                linked.insert(linked.end(), members.begin(), members.end());
            }
            if (m->messageID && !m->messageID->isEmpty()) {
                const auto members = m_messages.replyingTo(*m->messageID);
                linked.insert(linked.end(), members.begin(), members.end());
            }
            const QString subject = normalizedSubject(m->subject);
            if (!subject.isEmpty()) {
                const QString bucket = m.accountID() + QLatin1Char('\n') + subject;
                if (!subjectsTaken.contains(bucket)) {
                    subjectsTaken.insert(bucket);
                    const auto members = m_messages.withSubject(m.accountID(), subject);
                    linked.insert(linked.end(), members.begin(), members.end());
                }
            }
            std::sort(linked.begin(), linked.end());
            for (Slot s : linked)
                if (const MailMessage &c = m_messages.at(s); isCompanion(c))
                    addToPool(c);
        }
        m_memos.grouping = ListMemos::Grouping{key, conversationThreads(pool, key.own), listFilters()};
    }

    QList<QPair<Conversation, Date>> dated;
    for (const QStringList &group : std::as_const(m_memos.grouping->groups)) {
        Conversation c;
        std::optional<Date> sortDate;
        for (const QString &id : group) {
            const MailMessage *m = m_messages.find(id);
            if (!m)
                continue;
            c.messages.append(*m);
            if (visibleIDs.contains(id))
                sortDate = (*m)->date;
        }
        if (!sortDate || c.messages.isEmpty())
            continue;
        c.id = c.messages.first().id();
        dated.append({c, *sortDate});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first.id > b.first.id;
    });
    QList<Conversation> pinned, rest;
    const QSet<QString> pins(m_pins.begin(), m_pins.end());
    for (const auto &[c, date] : std::as_const(dated)) {
        const bool isPinned = !pins.isEmpty() && std::any_of(c.messages.begin(), c.messages.end(), [&](const MailMessage &m) {
            return pins.contains(messageKey(m));
        });
        (isPinned ? pinned : rest).append(c);
    }
    const qint64 ms = clock.elapsed();
    if (ms > 8)
        qCDebug(lcMail) << "list: conversations took" << ms << "ms over" << m_messages.size() << "messages";
    return pinned + rest;
}

std::optional<Conversation> MailStore::cachedConversation(const QString &id)
{
    const auto &g = m_memos.grouping;
    if (!g || g->key.revision != m_groupingRevision || !(g->key.mailbox == m_selectedMailbox)
        || !(g->filters == listFilters()) || g->filters.unreadOnly)
        return std::nullopt;
    for (const QStringList &group : g->groups) {
        if (!group.contains(id))
            continue;
        Conversation c;
        for (const QString &member : group) {
            m_readingIDs.insert(member);
            if (const MailMessage *m = m_messages.find(member))
                c.messages.append(*m);
        }
        if (c.messages.isEmpty())
            return std::nullopt;
        c.id = c.messages.first().id();
        return c;
    }
    return std::nullopt;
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
