/*
 * Holds a signature as three strings, with its JSON form, equality and hash all built from the
 * same three fields.
 */
#pragma once

#include "platform/base/Json.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace qb {

// A named signature the user can choose from when writing.
struct NamedSignature {
    QString id;
    QString name;
    QString html;

    QJsonObject toJson() const
    {
        QJsonObject o;
        json::put(o, QStringLiteral("id"), id);
        json::put(o, QStringLiteral("name"), name);
        json::put(o, QStringLiteral("html"), html);
        return o;
    }
    // Braces fill the members in declaration order; since all are strings, a changed order would
    // still compile and swap values.
    static NamedSignature fromJson(const QJsonObject &o)
    {
        return NamedSignature{json::required<QString>(o, QStringLiteral("id")),
                              json::required<QString>(o, QStringLiteral("name")),
                              json::required<QString>(o, QStringLiteral("html"))};
    }
    friend bool operator==(const NamedSignature &, const NamedSignature &) = default;
};

// Covers exactly the fields the defaulted equality compares, so equal signatures hash alike.
inline size_t qHash(const NamedSignature &s, size_t seed = 0) { return qHashMulti(seed, s.id, s.name, s.html); }

} // namespace qb
