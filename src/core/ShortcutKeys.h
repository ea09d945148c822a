#pragma once

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"

#include <QString>
#include <optional>
#include <set>

namespace qb {

// The Gmail-like scheme: the built-in table with Gmail's single keys.
const ShortcutMap &gmailShortcuts();
// The actions a stored custom table is taken to know when no list of known
// actions was stored with it.
const std::set<ShortcutAction> &earlierActions();
// The stored table with the built-in keys of the actions it didn't know,
// where those keys are still free.
ShortcutMap fillingNewActions(ShortcutMap stored, const std::set<ShortcutAction> &known);

QString shortcutActionTitle(ShortcutAction action);
QString shortcutSchemeSummary(ShortcutScheme scheme);

// The keys in force: the scheme and the user's own table (read only in the
// custom scheme, and never falling back to the built-in one).
struct ShortcutKeys {
    ShortcutScheme scheme = ShortcutScheme::quillBox;
    ShortcutMap custom;

    std::optional<KeyShortcut> shortcut(ShortcutAction action) const;
    // The action a combination means; of two with the same keys, the one
    // declared first.
    std::optional<ShortcutAction> action(const KeyShortcut &shortcut) const;
    // Sets (or, with none, removes) the action's keys in the custom table;
    // gives the action that lost them.
    std::optional<ShortcutAction> assign(const std::optional<KeyShortcut> &shortcut, ShortcutAction action);
    bool operator==(const ShortcutKeys &) const = default;
};

} // namespace qb
