/*
 * Loads the mailbox settings through the list macro, keeps the keys that could not be read, and
 * expands the same list into the class's definitions.
 */
#include "core/MailboxSettings.h"

#include "core/SettingsIO.h"

namespace qb {

MailboxSettings::MailboxSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_MAILBOX_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA MailboxSettings
QB_DEFINE_SETTINGS_AREA(QB_MAILBOX_SETTINGS)
#undef QB_SETTINGS_AREA

} // namespace qb
