/*
 * Replaces a file so that its path holds either the old content or the complete new one. The bytes
 * go to a fresh temporary file in the same folder, are flushed if asked and checked for size, and
 * only then is that file renamed over the target. A failure up to and including the rename removes
 * the temporary file and leaves the target as it was. Errors travel as errno values with the name
 * of the step.
 */
#include "platform/base/KeptFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

namespace qb {

namespace {

KeptFileOutcome failed(int error, const char *step)
{
    // A zero errno becomes EIO, so a failure always carries a nonzero code.
    return {error ? error : EIO, QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(error ? error : EIO)))};
}

KeptFileOutcome writeAll(int fd, const QByteArray &bytes, const FileWrites *writes)
{
    if (const int error = writeEveryByte(fd, bytes, writes))
        return failed(error, "write");
    return {};
}

} // namespace

// Returns 0 or an errno value. After a short write the loop goes on with the rest: if 4 of 10
// bytes are taken, the next round offers the remaining 6.
int writeEveryByte(int fd, const char *data, std::size_t size, const FileWrites *writes)
{
    while (size > 0) {
        const ssize_t n = writes && writes->write ? writes->write(fd, data, size) : ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit until the descriptor takes more, instead of spinning.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return errno;
            continue;
        }
        if (n < 0)
            return errno ? errno : EIO;
        // Nothing taken and no error: the disk has no room.
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

bool KeptFileOutcome::diskFull() const { return error == ENOSPC || error == EDQUOT; }

KeptFileOutcome writeKeptFile(const QString &path, const QByteArray &bytes, const KeptFileWrite &how)
{
    const QByteArray target = QFile::encodeName(path);
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    const QFileInfo place(path);
    // Beside the file, named after it while the name leaves room for the tag.
    const QString tempName = QFile::encodeName(place.fileName()).size() + tag.size() + 6 <= NAME_MAX
        ? place.fileName() + QLatin1Char('.') + tag + QStringLiteral(".tmp")
        : QLatin1Char('.') + tag + QStringLiteral(".tmp");
    // It has to be the same folder, because rename cannot cross file systems.
    const QByteArray temp = QFile::encodeName(place.path() + QLatin1Char('/') + tempName);
    struct stat old {};
    // lstat looks at a symbolic link itself, so a link's mode is not carried over, and the rename
    // replaces the link, not the file it points to.
    const bool replaces = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          how.privateToUser ? 0600 : 0666);
    if (fd < 0)
        return failed(errno, "create");
    // The argument is built before close and unlink run, so they cannot overwrite the errno being
    // reported.
    const auto giveUp = [&](KeptFileOutcome why) {
        ::close(fd);
        ::unlink(temp.constData());
        return why;
    };
    // The umask cuts the mode given to open, so a replaced file's permissions, such as 0664, are
    // set again here.
    if (how.privateToUser || replaces) {
        const mode_t mode = how.privateToUser ? mode_t(0600) : mode_t(old.st_mode & 07777);
        if (::fchmod(fd, mode) != 0)
            return giveUp(failed(errno, "chmod"));
    }
    if (auto wrote = writeAll(fd, bytes, how.writes); !wrote)
        return giveUp(wrote);
    // A full disk may only tell at the flush: the bytes must be on it before the old file goes.
    int synced = 0;
    if (how.flushed) {
        do
            synced = how.writes && how.writes->sync ? how.writes->sync(fd) : ::fsync(fd);
        while (synced != 0 && errno == EINTR);
    }
    if (synced != 0)
        return giveUp(failed(errno, "flush"));
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return giveUp(failed(errno, "size"));
    if (made.st_size != off_t(bytes.size()))
        return giveUp({EIO, QStringLiteral("size: %1 bytes on the disk of %2").arg(qint64(made.st_size)).arg(bytes.size())});
    // A late write error may show only now. The descriptor must not be closed twice, so this path
    // does without giveUp.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return failed(error, "close");
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return failed(error, "rename");
    }
    // The rename itself lasts once the folder is on the disk too; the old
    // file or the new is there whatever happens, so a failure here is passed over.
    if (!how.flushed)
        return {};
    const QByteArray folder = QFile::encodeName(place.absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace qb
