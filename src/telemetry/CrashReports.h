#pragma once

// Crash and hang diagnostics of earlier runs, turned into "$exception"
// events for the analytics service. The diagnostics come from the
// program's own crash handler and hang watch (app/crash), which write them
// in the shape the other platform's diagnostics have: a call-stack tree
// of frames with their binary and offset.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace qb {

class Analytics;

struct CrashDiagnostic {
    std::optional<int> exceptionType;
    std::optional<int> signal;
    std::optional<QString> terminationReason;
    // {"callStacks": [{"threadAttributed": bool, "callStackRootFrames": [frame]}]},
    // a frame {"binaryName", "offsetIntoBinaryTextSegment", "subFrames": [frame]}.
    QJsonObject callStackTree;
    QString build;
    // When the run that crashed started its crash trail (its `launchedAt`).
    std::optional<double> runLaunchedAt;
    // The crash-trail properties of that run's own last mark, when its
    // crash record carried one.
    QVariantMap ownTrail;
};

struct HangDiagnostic {
    double durationSeconds = 0;
    QJsonObject callStackTree;
    QString build;
};

struct DiagnosticPayload {
    QList<CrashDiagnostic> crashes;
    QList<HangDiagnostic> hangs;
};

// The last run's crash-trail mark as the next start found it.
struct LastRunTrail {
    // The mark's `launchedAt`; none when no mark was kept.
    std::optional<double> launchedAt;
    // "crash_screen", "crash_state", "crash_run_seconds", "crash_mark_age_minutes".
    QVariantMap properties;
};

namespace CrashReports {

QString signalName(int signal);
// "Quillbox": the executable's name as frame lines begin with it.
QString executableName();
// Up to 60 lines "<binary> +<offset>", down the first frame of each level
// of the attributed thread's stack (else the first stack).
QStringList frames(const QJsonObject &tree);
QJsonObject exceptionProperties(const QString &type, const QString &value, const QString &level, const QString &build,
                                const QStringList &frames, const QVariantMap &extra);
bool isPlugInKill(std::optional<int> signal, const QStringList &lines);
// The events of one payload: crashes first, then hangs. A crash carries the
// trail of its own run: the last run's mark when the crash belongs to the
// last run, else the mark its own record kept, else none. A crash's reason
// is scrubbed as error reports are, `names` too (the accounts' names and
// hosts and the folders of the user's making).
QList<QJsonObject> events(const DiagnosticPayload &payload, const LastRunTrail &lastRun, const QStringList &names = {});
// Queues the events of the payloads as "$exception" events marked always,
// then sends them at once.
void deliver(Analytics &client, const QList<DiagnosticPayload> &payloads, const LastRunTrail &lastRun,
             const QStringList &names = {});

} // namespace CrashReports
} // namespace qb
