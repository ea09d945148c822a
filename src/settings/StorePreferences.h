#pragma once

#include "core/ComposeSettings.h"
#include "core/MailboxSettings.h"
#include "core/NotificationSettings.h"
#include "core/WorkspaceSettings.h"
#include "settings/AccountSettings.h"
#include "settings/LabelSettings.h"
#include "settings/SmartInboxSettings.h"

namespace qb {

class PreferencesStore;
class UserDefaults;

// The areas of the settings the mail store reads. The store and its parts
// take these, not the whole PreferencesStore, so that a setting added to
// another area does not rebuild them.
class StorePreferences : public AccountSettings,
                         public LabelSettings,
                         public SmartInboxSettings,
                         public MailboxSettings,
                         public ComposeSettings,
                         public NotificationSettings,
                         public WorkspaceSettings {
public:
    // `notifier`, `defaults` and `whole` outlive these.
    StorePreferences(SettingsNotifier &notifier, UserDefaults &defaults, PreferencesStore &whole);

    SettingsNotifier *notifier() const { return AccountSettings::notifier(); }
    UserDefaults &defaults() const { return AccountSettings::defaults(); }
    // Every setting, for those the store hands the settings on to.
    PreferencesStore *whole() const { return &m_whole; }

private:
    PreferencesStore &m_whole;
};

} // namespace qb
