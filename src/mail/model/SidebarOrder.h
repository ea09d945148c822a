#pragma once

#include "mail/model/SidebarSection.h"
#include "mail/model/SmartFilter.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace qb {

class Mailbox;
class PreferencesStore;
class SidebarItem;

// Saved orders of sidebar lists (and of labels), kept as lists of keys in the
// setting "sidebarOrder".
struct SidebarOrder {
    // The lists whose order the user can change; the raw value is the key
    // of the list's entry in "sidebarOrder".
    enum class List { sections, mailboxes, smartInbox };
    static QString rawValue(List list);

    // `full` with the slots of the keys it shares with `subset` refilled in
    // the order of `subset`; every other key keeps its slot. The result is
    // always a reordering of `full`: a key repeated in `subset` counts at its
    // first place, and copies of a key that `full` repeats more often than
    // `subset` keep their turn after the placed ones.
    static QStringList refill(const QStringList &subset, const QStringList &full);

    // The label store's name for the same rule: the ids of `current` that
    // `saved` names take the saved order, the others keep their positions.
    static QStringList arranged(const QStringList &saved, const QStringList &current) { return refill(saved, current); }

    // `keys` with every copy of `key` moved to just before the first
    // `target` (to the end without a target or when the target is not
    // there); unchanged when `key` is not in `keys` or is the target.
    static QStringList movedKeys(const QString &key, const std::optional<QString> &target, const QStringList &keys);

    // A saved order merged with a default list, as positions into
    // `defaultKeys`: the entries the saved order names in its order, each
    // missing entry right after its nearest earlier default neighbour (first
    // when it has none). Saved keys that name no entry are ignored.
    static QList<qsizetype> mergedOrder(const QStringList &saved, const QStringList &defaultKeys);

    // ---- the settings side, defined in qb_mail_smart ----

    // The built-in default list of each list.
    static const QList<SidebarSection> &defaultSections();
    static const QList<Mailbox> &defaultMailboxes();
    static const QList<SmartFilter> &defaultSmartInbox();

    // The entries of a list in their current order.
    static QList<SidebarSection> ordered(const QList<SidebarSection> &defaults, const PreferencesStore &preferences);
    static QList<Mailbox> ordered(const QList<Mailbox> &defaults, const PreferencesStore &preferences);
    static QList<SmartFilter> ordered(const QList<SmartFilter> &defaults, const PreferencesStore &preferences);

    // Stores an order in which `items` appear in the given order; entries
    // not among them (hidden ones) keep their slots.
    static void save(const QList<SidebarItem> &items, List list, PreferencesStore &preferences);
    // Moves `item` to just before `target` (to the end without one) among
    // the `shown` items and stores the result.
    static void move(const SidebarItem &item, const std::optional<SidebarItem> &target, const QList<SidebarItem> &shown,
                     List list, PreferencesStore &preferences);
};

} // namespace qb
