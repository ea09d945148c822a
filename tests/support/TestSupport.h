#pragma once

#include "platform/base/Error.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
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
    while (!state->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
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

// Runs the event loop until `condition` holds or `timeout` runs out.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 5s);

// Runs the event loop for `duration`.
void spinFor(std::chrono::milliseconds duration);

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
