#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qb::MCPDocuments {

// The plain text of word-processor documents that agents ask to read, or
// none when the bytes are not such a document. Word (.docx) and OpenDocument
// (.odt) files are ZIP archives of XML; RTF is text with control words.
std::optional<QString> rtfText(const QByteArray &bytes);
std::optional<QString> docxText(const QByteArray &bytes);
std::optional<QString> odtText(const QByteArray &bytes);

// One member of a ZIP archive, unpacked (stored or deflated), at most
// `limit` bytes unpacked; none when it is missing, damaged or too large.
std::optional<QByteArray> zipMember(const QByteArray &archive, const QString &name, qint64 limit = 32 * 1024 * 1024);

// The length in seconds of an MP4 or QuickTime movie, from its movie header;
// none when the bytes hold no readable header.
std::optional<double> movieSeconds(const QByteArray &bytes);

} // namespace qb::MCPDocuments
