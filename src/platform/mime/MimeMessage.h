#pragma once

// A message broken into a flat list of parts with IMAP section numbers, and
// its readable bodies. Parsing is a pure function: run it on a worker thread
// for large messages.

#include "platform/mime/Mailbox.h"
#include "platform/mime/MimePart.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace qb::mime {

struct MimeMessage {
    // Top-level header fields, in order, values raw (unfolded, not decoded).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Every part in structure order: multipart containers, leaves, attached
    // messages (message/rfc822) and the parts inside those.
    QList<MimePart> parts;
    // Readable bodies: the inline text/plain and text/html content outside
    // attached messages, one alternative each from multipart/alternative.
    std::optional<QString> textBody;
    std::optional<QString> htmlBody;

    // First header field of that name (case ignored), raw.
    std::optional<QByteArray> header(QByteArrayView name) const;
    QString subject() const;             // decoded
    QList<Mailbox> from() const;
    QList<Mailbox> to() const;
    QList<Mailbox> cc() const;
    QList<Mailbox> bcc() const;
    QString messageId() const;           // without angle brackets
    QStringList references() const;      // ids without angle brackets
    std::optional<QDateTime> date() const;

    // The parts that count as attachments (isAttachment), outside attached
    // messages, in order; an attached message counts as one.
    QList<MimePart> attachments() const;

    // Parses a complete message source (RFC 5322 + MIME). Nothing when the
    // bytes hold no message at all (empty input); damaged structure (missing
    // or broken boundaries, bad headers) is read as far as it goes. A header
    // block (of the message or of a part) ends at the first line that isn't a
    // header field even without a blank line, so text without any header
    // block is all body.
    static std::optional<MimeMessage> parse(const QByteArray &source);

    // Builds a message from parts read elsewhere (an IMAP BODYSTRUCTURE with
    // fetched data filled in) and computes its bodies from the parts' data.
    static MimeMessage fromParts(QList<MimePart> parts);
};

// The text and HTML bodies of a flat part list (parts without data add
// nothing); what MimeMessage::parse and fromParts use.
void computeBodies(const QList<MimePart> &parts, std::optional<QString> &text,
                   std::optional<QString> &html);

} // namespace qb::mime
