// The pacing of server writes, the undo history and the queue of kept writes.

#include "ActionsFixture.h"

#include "mail/store/UndoStack.h"
#include "mail/store/WritePacer.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Runs `pacer.persisting` around a body that throws the scripted errors in
// turn, then succeeds; gives the number of runs and the error thrown, if any.
struct Paced {
    // Counts every start of the body, failed ones included.
    int runs = 0;
    // Stays null when the call ended well.
    std::exception_ptr error;
};

// The defaults describe a write: it waits out limits and names no account. Loads pass false and an
// account id.
Paced pace(WritePacer &pacer, QList<std::exception_ptr> errors, bool waitingOutLimits = true,
         std::optional<QString> account = std::nullopt)
{
    // Shared, so that the count survives however often the body is copied, and can be read after
    // the task has ended.
    auto run = std::make_shared<Paced>();
    auto body = [run, errors]() -> QCoro::Task<void> {
        // Run i throws errors[i], and the first run past the end of the list succeeds. With three
        // errors, runs 0 to 2 fail and run 3 returns, so runs ends at 4.
        const int i = run->runs++;
        if (i < errors.size())
            std::rethrow_exception(errors[i]);
        co_return;
    };
    try {
        runTask(pacer.persisting(waitingOutLimits, account, body));
    } catch (...) {
        // Kept instead of passed on, so a test can check the number of runs and the error
        // together.
        run->error = std::current_exception();
    }
    return *run;
}

// Gives n pointers to copies of one error. Tests that expect the pacer to give up ask for more
// errors than it has tries, so the body can't succeed first.
template<typename E>
QList<std::exception_ptr> times(const E &e, int n)
{
    QList<std::exception_ptr> out;
    for (int i = 0; i < n; ++i)
        out.append(std::make_exception_ptr(e));
    return out;
}

// An exception pointer can only be looked into by throwing it again, so p must not be null. Errors
// of other types are caught as well and give false.
bool isThrottled(std::exception_ptr p)
{
    try {
        std::rethrow_exception(p);
    } catch (const MailServiceError &e) {
        return e.errorCase() == MailServiceError::Case::throttled;
    } catch (...) {
    }
    return false;
}

class WritePacingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Four delays allow five tries: the first, then one after each delay. They are a
        // millisecond long because the tests really wait them out.
        pacer.persistDelays = {1ms, 1ms, 1ms, 1ms};
        pacer.limitMargin = 0.0;
    }
    // New for each test, so changed delays, a hook or held writes don't carry over.
    WritePacer pacer;
};

TEST_F(WritePacingTest, PassingTroubleIsTriedFiveTimesThenThrownAndOtherFailuresAtOnce)
{
    // Nine errors are ready but the four delays are used up after run 5, and the fifth error
    // reaches the caller.
    const Paced passing = pace(pacer, times(MailServiceError::timedOut(), 9));
    EXPECT_EQ(passing.runs, 5);
    EXPECT_TRUE(passing.error);

    // Runs 1 to 3 fail and run 4 succeeds with one delay unused; the earlier errors are not
    // reported.
    const Paced recovered = pace(pacer, times(MailServiceError::timedOut(), 3));
    EXPECT_EQ(recovered.runs, 4);
    EXPECT_FALSE(recovered.error);

    // A cancelled write must not be tried again, or it would go on after its caller had given it
    // up.
    const Paced cancelled = pace(pacer, times(CancelledError(), 9));
    EXPECT_EQ(cancelled.runs, 1);
    EXPECT_TRUE(cancelled.error);

    const Paced refused = pace(pacer, times(refusal(), 9));
    EXPECT_EQ(refused.runs, 1);

    // Without delays there is nothing to retry after, so even passing trouble is thrown on the
    // first run.
    pacer.persistDelays.clear();
    EXPECT_EQ(pace(pacer, times(MailServiceError::timedOut(), 9)).runs, 1);
}

TEST_F(WritePacingTest, OnlyLoadsForAnAccountNoteTheirPassingFailures)
{
    QStringList noted;
    pacer.onPassingFailure = [&](const QString &account, const std::exception &) { noted.append(account); };
    // Each of the two failures is noted as it happens, although the third run succeeds and nothing
    // is thrown.
    pace(pacer, times(MailServiceError::timedOut(), 2), false, QStringLiteral("a"));
    EXPECT_EQ(noted, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    // The same failures without an account add nothing, so the list stays at two.
    pace(pacer, times(MailServiceError::timedOut(), 2), true);
    EXPECT_EQ(noted.size(), 2);
}

TEST_F(WritePacingTest, ALimitIsWaitedOutOnceByWritesAndNeverByLoads)
{
    // The limit ended five seconds ago, so waiting it out costs the test no time.
    const auto ended = MailServiceError::throttled(QStringLiteral("imap.example.com"), Date::now().addingSeconds(-5));
    const Paced write = pace(pacer, times(ended, 1));
    EXPECT_EQ(write.runs, 2);
    EXPECT_FALSE(write.error);

    // The first limit is waited out; the second, met on run 2, goes to the caller.
    const Paced again = pace(pacer, times(ended, 2));
    EXPECT_EQ(again.runs, 2);
    EXPECT_TRUE(isThrottled(again.error));

    // A load hands the limit on after its first run, even though this one is already over.
    const Paced load = pace(pacer, times(ended, 1), false, QStringLiteral("a"));
    EXPECT_EQ(load.runs, 1);
    EXPECT_TRUE(isThrottled(load.error));

    // A limit then passing trouble: the passing schedule goes on from where it stood.
    QList<std::exception_ptr> mixed = times(MailServiceError::timedOut(), 2);
    // Runs 1 and 2 use two delays, run 3 meets the limit, runs 4 and 5 use the other two delays
    // and run 6 throws. A schedule started anew after the limit would give eight runs.
    mixed.append(std::make_exception_ptr(ended));
    mixed.append(times(MailServiceError::timedOut(), 9));
    EXPECT_EQ(pace(pacer, mixed).runs, 6);
}

TEST_F(WritePacingTest, HeldWritesOfOneHostRunOneAfterAnotherInTheOrderTheyWereHeld)
{
    // Far enough ahead that the three writes all meet the limit before it ends.
    const Date until = Date::now().addingSeconds(0.05);
    QStringList events;
    int refusedSoFar = 0;
    auto write = [&](QString name, bool slow) {
        // Made once per write, outside the body, so that the retry finds it set and goes through.
        auto refusedOnce = std::make_shared<bool>(false);
        // name and slow are copied because they are parameters of the outer lambda and gone once
        // it returns. The rest is held by reference, so the tasks must be joined before this test
        // ends.
        return [&, name, slow, refusedOnce]() -> QCoro::Task<void> {
            if (!*refusedOnce) {
                *refusedOnce = true;
                ++refusedSoFar;
                throw MailServiceError::throttled(QStringLiteral("imap.example.com"), until);
            }
            events.append(name + QStringLiteral(" starts"));
            // The pause in the middle of the second write gives the third a chance to overtake.
            // Were they not kept one after another, "third starts" would come before "second
            // ends".
            if (slow)
                co_await sleepFor(30ms);
            events.append(name + QStringLiteral(" ends"));
        };
    };
    QList<TaskHandle> tasks;
    for (const auto &[name, slow] : {std::pair{QStringLiteral("first"), false}, std::pair{QStringLiteral("second"), true},
                                     std::pair{QStringLiteral("third"), false}}) {
        auto body = write(name, slow);
        tasks.append(TaskHandle::spawn([this, body](CancellationToken) -> QCoro::Task<void> {
            co_await pacer.persisting(true, std::nullopt, body);
        }));
    }
    // Another host is not held behind them.
    auto other = MailServiceError::throttled(QStringLiteral("other.example.com"), Date::now().addingSeconds(-1));
    EXPECT_EQ(pace(pacer, times(other, 1)).runs, 2);
    for (const auto &t : tasks)
        runTask(t.join());
    // One refusal for each write: the held ones were not sent again to be refused a second time.
    EXPECT_EQ(refusedSoFar, 3);
    EXPECT_EQ(events, (QStringList{"first starts", "first ends", "second starts", "second ends", "third starts",
                                   "third ends"}));
    // The writes are done by now, so a time before the limit's end would mean that it was not
    // waited out.
    EXPECT_GE(Date::now(), until);
}

// The first write takes its turn and fails again. Its turn has to pass on even when it leaves by
// an exception, or the second write would stay held.
TEST_F(WritePacingTest, AWriteLimitedAgainAfterItsTurnLetsTheNextHolderGo)
{
    const Date until = Date::now().addingSeconds(0.02);
    const auto limit = MailServiceError::throttled(QStringLiteral("imap.example.com"), until);
    bool secondRan = false;
    auto stubborn = [limit]() -> QCoro::Task<void> {
        throw limit;
        // Never reached, but it makes the lambda a coroutine, so the error comes out of the
        // awaited task and not out of the call itself.
        co_return;
    };
    auto refusedOnce = std::make_shared<bool>(false);
    auto patient = [&, limit, refusedOnce]() -> QCoro::Task<void> {
        // The exchange sets the mark and gives its old value: the first run throws and the second
        // goes on.
        if (!std::exchange(*refusedOnce, true))
            throw limit;
        secondRan = true;
        co_return;
    };
    std::exception_ptr firstError;
    auto first = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        // Caught inside the task, so that joining it does not throw and the second write can still
        // be joined and checked.
        try {
            co_await pacer.persisting(true, std::nullopt, stubborn);
        } catch (...) {
            firstError = std::current_exception();
        }
    });
    auto second = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        co_await pacer.persisting(true, std::nullopt, patient);
    });
    runTask(first.join());
    runTask(second.join());
    EXPECT_TRUE(isThrottled(firstError));
    EXPECT_TRUE(secondRan);
}

TEST(UndoStackTest, AHandlerThatRegistersItsInverseMakesUndoAndRedoAlternate)
{
    UndoStack undo;
    QStringList done;
    // Like the store's handlers: register the inverse first, then act.
    std::function<void(bool)> archive = [&](bool archived) {
        // archived is copied, since the parameter is gone when the entry runs; archive is held by
        // reference so that it can call itself. Registered during an undo, the entry becomes the
        // redo, and during a redo it becomes the next undo.
        undo.registerUndo(QStringLiteral("Archive"), [&, archived] { archive(!archived); });
        undo.setActionName(QStringLiteral("Archive"));
        done.append(archived ? QStringLiteral("archived") : QStringLiteral("back"));
    };
    undo.registerUndo(QStringLiteral("Move"), [&] { archive(false); });
    // The name set afterwards wins over the "Move" given at registration.
    undo.setActionName(QStringLiteral("Archive"));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Archive"));
    EXPECT_FALSE(undo.canRedo());

    // Runs archive(false), which adds "back" and registers archive(true) as the redo. The undo
    // side is then empty, as there was only one entry.
    undo.undo();
    EXPECT_EQ(done, QStringList{"back"});
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Archive"));

    // Each step uses one entry and registers its opposite, so the two sides take turns and neither
    // grows.
    undo.redo();
    undo.undo();
    undo.redo();
    EXPECT_EQ(done, (QStringList{"back", "archived", "back", "archived"}));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    // A new action clears what could be redone.
    undo.undo();
    EXPECT_TRUE(undo.canRedo());
    // Registered outside an undo or redo, so it counts as a new action: the waiting redo is
    // dropped and Star is next to undo.
    undo.registerUndo(QStringLiteral("Star"), [] {});
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Star"));
}

} // namespace
} // namespace qb::test
