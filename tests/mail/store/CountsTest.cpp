// Unread counts of every kind of mailbox, and the notification clean-up.

#include "StoreFixture.h"
#include "mail/model/MailLabels.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// These tests fill the store with messages and server folder counts, then check the unread number
// each kind of mailbox reports. Messages made here are unread unless a callback says otherwise, so
// the expected numbers can be worked out from the `put` lists. A server count is combined with the
// stored messages it already includes, which keeps them from being counted twice. The last test
// instead changes a message and checks what reaches the notifier. Preferences are set after the
// accounts exist, and within a test each step builds on the state left by the one before.
class CountsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        prefs->setSmartInbox(false);
    }
    // Builds a server count without a next UID, so `covered` alone says which stored messages the
    // server's number already includes. The expected result is stored unread + `unread` -
    // `coveredUnread`, with the stored unread as its floor.
    static MailStore::CountedFolder counted(qint64 unread, QSet<QString> covered, qint64 coveredUnread)
    {
        return MailStore::CountedFolder{FolderCounts{100, unread, std::nullopt}, Date(), covered, coveredUnread};
    }
};

TEST_F(CountsTest, ServerCountsRaiseWhatIsStoredNeverBelowIt)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a"),
         makeMessage("b/INBOX", 4, "b"), makeMessage("b/INBOX", 5, "b")});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 5);   // no server counts: the direct count
    // Only a/INBOX gets a server count; b/INBOX has none and keeps contributing its 2 stored
    // messages.
    s.folderSyncState().setFolderCounts({{"a/INBOX", counted(10, {"a/INBOX|1", "a/INBOX|2"}, 2)}});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/INBOX")), 11);   // 3 + 10 - 2
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 13);        // 11 + b's 2 stored
    // Here a/INBOX gives 3 + 1 - 0 = 4, while b/INBOX would give 2 + 0 - 1 = 1 and is held at its
    // 2 stored, so both inboxes add up to 6.
    s.folderSyncState().setFolderCounts({{"a/INBOX", counted(1, {}, 0)}, {"b/INBOX", counted(0, {"b/INBOX|4"}, 1)}});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/INBOX")), 4);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("b/INBOX")), 2);    // server says less: the stored count
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::all(MailFolder::Role::inbox)), 6);
}

TEST_F(CountsTest, NewMessagesBelowTheServersNextUIDAreCovered)
{
    MailStore &s = *store;
    MailStore::CountedFolder c{FolderCounts{10, 4, 50}, Date::now(), {}, 0};
    // The counts must be in place before `put`, because the arriving messages are compared with
    // the next UID, 50. UID 49 lies below it and becomes covered; UID 50 is new to the server's
    // count.
    s.folderSyncState().setFolderCounts({{"a/INBOX", c}});
    put({makeMessage("a/INBOX", 49, "a"), makeMessage("a/INBOX", 50, "a"), makeMessage("a/Sent", 1, "a")});
    const auto entry = s.folderSyncState().folderCounts().value("a/INBOX");
    EXPECT_EQ(entry.covered, QSet<QString>{"a/INBOX|49"});
    EXPECT_EQ(entry.coveredUnread, 1);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/INBOX")), 5);   // 2 + 4 - 1
}

TEST_F(CountsTest, LabelsStarredVIPAndTheSmartInbox)
{
    MailStore &s = *store;
    const auto from = [](QString address) { return [=](MailMessageFields &f) { f.from = MailAddress("", address); }; };
    put({makeMessage("a/INBOX", 1, "a", 0, from("deals@shop.example")), makeMessage("a/Spam", 2, "a"), makeMessage("a/Sent", 3, "a", 0, from("Boss@x.example")),
         makeMessage("a/Archive", 4, "a", 0, from("boss@x.example")),
         makeMessage("a/Trash", 5, "a", 0, [](auto &f) { f.isFlagged = true; })});
    const MailLabel label = s.labels().addLabel("Work", MailLabel::Tint::blue);
    // Two messages carry the label but one is expected: the copy in Spam is left out.
    s.labels().setLabel(label.id, {*s.message("a/INBOX|1"), *s.message("a/Spam|2")}, true);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::label(label.id)), 1);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::starred()), 0);
    prefs->setVipSenders({"boss@x.example"});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::vip()), 1);

    prefs->setSmartInbox(true);
    prefs->setSmartCategoriesUncounted({"promotions", "social"});
    prefs->setSmartSenderRules({{"deals@shop.example", "promotions"}});
    // `put` adds to what is stored, so the inbox now holds 1, 6 and 7. Message 1 matches the
    // sender rule for promotions, an uncounted category, which leaves 2.
    put({makeMessage("a/INBOX", 6, "a"), makeMessage("a/INBOX", 7, "a")});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 2);   // the promotion is left uncounted
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Sent")), 1);   // no Smart Inbox outside inboxes
}

TEST_F(CountsTest, AnEmptyScopeCountsNothingAndPausedAccountsLeaveAllInboxes)
{
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("a/snz", "a", MailFolder::Role::custom, "Snoozed");
    s.directoryChanges().setFolders(folders);
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 2, "b"), makeMessage("a/snz", 3, "a")});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::snoozed()), 1);
    EXPECT_EQ(s.listState().sourceFolders(Mailbox::snoozed()), QStringList{"a/snz"});
    prefs->setPausedAccounts({"b"});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 1);
    EXPECT_EQ(s.listState().sourceFolders(Mailbox::allInboxes()), QStringList{"a/INBOX"});
    // No folder of the test accounts falls in this scope, and that has to give 0 rather than fall
    // back to every folder.
    s.listState().setAccountScope(MailStore::AccountScope::ofProvider(MailProvider::icloud));
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 0);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::scheduled()), 0);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::snoozed()), 0);
}

TEST_F(CountsTest, NotificationsOfMailReadElsewhereAreWithdrawn)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/Sent", 3, "a")});
    s.folderSyncState().setLoadedFolders({"a/INBOX"});
    // Drops withdrawals recorded during the setup, so that the single one expected below comes
    // from the change.
    notifier.withdrawals.clear();
    s.changeMessages(MailStore::ChangeHints{true, false, true, true, true}, [](StoredMessages &t) {
        t.update(*t.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = false; });
    });
    EXPECT_TRUE(waitUntil([&] { return !notifier.withdrawals.isEmpty(); }, 3s));
    ASSERT_EQ(notifier.withdrawals.size(), 1);
    // The first part maps the messages still unread to their folder. Message 1 was just read, and
    // message 3 sits in a/Sent, which is not among the loaded folders.
    EXPECT_EQ(notifier.withdrawals[0].first, (QHash<QString, QString>{{"a/INBOX|2", "a/INBOX"}}));
    EXPECT_EQ(notifier.withdrawals[0].second, QSet<QString>{"a/INBOX"});
}
