/*
 * Creates an owner-only file and fills it through writeEveryByte(); when writing or closing fails,
 * the file is unlinked before the error is thrown.
 */
#include "platform/base/PrivateFile.h"
#include "platform/base/KeptFile.h"

#include "platform/base/Error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::PrivateFile {

namespace {

QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

bool writeNew(const QString &path, const QByteArray &bytes, const QString &failed)
{
    const QByteArray local = QFile::encodeName(path);
    // O_EXCL makes the existence check and the creation one step, so of two callers racing for a
    // name only one gets true.
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw Error(failed, QStringLiteral("file could not be made: %1").arg(reason()));
    }
    // The umask can only take bits away; this says exactly what the file is.
    ::fchmod(fd, 0600);
    if (const int error = writeEveryByte(fd, bytes)) {
        ::close(fd);
        ::unlink(local.constData());
        // Built from the returned value, as close() and unlink() may have changed errno.
        throw Error(failed, QStringLiteral("file could not be written: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    if (::close(fd) != 0) {
        // Read before unlink(), which may overwrite errno.
        const QString why = reason();
        ::unlink(local.constData());
        throw Error(failed, QStringLiteral("file could not be closed: %1").arg(why));
    }
    return true;
}

} // namespace qb::PrivateFile
