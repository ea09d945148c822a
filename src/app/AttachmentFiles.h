#pragma once

#include "mail/model/OutgoingAttachment.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// Files turned into attachments, read off the GUI thread. Only regular files
// are taken (never a device, a pipe or a folder), and each file's size is
// checked against what is left of the attachment limit before any of it is
// read, so a huge file can't stall or exhaust the program.
namespace AttachmentFiles {

inline constexpr qint64 sizeLimit = 25'000'000;

struct Outcome {
    QList<OutgoingAttachment> attachments;
    // Names of the files left out because they don't fit the limit.
    QStringList tooLarge;
    // Names of the files that could not be read (or are no regular files).
    QStringList unreadable;
};

// A name that names a file directly inside a folder: not empty, not "." or
// "..", no path separator.
bool isPlainFileName(const QString &name);

// The preferred MIME type of the name's extension, else "application/octet-stream".
QString mimeTypeForName(const QString &name);

// Files anywhere the user chose them (links followed).
QCoro::Task<Outcome> read(QStringList paths, qint64 limit = sizeLimit);
// Files named directly inside `folder` (plain names only); neither the
// folder nor a file may be a symbolic link, so nothing outside is ever read.
QCoro::Task<Outcome> readInFolder(QString folder, QStringList names, qint64 limit = sizeLimit);
// The same, blocking (worker threads only).
Outcome readInFolderNow(const QString &folder, const QStringList &names, qint64 limit = sizeLimit);

// The whole of one small file inside `folder`, read the same way; none when
// it is missing, not a regular file, a link, or larger than `limit`.
std::optional<QByteArray> readSmallFileInFolder(const QString &folder, const QString &name, qint64 limit);

} // namespace AttachmentFiles

} // namespace qb
