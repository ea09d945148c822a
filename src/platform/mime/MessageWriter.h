#pragma once

// Writes an OutgoingEmail as RFC 5322 + MIME bytes with CRLF line ends,
// ready for SMTP DATA (before dot-stuffing) and IMAP APPEND. Pure function.

#include "platform/mime/OutgoingEmail.h"

#include <QByteArray>

namespace qb::mime {

struct WriteOptions {
    // 8bit transfer encoding for text that needs it (for servers with
    // 8BITMIME, and Gmail's raw upload); else quoted-printable.
    bool allow8Bit = false;
    // Keep a Bcc field (a sent copy or draft), not for what goes over SMTP.
    bool includeBcc = false;
};

// Structure: text only -> text/plain; with HTML -> multipart/alternative;
// inline attachments sit with the HTML in multipart/related; other
// attachments make multipart/mixed; a lone text/calendar attachment with a
// method parameter becomes an alternative to the text. Always writes Date,
// Message-ID and MIME-Version.
QByteArray writeMessage(const OutgoingEmail &email, const WriteOptions &options = {});

} // namespace qb::mime
