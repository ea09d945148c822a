// The folders behind a mailbox for the window (the list state's rule), the
// base test of whether a message belongs to one, withdrawing notifications of mail read elsewhere, and the store
// sides of ServerCounts and MailboxCounts.

#include "mail/store/MailStore.h"
#include "mail/store/Workspaces.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MailNotifier.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/StoredMessages.h"

#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

bool isSpamOrTrash(MailFolder::Role r) { return r == MailFolder::Role::spam || r == MailFolder::Role::trash; }

} // namespace

bool starredIn(const MailMessage &message, MailFolder::Role role) { return message->isFlagged && !isSpamOrTrash(role); }

bool MailStore::belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const
{
    using K = Mailbox::Kind;
    if (mailbox.kind() == K::folder)
        return message->folderID == mailbox.id();
    if (mailbox.kind() == K::scheduled)
        return message->folderID == QLatin1String("scheduled");
    const MailFolder *folder = m_directory.folderIndex().byID(message->folderID);
    if (!folder)
        return false;
    bool fromVIP = false;
    if (mailbox.kind() == K::vip) {
        const QString sender = message->from->email.toLower();
        fromVIP = !sender.isEmpty() && m_preferences && m_preferences->vipSenders().contains(sender);
    }
    return belongsToMailbox(mailbox, message, *folder, fromVIP);
}

bool MailStore::belongsToMailbox(const Mailbox &mailbox, const MailMessage &message, const MailFolder &folder,
                                 bool fromVIP) const
{
    using K = Mailbox::Kind;
    switch (mailbox.kind()) {
    case K::folder: return message->folderID == mailbox.id();
    case K::scheduled: return message->folderID == QLatin1String("scheduled");
    case K::label: return !isSpamOrTrash(folder.role) && m_labels->hasLabel(message, mailbox.id());
    case K::all: return folder.role == mailbox.role();
    case K::smartFolder: {
        if (isSpamOrTrash(folder.role))
            return false;
        const auto matcher = m_smart->smartMatcher(mailbox.id());
        return matcher && matcher->matches(message, m_smart->smartRuleContext());
    }
    case K::allInboxes: return folder.role == MailFolder::Role::inbox && workspaces().isInAllInboxes(message.accountID());
    case K::starred: return starredIn(message, folder.role);
    case K::snoozed: return folder.isSnoozeFolder();
    case K::vip:
        return fromVIP
            && (folder.role == MailFolder::Role::inbox || folder.role == MailFolder::Role::archive
                || folder.role == MailFolder::Role::custom);
    }
    return false;
}

void MailStore::cleanUpNotifications()
{
    if (!m_notifier)
        return;
    QHash<QString, QString> unread;
    for (const QString &folderID : m_folderSyncState.loadedFolders()) {
        if (m_messages.tally(folderID).unread == 0)
            continue;
        for (Slot s : m_messages.inFolder(folderID))
            if (const MailMessage &m = m_messages.at(s); m->isUnread)
                unread.insert(m.id(), folderID);
    }
    m_notifier->withdraw(unread, m_folderSyncState.loadedFolders());
}

// ---- unread counts, badges and names (MailboxCounts) ----

} // namespace qb
