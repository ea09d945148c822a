/*
 * Maps a mail category to its icon with a single switch that keeps no state.
 */
#include "ui/kit/SmartCategoryIcon.h"

namespace qb {

HugeIcon smartCategoryIcon(MailCategory category)
{
    switch (category.value()) {
    case MailCategory::primary: return HugeIcon::person;
    case MailCategory::updates: return HugeIcon::notifications;
    case MailCategory::promotions: return HugeIcon::megaphone;
    case MailCategory::social: return HugeIcon::people;
    case MailCategory::forums: return HugeIcon::chatView;
    // Leaves the switch for the fallback below, shared with values not listed.
    case MailCategory::unsorted: break;
    }
    return HugeIcon::person;
}

} // namespace qb
