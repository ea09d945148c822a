// The read state on its own, over a scripted store side with the real flag
// writes: a delayed read does nothing once its message was left, and a read
// made here stays unsynced until it is written, then goes to the server
// exactly once, at once or after the account signs in.

#include "ActionsFixture.h"
#include "SmallOwners.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/ListMemos.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Builds the read state from its parts without a whole MailStore. The parts are made in SetUp in
// the order they need each other, and members are destroyed in reverse, so `reads` goes first,
// before the objects it was given. Keep that order when adding a member.
class ReadStateOwnerTest : public StoreTest {
protected:
    StoreTuning tuning;
    StoredMessages messages;
    TableCommits commits{messages};
    StoreAnswers answers;
    MailFolder inbox = makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"));
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ChosenMailbox> chosen;
    std::unique_ptr<ShownNotices> shown;
    BackgroundTasks background;
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    ChangesUnderway underway;   // the folders a mark writes are held here while it runs
    MoveUndo undo;
    store::StoreHooks hooks;
    // Has a sync state and notices of its own, apart from `listing` and `shown`: what the queue
    // reports does not appear in the notice the tests read.
    std::unique_ptr<QuietKeptWrites> kept;
    std::unique_ptr<FlagWrites> flags;
    std::unique_ptr<ReadState> reads;

    // Signing in puts the same session object back, so the calls it recorded before a sign-out are
    // still there afterwards.
    void signIn(bool in)
    {
        if (in)
            directory->putSession("a", session);
        else
            directory->takeSession("a");
    }

    void SetUp() override
    {
        StoreTest::SetUp();
        // Set before the tuning is handed to the owners below, and short so that the delayed read
        // ends soon.
        tuning.readDelay = 0.02;
        directory = std::make_unique<StoreDirectory>(prefs.get());
        chosen = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes());
        chosen->owner.setGroupsConversations(false);
        shown = std::make_unique<ShownNotices>(*directory);
        directory->setFolders({inbox});
        signIn(true);
        kept = std::make_unique<QuietKeptWrites>(*directory, tuning);
        flags = std::make_unique<FlagWrites>(*directory, listing, messages, *kept, unpaused(undo), tuning);

        reads = std::make_unique<ReadState>(
            commits, answers, StoreGround{background, *directory, messages, listing, tuning, shown->owner, underway},
            chosen->owner, undo.owner, hooks, *flags);

        // UID 1 starts unread and UID 2 read, so marking UID 2 as read has nothing to change.
        for (quint32 uid : {1u, 2u}) {
            messages.append(makeMessage("a/INBOX", uid, "a", 0, [&](MailMessageFields &f) { f.isUnread = uid == 1; }));
        }
    }

    // The message must be stored, as the result of the lookup is dereferenced unchecked.
    bool isUnread(const QString &id) const { return (*messages.find(id))->isUnread; }
    qsizetype seenWrites() const { return session->callsOf("setSeen").size(); }
};

TEST_F(ReadStateOwnerTest, ADelayedReadMarksOnlyAMessageThatStayedSelected)
{
    enum class Then { staySelected, selectAnother, openAnother };
    const struct {
        const char *name;
        Then then;
        bool read;
    } cases[] = {
        {"stays selected", Then::staySelected, true},
        {"another selected before the delay ended", Then::selectAnother, false},
        {"another opened before the delay ended", Then::openAnother, false},
    };
    prefs->setMarkReadPolicy(MarkReadPolicy::afterDelay);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the message read, so each case makes it unread again and forgets
        // the earlier calls. Otherwise a read left over from before would pass for a new one.
        messages.update(*messages.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = true; });
        session->calls.clear();
        // The selection is made before the delay starts, because the delayed read holds only for a
        // message that is still selected when it ends.
        chosen->owner.setSelection(SelectionSet(QSet<QString>{QStringLiteral("a/INBOX|1")}));
        reads->readAfterOpen({"a/INBOX|1"}, false);
        ASSERT_TRUE(reads->hasDelayedRead());
        EXPECT_TRUE(isUnread("a/INBOX|1"));   // not at once
        // Both other cases move the selection to UID 2, but only the last also opens it, which
        // asks for a read of its own while the first is pending.
        if (c.then != Then::staySelected)
            chosen->owner.setSelection(SelectionSet(QSet<QString>{QStringLiteral("a/INBOX|2")}));
        if (c.then == Then::openAnother)
            reads->readAfterOpen({"a/INBOX|2"}, false);
        // A delayed read that was dropped and one that was carried out both end here; the unread
        // state and the number of writes tell them apart.
        ASSERT_TRUE(waitUntil([&] { return !reads->hasDelayedRead(); }));
        EXPECT_EQ(isUnread("a/INBOX|1"), !c.read);
        EXPECT_EQ(seenWrites(), c.read ? 1 : 0);
        EXPECT_TRUE(reads->unsyncedReads().isEmpty());
    }
}

TEST_F(ReadStateOwnerTest, AReadMadeHereStaysUnsyncedUntilWrittenAndGoesToTheServerOnce)
{
    const struct {
        const char *name;
        bool signedIn;
    } cases[] = {
        {"signed in", true},
        {"signed out until later", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.update(*messages.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = true; });
        session->calls.clear();
        signIn(c.signedIn);
        // Changes the stored message and notes it as unsynced, but sends nothing: the write is
        // left to markRead.
        reads->markReadLocally({"a/INBOX|1"});
        EXPECT_FALSE(isUnread("a/INBOX|1"));
        EXPECT_EQ(reads->unsyncedReads(), QSet<QString>{"a/INBOX|1"});
        EXPECT_EQ(seenWrites(), 0);

        // The message stops being unsynced either way: signed in, one setSeen goes out and nothing
        // is kept; signed out, nothing goes out and one write is kept.
        runTask(reads->markRead({"a/INBOX|1"}));
        EXPECT_TRUE(reads->unsyncedReads().isEmpty());
        EXPECT_EQ(seenWrites(), c.signedIn ? 1 : 0);
        EXPECT_EQ(kept->writes().size(), c.signedIn ? 0 : 1);
        // Written (or kept) once: asking again sends nothing more.
        runTask(reads->markRead({"a/INBOX|1"}));
        EXPECT_EQ(kept->writes().size(), c.signedIn ? 0 : 1);
        signIn(true);
        // The first retry sends the kept write of the signed-out case, and the second shows that
        // it left the queue. In the signed-in case both find nothing to send, so each case ends
        // with exactly one write.
        runTask(kept->retry(true));
        runTask(kept->retry(true));
        ASSERT_EQ(seenWrites(), 1);
        EXPECT_EQ(session->callsOf("setSeen").first().uids, QList<quint32>{1});
        EXPECT_TRUE(session->callsOf("setSeen").first().value);
        EXPECT_TRUE(kept->writes().isEmpty());
    }
}

// A mark's notice counts messages, not their copies: two stored copies
// sharing a Message-ID (one message in two folders) are one message.
TEST_F(ReadStateOwnerTest, AMarksNoticeCountsCopiesOfOneMessageOnce)
{
    const MailFolder other = makeFolder("a/Work", "a", MailFolder::Role::custom, QStringLiteral("Work"));
    // The inbox is given again because this call sets the whole list of folders.
    directory->setFolders({inbox, other});
    // Work's UID 7 takes the Message-ID of inbox UID 1, so the three stored messages below count
    // as two.
    const QString messageID = (*messages.find(QStringLiteral("a/INBOX|1")))->messageID.value();
    messages.append(makeMessage("a/Work", 7, "a", 0, [&](MailMessageFields &f) { f.messageID = messageID; }));
    const QStringList ids{"a/INBOX|1", "a/INBOX|2", "a/Work|7"};
    const struct {
        const char *name;
        bool unread;
        bool givenBack;   // an undo giving back exactly what a command changed
        const char *text;
    } cases[] = {
        {"marked read", false, false, "2 messages marked as read"},
        {"marked unread again", true, true, "2 messages marked as unread"},
        {"marked read again", false, true, "2 messages marked as read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every copy is first put in the opposite state, so the command has all three to change.
        // Without this, UID 2 would already be read in the first case.
        for (const QString &id : ids)
            messages.update(*messages.slotOf(id), [&](MailMessageFields &f) { f.isUnread = !c.unread; });
        if (c.givenBack)
            runTask(reads->markUnreadAgain(c.unread, ids));
        else
            runTask(reads->setUnread(c.unread, ids, false));
        // Copies are counted once but changed one by one: each stored copy must have the new
        // state.
        for (const QString &id : ids)
            EXPECT_EQ(isUnread(id), c.unread) << qPrintable(id);
        ASSERT_TRUE(shown->owner.notice().has_value());
        // Neighbouring cases expect different texts, so a notice left from the case before can't
        // pass for the new one.
        EXPECT_EQ(shown->owner.notice()->text, QString::fromLatin1(c.text));
    }
}

} // namespace
} // namespace qb::test
