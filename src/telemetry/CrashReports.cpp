/*
 * Turns the crash and hang diagnostics of earlier runs into "$exception" events and sends them.
 * deliver passes each payload to events, which flattens the call-stack tree into text lines,
 * leaves out plug-in kills, scrubs the crash reason and has exceptionProperties build the body.
 * The frame lines link these steps: the top frame and the plug-in test both look for lines that
 * begin with the executable's name and a space, so the line format and those prefixes must change
 * together.
 */
#include "telemetry/CrashReports.h"

#include "telemetry/Analytics.h"
#include "telemetry/ErrorReports.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <csignal>

namespace qb::CrashReports {

QString signalName(int signal)
{
    // The numbers are this system's own (SIGBUS is 7 here).
    switch (signal) {
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGTRAP: return QStringLiteral("SIGTRAP");
    case SIGABRT: return QStringLiteral("SIGABRT");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGKILL: return QStringLiteral("SIGKILL");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    // A signal not listed keeps its number, so 15 becomes "15".
    default: return QString::number(signal);
    }
}

QString executableName()
{
    // Without an application object there is no path to ask for, and the fixed name below stands
    // in.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("Quillbox") : name;
}

QStringList frames(const QJsonObject &tree)
{
    QStringList lines;
    const QJsonValue stacksValue = tree.value(QStringLiteral("callStacks"));
    if (!stacksValue.isArray())
        return lines;
    const QJsonArray stacks = stacksValue.toArray();
    if (stacks.isEmpty())
        return lines;
    // The first stack is the fallback; the first one marked threadAttributed replaces it.
    QJsonObject chosen = stacks.first().toObject();
    for (const auto &s : stacks)
        if (s.toObject().value(QStringLiteral("threadAttributed")).toBool(false)) {
            chosen = s.toObject();
            break;
        }
    const QJsonValue root = chosen.value(QStringLiteral("callStackRootFrames"));
    if (!root.isArray())
        return lines;
    QJsonArray level = root.toArray();
    // Goes one level deeper with each line and follows only the first frame there. It ends at a
    // frame without a subFrames array, at an empty level or at 60 lines.
    while (!level.isEmpty() && lines.size() < 60) {
        const QJsonObject frame = level.first().toObject();
        const QJsonValue binary = frame.value(QStringLiteral("binaryName"));
        const QJsonValue offset = frame.value(QStringLiteral("offsetIntoBinaryTextSegment"));
        // A missing binary name becomes "?" and a missing offset 0, so an unreadable frame still
        // holds its place as "? +0".
        lines.append((binary.isString() ? binary.toString() : QStringLiteral("?")) + QStringLiteral(" +") +
                     QString::number(offset.isDouble() ? qint64(offset.toDouble()) : 0));
        const QJsonValue sub = frame.value(QStringLiteral("subFrames"));
        if (!sub.isArray())
            break;
        level = sub.toArray();
    }
    return lines;
}

QJsonObject exceptionProperties(const QString &type, const QString &value, const QString &level, const QString &build,
                                const QStringList &lines, const QVariantMap &extra)
{
    // The space ends the name, so that a binary whose name merely begins with the executable's
    // doesn't match.
    const QString executable = executableName() + QLatin1Char(' ');
    QString top;
    for (const auto &l : lines)
        if (l.startsWith(executable)) {
            top = l;
            break;
        }
    // With no frame of the program itself, the innermost choice is simply the first line. The
    // search covers all lines, though only 40 are sent.
    if (top.isEmpty() && !lines.isEmpty())
        top = lines.first();
    QJsonArray sent;
    for (const auto &l : lines.mid(0, 40))
        sent.append(l);
    QJsonObject o{
        {QStringLiteral("$exception_list"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), type},
                                {QStringLiteral("value"), value},
                                {QStringLiteral("mechanism"),
                                 QJsonObject{{QStringLiteral("handled"), false}, {QStringLiteral("synthetic"), false}}}}}},
        {QStringLiteral("$exception_fingerprint"), QStringList{type, top, build}.join(QLatin1Char('|'))},
        {QStringLiteral("$exception_level"), level},
        {QStringLiteral("$issue_name"), type + QStringLiteral(" at ") + top},
        {QStringLiteral("build"), build},
        {QStringLiteral("frames"), sent},
        {QStringLiteral("shown"), true},
    };
    // Inserted last, so an extra property replaces one of the same name above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return o;
}

// True only for a SIGKILL whose stack has a PlugInKit frame and no frame of the program. One own
// frame anywhere in the stack settles it as false, and so does an empty stack.
bool isPlugInKill(std::optional<int> signal, const QStringList &lines)
{
    if (!signal || *signal != SIGKILL)
        return false;
    const QString executable = executableName() + QLatin1Char(' ');
    bool plugIn = false;
    for (const auto &l : lines) {
        // The fixed name is tested too, since the running executable may have a different file
        // name from the one in the diagnostic.
        if (l.startsWith(executable) || l.startsWith(QStringLiteral("Quillbox ")))
            return false;
        plugIn = plugIn || l.startsWith(QStringLiteral("PlugInKit "));
    }
    return plugIn;
}

QList<QJsonObject> events(const DiagnosticPayload &payload, const LastRunTrail &lastRun, const QStringList &names)
{
    QList<QJsonObject> out;
    for (const auto &crash : payload.crashes) {
        QStringList details;
        if (crash.exceptionType)
            details << QStringLiteral("exception ") + QString::number(*crash.exceptionType);
        if (crash.signal)
            details << QStringLiteral("signal ") + signalName(*crash.signal);
        const QStringList lines = frames(crash.callStackTree);
        if (isPlugInKill(crash.signal, lines))
            continue;
        // Exception 1 with SIGSEGV gives "Crash (exception 1, signal SIGSEGV)"; with neither known
        // it is plain "Crash".
        const QString type = details.isEmpty() ? QStringLiteral("Crash")
                                               : QStringLiteral("Crash (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
        const QString value = ErrorReports::scrub(crash.terminationReason.value_or(QString()), names);
        // Only the run that crashed may lend the crash its trail.
        QVariantMap trail;
        // The launch time serves as the run's identity, so it is compared exactly and a near time
        // is no match. A crash without one gets no trail, not even its own.
        if (lastRun.launchedAt && crash.runLaunchedAt && *lastRun.launchedAt == *crash.runLaunchedAt)
            trail = lastRun.properties;
        else if (crash.runLaunchedAt)
            trail = crash.ownTrail;
        out.append(exceptionProperties(type, value, QStringLiteral("fatal"), crash.build, lines, trail));
    }
    for (const auto &hang : payload.hangs) {
        // Rounded to whole seconds: 2.6 becomes 3.
        const qint64 seconds = qint64(std::round(hang.durationSeconds));
        const QString value = QStringLiteral("The main thread didn't answer for %1 s").arg(seconds);
        out.append(exceptionProperties(QStringLiteral("Hang"), value, QStringLiteral("warning"), hang.build,
                                       frames(hang.callStackTree), {}));
    }
    return out;
}

void deliver(Analytics &client, const QList<DiagnosticPayload> &payloads, const LastRunTrail &lastRun,
             const QStringList &names)
{
    QList<QJsonObject> all;
    for (const auto &p : payloads)
        all += events(p, lastRun, names);
    // With nothing to report, the client isn't flushed, and usage events already queued keep their
    // own timing.
    if (all.isEmpty())
        return;
    for (const auto &e : std::as_const(all))
        client.enqueue(QStringLiteral("$exception"), e, true);
    // Also cancels the timer that queueing may have armed. A QCoro task starts at once and runs on
    // after its handle is dropped, so nothing here waits for the answer; a failed batch goes back
    // to the client's queue.
    auto task = client.flush();
    Q_UNUSED(task);
}

} // namespace qb::CrashReports
