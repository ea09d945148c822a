// Feeds bytes to the response reader in uneven pieces, parses every frame,
// and reads each command's answer (the untagged responses up to a tagged
// one) as the typed commands would.
#include "platform/imap/ImapAnswers.h"
#include "platform/imap/ImapErrors.h"
#include "platform/imap/ImapParser.h"
#include "platform/imap/ImapResponseReader.h"

#include <cstddef>
#include <cstdint>

namespace {

// Offers the same collected responses to each typed reader in turn, whatever command they might
// have answered. The copy is refilled before each reader that takes it, so nothing one reader does
// to it reaches the next.
void readAnswer(const std::vector<qb::imap::ImapResponse> &untagged, const qb::imap::ImapResponse &tagged)
{
    using namespace qb::imap;
    const QString mailbox = QStringLiteral("INBOX");
    auto copy = untagged;
    (void)readFetch(copy, MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), mailbox);
    copy = untagged;
    (void)readFetch(copy, MessageIdentifierSet::sequenceRange(2, 40), mailbox);
    copy = untagged;
    (void)readSelect(copy, tagged, false, mailbox, QStringLiteral("Old"));
    copy = untagged;
    (void)readExpunge(copy, mailbox);
    copy = untagged;
    (void)readStatus(copy, "INBOX", mailbox);
    // Caught here so that an unreadable copy answer does not keep readAppendUid from running.
    try {
        (void)readCopyUid(untagged, tagged);
    } catch (const ImapCopyUidUnreadableError &) {
    }
    (void)readAppendUid(tagged);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qb::imap;
    ImapResponseReader reader(64 * 1024);
    std::vector<ImapResponse> untagged;
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype at = 0;
    // The first byte picks a first piece of 1 to 61 bytes; empty input must not read data[0].
    qsizetype step = size > 0 ? qsizetype(data[0] % 61) + 1 : 1;
    try {
        while (at < all.size()) {
            const qsizetype n = std::min(step, all.size() - at);
            reader.append(all.sliced(at, n));
            at += n;
            // Stays within 1 to 97, so the loop always advances: 10 is followed by 31, 94, then
            // 89.
            step = step * 3 % 97 + 1;
            // One piece may complete several frames or none, so the reader is drained before more
            // is appended.
            while (auto frame = reader.next()) {
                if (frame->oversize) {
                    (void)ImapParser::tagOf(frame->bytes);
                    continue;
                }
                // A decoding error here gives up only this frame; one thrown by the reader itself
                // reaches the outer handler and ends the input.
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
                    if (r.kind == ImapResponse::Kind::Tagged) {
                        readAnswer(untagged, r);
                        untagged.clear();
                    } else if (r.kind == ImapResponse::Kind::Untagged && untagged.size() < 64) {
                        // At most 64 responses are held; later ones are dropped until a tagged
                        // response clears the list. Moving is fine because r is not used again.
                        untagged.push_back(std::move(r));
                    }
                } catch (const ImapDecodingError &) {
                }
            }
        }
    } catch (const ImapDecodingError &) {
        // The stream could not be followed (absurd literal length).
    }
    return 0;
}
