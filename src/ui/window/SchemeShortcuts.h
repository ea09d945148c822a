#pragma once

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"

#include <QKeySequence>
#include <optional>

namespace qb {

class PreferencesStore;

// The shortcut bound to an action in a scheme: the built-in table, the
// Gmail-like table (single keys), or the user's own map.
std::optional<KeyShortcut> schemeShortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom);
std::optional<KeyShortcut> schemeShortcut(ShortcutAction action, const PreferencesStore &preferences);

// The key sequence a menu item carries for an action: only a shortcut with
// the command modifier goes on a menu item (single keys are handled where
// the list has the keyboard).
std::optional<QKeySequence> menuKeySequence(ShortcutAction action, const PreferencesStore &preferences);

} // namespace qb
