/*
 * Gives a KeptDraft its row ID, its JSON form, and its equality and hash. toJson and fromJson must
 * use the same keys, and a new field has to be added to both as well as to the comparison.
 */
#include "mail/model/KeptDraft.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

// QUuid prints lower-case hex, so the upper-casing decides the form that look-ups by row ID must
// use.
QString KeptDraft::rowID() const { return id.toString(QUuid::WithoutBraces).toUpper(); }

QJsonObject KeptDraft::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("draft"), draft);
    json::put(o, QStringLiteral("since"), since);
    return o;
}

KeptDraft KeptDraft::fromJson(const QJsonObject &o)
{
    return KeptDraft(json::required<QUuid>(o, QStringLiteral("id")), json::required<Draft>(o, QStringLiteral("draft")),
                     json::required<Date>(o, QStringLiteral("since")));
}

bool operator==(const KeptDraft &a, const KeptDraft &b)
{
    return a.id == b.id && a.draft == b.draft && a.since == b.since;
}

size_t qHash(const KeptDraft &k, size_t seed)
{
    return value::hashAll(seed, k.id, k.draft, k.since.secondsSinceReferenceDate());
}

} // namespace qb
