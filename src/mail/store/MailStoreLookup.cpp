// Lookups of messages, the small services that sit
// on the same lists, and small queries several operations share: what a
// listing still needs, the row of a scheduled send, important senders,
// folders inside inboxes and the assistant's match of a message to a search
// text.

#include "mail/store/ListState.h"
#include "mail/store/Snoozes.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/MailStore.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/PreviewCache.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/TellPacer.h"

#include "mail/model/Localized.h"
#include "mail/model/SearchText.h"
#include "mail/store/SortKeys.h"
#include "platform/base/HTMLToText.h"

#include <QRegularExpression>
#include <type_traits>

namespace qb {

// A mailbox is only as fresh as its stalest folder: folders listed at 10:00 and 10:20 give 10:00.
// Folders with no listing time are passed over, and the result is empty if none has one.
std::optional<Date> MailStore::mailboxListedAt(const Mailbox &mailbox) const
{
    std::optional<Date> earliest;
    for (const QString &id : m_listState->sourceFolders(mailbox)) {
        const MailFolder *f = m_directory.folderIndex().byID(id);
        if (!f)
            continue;
        // Accounts in a failed state are left out, or their old times would hold back the time of
        // the whole mailbox.
        if (auto s = m_folderSyncState.status().constFind(f->accountID());
            s != m_folderSyncState.status().constEnd() && s->kind == AccountStatus::Kind::failed)
            continue;
        if (auto at = m_folderSyncState.listedAt().constFind(id); at != m_folderSyncState.listedAt().constEnd())
            earliest = earliest ? std::min(*earliest, *at) : *at;
    }
    return earliest;
}

std::optional<MailMessage> MailStore::message(const QString &id) const
{
    if (const MailMessage *m = m_messages.find(id))
        return *m;
    return std::nullopt;
}

// Answers only for a selection of exactly one message. Asking also notes the message as being
// read, so this isn't a plain lookup.
std::optional<MailMessage> MailStore::selectedMessage()
{
    if (m_listState->selection().size() != 1)
        return std::nullopt;
    const QString id = *m_listState->selection().cbegin();
    m_listState->noteReading(id);
    return message(id);
}

// The reading is noted before the lookup, and so also for an id that isn't stored.
std::optional<MailMessage> MailStore::readingMessage(const QString &id)
{
    m_listState->noteReading(id);
    return message(id);
}

// Forgets the remembered lists, then passes an empty change through changeMessages. No message is
// altered.
void MailStore::relist()
{
    m_revisions.forgetLists();
    changeMessages({}, [](StoredMessages &) {});
}

// A message needs a preview only if none is known, its snippet is empty and its body isn't loaded.
// The order of the input is kept.
QList<MailMessage> needingPreviews(const QList<MailMessage> &messages, const QSet<QString> &known)
{
    QList<MailMessage> out;
    for (const MailMessage &m : messages)
        if (!known.contains(m.id()) && m->snippet.isEmpty() && !m->isBodyLoaded)
            out.append(m);
    return out;
}

// No set means no filter and gives back the whole listing, while an empty set lets nothing
// through.
QList<RemoteMessage> listedWithUIDs(const QList<RemoteMessage> &listed, const std::optional<QSet<quint32>> &uids)
{
    if (!uids)
        return listed;
    QList<RemoteMessage> out;
    for (const RemoteMessage &m : listed)
        if (uids->contains(m.uid))
            out.append(m);
    return out;
}

// Builds a message row for a send that hasn't happened yet. The prefix on the id sets it apart
// from ids of other forms, and the date is the planned time of sending.
MailMessage MailStore::scheduledListing(const ScheduledSend &send)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    MailMessageFields f(QStringLiteral("scheduled|") + send.id.toString(QUuid::WithoutBraces).toUpper(),
                        send.draft.accountID);
    f.folderID = QStringLiteral("scheduled");
    // One entry may hold several recipients parted by commas or semicolons: "first; second" is
    // tried as two addresses. Parts that don't parse are dropped.
    for (const QString &entry : send.draft.to)
        for (const QString &part : entry.split(separators, Qt::SkipEmptyParts))
            if (auto a = MailAddress::parse(part.trimmed()))
                f.to.append(*a);
    // The row names whom the message goes to, so the first recipient stands in the sender's field,
    // with a placeholder when none parsed.
    f.from = f.to.isEmpty() ? MailAddress(localized("No Recipients"), QString()) : f.to.first();
    f.subject = send.draft.subject;
    f.body = send.draft.body;
    f.snippet = snippetFromBody(send.draft.body);
    f.date = send.sendAt;
    f.isUnread = false;
    f.isFlagged = false;
    // The draft's text is already here. Marked as loaded, the row isn't picked by needingPreviews
    // even when the snippet is empty.
    f.isBodyLoaded = true;
    f.hasAttachments = !send.draft.attachments.isEmpty();
    return MailMessage(std::move(f));
}

namespace {

bool isInsideInbox(const MailFolder &folder, const MailFolder &inbox)
{
    return FolderIndex::isUnderInbox(folder, inbox);
}

} // namespace

// Compares each folder only with the inbox of its own account; the first inbox found for an
// account is the one used. The hash points into the list passed in, which must stay unchanged
// until the end. Folders of an account without an inbox are never included.
QSet<QString> foldersInsideInboxes(const QList<MailFolder> &folders)
{
    QHash<QString, const MailFolder *> inboxes;
    for (const MailFolder &f : folders)
        if (f.role == MailFolder::Role::inbox && !inboxes.contains(f.accountID()))
            inboxes.insert(f.accountID(), &f);
    QSet<QString> out;
    for (const MailFolder &f : folders)
        if (const MailFolder *inbox = inboxes.value(f.accountID()); inbox && isInsideInbox(f, *inbox))
            out.insert(f.id());
    return out;
}

// A search text that yields neither words nor a sender matches nothing, instead of every message.
// Words are tried against subject, sender, snippet, body and the To and Cc addresses; the sender's
// name and address are also passed apart, for the sender part.
bool MailStore::messageMatches(const MailMessage &message, const QString &text) const
{
    const SearchTextParts parts = parseSearchText(text);
    if (parts.words.isEmpty() && !parts.sender)
        return false;
    QStringList texts{message->subject, message->from->name, message->from->email, message->displaySnippet(),
                      message->body};
    for (const MailAddress &a : message->to)
        texts.append(headerAddress(a));
    for (const MailAddress &a : message->cc)
        texts.append(headerAddress(a));
    return matchesSearchParts(texts, {message->from->name, message->from->email}, parts.words, parts.sender);
}

// ---- reads forwarded to the parts, which MailStore.h only declares ----

static_assert(std::is_same_v<MailStore::Slot, StoredMessages::Slot>);

void MailStore::setTuning(StoreTuning tuning)
{
    m_tuning = std::move(tuning);
}

qint64 MailStore::timesListsForgotten() const
{
    return m_memos.timesForgotten;
}

// Returns a reference into the store, so it must not be kept longer than the store lives.
const MessageChanges &MailStore::messageChanges() const
{
    return m_memos.changes;
}

} // namespace qb
