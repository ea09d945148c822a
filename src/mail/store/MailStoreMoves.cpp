// What the moves and their server halves need of the store, and the
// stored messages of a list of ids that they and others start from.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/StoredMessages.h"

namespace qb {

QList<MailMessage> storedMessagesOf(const StoredMessages &messages, const QStringList &ids)
{
    QList<MailMessage> out;
    QSet<QString> taken;
    // Looked up together: each look asks ahead for the ones after it (a
    // thousand ids all over a long table each waited on memory).
    const std::vector<std::optional<StoredMessages::Slot>> held = messages.slotsOf(ids);
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (const std::optional<StoredMessages::Slot> &s = held[std::size_t(i)]; s && !taken.contains(ids.at(i))) {
            taken.insert(ids.at(i));
            out.append(messages.at(*s));
        }
    return out;
}

QList<MailMessage> storedMessagesOf(const StoredMessages &messages, const QStringList &ids,
                                    const std::vector<qint32> &at)
{
    if (at.size() != std::size_t(ids.size()))
        return storedMessagesOf(messages, ids);
    QList<MailMessage> out;
    QSet<QString> taken;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        messages.fetchHeldAhead(at, std::size_t(i));
        if (const auto s = messages.heldAt(ids.at(i), at[std::size_t(i)]); s && !taken.contains(ids.at(i))) {
            taken.insert(ids.at(i));
            out.append(messages.at(*s));
        }
    }
    return out;
}

qint64 distinctMessageCount(const StoredMessages &messages, const QStringList &ids)
{
    // Message-IDs as the messages hold them and ids apart: no text made for each.
    QSet<CompactText> messageIDs;
    QSet<QString> others;
    messageIDs.reserve(ids.size());
    for (const QString &id : ids) {
        if (const MailMessage *m = messages.find(id); m && (*m)->messageID)
            messageIDs.insert(*(*m)->messageID);
        else
            others.insert(id);
    }
    return messageIDs.size() + others.size();
}

qint64 distinctMessageCount(const QList<MailMessage> &messages)
{
    QSet<CompactText> messageIDs;
    QSet<QString> others;
    messageIDs.reserve(messages.size());
    for (const MailMessage &m : messages) {
        if (m->messageID)
            messageIDs.insert(*m->messageID);
        else
            others.insert(m.id());
    }
    return messageIDs.size() + others.size();
}

bool HeldUIDs::holds(const std::optional<quint32> &uid)
{
    if (!uid)
        return false;
    if (*uid < m_lowest || *uid > m_highest)
        return false;
    if (!m_uids) {
        m_uids.emplace();
        for (const StoredMessages::Slot s : m_messages.inFolder(m_folderID))
            if (const auto held = m_messages.at(s)->uid; held && *held >= m_lowest && *held <= m_highest)
                m_uids->insert(*held);
    }
    return m_uids->contains(*uid);
}

QList<MailMessage> MailStore::storedOf(const QStringList &ids) const
{
    return storedMessagesOf(m_messages, ids);
}

} // namespace qb
