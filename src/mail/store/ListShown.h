#pragma once

// What the list state reads of those around it and tells of its changes:
// the lists the store shows, and the reading and the search, which are
// built over the list state and attach themselves to it. Also what the
// Smart Inbox keeps up of the store's lists, and the counts and membership
// the lists answer.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

namespace qb {

class MailMessage;
class Mailbox;
struct Conversation;
struct FolderTally;
enum class ListChange;

// What the list shows: the store's ordered lists and conversations of a
// mailbox (built from the table and the list state's filters, memoised in
// the list memos), and the revisions they are built from. OrderedLists
// implements it.
class ListShown {
public:
    virtual QList<MailMessage> orderedMessages(const Mailbox &mailbox) = 0;
    virtual QList<Conversation> conversations(const Mailbox &mailbox) = 0;
    // The conversations as the list shows them: a grouping at length goes to
    // a worker, and until it comes the last list made stands in (the
    // visible messages each alone before any).
    virtual QList<Conversation> listedConversations(const Mailbox &mailbox) = 0;
    virtual QList<MailMessage> visibleMessages(const Mailbox &mailbox) = 0;
    // Whether the stored message of an id stands in the mailbox's ordered
    // list now; asked of the list as it is when called.
    virtual std::function<bool(const QString &id)> listedNow(const Mailbox &mailbox) = 0;
    // The same asked of the message in a live slot, where the list tells it
    // by the slot alone (no look-up by id); an empty function elsewhere.
    virtual std::function<bool(qint32 slot)> listedNowAt(const Mailbox &) { return {}; }
    // The conversation of `id` in the selected mailbox's grouping while the
    // grouping is current; none otherwise.
    virtual std::optional<Conversation> cachedConversation(const QString &id) = 0;
    virtual QString focusMessageID(const QList<MailMessage> &messages) const = 0;
    virtual bool isInMailbox(const Mailbox &mailbox, const MailMessage &message) const = 0;
    // Bumped when the listed messages, or their read marks, change.
    virtual quint64 listRevision() const = 0;
    virtual quint64 readRevision() const = 0;
    // Bumped when what the conversations are grouped from changes (a flag
    // change leaves it).
    virtual quint64 groupingRevision() const = 0;

protected:
    ~ListShown() = default;
};

// A real change of the list state (the mailbox, the selection, a filter, the
// pins), for the window to be told; the list state knows nothing of the
// store's properties. OrderedLists implements it: a grouping of a mailbox
// no longer shown stops before the window hears of the change.
class ListTells {
public:
    virtual void listChanged(ListChange change) = 0;
    // A move's change and the choice of the selection after it are done.
    virtual void moveEnded() {}

protected:
    ~ListTells() = default;
};

// The read state, as the list state moves the selection and opens messages.
class ListReading {
public:
    // The selection changed: messages waiting to be read once left are read.
    virtual void readLeftMessages() = 0;
    // Opened messages are read after the delay (`inWindow`: in a window of their own).
    virtual void readAfterOpen(const QStringList &ids, bool inWindow) = 0;
    // The neighbour opened as the selected messages left the list: read as
    // opened in the list, but a read at once waits for the loop's next turn,
    // so the window shows the move before this second change is made.
    virtual void readAfterMove(const QStringList &ids) = 0;
    virtual void cancelDelayedRead() = 0;

protected:
    ~ListReading() = default;
};

// The search, which narrows the list.
class ListSearch {
public:
    virtual const QString &query() const = 0;
    virtual void clearQuery() = 0;
    // Another mailbox was chosen: the search is cleared, a smart folder asked of the servers.
    virtual void mailboxChosen(const Mailbox &mailbox) = 0;

protected:
    ~ListSearch() = default;
};

// The store's lists as the Smart Inbox's decisions move: the ordered lists
// follow a change message by message along with its counts, and the lists
// that read the decisions are dropped. OrderedLists implements it.
class SmartLists {
public:
    // `stored`: the slots of those of `ids` still stored, looked up once for
    // every list that follows them (at a million messages each look-up by
    // id text waits on memory).
    virtual void carryOrders(const QSet<QString> &ids, const std::vector<qint32> &stored) = 0;
    virtual void rekeyOrders() = 0;
    // Drops the memoised lists that read the decisions of these messages.
    virtual void forgetSmartLists(const QSet<QString> &ids) = 0;

protected:
    ~SmartLists() = default;
};

// Whether a message is in a mailbox by the mailbox's own rule (its folder,
// All Inboxes, a smart folder; OrderedLists).
class MailboxMembership {
public:
    virtual bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const = 0;

protected:
    ~MailboxMembership() = default;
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
