// Feeds bytes to the response reader in uneven pieces and parses every frame.
#include "platform/imap/ImapErrors.h"
#include "platform/imap/ImapParser.h"
#include "platform/imap/ImapResponseReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qb::imap;
    ImapResponseReader reader(64 * 1024);
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype at = 0;
    qsizetype step = size > 0 ? qsizetype(data[0] % 61) + 1 : 1;
    try {
        while (at < all.size()) {
            const qsizetype n = std::min(step, all.size() - at);
            reader.append(all.sliced(at, n));
            at += n;
            step = step * 3 % 97 + 1;
            while (auto frame = reader.next()) {
                if (frame->oversize) {
                    (void)ImapParser::tagOf(frame->bytes);
                    continue;
                }
                try {
                    ImapResponse r = ImapParser::parse(frame->bytes);
                    if (r.fetch.bodyStructure)
                        for (const auto &p : *r.fetch.bodyStructure) {
                            (void)p.filename();
                            (void)p.isAttachment();
                        }
                    for (const auto &s : r.fetch.sections)
                        if (s.data)
                            (void)parseHeaderFields(*s.data);
                    (void)r.mailbox.displayName();
                } catch (const ImapDecodingError &) {
                }
            }
        }
    } catch (const ImapDecodingError &) {
        // The stream could not be followed (absurd literal length).
    }
    return 0;
}
