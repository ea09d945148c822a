#pragma once

#include "platform/base/Clocks.h"
#include "platform/base/Error.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <exception>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

namespace qb::test {

using namespace std::chrono_literals;

// The tests' texts with characters beyond ASCII, as a QString.
inline QString u8(const char *s) { return QString::fromUtf8(s); }

// Turns this thread's event loop, sleeping until its next event rather than
// spinning: a test that waits costs no core then, which a machine running
// many tests at once needs. A tick every few milliseconds bounds each sleep,
// so what another thread changes without an event is looked at again soon.
class LoopTurns {
public:
    LoopTurns();
    ~LoopTurns();
    LoopTurns(const LoopTurns &) = delete;
    LoopTurns &operator=(const LoopTurns &) = delete;
    void turn();

private:
    std::unique_ptr<QTimer> m_tick;
};

// Runs the event loop until `task` finishes and returns its result (or
// rethrows its exception). Fails the test and throws if `timeout` runs out.
template<typename T>
T runTask(QCoro::Task<T> &&task, std::chrono::milliseconds timeout = 20s)
{
    // Shared with the runner so a task abandoned at the time limit writes
    // into live memory if it ever finishes.
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, int, std::optional<T>> value{};
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    QDeadlineTimer deadline(timeout);
    LoopTurns turns;
    while (!state->done && !deadline.hasExpired())
        turns.turn();
    if (!state->done)
        throw std::runtime_error("task did not finish within " + std::to_string(timeout.count()) + " ms");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs `f` and returns the exception of type E it throws; fails the test
// when it throws nothing or something else.
template<typename E, typename F>
E expectThrow(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected exception: " << typeid(e).name() << ": " << e.what();
        throw;
    }
    ADD_FAILURE() << "no exception";
    throw std::runtime_error("no exception");
}

// Runs the event loop until `condition` holds. `timeout` is a hang guard
// only, never shorter than leastWaitGuard: a machine under heavy load may
// take seconds over what comes at once on a quiet one, and a wait must not
// fail while its event is still on the way. Not a way to say that something
// did not happen; wait for an event that proves the moment has passed.
inline constexpr std::chrono::milliseconds leastWaitGuard = std::chrono::minutes(1);
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 5s);

// Runs the event loop for `duration`: until a timer of that length started
// now has fired, as waitPastTimers does, so that what was due by then has
// happened however slowly the machine runs.
void spinFor(std::chrono::milliseconds duration);

// Runs the event loop until a timer of `span` started now has fired, and
// the events that posted meanwhile are delivered. A thread's timers fire in
// the order they fall due, so every timer due by then (a coarse one too,
// when `span` is a tenth beyond its interval) has fired first, however
// slowly the machine runs: the moment to say that what such a timer would
// do was not done. False when the loop held it past a generous guard.
bool waitPastTimers(std::chrono::milliseconds span);

// Runs the event loop until a call posted now to this thread has run:
// what was posted before it (a queued call or signal, the next step of a
// coroutine woken meanwhile) has run by then. The moment to say that what
// an event handled at once, or queued for the next turn, did not do.
bool waitPastPostedEvents();

// The same for the clocks' own timers (ClockTimer, sleepOn): runs the event
// loop until a ClockTimer of `span` on `kind` started now has fired and the
// sleeps it woke have resumed. A wait of that clock due by then has ended
// first, however slowly the machine runs.
bool waitPastClock(ClockKind kind, std::chrono::milliseconds span);

// The same for animations: runs the event loop until an animation of `span`
// started now has ended. Running animations advance together, so every one
// with no more than `span` to go has ended first.
bool waitPastAnimations(std::chrono::milliseconds span);

// How many file descriptors this process holds open now (/proc/self/fd).
int openDescriptors();

// Collects the lines logged while it lives: those of the "mail" category
// (with its debug lines too for `mailWithDebug`), or all of them. Warnings and
// worse still reach the handler it replaced. One at a time.
class LogCapture {
public:
    enum class Lines { mail, mailWithDebug, all };
    explicit LogCapture(Lines which = Lines::mail);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // How many lines contain `fragment`.
    int count(const QString &fragment) const;

private:
    Lines m_which;
};

// Points every path of the program (support folder, group container, user
// defaults, cache, private temporary folder) into a fresh temporary folder.
class TempPathsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString root() const { return m_dir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousRoot;
};

// The source checkout (for fixture files).
QString sourceDir();
// The npm packages the tests' peers run on (tests/node).
QString nodeModulesDir();
// The built application, as the test's environment names it.
QString quillboxExecutable();

} // namespace qb::test
