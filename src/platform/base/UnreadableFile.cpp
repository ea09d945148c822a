/*
 * Picks a free timestamped name beside the file, then renames or hard-links the file to it.
 */
#include "platform/base/UnreadableFile.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace qb {

std::optional<QString> setUnreadableFileAside(const QString &path, const QDateTime &now, Aside how)
{
    const QString stem = path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // exists() follows symlinks and is false for a dangling one, so isSymLink() keeps that name
    // counted as taken.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (how == Aside::link) {
        // Fails rather than replaces if `aside` has appeared since the loop's check.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
            return std::nullopt;
    } else if (!QFile::rename(path, aside)) {
        return std::nullopt;
    }
    return aside;
}

} // namespace qb
