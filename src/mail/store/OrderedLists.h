#pragma once

#include "core/SettingsArea.h"
#include "mail/model/MailCategory.h"
#include "mail/model/Mailbox.h"
#include "mail/store/ListShown.h"

#include <QHash>
#include <QObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace qb {

class ConversationGroups;
class FollowUps;
class ListRevisions;
class ListState;
class MailFolder;
class MailLabels;
class ScheduledSends;
class Searches;
class SmartInbox;
class Snoozes;
class StoreDirectory;
class StoredMessages;
class StorePreferences;
class StoreSignals;
class Workspaces;
struct FolderTally;
struct GroupingInputs;
struct SlotChanges;
struct GroupingScope;
struct ListMemos;
struct ListOrderEntry;
struct OrderKey;
namespace store {
struct AccountScope;
struct SmartFilter;
} // namespace store
namespace conversationgroups {
struct Build;
} // namespace conversationgroups

// The ordered lists of the mailboxes, their visible (filtered) forms and
// conversations, memoised in the list memos and kept in order across
// changes; the counts of what a list holds, and whether a message is in a
// mailbox by the mailbox's rule. Built by the store before the list state,
// which reads its lists; the owners built after it that its lists read
// (the list state's filters, the search, the Smart Inbox and workspaces,
// the scheduled sends and follow-ups) are attached once built.
class OrderedLists final : public QObject,
                           public ListShown, public SmartLists, public ListedTallies, public MailboxMembership,
                           public ListTells {
public:
    using Slot = qint32;   // StoredMessages::Slot
    using SmartFilter = store::SmartFilter;
    using AccountScope = store::AccountScope;

    // `showsFirstPage`: the store's flag, true while only the first page is in.
    OrderedLists(StoreSignals &storeSignals, ListRevisions &revisions, StoredMessages &messages,
                 const StoreDirectory &directory, StorePreferences *preferences, MailLabels &labels,
                 const bool &showsFirstPage);
    ~OrderedLists();
    // The owners built after the lists that the lists read.
    void attach(ListState &listState, Searches &search, ScheduledSends &scheduled, FollowUps &followUps,
                Snoozes &snoozing, SmartInbox &smart, Workspaces &workspaces);

    // ---- ordered and visible lists ----
    QList<MailMessage> orderedMessages(const Mailbox &mailbox) override;
    // How many messages the ordered list holds, and how many of them are
    // unread, without making the list.
    FolderTally listedTally(const Mailbox &mailbox) override;
    // While only the first page is in, the counts wait for the inboxes.
    bool countsWait() const override { return m_showsFirstPage; }
    // Whether the stored message of an id stands in the ordered list, as
    // the list is now (a carried list answers from its keys).
    std::function<bool(const QString &id)> listedNow(const Mailbox &mailbox) override;
    std::function<bool(qint32 slot)> listedNowAt(const Mailbox &mailbox) override;
    bool isInMailbox(const Mailbox &mailbox, const MailMessage &message) const override;
    std::optional<QSet<QString>> inboxCopyKeys(const Mailbox &mailbox, const QList<MailMessage> &messages) const;
    QList<MailMessage> visibleMessages(const Mailbox &mailbox) override;
    // A visible list about to be held for long (a whole selection): what the
    // store keeps of it is copied away from the GUI thread and taken as its
    // own, so that the next change brings it up to date in place instead of
    // copying every message on the GUI thread.
    void unshareKeptLists(const Mailbox &mailbox);
    QList<MailMessage> filterMessages(const Mailbox &mailbox);
    std::optional<SmartFilter> smartCategory(const Mailbox &mailbox) const;
    QList<MailMessage> applySmartFilter(const QList<MailMessage> &messages, const Mailbox &mailbox,
                                        const std::optional<SmartFilter> &filter);
    // Ordered lists kept in order across changes instead of sorted again.
    const ListOrderEntry *orderEntry(const Mailbox &mailbox) { return orderEntry(mailbox, false); }
    // Whether the mailbox's ordered list is kept, current, without making it.
    bool keepsOrderOf(const Mailbox &mailbox) const;
    OrderKey orderKey(const Mailbox &mailbox) const;
    bool carriesOrder(const Mailbox &mailbox, const OrderKey &key) const;
    void carryOrders(const QSet<QString> &ids, const std::vector<Slot> &stored) override;
    // Carries the lists a change left owed (those not shown); every read of a
    // kept list does it first.
    void settleOrders();
    void settleOrder(const Mailbox &mailbox);
    bool owesOrders() const { return m_owed != nullptr; }
    // `stored`: the slots of the changed messages still stored.
    void carryListedCounts(const std::vector<Slot> &stored);
    void rekeyOrders() override;
    // Drops the memoised lists that read the decisions of these messages.
    void forgetSmartLists(const QSet<QString> &ids) override;
    QList<MailMessage> orderedInCategory(const Mailbox &mailbox, MailCategory category);
    // The rows a kept category's list has moved or written to follow changes,
    // in this process: what following a change costs, told apart from time.
    static quint64 categoryRowsMoved();
    // The kept lists carried through a change (each list once a carrying),
    // in this process: what following changes costs, told apart from time.
    static quint64 listsCarried();
    // The slots gathered for a mailbox's first list that had to be sorted
    // (not merged from folders' ordered members), in this process.
    static quint64 candidateSlotsSorted();
    QList<MailMessage> smartFiltered(const QList<MailMessage> &messages, const Mailbox &mailbox,
                                     const std::optional<SmartFilter> &filter, bool inCategory);
    static QString messageKey(const MailMessage &message);
    bool messageMatches(const MailMessage &message, const QStringList &foldedWords,
                        const std::optional<QString> &sender) const;
    static bool messageInvolves(const MailMessage &message, const QString &address);
    // The revisions the lists are made from (ListRevisions).
    quint64 listRevision() const override;
    quint64 groupingRevision() const override;
    quint64 readRevision() const override;

    // ---- what a mailbox holds ----
    bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const override;
    // The same rule with the message's folder already looked up; `fromVIP`:
    // its sender is a VIP (asked only of the VIP mailbox).
    bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message, const MailFolder &folder,
                          bool fromVIP) const;
    // Whether the message was snoozed from its inbox.
    bool isSnoozedFromInbox(const MailMessage &message) const;

    // ---- conversations ----
    QList<Conversation> conversations(const Mailbox &mailbox) override;
    // The conversations the message list shows. When bringing the grouping
    // up to date would thread many messages (a list's first look, the rest
    // of the mail coming in at start), the list is grouped on a worker and,
    // until its groups come, the last list handed out of the mailbox stands
    // in, else its visible messages each alone; `listsForgotten` tells when
    // they came (`groupingsTaken` counts them).
    QList<Conversation> listedConversations(const Mailbox &mailbox) override;
    // The same, but nothing while a first grouping is under way with no
    // last list to stand in: the caller lists the visible messages as they
    // are, rather than a conversation made for each (a long folder's
    // first look).
    std::optional<QList<Conversation>> groupedConversations(const Mailbox &mailbox);
    // From how many messages to thread a list is grouped on a worker.
    void setGroupsOnWorkerFrom(qsizetype messages) { m_groupsOnWorkerFrom = messages; }
    bool isGroupingOnWorker() const { return bool(m_groupingOnWorker) || m_groupingDue.has_value(); }
    // After a long grouping taken in or let go of: the pages freed go back
    // once the list stood a while with no grouping under way.
    void givePagesBackLater();
    quint64 groupingsTaken() const { return m_groupingsTaken; }
    std::optional<Conversation> cachedConversation(const QString &id) override;
    // The first of `rows` (the mailbox's conversations as just listed) that
    // holds one of `ids`, or -1; told from the grouping without a walk over
    // the rows when it can be, else none.
    std::optional<qsizetype> firstListedRowHolding(const Mailbox &mailbox, const QList<Conversation> &rows,
                                                   const QSet<QString> &ids) const;
    // What tells `rows` (as above) apart from every other list handed out
    // while it stands, or 0; a list cut from it asks for rows by it.
    quint64 listedSerialOf(const Mailbox &mailbox, const QList<Conversation> &rows) const;
    // Every row of the list handed out as `serial` holding one of `ids`,
    // ascending, each once; told from the grouping while that list stands, else none.
    std::optional<std::vector<qsizetype>> listedRowsHolding(const Mailbox &mailbox, quint64 serial,
                                                            const QSet<QString> &ids) const;
    // The visible messages whose slots the grouping's inputs looked up one by
    // one, in this process: what a regrouping costs, told apart from time.
    static quint64 shownMessagesLookedUp();
    // What the grouping of a list reads besides the table.
    // `before`: the inputs last read of the same list, the accounts
    // followed from them where the shown slots only gained (into `accounts`).
    // `sinceBefore` gets what `shown` gained and lost against `before`'s, when told.
    void groupingInputs(const Mailbox &mailbox, const QList<MailMessage> &visible, GroupingScope &scope,
                        std::vector<Slot> &shown, const GroupingInputs *before = nullptr,
                        QSet<QString> *accounts = nullptr, std::optional<SlotChanges> *sinceBefore = nullptr) const;
    // The accounts of the slots `shown` followed from `before`'s, when that
    // can be told cheaply; `changes`: what they gained and lost since, if told.
    bool accountsFollowing(const GroupingInputs &before, const std::optional<SlotChanges> &changes,
                           const std::vector<Slot> &shown, QSet<QString> &accounts) const;
    // The same, read once while the lists stand (forgotten with them).
    std::shared_ptr<const GroupingInputs> groupingInputsOf(const Mailbox &mailbox, const QList<MailMessage> &visible);
    // The same when fewer than `most` messages are to be threaded again, else none.
    std::optional<QList<Conversation>> groupWithin(const Mailbox &mailbox, const GroupingInputs &inputs, qsizetype most);
    void groupOnWorker(const Mailbox &mailbox, const GroupingScope &scope, const std::vector<Slot> &shown);
    // The worker's build prepared a turn later, out of the event that first lists the mailbox.
    void groupOnWorkerLater(const Mailbox &mailbox);
    void groupDueOnWorker();
    QString focusMessageID(const QList<MailMessage> &messages) const override;
    // A change of the list state, told to the window; another mailbox shown
    // first stops what a worker threads for a list no longer shown.
    void listChanged(ListChange change) override;
    void moveEnded() override;
    // The kept groupings, which the restore and save take in and read.
    ConversationGroups &conversationGroups() { return m_conversationGroups; }
    const ConversationGroups &conversationGroups() const { return m_conversationGroups; }

private:
    // What every mailbox's key reads alike, read once for many mailboxes.
    struct KeyShare {
        quint64 revision = 0;
        quint64 labels = 0;
        quint64 reads = 0;
        QStringList pins;
        std::optional<QSet<QString>> scope;
        bool searching = false;
        QStringList leftOut;
        bool snoozedShown = false;
    };
    KeyShare keyShare() const;
    // `listing`: a list made anew holds its members' messages in order too,
    // each handle copied while the walk over the candidates reads its box.
    const ListOrderEntry *orderEntry(const Mailbox &mailbox, bool listing);
    // `owes`: lists not shown are left owed; `only`: just these lists.
    void carryOrdersOf(const QSet<QString> &ids, const std::vector<Slot> &stored, bool owes, const QSet<Mailbox> *only);
    void settleOrdersLater();
    void settleOwed(const QSet<Mailbox> &lists);
    OrderKey orderKey(const Mailbox &mailbox, const KeyShare &share) const;
    void selectedMailboxChanged(const Mailbox &shown);
    std::vector<Slot> candidateSlots(const Mailbox &mailbox, bool searching) const;
    QList<MailMessage> scheduledList() const;
    ListState &listState() const { return *m_listState; }
    const StoreDirectory &directory() const { return m_directory; }
    Searches &search() const { return *m_search; }
    const Workspaces &workspaces() const { return *m_workspaces; }

    StoreSignals &m_signals;
    ListRevisions &m_revisions;
    ListMemos &m_memos;
    StoredMessages &m_messages;
    const StoreDirectory &m_directory;
    SettingsPointer<StorePreferences> m_preferences;
    MailLabels *m_labels = nullptr;
    const bool &m_showsFirstPage;
    // The tallies listedTally counted by walking a list, kept while no member
    // changed (made when first asked for).
    struct WalkedTallies;
    std::unique_ptr<WalkedTallies> m_walked;
    std::unique_ptr<ConversationGroups> m_heldConversationGroups;
    ConversationGroups &m_conversationGroups = *m_heldConversationGroups;
    // The grouping under way on a worker, and what it was prepared under.
    std::shared_ptr<conversationgroups::Build> m_groupingOnWorker;
    std::optional<Mailbox> m_groupingDue;
    QTimer *m_groupingDueTimer = nullptr;
    QTimer *m_pagesBackTimer = nullptr;
    // A change's ids and slots, and the lists not yet carried through it.
    struct OwedOrders {
        QSet<QString> ids;
        std::vector<Slot> stored;
        QSet<Mailbox> lists;
    };
    std::unique_ptr<OwedOrders> m_owed;
    QTimer *m_settleTimer = nullptr;
    qsizetype m_groupsOnWorkerFrom = 2000;
    quint64 m_groupingsTaken = 0;

    // Attached once built (see attach).
    ListState *m_listState = nullptr;
    Searches *m_search = nullptr;
    ScheduledSends *m_scheduled = nullptr;
    FollowUps *m_followUps = nullptr;
    Snoozes *m_snoozing = nullptr;
    SmartInbox *m_smart = nullptr;
    Workspaces *m_workspaces = nullptr;
};

} // namespace qb
