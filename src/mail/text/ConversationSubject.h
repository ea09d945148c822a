#pragma once

#include <QString>

namespace qb {

// A subject as a conversation key: reply and forward prefixes of many
// languages ("Re:", "Fwd:", "AW:", "Re[2]:", "回复：") taken off again and
// again, trimmed and lower-cased. Remembered for recent subjects; any thread.
QString normalizedSubject(const QString &subject);

} // namespace qb
