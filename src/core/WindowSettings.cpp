#include "core/WindowSettings.h"

#include "core/SettingsIO.h"
#include "core/ShortcutKeys.h"

namespace qb {

namespace {

ShortcutMap readCustomShortcuts(settingsio::LoadContext &c, const QString &key, const ShortcutMap &def)
{
    // Actions that existed when the map was last saved; without the list,
    // those of the version before the list was kept.
    std::set<ShortcutAction> known;
    if (const auto names = c.d.stringArray(QStringLiteral("customShortcutActions"))) {
        for (const auto &n : *names)
            if (auto a = optionFromRaw<ShortcutAction>(n))
                known.insert(*a);
    } else {
        known = earlierActions();
    }
    const auto bytes = c.d.data(key);
    if (!bytes) {
        if (c.d.contains(key))
            c.unreadable.insert(key);
        return def;
    }
    ShortcutMap map;
    try {
        map = decodeShortcutMap(json::parseObject(*bytes));
    } catch (const DecodingError &) {
        // The user's own shortcuts are copied aside before the built-in map replaces them.
        c.unreadable.insert(key);
        return def;
    }
    return fillingNewActions(std::move(map), known);
}

} // namespace

WindowSettings::WindowSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_WINDOW_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA WindowSettings
QB_DEFINE_SETTINGS_AREA(QB_WINDOW_SETTINGS)
#undef QB_SETTINGS_AREA

void WindowSettings::toggleMailSidebar()
{
    updateMailSidebarHidden([](bool &hidden) { hidden = !hidden; });
}

} // namespace qb
