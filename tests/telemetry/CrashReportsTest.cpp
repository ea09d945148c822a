// Crash and hang diagnostics into "$exception" events: frames, kinds, the
// crash trail of the run that crashed, and one batch per delivery.
#include "TelemetryTestSupport.h"

#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"
#include "telemetry/CrashReports.h"

#include <QJsonArray>
#include <csignal>

using namespace qb;
using namespace qb::test;

namespace {

// A frame without sub-frames gets no "subFrames" member at all, so the reader has to cope with a
// missing member as the end of the stack.
QJsonObject frame(const QString &binary, qint64 offset, const QJsonArray &sub = {})
{
    QJsonObject f{{"binaryName", binary}, {"offsetIntoBinaryTextSegment", double(offset)}};
    if (!sub.isEmpty())
        f.insert(QStringLiteral("subFrames"), sub);
    return f;
}

// A chain of `depth` frames, each the only sub-frame of the one before.
QJsonObject chain(int depth, const QString &binary)
{
    // Built from the innermost frame outwards: the loop starts with the leaf at offset depth - 1
    // and wraps it once per step. chain(3, x) therefore reads +0, +1, +2 from the top frame down.
    QJsonArray level;
    for (int i = depth - 1; i >= 0; --i)
        level = QJsonArray{frame(binary, i, level)};
    return QJsonObject{{"callStacks", QJsonArray{QJsonObject{{"threadAttributed", true}, {"callStackRootFrames", level}}}}};
}

QString typeOf(const QJsonObject &event)
{
    return event.value(QStringLiteral("$exception_list")).toArray()[0].toObject().value(QStringLiteral("type")).toString();
}

} // namespace

// At each level only the first frame is followed, so "sibling" and "never" don't show up. The
// attributed thread is placed second to prove that it is chosen by its flag and not by its
// position.
TEST(CrashReports, FramesFollowTheAttributedThreadsFirstFrameDownToSixty)
{
    const QJsonObject tree{{"callStacks",
                            QJsonArray{QJsonObject{{"threadAttributed", false},
                                                   {"callStackRootFrames", QJsonArray{frame("libc.so.6", 1)}}},
                                       QJsonObject{{"threadAttributed", true},
                                                   {"callStackRootFrames",
                                                    QJsonArray{frame("libQt6Core.so.6", 10, {frame("quillbox", 20), frame("sibling", 1)}),
                                                               frame("never", 0)}}}}}};
    EXPECT_EQ(CrashReports::frames(tree), (QStringList{"libQt6Core.so.6 +10", "quillbox +20"}));
    // Diagnostics of the wrong shape must not fail: a number where the list of stacks belongs
    // gives no lines at all.
    EXPECT_TRUE(CrashReports::frames(QJsonObject{{"callStacks", 3}}).isEmpty());
    // With no thread flagged as attributed, the stack is still read. A frame that lacks both
    // members keeps its line, as "? +0".
    EXPECT_EQ(CrashReports::frames(QJsonObject{{"callStacks", QJsonArray{QJsonObject{{"callStackRootFrames", QJsonArray{QJsonObject{}}}}}}}),
              QStringList{"? +0"});

    // 75 levels: 60 lines collected, 40 sent, and the top frame found among the rest.
    QJsonObject deep = chain(75, QStringLiteral("libfoo.so"));
    QJsonArray level;
    // The loop runs from the leaf up, so i is also the frame's depth from the top. Our own frame
    // sits at depth 50: inside the 60 lines that are collected, but past the 40 that are sent.
    for (int i = 74; i >= 0; --i)
        level = QJsonArray{frame(i == 50 ? CrashReports::executableName() : QStringLiteral("libfoo.so"), i, level)};
    deep = QJsonObject{{"callStacks", QJsonArray{QJsonObject{{"threadAttributed", true}, {"callStackRootFrames", level}}}}};
    const QStringList lines = CrashReports::frames(deep);
    ASSERT_EQ(lines.size(), 60);
    // The issue name and the fingerprint are made from all the lines given, before the cut to 40,
    // and so they still find the frame at +50. The fingerprint joins the type, our top frame and
    // the build, which keeps the same crash in two builds apart.
    const QJsonObject event = CrashReports::exceptionProperties("Crash", "", "fatal", "b7", lines, {});
    EXPECT_EQ(event.value(QStringLiteral("frames")).toArray().size(), 40);
    EXPECT_EQ(event.value(QStringLiteral("$issue_name")).toString(), "Crash at " + CrashReports::executableName() + " +50");
    EXPECT_EQ(event.value(QStringLiteral("$exception_fingerprint")).toString(), "Crash|" + CrashReports::executableName() + " +50|b7");
}

TEST(CrashReports, ACrashsReasonLosesTheAccountsAndFoldersNames)
{
    DiagnosticPayload payload;
    CrashDiagnostic crash;
    crash.signal = SIGABRT;
    crash.terminationReason = QStringLiteral("assertion failed: folder Clients/Acme Ltd of robin-work on mail.acme-corp.test");
    crash.callStackTree = chain(1, CrashReports::executableName());
    payload.crashes = {crash};
    // These are the names as the account and its folders hold them. Each one occurs in the
    // termination reason above, so each has to be found and replaced.
    const QStringList names{"Clients/Acme Ltd", "robin-work", "mail.acme-corp.test"};
    const QString value = exceptionValue(CrashReports::events(payload, {}, names).value(0));
    for (const auto &n : names)
        EXPECT_FALSE(value.contains(n, Qt::CaseInsensitive)) << value.toStdString();
    // The loop above would also pass on an empty text. This check makes sure that the harmless
    // part of the reason is kept and the folder's name is replaced in its place.
    EXPECT_TRUE(value.startsWith("assertion failed: folder <name>")) << value.toStdString();
}

// Crashes come out first, in the order of the payload, and the hangs after them. Five crashes less
// the one that is dropped, plus two hangs, make the six events.
TEST(CrashReports, CrashesAndHangsBecomeEventsOfTheirKind)
{
    DiagnosticPayload payload;
    CrashDiagnostic segv;
    segv.exceptionType = 1;
    segv.signal = SIGSEGV;
    segv.terminationReason = QStringLiteral("uncaught exception: could not read /home/robin/inbox.db from 10.1.2.3");
    segv.callStackTree = chain(3, CrashReports::executableName());
    segv.build = QStringLiteral("b7");
    // Without an exception type or a signal the type is plain "Crash", and without a stack the
    // middle part of the fingerprint stays empty, as in "Crash||b7".
    CrashDiagnostic bare;
    bare.build = QStringLiteral("b7");
    CrashDiagnostic abort;
    abort.signal = SIGABRT;
    // A kill of a plug-in host with none of our frames yields nothing; one
    // with a frame of ours does.
    CrashDiagnostic plugInKill;
    plugInKill.signal = SIGKILL;
    plugInKill.callStackTree = chain(2, QStringLiteral("PlugInKit"));
    CrashDiagnostic ourKill = plugInKill;
    // Our frame lies below a foreign one and its stack carries no attributed flag, so the kill is
    // kept only if the search goes past the top frame.
    ourKill.callStackTree = QJsonObject{{"callStacks", QJsonArray{QJsonObject{{"callStackRootFrames",
        QJsonArray{frame("PlugInKit", 1, {frame("Quillbox", 2)})}}}}}};
    payload.crashes = {segv, bare, abort, plugInKill, ourKill};
    // The two lengths stand on either side of the rounding: 2.5 s is told as 3 s and 2.4 s as 2 s.
    // The second hang has no stack and must still become an event, with an empty list of frames.
    payload.hangs = {HangDiagnostic{2.5, chain(1, QStringLiteral("libQt6Gui.so.6")), QStringLiteral("b7")},
                     HangDiagnostic{2.4, {}, QStringLiteral("b7")}};
    const auto events = CrashReports::events(payload, {});
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(typeOf(events[0]), QStringLiteral("Crash (exception 1, signal SIGSEGV)"));
    EXPECT_EQ(exceptionValue(events[0]), QStringLiteral("uncaught exception: could not read <host> from <ip>"));
    EXPECT_EQ(events[0].value(QStringLiteral("$exception_level")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(events[0].value(QStringLiteral("shown")), QJsonValue(true));
    EXPECT_EQ(events[0].value(QStringLiteral("build")).toString(), QStringLiteral("b7"));
    EXPECT_EQ(typeOf(events[1]), QStringLiteral("Crash"));
    EXPECT_EQ(exceptionValue(events[1]), QString());
    EXPECT_EQ(events[1].value(QStringLiteral("$exception_fingerprint")).toString(), QStringLiteral("Crash||b7"));
    EXPECT_EQ(typeOf(events[2]), QStringLiteral("Crash (signal SIGABRT)"));
    // Index 3 holds the kill with our frame, because the one before it in the payload was left
    // out.
    EXPECT_EQ(typeOf(events[3]), QStringLiteral("Crash (signal SIGKILL)"));
    EXPECT_EQ(exceptionValue(events[4]), QStringLiteral("The main thread didn't answer for 3 s"));
    EXPECT_EQ(events[4].value(QStringLiteral("$exception_level")).toString(), QStringLiteral("warning"));
    EXPECT_EQ(exceptionValue(events[5]), QStringLiteral("The main thread didn't answer for 2 s"));
    EXPECT_EQ(events[5].value(QStringLiteral("frames")).toArray().size(), 0);
    // No last-run trail was passed and no crash here has a trail of its own, so the trail's
    // members must be missing, not present and empty.
    for (const auto &e : events)
        EXPECT_FALSE(e.contains(QStringLiteral("crash_screen")));
}

TEST(CrashReports, OnlyTheRunThatCrashedLendsItsTrail)
{
    const QVariantMap lastRunProps{{"crash_screen", "compose"}, {"crash_state", "front"},
                                   {"crash_run_seconds", 90}, {"crash_mark_age_minutes", 2}};
    // The trail is stored with the launch time of its run. That time, 700.5 here, is what ties a
    // crash to it.
    const LastRunTrail lastRun{700.5, lastRunProps};
    CrashDiagnostic lastRuns;
    lastRuns.runLaunchedAt = 700.5;
    CrashDiagnostic older;
    older.runLaunchedAt = 500.0;
    older.ownTrail = {{"crash_screen", "onboarding"}};
    // Neither a launch time nor a trail is set here. A crash whose run isn't known must not borrow
    // the last run's trail, which would name a screen it may have had nothing to do with.
    CrashDiagnostic unknownRun;
    DiagnosticPayload payload;
    payload.crashes = {lastRuns, older, unknownRun};
    payload.hangs = {HangDiagnostic{}};
    const auto events = CrashReports::events(payload, lastRun);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].value(QStringLiteral("crash_screen")).toString(), QStringLiteral("compose"));
    EXPECT_EQ(events[0].value(QStringLiteral("crash_run_seconds")).toInt(), 90);
    EXPECT_EQ(events[1].value(QStringLiteral("crash_screen")).toString(), QStringLiteral("onboarding"))
        << "an older run's crash keeps its own trail, not the last run's";
    EXPECT_FALSE(events[2].contains(QStringLiteral("crash_screen")));
    // A hang gets no trail either, even though a last-run trail is at hand.
    EXPECT_FALSE(events[3].contains(QStringLiteral("crash_screen")));
}

// The client is given a timer source and an address but no consent, and the reports still go out.
// Both are set before deliver, which starts the sending.
TEST(CrashReports, ADeliveryIsQueuedInOrderAndSentAsOneBatchWhateverTheConsent)
{
    FakeMakerService service;
    service.answer(QStringLiteral("/batch/"), {200, "{}"});
    Analytics client;
    ManualTimers timers;
    client.startTimer = timers.starter();
    client.serviceAddress = service.url(QStringLiteral("/")).toString();
    // Two payloads stand for one delivery with several parts. The builds b1 and b2 only serve to
    // tell the events apart in the batch.
    DiagnosticPayload first, second;
    CrashDiagnostic one, two;
    one.build = QStringLiteral("b1");
    two.build = QStringLiteral("b2");
    first.crashes = {one};
    second.crashes = {two};
    CrashReports::deliver(client, {first, second}, {});
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 1; }));
    const QJsonArray batch = batchOf(service.requests().first().json());
    // Both payloads have to be in this one request. One request per payload would give a batch of
    // one here.
    ASSERT_EQ(batch.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(batch[i].toObject().value(QStringLiteral("event")).toString(), QStringLiteral("$exception"));
        EXPECT_EQ(batch[i].toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("build")).toString(),
                  QStringLiteral("b%1").arg(i + 1));
    }
}
