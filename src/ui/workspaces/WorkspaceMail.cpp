/*
 * Reaches the store's settings through its directory, testing the struct itself first because the
 * directory pointer may dangle once the store is gone.
 */
#include "ui/workspaces/WorkspaceMail.h"

#include "mail/store/StoreDirectory.h"
#include "mail/settings/MailPreferences.h"

namespace qb {

PreferencesStore *WorkspaceMail::preferences() const
{
    const StorePreferences *prefs = *this && directory ? directory->preferences() : nullptr;
    return prefs ? prefs->whole() : nullptr;
}

} // namespace qb
