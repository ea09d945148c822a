/*
 * Writes smart folders to JSON, reads them back and hashes them. Each rule is nested in its
 * folder's object, and the list functions handle all folders as one block of bytes.
 */
#include "mail/text/SmartFolder.h"

namespace qb {

namespace {
// Shared by writing and reading; a changed key would make stored folders fail to decode.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kMatchesAll = QStringLiteral("matchesAll");
const QString kRules = QStringLiteral("rules");
} // namespace

QJsonObject SmartFolder::toJson() const
{
    QJsonObject o;
    json::put(o, kId, id);
    json::put(o, kName, name);
    json::put(o, kMatchesAll, matchesAll);
    json::put(o, kRules, rules);
    return o;
}

SmartFolder SmartFolder::fromJson(const QJsonObject &o)
{
    SmartFolder f;
    f.id = json::required<QString>(o, kId);
    f.name = json::required<QString>(o, kName);
    f.matchesAll = json::required<bool>(o, kMatchesAll);
    f.rules = json::required<QList<SmartRule>>(o, kRules);
    return f;
}

QByteArray SmartFolder::encodeList(const QList<SmartFolder> &folders) { return json::encodeBytes(folders); }

QList<SmartFolder> SmartFolder::decodeList(const QByteArray &data) { return json::decodeBytes<QList<SmartFolder>>(data); }

size_t qHash(const SmartFolder &f, size_t seed) noexcept
{
    seed = qHashMulti(seed, f.id, f.name, f.matchesAll);
    // Each rule's hash seeds the next, so the order of rules counts, as it does in the comparison.
    for (const auto &r : f.rules)
        seed = qHash(r, seed);
    return seed;
}

} // namespace qb
