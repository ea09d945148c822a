#include "platform/base/Error.h"
#include "platform/base/StartTask.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace qb;
using namespace qb::test;

namespace {

QStringList logged;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        logged.append(msg);
}

// A task that ends, after a turn of the event loop, as `how` says.
QCoro::Task<void> endingAfterATurn(int how, bool *ended)
{
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    *ended = true;
    switch (how) {
    case 1: throw Error(QStringLiteral("Couldn't do it."), QStringLiteral("the detail"));
    case 2: throw std::runtime_error("plain failure");
    case 3: throw CancelledError();
    case 4: throw 42;
    default: break;
    }
}

} // namespace

// Whatever escapes a task nobody waits for is logged, and nothing else is.
TEST(StartTask, WhatEscapesATaskNobodyWaitsForIsLogged)
{
    const struct {
        int how;
        const char *said;
    } cases[] = {
        {0, nullptr},
        {1, "the detail"},
        {2, "plain failure"},
        {3, nullptr},
        {4, "unknown error"},
    };
    for (const auto &c : cases) {
        logged.clear();
        const auto previous = qInstallMessageHandler(keepWarnings);
        bool ended = false;
        startTask(endingAfterATurn(c.how, &ended));
        // It runs on after the caller returns.
        EXPECT_FALSE(ended) << c.how;
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        qInstallMessageHandler(previous);
        if (c.said) {
            ASSERT_EQ(logged.size(), 1) << c.how;
            EXPECT_TRUE(logged.first().contains(QLatin1String(c.said))) << logged.first().toStdString();
        } else {
            EXPECT_TRUE(logged.isEmpty()) << c.how << ": " << logged.join(QLatin1Char('\n')).toStdString();
        }
    }
}

namespace {

// A value after a turn of the event loop, or the failure `how` names.
QCoro::Task<int> valueAfterATurn(int how)
{
    bool ended = false;
    co_await endingAfterATurn(how, &ended);
    co_return 7;
}

} // namespace

// A task started with a continuation hands it the result while its context
// lives; a failure is logged and the continuation not called, and a context
// gone by the end calls nothing.
TEST(StartTask, AContinuationRunsAfterTheTaskWhileItsContextLives)
{
    const struct {
        const char *what;
        int how;
        bool contextGone;
        bool continued;
        const char *said;
    } cases[] = {
        {"finished", 0, false, true, nullptr},
        {"failed", 2, false, false, "plain failure"},
        {"cancelled", 3, false, false, nullptr},
        {"its context deleted meanwhile", 0, true, false, nullptr},
    };
    for (const auto &c : cases) {
        logged.clear();
        const auto previous = qInstallMessageHandler(keepWarnings);
        auto context = std::make_unique<QObject>();
        std::optional<int> handed;
        bool over = false;
        startTask(valueAfterATurn(c.how), context.get(), [&](int value) { handed = value; });
        // The end of the whole task, continuation included, is the next
        // task's to say: both run on the same loop in order.
        startTask(endingAfterATurn(0, &over));
        if (c.contextGone)
            context.reset();
        EXPECT_FALSE(handed) << c.what;
        EXPECT_TRUE(waitUntil([&] { return over; })) << c.what;
        ASSERT_TRUE(waitPastPostedEvents()) << c.what;
        qInstallMessageHandler(previous);
        EXPECT_EQ(handed.has_value(), c.continued) << c.what;
        if (c.continued) {
            EXPECT_EQ(*handed, 7) << c.what;
        }
        if (c.said) {
            ASSERT_EQ(logged.size(), 1) << c.what;
            EXPECT_TRUE(logged.first().contains(QLatin1String(c.said))) << logged.first().toStdString();
        } else {
            EXPECT_TRUE(logged.isEmpty()) << c.what << ": " << logged.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A task with a result nobody reads is started, and its failure logged, as
// a task without one.
TEST(StartTask, ATasksResultNobodyReadsIsDroppedAndItsFailureLogged)
{
    logged.clear();
    const auto previous = qInstallMessageHandler(keepWarnings);
    bool over = false;
    startTask(valueAfterATurn(1));
    startTask(endingAfterATurn(0, &over));
    EXPECT_TRUE(waitUntil([&] { return over; }));
    ASSERT_TRUE(waitPastPostedEvents());
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QLatin1String("the detail"))) << logged.first().toStdString();
}
