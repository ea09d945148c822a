#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/RemoteFolder.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// One role per listed folder, in the listing's order; no role but custom is
// given twice. Attributes first, then well-known names, then All Mail as archive.
QList<MailFolder::Role> assignFolderRoles(const QList<ListedFolder> &folders);

// The name shown for an IMAP folder path: "Inbox", or its last level decoded.
QString folderDisplayName(const QString &path, const std::optional<QString> &delimiter);

} // namespace qb
