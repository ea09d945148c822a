/*
 * Turns a sidebar entry into a stable text key and reads or changes whether it is hidden. An entry
 * holds one of several value types, and the accessors return the value if it has the requested
 * type. Hidden state lives in three places in the preferences: a switch for the labels section, a
 * list of roles for unified mailboxes, and a set of keys for the rest. isHidden() and setHidden()
 * must test these cases in the same order, so that a change is read back from where it was
 * written.
 */
#include "mail/smart/SidebarItem.h"

#include "settings/PreferencesStore.h"

namespace qb {

std::optional<SidebarSection> SidebarItem::sectionValue() const
{
    // get_if yields null when the variant holds another type, so asking for the wrong one gives
    // nullopt instead of throwing.
    if (const auto *s = std::get_if<SidebarSection>(&m_value))
        return *s;
    return std::nullopt;
}

std::optional<Mailbox> SidebarItem::mailboxValue() const
{
    if (const auto *m = std::get_if<Mailbox>(&m_value))
        return *m;
    return std::nullopt;
}

std::optional<SmartFilter> SidebarItem::smartValue() const
{
    if (const auto *f = std::get_if<SmartFilter>(&m_value))
        return *f;
    return std::nullopt;
}

// Labels, accounts and folders share this string alternative; m_kind tells them apart.
std::optional<QString> SidebarItem::idValue() const
{
    if (const auto *id = std::get_if<QString>(&m_value))
        return *id;
    return std::nullopt;
}

// The kind and the stored type must agree, because the optionals are dereferenced unchecked. The
// prefix keeps equal ids apart: a label with id 7 gives label:7, while a mailbox for that label
// gives mailbox:label:7. Hidden entries are stored under these keys, so changing a prefix would
// leave the stored ones unmatched.
QString SidebarItem::key() const
{
    switch (m_kind) {
    case Kind::section: return QStringLiteral("section:") + rawValue(*sectionValue());
    case Kind::mailbox: return QStringLiteral("mailbox:") + mailboxKey(*mailboxValue());
    case Kind::smart: return QStringLiteral("smart:") + smartKey(*smartValue());
    case Kind::label: return QStringLiteral("label:") + *idValue();
    case Kind::account: return QStringLiteral("account:") + *idValue();
    case Kind::folder: return QStringLiteral("folder:") + *idValue();
    }
    return {};
}

// Kinds that stand for several possible mailboxes add an id or a role to their name; the others
// need the name alone.
QString SidebarItem::mailboxKey(const Mailbox &mailbox)
{
    using K = Mailbox::Kind;
    switch (mailbox.kind()) {
    case K::label: return QStringLiteral("label:") + mailbox.id();
    case K::folder: return QStringLiteral("folder:") + mailbox.id();
    case K::all: return QStringLiteral("all:") + MailFolder::rawValue(mailbox.role());
    case K::smartFolder: return QStringLiteral("smartFolder:") + mailbox.id();
    case K::allInboxes: return QStringLiteral("allInboxes");
    case K::starred: return QStringLiteral("starred");
    case K::scheduled: return QStringLiteral("scheduled");
    case K::snoozed: return QStringLiteral("snoozed");
    case K::vip: return QStringLiteral("vip");
    }
    return {};
}

QString SidebarItem::smartKey(const SmartFilter &filter)
{
    switch (filter.kind()) {
    case SmartFilter::Kind::category: return QStringLiteral("category:") + filter.category()->rawValue();
    case SmartFilter::Kind::needsReply: return QStringLiteral("needsReply");
    case SmartFilter::Kind::waiting: return QStringLiteral("waiting");
    }
    return {};
}

// Has a value just for mailboxes of kind all, the ones whose hidden state is kept by role and not
// by key.
std::optional<MailFolder::Role> SidebarItem::unifiedRole() const
{
    const auto m = mailboxValue();
    if (m && m->kind() == Mailbox::Kind::all)
        return m->role();
    return std::nullopt;
}

bool SidebarItem::isHidden(const PreferencesStore &preferences) const
{
    // An empty optional compares unequal to a section, so entries of other types fall through to
    // the next test.
    if (sectionValue() == SidebarSection::labels)
        return !preferences.sidebarShowsLabels();
    if (const auto role = unifiedRole())
        return preferences.hiddenUnifiedMailboxes().contains(MailFolder::rawValue(*role));
    return preferences.sidebarHidden().count(key()) > 0;
}

void SidebarItem::setHidden(bool hidden, PreferencesStore &preferences) const
{
    if (sectionValue() == SidebarSection::labels) {
        // The preference says shown while the argument says hidden, so equal values mean that the
        // setting has to flip.
        if (preferences.sidebarShowsLabels() == hidden)
            preferences.setSidebarShowsLabels(!hidden);
        return;
    }
    if (const auto role = unifiedRole()) {
        const QString raw = MailFolder::rawValue(*role);
        const QStringList stored = preferences.hiddenUnifiedMailboxes();
        QStringList list = stored;
        // Removing the role before appending it keeps it from being listed twice.
        list.removeAll(raw);
        if (hidden)
            list.append(raw);
        // Compared as sets because hiding a role again moves it to the end: a, b becomes b, a,
        // which has the same members and is not written.
        if (QSet<QString>(list.begin(), list.end()) != QSet<QString>(stored.begin(), stored.end()))
            preferences.setHiddenUnifiedMailboxes(list);
        return;
    }
    auto set = preferences.sidebarHidden();
    if (hidden)
        set.insert(key());
    else
        set.erase(key());
    preferences.setSidebarHidden(set);
}

bool SidebarItem::anyHidden(const PreferencesStore &preferences)
{
    // Checks the same three places that showAll() resets.
    return !preferences.sidebarHidden().empty() || !preferences.hiddenUnifiedMailboxes().isEmpty()
        || !preferences.sidebarShowsLabels();
}

void SidebarItem::showAll(PreferencesStore &preferences)
{
    // Each setting is written just when it differs from the all-shown state, so untouched ones
    // cause no setter call.
    if (!preferences.sidebarHidden().empty())
        preferences.setSidebarHidden({});
    if (!preferences.hiddenUnifiedMailboxes().isEmpty())
        preferences.setHiddenUnifiedMailboxes({});
    if (!preferences.sidebarShowsLabels())
        preferences.setSidebarShowsLabels(true);
}

// Hashes the key text, so items with the same key get the same hash for a given seed.
size_t qHash(const SidebarItem &item, size_t seed) { return qHash(item.key(), seed); }

} // namespace qb
