// Pins, local labels on messages and their keywords on the servers.

#include "WritesSession.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

namespace {

// Puts hand-made messages into a store and checks what pinning and labelling leave behind in the
// pin list, the preferences, the pending label changes and a scripted session's record of keyword
// writes. Pins and labels are held under a key of account and Message-ID, so copies of a message
// in two folders share them, while the same Message-ID in another account does not. A label change
// takes effect in the store at once; its keyword goes to the server in the background, or when a
// test runs the pending writes itself. Sessions and folder listings therefore have to be in place
// before a write can be expected.
class PinsAndLabelsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        // Off here so that an id stands for its own message; the conversation test turns it on
        // before it puts its messages.
        store->listState().setGroupsConversations(false);
    }
    // Makes an edit for makeMessage that sets the Message-ID, or takes it away when given nullopt.
    // The id is captured by value because the lambda runs after this call has returned.
    static auto withID(std::optional<QString> id)
    {
        return [id](MailMessageFields &f) { f.messageID = id; };
    }
};

TEST_F(PinsAndLabelsTest, PinsAreKeyedByAccountAndMessageIDAndKeptInTheSettings)
{
    MailStore &s = *store;
    // Messages 1, 2 and 3 share a Message-ID, but 3 is in account b. Message 4 has none, so its
    // pin falls back to the message's own id: "a|a/INBOX|4".
    put({makeMessage("a/INBOX", 1, "a", 0, withID("<m1@x>")), makeMessage("a/Archive", 2, "a", 0, withID("<m1@x>")),
         makeMessage("b/INBOX", 3, "b", 0, withID("<m1@x>")), makeMessage("a/INBOX", 4, "a", 0, withID(std::nullopt)),
         makeMessage("a/INBOX", 5, "a", 0, withID("<m5@x>"))});
    const qint64 tick = s.tells().urgentTick();
    // The same id twice: the list takes its key once, though the notice counts both.
    s.marks().setPinned(true, {"a/INBOX|1", "a/INBOX|1"}, false);
    EXPECT_GT(s.tells().urgentTick(), tick);
    EXPECT_EQ(s.listState().pins(), QStringList{"a|<m1@x>"});
    EXPECT_EQ(prefs->pinnedMessages(), QStringList{"a|<m1@x>"});
    EXPECT_EQ(s.notices().notice()->text, "Pinned 2 messages");   // counts the ids given
    EXPECT_FALSE(s.notices().notice()->actionTitle);
    EXPECT_FALSE(s.marks().offersPin({"a/Archive|2"}));          // the other copy in the account is pinned too
    EXPECT_TRUE(s.marks().offersPin({"b/INBOX|3"}));             // the same Message-ID elsewhere is not

    s.marks().setPinned(true, {"a/INBOX|4"}, false);
    EXPECT_EQ(s.notices().notice()->text, "Pinned");
    EXPECT_EQ(s.listState().pins(), (QStringList{"a|<m1@x>", "a|a/INBOX|4"}));
    s.marks().setPinned(true, {"a/INBOX|1", "a/INBOX|5"}, false);   // pinned again: moves to the end
    // The list was m1, 4. Pinning m1 again takes it out and appends it, then m5 follows: 4, m1,
    // m5.
    EXPECT_EQ(s.listState().pins(), (QStringList{"a|a/INBOX|4", "a|<m1@x>", "a|<m5@x>"}));

    // The pin was set through inbox copy 1 and comes off through Archive copy 2, since both give
    // the key "a|<m1@x>".
    s.marks().setPinned(false, {"a/Archive|2", "a/INBOX|4"}, false);
    EXPECT_EQ(s.listState().pins(), QStringList{"a|<m5@x>"});
    EXPECT_EQ(s.notices().notice()->text, "Unpinned");

    // Unknown ids: nothing at all.
    s.notices().setNotice(std::nullopt);
    // The notice was cleared first, so an old "Unpinned" can't be taken for one about this call.
    s.marks().setPinned(true, {"nothing"}, false);
    EXPECT_FALSE(s.notices().notice());

    // Sync replaces the list; the same list writes nothing.
    s.marks().savePins({"b|<m1@x>"});
    EXPECT_EQ(prefs->pinnedMessages(), QStringList{"b|<m1@x>"});
    int writes = 0;
    // Connected after the first savePins, so the count covers just the second, equal list.
    QObject::connect(prefs.get(), &MailPreferences::settingChanged, [&](const QString &) { ++writes; });
    s.marks().savePins({"b|<m1@x>"});
    EXPECT_EQ(writes, 0);
}

TEST_F(PinsAndLabelsTest, UnpinningAConversationUnpinsItsPinnedMembers)
{
    MailStore &s = *store;
    s.listState().setGroupsConversations(true);
    // Message 2 answers message 1 through In-Reply-To, which makes the two one conversation;
    // message 3 stands alone.
    put({makeMessage("a/INBOX", 1, "a", 1, withID("<t1@x>")),
         makeMessage("a/INBOX", 2, "a", 0, [](MailMessageFields &f) {
             f.messageID = "<t2@x>";
             f.inReplyTo = "<t1@x>";
             f.subject = "Subject 1";
         }),
         makeMessage("a/INBOX", 3, "a", 0, withID("<solo@x>"))});
    s.listState().selectMailbox(Mailbox::folder("a/INBOX"));
    // Four ids give three groups: 2 and 1 belong together and come back once, 3 is its own group,
    // and an unknown id is kept as a group of one. Groups follow the order in which they are first
    // named.
    const auto groups = s.marks().conversationMembers({"a/INBOX|2", "a/INBOX|1", "a/INBOX|3", "gone"});
    ASSERT_EQ(groups.size(), 3);
    // Compared as sets, so the order of members inside a group is left open.
    EXPECT_EQ(QSet<QString>(groups[0].begin(), groups[0].end()), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
    EXPECT_EQ(groups[2], QStringList{"gone"});

    s.marks().setPinned(true, {"a/INBOX|1"}, false);
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|2", "a/INBOX|3"}));   // the second conversation has no pin
    // Message 2 has no pin itself, but message 1 in its conversation has, and that counts for
    // both.
    EXPECT_FALSE(s.marks().offersPin({"a/INBOX|2"}));
    EXPECT_FALSE(s.marks().offersPin({}));
    // Pinning isn't offered for message 2, so the toggle unpins, and it reaches the pin on message
    // 1 through the conversation.
    s.marks().togglePin(false, {"a/INBOX|2"});
    EXPECT_TRUE(s.listState().pins().isEmpty());
}

TEST_F(PinsAndLabelsTest, LabelsGoOnTheMessagesAndTheirKeywordsOnFoldersThatKeepThem)
{
    MailStore &s = *store;
    auto server = std::make_shared<WritesSession>();
    // The session is put in before any label is set, so that the background write has a server to
    // go to.
    s.sessions().put("a", server);
    const MailLabel label = s.labels().addLabel("Work", MailLabel::Tint::blue);
    const QString keyword = *s.labels().keyword(label.id);
    // Messages 1 and 2 are copies of one mail in two folders, 3 has no UID to name it by on a
    // server, and 4 is on its own.
    put({makeMessage("a/INBOX", 1, "a", 0, withID("<w@x>")), makeMessage("a/Archive", 2, "a", 0, withID("<w@x>")),
         makeMessage("a/INBOX", 3, "a", 0, [](MailMessageFields &f) { f.uid = std::nullopt; }),
         makeMessage("a/INBOX", 4, "a", 0, withID("<v@x>"))});
    s.keywords().takeListing({}, {}, *s.directory().folder("a/INBOX"), true);   // the inbox keeps keywords

    s.marks().addLabel(label.id, {"a/Archive|2", "a/INBOX|4", "a/INBOX|3"}, true, false);
    // The notice counts the three ids given, not message 1, which gets the label along with its
    // Archive copy.
    EXPECT_EQ(s.notices().notice()->text, "3 messages labeled Work");
    EXPECT_TRUE(s.labels().hasLabel(*s.message("a/INBOX|1"), label.id));   // the other copy shares the key
    // Written in the background on the copies in folders that keep keywords.
    ASSERT_TRUE(waitUntil([&] { return !server->keywordWrites.isEmpty(); }));
    // UID 1 is there because it shares its key with Archive copy 2, and UID 4 was named directly.
    // Copy 2 is left out since Archive isn't known to keep keywords, and message 3 since it has no
    // UID.
    EXPECT_EQ(server->keywordWrites.front(), (WritesSession::KeywordWrite{keyword, true, {1, 4}, "INBOX"}));

    // Already labelled: nothing happens, no notice.
    s.notices().setNotice(std::nullopt);
    s.marks().addLabel(label.id, {"a/INBOX|1"}, true, false);
    EXPECT_FALSE(s.notices().notice());
    // An unknown label id is passed over without a notice.
    s.marks().addLabel("no label", {"a/INBOX|1"}, true, false);
    EXPECT_FALSE(s.notices().notice());

    s.marks().addLabel(label.id, {"a/INBOX|4"}, false, false);
    EXPECT_EQ(s.notices().notice()->text, "Work removed");
    EXPECT_FALSE(s.notices().notice()->undoes) << "nothing registered to undo";
    ASSERT_TRUE(waitUntil([&] { return server->keywordWrites.size() == 2; }));
    // The removal names UID 4 alone: message 1 has another key and keeps its label.
    EXPECT_EQ(server->keywordWrites.last(), (WritesSession::KeywordWrite{keyword, false, {4}, "INBOX"}));

    // A label put on with its undo (the palette, the menus) offers it.
    s.marks().addLabel(label.id, {"a/INBOX|4"}, true, true);
    ASSERT_TRUE(s.notices().notice());
    EXPECT_EQ(s.notices().notice()->actionTitle, std::optional<QString>("Undo"));
    EXPECT_TRUE(s.notices().notice()->undoes);
}

TEST_F(PinsAndLabelsTest, PendingLabelsAreWrittenOnceFoldersKeepKeywordsAndSettledByWhatTheServerTook)
{
    MailStore &s = *store;
    auto server = std::make_shared<WritesSession>();
    s.sessions().put("a", server);
    const MailLabel work = s.labels().addLabel("Work", MailLabel::Tint::blue);
    const MailLabel home = s.labels().addLabel("Home", MailLabel::Tint::green);
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/Archive", 3, "a")});
    s.marks().addLabel(work.id, {"a/INBOX|1", "a/Archive|3"}, true, false);
    // No folder is known to keep keywords at this point, so both labels wait as pending changes.
    s.marks().addLabel(home.id, {"a/INBOX|2"}, true, false);
    const int pending = s.labels().pendingCount();
    ASSERT_GT(pending, 0);

    // No folder keeps keywords yet: nothing is written.
    runTask(s.keywords().writePending(std::nullopt, {}));
    EXPECT_TRUE(server->keywordWrites.isEmpty());

    // The inbox keeps them; the server refuses Home's keyword.
    s.keywords().takeListing({}, {}, *s.directory().folder("a/INBOX"), true);   // the inbox keeps keywords
    // The refusal is by keyword, so Work's write to the same folder can still succeed.
    server->failingKeywords = {*s.labels().keyword(home.id)};
    runTask(s.keywords().writePending(QString("a/INBOX"), {}));
    // One write for each label; the refused one is recorded as well, so the count shows attempts,
    // not successes.
    EXPECT_EQ(server->keywordWrites.size(), 2);
    const MailMessage one = *s.message("a/INBOX|1");
    const MailMessage two = *s.message("a/INBOX|2");
    EXPECT_EQ(s.labels().sync().pending.count(OrderedLists::messageKey(one)), 0u);   // settled
    EXPECT_EQ(s.labels().sync().pending.count(OrderedLists::messageKey(two)), 1u);   // stays pending
    // This pass was for the inbox, and Archive isn't known to keep keywords, so its label goes on
    // waiting.
    EXPECT_TRUE(s.labels().sync().pending.count(OrderedLists::messageKey(*s.message("a/Archive|3"))));

    // Left-out messages are not written.
    server->failingKeywords.clear();
    server->keywordWrites.clear();
    runTask(s.keywords().writePending(std::nullopt, {"a/INBOX|2"}));
    // Message 1 is settled, 2 is left out by its id and 3 is in a folder without keywords, which
    // leaves nothing to write.
    EXPECT_TRUE(server->keywordWrites.isEmpty());
    runTask(s.keywords().writePending(std::nullopt, {}));
    // The one write is Home on message 2, which the server now takes.
    EXPECT_EQ(server->keywordWrites.size(), 1);
    EXPECT_EQ(s.labels().sync().pending.count(OrderedLists::messageKey(two)), 0u);
}

TEST_F(PinsAndLabelsTest, KeywordlessAccountsOutlookHandOverAndTheTasksLabel)
{
    MailStore &s = *store;
    QList<MailAccount> accounts = s.directory().accounts();
    MailAccount outlook = makeAccount("o", "o@outlook.com");
    outlook.signIn = MailAccount::SignIn::microsoft;
    accounts.append(outlook);
    s.directoryChanges().setAccounts(accounts);

    s.keywords().markKeywordless("a");
    s.keywords().markKeywordless("o");
    s.keywords().markKeywordless("gone");
    // The mark on "o", which signs in with Microsoft, isn't saved. "gone" is saved although no
    // such account exists, but the ids reported next leave it out.
    EXPECT_EQ(prefs->keywordlessAccounts(), (MailPreferences::StringSet{"a", "gone"}));
    EXPECT_EQ(s.keywords().keywordlessAccountIDs(), QSet<QString>{"a"});

    // The first time a Graph account keeps keywords, its labels are queued.
    auto graph = std::make_shared<WritesSession>();
    graph->imap = false;
    s.sessions().put("o", graph);
    const MailLabel work = s.labels().addLabel("Work", MailLabel::Tint::blue);
    // Set on the key directly, with no message in the store, then confirmed so that nothing is
    // pending before the hand-over.
    s.labels().setLabelOnKeys(work.id, {"o|<k@x>"}, true);
    s.labels().confirmWrites({{"o|<k@x>", {{work.id, true}}}});
    ASSERT_EQ(s.labels().sync().pending.count("o|<k@x>"), 0u);
    s.keywords().holdOutlookLabels("o");
    // The label was already confirmed, yet it is queued again, so that it gets written as a
    // keyword too.
    EXPECT_EQ(s.labels().sync().pending.count("o|<k@x>"), 1u);
    EXPECT_EQ(defaults->stringArray("outlookLabelsHeld"), QStringList{"o"});
    // Settled once more: as "o" is now on the held list, a second call must not queue the label
    // again.
    s.labels().confirmWrites({{"o|<k@x>", {{work.id, true}}}});
    s.keywords().holdOutlookLabels("o");
    EXPECT_EQ(s.labels().sync().pending.count("o|<k@x>"), 0u);
    s.keywords().holdOutlookLabels("a");   // not a Graph account
    EXPECT_EQ(defaults->stringArray("outlookLabelsHeld"), QStringList{"o"});

    // Saved to Reminders: an orange "Tasks" label, or an existing one.
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    prefs->setLabelsReminderTasks(false);
    s.marks().labelAsTask("a/INBOX|1");
    // With the preference off the label isn't even created.
    EXPECT_FALSE(s.labels().labelID("Tasks"));
    prefs->setLabelsReminderTasks(true);
    s.marks().labelAsTask("a/INBOX|1");
    const auto tasks = s.labels().label(*s.labels().labelID("Tasks"));
    EXPECT_EQ(tasks->tint, MailLabel::Tint::orange);
    EXPECT_TRUE(s.labels().hasLabel(*s.message("a/INBOX|1"), tasks->id));
    // After the label is renamed to "tasks" and made red, the next task still finds it, because
    // names are matched without regard to case. The two labels counted below are Work and this
    // one.
    s.labels().updateLabel(tasks->id, "tasks", MailLabel::Tint::red);
    s.marks().labelAsTask("a/INBOX|2");
    EXPECT_EQ(s.labels().labels().size(), 2);
    EXPECT_TRUE(s.labels().hasLabel(*s.message("a/INBOX|2"), tasks->id));
}

} // namespace
