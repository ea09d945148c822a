// A process told apart from a later one given the same id.
#include "platform/base/ProcessStamp.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace qb;

TEST(ProcessStamp, OnlyTheVeryProcessRunsAndOnlyWhileItRuns)
{
    const ProcessStamp own = ProcessStamp::own();
    EXPECT_EQ(own.pid, QCoreApplication::applicationPid());
    EXPECT_GT(own.started, 0u);
    EXPECT_TRUE(own.isRunning());
    // The same id started at another moment, or in another boot, is another process.
    ProcessStamp later = own;
    ++later.started;
    EXPECT_FALSE(later.isRunning());
    ProcessStamp otherBoot = own;
    otherBoot.boot = "another boot";
    EXPECT_FALSE(otherBoot.isRunning());

    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const auto stamp = ProcessStamp::of(child.processId());
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->isRunning());
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_FALSE(stamp->isRunning());
    EXPECT_FALSE(ProcessStamp::of(0));
}
