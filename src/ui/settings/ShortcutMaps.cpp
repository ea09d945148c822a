/*
 * Looks up which keys an action has in a scheme, edits a map so that a shortcut moves from one
 * action to another, and turns a key press into a shortcut. Nothing is stored here but the cached
 * list of actions: the caller passes the custom map in and saves it after assign has changed it.
 * Finding the previous holder of a key is a plain comparison, so fromKeyEvent has to give the same
 * key the same form each time.
 */
#include "ui/settings/ShortcutMaps.h"

#include "core/ShortcutKeys.h"
#include "ui/kit/Shortcuts.h"

#include <QKeyEvent>

namespace qb {

namespace shortcutMaps {

const QList<ShortcutAction> &allActions()
{
    // Built on the first call, in the order of the enum's table, and kept for the program's life,
    // so the returned reference stays valid.
    static const QList<ShortcutAction> list = [] {
        QList<ShortcutAction> l;
        for (const auto &entry : json::EnumTable<ShortcutAction>::entries)
            l.append(entry.first);
        return l;
    }();
    return list;
}

// The names and summaries are the application's own, so that the pane,
// the menus and the list of keys say the same.
QString title(ShortcutAction action) { return shortcutActionTitle(action); }

QString explanation(ShortcutScheme scheme) { return shortcutSchemeSummary(scheme); }

const ShortcutMap &gmail() { return gmailShortcuts(); }

std::optional<KeyShortcut> shortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom)
{
    const ShortcutMap &map = scheme == ShortcutScheme::quillBox ? builtInShortcuts()
                             : scheme == ShortcutScheme::gmail  ? gmail()
                                                                : custom;
    const auto it = map.find(action);
    // An action missing from the map has no shortcut; a custom map does not fall back to the
    // built-in one.
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// If one action holds Ctrl+K and another is given it, the first loses its entry and is returned.
// Giving an action the keys it already has returns nothing.
std::optional<ShortcutAction> assign(ShortcutMap &map, ShortcutAction action, const std::optional<KeyShortcut> &shortcut)
{
    std::optional<ShortcutAction> loser;
    if (shortcut) {
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it->first != action && it->second == *shortcut) {
                loser = it->first;
                // Erasing ends the iterator's life, so the key is copied out first and the loop is
                // left at once.
                map.erase(it);
                break;
            }
        map[action] = *shortcut;
    } else {
        map.erase(action);
    }
    return loser;
}

std::optional<KeyShortcut> fromKeyEvent(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers m = event.modifiers();
    int modifiers = 0;
    if (m & Qt::ControlModifier)
        modifiers |= KeyShortcut::command;
    if (m & Qt::ShiftModifier)
        modifiers |= KeyShortcut::shift;
    if (m & Qt::AltModifier)
        modifiers |= KeyShortcut::option;
    if (m & Qt::MetaModifier)
        modifiers |= KeyShortcut::control;
    const std::pair<int, const char *> named[] = {
        {Qt::Key_Backspace, "delete"}, {Qt::Key_Delete, "forwardDelete"}, {Qt::Key_Return, "return"},
        {Qt::Key_Enter, "return"},     {Qt::Key_Escape, "escape"},        {Qt::Key_Space, "space"},
        {Qt::Key_Up, "up"},            {Qt::Key_Down, "down"},            {Qt::Key_Left, "left"},
        {Qt::Key_Right, "right"},      {Qt::Key_Tab, "tab"},              {Qt::Key_Backtab, "tab"},
    };
    for (const auto &[key, name] : named)
        if (event.key() == key)
            return KeyShortcut{QString::fromLatin1(name), modifiers};
    // The character the key gives without modifiers: Qt's key code for
    // letters and digits, the text otherwise (shift already in it).
    const int key = event.key();
    // With Ctrl held the text can be a control character, so the key code is used: Ctrl+Shift+K
    // gives "k" with command and shift.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return KeyShortcut{QString(QChar(key)).toLower(), modifiers};
    const QString text = event.text();
    if (text.size() != 1)
        return std::nullopt;
    const QChar c = text.at(0);
    // A modifier pressed alone has no text and was turned away above; this drops control
    // characters, codes from 0xF700 up, and letters outside A to Z such as "é".
    if (c.isSpace() || c.unicode() < 0x20 || c.unicode() >= 0xF700 || c.isLetterOrNumber())
        return std::nullopt;
    return KeyShortcut{QString(c), modifiers & ~int(KeyShortcut::shift)};
}

QString text(const KeyShortcut &shortcut)
{
    return shortcutText(shortcut);
}

} // namespace shortcutMaps

} // namespace qb
