#pragma once

#include "mail/model/MailFolder.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb::store {

// One node of an account's folder tree.
struct FolderNode {
    QString id;
    QString name;
    std::optional<MailFolder> folder;
    QList<FolderNode> children;
    bool operator==(const FolderNode &) const = default;
};

} // namespace qb::store
