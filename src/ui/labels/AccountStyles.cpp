/*
 * Turns account settings into what the interface shows: picker titles for the two style enums, the
 * sidebar's text for an account, and its colour. The colour takes two steps: accountTint settles
 * on a tint for the account, and tintColour resolves that tint for an appearance. The functions
 * share no state, so callers may use them in any order.
 */
#include "ui/labels/AccountStyles.h"

#include "mail/model/Localized.h"

namespace qb {

QString title(SidebarAccountStyle style)
{
    switch (style) {
    case SidebarAccountStyle::envelope:
        return localized("Envelope and Name", "Envelope and Name", "How accounts show in the sidebar.");
    case SidebarAccountStyle::provider:
        return localized("Provider and Address", "Provider and Address",
                         "How accounts show in the sidebar: Gmail's mark and the address.");
    case SidebarAccountStyle::site:
        return localized("Site Icon and Name", "Site Icon and Name",
                         "How accounts show in the sidebar: the address's site's icon and the account's name.");
    case SidebarAccountStyle::colour:
        return localized("Colour and Name", "Colour and Name",
                         "How accounts show in the sidebar: a line in the account's colour and its name.");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new style lacks a title.
    return {};
}

QString title(FoldersAccountStyle style)
{
    switch (style) {
    case FoldersAccountStyle::name:
        return localized("Name", "Name", "How a folder in FOLDERS shows its account: the account's name.");
    case FoldersAccountStyle::icon:
        return localized("Icon", "Icon", "How a folder in FOLDERS shows its account: the account's icon.");
    case FoldersAccountStyle::colour:
        return localized("Colour", "Colour", "How a folder in FOLDERS shows its account: its icon in the account's colour.");
    }
    return {};
}

QString sidebarName(const MailAccount &account, SidebarAccountStyle style)
{
    if (style == SidebarAccountStyle::provider)
        return account.address;
    // A label of "  Work " gives "Work", while one of only spaces trims to nothing and falls
    // through to the name.
    if (account.label) {
        const QString own = account.label->trimmed();
        if (!own.isEmpty())
            return own;
    }
    return account.name;
}

MailLabel::Tint accountTint(const MailAccount &account)
{
    return account.tint.value_or(MailLabel::automaticTint(account.address));
}

QColor tintColour(MailLabel::Tint tint, ColorScheme scheme)
{
    const TintColor c = MailLabel::color(tint, scheme == ColorScheme::dark ? Appearance::dark : Appearance::light);
    return QColor(c.red, c.green, c.blue);
}

} // namespace qb
