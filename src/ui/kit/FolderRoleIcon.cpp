/*
 * Maps a folder's role to its icon through one switch.
 */
#include "ui/kit/FolderRoleIcon.h"

namespace qb {

HugeIcon folderRoleIcon(MailFolder::Role role)
{
    using Role = MailFolder::Role;
    switch (role) {
    case Role::inbox: return HugeIcon::inbox;
    case Role::sent: return HugeIcon::sent;
    case Role::drafts: return HugeIcon::drafts;
    case Role::archive: return HugeIcon::archive;
    case Role::spam: return HugeIcon::spam;
    case Role::trash: return HugeIcon::trash;
    // Handled after the switch; with no default, compilers can warn when a role is added without
    // an icon.
    case Role::custom: break;
    }
    return HugeIcon::folder;
}

} // namespace qb
