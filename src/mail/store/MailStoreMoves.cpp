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
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = messages.find(id);
        seen.insert(m && (*m)->messageID ? QStringLiteral("m:") + *(*m)->messageID : QStringLiteral("i:") + id);
    }
    return seen.size();
}

QList<MailMessage> MailStore::storedOf(const QStringList &ids) const
{
    return storedMessagesOf(m_messages, ids);
}

} // namespace qb
