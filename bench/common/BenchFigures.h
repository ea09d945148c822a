#pragma once

#include <QString>

namespace qb::bench {

// This process's resident memory in MB (from /proc; 0 where it can't be read).
double residentMB();
// The machine's load averages over 1, 5 and 15 minutes, as /proc gives them.
QString loadAverage();
// The cores this process may run on, as "3 of 15 (0-2)": its CPU affinity
// (what taskset narrows) beside the machine's count.
QString coresUsed();

} // namespace qb::bench
