// Accounts and drafts for composing, where the selection stands, and the
// store's mailbox and account queries.

#include "StoreFixture.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/DirectoryChanges.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Checks what the store decides when a message is composed, where the selection stands in the
// list, and a few mailbox and account queries. The tests put accounts, folders and messages into a
// store from the shared fixture, then ask drafting(), listState() or free helper functions and
// compare the answers. Calls that return a task are run to their end with runTask(). Within a test
// the steps build on each other: preferences, selection and stored messages stay as the previous
// step left them, so moving a step changes what the later ones check.
class ComposingTest : public StoreTest {};

TEST_F(ComposingTest, TheSendingAccountFollowsTheSettingTheWorkspaceAndPauses)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    MailStore &s = makeStore();
    s.directoryChanges().setAccounts(prefs->mailAccounts());
    prefs->setPausedAccounts({"a"});
    ASSERT_TRUE(s.drafting().defaultSendingAccount());   // the only account, whatever its state
    EXPECT_EQ(s.drafting().defaultSendingAccount()->id, "a");
    // The pause is lifted again, so the steps below start with no account paused.
    prefs->setPausedAccounts({});

    standardAccounts();
    prefs->setUsesWorkspaces(false);
    // Several accounts, no workspace and no chosen default: there is no answer rather than a guess
    // at the first account.
    EXPECT_FALSE(s.drafting().defaultSendingAccount());
    prefs->setDefaultSendingAccountID(QString("b"));
    EXPECT_EQ(s.drafting().defaultSendingAccount()->id, "b");

    prefs->setUsesWorkspaces(true);
    // The workspace holds both accounts, so from here on the pauses alone decide how many of its
    // accounts are active.
    prefs->setWorkspaces({Workspace{"w", "Work", {"a", "b"}, {}, {}, {}}});
    prefs->setActiveWorkspaceID(QString("w"));
    prefs->setDefaultSendingAccountID(QString("a"));
    prefs->setPausedAccounts({"a"});
    // The chosen default, a, is paused and is passed over. Of the workspace's a and b only b is
    // left.
    EXPECT_EQ(s.drafting().defaultSendingAccount()->id, "b");   // the one active account
    prefs->setPausedAccounts({});
    // The setting itself was not touched by the pause: once a is active again it is the answer
    // again.
    EXPECT_EQ(s.drafting().defaultSendingAccount()->id, "a");
    // An ID that matches no account counts as no choice. With a and b both active nothing else
    // decides.
    prefs->setDefaultSendingAccountID(QString("gone"));
    EXPECT_FALSE(s.drafting().defaultSendingAccount());          // two active: none
}

TEST_F(ComposingTest, ANewMessageWithNothingToDecideItsSenderHasTheFirstActiveAccount)
{
    standardAccounts();
    MailStore &s = *store;
    // Sets up the case where neither lookup has an answer. The two assertions below hold the test
    // to that, since otherwise makeDraft() would not have to fall back to an account of its own.
    prefs->setUsesWorkspaces(false);
    s.listState().setSelectedMailbox(Mailbox::allInboxes());
    ASSERT_FALSE(s.drafting().composeAccount());
    ASSERT_FALSE(s.drafting().defaultSendingAccount());
    struct Case {
        const char *name;
        QStringList paused;
        std::optional<QString> defaultID;
        QString account;
    };
    // Each case sets both the pauses and the default, so none inherits them from the case before.
    const QList<Case> cases = {
        {"all inboxes, no default: the first account", {}, std::nullopt, "a"},
        {"the first one paused: the first that is on", {"a"}, std::nullopt, "b"},
        {"every one paused: still the first", {"a", "b"}, std::nullopt, "a"},
        {"a default chosen: that one", {}, QString("b"), "b"},
    };
    for (const Case &c : cases) {
        prefs->setPausedAccounts(c.paused);
        prefs->setDefaultSendingAccountID(c.defaultID);
        // The draft is of a new message and has no original, so no earlier message can supply the
        // account.
        const auto draft = runTask(s.drafting().makeDraft(Draft::Kind::newMessage, std::nullopt));
        ASSERT_TRUE(draft) << c.name;
        EXPECT_EQ(draft->accountID, c.account) << c.name;
    }
}

TEST_F(ComposingTest, TheComposeAccountIsTheSelectedFoldersOrTheOnlyScopedOne)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    MailStore &s = makeStore();
    s.directoryChanges().setAccounts(prefs->mailAccounts());
    s.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox)});
    prefs->setUsesWorkspaces(false);
    // This differs from defaultSendingAccount(), which does answer with the only account there is.
    EXPECT_FALSE(s.drafting().composeAccount());   // All Inboxes, no scope: none, even with one account
    s.listState().setSelectedMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_EQ(s.drafting().composeAccount()->id, "a");
    standardAccounts();
    // All Inboxes belongs to no single account, so the scope set next is what gives b.
    s.listState().setSelectedMailbox(Mailbox::allInboxes());
    s.listState().setAccountScope(MailStore::AccountScope::ofAccount("b"));
    EXPECT_EQ(s.drafting().composeAccount()->id, "b");
}

TEST_F(ComposingTest, OwnReceivedAndDraftMessagesGiveTheirDrafts)
{
    standardAccounts();
    MailStore &s = *store;
    const auto fromMe = [](MailMessageFields &f) {
        // The capitals are deliberate: the address must still count as the account's own, which
        // the empty sender of the draft to send again shows below.
        f.from = MailAddress("Me", "A@Example.com");
        f.to = {MailAddress("Bob, Jr", "bob@x.example")};
        f.cc = {MailAddress("", "cc@x.example")};
        f.inReplyTo = "<earlier@x>";
        f.body = "text";
    };
    // The draft and the sent message have the same fields, so only their folders can tell them
    // apart. Message IDs are the folder ID, a bar and the UID, as in a/Sent|2.
    put({makeMessage("a/Drafts", 1, "a", 0, fromMe), makeMessage("a/Sent", 2, "a", 0, fromMe),
         makeMessage("a/INBOX", 3, "a", 0, [](MailMessageFields &f) {
             f.subject = "Re: the plan";
             f.body = "hello";
         })});
    // A message in Drafts is neither own nor received, even though its sender is the account
    // itself.
    EXPECT_FALSE(s.drafting().isOwnMessage("a/Drafts|1"));
    EXPECT_FALSE(s.drafting().isReceivedMessage("a/Drafts|1"));
    EXPECT_TRUE(s.drafting().isOwnMessage("a/Sent|2"));
    EXPECT_FALSE(s.drafting().isReceivedMessage("a/Sent|2"));
    EXPECT_TRUE(s.drafting().isReceivedMessage("a/INBOX|3"));
    EXPECT_FALSE(s.drafting().isOwnMessage("nowhere"));

    const auto saved = runTask(s.drafting().draftFromMessage("a/Drafts|1"));
    ASSERT_TRUE(saved);
    // The draft remembers the folder and UID it was read from, which ties it to its copy on the
    // server.
    EXPECT_EQ(saved->savedAs, (SavedDraft{"a/Drafts", 1}));
    // The name holds a comma, so it has to be quoted. Unquoted, it would read as two recipients.
    EXPECT_EQ(saved->to, QStringList{"\"Bob, Jr\" <bob@x.example>"});
    EXPECT_FALSE(runTask(s.drafting().draftFromMessage("a/Sent|2")));   // not a draft

    // Sending again starts a separate draft: recipients and the reply reference are kept, but it
    // is not tied to a saved copy.
    const auto again = runTask(s.drafting().sendAgainDraft("a/Sent|2"));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->savedAs);
    EXPECT_EQ(again->cc, QStringList{"cc@x.example"});
    EXPECT_FALSE(again->from);   // the account's own address
    EXPECT_EQ(again->inReplyTo, "<earlier@x>");
    EXPECT_FALSE(runTask(s.drafting().sendAgainDraft("a/INBOX|3")));

    // Stands in for fetching the attachments. It ignores the message ID and always gives one file,
    // which must turn up in the forwarded draft.
    s.hooks().draftAttachments = [](QString) -> QCoro::Task<QList<OutgoingAttachment>> {
        OutgoingAttachment a;
        a.filename = "plan.pdf";
        co_return QList<OutgoingAttachment>{a};
    };
    // Content and attachments come over unchanged, while recipients, sender and reply reference
    // stay empty. Only a received message can be forwarded this way, so the sent one below gives
    // no draft.
    const auto original = runTask(s.drafting().forwardAsOriginalDraft("a/INBOX|3"));
    ASSERT_TRUE(original);
    EXPECT_EQ(original->subject, "Re: the plan");   // no prefix added
    EXPECT_EQ(original->body, "hello");
    EXPECT_TRUE(original->to.isEmpty() && original->cc.isEmpty() && original->bcc.isEmpty());
    EXPECT_FALSE(original->from || original->inReplyTo || original->savedAs);
    EXPECT_EQ(original->accountID, "a");
    ASSERT_EQ(original->attachments.size(), 1);
    EXPECT_FALSE(runTask(s.drafting().forwardAsOriginalDraft("a/Sent|2")));
}

class SelectionPositionTest : public StoreTest {};

TEST_F(SelectionPositionTest, TheFirstSelectedRowAndTheMessagesAfterIt)
{
    standardAccounts();
    MailStore &s = *store;
    // A conversation of two (3 replies to 1) and two lone messages, newest first: 4, 3+1, 2.
    put({makeMessage("a/INBOX", 1, "a", 5), makeMessage("a/INBOX", 2, "a", 6), makeMessage("a/INBOX", 4, "a", 0),
         makeMessage("a/INBOX", 3, "a", 1, [](MailMessageFields &f) {
             f.inReplyTo = "<a/INBOX.1@example.com>";
             f.subject = "Subject 1";
         })});
    s.listState().setSelectedMailbox(Mailbox::folder("a/INBOX"));
    // With nothing selected there is no row to count from, so both calls give nothing.
    EXPECT_FALSE(s.listState().selectedRowIndex());
    EXPECT_FALSE(s.listState().messageAfterSelection(1));

    // Ungrouped, the rows are 4, 3, 1, 2. Of the selected 2 and 3, the upper one is 3 at index 1,
    // and offsets count from there: 1 gives message 1, -1 gives 4, while -2 (index -1) and 3
    // (index 4) fall outside the list.
    s.listState().setGroupsConversations(false);
    s.listState().setSelection({"a/INBOX|2", "a/INBOX|3"});
    EXPECT_EQ(s.listState().selectedRowIndex(), 1);
    EXPECT_EQ(s.listState().messageAfterSelection(0)->id(), "a/INBOX|3");
    EXPECT_EQ(s.listState().messageAfterSelection(1)->id(), "a/INBOX|1");
    EXPECT_EQ(s.listState().messageAfterSelection(-1)->id(), "a/INBOX|4");
    EXPECT_FALSE(s.listState().messageAfterSelection(-2));
    EXPECT_FALSE(s.listState().messageAfterSelection(3));

    // Grouped, there are three rows: 4, then 3 with 1, then 2. The offset now steps over whole
    // conversations, so 1 leads to message 2 and 2 is past the end.
    s.listState().setGroupsConversations(true);
    s.listState().setSelection({"a/INBOX|1"});
    EXPECT_EQ(s.listState().selectedRowIndex(), 1);   // inside the conversation's row
    EXPECT_EQ(s.listState().messageAfterSelection(0)->id(), "a/INBOX|3");   // the conversation's last message
    EXPECT_EQ(s.listState().messageAfterSelection(1)->id(), "a/INBOX|2");
    EXPECT_FALSE(s.listState().messageAfterSelection(2));

    // The message exists in the store, but the inbox is still the mailbox shown.
    put({makeMessage("a/Sent", 9, "a", 0)});
    s.listState().setSelection({"a/Sent|9"});
    EXPECT_FALSE(s.listState().selectedRowIndex());   // not in the visible list
    EXPECT_FALSE(s.listState().messageAfterSelection(0));
}

class StoreQueriesTest : public StoreTest {};

TEST_F(StoreQueriesTest, RowGroupsKeepOnlyTheMailboxsMembers)
{
    standardAccounts();
    MailStore &s = *store;
    // Message 3 answers the one in Sent, not message 1, so the reply references join the two inbox
    // messages only through a message outside the mailbox.
    put({makeMessage("a/INBOX", 1, "a", 3), makeMessage("a/Sent", 2, "a", 2, [](MailMessageFields &f) {
             f.inReplyTo = "<a/INBOX.1@example.com>";
             f.subject = "Subject 1";
         }),
         makeMessage("a/INBOX", 3, "a", 1, [](MailMessageFields &f) {
             f.inReplyTo = "<a/Sent.2@example.com>";
             f.subject = "Subject 1";
         })});
    const auto rows = s.listState().rowIDGroups(Mailbox::folder("a/INBOX"));
    ASSERT_EQ(rows.size(), 1);
    // Compared as sets, since the order within a row is not what is checked here.
    EXPECT_EQ(QSet<QString>(rows.first().cbegin(), rows.first().cend()), (QSet<QString>{"a/INBOX|1", "a/INBOX|3"}));
    EXPECT_TRUE(rowTouches(rows.first(), {"a/INBOX|3"}));
    EXPECT_FALSE(rowTouches(rows.first(), {"a/Sent|2"}));
    s.listState().setGroupsConversations(false);
    EXPECT_EQ(s.listState().rowIDGroups(Mailbox::folder("a/INBOX")).size(), 2);
}

TEST_F(StoreQueriesTest, TitlesBadgesProvidersAndLoginNames)
{
    EXPECT_EQ(allFoldersTitle(MailFolder::Role::inbox), "All Inboxes");
    EXPECT_EQ(allFoldersTitle(MailFolder::Role::custom), "All Folders");
    EXPECT_EQ(allFoldersTitle(MailFolder::Role::archive), "All Archive");

    // The thousands separator in 1,250 depends on the locale, so it is fixed first.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // More unread than the total raises the total: 3 of 2 shows as 3/3. With none unread only the
    // total is shown, and an empty folder has no text at all.
    EXPECT_EQ(unreadOfTotalText(3, 2), "3/3");
    EXPECT_EQ(unreadOfTotalText(0, 1250), "1,250");
    EXPECT_EQ(unreadOfTotalText(2, 9), "2/9");
    EXPECT_FALSE(unreadOfTotalText(0, 0));

    // The mail addresses all end in example.com, so only the server's host can give the provider.
    const auto at = [](const QString &id, const QString &host) {
        MailAccount a = makeAccount(id, id + "@example.com");
        a.server.host = host;
        return a;
    };
    const auto groups = AccountSessions::accountsByProvider(
        {at("1", "imap.mail.yahoo.com"), at("2", "imap.mail.me.com"), at("3", "imap.yahoo.co.jp")});
    // Both Yahoo hosts share one group, which comes first because account 1 does. Inside it the
    // accounts keep their order, 1 then 3.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0).first, MailProvider::yahoo);
    EXPECT_EQ(groups.at(0).second.size(), 2);
    EXPECT_EQ(groups.at(0).second.at(1).id, "3");
    EXPECT_EQ(groups.at(1).first, MailProvider::icloud);

    // Spaces around the address are dropped, and the part before the @ keeps its capitals. The
    // iCloud form is offered only when the address is not already one; without a name before an @
    // there is nothing to offer.
    EXPECT_EQ(AccountSessions::loginNameAlternatives(" Jo@Me.com "), (QStringList{"Jo", "Jo@icloud.com"}));
    EXPECT_EQ(AccountSessions::loginNameAlternatives("jo@mac.com"), (QStringList{"jo", "jo@icloud.com"}));
    EXPECT_EQ(AccountSessions::loginNameAlternatives("jo@icloud.com"), QStringList{"jo"});
    EXPECT_TRUE(AccountSessions::loginNameAlternatives("no address").isEmpty());
    EXPECT_TRUE(AccountSessions::loginNameAlternatives("@x.example").isEmpty());
}

} // namespace
