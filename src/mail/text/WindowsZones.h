#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace qb {

// Windows time-zone names, as some invitations give them, to IANA zones.
const QHash<QString, QString> &windowsZoneTable();
// The IANA zone of a Windows name (blanks around it ignored, case counts).
std::optional<QString> ianaZoneForWindowsName(const QString &name);

} // namespace qb
