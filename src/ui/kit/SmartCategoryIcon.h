#pragma once

#include "mail/model/MailCategory.h"
#include "ui/kit/HugeIcon.h"

namespace qb {

// The icon of a Smart Inbox category wherever one is shown: its group rows,
// the sidebar, the palette and the settings. Unsorted mail shows as Primary.
HugeIcon smartCategoryIcon(MailCategory category);

} // namespace qb
