#pragma once

#include "mail/model/MailFolder.h"
#include "ui/kit/HugeIcon.h"

namespace qb {

// The icon of a folder of that role wherever folders are listed or named:
// a plain folder for one of the user's own.
HugeIcon folderRoleIcon(MailFolder::Role role);

} // namespace qb
