#pragma once

// The text of delivery reports and read receipts ("message/delivery-status",
// "message/disposition-notification" parts) added to a message's body:
// after the plain text, and as a preformatted block at the end of the HTML.
// Report parts inside an enclosed message do not count.

#include "platform/mime/MimeMessage.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// The part's report text, or nothing when it is no report part, lies inside
// an enclosed message, has no text or only white space. Line ends are LF.
std::optional<QString> reportText(const mime::MimePart &part, const QList<mime::Section> &enclosedMessages);
// The report parts worth fetching: outside enclosed messages, at most 99,999 bytes.
QList<mime::MimePart> reportParts(const mime::MimeMessage &message);
// Every report text of the message, in order, with a blank line between.
std::optional<QString> reportTexts(const mime::MimeMessage &message);
// The body text (trimmed) and the report after a blank line; the report alone
// when the body is missing or blank.
QString trimmedPartText(const std::optional<QString> &text, const QString &report);
// The report, escaped, as a preformatted block before the last "</body>".
QString appendPreformatted(const QString &html, const QString &report);

} // namespace qb
