// Reads a BODYSTRUCTURE value and everything derived from its parts.
#include "platform/imap/ImapErrors.h"
#include "platform/imap/ImapParser.h"

#include <cstddef>
#include <cstdint>

// Runs one input through parseBodyStructure and then each part's derived readers, discarding the
// results. A decoding error is an expected outcome for malformed bytes and ends the input
// normally; an exception of another type escapes and stops the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qb::imap;
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto parts = ImapParser::parseBodyStructure(text);
        for (const auto &p : parts) {
            (void)p.contentType();
            (void)p.sectionString();
            (void)p.filename();
            (void)p.isAttachment();
            (void)qb::mime::safeFilename(p.toMimePart());
        }
    } catch (const ImapDecodingError &) {
    }
    return 0;
}
