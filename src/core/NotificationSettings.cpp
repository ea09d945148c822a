/*
 * Loads the settings for new-mail notices and settles the primary-only switch on first run.
 */
#include "core/NotificationSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

bool readNotifiesPrimaryOnly(settingsio::LoadContext &c, const QString &key, bool)
{
    if (auto own = c.d.boolStrict(key))
        return *own;
    // Before this setting existed, the smart inbox switch decided.
    return c.d.boolStrict(QStringLiteral("smartInbox")).value_or(false);
}

} // namespace

NotificationSettings::NotificationSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_NOTIFICATION_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
    // Stores the value just derived from smartInbox. From then on the key exists, so a later
    // change of smartInbox no longer alters this setting.
    if (!defaults.contains(QStringLiteral("notifiesPrimaryOnly")))
        defaults.set(QStringLiteral("notifiesPrimaryOnly"), m_notifiesPrimaryOnly);
}

#define QB_SETTINGS_AREA NotificationSettings
QB_DEFINE_SETTINGS_AREA(QB_NOTIFICATION_SETTINGS)
#undef QB_SETTINGS_AREA

} // namespace qb
