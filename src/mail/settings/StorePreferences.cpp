#include "mail/settings/StorePreferences.h"

namespace qb {

// The shared areas are the whole settings' to make (it is the most derived
// class): the initialisers here are passed over.
StorePreferences::StorePreferences(SettingsNotifier &notifier, UserDefaults &defaults, MailPreferences &whole)
    : MailboxSettings(notifier, defaults),
      ComposeSettings(notifier, defaults),
      NotificationSettings(notifier, defaults),
      WorkspaceSettings(notifier, defaults),
      AccountSettings(notifier, defaults),
      LabelSettings(notifier, defaults),
      SmartInboxSettings(notifier, defaults),
      m_whole(whole)
{
}

} // namespace qb
