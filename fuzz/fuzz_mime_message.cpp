// Parses a whole message source and reads everything derived from it: the
// header values the list shows, every part with its file name, the bodies.
#include "platform/mime/MimeMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qb::mime;
    const QByteArray source(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = MimeMessage::parse(source);
    if (!message)
        return 0;
    (void)message->subject();
    (void)message->from();
    (void)message->to();
    (void)message->cc();
    (void)message->bcc();
    (void)message->messageId();
    (void)message->references();
    (void)message->date();
    for (const auto &p : message->parts) {
        (void)p.charset();
        (void)isAttachment(p);
        (void)safeFilename(p);
        (void)p.decodedText();
    }
    for (const auto &a : message->attachments())
        (void)safeFilename(a);
    // The same parts again, as an IMAP listing hands them over.
    (void)MimeMessage::fromParts(message->parts);
    return 0;
}
