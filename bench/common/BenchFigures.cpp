/*
 * Takes the figures the benches print beside their timings, from /proc and the system's clocks and
 * affinity calls, and words events for their reports. The functions are independent and keep no
 * measurements between calls.
 */
#include "common/BenchFigures.h"

#include <QEvent>
#include <QFile>
#include <QMetaEnum>
#include <QObject>
#include <QStringList>

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace qb::bench {

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel gives VmRSS in units of 1024 bytes, hence the conversion: 100000 there becomes
    // 102.4 MB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0 / 1e6;
    return 0;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

QString coresUsed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return QStringLiteral("unknown");
    QStringList spans;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set))
            continue;
        // Gathers neighbouring cores into one span, so cores 0, 1, 2 and 5 read "0-2,5". Setting c
        // to the span's end lets the outer loop go on after it.
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        spans << (last == c ? QString::number(c) : QStringLiteral("%1-%2").arg(c).arg(last));
        c = last;
    }
    return QStringLiteral("%1 of %2 (%3)").arg(CPU_COUNT(&set)).arg(sysconf(_SC_NPROCESSORS_ONLN)).arg(spans.join(u','));
}

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

QString eventName(const QObject *receiver, const QEvent *event)
{
    static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    // Gives null for a type the enum has no name for, such as an application's own event, which is
    // then shown by its number.
    const char *type = types.valueToKey(event->type());
    QString what = (type ? QString::fromLatin1(type) : QString::number(int(event->type()))) + QStringLiteral(" to ")
                   + QString::fromLatin1(receiver->metaObject()->className());
    if (!receiver->objectName().isEmpty())
        what += QStringLiteral(" \"") + receiver->objectName() + QLatin1Char('"');
    return what;
}

} // namespace qb::bench
