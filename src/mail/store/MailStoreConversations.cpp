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
    const std::size_t end = std::size_t(m_messages.endSlot());
    std::vector<char> isVisible(end, 0);
    std::vector<Slot> visibleSlots;
    visibleSlots.reserve(std::size_t(visible.size()));
    for (const MailMessage &m : visible)
        if (const auto s = m_messages.slotOf(m.id()); s && !isVisible[std::size_t(*s)]) {
            isVisible[std::size_t(*s)] = 1;
            visibleSlots.push_back(*s);
        }

    if (!m_memos.grouping || !(m_memos.grouping->key == key)) {
        QSet<QString> accounts;
        const QString *lastAccount = nullptr;
        for (const MailMessage &m : visible)
            if (!lastAccount || *lastAccount != m.accountID()) {
                lastAccount = &m.accountID();
                accounts.insert(m.accountID());
            }
        // Companions come from the inbox, sent, archive and custom folders of
        // those accounts, and never share a Message-ID with a server draft
        // (a saved draft must not pull its copies into a conversation).
        std::vector<char> eligible(end, 0);
        std::vector<char> draftNumber;
        for (const MailFolder &f : m_folders.folders()) {
            if (!accounts.contains(f.accountID()))
                continue;
            if (f.role == MailFolder::Role::drafts) {
                for (Slot s : m_messages.inFolder(f.id()))
                    if (const int mid = m_messages.messageIDNumberAt(s); mid >= 0) {
                        if (std::size_t(mid) >= draftNumber.size())
                            draftNumber.resize(std::size_t(mid) + 1, 0);
                        draftNumber[std::size_t(mid)] = 1;
                    }
            } else if (takesCompanionRole(f.role) && m_folders.byID(f.id()) == &f) {
                for (Slot s : m_messages.inFolder(f.id()))
                    eligible[std::size_t(s)] = 1;
            }
        }
        const auto isDraftCopy = [&](Slot s) {
            const int mid = m_messages.messageIDNumberAt(s);
            return mid >= 0 && std::size_t(mid) < draftNumber.size() && draftNumber[std::size_t(mid)];
        };
        // The pool: the visible messages, then their companions (the user's
        // replies in Sent, archived messages) that could join their threads.
        // A companion joins only through a reply link or a shared subject of
        // its account, so only those are gathered, through the numbered
        // indexes, until nothing more joins. No text is hashed on the way.
        std::vector<Slot> pool;
        std::vector<int> poolIndex(end, -1);
        std::vector<char> seen(end, 0);
        std::vector<char> subjectDone;
        const auto markSubject = [&](int number) {
            if (number < 0)
                return false;
            if (std::size_t(number) >= subjectDone.size())
                subjectDone.resize(std::size_t(number) + 1024, 0);
            if (subjectDone[std::size_t(number)])
                return false;
            subjectDone[std::size_t(number)] = 1;
            return true;
        };
        const auto pooledHolder = [&](int messageIDNumber) {
            for (Slot s : m_messages.holdersOf(messageIDNumber))
                if (poolIndex[std::size_t(s)] >= 0)
                    return poolIndex[std::size_t(s)];
            return -1;
        };
        const auto addToPool = [&](Slot s) {
            seen[std::size_t(s)] = 1;
            // One message per Message-ID: the first one wins.
            if (const int mid = m_messages.messageIDNumberAt(s); mid >= 0 && pooledHolder(mid) >= 0)
                return;
            poolIndex[std::size_t(s)] = int(pool.size());
            pool.push_back(s);
        };
        for (Slot s : visibleSlots)
            addToPool(s);
        const auto consider = [&](Slot s) {
            if (seen[std::size_t(s)])
                return;
            seen[std::size_t(s)] = 1;
            if (eligible[std::size_t(s)] && !isVisible[std::size_t(s)] && !isDraftCopy(s))
                addToPool(s);
        };
        for (std::size_t i = 0; i < pool.size(); ++i) {
            const Slot slot = pool[i];
            if (const int irt = m_messages.inReplyToNumberAt(slot); irt >= 0)
                for (Slot s : m_messages.holdersOf(irt))
                    consider(s);
            if (const int mid = m_messages.messageIDNumberAt(slot); mid >= 0)
                for (Slot s : m_messages.repliersTo(mid))
                    consider(s);
            if (const int subject = m_messages.subjectNumberAt(slot); markSubject(subject))
                for (Slot s : m_messages.subjectGroup(subject))
                    consider(s);
        }

        QList<MailMessage> messages;
        std::vector<QString> subjects;
        messages.reserve(qsizetype(pool.size()));
        subjects.reserve(pool.size());
        for (Slot s : pool) {
            messages.append(m_messages.at(s));
            subjects.push_back(m_messages.subjectAt(s));
        }
        ThreadSource source;
        source.messages = &messages;
        source.subjects = &subjects;
        source.repliesTo = [&](int i) {
            const int irt = m_messages.inReplyToNumberAt(pool[std::size_t(i)]);
            return irt < 0 ? -1 : pooledHolder(irt);
        };
        source.forEachSubjectBucket = [&](const std::function<void(const std::vector<int> &)> &visit) {
            std::fill(subjectDone.begin(), subjectDone.end(), 0);
            std::vector<int> members;
            for (Slot slot : pool) {
                const int subject = m_messages.subjectNumberAt(slot);
                if (!markSubject(subject))
                    continue;
                members.clear();
                for (Slot s : m_messages.subjectGroup(subject))
                    if (poolIndex[std::size_t(s)] >= 0)
                        members.push_back(poolIndex[std::size_t(s)]);
                std::sort(members.begin(), members.end());
                visit(members);
            }
        };
        const ThreadGroups threads = conversationThreads(source, key.own);
        ListMemos::Grouping grouping{key, {}, {}, threads.starts, listFilters()};
        grouping.ids.reserve(qsizetype(threads.members.size()));
        grouping.places.reserve(threads.members.size());
        for (int i : threads.members) {
            grouping.ids.append(messages[i].id());
            grouping.places.push_back(pool[std::size_t(i)]);
        }
        m_memos.grouping = std::move(grouping);
    }

    // Each group's sort date is that of its last visible member; a group with
    // none is not listed. Newest first, equal dates by the greater id; pinned
    // conversations on top.
    const auto &g = *m_memos.grouping;
    const QSet<QString> pins(m_pins.begin(), m_pins.end());
    struct Row {
        qsizetype group;
        Date date;
        bool pinned;
        const QString *id;
    };
    std::vector<Row> rows;
    std::vector<const MailMessage *> resolved(std::size_t(g.ids.size()), nullptr);
    for (qsizetype k = 0; k < g.count(); ++k) {
        std::optional<Date> sortDate;
        const MailMessage *first = nullptr;
        bool pinned = false;
        for (int j = g.starts[std::size_t(k)]; j < g.starts[std::size_t(k) + 1]; ++j) {
            const Slot s = g.places[std::size_t(j)];
            const bool atPlace = m_messages.isLive(s) && m_messages.at(s).id() == g.ids[j];
            const MailMessage *m = atPlace ? &m_messages.at(s) : m_messages.find(g.ids[j]);
            if (!m)
                continue;
            resolved[std::size_t(j)] = m;
            first = first ? first : m;
            const std::optional<Slot> slot = atPlace ? std::optional<Slot>(s) : m_messages.slotOf(g.ids[j]);
            if (slot && std::size_t(*slot) < end && isVisible[std::size_t(*slot)])
                sortDate = (*m)->date;
            if (!pins.isEmpty() && pins.contains(messageKey(*m)))
                pinned = true;
        }
        if (sortDate)
            rows.push_back({k, *sortDate, pinned, &first->id()});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.date != b.date)
            return a.date > b.date;
        return *a.id > *b.id;
    });
    QList<Conversation> out;
    out.reserve(qsizetype(rows.size()));
    for (const Row &row : rows) {
        Conversation c;
        c.id = *row.id;
        c.messages.reserve(g.starts[std::size_t(row.group) + 1] - g.starts[std::size_t(row.group)]);
        for (int j = g.starts[std::size_t(row.group)]; j < g.starts[std::size_t(row.group) + 1]; ++j)
            if (const MailMessage *m = resolved[std::size_t(j)])
                c.messages.append(*m);
        out.append(std::move(c));
    }
    const qint64 ms = clock.elapsed();
    if (ms > 8)
        qCDebug(lcMail) << "list: conversations took" << ms << "ms over" << m_messages.size() << "messages";
    return out;
}

std::optional<Conversation> MailStore::cachedConversation(const QString &id)
{
    const auto &g = m_memos.grouping;
    if (!g || g->key.revision != m_groupingRevision || !(g->key.mailbox == m_selectedMailbox)
        || !(g->filters == listFilters()) || g->filters.unreadOnly)
        return std::nullopt;
    const qsizetype at = g->ids.indexOf(id);
    if (at < 0)
        return std::nullopt;
    const auto group = std::upper_bound(g->starts.begin(), g->starts.end(), int(at)) - g->starts.begin() - 1;
    Conversation c;
    for (int j = g->starts[std::size_t(group)]; j < g->starts[std::size_t(group) + 1]; ++j) {
        m_readingIDs.insert(g->ids[j]);
        if (const MailMessage *m = m_messages.find(g->ids[j]))
            c.messages.append(*m);
    }
    if (c.messages.isEmpty())
        return std::nullopt;
    c.id = c.messages.first().id();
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
