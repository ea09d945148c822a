/*
 * Reaches the settings through the store's directory, or gives null when a step there is missing.
 */
#include "ui/conversation/ConversationMail.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"

namespace qb {

PreferencesStore *ConversationMail::preferences() const
{
    const StorePreferences *prefs = *this && directory ? directory->preferences() : nullptr;
    return prefs ? prefs->whole() : nullptr;
}

} // namespace qb
