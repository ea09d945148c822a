#pragma once

#include <QStringList>

namespace qb {

// Saved orders of sidebar lists (and of labels), kept as lists of keys.
struct SidebarOrder {
    // `full` with the slots of the keys it shares with `subset` refilled in
    // the order of `subset`; every other key keeps its slot. The result is
    // always a reordering of `full`: a key repeated in `subset` counts at its
    // first place, and copies of a key that `full` repeats more often than
    // `subset` keep their turn after the placed ones.
    static QStringList refill(const QStringList &subset, const QStringList &full);

    // The label store's name for the same rule: the ids of `current` that
    // `saved` names take the saved order, the others keep their positions.
    static QStringList arranged(const QStringList &saved, const QStringList &current) { return refill(saved, current); }
};

} // namespace qb
