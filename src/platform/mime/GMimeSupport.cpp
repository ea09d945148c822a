/*
 * Starts GMime once for the whole process and drains a GMime stream into memory in blocks of up to
 * 16 KiB.
 */
#include "platform/mime/GMimeSupport.h"

#include <mutex>

namespace qb::mime::detail {

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QByteArray readAll(GMimeStream *stream)
{
    QByteArray out;
    // A null stream reads as empty bytes.
    if (!stream)
        return out;
    g_mime_stream_reset(stream);
    char buffer[16384];
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

} // namespace qb::mime::detail
