// Listing: a folder's newest and older pages, Gmail's search, previews, list
// headers and label names of known messages.

#include "mail/gmail/GmailSession.h"

#include "mail/database/RemoteIDStore.h"

namespace qb {

// Lists a folder in two steps: Gmail first gives a page of message ids, then the metadata of those
// messages is fetched and remoteMessages() turns it into what the caller sees. recentMessages()
// leaves the next page's token in m_pageTokens, and olderMessages() takes it from there and
// replaces it, so older pages can only follow a recent listing of the same folder. The methods for
// known messages go the other way, from UIDs to Gmail ids through remoteIDs(), and match the
// answers back by message id.
QCoro::Task<FolderPage> GmailSession::recentMessages(QString folder, int limit)
{
    auto self = shared_from_this();
    const std::optional<QString> id = self->labelID(folder);
    // Taken before the listing, so that nothing listed is older than it.
    const std::optional<quint64> historyID = co_await self->currentHistoryID();
    const IDPage page = co_await self->listMessageIDs(id, std::nullopt, limit, std::nullopt);
    // Without a next page the stored token must go, or olderMessages() would continue an earlier
    // listing.
    if (page.second)
        self->m_pageTokens.insert(folder, *page.second);
    else
        self->m_pageTokens.remove(folder);
    const qint64 total = co_await self->messageTotal(id);
    const QString key = self->labelKey(folder);
    const QList<GmailMessage> messages = co_await self->fetchMessages(page.first, QStringLiteral("metadata"));
    FolderPage out;
    out.messages = self->remoteMessages(messages, key, std::nullopt);
    out.total = total;
    out.uidValidity = uidValidity;
    out.takesKeywords = true;
    // This is the point from which changes() later starts. A change made during the listing is
    // therefore told again later, not missed.
    out.highestModSeq = historyID;
    co_return out;
}

// The UID is not used: the position is the folder's page token. With no token, because the end was
// reached or nothing was listed yet, the answer is empty and no request is made.
QCoro::Task<QList<RemoteMessage>> GmailSession::olderMessages(QString folder, UID, int limit)
{
    auto self = shared_from_this();
    const auto token = self->m_pageTokens.constFind(folder);
    if (token == self->m_pageTokens.constEnd())
        co_return QList<RemoteMessage>{};
    // Copied before the next co_await, as another call may alter m_pageTokens in the meantime and
    // invalidate the iterator.
    const QString pageToken = *token;
    const std::optional<QString> id = self->labelID(folder);
    const IDPage page = co_await self->listMessageIDs(id, std::nullopt, limit, pageToken);
    if (page.second)
        self->m_pageTokens.insert(folder, *page.second);
    else
        self->m_pageTokens.remove(folder);
    const QString key = self->labelKey(folder);
    const QList<GmailMessage> messages = co_await self->fetchMessages(page.first, QStringLiteral("metadata"));
    co_return self->remoteMessages(messages, key, std::nullopt);
}

// Returns the first page only and leaves m_pageTokens alone, so a search does not disturb the
// paging of the folder.
QCoro::Task<QList<RemoteMessage>> GmailSession::plainSearch(QString query, QString folder, int limit)
{
    auto self = shared_from_this();
    const std::optional<QString> id = self->labelID(folder);
    const IDPage page = co_await self->listMessageIDs(id, query, limit, std::nullopt);
    const QString key = self->labelKey(folder);
    const QList<GmailMessage> messages = co_await self->fetchMessages(page.first, QStringLiteral("metadata"));
    co_return self->remoteMessages(messages, key, std::nullopt);
}

// A star is what this session treats as the flag, so Gmail's own search finds the flagged
// messages.
QCoro::Task<QList<RemoteMessage>> GmailSession::flaggedMessages(QString folder, int limit)
{
    return plainSearch(QStringLiteral("is:starred"), std::move(folder), limit);
}

QCoro::Task<std::map<MailSession::UID, RemotePreview>> GmailSession::previews(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    const QHash<UID, QString> ids = self->remoteIDs(uids, key);
    std::map<UID, RemotePreview> out;
    QStringList missing;
    QHash<QString, UID> uidOf;
    // Previews already in m_learned are answered from memory; only the others are fetched. With
    // ten UIDs of which seven are learned, three messages are requested, and with none missing
    // there is no request for messages.
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
        if (const auto learned = self->m_learned.constFind(it.value()); learned != self->m_learned.constEnd()) {
            out[it.key()] = *learned;
        } else {
            missing.append(it.value());
            uidOf.insert(it.value(), it.key());
        }
    }
    if (!missing.isEmpty()) {
        const QList<GmailMessage> messages = co_await self->fetchMessages(missing, QStringLiteral("metadata"));
        for (const GmailMessage &message : messages) {
            const RemotePreview preview = gmail::preview(message);
            // Kept under the Gmail id and not the UID, so the same message is also found when it
            // is asked for through another folder.
            self->m_learned.insert(message.id, preview);
            if (const auto uid = uidOf.constFind(message.id); uid != uidOf.constEnd())
                out[*uid] = preview;
        }
    }
    co_return out;
}

QCoro::Task<std::map<MailSession::UID, ListHeaders>> GmailSession::listHeaders(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    std::map<UID, ListHeaders> out;
    if (uids.isEmpty())
        co_return out;
    const QString key = self->labelKey(folder);
    const QHash<UID, QString> ids = self->remoteIDs(uids, key);
    QHash<QString, UID> uidOf;
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
        uidOf.insert(it.value(), it.key());
    GmailQuery query{{QStringLiteral("format"), QStringLiteral("metadata")}};
    // metadataHeaders is repeated once for each name, which limits the reply to these headers.
    for (const char *name : {"List-Unsubscribe", "List-Unsubscribe-Post", "List-Id", "Precedence", "Auto-Submitted",
                             "Feedback-ID", "X-SES-Outgoing", "X-SG-EID", "X-PM-Message-Id", "X-Mailgun-Sid",
                             "X-MC-User", "X-Campaign", "X-CampaignID"})
        query.append({QStringLiteral("metadataHeaders"), QString::fromLatin1(name)});
    const QList<GmailMessage> messages = co_await self->fetchMessages(uidOf.keys(), query);
    for (const GmailMessage &message : messages)
        if (const auto uid = uidOf.constFind(message.id); uid != uidOf.constEnd())
            out[*uid] = ListHeaders{gmail::unsubscribe(message), gmail::traits(message)};
    co_return out;
}

// Asks for the messages one after another. An error on one of them ends the call, and the names
// gathered so far are not returned. UIDs without a remote id have no entry in the result.
QCoro::Task<std::map<MailSession::UID, QStringList>> GmailSession::gmailLabels(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    const QHash<UID, QString> ids = self->remoteIDs(uids, key);
    std::map<UID, QStringList> out;
    const GmailQuery minimal{{QStringLiteral("format"), QStringLiteral("minimal")}};
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
        const GmailMessage message =
            co_await self->m_client.get<GmailMessage>(QStringLiteral("messages/") + it.value(), minimal);
        out[it.key()] = gmail::labelNames(message, self->m_labels);
    }
    co_return out;
}

} // namespace qb
