#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace qb {

// The calls a kept file's bytes go through on their way to the disk; a test
// stands a disk that fills part way in for them. Empty members are the
// system's own write(2) and fsync(2).
struct FileWrites {
    std::function<ssize_t(int fd, const char *data, std::size_t size)> write;
    std::function<int(int fd)> sync;
};

// Writes every byte to `fd`, going on after a signal and, on a descriptor
// that would block, once it can take more. 0 when all went, else errno's
// value; a write that takes nothing is ENOSPC (the disk had no room).
int writeEveryByte(int fd, const char *data, std::size_t size, const FileWrites *writes = nullptr);
inline int writeEveryByte(int fd, const QByteArray &bytes, const FileWrites *writes = nullptr)
{
    return writeEveryByte(fd, bytes.constData(), std::size_t(bytes.size()), writes);
}

// How a kept file is written.
struct KeptFileWrite {
    // The user's alone (0600), whatever the old file or the umask allowed;
    // otherwise a replaced file keeps its mode and a new one takes the umask's.
    bool privateToUser = false;
    const FileWrites *writes = nullptr; // null: the system's
    // Flushed to the disk before it replaces the old file, and the folder
    // after. Off only for a file that speaks of the running process alone (its
    // id), which a crash or a power cut makes stale anyway: it is still
    // whole or not there, and a busy disk never holds its writer.
    bool flushed = true;
};

// What writing a kept file came to: errno's value (0: written) and a sentence for the log.
struct KeptFileOutcome {
    int error = 0;
    QString reason;

    bool written() const { return error == 0; }
    // The disk (or the user's quota) had no room for it.
    bool diskFull() const;
    explicit operator bool() const { return written(); }
};

// Replaces the file at `path` by `bytes`, whole or not at all: they go to a
// new file beside it, every write's count is checked, the new file is
// flushed to the disk and its size compared before it is renamed over the
// old one. When anything fails the new file goes and the old one stays
// byte for byte. A link at `path` is replaced, not followed.
KeptFileOutcome writeKeptFile(const QString &path, const QByteArray &bytes, const KeptFileWrite &how = {});

} // namespace qb
