#pragma once

#include <QString>

namespace qb::bench {

// This process's resident memory in MB (from /proc; 0 where it can't be read).
double residentMB();
// The machine's load averages over 1, 5 and 15 minutes, as /proc gives them.
QString loadAverage();

} // namespace qb::bench
