#pragma once

#include <QString>

namespace qb {

// Whether `host` names this machine: "localhost" or "::1" (any case,
// bracketed, a trailing dot or blanks around it), or a dotted IPv4 address of
// four decimal parts whose first is 127. Certificate checks may be turned off
// only for such hosts.
bool isLoopbackHost(const QString &host);

} // namespace qb
