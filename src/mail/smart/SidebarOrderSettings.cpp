// The side of SidebarOrder that reads and writes the saved orders.
#include "mail/model/SidebarOrder.h"

#include "settings/PreferencesStore.h"
#include "mail/smart/SidebarItem.h"

namespace qb {

namespace {

// Turns each default entry into its key, lets mergedOrder() work out the positions from the saved
// keys, and picks the entries at those positions. The result is built from `defaults` alone, so a
// saved key cannot bring in an entry that `defaults` lacks.
template<typename Entry, typename MakeItem>
QList<Entry> orderedEntries(const QList<Entry> &defaults, SidebarOrder::List list, const PreferencesStore &preferences,
                            MakeItem item)
{
    const auto map = preferences.sidebarOrder();
    const auto it = map.find(SidebarOrder::rawValue(list));
    // Without a saved order, or with an empty one, the defaults stand as they are.
    if (it == map.end() || it->second.isEmpty())
        return defaults;
    // keys[i] must belong to defaults[i]: the positions that come back from mergedOrder() are used
    // as indexes into `defaults`.
    QStringList keys;
    keys.reserve(defaults.size());
    for (const Entry &e : defaults)
        keys.append(item(e).key());
    QList<Entry> out;
    out.reserve(defaults.size());
    for (const qsizetype i : SidebarOrder::mergedOrder(it->second, keys))
        out.append(defaults[i]);
    return out;
}

// The entries of a list in their current order, as sidebar items.
QList<SidebarItem> currentItems(SidebarOrder::List list, const PreferencesStore &preferences)
{
    QList<SidebarItem> out;
    // Each case goes through ordered(), so save() starts from the order in effect now, not from
    // the default one.
    switch (list) {
    case SidebarOrder::List::sections:
        for (const SidebarSection s : SidebarOrder::ordered(SidebarOrder::defaultSections(), preferences))
            out.append(SidebarItem::section(s));
        break;
    case SidebarOrder::List::mailboxes:
        for (const Mailbox &m : SidebarOrder::ordered(SidebarOrder::defaultMailboxes(), preferences))
            out.append(SidebarItem::mailbox(m));
        break;
    case SidebarOrder::List::smartInbox:
        for (const SmartFilter &f : SidebarOrder::ordered(SidebarOrder::defaultSmartInbox(), preferences))
            out.append(SidebarItem::smart(f));
        break;
    }
    return out;
}

} // namespace

const QList<SidebarSection> &SidebarOrder::defaultSections()
{
    static const QList<SidebarSection> list = allSidebarSections();
    return list;
}

const QList<Mailbox> &SidebarOrder::defaultMailboxes()
{
    using R = MailFolder::Role;
    // This is the order in effect while no order is saved for the mailboxes.
    static const QList<Mailbox> list{Mailbox::allInboxes(), Mailbox::vip(),       Mailbox::starred(),
                                     Mailbox::scheduled(),  Mailbox::snoozed(),   Mailbox::all(R::sent),
                                     Mailbox::all(R::drafts), Mailbox::all(R::archive), Mailbox::all(R::spam),
                                     Mailbox::all(R::trash)};
    return list;
}

const QList<SmartFilter> &SidebarOrder::defaultSmartInbox()
{
    static const QList<SmartFilter> list = [] {
        QList<SmartFilter> out;
        // The categories come first, in the order of allCases(), then needsReply and waiting.
        for (const MailCategory c : MailCategory::allCases())
            out.append(SmartFilter::category(c));
        out.append(SmartFilter::needsReply());
        out.append(SmartFilter::waiting());
        return out;
    }();
    return list;
}

QList<SidebarSection> SidebarOrder::ordered(const QList<SidebarSection> &defaults, const PreferencesStore &preferences)
{
    return orderedEntries(defaults, List::sections, preferences, [](SidebarSection s) { return SidebarItem::section(s); });
}

QList<Mailbox> SidebarOrder::ordered(const QList<Mailbox> &defaults, const PreferencesStore &preferences)
{
    return orderedEntries(defaults, List::mailboxes, preferences, [](const Mailbox &m) { return SidebarItem::mailbox(m); });
}

QList<SmartFilter> SidebarOrder::ordered(const QList<SmartFilter> &defaults, const PreferencesStore &preferences)
{
    return orderedEntries(defaults, List::smartInbox, preferences,
                          [](const SmartFilter &f) { return SidebarItem::smart(f); });
}

// Stores the keys that refill() makes from the given items and the whole current order of the
// list, so `items` goes in together with what is in effect now.
void SidebarOrder::save(const QList<SidebarItem> &items, List list, PreferencesStore &preferences)
{
    QStringList given;
    for (const SidebarItem &i : items)
        given.append(i.key());
    QStringList current;
    for (const SidebarItem &i : currentItems(list, preferences))
        current.append(i.key());
    const QStringList order = refill(given, current);
    auto map = preferences.sidebarOrder();
    const QString name = rawValue(list);
    // An order equal to the saved one is not written again. A list with nothing saved yet is
    // written even if its order equals the default.
    if (const auto it = map.find(name); it != map.end() && it->second == order)
        return;
    // The map holds the orders of all lists and is set as a whole, so one entry is changed in a
    // copy and the other lists keep theirs.
    map[name] = order;
    preferences.setSidebarOrder(map);
}

void SidebarOrder::move(const SidebarItem &item, const std::optional<SidebarItem> &target,
                        const QList<SidebarItem> &shown, List list, PreferencesStore &preferences)
{
    QStringList keys;
    for (const SidebarItem &i : shown)
        keys.append(i.key());
    // No target is passed on as no key, which leaves the choice of the place to movedKeys().
    const QStringList moved =
        movedKeys(item.key(), target ? std::optional<QString>(target->key()) : std::nullopt, keys);
    QList<SidebarItem> items;
    // Keys are not split back into items, so each one is looked up among the shown items. A key
    // that none of them has is left out of what save() gets.
    for (const QString &k : moved) {
        const auto it = std::find_if(shown.begin(), shown.end(), [&](const SidebarItem &i) { return i.key() == k; });
        if (it != shown.end())
            items.append(*it);
    }
    save(items, list, preferences);
}

} // namespace qb
