#include "platform/base/Async.h"
#include "platform/base/AsyncChannel.h"
#include "platform/base/AsyncSerialQueue.h"
#include "platform/base/SerialWorker.h"
#include "platform/base/WorkPools.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <thread>

#include <optional>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

using namespace qb;
using namespace qb::test;

// ---- cancellation ----

TEST(Cancellation, TokenSourceAndRegistrations)
{
    CancellationToken never;
    EXPECT_FALSE(never.isCancelled());
    EXPECT_NO_THROW(never.throwIfCancelled());

    CancellationSource source;
    int calls = 0;
    auto kept = source.token().onCancel([&] { ++calls; });
    auto dropped = source.token().onCancel([&] { calls += 100; });
    dropped.reset();
    CancellationSource child(source.token());

    source.cancel();
    source.cancel(); // callbacks run once
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(child.isCancelled());
    EXPECT_THROW(source.token().throwIfCancelled(), CancelledError);

    // Registering after the fact runs at once.
    bool late = false;
    auto r = source.token().onCancel([&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(Cancellation, DroppingARegistrationWaitsForItsRunningCallback)
{
    // The owner of what a callback touches drops the registration while
    // another thread is cancelling: afterwards the callback must be done.
    CancellationSource source;
    std::atomic<bool> started{false}, finished{false};
    auto registration = std::make_unique<CancellationRegistration>(source.token().onCancel([&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    }));
    std::thread canceller([&] { source.cancel(); });
    while (!started)
        std::this_thread::yield();
    registration.reset();
    EXPECT_TRUE(finished);
    canceller.join();

    // Dropping a registration from inside its own callback does not deadlock.
    CancellationSource again;
    CancellationRegistration self;
    self = again.token().onCancel([&] { self.reset(); });
    again.cancel();
}

TEST(Wakeup, ALimitAlreadyPastEndsTheWaitAtOnce)
{
    // A deadline computed after it passed gives a negative duration.
    runTask(sleepFor(-50ms), 2s);
    auto work = []() -> QCoro::Task<void> { co_await sleepFor(1s); };
    EXPECT_THROW(runTask(withTimeout(QStringLiteral("late"), -5ms, std::move(work)), 2s), TimeoutError);
}

// What a worker finished is taken in inside resumeQueued(), ahead of the
// loop's turn: only that resume is delivered, nothing else queued; before the
// wake nothing resumes.
TEST(Wakeup, AQueuedWakeResumesInsideResumeQueuedAndNothingElseRuns)
{
    auto wakeup = Wakeup::create();
    bool resumed = false;
    auto waiting = [](std::shared_ptr<Wakeup> w, bool &resumed) -> QCoro::Task<void> {
        co_await w->wait();
        resumed = true;
    }(wakeup, resumed);
    EXPECT_FALSE(wakeup->resumeQueued());
    EXPECT_FALSE(resumed);
    bool otherRan = false;
    QObject other;
    QMetaObject::invokeMethod(&other, [&] { otherRan = true; }, Qt::QueuedConnection);
    std::thread([wakeup] { wakeup->wake(); }).join();
    EXPECT_FALSE(resumed) << "woken from another thread: its resume waits in the queue";
    EXPECT_TRUE(wakeup->resumeQueued());
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(otherRan);
    EXPECT_TRUE(wakeup->resumeQueued()) << "asked again: already resumed, nothing more";
    runTask(std::move(waiting));
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_TRUE(otherRan);
}

TEST(Cancellation, ReachesACoroutineSleepingOnATimer)
{
    // Only the cancellation can end an hour's sleep within runTask's guard.
    CancellationSource source;
    QTimer::singleShot(30, [&] { source.cancel(); });
    EXPECT_THROW(runTask(sleepFor(1h, source.token())), CancelledError);
}

TEST(Cancellation, ReachesACoroutineWaitingOnASocket)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(socket.waitForConnected(2000));

    // The server never writes: only cancellation can end the wait.
    CancellationSource source;
    QTimer::singleShot(30, [&] { source.cancel(); });
    EXPECT_THROW(runTask(waitForSignal(&socket, &QTcpSocket::readyRead, std::chrono::milliseconds(-1), source.token())),
                 CancelledError);

    // And data does end it.
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket *peer = server.nextPendingConnection();
    QTimer::singleShot(10, [&] { peer->write("* OK\r\n"); });
    EXPECT_TRUE(runTask(waitForSignal(&socket, &QTcpSocket::readyRead, 20000ms)));
    EXPECT_FALSE(runTask(waitForSignal(&socket, &QTcpSocket::readyRead, 20ms)));
}

TEST(Cancellation, WaitEndsWhenTheSenderIsDestroyed)
{
    auto *obj = new QTimer;
    QTimer::singleShot(10, [&] { delete obj; });
    EXPECT_THROW(runTask(waitForSignal(obj, &QTimer::timeout, 5000ms)), CancelledError);
}

TEST(TaskHandle, CancelAndJoin)
{
    int steps = 0;
    auto handle = TaskHandle::spawn([&steps](CancellationToken token) -> QCoro::Task<void> {
        for (;;) {
            co_await sleepFor(5ms, token);
            ++steps;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return steps >= 2; }));
    EXPECT_FALSE(handle.isFinished());
    handle.cancel();
    runTask(handle.join());
    EXPECT_TRUE(handle.isFinished());
    ASSERT_TRUE(handle.error());
    EXPECT_THROW(std::rethrow_exception(handle.error()), CancelledError);
}

// ---- time limits ----

TEST(WithTimeout, ReturnsTheResultOrRethrowsTheError)
{
    auto value = runTask(withTimeout(QStringLiteral("quick"), 1s, []() -> QCoro::Task<int> {
        co_await sleepFor(1ms);
        co_return 42;
    }));
    EXPECT_EQ(value, 42);

    EXPECT_THROW(runTask(withTimeout(QStringLiteral("failing"), 1s,
                                     []() -> QCoro::Task<void> {
                                         co_await sleepFor(1ms);
                                         throw Error(QStringLiteral("boom"));
                                     })),
                 Error);
}

TEST(WithTimeout, TimesOutWithTheOperationNameWhileTheWorkFinishesHarmlessly)
{
    // The work owns its state through its captures; nothing it touches may
    // be freed when the caller gives up on it.
    // The work goes on when the test says, after the caller has given up.
    auto finished = std::make_shared<bool>(false);
    auto goOn = std::make_shared<AsyncChannel<int>>();
    QString name;
    try {
        runTask(withTimeout(QStringLiteral("imap: select INBOX"), 20ms,
                            [finished, goOn, payload = std::vector<int>(1000, 7)]() -> QCoro::Task<int> {
                                const std::optional<int> go = co_await goOn->next();
                                // Reads its captures after the caller has gone.
                                *finished = go && payload.size() == 1000 && payload.back() == 7;
                                co_return 1;
                            }));
        ADD_FAILURE() << "expected a time-out";
    } catch (const TimeoutError &e) {
        name = e.operation();
    }
    EXPECT_EQ(name, QStringLiteral("imap: select INBOX"));
    EXPECT_FALSE(*finished);
    goOn->send(1);
    EXPECT_TRUE(waitUntil([&] { return *finished; }, 60s));
}

TEST(WithTimeout, LimitsBeyondTheTimersRangeAreKept)
{
    // 2^32 ms + 5 ms: cut to 32 bits it would be 5 ms.
    const auto long_ = std::chrono::milliseconds((1LL << 32) + 5);
    auto work = []() -> QCoro::Task<int> {
        co_await sleepFor(60ms);
        co_return 3;
    };
    EXPECT_EQ(runTask(withTimeout(QStringLiteral("long"), long_, std::move(work))), 3);
    auto huge = []() -> QCoro::Task<int> {
        co_await sleepFor(20ms);
        co_return 4;
    };
    EXPECT_EQ(runTask(withTimeout(QStringLiteral("no limit"), std::chrono::milliseconds::max(), std::move(huge))), 4);

    for (const auto limit : {long_, std::chrono::milliseconds((1LL << 31) + 5), std::chrono::milliseconds::max()}) {
        auto sleeper = TaskHandle::spawn([limit](CancellationToken token) -> QCoro::Task<void> {
            co_await sleepFor(limit, token);
        });
        // Past the moment a limit cut short would have ended the sleep.
        ASSERT_TRUE(waitPastTimers(60ms));
        EXPECT_FALSE(sleeper.isFinished()) << limit.count();
        sleeper.cancel();
        runTask(sleeper.join());
    }
}

TEST(WithTimeout, CancellationEndsTheWait)
{
    CancellationSource source;
    QTimer::singleShot(20, [&] { source.cancel(); });
    EXPECT_THROW(runTask(withTimeout(QStringLiteral("slow"), 10s,
                                     []() -> QCoro::Task<void> { co_await sleepFor(200ms); }, source.token())),
                 CancelledError);
}

// ---- serial queue ----

TEST(AsyncSerialQueue, RunsOneJobAtATimeInOrder)
{
    AsyncSerialQueue queue;
    std::vector<int> order;
    int running = 0, maxRunning = 0;
    auto job = [&](int n) -> QCoro::Task<int> {
        auto work = [&, n]() -> QCoro::Task<int> {
            ++running;
            maxRunning = std::max(maxRunning, running);
            co_await sleepFor(std::chrono::milliseconds(10 - n)); // later jobs are quicker
            order.push_back(n);
            --running;
            if (n == 2)
                throw Error(QStringLiteral("job 2 fails"));
            co_return n;
        };
        co_return co_await queue.run(std::move(work));
    };
    std::vector<QCoro::Task<int>> tasks;
    for (int n = 0; n < 6; ++n)
        tasks.push_back(job(n));
    int failures = 0;
    for (auto &t : tasks) {
        try {
            runTask(std::move(t));
        } catch (const Error &) {
            ++failures;
        }
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(failures, 1); // a failing job releases the queue
    EXPECT_FALSE(queue.isBusy());
}

TEST(AsyncSerialQueue, ACancelledWaiterGivesUpItsPlace)
{
    AsyncSerialQueue queue;
    CancellationSource source;
    std::vector<QString> ran;
    auto first = queue.run([&]() -> QCoro::Task<void> {
        co_await sleepFor(40ms);
        ran.push_back(QStringLiteral("first"));
    });
    auto second = queue.run([&]() -> QCoro::Task<void> {
        ran.push_back(QStringLiteral("second"));
        co_return;
    }, source.token());
    auto third = queue.run([&]() -> QCoro::Task<void> {
        ran.push_back(QStringLiteral("third"));
        co_return;
    });
    source.cancel();
    EXPECT_THROW(runTask(std::move(second)), CancelledError);
    runTask(std::move(first));
    runTask(std::move(third));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_FALSE(queue.isBusy());
}

TEST(AsyncSerialQueue, OwnerDestroyedWhileJobsRunAndWait)
{
    // An actor deleted mid-command: the running job finishes without touching
    // freed memory, and the jobs still in line end instead of waiting forever.
    auto queue = std::make_unique<AsyncSerialQueue>();
    bool firstDone = false;
    auto first = queue->run([&]() -> QCoro::Task<void> {
        co_await sleepFor(30ms);
        firstDone = true;
    });
    auto second = queue->run([]() -> QCoro::Task<void> { co_return; });
    queue.reset();
    EXPECT_THROW(runTask(std::move(second)), CancelledError);
    runTask(std::move(first));
    EXPECT_TRUE(firstDone);
}

TEST(AsyncSerialQueue, AJobHandedItsTurnDoesNotRunAfterTheOwnerIsGone)
{
    // The first job's end hands the turn to the second; the owner is deleted
    // before the second resumes, and the second must not touch it.
    auto owner = std::make_unique<AsyncSerialQueue>();
    bool secondRan = false;
    auto second = [&]() -> QCoro::Task<void> {
        co_await owner->run([&]() -> QCoro::Task<void> {
            secondRan = true;
            co_return;
        });
    };
    auto first = [&]() -> QCoro::Task<void> {
        co_await owner->run([]() -> QCoro::Task<void> { co_await sleepFor(10ms); });
        // Resumed straight from the first job's end, before anything queued runs.
        owner.reset();
    };
    auto running = first();
    auto waiting = second();
    runTask(std::move(running));
    EXPECT_THROW(runTask(std::move(waiting)), CancelledError);
    EXPECT_FALSE(secondRan);
}

TEST(Wakeup, LastOwnerOnAnotherThreadLeavesTheTimerToItsOwnThread)
{
    // A cancelling thread can hold the last reference to a wakeup whose timer
    // is still armed; the timer must not be stopped or deleted from there.
    static QStringList warnings;
    warnings.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(msg);
    });
    for (int i = 0; i < 20; ++i) {
        auto wakeup = Wakeup::create();
        wakeup->armTimeout(30ms);
        CancellationSource source;
        wakeup->armCancellation(source.token());
        // Half are woken on the way out, half are merely dropped there (a
        // wakeup captured by a job that a worker thread destroys).
        std::thread other([w = std::move(wakeup), &source, i]() mutable {
            if (i % 2)
                source.cancel();
            w.reset();
        });
        other.join();
    }
    EXPECT_TRUE(waitPastTimers(60ms)); // past the timers' due time
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(Cancellation, AfterCompletionIsHarmless)
{
    CancellationSource source;
    auto handle = TaskHandle::spawn([](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepFor(5ms, token);
    });
    runTask(handle.join());
    EXPECT_TRUE(handle.isFinished());
    EXPECT_FALSE(handle.error());
    handle.cancel();
    EXPECT_FALSE(handle.error());
    runTask(handle.join());

    auto work = []() -> QCoro::Task<int> { co_return 7; };
    EXPECT_EQ(runTask(withTimeout(QStringLiteral("quick"), 1s, std::move(work), source.token())), 7);
    source.cancel();
    ASSERT_TRUE(waitPastTimers(0ms)); // a wake the cancel posted is delivered
}

// ---- worker thread ----

TEST(SerialWorker, RunsJobsInOrderOffTheCallersThread)
{
    SerialWorker worker(QStringLiteral("test worker"));
    QThread *caller = QThread::currentThread();
    std::vector<int> order;
    std::vector<QCoro::Task<int>> tasks;
    for (int n = 0; n < 20; ++n)
        tasks.push_back(worker.run([&, n] {
            EXPECT_NE(QThread::currentThread(), caller);
            order.push_back(n); // only the worker thread touches it
            return n * n;
        }));
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(runTask(std::move(tasks[std::size_t(n)])), n * n);
        EXPECT_EQ(QThread::currentThread(), caller); // resumed where it awaited
    }
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);

    EXPECT_THROW(runTask(worker.run([] { throw DecodingError(QStringLiteral("bad row")); })), DecodingError);
    EXPECT_EQ(worker.runBlocking([] { return QStringLiteral("sync"); }), QStringLiteral("sync"));
}

// A background worker's jobs run below the thread that made it, from its
// first; a plain one's at its maker's nice, which neither changes. Both run
// as batch threads, which never take the core from the thread that posts
// to them.
TEST(SerialWorker, ABackgroundWorkerRunsBelowItsMakerAndAPlainOneAsItsMaker)
{
    const auto niceHere = [] {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
        EXPECT_EQ(errno, 0);
        return std::pair(nice, sched_getscheduler(0));
    };
    const auto [own, ownPolicy] = niceHere();
    SerialWorker plain(QStringLiteral("plain"));
    SerialWorker behind(QStringLiteral("behind"), SerialWorker::Priority::background);
    const int batch = ownPolicy == SCHED_OTHER ? SCHED_BATCH : ownPolicy;
    EXPECT_EQ(plain.runBlocking(niceHere), std::pair(own, batch));
    EXPECT_EQ(behind.runBlocking(niceHere), std::pair(backgroundNice(), batch));
    if (own < 19) {
        EXPECT_GT(backgroundNice(), own);
    }
    EXPECT_EQ(niceHere(), std::pair(own, ownPolicy));
}

TEST(SerialWorker, DestructionRunsQueuedJobsFirst)
{
    std::atomic<int> done{0};
    {
        SerialWorker worker(QStringLiteral("draining"));
        for (int i = 0; i < 50; ++i)
            worker.post([&] {
                QThread::usleep(100);
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(SerialWorker, APostedJobThatThrowsIsReportedAndTheWorkerGoesOn)
{
    static QStringList critical;
    critical.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtCriticalMsg)
            critical.append(msg);
    });
    SerialWorker worker(QStringLiteral("throwing"));
    worker.post([] { throw DecodingError(QStringLiteral("bad row 7")); });
    worker.post([] { throw 42; });
    EXPECT_EQ(runTask(worker.run([] { return 5; })), 5);
    EXPECT_EQ(worker.runBlocking([] { return 6; }), 6);
    qInstallMessageHandler(previous);
    ASSERT_EQ(critical.size(), 2);
    EXPECT_TRUE(critical[0].contains(QStringLiteral("throwing")) && critical[0].contains(QStringLiteral("bad row 7")))
        << critical[0].toStdString();
}

// ---- channel ----

TEST(AsyncChannel, UnboundedKeepsEveryValueInOrder)
{
    AsyncChannel<int> channel;
    std::vector<int> got;
    auto reader = [&]() -> QCoro::Task<void> {
        while (auto v = co_await channel.next())
            got.push_back(*v);
    };
    auto running = reader();
    channel.send(1);
    channel.send(2);
    QTimer::singleShot(5, [&] {
        channel.send(3);
        channel.finish();
        channel.send(4); // after the end: dropped
    });
    runTask(std::move(running));
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(AsyncChannel, NewestOnlyAndFailure)
{
    AsyncChannel<QString> latest(BufferPolicy::NewestOnly);
    latest.send(QStringLiteral("a"));
    latest.send(QStringLiteral("b"));
    EXPECT_EQ(latest.buffered(), 1u);
    EXPECT_EQ(runTask(latest.next()), std::optional<QString>(QStringLiteral("b")));

    AsyncChannel<int> failing;
    failing.send(7);
    failing.fail(std::make_exception_ptr(Error(QStringLiteral("connection lost"))));
    EXPECT_EQ(runTask(failing.next()), std::optional<int>(7)); // values first
    EXPECT_THROW(runTask(failing.next()), Error);
}

TEST(AsyncChannel, CancellationEndsAWaitingReaderAndKeepsLaterValues)
{
    AsyncChannel<int> channel;
    CancellationSource source;
    QTimer::singleShot(20, [&] { source.cancel(); });
    EXPECT_THROW(runTask(channel.next(source.token())), CancelledError);
    channel.send(4);
    channel.finish();
    EXPECT_EQ(runTask(channel.next()), std::optional<int>(4));
    EXPECT_EQ(runTask(channel.next()), std::nullopt);
}
