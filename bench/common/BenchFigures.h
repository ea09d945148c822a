#pragma once

#include <QString>

class QEvent;
class QObject;

namespace qb::bench {

// This process's resident memory in MB of 10^6 bytes, as the goals say it
// (from /proc; 0 where it can't be read).
double residentMB();
// The machine's load averages over 1, 5 and 15 minutes, as /proc gives them.
QString loadAverage();
// The cores this process may run on, as "3 of 15 (0-2)": its CPU affinity
// (what taskset narrows) beside the machine's count.
QString coresUsed();
// Seconds on the monotonic clock (perf record -k CLOCK_MONOTONIC lines up with it).
double monotonicSeconds();
// The calling thread's own processor time: a hold with little of it was
// spent waiting (on another process, a lock, or for a core), not working.
double threadCpuSeconds();
// An event as the benches name what held a thread: "Timer to QTimer", with
// the receiver's object name when it has one. Read before the event is
// handled: the receiver may be gone after.
QString eventName(const QObject *receiver, const QEvent *event);

} // namespace qb::bench
