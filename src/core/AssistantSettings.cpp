/*
 * Loads the assistant and voice settings from the defaults store by expanding the header's table
 * once for loading and once for the class's definitions.
 */
#include "core/AssistantSettings.h"

#include "core/SettingsIO.h"

namespace qb {

AssistantSettings::AssistantSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_ASSISTANT_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA AssistantSettings
QB_DEFINE_SETTINGS_AREA(QB_ASSISTANT_SETTINGS)
#undef QB_SETTINGS_AREA

} // namespace qb
