// Ordered and visible lists of mailboxes, and what a mailbox holds.

#include "StoreFixture.h"
#include "mail/model/MailLabels.h"
#include "mail/store/FollowUps.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ReadState.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Searches.h"
#include "mail/store/Snoozes.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

// Adds nothing to the store fixture. Each test sets up the standard accounts and puts its messages
// straight into the store, with no session involved.
class ListingTest : public StoreTest {};

// The last number given to makeMessage is an age, so 0 is the newest. Messages 2 and 3 share age 1
// and fall back to their IDs, and 1 with age 5 comes last until it is pinned.
TEST_F(ListingTest, PinnedFirstThenNewestThenByID)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 5), makeMessage("a/INBOX", 3, "a", 1), makeMessage("a/INBOX", 2, "a", 1),
         makeMessage("b/INBOX", 9, "b", 0), makeMessage("a/Sent", 4, "a", 0)});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::allInboxes())),
              (QStringList{"b/INBOX|9", "a/INBOX|2", "a/INBOX|3", "a/INBOX|1"}));
    // A pin names the account and Message-ID rather than folder and UID, so it does not depend on
    // where the message is filed.
    s.listState().setPins({"a|<a/INBOX.1@example.com>"});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::allInboxes())),
              (QStringList{"a/INBOX|1", "b/INBOX|9", "a/INBOX|2", "a/INBOX|3"}));
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::folder("a/Sent"))), QStringList{"a/Sent|4"});
    // Selects by folder role across accounts: three messages in a/INBOX and one in b/INBOX,
    // without the one in Sent.
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::all(MailFolder::Role::inbox))).size(), 4);
}

// The ordered list is remembered under a key of revisions. The test covers both sides of that: a
// change that leaves the key alone must still show current message state, and a stale entry must
// not bring back a removed message.
TEST_F(ListingTest, TheMemoIsReusedUntilARevisionMovesAndSkipsRemovedMessages)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 1)});
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::allInboxes()).size(), 2);
    // A read toggle keeps the key: the same list comes back.
    s.reads().markReadLocally({"a/INBOX|1"});
    const auto again = s.lists().orderedMessages(Mailbox::allInboxes());
    // The remembered order is reused, but the message is read from the store at its present state.
    EXPECT_FALSE(again.first()->isUnread);
    // A message removed behind the memo's back is skipped.
    MailStore::ChangeHints inPlace;
    // These hints declare that the index is kept and that just read state changes, so the list's
    // key does not move even though the step removes a message. The remembered list still names 2
    // and has to pass over it.
    inPlace.keepsMessageIndex = true;
    inPlace.readOnly = true;
    s.changeMessages(inPlace, [](StoredMessages &t) { t.removeIDs({"a/INBOX|2"}); });
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});
}

// In Gmail, All Mail holds another copy of what is in the inbox. Showing both would double
// messages, so inbox copies are hidden there, while an ordinary archive folder keeps its own.
TEST_F(ListingTest, GmailAllMailHidesInboxCopiesAndStarredShowsOneCopy)
{
    standardAccounts();
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    // Shares the archive role with a/Archive, so it is the path that marks this folder as All
    // Mail.
    folders << makeFolder("a/all", "a", MailFolder::Role::archive, "[Google Mail]/All Mail");
    s.directoryChanges().setFolders(folders);
    const auto same = [](QString mid, bool flagged) {
        return [=](MailMessageFields &f) {
            f.messageID = mid;
            f.isFlagged = flagged;
        };
    };
    // <m1> is in the inbox, All Mail and Archive of "a" and in the inbox of "b". All Mail
    // therefore shows 12 alone, while Archive still shows 13 despite the same Message-ID. Of the
    // three starred copies, the one of "b" has age 0 and wins.
    put({makeMessage("a/INBOX", 1, "a", 1, same("<m1>", true)), makeMessage("a/all", 11, "a", 1, same("<m1>", true)),
         makeMessage("a/all", 12, "a", 2, same("<m2>", false)), makeMessage("a/Archive", 13, "a", 3, same("<m1>", false)),
         makeMessage("b/INBOX", 2, "b", 0, same("<m1>", true))});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::folder("a/all"))), QStringList{"a/all|12"});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::folder("a/Archive"))), QStringList{"a/Archive|13"});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::all(MailFolder::Role::archive))), (QStringList{"a/all|12", "a/Archive|13"}));
    // The same Message-ID starred in several places shows once, the newest.
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::starred())), QStringList{"b/INBOX|2"});
    // All Inboxes keeps both accounts' copies.
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::allInboxes()).size(), 2);
}

// Pausing and scoping act before the lists are built, so they also empty a folder that is asked
// for directly, and the unread count follows the same scope.
TEST_F(ListingTest, PausedAccountsAndScopesNarrowEveryList)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 2, "b")});
    prefs->setPausedAccounts({"b"});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});
    EXPECT_TRUE(s.lists().orderedMessages(Mailbox::folder("b/INBOX")).isEmpty());
    // Lifted first, so that the empty list below can come from the scope alone.
    prefs->setPausedAccounts({});
    s.listState().setAccountScope(MailStore::AccountScope::ofAccount("nobody"));
    EXPECT_TRUE(s.lists().orderedMessages(Mailbox::allInboxes()).isEmpty());
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 0);
}

// Snoozed mail lives in a folder of its own. It joins the inbox when the setting asks for it or a
// search is typed; sub-folders of the inbox join during a search, and then just in All Inboxes.
TEST_F(ListingTest, SnoozedMailShowsInItsInboxWhenAskedOrWhileSearching)
{
    standardAccounts();
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("a/snz", "a", MailFolder::Role::custom, "Snoozed")
            << makeFolder("a/sub", "a", MailFolder::Role::custom, "INBOX/Receipts");
    s.directoryChanges().setFolders(folders);
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/snz", 2, "a", 0, [](auto &f) { f.subject = "napping"; }),
         makeMessage("a/sub", 3, "a", 0, [](auto &f) { f.subject = "receipt"; })});
    // The record points at a/snz|2 by account and Message-ID and names INBOX as the folder it came
    // from.
    s.snoozing().setRecords({Snooze{"a", "<a/snz.2@example.com>", Date::now(), "INBOX", "napping"}});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::folder("a/INBOX"))), QStringList{"a/INBOX|1"});
    prefs->setShowsSnoozedInInbox(true);
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::folder("a/INBOX")).size(), 2);
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::allInboxes()).size(), 2);
    prefs->setShowsSnoozedInInbox(false);
    s.search().setSearchText("receipt");
    // orderedMessages widens for a search but does not match the text: inbox, snoozed and
    // sub-folder mail make 3. visibleMessages then applies the words and leaves the receipt.
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::allInboxes()).size(), 3);
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/sub|3"});
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::folder("a/INBOX")).size(), 2);   // the snooze folder joins, not sub-folders
}

// Switches the filters on one after another over three messages, each made to match a different
// one: 1 is read, 2 has an attachment and a shop sender, 3 has a blind-copy address.
TEST_F(ListingTest, FiltersNarrowTheVisibleList)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.isUnread = false; }),
         makeMessage("a/INBOX", 2, "a", 1, [](auto &f) { f.hasAttachments = true; f.from = MailAddress("S", "Shop@Store.Example"); }),
         makeMessage("a/INBOX", 3, "a", 2, [](auto &f) { f.bcc = {MailAddress("", "Hidden@Me.example")}; })});
    // Otherwise the category tabs would narrow the list as well and blur which filter dropped a
    // message.
    prefs->setSmartInbox(false);
    s.listState().setShowsUnreadOnly(true);
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), (QStringList{"a/INBOX|2", "a/INBOX|3"}));
    // The selected message stays while read.
    s.listState().setSelection({"a/INBOX|1"});
    EXPECT_EQ(s.lists().visibleMessages(Mailbox::allInboxes()).size(), 3);
    // Sent takes no unread-only filter.
    EXPECT_EQ(s.lists().visibleMessages(Mailbox::folder("a/Sent")).size(), 0);
    // Selection and unread-only are cleared, so the attachment filter acts alone.
    s.listState().setSelection({});
    s.listState().setShowsUnreadOnly(false);
    s.listState().setShowsAttachmentsOnly(true);
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|2"});
    s.listState().setShowsAttachmentsOnly(false);
    s.listState().setSenderFilter(SenderFilter{"store.example", true, "Store"});
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|2"});
    s.listState().setSenderFilter(std::nullopt);
    // A scope of one address looks at the recipients, blind copies included, and ignores case.
    // Message 3 has the address in bcc alone.
    s.listState().setAccountScope(MailStore::AccountScope::ofAddress("a", "hidden@me.example"));
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|3"});
}

// Search runs on stored messages first; matches found by the server are added by ID.
TEST_F(ListingTest, SearchMatchesWordsSendersLabelsAndServerFinds)
{
    standardAccounts();
    MailStore &s = *store;
    prefs->setSmartInbox(false);
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.subject = "Quarterly report"; f.gmailLabels = QStringList{"Work/Projects"}; }),
         makeMessage("a/INBOX", 2, "a", 1, [](auto &f) { f.from = MailAddress("Bo Diddley", "bo@x.example"); f.subject = "hi"; }),
         makeMessage("a/INBOX", 3, "a", 2, [](auto &f) { f.subject = "nothing here"; })});
    const MailLabel label = s.labels().addLabel("URGENT", MailLabel::Tint::red);
    s.labels().setLabel(label.id, {*s.message("a/INBOX|3")}, true);
    // Sets the text and reads the list in one step, so each call replaces the search before it.
    const auto visible = [&](const QString &text) {
        s.search().setSearchText(text);
        return ids(s.lists().visibleMessages(Mailbox::allInboxes()));
    };
    // Each typed word must begin some word of the message: "quart" fits Quarterly and "rep" fits
    // report. "port" sits inside "report" and finds nothing.
    EXPECT_EQ(visible("quart rep"), QStringList{"a/INBOX|1"});
    EXPECT_EQ(visible("port"), QStringList{});
    // The prefix binds to "bo" and the second word still has to match, which "didd" does through
    // Diddley.
    EXPECT_EQ(visible("from:bo didd"), QStringList{"a/INBOX|2"});
    // The label was added as "URGENT", so names compare without case. Below, "projects" finds the
    // Gmail label Work/Projects by its last part.
    EXPECT_EQ(visible("label:urgent"), QStringList{"a/INBOX|3"});
    EXPECT_EQ(visible("label:projects"), QStringList{"a/INBOX|1"});
    // No stored message contains "zzz", so 2 can appear only through the server's matches.
    s.search().setSearchText("zzz");
    s.search().setServerMatches({"a/INBOX|2"});
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|2"});
}

// Smart Inbox is left on here. The sender rule moves message 1 to promotions, regardless of the
// case of its address, which leaves 2 in Primary.
TEST_F(ListingTest, SmartInboxTabsShowPrimaryWithDueFollowUpsFirst)
{
    standardAccounts();
    MailStore &s = *store;
    prefs->setSmartSenderRules({{"deals@shop.example", "promotions"}});
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) {
             f.subject = "Sale now";
             f.from = MailAddress("Shop", "Deals@Shop.example");
         }), makeMessage("a/INBOX", 2, "a", 1),
         makeMessage("a/Sent", 3, "a", 9, [](auto &f) { f.messageID = "<sent>"; })});
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|2"});
    // The follow-up points at the sent message by Message-ID and is due. It comes first although
    // its age of 9 makes it the oldest, and it does not show under promotions.
    s.followUps().setRecords({FollowUp{"a", "<sent>", "x", {}, Date(), Date(), true}});
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), (QStringList{"a/Sent|3", "a/INBOX|2"}));
    s.listState().setSmartFilter(MailStore::SmartFilter::ofCategory(MailCategory::promotions));
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});
    // A category switched off falls back to Primary in tabs.
    prefs->setSmartCategoriesOff({"promotions"});
    EXPECT_EQ(s.lists().smartCategory(Mailbox::allInboxes()), MailStore::SmartFilter::ofCategory(MailCategory::primary));
    // The sidebar layout has no tab to fall back to, so a category that is off leaves no category
    // at all.
    prefs->setSmartInboxLayout(SmartInboxLayout::sidebar);
    EXPECT_EQ(s.lists().smartCategory(Mailbox::allInboxes()), std::nullopt);
    // While a search is typed every category is searched.
    s.search().setSearchText("sale");
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});
}

// Waiting sends are shown as messages made from their drafts. They are given here in reverse, and
// the one for Date(100) must come before the one for Date(200).
TEST_F(ListingTest, ScheduledListsWaitingSendsEarliestFirst)
{
    standardAccounts();
    MailStore &s = *store;
    Draft none;
    none.accountID = "a";
    none.subject = "later";
    Draft some = none;
    // Commas and semicolons both separate recipients. "bad" has no address and the blank entry is
    // dropped, which leaves Ann and Bo, hence the size of 2 below.
    some.to = {"Ann <ann@x.example>, bad, ; bo@y.example"};
    s.scheduler().setSends({ScheduledSend(some, Date(200)), ScheduledSend(none, Date(100))});
    const auto list = s.lists().orderedMessages(Mailbox::scheduled());
    ASSERT_EQ(list.size(), 2);
    // The sender column shows whom the mail goes to: the first recipient, or this text when the
    // draft has none.
    EXPECT_EQ(list[0]->from->name, "No Recipients");
    EXPECT_EQ(list[1]->to.size(), 2);
    EXPECT_EQ(list[1]->from->email, "ann@x.example");
    EXPECT_TRUE(list[1].id().startsWith("scheduled|"));
    // Both drafts have the subject "later", yet they stay two conversations, so one waiting send
    // cannot hide another.
    EXPECT_EQ(s.lists().conversations(Mailbox::scheduled()).size(), 2);
}
