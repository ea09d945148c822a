#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::MCPDocuments {

// The plain text of word-processor documents that agents ask to read, or
// none when the bytes are not such a document. Word (.docx) and OpenDocument
// (.odt) files are ZIP archives of XML; RTF is text with control words.
std::optional<QString> rtfText(const QByteArray &bytes);
std::optional<QString> docxText(const QByteArray &bytes);
std::optional<QString> odtText(const QByteArray &bytes);

// Word 97–2003 (.doc): the main text of the document, from the piece table
// inside its compound file; none for other files and encrypted documents.
std::optional<QString> docText(const QByteArray &bytes);
// An RTFD document as mail carries it: zipped (its TXT.rtf) or flattened
// (the RTF inside the serialised package); pictures are left out.
std::optional<QString> rtfdText(const QByteArray &bytes);

// One stream of a compound file (the container of old Office documents),
// at most `limit` bytes; none when it is missing, damaged or too large.
std::optional<QByteArray> compoundStream(const QByteArray &file, const QString &name, qint64 limit = 64 * 1024 * 1024);

// The names of a ZIP archive's members, in the order of its directory.
QStringList zipMembers(const QByteArray &archive);

// One member of a ZIP archive, unpacked (stored or deflated), at most
// `limit` bytes unpacked; none when it is missing, damaged or too large.
std::optional<QByteArray> zipMember(const QByteArray &archive, const QString &name, qint64 limit = 32 * 1024 * 1024);

// The length in seconds of an MP4 or QuickTime movie, from its movie header;
// none when the bytes hold no readable header.
std::optional<double> movieSeconds(const QByteArray &bytes);

// The JPEG picture of the frame in the middle of an MP4 or QuickTime movie
// whose video is Motion JPEG (each frame a JPEG picture, as many cameras
// write); none for other codecs or damaged files.
std::optional<QByteArray> middleJpegFrame(const QByteArray &bytes);

} // namespace qb::MCPDocuments
