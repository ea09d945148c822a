// What the moves and their server halves need of the store, and the
// stored messages of a list of ids that they and others start from.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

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

template<>
MessageMoves::Host MailStore::hostFor<MessageMoves>()
{
    MessageMoves::Host host;
    host.changeMessages = [this](ChangeHints hints, const MessageMoves::Change &change) { changeMessages(hints, change); };
    host.removeStored = [this](const QSet<QString> &ids) { removeStored(ids); };
    host.whileUnderway = [this](QStringList folderIDs, std::function<QCoro::Task<void>()> operation) {
        return whileUnderway(std::move(folderIDs), std::move(operation));
    };
    host.permanentDeletionChanged = [this] { tell(Property::permanentDeletion); };
    return host;
}

template<>
MovesAcross::Host MailStore::hostFor<MovesAcross>()
{
    MovesAcross::Host host;
    host.putBack = [this](const MailMessage &message) {
        changeMessages({}, [&](StoredMessages &table) { table.append(message); });
    };
    host.removeStored = [this](const QSet<QString> &ids) { removeStored(ids); };
    return host;
}

} // namespace qb
