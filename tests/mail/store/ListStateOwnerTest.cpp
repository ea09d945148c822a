// The list state on its own, over scripted lists, reading and search: each setter tells
// once and only on a real change, a new mailbox starts the list afresh,
// stepping stays inside the list, the selection moves to a neighbour
// when the selected messages leave, and which folders lie behind a mailbox.

#include "StoreFixture.h"

#include "mail/store/StoreDirectory.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {


// The list as the store would show it: message ids, grouped into rows when grouping.
struct ScriptedList final : ListShown {
    // Holds a reference, so the messages must outlive the list. The rows name ids only; contents
    // are looked up on each call, so an update to a stored message shows in the next answer.
    explicit ScriptedList(const StoredMessages &messages) : messages(messages) {}
    // The counted way to the rows. Tests set the counter to 0 and then check whether the list
    // state had to group or managed without.
    QList<Conversation> conversations(const Mailbox &mailbox) override
    {
        ++groupings;
        return listedConversations(mailbox);
    }
    // The rows as listed: no grouping asked for.
    QList<Conversation> listedConversations(const Mailbox &) override
    {
        QList<Conversation> out;
        for (const QStringList &row : std::as_const(rows)) {
            Conversation c;
            // A row must have at least one id, and each id must be stored, as the lookups here are
            // dereferenced unchecked.
            c.id = row.first();
            for (const QString &m : row)
                c.messages.append(*messages.find(m));
            out.append(c);
        }
        return out;
    }
    // The rows flattened in order. The mailbox is ignored throughout, so every mailbox shows the
    // same rows until a test changes them.
    QList<MailMessage> visibleMessages(const Mailbox &) override
    {
        QList<MailMessage> out;
        for (const QStringList &row : std::as_const(rows))
            for (const QString &m : row)
                out.append(*messages.find(m));
        return out;
    }
    QList<MailMessage> orderedMessages(const Mailbox &mailbox) override { return visibleMessages(mailbox); }
    // The ids are collected now and captured by value, so the returned function keeps answering
    // for the rows as they were, even after some are removed.
    std::function<bool(const QString &id)> listedNow(const Mailbox &mailbox) override
    {
        QSet<QString> listed;
        for (const MailMessage &m : visibleMessages(mailbox))
            listed.insert(m.id());
        return [listed](const QString &id) { return listed.contains(id); };
    }
    // Offers nothing from a cache, so a conversation the list state has without grouping must be
    // one it held on to itself.
    std::optional<Conversation> cachedConversation(const QString &) override { return std::nullopt; }
    // The last message stands for its row, which is why the row of 2 and 3 is answered with 3 in
    // the tests. The list must not be empty.
    QString focusMessageID(const QList<MailMessage> &list) const override { return list.last().id(); }
    bool isInMailbox(const Mailbox &, const MailMessage &) const override { return true; }
    quint64 listRevision() const override { return 0; }
    quint64 readRevision() const override { return 0; }
    // The one revision a test can move: raising it says that something the grouping reads has
    // changed. The list and read revisions stay at 0.
    quint64 groupingRevision() const override { return revision; }

    const StoredMessages &messages;
    QList<QStringList> rows;
    int groupings = 0;   // the lists grouped when asked
    quint64 revision = 0;
};

// The read state and the search as the list state calls them.
struct CalledReading final : ListReading {
    void readLeftMessages() override { ++leftRead; }
    void readAfterOpen(const QStringList &ids, bool) override { readAfterOpen_.append(ids); }
    void readAfterMove(const QStringList &ids) override { readAfterMove_.append(ids); }
    void cancelDelayedRead() override { ++delayedReadsCancelled; }
    int leftRead = 0;
    QList<QStringList> readAfterOpen_;
    QList<QStringList> readAfterMove_;
    int delayedReadsCancelled = 0;
};
struct CalledSearch final : ListSearch {
    const QString &query() const override { return text; }
    void clearQuery() override { text.clear(); }
    void mailboxChosen(const Mailbox &mailbox) override { chosen.append(mailbox); }
    QString text;
    QList<Mailbox> chosen;
};

// The fixture is itself the receiver of the list state's tells and forgets, recording the first in
// order and counting the second. Member order matters: the messages come before the scripted list
// that refers to them, and the list state comes last, so it is destroyed before what it was given.
class ListStateOwnerTest : public StoreTest, public ListTells, public ListForgets {
protected:
    void listChanged(ListChange change) override { told.append(change); }
    void forgetLists() override { ++forgets; }
    StoredMessages messages;
    std::unique_ptr<StoreDirectory> directory;
    StoreTuning tuning;
    QList<ListState::Change> told;
    int forgets = 0;
    ScriptedList shown{messages};
    CalledReading reads;
    CalledSearch search;
    // Short names for the fakes' own fields. They are references, so clearing one in a test clears
    // the record itself.
    int &leftRead = reads.leftRead;
    QString &query = search.text;
    QList<Mailbox> &chosen = search.chosen;
    QList<QStringList> &readAfterOpen = reads.readAfterOpen_;
    int &delayedReadsCancelled = reads.delayedReadsCancelled;
    QList<QStringList> &rows = shown.rows;
    std::unique_ptr<ListState> list;

    void SetUp() override
    {
        StoreTest::SetUp();
        directory = std::make_unique<StoreDirectory>(prefs.get());
        directory->setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                               makeFolder("a/Sent", "a", MailFolder::Role::sent)});
        // Odd UIDs are unread: 1, 3 and 5 are unread, 2 and 4 are read.
        for (quint32 uid = 1; uid <= 5; ++uid)
            messages.append(makeMessage("a/INBOX", uid, "a", uid, [&](MailMessageFields &f) { f.isUnread = uid % 2; }));
        // Four rows for five messages: 2 and 3 share one. Grouped, the last row has index 3; one
        // message a row, it has index 4.
        rows = {{id(1)}, {id(2), id(3)}, {id(4)}, {id(5)}};
        list = std::make_unique<ListState>(*this, *this, shown, messages, *directory, tuning);
        list->setReading(&reads);
        list->setSearch(&search);
    }

    static QString id(int uid) { return "a/INBOX|" + QString::number(uid); }
    // Takes out the whole row, not just the member: removing 2 takes 3 along.
    void removeRow(const QString &member)
    {
        rows.removeIf([&](const QStringList &row) { return row.contains(member); });
    }
};

// Telling and dropping the cached lists follow different rules: a setter tells only when the value
// changes, but drops the lists on every call.
TEST_F(ListStateOwnerTest, EachSetterTellsOnceAndOnlyOnARealChangeAndDropsTheListsEveryTime)
{
    struct Case {
        const char *name;
        ListState::Change change;
        std::function<void(ListState &)> set;
    };
    // The cases run in turn on one list with no reset between them, so each must set a value that
    // differs from what the list holds by then. The selection comes before unread only for the
    // same reason: its drops depend on that switch.
    const QList<Case> cases = {
        {"mailbox", ListState::Change::selectedMailbox, [](ListState &l) { l.setSelectedMailbox(Mailbox::starred()); }},
        {"selection", ListState::Change::selection, [](ListState &l) { l.setSelection({id(2)}); }},
        {"unread only", ListState::Change::showsUnreadOnly, [](ListState &l) { l.setShowsUnreadOnly(true); }},
        {"attachments only", ListState::Change::showsAttachmentsOnly, [](ListState &l) { l.setShowsAttachmentsOnly(true); }},
        {"grouping", ListState::Change::groupsConversations, [](ListState &l) { l.setGroupsConversations(false); }},
        {"sender", ListState::Change::senderFilter,
         [](ListState &l) { l.setSenderFilter(SenderFilter{"ann@example.com", false, "Ann"}); }},
        {"scope", ListState::Change::accountScope, [](ListState &l) { l.setAccountScope(store::AccountScope::ofAccount("a")); }},
        {"smart filter", ListState::Change::smartFilter, [](ListState &l) { l.setSmartFilter(store::SmartFilter::needsReply()); }},
        {"pins", ListState::Change::pins, [](ListState &l) { l.setPins({"a|<1@x>"}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const int forgetsBefore = forgets;
        c.set(*list);
        // The same value a second time: no second tell is expected, yet the lists must be dropped
        // again.
        c.set(*list);
        EXPECT_EQ(told, QList<ListState::Change>{c.change});
        // The lists read every one of these except the selection, which drops them only while unread only.
        if (c.change != ListState::Change::selection) {
            // At least one drop for each of the two calls; a setter may drop them more often.
            EXPECT_GE(forgets - forgetsBefore, 2);
        }
    }
}

TEST_F(ListStateOwnerTest, AChangedSelectionReadsTheMessagesLeftAndForgetsWhatWasOpenForReading)
{
    // Message 4 is noted as open for reading without being selected. The change of selection that
    // follows must forget it.
    list->noteReading(id(4));
    list->setSelection({id(1)});
    EXPECT_EQ(leftRead, 1);
    EXPECT_TRUE(list->readingIDs().isEmpty());
    EXPECT_EQ(forgets, 0);   // the lists don't read the selection unless unread only
    list->noteReading(id(4));
    // The selection already is message 1, so this changes nothing: no messages count as left, and
    // 4 stays noted.
    list->setSelection({id(1)});
    EXPECT_EQ(leftRead, 1);
    EXPECT_EQ(list->readingIDs(), QSet<QString>{id(4)});
    list->setShowsUnreadOnly(true);
    const int before = forgets;
    list->setSelection({id(3)});
    EXPECT_EQ(forgets, before + 1);   // a read message kept listed because selected goes when left
    // Opened for reading counts as touching the selection too.
    list->noteReading(id(5));
    EXPECT_TRUE(list->changeTouchesSelection({id(3)}));
    EXPECT_TRUE(list->changeTouchesSelection({id(5)}));
    // Message 4 was forgotten when the selection moved to 3, so a change to it no longer matters
    // here.
    EXPECT_FALSE(list->changeTouchesSelection({id(4)}));
}

TEST_F(ListStateOwnerTest, AnotherMailboxClearsTheSelectionTheFiltersAndTheMessagesKeptWhileUnreadOnly)
{
    list->setShowsUnreadOnly(true);
    list->setSelection({id(2)});
    list->setSenderFilter(SenderFilter{"ann@example.com", false, "Ann"});
    list->setSmartFilter(store::SmartFilter::waiting());
    // Gives the mailbox change something to clear: 2 and 4 are read messages that stay listed
    // although only unread ones are shown.
    list->keepWhileUnreadOnly({id(2), id(4)});
    ASSERT_EQ(list->keptWhileUnreadOnly(), (QSet<QString>{id(2), id(4)}));

    list->selectMailbox(Mailbox::allInboxes());   // already shown: nothing changes
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(list->selection(), QSet<QString>{id(2)});
    EXPECT_EQ(list->keptWhileUnreadOnly().size(), 2);

    told.clear();
    list->selectMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_EQ(chosen, QList<Mailbox>{Mailbox::folder("a/INBOX")});
    EXPECT_TRUE(list->selection().isEmpty());
    EXPECT_TRUE(list->keptWhileUnreadOnly().isEmpty());
    EXPECT_FALSE(list->senderFilter());
    EXPECT_FALSE(list->smartFilter());
    EXPECT_TRUE(list->showsUnreadOnly());   // the switch stays across mailboxes
    // The order is part of what is checked: the mailbox is told first and the selection last,
    // after both filters. Unread only isn't told, as it didn't change.
    EXPECT_EQ(told, (QList<ListState::Change>{ListState::Change::selectedMailbox, ListState::Change::senderFilter, ListState::Change::smartFilter, ListState::Change::selection}));

    // Sent lists no unread-only filter: nothing is kept there.
    list->selectMailbox(Mailbox::folder("a/Sent"));
    // Asked to keep a message while the switch is still on, the list ignores it because of the
    // mailbox.
    list->keepWhileUnreadOnly({id(1)});
    EXPECT_TRUE(list->keptWhileUnreadOnly().isEmpty());
}

// Runs the same steps with four rows and with five. Steps past an end stop at that end and never
// wrap round.
TEST_F(ListStateOwnerTest, SteppingStaysOnTheLastAndFirstRowsAndStartsFromEitherEnd)
{
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "grouped" : "one message a row");
        list->setGroupsConversations(grouped);
        list->setSelection({});
        // With nothing selected, a step forward opens the first row and a step back opens the
        // last.
        list->moveSelection(1);
        EXPECT_EQ(list->selection(), QSet<QString>{id(1)});
        list->setSelection({});
        list->moveSelection(-1);
        EXPECT_EQ(list->selection(), QSet<QString>{id(5)});
        list->moveSelection(1);
        // From the last row, 1 and then 7 more change nothing.
        list->moveSelection(7);
        EXPECT_EQ(list->selection(), QSet<QString>{id(5)});
        EXPECT_EQ(list->selectedRowIndex(), grouped ? 3 : 4);
        // Asking beyond the last row gives nothing, unlike moving, which stays on it.
        EXPECT_FALSE(list->messageAfterSelection(1));
        list->moveSelection(-9);
        EXPECT_EQ(list->selection(), QSet<QString>{id(1)});
        EXPECT_EQ(list->selectedRowIndex(), 0);
    }
    // A grouped row opens all its members, read after the open delay.
    list->setGroupsConversations(true);
    list->setSelection({id(1)});
    // The steps in the loop also opened messages; without clearing, their ids would stand before
    // the one expected here.
    readAfterOpen.clear();
    list->moveSelection(1);
    EXPECT_EQ(list->selection(), (QSet<QString>{id(2), id(3)}));
    EXPECT_EQ(readAfterOpen, QList<QStringList>{(QStringList{id(2), id(3)})});
    ASSERT_TRUE(list->selectedConversation());
    // Both members are selected, and the one to focus is the list's choice: the last, 3.
    EXPECT_EQ(list->selectedMessageID(), id(3));
    // Opening nothing empties the selection and calls off the delayed read. The count of 1 shows
    // that none of the earlier steps had called one off.
    list->openMessage(std::nullopt);
    EXPECT_TRUE(list->selection().isEmpty());
    EXPECT_EQ(delayedReadsCancelled, 1);
}

TEST_F(ListStateOwnerTest, WhenTheSelectedRowLeavesTheNextOneOpensOrElseThePreviousOne)
{
    list->setGroupsConversations(false);
    list->setSelection({id(2)});
    // The removal is passed in as a function so that the list state can look at the rows both
    // before and after it. Afterwards the old row is gone, and with it the place from which to
    // find a neighbour.
    list->advanceAfterMove({id(2)}, [&] { removeRow(id(2)); });
    EXPECT_EQ(list->selection(), QSet<QString>{id(4)});   // the next row: 4 (3 shared 2's row)
    EXPECT_TRUE(list->lastRelocated());
    // Read as opened after a move (on the next turn); an opening after it reads at once.
    EXPECT_EQ(reads.readAfterMove_, QList<QStringList>{QStringList{id(4)}});
    EXPECT_TRUE(readAfterOpen.isEmpty());
    list->openMessage(id(5));
    EXPECT_EQ(readAfterOpen, QList<QStringList>{QStringList{id(5)}});
    EXPECT_EQ(reads.readAfterMove_.size(), 1);

    list->setSelection({id(5)});
    // Left are the rows of 1 and 4. Nothing follows the removed row, so the one above it opens.
    list->advanceAfterMove({id(5)}, [&] { removeRow(id(5)); });
    EXPECT_EQ(list->selection(), QSet<QString>{id(4)});   // the last row left: the one above

    // A selected message that stays keeps the selection to the ones left.
    rows = {{id(1)}, {id(3)}, {id(4)}};
    list->setSelection({id(1), id(3)});
    list->advanceAfterMove({id(1)}, [&] { removeRow(id(1)); });
    EXPECT_EQ(list->selection(), QSet<QString>{id(3)});

    // Not advancing: the selection just empties.
    tuning.advancesAfterMove = false;
    // Message 4 is still listed and would be the neighbour to open, but the setting is off.
    list->advanceAfterMove({id(3)}, [&] { removeRow(id(3)); });
    EXPECT_TRUE(list->selection().isEmpty());

    // Leaving that doesn't take a selected message away changes nothing.
    list->setSelection({id(4)});
    // The function removes nothing, so message 4 is still listed afterwards and stays selected.
    list->advanceAfterMove({id(4)}, [] {});
    EXPECT_EQ(list->selection(), QSet<QString>{id(4)});
}

// The conversation opened after its neighbour left is the one the list
// showed: asked for at once, it comes as it was, without grouping the list
// again, whatever other messages' flags do; once what the grouping reads,
// its members or the selection change, the list is
// grouped again for it.
TEST_F(ListStateOwnerTest, TheConversationOpenedAfterAMoveIsTheOneAsItWasUntilTheListsChange)
{
    // Each case does something between the move and the question for the conversation, and says
    // whether the list must be grouped once more to answer.
    struct Case {
        const char *name;
        std::function<void()> after;
        bool groupsAgain;
    };
    // Changes to the messages carry over from one case to the next, as only the rows and the
    // selection are set up again for each.
    const QList<Case> cases = {
        {"nothing changed", [] {}, false},
        {"what the grouping reads changed", [&] { ++shown.revision; }, true},
        {"another message marked read", [&] {
             // Message 4 isn't in the opened row of 2 and 3, so its flags can't make the held
             // conversation out of date.
             messages.update(*messages.slotOf(id(4)), [](MailMessageFields &f) { f.isUnread = false; });
         }, false},
        {"a member changed", [&] {
             messages.update(*messages.slotOf(id(3)), [](MailMessageFields &f) { f.isFlagged = true; });
         }, true},
        // As opening it does: the grouping reads nothing of it.
        {"a member marked read", [&] {
             // Flipped rather than set, so the flag really changes whatever the earlier cases left
             // behind.
             messages.update(*messages.slotOf(id(3)), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
         }, false},
        {"a member marked read and changed", [&] {
             // The changed subject decides: a read flag alone would have left the held
             // conversation good, but together with another field it may not hide that change.
             messages.update(*messages.slotOf(id(3)), [](MailMessageFields &f) {
                 f.isUnread = !f.isUnread;
                 f.subject += " (edited)";
             });
         }, true},
        {"grouping turned off and on", [&] {
             // The switch ends where it started, yet the conversation held from before must not
             // come back.
             list->setGroupsConversations(false);
             list->setGroupsConversations(true);
         }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rows = {{id(1)}, {id(2), id(3)}, {id(4)}, {id(5)}};
        list->setSelection({id(1)});
        // Message 1 leaves and the next row, 2 and 3, opens. This is the point where the list
        // state holds on to the conversation as it was shown.
        list->advanceAfterMove({id(1)}, [&] { removeRow(id(1)); });
        ASSERT_EQ(list->selection(), (QSet<QString>{id(2), id(3)}));
        c.after();
        // Reset only now, so that grouping done by the move or by the case itself isn't counted.
        shown.groupings = 0;
        const std::optional<Conversation> opened = list->selectedConversation();
        ASSERT_TRUE(opened);
        QStringList members;
        for (const MailMessage &m : opened->messages)
            members.append(m.id());
        EXPECT_EQ(members, (QStringList{id(2), id(3)}));
        EXPECT_EQ(shown.groupings, c.groupsAgain ? 1 : 0);
        // The members as they are stored now, read flag and all.
        for (const MailMessage &m : opened->messages)
            EXPECT_TRUE(m.sharesStorageWith(*messages.find(m.id()))) << m.id().toStdString();
    }
    // Another row chosen: its own conversation, grouped.
    list->setSelection({id(4)});
    shown.groupings = 0;
    // A row of a single message gives no conversation, though the list is grouped once to find
    // that out. The held conversation belongs to another selection and isn't used.
    EXPECT_FALSE(list->selectedConversation());
    EXPECT_EQ(shown.groupings, 1);
}

TEST_F(ListStateOwnerTest, WhereTheSelectionStandsIsReadOffTheRowsAsListedWithoutGroupingThem)
{
    rows = {{id(1)}, {id(2), id(3)}, {id(4)}};
    list->setSelection({id(2), id(3)});
    shown.groupings = 0;
    struct Case {
        int offset;
        std::optional<QString> message;   // a row's last message
    };
    // The selection is the middle row, index 1. Offset -1 gives row 0 and message 1, offset 0 its
    // own last message, 3, and offset 1 gives message 4. Offsets -2 and 2 fall outside the three
    // rows and give nothing.
    for (const Case &c : QList<Case>{{-2, std::nullopt}, {-1, id(1)}, {0, id(3)}, {1, id(4)}, {2, std::nullopt}}) {
        SCOPED_TRACE(c.offset);
        const std::optional<MailMessage> m = list->messageAfterSelection(c.offset);
        EXPECT_EQ(m ? std::optional<QString>(m->id()) : std::nullopt, c.message);
    }
    EXPECT_EQ(list->selectedRowIndex(), 1);
    // Both answers came from listedConversations, which doesn't count as grouping.
    EXPECT_EQ(shown.groupings, 0);
}

TEST_F(ListStateOwnerTest, UnreadOnlyLeavesAFilterlessListKeepsTheUnreadSelectedAndIsSaved)
{
    list->setSelectedMailbox(Mailbox::folder("a/Sent"));
    list->setSelection({id(1), id(2), id(3)});   // 1 and 3 are unread
    // Sent has no unread-only filter, so turning the switch on has to leave it for All Inboxes
    // first. The value is saved in the settings at the same time.
    list->toggleUnreadOnly();
    EXPECT_EQ(list->selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(list->showsUnreadOnly());
    EXPECT_TRUE(prefs->showsUnreadOnly());
    // Leaving Sent cleared the selection before the unread filter took it.
    EXPECT_TRUE(list->selection().isEmpty());

    list->setSelection({id(1), id(2), id(3)});
    // Turned off and then on again: only turning it on trims the selection. Message 2 is read and
    // drops out; 1 and 3 stay.
    list->toggleUnreadOnly();
    EXPECT_FALSE(list->showsUnreadOnly());
    EXPECT_FALSE(prefs->showsUnreadOnly());
    list->toggleUnreadOnly();
    EXPECT_EQ(list->selection(), (QSet<QString>{id(1), id(3)}));

    // A read message opened while unread only stays listed until another is opened.
    list->keepWhileUnreadOnly({id(2), id(4)});
    list->openMessage(id(2));
    // Opening 2 lets go of 4, which was kept as well but isn't the one opened.
    EXPECT_EQ(list->keptWhileUnreadOnly(), QSet<QString>{id(2)});
    list->toggleUnreadOnly();
    EXPECT_TRUE(list->keptWhileUnreadOnly().isEmpty());
}

TEST_F(ListStateOwnerTest, ThePinsGroupingAndUnreadOnlySwitchComeFromTheSettingsUntold)
{
    prefs->setGroupsConversations(false);
    prefs->setShowsUnreadOnly(true);
    prefs->setPinnedMessages({"a|<1@x>"});
    // The list state was built in SetUp, before these settings were written, so it has to read
    // them now. It does so without telling, as the empty record below shows.
    list->readSettings();
    EXPECT_FALSE(list->groupsConversations());
    EXPECT_TRUE(list->showsUnreadOnly());
    EXPECT_EQ(list->pins(), QStringList{"a|<1@x>"});
    EXPECT_TRUE(told.isEmpty());
    query = "invoice";
    // The filters join what two owners hold: the search text comes from the search, the unread
    // switch from the list state.
    const store::ListFilters f = list->listFilters();
    EXPECT_EQ(f.search, "invoice");
    EXPECT_TRUE(f.unreadOnly);
    // The search is cleared as well, then the first row, message 1, is opened.
    list->openFirstInAllInboxes();
    EXPECT_TRUE(query.isEmpty());
    EXPECT_EQ(list->selection(), QSet<QString>{id(1)});
}

// The folders behind each kind of mailbox, of the accounts the settings,
// the workspace and the rail's scope leave, and what a server search of it
// asks besides: an inbox's snoozed folder, and for All Inboxes the folders
// inside the inboxes too.
TEST_F(ListStateOwnerTest, TheFoldersBehindEachMailboxAndWhatAServerSearchOfItAsks)
{
    directory->setAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com"),
                            makeAccount("c", "c@example.com")});
    // The paths decide two of the expectations: INBOX/Receipts lies inside account a's inbox, and
    // a has the only Snoozed folder. Account c has no Sent folder, so it never appears among the
    // sent ones.
    directory->setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                           makeFolder("a/Sent", "a", MailFolder::Role::sent),
                           makeFolder("a/Receipts", "a", MailFolder::Role::custom, "INBOX/Receipts"),
                           makeFolder("a/Snoozed", "a", MailFolder::Role::custom, "Snoozed"),
                           makeFolder("b/INBOX", "b", MailFolder::Role::inbox),
                           makeFolder("b/Sent", "b", MailFolder::Role::sent),
                           makeFolder("c/INBOX", "c", MailFolder::Role::inbox)});
    const auto none = [] {};
    const auto outOfAllInboxes = [this] { prefs->setAccountsOutOfAllInboxes({"b"}); };
    const auto paused = [this] { prefs->setPausedAccounts({"a"}); };
    // Takes three settings together: the switch, the list of workspaces and the active one. The
    // workspace holds a and c, which leaves b out.
    const auto workspace = [this] {
        prefs->setUsesWorkspaces(true);
        prefs->setWorkspaces({Workspace{"w", "Work", {"a", "c"}, {}, {}, {}}});
        prefs->setActiveWorkspaceID(QString("w"));
    };
    const auto scopedToB = [this] { list->setAccountScope(store::AccountScope::ofAccount("b")); };
    struct Case {
        const char *name;
        std::function<void()> arrange;
        Mailbox mailbox;
        QStringList folders;
        std::optional<QStringList> searched;   // none: as the folders
    };
    // A server search adds folders in two ways. An inbox brings its account's snoozed folder, so
    // a/INBOX also asks a/Snoozed; All Inboxes further adds a/Receipts, inside a's inbox. VIPs
    // list the same inboxes but add nothing. With account a paused its extra folders go too, so
    // the search asks just the two inboxes left. Labels, starred, scheduled and smart folders have
    // no folders behind them.
    const QList<Case> cases = {
        {"a folder", none, Mailbox::folder("a/Sent"), {"a/Sent"}, std::nullopt},
        {"an inbox", none, Mailbox::folder("a/INBOX"), {"a/INBOX"}, QStringList{"a/INBOX", "a/Snoozed"}},
        {"an inbox without a snoozed folder", none, Mailbox::folder("b/INBOX"), {"b/INBOX"}, std::nullopt},
        {"a role of every account", none, Mailbox::all(MailFolder::Role::sent), {"a/Sent", "b/Sent"}, std::nullopt},
        {"All Inboxes", none, Mailbox::allInboxes(), {"a/INBOX", "b/INBOX", "c/INBOX"},
         QStringList{"a/INBOX", "b/INBOX", "c/INBOX", "a/Receipts", "a/Snoozed"}},
        {"VIPs", none, Mailbox::vip(), {"a/INBOX", "b/INBOX", "c/INBOX"}, std::nullopt},
        {"snoozed", none, Mailbox::snoozed(), {"a/Snoozed"}, std::nullopt},
        {"a label", none, Mailbox::label("work"), {}, std::nullopt},
        {"starred", none, Mailbox::starred(), {}, std::nullopt},
        {"scheduled", none, Mailbox::scheduled(), {}, std::nullopt},
        {"a smart folder", none, Mailbox::smartFolder("s"), {}, std::nullopt},
        {"an account out of All Inboxes", outOfAllInboxes, Mailbox::allInboxes(), {"a/INBOX", "c/INBOX"},
         QStringList{"a/INBOX", "c/INBOX", "a/Receipts", "a/Snoozed"}},
        {"an account out of All Inboxes keeps its VIPs", outOfAllInboxes, Mailbox::vip(),
         {"a/INBOX", "b/INBOX", "c/INBOX"}, std::nullopt},
        {"a paused account", paused, Mailbox::allInboxes(), {"b/INBOX", "c/INBOX"}, std::nullopt},
        {"a paused account's role folder", paused, Mailbox::all(MailFolder::Role::sent), {"b/Sent"}, std::nullopt},
        {"a paused account's snoozed folder", paused, Mailbox::snoozed(), {}, std::nullopt},
        {"a workspace", workspace, Mailbox::allInboxes(), {"a/INBOX", "c/INBOX"},
         QStringList{"a/INBOX", "c/INBOX", "a/Receipts", "a/Snoozed"}},
        {"a workspace's role folders", workspace, Mailbox::all(MailFolder::Role::sent), {"a/Sent"}, std::nullopt},
        {"the rail's scope", scopedToB, Mailbox::all(MailFolder::Role::sent), {"b/Sent"}, std::nullopt},
        {"the rail's scope on snoozed", scopedToB, Mailbox::snoozed(), {}, std::nullopt},
        // A folder is itself whatever the scope.
        {"the rail's scope on a folder", scopedToB, Mailbox::folder("a/INBOX"), {"a/INBOX"},
         QStringList{"a/INBOX", "a/Snoozed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what any earlier case arranged, so each starts from all three accounts. The
        // workspaces and the active one stay stored, but count for nothing once the switch is off.
        prefs->setAccountsOutOfAllInboxes({});
        prefs->setPausedAccounts({});
        prefs->setUsesWorkspaces(false);
        list->setAccountScope(std::nullopt);
        c.arrange();
        EXPECT_EQ(list->sourceFolders(c.mailbox), c.folders);
        EXPECT_EQ(list->serverSearchFolders(c.mailbox), c.searched.value_or(c.folders));
        // The shown folders are the selected mailbox's.
        list->setSelectedMailbox(c.mailbox);
        EXPECT_EQ(list->shownFolders(), c.folders);
        // Two folders are enough to see both answers over the cases: a/INBOX is in view for a case
        // such as All Inboxes and b/Sent for a role of every account.
        for (const QString &id : {QStringLiteral("a/INBOX"), QStringLiteral("b/Sent")})
            EXPECT_EQ(list->isInView(id), c.folders.contains(id)) << id.toStdString();
    }
}

} // namespace
} // namespace qb::test
