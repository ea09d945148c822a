/*
 * Converts one rule to and from JSON and hashes it; SmartFolder builds on these for its rule list.
 */
#include "mail/text/SmartRule.h"

namespace qb {

namespace {
const QString kId = QStringLiteral("id");
const QString kField = QStringLiteral("field");
const QString kIsNegated = QStringLiteral("isNegated");
const QString kValue = QStringLiteral("value");
} // namespace

QJsonObject SmartRule::toJson() const
{
    QJsonObject o;
    json::put(o, kId, id);
    json::put(o, kField, field);
    json::put(o, kIsNegated, isNegated);
    json::put(o, kValue, value);
    return o;
}

SmartRule SmartRule::fromJson(const QJsonObject &o)
{
    // Every key is required, so a rule lacking one is not filled in with defaults.
    SmartRule r;
    r.id = json::required<QString>(o, kId);
    r.field = json::required<Field>(o, kField);
    r.isNegated = json::required<bool>(o, kIsNegated);
    r.value = json::required<QString>(o, kValue);
    return r;
}

size_t qHash(const SmartRule &r, size_t seed) noexcept
{
    // Covers the same four members as the comparison, so equal rules hash alike.
    return qHashMulti(seed, r.id, int(r.field), r.isNegated, r.value);
}

} // namespace qb
