#pragma once

#include "platform/base/Json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// A named group of accounts shown as a tab; kept in the setting "workspaces".
struct Workspace {
    QString id;
    QString name;
    QStringList accountIDs;
    std::optional<QString> icon;
    std::optional<QStringList> elsewhere; // addresses of accounts not on this device yet
    std::optional<QString> tint;

    bool operator==(const Workspace &) const = default;

    QJsonObject toJson() const;
    static Workspace fromJson(const QJsonObject &o);
};

} // namespace qb
