#pragma once

// One part of a message, as read from a whole message source or from an IMAP
// BODYSTRUCTURE. Plain value; safe to copy across threads.

#include "platform/mime/MimeParameters.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qb::mime {

// IMAP section numbers ("2.1" is {2, 1}). The top of a message is {}.
using Section = QList<int>;
QString sectionText(const Section &section);          // "2.1"; "" for {}
std::optional<Section> parseSection(QStringView text); // "2.1" -> {2, 1}
// Whether `prefix` is a proper beginning of `section`.
bool isProperPrefix(const Section &prefix, const Section &section);

struct MimePart {
    Section section;
    QString mimeType = QStringLiteral("text/plain"); // "type/subtype", lower case
    Parameters parameters;                            // Content-Type parameters
    std::optional<QString> disposition;               // "inline", "attachment", lower case
    Parameters dispositionParameters;
    std::optional<QString> transferEncoding;          // "base64", ... lower case
    std::optional<QString> filename;                  // decoded, as the sender wrote it
    std::optional<QString> contentId;                 // as written, e.g. "<img1@x>"
    std::optional<QString> description;
    std::optional<qint64> size;                       // encoded size in bytes
    std::optional<QByteArray> data;                   // content, still transfer-encoded

    // "text/plain; charset=utf-8": the type with its parameters, for callers
    // that show or split a content type.
    QString contentType() const;
    QString charset() const; // "" when none given
    bool isMultipart() const { return mimeType.startsWith(u"multipart/"); }
    bool isMessage() const { return mimeType.startsWith(u"message/"); }
    bool isAttachmentDisposition() const;

    // The content with its transfer encoding undone (empty without data).
    QByteArray decodedData() const;
    // The content as text: transfer decoding, then the part's charset with
    // the fallbacks of decodeCharset. Empty without data.
    QString decodedText() const;
};

// Whether a part counts as an attachment: a text/calendar part or one with
// disposition "attachment" always; otherwise only a named part, and then not
// when it has a Content-ID, nor when it is an inline image.
bool isAttachment(const MimePart &part);

// A file name safe to save under: the part's own name without : / \ ? % * |
// " < > characters, or "part_<section with _>.<extension for the type>".
QString safeFilename(const MimePart &part);
// The file extension preferred for a MIME type ("dat" when none is known).
QString extensionForMimeType(const QString &mimeType);

} // namespace qb::mime
