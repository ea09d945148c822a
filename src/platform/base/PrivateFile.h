#pragma once

#include <QByteArray>
#include <QString>

namespace qb::PrivateFile {

// Makes `path` as a new file only its owner may read (0600), never opened
// through a link, writes all of `bytes` and closes it. False when anything
// is at `path` already, a link included: nothing there is touched and the
// caller picks another name. Any other failure removes what was begun and
// throws qb::Error with `failed` for the user.
bool writeNew(const QString &path, const QByteArray &bytes, const QString &failed);

} // namespace qb::PrivateFile
