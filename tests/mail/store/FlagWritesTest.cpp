// Read and star writes on their own, over a scripted store side: what a
// batch's outcome leaves trusted, kept or put back, a newer mark replacing
// the kept one of the same messages, and a recent write winning over a
// listed header only until it expires, or until a listing asked after
// the server answered it tells a change made elsewhere.

#include "SmallOwners.h"
#include "ActionsFixture.h"

#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/StoreTuning.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Members are built in the order they are declared, so the directory, the listing state and the
// messages exist before the two pointers at the end are filled over them. `flags` is declared last
// and so goes first when the scene ends; keep it below everything it is built from.
struct FlagsScene {
    StoreTuning tuning;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    StoreDirectory directory;
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    StoredMessages messages;   // none
    QStringList reverted;   // ids put back by the action's own revert
    std::unique_ptr<QuietKeptWrites> kept;
    MoveUndo writes;
    std::unique_ptr<FlagWrites> flags;

    FlagsScene()
    {
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        signIn(true);
        kept = std::make_unique<QuietKeptWrites>(directory, tuning);
        flags = std::make_unique<FlagWrites>(directory, listing, messages, *kept, unpaused(writes), tuning);
    }

    // Signing out only takes the session from the directory. The scene keeps its own pointer, so
    // the calls and failures scripted on the session survive, and signing in again puts the very
    // same session back.
    void signIn(bool in)
    {
        if (in)
            directory.putSession("a", session);
        else
            directory.takeSession("a");
    }
    // The revert captures the scene by its address, so a write made here must not outlive the
    // scene it came from.
    FlagWrites::Write readMark()
    {
        FlagWrites::Write w;
        w.what = QStringLiteral("Couldn't mark the message as read");
        w.function = QStringLiteral("markRead");
        // The lambda captures nothing and takes its session and batch by value. A coroutine copies
        // its parameters into its own frame but not the lambda's captures, so captured values
        // could be gone once it resumes after waiting.
        w.call = [](std::shared_ptr<MailSession> s, store::FolderBatch b) -> QCoro::Task<void> {
            co_await s->setSeen(true, b.uids, b.path);
        };
        w.isUnread = false;
        w.revert = [this](const store::FolderBatch &b) { reverted += b.ids; };
        return w;
    }
    store::FolderBatch batch(const QStringList &ids) const
    {
        store::FolderBatch b;
        // Set from the scene and not looked up in the directory, so a batch has a session whether
        // or not the account is signed in.
        b.session = session;
        b.accountID = QStringLiteral("a");
        b.folderID = QStringLiteral("a/INBOX");
        b.path = QStringLiteral("INBOX");
        for (const QString &id : ids) {
            b.ids.append(id);
            // The UID is what follows the last bar: "a/INBOX|1" gives 1. An id without a number
            // there would give 0, as the conversion's result is not checked.
            b.uids.append(id.section(u'|', -1).toUInt());
        }
        return b;
    }
};

TEST(FlagWritesTest, ABatchIsTrustedKeptOrPutBackByItsOutcome)
{
    const struct {
        const char *name;
        std::exception_ptr error;
        bool kept;
        bool reverted;
        // Checked below as more than an hour of trust, not as a full day.
        bool trustedADay;
    } cases[] = {
        {"went through", nullptr, false, false, false},
        {"passing trouble", std::make_exception_ptr(passing()), true, false, true},
        {"refused for good", std::make_exception_ptr(refusedForGood()), false, true, false},
        {"cancelled", std::make_exception_ptr(CancelledError()), false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FlagsScene scene;
        // A null exception pointer counts as false, so the first row scripts no failure and the
        // write succeeds.
        if (c.error)
            scene.session->failures["setSeen"].append(c.error);
        // Taken before the write, so the span measured from it is never shorter than the trust
        // that was given.
        const auto before = ContinuousClock::now();
        runTask(scene.flags->write({scene.batch({"a/INBOX|1"})}, scene.readMark()));
        EXPECT_EQ(scene.kept->writes().size(), c.kept ? 1 : 0);
        EXPECT_EQ(scene.reverted, c.reverted ? QStringList{"a/INBOX|1"} : QStringList{});
        const auto trusted = scene.flags->recent().constFind("a/INBOX|1");
        if (c.reverted) {
            // The revert has already put the message back. An entry left behind would go on laying
            // the refused mark over later listings.
            EXPECT_EQ(trusted, scene.flags->recent().constEnd());   // nothing left to trust
            continue;
        }
        ASSERT_NE(trusted, scene.flags->recent().constEnd());
        EXPECT_EQ(trusted->isUnread, std::optional<bool>(false));
        // A write that went through is trusted briefly, as the server soon lists it itself. One
        // that waits to be sent again needs trust beyond an hour, or a listing would show the old
        // state while it waits.
        EXPECT_EQ(trusted->until - before > std::chrono::hours(1), c.trustedADay);
    }
}

TEST(FlagWritesTest, ANewerMarkOfTheSameMessagesReplacesTheKeptOne)
{
    FlagsScene scene;
    // With no session in the directory the marks below cannot be sent, which is the case
    // `keepUnsent` handles.
    scene.signIn(false);
    const auto stored = [](const QString &folder, quint32 uid) { return makeMessage(folder, uid, "a"); };
    scene.flags->keepUnsent({stored("a/INBOX", 1), stored("a/INBOX", 2)}, scene.readMark());
    ASSERT_EQ(scene.kept->writes().size(), 1);
    FlagWrites::Write unread = scene.readMark();
    unread.isUnread = true;
    // Message 2 leaves the older write, which keeps message 1, and gets a write of its own at the
    // end: [1, 2] becomes [1], [2].
    scene.flags->keepUnsent({stored("a/INBOX", 2)}, unread);
    ASSERT_EQ(scene.kept->writes().size(), 2);
    EXPECT_EQ(scene.kept->writes()[0]->ids, QStringList{"a/INBOX|1"});
    EXPECT_EQ(scene.kept->writes()[1]->ids, QStringList{"a/INBOX|2"});
    // Message 1 was the last one in the first write, so that write goes altogether and the new one
    // joins the end: [1], [2] becomes [2], [1]. The count stays at two, so only the ids show the
    // change.
    scene.flags->keepUnsent({stored("a/INBOX", 1)}, unread);
    ASSERT_EQ(scene.kept->writes().size(), 2);
    EXPECT_EQ(scene.kept->writes()[0]->ids, QStringList{"a/INBOX|2"});
    EXPECT_EQ(scene.kept->writes()[1]->ids, QStringList{"a/INBOX|1"});

    // Signed in again: each goes to the session of the moment, as its newest mark says.
    scene.signIn(true);
    runTask(scene.kept->retry(true));
    EXPECT_TRUE(scene.kept->writes().isEmpty());
    const auto writes = scene.session->callsOf("setSeen");
    ASSERT_EQ(writes.size(), 2);
    // The mark's own `call` passes true even in the copy turned to unread. False here shows that
    // the write sent again follows the unread state that was kept, not that closure.
    EXPECT_FALSE(writes[0].value);
    EXPECT_FALSE(writes[1].value);
}

TEST(FlagWritesTest, UnsentMarksAreKeptByFolderWithEachMessagesOwnID)
{
    // Two folders interleaved, one message without a UID, one of an account
    // signed in; the ids' texts given by the caller or made from the messages.
    for (const bool textsGiven : {false, true}) {
        SCOPED_TRACE(textsGiven ? "texts given" : "texts made");
        FlagsScene scene;
        scene.signIn(false);
        scene.directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                                    makeFolder("a/Work", "a", MailFolder::Role::custom, QStringLiteral("Work")),
                                    makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        scene.directory.putSession("b", scene.session);
        const MailMessage noUID = makeMessage("a/INBOX", 9, "a", 0, [](MailMessageFields &f) { f.uid.reset(); });
        const QList<MailMessage> marked{makeMessage("a/INBOX", 1, "a"), makeMessage("a/Work", 5, "a"),
                                        makeMessage("b/INBOX", 7, "b"), noUID, makeMessage("a/INBOX", 3, "a"),
                                        makeMessage("a/Work", 4, "a")};
        // One text for each marked message, in the same order, including the two messages that
        // will not be kept. Skipping those must not shift the texts of the messages after them.
        QStringList texts;
        for (const MailMessage &m : marked)
            texts.append(m.id());
        // An older mark of two of them, kept: the newer one replaces it there.
        scene.flags->keepUnsent({makeMessage("a/INBOX", 3, "a"), makeMessage("a/INBOX", 8, "a")}, scene.readMark());
        FlagWrites::Write unread = scene.readMark();
        unread.isUnread = true;
        scene.flags->keepUnsent(marked, unread, textsGiven ? texts : QStringList{});
        const auto writes = scene.kept->writes();
        // What is left of the older write, then one write for each folder of the signed-out
        // account, in the order the folders first appear.
        ASSERT_EQ(writes.size(), 3);
        // The older write held 3 and 8. The newer mark took over 3, so its UID had to leave the
        // record along with its id.
        EXPECT_EQ(writes[0]->ids, QStringList{"a/INBOX|8"});
        EXPECT_EQ(writes[0]->record.value("uids").toArray(), QJsonArray{8});
        EXPECT_EQ(writes[1]->ids, (QStringList{"a/INBOX|1", "a/INBOX|3"}));
        EXPECT_EQ(writes[1]->record.value("uids").toArray(), (QJsonArray{1, 3}));
        EXPECT_EQ(writes[1]->record.value("unread").toBool(), true);
        // Within a folder the messages keep the order they were marked in, 5 before 4, so ids and
        // UIDs still match by position.
        EXPECT_EQ(writes[2]->ids, (QStringList{"a/Work|5", "a/Work|4"}));
        EXPECT_EQ(writes[2]->record.value("uids").toArray(), (QJsonArray{5, 4}));
        for (const QString id : {"a/INBOX|1", "a/INBOX|3", "a/Work|5", "a/Work|4"}) {
            const auto trusted = scene.flags->recent().constFind(id);
            ASSERT_NE(trusted, scene.flags->recent().cend()) << qPrintable(id);
            EXPECT_EQ(trusted->isUnread, std::optional<bool>(true));
            EXPECT_GT(trusted->until - ContinuousClock::now(), std::chrono::hours(1));
        }
        EXPECT_FALSE(scene.flags->recent().contains("b/INBOX|7")) << "its account is signed in";
        EXPECT_FALSE(scene.flags->recent().contains(noUID.id()));
    }
}

TEST(FlagWritesTest, ARecentWriteWinsOverAListedHeaderUntilItExpires)
{
    FlagsScene scene;
    const MailMessage listed = makeMessage("a/INBOX", 1, "a");   // unread on the server
    // The fields are the unread state, the star and the end of the trust. The message is listed
    // unread, so a read result can only come from this entry.
    scene.flags->noteRecent(listed.id(), {false, true, ContinuousClock::now() + 30s});
    const MailMessage taken = scene.flags->applyRecent(listed);
    EXPECT_FALSE(taken->isUnread);
    EXPECT_TRUE(taken->isFlagged);
    // Replaces the entry above with one that ended a second ago and has no word on the star.
    // Applying it changes nothing on the header and also removes it, so expired entries do not
    // pile up.
    scene.flags->noteRecent(listed.id(), {false, std::nullopt, ContinuousClock::now() - 1s});
    EXPECT_TRUE(scene.flags->applyRecent(listed)->isUnread);
    EXPECT_TRUE(scene.flags->recent().isEmpty());
}

TEST(FlagWritesTest, OnlyAListingAskedAfterTheWritesAnswerTellsAChangeElsewhere)
{
    // Unread here; the server lists it read.
    const struct {
        const char *name;
        bool listedBeforeAnswer;
        bool markedAgain;   // unread once more after the answered write, not answered yet
        bool olderAnswer;   // the answer of a read written before the unread
        bool reported;      // kept for the end of the trust
    } rows[] = {
        {"listed before the answer", true, false, false, false},
        {"listed after the answer", false, false, false, true},
        {"marked again since", false, true, false, false},
        {"an older write answered", false, false, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FlagsScene scene;
        const MailMessage listed = makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) { f.isUnread = false; });
        const QStringList ids{listed.id()};
        // Stands for the moment a listing was asked, a second before the write's answer is noted
        // below.
        const auto before = ContinuousClock::now() - 1s;
        if (row.olderAnswer) {
            // The newest mark is unread and still has no answer. The answer that follows is for a
            // read, which does not match it, so it must neither turn the entry to read nor count
            // as this mark's answer.
            scene.flags->trust(ids, true, std::nullopt, 30);
            scene.flags->trustAnswered(ids, false, std::nullopt, 30);
        } else {
            scene.flags->trustAnswered(ids, true, std::nullopt, 30);
        }
        // The new mark has no answer yet, so the server's "read" may only be older than it and is
        // not taken as a change made elsewhere.
        if (row.markedAgain)
            scene.flags->trust(ids, true, std::nullopt, 30);
        const MailMessage shown =
            scene.flags->applyRecent(listed, row.listedBeforeAnswer ? before : ContinuousClock::now());
        EXPECT_TRUE(shown->isUnread) << "trusted until the trust ends";
        const auto entry = scene.flags->recent().constFind(listed.id());
        // `reportedUnread` is optional, and an empty optional does not equal false. The comparison
        // therefore holds only when the listing's "read" was noted.
        EXPECT_EQ(entry != scene.flags->recent().cend() && entry->reportedUnread == false, row.reported);
        FlagWrites::Reports due;
        scene.flags->reportsDue = [&](const FlagWrites::Reports &reports) { due = reports; };
        // One second past the 30 seconds of trust, so a noted report falls due without the test
        // having to wait.
        scene.flags->clock = [] { return ContinuousClock::now() + 31s; };
        scene.flags->handOverReports();
        // A message with no report is absent from the map, and the default value's empty optional
        // then matches the rows that expect none.
        EXPECT_EQ(due.value(listed.id()).first, row.reported ? std::optional<bool>(false) : std::nullopt);
    }
}

} // namespace
} // namespace qb::test
