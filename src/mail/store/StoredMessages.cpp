#include "mail/store/StoredMessages.h"

#include "mail/store/ConversationThreads.h"

#include <algorithm>

namespace qb {

namespace {

const std::vector<StoredMessages::Slot> &noSlots()
{
    static const std::vector<StoredMessages::Slot> none;
    return none;
}

QString senderKey(const MailMessage &m) { return m->from.email.toLower(); }

QString subjectKeyOf(const MailMessage &m)
{
    const QString subject = normalizedSubject(m->subject);
    return subject.isEmpty() ? QString() : StoredMessages::subjectKey(m.accountID(), subject);
}

template<typename F>
void forEachCorrespondent(const MailMessage &m, F &&visit)
{
    visit(m->from);
    for (const MailAddress &a : m->to)
        visit(a);
    for (const MailAddress &a : m->cc)
        visit(a);
}

} // namespace

std::optional<StoredMessages::Slot> StoredMessages::slotOf(const QString &id) const
{
    auto it = m_byID.constFind(id);
    if (it == m_byID.constEnd())
        return std::nullopt;
    return *it;
}

const MailMessage *StoredMessages::find(const QString &id) const
{
    auto slot = slotOf(id);
    return slot ? &at(*slot) : nullptr;
}

QList<MailMessage> StoredMessages::all() const
{
    QList<MailMessage> out;
    out.reserve(m_live);
    forEach([&](Slot, const MailMessage &m) { out.append(m); });
    return out;
}

void StoredMessages::reserve(qsizetype count)
{
    m_slots.reserve(m_slots.size() + std::size_t(count));
    m_byID.reserve(m_live + count);
}

StoredMessages::Slot StoredMessages::append(MailMessage message)
{
    const Slot slot = endSlot();
    m_slots.emplace_back(std::move(message));
    ++m_live;
    index(slot, *m_slots.back());
    return slot;
}

bool StoredMessages::remove(Slot slot)
{
    if (!isLive(slot))
        return false;
    unindex(slot, at(slot));
    m_slots[std::size_t(slot)].reset();
    --m_live;
    compactIfNeeded();
    return true;
}

qsizetype StoredMessages::removeIDs(const QSet<QString> &ids)
{
    qsizetype removed = 0;
    for (const QString &id : ids) {
        // Every copy under the id, the further ones first.
        QList<Slot> members = m_moreByID.values(id);
        if (auto first = slotOf(id))
            members.append(*first);
        for (Slot s : members) {
            if (!isLive(s))
                continue;
            unindex(s, at(s));
            m_slots[std::size_t(s)].reset();
            --m_live;
            ++removed;
        }
    }
    if (removed)
        compactIfNeeded();
    return removed;
}

void StoredMessages::replace(Slot slot, MailMessage message)
{
    if (!isLive(slot))
        return;
    const MailMessage &old = at(slot);
    const bool sameIndexes = old.id() == message.id() && old->folderID == message->folderID
        && old->messageID == message->messageID && old->inReplyTo == message->inReplyTo
        && old->from.email == message->from.email && old->isFlagged == message->isFlagged
        && old->isUnread == message->isUnread && old->subject == message->subject && old->to == message->to
        && old->cc == message->cc && old->from.name == message->from.name;
    if (sameIndexes) {
        m_slots[std::size_t(slot)] = std::move(message);
        return;
    }
    unindex(slot, old);
    m_slots[std::size_t(slot)] = std::move(message);
    index(slot, at(slot));
}

void StoredMessages::clear()
{
    m_slots.clear();
    m_live = 0;
    m_unread = 0;
    m_byID.clear();
    m_moreByID.clear();
    m_folders.clear();
    m_byMessageID.clear();
    m_byInReplyTo.clear();
    m_bySender.clear();
    m_bySubject.clear();
    m_flagged.clear();
    m_correspondents.clear();
    ++m_generation;
}

const std::vector<StoredMessages::Slot> &StoredMessages::inFolder(const QString &folderID) const
{
    auto it = m_folders.constFind(folderID);
    return it == m_folders.constEnd() ? noSlots() : it->members;
}

FolderTally StoredMessages::tally(const QString &folderID) const
{
    auto it = m_folders.constFind(folderID);
    return it == m_folders.constEnd() ? FolderTally() : it->tally;
}

quint64 StoredMessages::folderRevision(const QString &folderID) const
{
    auto it = m_folders.constFind(folderID);
    return it == m_folders.constEnd() ? 0 : it->revision;
}

void StoredMessages::SlotIndex::add(const QString &key, Slot slot)
{
    auto &list = m_map[key];
    if (list.empty() || list.back() < slot)
        list.push_back(slot);
    else
        list.insert(std::lower_bound(list.begin(), list.end(), slot), slot);
}

void StoredMessages::SlotIndex::remove(const QString &key, Slot slot)
{
    auto it = m_map.find(key);
    if (it == m_map.end())
        return;
    auto at = std::lower_bound(it->begin(), it->end(), slot);
    if (at != it->end() && *at == slot)
        it->erase(at);
    if (it->empty())
        m_map.erase(it);
}

std::vector<StoredMessages::Slot> StoredMessages::withMessageID(const QString &messageID) const
{
    return m_byMessageID.get(messageID);
}

std::vector<StoredMessages::Slot> StoredMessages::replyingTo(const QString &messageID) const
{
    return m_byInReplyTo.get(messageID);
}

std::vector<StoredMessages::Slot> StoredMessages::fromSender(const QString &lowerCasedAddress) const
{
    return m_bySender.get(lowerCasedAddress);
}

QString StoredMessages::subjectKey(const QString &accountID, const QString &normalizedSubject)
{
    return accountID + QLatin1Char('\n') + normalizedSubject;
}

std::vector<StoredMessages::Slot> StoredMessages::withSubject(const QString &accountID, const QString &normalizedSubject) const
{
    return m_bySubject.get(subjectKey(accountID, normalizedSubject));
}

void StoredMessages::index(Slot slot, const MailMessage &m)
{
    auto id = m_byID.find(m.id());
    if (id == m_byID.end()) {
        m_byID.insert(m.id(), slot);
    } else if (slot < *id) {
        // Renumbering or a returning copy: the lowest slot stays first.
        m_moreByID.insert(m.id(), *id);
        *id = slot;
    } else {
        m_moreByID.insert(m.id(), slot);
    }

    FolderEntry &folder = m_folders[m->folderID];
    if (folder.members.empty() || folder.members.back() < slot)
        folder.members.push_back(slot);
    else
        folder.members.insert(std::lower_bound(folder.members.begin(), folder.members.end(), slot), slot);
    ++folder.tally.total;
    if (m->isUnread) {
        ++folder.tally.unread;
        ++m_unread;
    }
    folder.revision = ++m_revisionCounter;

    if (m->messageID && !m->messageID->isEmpty())
        m_byMessageID.add(*m->messageID, slot);
    if (m->inReplyTo && !m->inReplyTo->isEmpty())
        m_byInReplyTo.add(*m->inReplyTo, slot);
    m_bySender.add(senderKey(m), slot);
    if (const QString key = subjectKeyOf(m); !key.isEmpty())
        m_bySubject.add(key, slot);
    if (m->isFlagged)
        m_flagged.insert(slot);
    forEachCorrespondent(m, [&](const MailAddress &a) {
        Correspondent &c = m_correspondents[a.email.toLower()];
        if (c.count++ == 0)
            c.address = a.email;
        if (c.name.isEmpty())
            c.name = a.name;
    });
}

void StoredMessages::unindex(Slot slot, const MailMessage &m)
{
    auto id = m_byID.find(m.id());
    if (id != m_byID.end() && *id == slot) {
        const QList<Slot> more = m_moreByID.values(m.id());
        if (more.isEmpty()) {
            m_byID.erase(id);
        } else {
            const Slot next = *std::min_element(more.begin(), more.end());
            *id = next;
            m_moreByID.remove(m.id(), next);
        }
    } else {
        m_moreByID.remove(m.id(), slot);
    }

    auto folder = m_folders.find(m->folderID);
    if (folder != m_folders.end()) {
        auto &members = folder->members;
        auto at = std::lower_bound(members.begin(), members.end(), slot);
        if (at != members.end() && *at == slot)
            members.erase(at);
        --folder->tally.total;
        if (m->isUnread)
            --folder->tally.unread;
        folder->revision = ++m_revisionCounter;
        if (members.empty())
            m_folders.erase(folder);
    }
    if (m->isUnread)
        --m_unread;

    if (m->messageID && !m->messageID->isEmpty())
        m_byMessageID.remove(*m->messageID, slot);
    if (m->inReplyTo && !m->inReplyTo->isEmpty())
        m_byInReplyTo.remove(*m->inReplyTo, slot);
    m_bySender.remove(senderKey(m), slot);
    if (const QString key = subjectKeyOf(m); !key.isEmpty())
        m_bySubject.remove(key, slot);
    m_flagged.remove(slot);
    forEachCorrespondent(m, [&](const MailAddress &a) {
        auto it = m_correspondents.find(a.email.toLower());
        if (it != m_correspondents.end() && --it->count <= 0)
            m_correspondents.erase(it);
    });
}

void StoredMessages::compactIfNeeded()
{
    const qsizetype holes = qsizetype(m_slots.size()) - m_live;
    if (holes < 4096 || holes * 4 < m_live)
        return;
    std::vector<std::optional<MailMessage>> kept;
    kept.reserve(std::size_t(m_live));
    for (auto &m : m_slots)
        if (m)
            kept.push_back(std::move(m));
    // Folder revisions survive the renumbering: the members did not change.
    QHash<QString, quint64> revisions;
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        revisions.insert(it.key(), it->revision);
    const quint64 counter = m_revisionCounter;
    clear();
    m_slots = std::move(kept);
    m_live = qsizetype(m_slots.size());
    m_byID.reserve(m_live);
    for (Slot s = 0; s < endSlot(); ++s)
        index(s, *m_slots[std::size_t(s)]);
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
        it->revision = revisions.value(it.key(), it->revision);
    m_revisionCounter = std::max(counter, m_revisionCounter);
}

} // namespace qb
