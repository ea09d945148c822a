#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace qb {

// Workspaces' own pictures: one 128 by 128 PNG per workspace in the folder
// "Workspace Marks" of the application's support folder, named by the
// workspace's id made safe for the disk. Decoded pictures are cached for the
// process. GUI thread.
namespace WorkspacePictures {

// The picture in `data` filling a 128 by 128 square (the excess cropped),
// as PNG; nothing when the data holds no readable picture.
std::optional<QByteArray> prepare(const QByteArray &data);
// Writes the picture atomically; false (and the old file kept) when it can't.
bool save(const QByteArray &png, const QString &workspaceID);
// The picture, from the cache or the file; nothing when missing or unreadable.
std::optional<QImage> image(const QString &workspaceID);
// Deletes the file (a missing one is fine) and forgets the cached picture.
void remove(const QString &workspaceID);

QString folder();
QString filePath(const QString &workspaceID);
// One path component: separators and colons become "-", blanks, breaks and
// dots are trimmed at both ends, and names over 200 bytes are shortened.
QString safeFileName(const QString &name);

} // namespace WorkspacePictures

} // namespace qb
