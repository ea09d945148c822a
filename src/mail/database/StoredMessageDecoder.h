#pragma once

#include "mail/model/RemoteBody.h"

#include <QByteArray>
#include <optional>
#include <string_view>
#include <vector>

namespace qb {

class MailMessage;
class TextPool;

// Reads a message row's JSON as the mail model reads it, with a fast path
// for the form the model writes: restoring every listing at start decodes
// each stored message, and the generic JSON tree costs several times more.
// Anything the fast path does not take up plainly (a key it does not know
// included) goes to the model's own decoder, so both always agree; none when
// the row does not decode. With a pool, the texts that recur across
// messages share their storage with equal ones decoded before.
std::optional<MailMessage> decodeStoredMessage(const QByteArray &json, TextPool *pool = nullptr);

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF,
// as the model's own decoder insists.
bool isWellFormedUtf8(std::string_view bytes);

// Only the fast path: none where it stands aside (for tests).
std::optional<MailMessage> decodeStoredMessageFast(const QByteArray &json, TextPool *pool = nullptr);

// The fields of a stored message that its search document is made of, as
// their UTF-8 lies in the row (`json` must outlive them): a whole-index
// build reads every row, and a whole message costs several times more.
// None wherever the fast path would not take the row up plainly, and
// wherever one of these texts is escaped or the row holds attachments,
// an unsubscribe, traits or labels: the whole decoder then decides.
struct StoredIndexFields {
    struct Address {
        std::string_view name, email;
    };
    std::string_view id, folderID, subject, snippet, body;
    Address from;
    std::vector<Address> to, cc, bcc;
    double date = 0;
    std::optional<quint32> uid;
};
std::optional<StoredIndexFields> decodeStoredIndexFields(const QByteArray &json);

// The text and HTML of a stored body's JSON, as RemoteBody reads them, for
// the search index: the same fast path, without building the attachments.
// None when the row does not decode.
struct StoredBodyTexts {
    std::optional<QString> text;
    std::optional<QString> html;
};
std::optional<StoredBodyTexts> decodeStoredBodyTexts(const QByteArray &json);
std::optional<StoredBodyTexts> decodeStoredBodyTextsFast(const QByteArray &json);

} // namespace qb
