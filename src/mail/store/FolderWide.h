#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/model/Mailbox.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/WritePacer.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/StoreGround.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class ActionWrites;
class BackgroundTasks;
class FolderSyncState;
class ListState;
class MailboxCounts;
class Notices;
class ReadState;
class ServerCounts;
class StoreDirectory;
class StoredMessages;
namespace store {
struct StoreHooks;
}

// Actions on whole folders: marking a mailbox read and emptying Trash or
// Spam. Unlike message actions the server goes first: local messages change
// only after it took the command; nothing is kept for a retry. Marking read
// can be undone for the stored messages it changed; emptying cannot. The
// callers ask the user before they call in.
class FolderWide {
public:
    using Change = MessageCommits::Change;

    // What `ground` holds outlives the owner. A write the server didn't take
    // is reported on the ground's notices (its sound through `hooks`), after
    // the pacing of `actionWrites`. The folders' counts are read from the
    // ground's listing state; an emptied folder's total there is 0, and a
    // folder the server marked all read counts no unread mail there. The
    // selection of `list` keeps only stored messages. Undo of a mark goes on
    // `actionWrites`; what is unread and the mailboxes' names are the
    // `counts`'. Messages marked read on the server with their folder have no
    // read waiting in `reads`; a folder written to has its counts asked of
    // `serverCounts` again, in the ground's background. The folders written
    // count as changing on their servers (the ground's changes underway)
    // while the write runs.
    FolderWide(MessageCommits &changes, const StoreGround &ground, const store::StoreHooks &hooks, ListState &list,
               ActionWrites &actionWrites, MailboxCounts &counts, ReadState &reads, ServerCounts &serverCounts);
    ~FolderWide();
    FolderWide(const FolderWide &) = delete;
    FolderWide &operator=(const FolderWide &) = delete;

    // Told of each folder written whole on its server (account id, folder id).
    std::function<void(const QString &accountID, const QString &folderID)> massChanged;

    // Not for Sent and Drafts, nor a mailbox with nothing unread.
    bool canMarkAllRead(const Mailbox &mailbox);
    QCoro::Task<void> markAllRead(Mailbox mailbox);
    // The selected folder when it has the role, else all folders of the role.
    Mailbox roleMailbox(MailFolder::Role role) const;
    // The Trash or Spam folders of the mailbox.
    QList<MailFolder> foldersToEmpty(const Mailbox &mailbox) const;
    // What emptying takes away: the server's count where it knows more.
    qint64 countToEmpty(const Mailbox &mailbox) const;
    QCoro::Task<void> emptyFolder(Mailbox mailbox);
    // True when the server took it.
    QCoro::Task<bool> empty(MailFolder folder);

private:
    QCoro::Task<bool> writeWholeFolder(MailFolder folder, WritePacer::Body body, QString what, QString operation);
    void tellNotSignedIn(const MailFolder &folder, const QString &what);
    QCoro::Task<void> markUnloaded(QList<QPair<QString, MailSession::UIDs>> unloaded, bool unread);
    void folderWriteLanded(const MailFolder &folder);

    MessageCommits &m_changes;
    StoreGround m_ground;
    const store::StoreHooks &m_hooks;
    ListState &m_list;
    ActionWrites &m_actionWrites;
    MailboxCounts &m_counts;
    ReadState &m_reads;
    ServerCounts &m_serverCounts;
    // Gone with the owner: an action that resumes after an await checks this first.
    std::shared_ptr<FolderWide *> m_alive;
};

} // namespace qb
