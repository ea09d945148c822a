#include "platform/base/ProcessStamp.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace qb {

namespace {

QByteArray bootID()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64).trimmed();
}

} // namespace

std::optional<ProcessStamp> ProcessStamp::of(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.read(4096);
    // "pid (name) state ppid …": the name may hold anything, the fields
    // follow its last ')'; the start time is the 22nd field.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    constexpr qsizetype startField = 22 - 3;
    // An ended process its parent hasn't reaped yet runs no more.
    if (fields.size() <= startField || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    ProcessStamp stamp;
    stamp.pid = pid;
    stamp.started = fields[startField].toULongLong(&ok);
    stamp.boot = bootID();
    if (!ok)
        return std::nullopt;
    return stamp;
}

ProcessStamp ProcessStamp::own()
{
    const qint64 pid = qint64(::getpid());
    return of(pid).value_or(ProcessStamp{pid, 0, bootID()});
}

bool ProcessStamp::isRunning() const
{
    const auto now = of(pid);
    return now && *now == *this;
}

} // namespace qb
