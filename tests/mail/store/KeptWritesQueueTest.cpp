// The kept-write queue on its own, with a clock the test moves, the real
// notices, watches and folder sync state, and a temporary mail database: a
// write has a row exactly while it waits, and a write whose folder's
// UIDVALIDITY changed is let go unsent.

#include "SmallOwners.h"

#include "mail/store/StoreSignals.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/KeptWrites.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include "mail/database/MailCache.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Wakeup.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class KeptWritesQueueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<MailCache> cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/Mail"), false);
    StoreTuning tuning;
    ContinuousClock::time_point clock = ContinuousClock::now();
    QStringList told;   // each error line shown
    StoreDirectory directory;
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};   // the UIDVALIDITY of each folder the store knows
    store::StoreHooks hooks;
    StoredMessages messages;
    StoreSignals storeSignals;   // what the notices announce
    Notices notices{storeSignals, directory, messages, hooks};
    QMetaObject::Connection toldLines =
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](Notices::Part part) {
            if (part == Notices::Part::lastError && notices.lastError())
                told.append(*notices.lastError());
        });
    BackgroundTasks background;
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, messages, state, tuning, notices, underway}, later};   // not away
    std::unique_ptr<KeptWrites> queue = makeQueue();

    std::unique_ptr<KeptWrites> makeQueue()
    {
        auto made = std::make_unique<KeptWrites>(cache.get(), tuning, directory, state, notices, hooks, watches);
        made->clock = [this] { return clock; };
        return made;
    }
    // A write of a kind that survives quitting, failing with `errors` in turn.
    KeptWrites::Write write(const QString &what, QList<std::exception_ptr> errors = {})
    {
        KeptWrites::Write w;
        w.what = what;
        w.accountID = QStringLiteral("a");
        w.ids = {QStringLiteral("a/INBOX|1")};
        w.kind = QStringLiteral("flags");
        w.record = QJsonObject{{QStringLiteral("what"), what}};
        auto script = std::make_shared<QList<std::exception_ptr>>(std::move(errors));
        w.write = [this, script]() -> QCoro::Task<void> {
            ++tries;
            if (during)
                co_await during();
            if (!script->isEmpty())
                std::rethrow_exception(script->takeFirst());
        };
        w.undo = [this] { ++undone; };
        w.stale = [this] { ++staled; };
        return w;
    }
    // The rows of the queue in the database, once every write before has landed.
    QStringList rows()
    {
        runTask(cache->deleteLater(QStringLiteral("barrier"), QStringLiteral("none")));
        QStringList keys;
        for (const QByteArray &row : cache->loadLaterJson(KeptWrites::rowKind()))
            keys.append(QJsonDocument::fromJson(row).object().value(QStringLiteral("key")).toString());
        return keys;
    }
    void advance(std::chrono::seconds by) { clock += by; }

    int tries = 0;
    int undone = 0;
    int staled = 0;
    std::function<QCoro::Task<void>()> during;
};

TEST_F(KeptWritesQueueTest, ARowExistsExactlyWhileItsWriteIsPending)
{
    struct Case {
        const char *name;
        QList<std::exception_ptr> errors;
        bool pendingAfterOneTry;
    };
    const QList<Case> cases = {
        {"went through", {}, false},
        {"passing trouble", {std::make_exception_ptr(MailServiceError::timedOut())}, true},
        {"refused for good", {std::make_exception_ptr(MailServiceError::cannotMoveBetweenAccounts())}, false},
        {"no session", {std::make_exception_ptr(store::AccountNotSignedIn(QStringLiteral("a")))}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = queue->keep(write(QString::fromLatin1(c.name), c.errors));
        EXPECT_EQ(rows(), QStringList{kept->key});
        advance(30s);
        runTask(queue->retry(false));
        EXPECT_EQ(queue->writes().contains(kept), c.pendingAfterOneTry);
        EXPECT_EQ(rows(), c.pendingAfterOneTry ? QStringList{kept->key} : QStringList{});
        queue->drop(kept, false);
        EXPECT_TRUE(rows().isEmpty());
    }
}

TEST_F(KeptWritesQueueTest, AWriteDroppedWhileItsTryIsUnderwayLeavesNoRowBehind)
{
    const auto kept = queue->keep(write(QStringLiteral("Couldn't star the message"),
                                        {std::make_exception_ptr(MailServiceError::timedOut())}));
    // The user moves the message back while the server is being asked.
    during = [this, kept]() -> QCoro::Task<void> {
        queue->drop(kept, true);
        co_return;
    };
    advance(30s);
    runTask(queue->retry(false));
    EXPECT_TRUE(queue->writes().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(undone, 1);
}

// At start the replay meets an account not signed in yet, and the account
// signs in while the pass still waits on another write: its write goes up
// once the pass ends, not minutes later.
TEST_F(KeptWritesQueueTest, ARetryAskedDuringAPassRunsOnceThePassEnds)
{
    const auto early = queue->keep(write(QStringLiteral("Couldn't star the message"),
                                         {std::make_exception_ptr(store::AccountNotSignedIn(QStringLiteral("a")))}));
    const auto slow = queue->keep(write(QStringLiteral("Couldn't mark the message as read")));
    const auto gate = Wakeup::create();
    during = [this, gate]() -> QCoro::Task<void> {
        if (tries == 2)
            co_await gate->wait();
    };
    auto pass = queue->retry(true);
    ASSERT_TRUE(waitUntil([&] { return tries == 2; }));
    EXPECT_TRUE(queue->writes().contains(early));
    runTask(queue->retry(true));   // the account signed in
    gate->wake();
    runTask(std::move(pass));
    EXPECT_EQ(tries, 3);
    EXPECT_TRUE(queue->writes().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(KeptWritesQueueTest, AWriteWhoseFolderChangedItsUIDValidityIsLetGoUnsent)
{
    KeptWrites::Write w = write(QStringLiteral("Couldn't delete the message"));
    w.matters = true;
    w.folderID = QStringLiteral("a/INBOX");
    w.uidValidity = 7;
    state.setUIDValidity(w.folderID, 7);
    const auto kept = queue->keep(std::move(w));
    EXPECT_FALSE(queue->isStale(*kept));
    state.setUIDValidity(QStringLiteral("a/INBOX"), 8);
    EXPECT_TRUE(queue->isStale(*kept));
    advance(30s);
    runTask(queue->retry(false));
    EXPECT_EQ(tries, 0);
    EXPECT_EQ(staled, 1);
    EXPECT_EQ(undone, 0);
    EXPECT_TRUE(queue->writes().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(u"Couldn't delete the message: the folder changed on the server"));

    // A listing that finds the new value lets go the folder's writes at once.
    KeptWrites::Write other = write(QStringLiteral("Couldn't mark the message as read"));
    other.folderID = QStringLiteral("a/INBOX");
    other.uidValidity = 8;
    const auto second = queue->keep(std::move(other));
    queue->letGoStaleOf(QStringLiteral("a/INBOX"));
    EXPECT_EQ(queue->writes().size(), 1);
    state.setUIDValidity(QStringLiteral("a/INBOX"), 9);
    queue->letGoStaleOf(QStringLiteral("a/INBOX"));
    EXPECT_TRUE(queue->writes().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(KeptWritesQueueTest, RowsComeBackForTheKindsAddedAndOthersStayInTheTable)
{
    const auto kept = queue->keep(write(QStringLiteral("Couldn't star the message")));
    KeptWrites::Write foreign = write(QStringLiteral("A later version's write"));
    foreign.kind = QStringLiteral("newer");
    const auto unknown = queue->keep(std::move(foreign));
    KeptWrites::Write refused = write(QStringLiteral("Couldn't move the message"));
    refused.kind = QStringLiteral("moves");
    const auto dropped = queue->keep(std::move(refused));
    // Its row keeps how long it has waited.
    advance(600s);
    queue->save(kept);
    ASSERT_EQ(rows().size(), 3);

    // Quitting and starting again.
    queue.reset();
    queue = makeQueue();
    queue->addKind(QStringLiteral("flags"), [](KeptWrites::Write &w) {
        w.write = []() -> QCoro::Task<void> { co_return; };
        return true;
    });
    queue->addKind(QStringLiteral("moves"), [](KeptWrites::Write &) { return false; });
    queue->restore();
    ASSERT_EQ(queue->writes().size(), 1);
    const auto back = queue->writes().first();
    EXPECT_EQ(back->key, kept->key);
    EXPECT_EQ(back->what, kept->what);
    // How long it had waited comes back with it.
    EXPECT_NEAR(std::chrono::duration<double>(clock - back->since).count(), 600, 5);
    EXPECT_TRUE(queue->hasTimer());
    const QStringList left = rows();
    EXPECT_TRUE(left.contains(kept->key));
    EXPECT_TRUE(left.contains(unknown->key));
    EXPECT_FALSE(left.contains(dropped->key));

    runTask(queue->retry(true));
    EXPECT_TRUE(queue->writes().isEmpty());
    EXPECT_EQ(rows(), QStringList{unknown->key});
}

} // namespace
} // namespace qb::test
