#pragma once

// Files for the assistant: the user's places the file tools may list and
// read, attachments made from files, and the text of an attachment.

#include "ai/assistant/QuillAITypes.h"

#include <QCoro/QCoroTask>

namespace qb::QuillAIFiles {

// The most a file given to the assistant may hold (25 MiB).
inline constexpr qint64 sizeLimit = 26214400;

// The folder of "screenshots", "desktop", "downloads" or "documents" under
// `home`; none for any other place.
std::optional<QString> folderOfPlace(const QString &place, const QString &home);
// Up to 20 regular files lying directly in the place, newest first, whose
// lower-cased names hold every word of `name`.
QList<QuillAIFileInfo> recentFiles(const QString &place, const QString &name, const QString &home);
// A file lying directly in one of the places, as an attachment; none for
// any other path, a link, or a file over the limit (checked before reading).
std::optional<OutgoingAttachment> readPlaceFile(const QString &path, const QString &home);
QCoro::Task<std::optional<OutgoingAttachment>> readPlaceFileOffThread(QString path, QString home);
// A file the user chose or dropped: its size is checked first, then it is
// read on a worker thread. None when unreadable, a folder, or too large.
QCoro::Task<std::optional<OutgoingAttachment>> readChosenFile(QString path);

// An attachment named `name` with a type from its extension; none over the limit.
std::optional<OutgoingAttachment> makeAttachment(const QByteArray &data, const QString &name);
// A PDF's or a text file's text; none for other kinds.
std::optional<QString> attachmentText(const OutgoingAttachment &attachment);

} // namespace qb::QuillAIFiles
