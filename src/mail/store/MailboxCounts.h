#pragma once

#include "core/SettingOptions.h"
#include "mail/model/Mailbox.h"
#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class ListedTallies;
struct FolderTally;
class FolderIndex;
class FolderSyncState;
class ListState;
class MailLabels;
class SmartInboxCounts;
class StoreDirectory;
class Workspaces;

// What the sidebar, the list and the window title show of a mailbox: its
// unread count, total and badge, its name and title, and whether it is
// loading. Counts come from the per-folder tallies the message table keeps
// and the servers' counts, not from a walk over the messages, except for
// the mailboxes no folder holds whole (labels, smart folders, starred, VIPs),
// whose members are counted (kept across changes where they can be).
class MailboxCounts {
public:

    // All but the host outlive the counts; the folders are the directory's.
    // The scope and the folders behind a mailbox are the list state's; All
    // Inboxes' members the workspaces'.
    // The Smart Inbox's counts of a mailbox that shows it are asked of
    // `smart` only when some categories are left out of the count.
    MailboxCounts(ListedTallies &tallies, const StoredMessages &messages, const StoreDirectory &directory,
                  const FolderSyncState &listing, const MailLabels &labels, const ListState &list,
                  const Workspaces &workspaces, SmartInboxCounts &smart);
    MailboxCounts(const MailboxCounts &) = delete;
    MailboxCounts &operator=(const MailboxCounts &) = delete;

    // Unread: the Smart Inbox's sum when categories are left out, else the
    // stored unread mail or the servers' estimate, whichever is more.
    qint64 unreadCount(const Mailbox &mailbox);
    std::optional<qint64> smartUnreadCount(const Mailbox &mailbox);
    // A folder's unread mail with what the server counts beyond the stored.
    qint64 serverCount(const QString &folderID) const;
    // Stored (unread, total) of a folder, and of every folder holding mail.
    FolderTally loadedInFolder(const QString &folderID) const { return m_messages.tally(folderID); }
    QHash<QString, FolderTally> loadedPerFolder() const;

    // The sidebar: the total, the one number a role shows, and the badge.
    qint64 mailboxTotal(const Mailbox &mailbox);
    qint64 mailboxCount(const Mailbox &mailbox);
    std::optional<QString> mailboxBadge(const Mailbox &mailbox, bool showsTotals);

    // Names, titles and loading state.
    QString mailboxName(const Mailbox &mailbox) const;
    QString mailboxTitle(const Mailbox &mailbox) const;
    bool isLoading(const Mailbox &mailbox) const;

private:
    // The settings the counts read; the defaults without preferences.
    QStringList uncountedCategories() const;
    SpamCount spamCount() const;
    // Empty when there is no such label.
    QString labelName(const QString &labelID) const;

    ListedTallies &m_tallies;
    const StoredMessages &m_messages;
    const StoreDirectory &m_directory;
    const FolderIndex &m_folders;
    const FolderSyncState &m_listing;
    const MailLabels &m_labels;
    const ListState &m_list;
    const Workspaces &m_workspaces;
    SmartInboxCounts &m_smart;
};

} // namespace qb
