// Moves across accounts on their own, over a scripted store side and a mail
// database in a temporary folder: the row of a message lives from before
// its append until its original is gone (and longer only while a copy may
// be in), a copy that failed is put back, and a row a crash left is
// finished at the next start by what the servers show.

#include "SmallOwners.h"
#include "ActionsFixture.h"

#include "mail/database/MailCache.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/MovesAcross.h"
#include "mail/model/MailLabels.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/network/HTTPClient.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

const QString acrossRows = QStringLiteral("across");

class MovesAcrossTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        cache = std::make_unique<MailCache>(root() + QStringLiteral("/Mail"), false);
        folders.setFolders({makeFolder("s/INBOX", "s", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                            makeFolder("s/Trash", "s", MailFolder::Role::trash, QStringLiteral("Trash")),
                            makeFolder("t/INBOX", "t", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        source = std::make_shared<ScriptedSession>();
        target = std::make_shared<ScriptedSession>();
        source->raws.insert(QStringLiteral("INBOX|4"), "Message-ID: <one@example.com>\r\nSubject: hi\r\n\r\nbody\r\n");
        messages = StoredMessages();
        directory.setAccounts({makeAccount("s", "s@example.com"), makeAccount("t", "t@example.com")});
        directory.setFolders(folders.folders());
        signSourceIn(true);
        directory.putSession("t", target);
        makeOwner();
    }
    // The source account's session is in the directory while it is signed in.
    void signSourceIn(bool on)
    {
        if (on)
            directory.putSession("s", source);
        else
            directory.takeSession("s");
    }
    void makeOwner()
    {
        moves = std::make_unique<MovesAcross>(
            commits, StoreGround{writes.background, directory, messages, listing, tuning, shown.owner, underway},
            unpaused(writes), cache.get(), labels, shown.hooks);
    }
    void TearDown() override
    {
        moves.reset();
        cache.reset();
        TempPathsTest::TearDown();
    }
    MailMessage original() const
    {
        return makeMessage("s/INBOX", 4, "s", 0, [](MailMessageFields &f) { f.messageID = "<one@example.com>"; });
    }
    // Copies the original, gone from the list as the store's move leaves it.
    std::shared_ptr<MovesAcross::Tally> copy()
    {
        auto tally = std::make_shared<MovesAcross::Tally>();
        runTask(moves->copy(original(), *folders.byID("t/INBOX"), target, tally));
        return tally;
    }
    qsizetype rows() const { return cache->loadLaterJson(acrossRows).size(); }

    StoredMessages messages;
    TableCommits commits{messages};
    FolderIndex folders;
    std::unique_ptr<MailCache> cache;
    std::shared_ptr<ScriptedSession> source;
    std::shared_ptr<ScriptedSession> target;
    StoreDirectory directory;
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    StoreTuning tuning;
    ChangesUnderway underway;   // none of our own changes landing
    MailLabels labels;   // none: nothing to carry
    ShownNotices shown{directory};
    MoveUndo writes;
    std::unique_ptr<MovesAcross> moves;
};

TEST_F(MovesAcrossTest, TheRowLivesFromBeforeTheAppendUntilTheOriginalIsGone)
{
    const struct {
        const char *name;
        std::function<void(ScriptedSession &source, ScriptedSession &target)> script;
        int moved;
        bool putBack;
        bool rowStays;
        bool originalRemoved;
    } cases[] = {
        {"moved", [](ScriptedSession &, ScriptedSession &) {}, 1, false, false, true},
        {"append refused", [](ScriptedSession &, ScriptedSession &t) { t.fail("appendRaw", refusedForGood()); }, 0, true, false,
         false},
        // The answer was lost: the copy may be in, so the row stays for the next start.
        {"append unsure", [](ScriptedSession &, ScriptedSession &t) { t.fail("appendRaw", passing()); }, 0, true, true, false},
        {"removal refused for good", [](ScriptedSession &s, ScriptedSession &) { s.fail("move", refusedForGood()); }, 1, true,
         false, true},
        {"removal passing trouble", [](ScriptedSession &s, ScriptedSession &) { s.fail("move", passing()); }, 1, true, true,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.script(*source, *target);
        qsizetype rowsDuringAppend = -1;
        target->onCall = [&](const ScriptedSession::Call &call) {
            if (call.op == u"appendRaw")
                rowsDuringAppend = rows();
        };
        // The unsure try is not tried again here: the pacing is the store's.
        const auto tally = copy();
        EXPECT_EQ(rowsDuringAppend, 1);
        EXPECT_EQ(tally->moved, c.moved);
        EXPECT_EQ(tally->failed, 1 - c.moved);
        EXPECT_EQ(messages.contains(original().id()), c.putBack);
        EXPECT_EQ(rows(), c.rowStays ? 1 : 0);
        EXPECT_EQ(source->callsOf("move").size(), c.originalRemoved ? 1 : 0);
        if (c.originalRemoved) {
            EXPECT_EQ(source->callsOf("move").first().to, "Trash");
        }
    }
}

TEST_F(MovesAcrossTest, ASourceWhoseAnswerBrokeOffKeepsItsOriginal)
{
    // A read cut short fails as a whole: nothing goes to the other account
    // and the original stays where it was, back in the list.
    source->fail("rawMessage", HTTPTransportError::cutShort(QStringLiteral("The answer ended after 5605 of 13556 bytes.")));
    const auto tally = copy();
    EXPECT_EQ(tally->moved, 0);
    EXPECT_EQ(tally->failed, 1);
    EXPECT_TRUE(messages.contains(original().id()));
    EXPECT_TRUE(target->callsOf("appendRaw").isEmpty());
    EXPECT_TRUE(source->callsOf("move").isEmpty());
    EXPECT_TRUE(source->callsOf("deletePermanently").isEmpty());
    EXPECT_EQ(rows(), 0);
}

TEST_F(MovesAcrossTest, ARowACrashLeftIsFinishedByWhatTheServersShow)
{
    const struct {
        const char *name;
        bool copyThere;
        bool signedIn;
        bool originalRemoved;
        bool rowStays;
    } cases[] = {
        {"copy in: the original goes", true, true, true, false},
        {"no copy: the original stays", false, true, false, false},
        {"source signed out: waits", true, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A copy whose append answer was lost leaves its row behind.
        target->fail("appendRaw", passing());
        copy();
        ASSERT_EQ(rows(), 1);
        messages.append(makeMessage("s/INBOX", 4, "s"));   // listed again meanwhile
        source->calls.clear();
        // The next start, with a fresh owner over the same database.
        moves.reset();
        makeOwner();
        RemoteMessage r = makeRemote(4, "hi");
        r.messageID = "<one@example.com>";
        source->byMessageID.insert("INBOX|one@example.com", r);
        if (c.copyThere)
            target->byMessageID.insert("INBOX|one@example.com", r);
        signSourceIn(c.signedIn);
        runTask(moves->finish());
        EXPECT_EQ(source->callsOf("move").size(), c.originalRemoved ? 1 : 0);
        EXPECT_EQ(messages.contains("s/INBOX|4"), !c.originalRemoved);
        EXPECT_EQ(rows(), c.rowStays ? 1 : 0);
    }
}

} // namespace
} // namespace qb::test
