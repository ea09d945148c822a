// The moves on their own, over a scripted store side with the real server
// half: a move returns only once its server write ended, and one the server
// refused is put back; an undo that resumes after the moves are gone
// touches nothing.

#include "ActionsFixture.h"
#include "SmallOwners.h"

#include "mail/store/FlagWrites.h"
#include "mail/store/FolderIndex.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/model/MailLabels.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// A server that names the destination UIDs of a move, as UIDPLUS does, and
// holds its answer to the first move until the test lets it go: slower than
// any time limit an undo could wait out.
class HeldMovesSession : public ScriptedSession {
public:
    std::shared_ptr<Wakeup> answer = Wakeup::create();
    quint32 nextUID = 500;
    QCoro::Task<MovedUIDs> moveNamingUIDs(UIDs uids, QString from, QString to) override
    {
        if (const auto held = std::exchange(answer, nullptr))
            co_await held->wait();
        co_await move(uids, from, to);
        MovedUIDs named;
        for (quint32 uid : uids)
            named.uids[uid] = nextUID++;
        co_return named;
    }
};

struct MessageMovesScene : FolderReloads, MessageCommits {
    StoreTuning tuning;
    StoredMessages messages;
    TableCommits serverCommits{messages};
    StoreAnswers answers;
    FolderIndex folders;
    StoreDirectory directory;
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &notice) {
        if (notice)
            notices.append(notice->text);
    }};
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    store::StoreHooks hooks;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    QStringList notices, reports, reloaded;
    ChangesUnderway underway;
    // Set once the moves are gone: any call into the store side after that is a fault.
    bool gone = false;
    QStringList callsAfterGone;
    // Built before the owners that set themselves on its writes, gone after them.
    MoveUndo undo;
    std::unique_ptr<QuietKeptWrites> kept;
    // The list shows the inbox, so a move widens to no other copies and moves no selection on.
    std::unique_ptr<ChosenMailbox> chosen;
    std::unique_ptr<ReadFolders> folderReads;   // a destination gone on the server reads the folders again
    std::unique_ptr<FlagWrites> flags;
    std::unique_ptr<ReadState> reads;
    std::unique_ptr<MoveWrites> serverMoves;
    MailLabels labels;   // none: nothing to carry
    std::unique_ptr<MovesAcross> across;
    std::unique_ptr<MessageMoves> moves;

    MessageMovesScene()
    {
        folders.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                            makeFolder("a/Archive", "a", MailFolder::Role::archive, QStringLiteral("Archive")),
                            makeFolder("a/Work", "a", MailFolder::Role::custom, QStringLiteral("Work"))});
        directory.setFolders(folders.folders());
        directory.putSession("a", session);
        kept = std::make_unique<QuietKeptWrites>(directory, tuning);
        chosen = std::make_unique<ChosenMailbox>(directory, Mailbox::folder("a/INBOX"), messages);
        folderReads = std::make_unique<ReadFolders>(directory, chosen->owner);
        flags = std::make_unique<FlagWrites>(directory, listing, messages, *kept, unpaused(undo), tuning);
        const StoreGround ground{undo.background, directory, messages, listing, tuning, shown.owner, underway};
        reads = std::make_unique<ReadState>(serverCommits, answers, ground, chosen->owner, undo.owner, hooks, *flags);
        shown.hooks.onErrorReport = [this](const store::ErrorReport &report) {
            reports.append(report.operation.section(QLatin1Char('('), 0, 0));
        };
        serverMoves = std::make_unique<MoveWrites>(serverCommits, ground, *kept, undo.owner, shown.hooks, folderReads->owner);
        across = std::make_unique<MovesAcross>(serverCommits, ground, undo.owner, nullptr, labels, hooks);
        moves = std::make_unique<MessageMoves>(*this, answers.storeSignals, ground, chosen->owner, hooks,
                                               MoveServerHalves{*serverMoves, *across, *kept},
                                               MovePeers{*reads, undo.owner, *this});
        // The undo hands its steps back to the test instead of to the moves.
        undo.owner.setMoves(&undo);
    }

    // The moves' commits: each notes whether it came after the moves were gone.
    void changeMessages(store::ChangeHints, const Change &change) override
    {
        if (gone)
            callsAfterGone.append(QStringLiteral("changeMessages"));
        change(messages);
    }
    void removeStored(const QSet<QString> &ids) override { messages.removeIDs(ids); }

    // The listing the undo asks for a folder whose messages it did not all find.
    QCoro::Task<bool> reload(QString folderID, bool, bool, std::function<void()>) override
    {
        if (gone)
            callsAfterGone.append(QStringLiteral("reload"));
        reloaded.append(folderID);
        co_return true;
    }
};

TEST(MessageMovesOwnerTest, AMoveReturnsOnceTheServerAnsweredAndOneItRefusedIsPutBack)
{
    const struct {
        const char *name;
        std::exception_ptr error;
        QString folder;              // where the messages are when the move returned
        std::optional<quint32> uid;  // the first one's UID then
        QStringList reports;
        QString errorLine;   // what the error line begins with; none when empty
    } cases[] = {
        {"went through", nullptr, "a/Work", std::nullopt, {}, {}},
        {"refused for good", std::make_exception_ptr(refusedForGood()), "a/INBOX", 1u, {"move"},
         "Couldn't move the messages: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageMovesScene scene;
        scene.messages.append(makeMessage("a/INBOX", 1, "a"));
        scene.messages.append(makeMessage("a/INBOX", 2, "a"));
        if (c.error)
            scene.session->failures["move"].append(c.error);
        runTask(scene.moves->move({"a/INBOX|1", "a/INBOX|2"}, "a/Work", true, std::nullopt, true, false));
        ASSERT_EQ(scene.session->callsOf("move").size(), 1);
        EXPECT_EQ(scene.session->callsOf("move").first().uids, (QList<quint32>{1, 2}));
        for (const QString &id : {QStringLiteral("a/INBOX|1"), QStringLiteral("a/INBOX|2")}) {
            const MailMessage *m = scene.messages.find(id);
            ASSERT_TRUE(m);
            EXPECT_EQ((*m)->folderID, c.folder);
        }
        EXPECT_EQ((*scene.messages.find("a/INBOX|1"))->uid, c.uid);
        EXPECT_TRUE(scene.serverMoves->unlanded().isEmpty());
        EXPECT_EQ(scene.reports, c.reports);
        const std::optional<QString> &line = scene.shown.owner.lastError();
        if (c.errorLine.isEmpty())
            EXPECT_FALSE(line) << line->toStdString();
        else
            EXPECT_TRUE(line && line->startsWith(c.errorLine)) << (line ? line->toStdString() : "no error line");
        // The undo was registered before the server answered: back from Work to the inbox.
        const QList<store::MoveStep> undoSteps = scene.undo.lastMoveSteps();
        ASSERT_EQ(undoSteps.size(), 1);
        EXPECT_EQ(undoSteps.first().from, QStringLiteral("a/Work"));
        EXPECT_EQ(undoSteps.first().to, QStringLiteral("a/INBOX"));
    }
}

TEST(MessageMovesOwnerTest, AnUndoThatResumesAfterTheMovesAreGoneTouchesNothing)
{
    MessageMovesScene scene;
    scene.messages.append(makeMessage("a/INBOX", 1, "a"));
    runTask(scene.moves->move({"a/INBOX|1"}, "a/Work", true, std::nullopt, true, false));
    ASSERT_EQ((*scene.messages.find("a/INBOX|1"))->folderID, QStringLiteral("a/Work"));
    const QList<store::MoveStep> steps = scene.undo.lastMoveSteps();
    ASSERT_EQ(steps.size(), 1);

    // The undo waits while the folder it takes the message from is busy.
    scene.underway.begin({"a/Work"});
    MessageMoves *moves = scene.moves.get();
    TaskHandle undo = TaskHandle::spawn([moves, steps](CancellationToken) -> QCoro::Task<void> {
        co_await moves->performMoveSteps(steps);
    });
    ASSERT_FALSE(undo.isFinished());
    scene.moves.reset();
    scene.gone = true;
    scene.underway.land("a/Work");
    ASSERT_TRUE(waitUntil([&] { return undo.isFinished(); }));
    EXPECT_TRUE(scene.callsAfterGone.isEmpty()) << scene.callsAfterGone.join(", ").toStdString();
    EXPECT_EQ((*scene.messages.find("a/INBOX|1"))->folderID, QStringLiteral("a/Work"));
    EXPECT_EQ(scene.session->callsOf("move").size(), 1);
    EXPECT_TRUE(scene.reloaded.isEmpty());
}

// The undo of a move waits for the move's server write to land, however
// long the server takes: nothing but the landing ends the wait, and then
// the messages go back from where the server put them.
TEST(MessageMovesOwnerTest, AnUndoWaitsForTheMoveItUndoesToLandHoweverLongItTakes)
{
    MessageMovesScene scene;
    const auto server = std::make_shared<HeldMovesSession>();
    const std::shared_ptr<Wakeup> gate = server->answer;
    scene.directory.putSession("a", server);
    scene.messages.append(makeMessage("a/INBOX", 1, "a"));
    MessageMoves *moves = scene.moves.get();
    const QStringList ids{QStringLiteral("a/INBOX|1")};
    const QString to = QStringLiteral("a/Work");
    TaskHandle moving = TaskHandle::spawn([moves, ids, to](CancellationToken) -> QCoro::Task<void> {
        co_await moves->move(ids, to, true, std::nullopt, true, false);
    });
    ASSERT_EQ(server->callsOf("move").size(), 0);
    ASSERT_EQ((*scene.messages.find("a/INBOX|1"))->folderID, QStringLiteral("a/Work"));
    const QList<store::MoveStep> steps = scene.undo.lastMoveSteps();
    ASSERT_EQ(steps.size(), 1);

    const std::size_t sleeps = sleepsPending();
    TaskHandle undoing = TaskHandle::spawn([moves, steps](CancellationToken) -> QCoro::Task<void> {
        co_await moves->performMoveSteps(steps);
    });
    ASSERT_TRUE(waitPastClock(ClockKind::Monotonic, 200ms));
    EXPECT_EQ(sleepsPending(), sleeps) << "the wait holds no timer to run out";
    EXPECT_FALSE(undoing.isFinished());
    EXPECT_FALSE(moving.isFinished());
    // The undo went nowhere meanwhile: no listing, no lookup, no move back.
    EXPECT_TRUE(scene.reloaded.isEmpty());
    EXPECT_TRUE(server->lookupsAsked.isEmpty());
    EXPECT_EQ((*scene.messages.find("a/INBOX|1"))->folderID, QStringLiteral("a/Work"));

    // The server answers at last: the move lands, and the undo takes the
    // message back under the UID the server gave it in Work.
    gate->wake();
    ASSERT_TRUE(waitUntil([&] { return moving.isFinished() && undoing.isFinished(); }));
    const auto asked = server->callsOf("move");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].folder, QStringLiteral("Work"));
    EXPECT_EQ(asked[1].uids, QList<quint32>{500});
    EXPECT_EQ(asked[1].to, QStringLiteral("INBOX"));
    EXPECT_EQ((*scene.messages.find("a/INBOX|1"))->folderID, QStringLiteral("a/INBOX"));
    EXPECT_TRUE(scene.reloaded.isEmpty());
    EXPECT_TRUE(scene.serverMoves->unlanded().isEmpty());
}

} // namespace
} // namespace qb::test
