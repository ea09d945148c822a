/*
 * Gathers a descriptor's remaining bytes in chunks and hands them over only once the end is
 * reached within the limit.
 */
#include "platform/base/FileRead.h"

#include <cerrno>
#include <unistd.h>

namespace qb {

FileRead FileRead::toEnd(int fd, qint64 limit)
{
    FileRead out;
    char buffer[65536];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A fresh result drops the bytes gathered so far.
            return FileRead{};
        }
        if (n == 0)
            break;
        out.bytes.append(buffer, n);
        if (out.bytes.size() > limit)
            return FileRead{Outcome::tooLarge, {}};
    }
    out.outcome = Outcome::read;
    return out;
}

} // namespace qb
