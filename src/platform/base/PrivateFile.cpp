#include "platform/base/PrivateFile.h"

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
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw Error(failed, QStringLiteral("file could not be made: %1").arg(reason()));
    }
    // The umask can only take bits away; this says exactly what the file is.
    ::fchmod(fd, 0600);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = n < 0 ? reason() : QStringLiteral("nothing written");
            ::close(fd);
            ::unlink(local.constData());
            throw Error(failed, QStringLiteral("file could not be written: %1").arg(why));
        }
        done += n;
    }
    if (::close(fd) != 0) {
        const QString why = reason();
        ::unlink(local.constData());
        throw Error(failed, QStringLiteral("file could not be closed: %1").arg(why));
    }
    return true;
}

} // namespace qb::PrivateFile
