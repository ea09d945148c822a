#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace qb {

// Moves a file (or anything else at `path`) that could not be read out of the
// way before it is replaced, so the user's data is never overwritten: it
// becomes "<name>.unreadable-<UTC yyyyMMdd-HHmmss>" beside it, with "-2",
// "-3" ... added when that name is taken, so an earlier copy is never
// replaced. Returns the new path, or nothing when the move failed.
// Linked aside, the file also stays where it is until a whole new one replaces it.
enum class Aside { move, link };
std::optional<QString> setUnreadableFileAside(const QString &path,
                                              const QDateTime &now = QDateTime::currentDateTimeUtc(),
                                              Aside how = Aside::move);

} // namespace qb
