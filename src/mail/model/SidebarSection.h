#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace qb {

// The sections of the mail sidebar, in their default order. `pinned` holds
// the folders chosen in the folder picker and is titled "Folders".
enum class SidebarSection { smartInbox, mailboxes, pinned, labels, smartFolders, accounts };

QList<SidebarSection> allSidebarSections();
QString rawValue(SidebarSection section);
std::optional<SidebarSection> sidebarSectionFromRawValue(QStringView raw);
QString title(SidebarSection section);

inline size_t qHash(SidebarSection s, size_t seed = 0) noexcept { return ::qHash(int(s), seed); }

} // namespace qb
