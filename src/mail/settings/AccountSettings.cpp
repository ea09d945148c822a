/*
 * Loads the account settings from the user defaults when constructed and supplies the JSON reading
 * and writing of the new-mail marks. The list in the header drives both the loading and the member
 * definitions, so a setting is added there.
 */
#include "mail/settings/AccountSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

AccountSettings::NewMailMarks readNewMailMarks(settingsio::LoadContext &c, const QString &key,
                                               const AccountSettings::NewMailMarks &def)
{
    const auto value = settingsio::storedJson(c, key);
    if (!value)
        return def;
    try {
        return json::decode<AccountSettings::NewMailMarks>(*value);
    } catch (const DecodingError &) {
        // Noting the key tells a damaged value from a missing one, though both give the default.
        c.unreadable.insert(key);
        return def;
    }
}

} // namespace

AccountSettings::AccountSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_ACCOUNT_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA AccountSettings
QB_DEFINE_SETTINGS_AREA(QB_ACCOUNT_SETTINGS)
#undef QB_SETTINGS_AREA

void AccountSettings::writeValue(const QString &key, const NewMailMarks &value)
{
    // Has to stay the counterpart of readNewMailMarks, which decodes this JSON at the next start.
    settingsio::storeData(defaults(), key, json::encode(value));
}

} // namespace qb
