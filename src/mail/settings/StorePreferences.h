#pragma once

#include "core/ComposeSettings.h"
#include "core/MailboxSettings.h"
#include "core/NotificationSettings.h"
#include "core/WorkspaceSettings.h"
#include "mail/settings/AccountSettings.h"
#include "mail/settings/LabelSettings.h"
#include "mail/settings/SmartInboxSettings.h"

namespace qb {

class MailPreferences;
class UserDefaults;

// The areas of the settings the mail store reads. The store and its parts
// take these, not the whole settings, so that a setting added to another
// area does not rebuild them. The four areas of src/core among them are the
// very ones the PreferencesStore of the same settings holds (virtual bases).
class StorePreferences : public AccountSettings,
                         public LabelSettings,
                         public SmartInboxSettings,
                         public virtual MailboxSettings,
                         public virtual ComposeSettings,
                         public virtual NotificationSettings,
                         public virtual WorkspaceSettings {
public:
    SettingsNotifier *notifier() const { return AccountSettings::notifier(); }
    UserDefaults &defaults() const { return AccountSettings::defaults(); }
    // Every setting, for those the store hands the settings on to.
    MailPreferences *whole() const { return &m_whole; }

protected:
    // Made as a part of `whole` only, which makes the shared areas;
    // `notifier`, `defaults` and `whole` outlive these.
    StorePreferences(SettingsNotifier &notifier, UserDefaults &defaults, MailPreferences &whole);
    ~StorePreferences() = default;

private:
    MailPreferences &m_whole;
};

} // namespace qb
