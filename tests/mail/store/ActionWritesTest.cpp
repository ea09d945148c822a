// The writes' undo on its own, over the read state's and moves' links: undo and redo of
// read state and of alternating changes flip the value each time under the
// same name, a move's undo hands its steps back, and passing failures of an
// account's paced loads reach the crowded-server check of the notices.

#include "SmallOwners.h"
#include "StoreFixture.h"

#include "mail/model/BackendError.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MoveStep.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/WatchLinks.h"
#include "mail/store/WriteLinks.h"

#include <QAbstractSocket>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Stands in for the read state and the moves at the links they set on the
// writes, and for the watches a crowded server pauses.
struct WritesScene : ReadMarking, MoveUndoing, CrowdedWatches {
    WritesScene()
    {
        writes.setReads(this);
        writes.setMoves(this);
        notices.owner.pauseThrough(this);
    }
    ~WritesScene() { notices.owner.pauseThrough(nullptr); }
    QCoro::Task<void> markUnreadAgain(bool unread, QStringList ids) override
    {
        unreadWrites.append({unread, ids});
        co_return;
    }
    void revertKeptRead(const QStringList &, bool) override {}
    void undoMoveSteps(QList<store::MoveStep>, QString name) override { movesUndone.append(name); }
    void stopWatching(const QString &accountID) override { crowded.append(accountID); }

    QList<QPair<bool, QStringList>> unreadWrites;
    BackgroundTasks kept;
    QList<QString> movesUndone;
    QStringList crowded;   // the accounts whose watch the notices paused
    StoreDirectory directory;
    ShownNotices notices{directory};
    ActionWrites writes{kept, notices.owner};
};

TEST(ActionWritesTest, UndoAndRedoFlipTheValueEachTimeUnderTheSameName)
{
    WritesScene scene;
    UndoStack &undo = scene.writes.undoManager();
    scene.writes.registerReadUndo(true, {"m1", "m2"}, "Mark as Unread");
    EXPECT_EQ(undo.undoActionName(), "Mark as Unread");
    undo.undo();
    EXPECT_TRUE(waitUntil([&] { return scene.unreadWrites.size() == 1; }));
    EXPECT_EQ(scene.unreadWrites[0], (QPair<bool, QStringList>{false, {"m1", "m2"}}));
    EXPECT_EQ(undo.redoActionName(), "Mark as Unread");
    undo.redo();
    EXPECT_TRUE(waitUntil([&] { return scene.unreadWrites.size() == 2; }));
    EXPECT_TRUE(scene.unreadWrites[1].first);
    EXPECT_TRUE(undo.canUndo());

    QList<bool> applied;
    scene.writes.registerAlternatingUndo("Star", [&](bool value) { applied.append(value); }, false);
    undo.undo();
    undo.redo();
    undo.undo();
    EXPECT_EQ(applied, (QList<bool>{false, true, false}));
    EXPECT_EQ(undo.redoActionName(), "Star");

    scene.writes.registerMoveUndo({}, "Archive");
    undo.undo();
    EXPECT_EQ(scene.movesUndone, QList<QString>{"Archive"});
}

TEST(ActionWritesTest, PassingFailuresOfAnAccountsLoadsReachTheCrowdedServerCheck)
{
    WritesScene scene;
    scene.writes.writePacer().persistDelays = {std::chrono::milliseconds(1)};
    int tries = 0;
    const WritePacer::Body closesOnce = [&]() -> QCoro::Task<void> {
        if (++tries == 1)
            throw BackendError::socket(QAbstractSocket::RemoteHostClosedError, "closed: too many connections");
        co_return;
    };
    runTask(scene.writes.persisting(false, QString("a"), closesOnce));
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(scene.crowded, QStringList{"a"});
    EXPECT_TRUE(scene.notices.owner.isCrowded("a"));

    // A write made for no account is tried again without the check.
    tries = 0;
    const store::HeldFailure held = runTask(scene.writes.failureOfWrite(closesOnce));
    EXPECT_FALSE(held.error);
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(scene.crowded, QStringList{"a"});
    EXPECT_FALSE(scene.notices.owner.isCrowded(QString()));
}

} // namespace
} // namespace qb::test
