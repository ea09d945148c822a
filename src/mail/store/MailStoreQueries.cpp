// Small queries several operations share: what a listing still needs, the
// row of a scheduled send, important senders, folders inside inboxes and
// the assistant's match of a message to a search text.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/SearchText.h"
#include "mail/store/SortKeys.h"
#include "mail/text/HTMLToText.h"

#include <QRegularExpression>

namespace qb {

// Messages in known, with a snippet or with a loaded body are passed over; the order of the rest
// is kept.
QList<MailMessage> MailStore::needingPreviews(const QList<MailMessage> &messages, const QSet<QString> &known)
{
    QList<MailMessage> out;
    for (const MailMessage &m : messages)
        if (!known.contains(m.id()) && m->snippet.isEmpty() && !m->isBodyLoaded)
            out.append(m);
    return out;
}

// No set means no filter and returns the whole listing, whereas an empty set returns nothing.
QList<RemoteMessage> MailStore::listedWithUIDs(const QList<RemoteMessage> &listed,
                                               const std::optional<QSet<quint32>> &uids)
{
    if (!uids)
        return listed;
    QList<RemoteMessage> out;
    for (const RemoteMessage &m : listed)
        if (uids->contains(m.uid))
            out.append(m);
    return out;
}

// Makes a list row out of a send that is still waiting. The "scheduled|" prefix and the
// "scheduled" folder id take the places that a folder's id has in listed messages.
MailMessage MailStore::scheduledListing(const ScheduledSend &send)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    MailMessageFields f(QStringLiteral("scheduled|") + send.id.toString(QUuid::WithoutBraces).toUpper(),
                        send.draft.accountID);
    // One entry may hold several recipients: "A, B; C" is split into three parts. Parts that do
    // not parse as an address are dropped.
    f.folderID = QStringLiteral("scheduled");
    for (const QString &entry : send.draft.to)
        for (const QString &part : entry.split(separators, Qt::SkipEmptyParts))
            if (auto a = MailAddress::parse(part.trimmed()))
                f.to.append(*a);
    // The first recipient stands in as the sender, so the row shows whom the message goes to.
    f.from = f.to.isEmpty() ? MailAddress(localized("No Recipients"), QString()) : f.to.first();
    f.subject = send.draft.subject;
    f.body = send.draft.body;
    f.snippet = snippetFromBody(send.draft.body);
    f.date = send.sendAt;
    f.isUnread = false;
    f.isFlagged = false;
    // The body comes from the draft, so needingPreviews must not pick this row even when its
    // snippet is empty.
    f.isBodyLoaded = true;
    f.hasAttachments = !send.draft.attachments.isEmpty();
    return MailMessage(std::move(f));
}

// Only the given address is lowercased, so the stored VIP addresses have to be lowercase to match.
bool MailStore::isVIPSender(const QString &address) const
{
    const QString lower = address.toLower();
    if (lower.isEmpty() || !m_preferences)
        return false;
    return m_preferences->vipSenders().contains(lower);
}

bool MailStore::isInsideInbox(const MailFolder &folder, const MailFolder &inbox)
{
    return FolderIndex::isUnderInbox(folder, inbox);
}

// The first pass finds one inbox per account, the first listed winning; the second tests every
// folder against its own account's inbox. Accounts without an inbox add nothing. The map points
// into folders, which must not change meanwhile.
QSet<QString> MailStore::foldersInsideInboxes(const QList<MailFolder> &folders)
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

// A search text without words or a sender matches nothing rather than everything. The sender's
// name and email are also passed on their own, apart from the texts that include subject, body and
// recipients.
bool MailStore::messageMatches(const MailMessage &message, const QString &text) const
{
    const SearchTextParts parts = parseSearchText(text);
    if (parts.words.isEmpty() && !parts.sender)
        return false;
    QStringList texts{message->subject, message->from.name, message->from.email, message->displaySnippet(),
                      message->body};
    for (const MailAddress &a : message->to)
        texts.append(headerAddress(a));
    for (const MailAddress &a : message->cc)
        texts.append(headerAddress(a));
    return matchesSearchParts(texts, {message->from.name, message->from.email}, parts.words, parts.sender);
}

} // namespace qb
