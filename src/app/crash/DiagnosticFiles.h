#pragma once

#include "app/crash/CrashTrail.h"
#include "platform/base/Date.h"
#include "telemetry/CrashReports.h"

#include <QList>
#include <QString>

namespace qb {

class UserDefaults;

// The crash and hang records earlier runs left (CrashHandler, HangWatch),
// read into diagnostics: each return address becomes a frame of its module
// with its offset into that module's file, the frames a call-stack tree.
namespace DiagnosticFiles {

// "<support folder>/Diagnostics".
QString folder();
// A run's name: when its crash trail started, in milliseconds.
QString runName(Date launchedAt);
// Reads every record in `folder` that is not of the run `ownRun`, and
// removes them: unreadable ones too. `now` dates the trail properties.
DiagnosticPayload collect(const QString &folder, const QString &ownRun, Date now = Date::now());

// The last run's mark as crash reports compare it with a record's run.
LastRunTrail lastRunTrail(UserDefaults &defaults, Date now = Date::now());

// One record's parts, for tests.
struct Frame {
    QString binary;
    quint64 offset = 0;
};
// The module and offset of each address by a memory map's text.
QList<Frame> resolve(const QList<quint64> &addresses, const QByteArray &maps);
QJsonObject callStackTree(const QList<Frame> &frames);

} // namespace DiagnosticFiles
} // namespace qb
