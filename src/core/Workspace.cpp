/*
 * Converts a workspace to and from JSON under one set of keys: id, name and accountIDs are read as
 * required, while icon, elsewhere and tint may be missing.
 */
#include "core/Workspace.h"

namespace qb {

QJsonObject Workspace::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("name"), name);
    json::put(o, QStringLiteral("accountIDs"), accountIDs);
    json::put(o, QStringLiteral("icon"), icon);
    json::put(o, QStringLiteral("elsewhere"), elsewhere);
    json::put(o, QStringLiteral("tint"), tint);
    return o;
}

Workspace Workspace::fromJson(const QJsonObject &o)
{
    Workspace w;
    // These keys must stay spelled as in toJson, or a saved workspace no longer reads back.
    w.id = json::required<QString>(o, QStringLiteral("id"));
    w.name = json::required<QString>(o, QStringLiteral("name"));
    w.accountIDs = json::required<QStringList>(o, QStringLiteral("accountIDs"));
    w.icon = json::optional<QString>(o, QStringLiteral("icon"));
    w.elsewhere = json::optional<QStringList>(o, QStringLiteral("elsewhere"));
    w.tint = json::optional<QString>(o, QStringLiteral("tint"));
    return w;
}

} // namespace qb
