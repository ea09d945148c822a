/*
 * Builds the account, label and Smart Inbox areas and the four shared ones on one notifier and one
 * set of defaults, and keeps a reference to the whole store, which it doesn't own.
 */
#include "settings/StorePreferences.h"

namespace qb {

StorePreferences::StorePreferences(SettingsNotifier &notifier, UserDefaults &defaults, PreferencesStore &whole)
    : AccountSettings(notifier, defaults),
      LabelSettings(notifier, defaults),
      SmartInboxSettings(notifier, defaults),
      MailboxSettings(notifier, defaults),
      ComposeSettings(notifier, defaults),
      NotificationSettings(notifier, defaults),
      WorkspaceSettings(notifier, defaults),
      m_whole(whole)
{
}

} // namespace qb
