#pragma once

#include "mail/model/MailAttachment.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qb {

// Where attachments become files: a stable place per message, folder
// listing and section inside the program's private temporary folder (never
// the shared one). The folder's UIDVALIDITY is part of the place because a
// new one hands the same message ids to other messages.
namespace AttachmentFiles {

// The root, "Quillbox Attachments" in the private temporary folder.
QString root();
// A name made safe as one level of a path: no separators, no control
// characters, never "." or "..", not overlong.
QString safePart(const QString &name);
// The attachment's file name made safe, with the extension of its MIME type
// added when it has none.
QString fileNameWithExtension(const MailAttachment &attachment);
// The file of an attachment of a stored message.
QString filePath(const MailAttachment &attachment, const QString &messageID, std::optional<quint32> uidValidity);
// The file when it is there, itself (no link), ours and not empty.
bool isPresent(const QString &path);
// Writes the bytes atomically as a new file of mode 0600, making the folders
// (mode 0700) first; never writes through a link planted in the folders or
// in the file's place. Throws on failure.
void write(const QString &path, const QByteArray &bytes);
// Removes the files of every message of a folder.
void removeFolder(const QString &folderID);

} // namespace AttachmentFiles

} // namespace qb
