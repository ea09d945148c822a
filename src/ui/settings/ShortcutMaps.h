#pragma once

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"

#include <QList>
#include <QString>
#include <optional>

class QKeyEvent;

namespace qb {

// The shortcut maps of the three schemes and the rules the Shortcuts pane
// edits the custom one by.
namespace shortcutMaps {

const QList<ShortcutAction> &allActions();
QString title(ShortcutAction action);
QString explanation(ShortcutScheme scheme);
// The built-in map with Gmail's fifteen single keys put over it.
const ShortcutMap &gmail();
// The action's shortcut in the scheme (the custom map for custom).
std::optional<KeyShortcut> shortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom);
// Gives `action` the shortcut (none removes its entry) and returns the
// action that held the same shortcut and lost it.
std::optional<ShortcutAction> assign(ShortcutMap &map, ShortcutAction action, const std::optional<KeyShortcut> &shortcut);
// The shortcut a key press stands for: Ctrl is command, Alt option, Meta
// control; named keys keep every modifier; a printable character is
// lower-cased when it is a letter or digit, else kept with shift dropped.
std::optional<KeyShortcut> fromKeyEvent(const QKeyEvent &event);
// The shortcut as one text, its modifiers first.
QString text(const KeyShortcut &shortcut);

} // namespace shortcutMaps

} // namespace qb
