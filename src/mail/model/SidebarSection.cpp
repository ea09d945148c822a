/*
 * Gives each sidebar section a fixed key and a translated title, and turns a key back into its
 * section. The reverse lookup walks allSidebarSections and compares with rawValue, so the two
 * directions cannot disagree.
 */
#include "mail/model/SidebarSection.h"

#include <QCoreApplication>

namespace qb {

// A new section must be added here as well as to the enum, or sidebarSectionFromRawValue will not
// find its key.
QList<SidebarSection> allSidebarSections()
{
    using S = SidebarSection;
    return {S::smartInbox, S::mailboxes, S::pinned, S::labels, S::smartFolders, S::accounts};
}

QString rawValue(SidebarSection section)
{
    switch (section) {
    case SidebarSection::smartInbox: return QStringLiteral("smartInbox");
    case SidebarSection::mailboxes: return QStringLiteral("mailboxes");
    case SidebarSection::pinned: return QStringLiteral("pinned");
    case SidebarSection::labels: return QStringLiteral("labels");
    case SidebarSection::smartFolders: return QStringLiteral("smartFolders");
    case SidebarSection::accounts: return QStringLiteral("accounts");
    }
    return {};
}

// The match is exact, including letter case; an unknown or empty key gives nullopt.
std::optional<SidebarSection> sidebarSectionFromRawValue(QStringView raw)
{
    for (const SidebarSection s : allSidebarSections())
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

// Translated anew on each call, so the title follows the translators installed at that time.
QString title(SidebarSection section)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Localizable", text); };
    switch (section) {
    case SidebarSection::smartInbox: return tr("Smart Inbox");
    case SidebarSection::mailboxes: return tr("Mailboxes");
    case SidebarSection::pinned: return tr("Folders");
    case SidebarSection::labels: return tr("Labels");
    case SidebarSection::smartFolders: return tr("Smart Folders");
    case SidebarSection::accounts: return tr("Accounts");
    }
    return {};
}

} // namespace qb
