// The crash handler and the hang watch, end to end: a child program crashes
// on purpose in several ways, and the next start reads what it left; a
// stalled loop leaves a hang record.
#include "TelemetryTestSupport.h"
#include "app/crash/CrashHandler.h"
#include "app/crash/CrashTrail.h"
#include "app/crash/DiagnosticFiles.h"
#include "app/crash/HangWatch.h"
#include "support/TestSupport.h"
#include "telemetry/CrashReports.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <csignal>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

using CrashFilesTest = TempPathsTest;

} // namespace

// Each case runs the child program that QB_CRASH_CHILD names, lets a signal end it, and then plays
// the next start by calling collect under another run name. The cases share one folder and one run
// name, so a record that outlived its pass would spoil the next one.
TEST_F(CrashFilesTest, ACrashedRunIsReadAtTheNextStart)
{
    struct Case {
        const char *how;
        int signal;
        const char *reason;
    };
    // An uncaught exception ends in std::terminate and so in abort, which is why "throw" expects
    // SIGABRT too. A null reason means the text isn't checked. The child's exception message names
    // a file path and a mail address, and the expected text shows what each is replaced with.
    const Case cases[] = {
        {"segv", SIGSEGV, nullptr},
        {"abort", SIGABRT, nullptr},
        {"throw", SIGABRT, "uncaught exception std::runtime_error: could not open <host> for <email>"},
        {"overflow", SIGSEGV, nullptr},
    };
    const QString folder = QDir(root()).filePath(QStringLiteral("Diagnostics"));
    const Date launched(760'000'000.25);
    const QString run = DiagnosticFiles::runName(launched);
    // The mark is made 30 s after the launch and collect runs 150 s after it. That gives the two
    // numbers checked below: a run of 30 s, and a mark age of 150 - 30 = 120 s, which is 2
    // minutes.
    const CrashTrail::Mark mark{QStringLiteral("compose"), QStringLiteral("front"), launched.addingSeconds(30), launched};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        QProcess child;
        child.start(qEnvironmentVariable("QB_CRASH_CHILD"),
                    {QString::fromLatin1(c.how), folder, run, QString::fromUtf8(mark.encoded())});
        ASSERT_TRUE(child.waitForFinished(60000));
        // QProcess gives CrashExit only when the process didn't end by itself. A handler that
        // wrote its record and then called exit would show up here as a normal end.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the signal still ends the child";
        const QString record = CrashHandler::recordPath(folder, run);
        // For the overflow case a record also proves that the handler ran on a stack of its own,
        // since the crashed thread's stack had no room left for it.
        ASSERT_TRUE(QFileInfo::exists(record));
        EXPECT_EQ(QFileInfo(record).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // The next start: another run reads it, and it is gone.
        const DiagnosticPayload payload = DiagnosticFiles::collect(folder, QStringLiteral("1"), launched.addingSeconds(150));
        EXPECT_FALSE(QFileInfo::exists(record));
        ASSERT_EQ(payload.crashes.size(), 1);
        const CrashDiagnostic &crash = payload.crashes.first();
        EXPECT_EQ(crash.signal, c.signal);
        EXPECT_EQ(crash.build, QStringLiteral("b42"));
        const QStringList lines = CrashReports::frames(crash.callStackTree);
        // The filter matches a part of each line, so one frame from the child's own binary is
        // enough, wherever it stands in the stack and whatever its offset.
        EXPECT_TRUE(lines.filter(QStringLiteral("telemetry_crash_child +")).size() > 0) << lines.join(", ").toStdString();
        // No last-run trail is passed in, so the crash_ values below can come only from the mark
        // stored with the crash.
        const auto events = CrashReports::events(payload, {});
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].value(QStringLiteral("crash_screen")).toString(), QStringLiteral("compose"));
        EXPECT_EQ(events[0].value(QStringLiteral("crash_run_seconds")).toInt(), 30);
        EXPECT_EQ(events[0].value(QStringLiteral("crash_mark_age_minutes")).toInt(), 2);
        if (c.reason) {
            EXPECT_EQ(exceptionValue(events[0]), QString::fromLatin1(c.reason));
        }
    }
}

// collect is called as run 5. The two files named for that run must stay, while the file of run 4
// goes even though nothing can be read from it.
TEST_F(CrashFilesTest, ARunNeverReadsItsOwnRecordsAndDropsUnreadableOnes)
{
    const QString folder = QDir(root()).filePath(QStringLiteral("Diagnostics"));
    // QFile::open makes no folders, and no crash handler has run here to make this one.
    QDir().mkpath(folder);
    for (const char *name : {"crash-5.txt", "hang-5-1.txt", "crash-4.txt"}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(name).startsWith("crash-4") ? "not a record" : "quillbox-crash 1\nrun 5\nsignal 11\n");
    }
    const auto payload = DiagnosticFiles::collect(folder, QStringLiteral("5"));
    EXPECT_TRUE(payload.crashes.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("crash-5.txt"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("hang-5-1.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("crash-4.txt"))));
}

TEST(DiagnosticFiles, AddressesResolveToTheirModuleAndOffset)
{
    const QByteArray maps = "55d0a0000000-55d0a0100000 r-xp 00001000 08:01 1234 /usr/bin/quillbox\n"
                            "7f0000000000-7f0000200000 r-xp 00020000 08:01 99 /usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2\n"
                            "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n";
    // An address becomes its distance from the start of its mapping plus the mapping's file
    // offset: 0x55d0a0000010 lies 0x10 into a mapping with offset 0x1000, giving 0x1010. The third
    // address falls in the stack, which is no module, and the last in no mapping, so both get "?"
    // as their binary.
    const auto frames = DiagnosticFiles::resolve({0x55d0a0000010, 0x7f0000000100, 0x7ffd00000008, 0x10}, maps);
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[0].binary, QStringLiteral("quillbox"));
    EXPECT_EQ(frames[0].offset, 0x1010u);
    EXPECT_EQ(frames[1].binary, QStringLiteral("libQt6Core.so.6.4.2"));
    EXPECT_EQ(frames[1].offset, 0x20100u);
    EXPECT_EQ(frames[2].binary, QStringLiteral("?"));
    EXPECT_EQ(frames[3].binary, QStringLiteral("?"));
    // A round trip through the tree keeps the order of the frames and prints offsets in decimal:
    // 0x1010 is 4112 and 0x20100 is 131328. The address outside every mapping is kept whole, 0x10
    // as 16.
    EXPECT_EQ(CrashReports::frames(DiagnosticFiles::callStackTree(frames)),
              (QStringList{"quillbox +4112", "libQt6Core.so.6.4.2 +131328", "? +8", "? +16"}));
}

TEST_F(CrashFilesTest, AStalledLoopLeavesAHangRecordWithItsStack)
{
    const QString folder = QDir(root()).filePath(QStringLiteral("Diagnostics"));
    std::chrono::milliseconds now{1000};
    // The watch reads its time through a reference to now, so the test moves the clock by hand and
    // waits for nothing. The limit for a hang is 2 s.
    HangWatch watch(folder, QStringLiteral("77"), QStringLiteral("b9"), 2s, [&now] { return now; });
    watch.beat();
    now += 1500ms;
    EXPECT_FALSE(watch.check()) << "a short pause is no hang";
    watch.beat();
    // The last beat was at 2500 ms, so this check at 5500 ms is past the limit, yet the hang's
    // length isn't known until the loop beats again. That beat comes at 6700 ms, and 6700 - 2500
    // gives the 4.2 s read back below.
    now += 3000ms;
    EXPECT_FALSE(watch.check()) << "the hang is told once it is over";
    now += 1200ms;
    EXPECT_FALSE(watch.check());
    watch.beat();
    EXPECT_TRUE(watch.check());
    // A finished hang is told by one check only; the next one finds nothing new and writes no
    // second record.
    EXPECT_FALSE(watch.check());
    EXPECT_EQ(watch.recordsWritten(), 1);

    const auto payload = DiagnosticFiles::collect(folder, QStringLiteral("78"));
    ASSERT_EQ(payload.hangs.size(), 1);
    EXPECT_DOUBLE_EQ(payload.hangs.first().durationSeconds, 4.2);
    EXPECT_EQ(payload.hangs.first().build, QStringLiteral("b9"));
    const QStringList lines = CrashReports::frames(payload.hangs.first().callStackTree);
    EXPECT_TRUE(lines.filter(QStringLiteral("test_telemetry +")).size() > 0) << lines.join(", ").toStdString();
    const auto events = CrashReports::events(payload, {});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(exceptionValue(events[0]), QStringLiteral("The main thread didn't answer for 4 s"));
}
