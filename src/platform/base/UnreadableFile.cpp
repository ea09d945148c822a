#include "platform/base/UnreadableFile.h"

#include <QFile>
#include <QFileInfo>

namespace qb {

std::optional<QString> setUnreadableFileAside(const QString &path, const QDateTime &now)
{
    const QString stem = path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

} // namespace qb
