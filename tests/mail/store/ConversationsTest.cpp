// Conversation lists of mailboxes and questions about a grouped selection.

#include "StoreFixture.h"
#include "mail/store/ReadState.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

class ConversationsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        prefs->setSmartInbox(false);
        prefs->setMarkReadPolicy(MarkReadPolicy::manually);
        store->listState().setGroupsConversations(true);
    }
    static std::function<void(MailMessageFields &)> thread(QString mid, std::optional<QString> irt, QString subject,
                                                           QString from = QStringLiteral("ann@x.example"))
    {
        return [=](MailMessageFields &f) {
            f.messageID = mid;
            f.inReplyTo = irt;
            f.subject = subject;
            f.from = MailAddress(QString(), from);
        };
    }
};

TEST_F(ConversationsTest, SentRepliesJoinButDraftsAndSentOnlyThreadsDoNotShow)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/Sent", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "a@example.com")),
         makeMessage("a/Sent", 3, "a", 1, thread("<lone>", std::nullopt, "Only sent", "a@example.com")),
         makeMessage("a/INBOX", 4, "a", 0, thread("<d>", std::nullopt, "Drafted")),
         makeMessage("a/Drafts", 5, "a", 0, thread("<d2>", "<d>", "Re: Drafted", "a@example.com")),
         makeMessage("a/Archive", 6, "a", 0, thread("<d2>", "<d>", "Re: Drafted", "a@example.com"))});
    const auto list = s.conversations(Mailbox::allInboxes());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "a/INBOX|4");
    EXPECT_EQ(ids(list[0].messages), QStringList{"a/INBOX|4"});   // the draft's archived copy stays out
    EXPECT_EQ(ids(list[1].messages), (QStringList{"a/INBOX|1", "a/Sent|2"}));
    s.listState().setSelection({"a/INBOX|1", "a/Sent|2"});
    const auto selected = s.listState().selectedConversation();
    ASSERT_TRUE(selected);
    EXPECT_EQ(s.listState().selectedMessageID(), "a/INBOX|1");   // the last one not from the user
    EXPECT_EQ(s.listState().conversationMessages("a/INBOX|1"), (QStringList{"a/INBOX|1", "a/Sent|2"}));
    EXPECT_EQ(s.listState().conversationMemberIDs({"a/INBOX|1"}), QSet<QString>{"a/INBOX|1"});
}

TEST_F(ConversationsTest, OneCopyPerMessagePinsOnTopAndTiesByGreaterID)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 2, thread("<x>", std::nullopt, "One")),
         makeMessage("a/Archive", 7, "a", 2, thread("<x>", std::nullopt, "One")),
         makeMessage("a/INBOX", 2, "a", 1, thread("<y>", std::nullopt, "Two")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<z>", std::nullopt, "Three"))});
    auto list = s.conversations(Mailbox::allInboxes());
    EXPECT_EQ(ids(list), (QStringList{"a/INBOX|3", "a/INBOX|2", "a/INBOX|1"}));
    EXPECT_EQ(list[2].messages.size(), 1);
    s.listState().setPins({"a|<x>"});
    EXPECT_EQ(ids(s.conversations(Mailbox::allInboxes())).first(), "a/INBOX|1");
}

TEST_F(ConversationsTest, AReadChangeKeepsTheGroupingAndSelectionQuestionsAnswer)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 2, thread("<p>", std::nullopt, "Plan")),
         makeMessage("a/INBOX", 2, "a", 1, thread("<p2>", "<p>", "Re: Plan")),
         makeMessage("a/INBOX", 3, "a", 0, thread("<o>", std::nullopt, "Other"))});
    s.conversations(Mailbox::allInboxes());
    const auto grouping = s.groupingRevision();
    s.reads().markReadLocally({"a/INBOX|3"});
    EXPECT_EQ(s.groupingRevision(), grouping);
    ASSERT_TRUE(s.cachedConversation("a/INBOX|2"));
    EXPECT_EQ(s.cachedConversation("a/INBOX|2")->id, "a/INBOX|1");
    EXPECT_TRUE(s.readingIDs().contains("a/INBOX|1"));
    // A selection mixing two conversations, or of a single message, has none.
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|3"});
    EXPECT_FALSE(s.listState().selectedConversation());
    s.listState().setSelection({"a/INBOX|3"});
    EXPECT_FALSE(s.listState().selectedConversation());
    EXPECT_EQ(s.listState().selectedMessageID(), "a/INBOX|3");
    // Opening two conversations marks nothing read; one marks its messages.
    prefs->setMarkReadPolicy(MarkReadPolicy::whenSelected);
    s.listState().openConversations(s.conversations(Mailbox::allInboxes()));
    EXPECT_TRUE(s.isMessageUnread("a/INBOX|1"));
    s.listState().openConversations({s.conversations(Mailbox::allInboxes()).last()});
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|1"));
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|2"));
}

TEST_F(ConversationsTest, SteppingThroughConversationsSelectsTheirListedMessages)
{
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    put({makeMessage("a/INBOX", 1, "a", 2, thread("<p>", std::nullopt, "Plan")),
         makeMessage("a/INBOX", 2, "a", 1, thread("<p2>", "<p>", "Re: Plan")),
         makeMessage("a/INBOX", 3, "a", 0, thread("<o>", std::nullopt, "Other"))});
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
    // Archiving the open conversation opens the next one.
    s.listState().openFirstInAllInboxes();
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});
    s.listState().advanceAfterMove({"a/INBOX|3"}, [&] { s.removeStored({"a/INBOX|3"}); });
    EXPECT_EQ(s.listState().selection(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
}
