/*
 * Converts smart folders to and from JSON and makes new ones. Reading a list goes through
 * decodeList(), which decodes element by element and sets aside what it can't read; encodeArray()
 * takes both parts and merges them again. A caller that saves must therefore hand back the
 * unreadable part it got on loading, or those folders are lost from the stored list.
 */
#include "mail/model/SmartFolder.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {
// Reading and writing share these keys, so changing a text here cuts the link to lists already
// stored.
const QString kFolderId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kMatchesAll = QStringLiteral("matchesAll");
const QString kRules = QStringLiteral("rules");
} // namespace

QJsonObject SmartFolder::toJson() const
{
    QJsonObject o;
    json::put(o, kFolderId, id);
    json::put(o, kName, name);
    json::put(o, kMatchesAll, matchesAll);
    // Incomplete rules are written too, so a half-filled rule is still there after a reload.
    json::put(o, kRules, rules);
    return o;
}

SmartFolder SmartFolder::fromJson(const QJsonObject &o)
{
    SmartFolder f;
    f.id = json::required<QString>(o, kFolderId);
    f.name = json::required<QString>(o, kName);
    f.matchesAll = json::required<bool>(o, kMatchesAll);
    f.rules = json::required<QList<SmartRule>>(o, kRules);
    return f;
}

// Qt puts braces around the text unless told not to.
QString SmartFolder::newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

SmartFolder SmartFolder::makeNew()
{
    SmartFolder f;
    f.id = newID();
    f.matchesAll = true;
    // The rule's value is empty, so isComplete() is false and completeRules() returns nothing
    // until the user types something.
    f.rules = {SmartRule{newID(), SmartRule::Field::from, false, QString()}};
    return f;
}

QList<SmartRule> SmartFolder::completeRules() const
{
    QList<SmartRule> out;
    for (const SmartRule &r : rules)
        if (r.isComplete())
            out.append(r);
    return out;
}

SmartFolder::StoredList SmartFolder::decodeList(const QJsonValue &array)
{
    if (!array.isArray())
        throw DecodingError(QStringLiteral("the smart folders are not a list"));
    StoredList out;
    const QJsonArray elements = array.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // The try stands inside the loop so that a failing element doesn't end the reading of
        // those after it.
        try {
            out.folders.append(json::decode<SmartFolder>(elements.at(i)));
        } catch (const DecodingError &) {
            // The place counts all elements, readable or not: in [A, X, B] an unreadable X is kept
            // with place 1.
            out.unreadable.append({i, elements.at(i)});
        }
    }
    return out;
}

SmartFolder::StoredList SmartFolder::decodeList(const QByteArray &data) { return decodeList(json::parse(data)); }

QJsonArray SmartFolder::encodeArray(const QList<SmartFolder> &folders,
                                    const QList<std::pair<qsizetype, QJsonValue>> &unreadable)
{
    QJsonArray out;
    for (const SmartFolder &f : folders)
        out.append(f.toJson());
    // In ascending order of place, each lands where it stood among the
    // folders around it when the list was read.
    auto kept = unreadable;
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // With folders A and B and X at place 1, the result is A, X, B. If only A is left and X had
    // place 5, the clamp puts X at 1, the end.
    for (const auto &[place, element] : kept)
        out.insert(std::clamp<qsizetype>(place, 0, out.size()), element);
    return out;
}

QByteArray SmartFolder::encodeList(const QList<SmartFolder> &folders,
                                   const QList<std::pair<qsizetype, QJsonValue>> &unreadable)
{
    return json::serialize(encodeArray(folders, unreadable));
}

// Each rule's hash becomes the seed of the next, so the order of the rules counts, as it does in
// the comparison.
size_t qHash(const SmartFolder &f, size_t seed) noexcept
{
    seed = qHashMulti(seed, f.id, f.name, f.matchesAll);
    for (const auto &r : f.rules)
        seed = qHash(r, seed);
    return seed;
}

} // namespace qb
