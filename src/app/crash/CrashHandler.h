#pragma once

#include <QByteArray>
#include <QString>

namespace qb {

// The program's own crash handler: on a fatal signal it writes, with
// async-signal-safe calls only, a record of the signal, the reason an
// uncaught exception gave, the crash trail's last mark, the stack's return
// addresses and the process's memory map (to tell each address's module
// and offset later) into a private file of this run; then it lets the
// signal end the process as it would have. The next start reads the
// record (DiagnosticFiles). Handlers run on an alternate stack, so a stack
// overflow is recorded too.
namespace CrashHandler {

// Installs the handlers once; the record will be
// "<folder>/crash-<run>.txt". `run` names this run; `build` is its build.
bool install(const QString &folder, const QString &run, const QString &build);
bool isInstalled();
// The crash trail's mark as the record will carry it (latest wins).
void setTrailMark(const QByteArray &json);
// The record's file for a run.
QString recordPath(const QString &folder, const QString &run);

} // namespace CrashHandler
} // namespace qb
