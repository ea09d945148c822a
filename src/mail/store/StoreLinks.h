#pragma once

// What owners ask of each other and of the store beside committing the
// stored messages (MessageCommits.h). Each says who implements it; an owner
// tested alone hands in a stand-in. An owner that only announces a change
// emits it through StoreSignals itself.

#include <QCoro/QCoroTask>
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

enum class ListChange;
struct FolderTally;
struct ListHeaders;
struct MailAccount;
class MailFolder;
class MailMessage;
struct OutgoingMessage;
class Mailbox;
struct RemoteFolder;
struct Snooze;

// Holds `folderIDs` as changing while `operation` writes to their server,
// so that listings meanwhile leave the local change be (the store).
class UnderwayWrites {
public:
    virtual QCoro::Task<void> whileUnderway(QStringList folderIDs, std::function<QCoro::Task<void>()> operation) = 0;

protected:
    ~UnderwayWrites() = default;
};

// Whether a message is in a mailbox by the mailbox's own rule (its folder,
// All Inboxes, a smart folder; OrderedLists).
class MailboxMembership {
public:
    virtual bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const = 0;

protected:
    ~MailboxMembership() = default;
};

// The memoised lists are let go of, to be made again when next asked: a
// change they can't see in the revisions they are keyed by (reminders, the
// workspace's accounts) makes them stale (ListRevisions).
class ListForgets {
public:
    virtual void forgetLists() = 0;

protected:
    ~ListForgets() = default;
};

// The snoozes changed: snoozed mail may show in its inbox, which the
// ordered lists' key does not cover (ListRevisions).
class SnoozeTells {
public:
    virtual void snoozesChanged() = 0;

protected:
    ~SnoozeTells() = default;
};

// The account's folders as its server listed them (an empty listing keeps
// the ones there were, and the mail of folders gone leaves), and the whole
// folder list set anew (DirectoryChanges).
class FolderLists {
public:
    virtual void takeListedFolders(const QList<RemoteFolder> &listed, const QString &accountID) = 0;
    virtual void setFolders(QList<MailFolder> folders) = 0;

protected:
    ~FolderLists() = default;
};

// A real change of the list state (the mailbox, the selection, a filter, the
// pins), for the store to tell the window; the list state is built by the
// store and knows nothing of its properties.
class ListTells {
public:
    virtual void listChanged(ListChange change) = 0;

protected:
    ~ListTells() = default;
};

// The accounts as changed, and what a removed one leaves behind: its
// folders (`folderIDs`), messages, status and totals (DirectoryChanges).
class AccountLists {
public:
    virtual void setAccounts(QList<MailAccount> accounts) = 0;
    virtual void forgetAccount(const QString &accountID, const QSet<QString> &folderIDs) = 0;

protected:
    ~AccountLists() = default;
};

// After an account's inbox was checked, its other folders in view and Sent
// are counted and those whose counts moved listed again: the store holds the
// counts and the listings, so the watches ask it.
class BeyondInbox {
public:
    virtual QCoro::Task<void> checkBeyondInbox(QString accountID) = 0;

protected:
    ~BeyondInbox() = default;
};

// How many messages a mailbox's ordered list holds and how many are unread,
// without making the list; and whether the counts wait (only the first
// page is in, before the inboxes are).
class ListedTallies {
public:
    virtual FolderTally listedTally(const Mailbox &mailbox) = 0;
    virtual bool countsWait() const = 0;

protected:
    ~ListedTallies() = default;
};

} // namespace qb
