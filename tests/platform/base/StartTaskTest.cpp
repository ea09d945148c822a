#include "platform/base/Error.h"
#include "platform/base/StartTask.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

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
