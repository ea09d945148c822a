#pragma once

#include "core/KeyShortcut.h"

#include <QAction>
#include <functional>
#include <optional>

namespace qb {

// A menu item that runs the closure it was made with, once per choice. Menus
// built when they open use it for every item that acts; what the closure
// captures lives as long as the item, that is as long as its menu.
class ClosureMenuItem : public QAction {
public:
    ClosureMenuItem(const QString &title, std::function<void()> run, QObject *parent);

    const std::function<void()> run;
};

// The key a menu item shows for a shortcut's key text: the named keys
// ("delete", "forwardDelete", "return", "escape", "space", the arrows,
// "tab"), or a key of one character, lower case (no Shift implied); none for
// any other text.
std::optional<Qt::Key> menuKeyEquivalent(const QString &key);

// Puts the shortcut on the item as the key it shows (and answers while its
// menu is open); an absent shortcut or a key text with no key leaves the
// item without one. Returns the item.
QAction *applyShortcut(const std::optional<KeyShortcut> &shortcut, QAction *item);

} // namespace qb
