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
    for (const QString &id : ids)
        if (const MailMessage *m = messages.find(id); m && !taken.contains(id)) {
            taken.insert(id);
            out.append(*m);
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
