#include "mail/text/SidebarOrder.h"

#include <QHash>
#include <QSet>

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

} // namespace qb
