#include "mail/model/SidebarOrder.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace qb {

QStringList SidebarOrder::refill(const QStringList &subset, const QStringList &full)
{
    const QSet<QString> inSubset(subset.cbegin(), subset.cend());

    // The keys to place, in the subset's order. A key is taken no more often
    // than `full` holds it, so a key repeated in the subset cannot push
    // another one out of the list.
    QHash<QString, qsizetype> available;
    for (const auto &key : full)
        ++available[key];
    QStringList fill;
    fill.reserve(full.size());
    QHash<QString, qsizetype> placed;
    for (const auto &key : subset) {
        auto it = available.find(key);
        if (it != available.end() && *it > 0) {
            fill.append(key);
            --*it;
            ++placed[key];
        }
    }
    // Extra copies of a key that `full` holds more often than the subset
    // names it keep their turn after the placed ones.
    for (const auto &key : full) {
        if (!inSubset.contains(key))
            continue;
        auto it = placed.find(key);
        if (it != placed.end() && *it > 0)
            --*it;
        else
            fill.append(key);
    }

    QStringList out;
    out.reserve(full.size());
    qsizetype next = 0;
    for (const auto &key : full)
        out.append(inSubset.contains(key) ? fill.at(next++) : key);
    return out;
}

QString SidebarOrder::rawValue(List list)
{
    switch (list) {
    case List::sections: return QStringLiteral("sections");
    case List::mailboxes: return QStringLiteral("mailboxes");
    case List::smartInbox: return QStringLiteral("smartInbox");
    }
    return {};
}

QStringList SidebarOrder::movedKeys(const QString &key, const std::optional<QString> &target, const QStringList &keys)
{
    if ((target && *target == key) || !keys.contains(key))
        return keys;
    QStringList out = keys;
    out.removeAll(key);
    const qsizetype at = target ? out.indexOf(*target) : -1;
    if (at < 0)
        out.append(key);
    else
        out.insert(at, key);
    return out;
}

QList<qsizetype> SidebarOrder::mergedOrder(const QStringList &saved, const QStringList &defaultKeys)
{
    QList<qsizetype> all;
    for (qsizetype i = 0; i < defaultKeys.size(); ++i)
        all.append(i);
    if (saved.isEmpty())
        return all;
    QHash<QString, qsizetype> savedIndex;
    for (qsizetype i = 0; i < saved.size(); ++i)
        savedIndex.insert(saved[i], savedIndex.value(saved[i], i)); // a repeat keeps its first index
    // The entries the saved order names, in its order.
    QList<qsizetype> out;
    for (qsizetype i = 0; i < defaultKeys.size(); ++i)
        if (savedIndex.contains(defaultKeys[i]))
            out.append(i);
    std::stable_sort(out.begin(), out.end(), [&](qsizetype a, qsizetype b) {
        return savedIndex.value(defaultKeys[a]) < savedIndex.value(defaultKeys[b]);
    });
    // Each missing entry follows its nearest earlier default neighbour.
    for (qsizetype i = 0; i < defaultKeys.size(); ++i) {
        if (savedIndex.contains(defaultKeys[i]))
            continue;
        qsizetype insertAt = 0;
        for (qsizetype j = i - 1; j >= 0; --j) {
            const qsizetype at = out.indexOf(j);
            if (at >= 0) {
                insertAt = at + 1;
                break;
            }
        }
        out.insert(insertAt, i);
    }
    return out;
}

} // namespace qb
