#pragma once

#include "core/KeyShortcut.h"

#include <QKeySequence>
#include <QList>
#include <QStringList>
#include <optional>

namespace qb {

// How a shortcut is shown and pressed here: the command modifier is Ctrl,
// option is Alt, control together with command is Alt (in place of both)
// and control alone is Super, written as the desktop writes them.
// The texts that show a shortcut: its modifiers in the desktop's order
// (Ctrl, Alt, Shift, Super), then the key's label.
QStringList shortcutSymbols(const KeyShortcut &shortcut);
// The shortcut as a tip writes it: "Ctrl+Shift+K".
QString shortcutText(const KeyShortcut &shortcut);
// The label of a key text: a named key as the menus write it ("Backspace",
// "Return", "Up"), any other key upper-cased.
QString keyLabel(const QString &key);
// The key sequence that presses the shortcut; none when the key text names
// no key.
std::optional<QKeySequence> keySequence(const KeyShortcut &shortcut);
// The shortcuts a key press can be, most likely first: Alt alone stands for
// control with command and for option. Letters and digits keep Shift, other
// characters come as typed without it; whitespace, control and function keys
// (but the named ones) give none.
QList<KeyShortcut> shortcutsOfKeyPress(int key, const QString &text, Qt::KeyboardModifiers modifiers);
// " (Ctrl+Shift+F)" for an action with keys, else nothing: what button titles
// and tips append to an action's name.
QString titleSuffix(const std::optional<KeyShortcut> &shortcut);

} // namespace qb
