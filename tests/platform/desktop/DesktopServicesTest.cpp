// Another process's arguments from /proc.
#include "platform/desktop/ProcessArguments.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(ProcessArguments, AnotherProcessShowsItsArgumentsAndAGoneOneNone)
{
    QProcess sleeper;
    // A program that keeps an argument it doesn't know (sleep would refuse
    // "--mcp" and end at once).
    sleeper.start("python3", {"-c", "import time; time.sleep(30)", "--mcp"});
    ASSERT_TRUE(sleeper.waitForStarted());
    // The new process's command line shows in /proc once its exec is through.
    std::optional<QStringList> args;
    ASSERT_TRUE(test::waitUntil([&] {
        args = processArguments(sleeper.processId());
        return args && args->contains("--mcp");
    }));
    EXPECT_TRUE(args->contains("import time; time.sleep(30)"));
    EXPECT_TRUE(args->contains("--mcp"));
    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_FALSE(processArguments(0));
    EXPECT_FALSE(processArguments(4'000'000'000LL));

    const struct {
        QByteArray block;
        QStringList args;
    } rows[] = {
        {QByteArray("quillbox\0--mcp\0", 15), {"quillbox", "--mcp"}},
        {QByteArray("a\0\0b\0", 5), {"a", "", "b"}},
        {QByteArray("a\0cut", 5), {"a", "cut"}},
        {QByteArray("x\xff\0", 3), {QString("x") + QChar(0xfffd)}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(parseCommandLine(row.block), row.args);
}

} // namespace
} // namespace qb
