/*
 * Looks up an action's shortcut from a scheme and a custom map, either passed in or read from the
 * preferences at each call, and narrows the result to what a menu item may carry.
 */
#include "ui/window/SchemeShortcuts.h"

#include "settings/PreferencesStore.h"
#include "core/ShortcutKeys.h"
#include "ui/kit/Shortcuts.h"

namespace qb {


std::optional<KeyShortcut> schemeShortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom)
{
    return ShortcutKeys{scheme, custom}.shortcut(action);
}

std::optional<KeyShortcut> schemeShortcut(ShortcutAction action, const PreferencesStore &preferences)
{
    return schemeShortcut(action, preferences.shortcutScheme(), preferences.customShortcuts());
}

std::optional<QKeySequence> menuKeySequence(ShortcutAction action, const PreferencesStore &preferences)
{
    const auto shortcut = schemeShortcut(action, preferences);
    // An unbound action and a single-key shortcut both give none.
    if (!shortcut || !(shortcut->modifiers & KeyShortcut::command))
        return std::nullopt;
    return keySequence(*shortcut);
}

} // namespace qb
