#include "ui/window/SchemeShortcuts.h"

#include "core/PreferencesStore.h"
#include "ui/kit/Shortcuts.h"

namespace qb {

namespace {

const ShortcutMap &gmailShortcuts()
{
    static const ShortcutMap map = [] {
        ShortcutMap m = builtInShortcuts();
        using A = ShortcutAction;
        const std::pair<A, KeyShortcut> singles[] = {
            {A::newMessage, {"c", 0}}, {A::reply, {"r", 0}}, {A::replyAll, {"a", 0}}, {A::forward, {"f", 0}},
            {A::archive, {"e", 0}}, {A::moveTo, {"v", 0}}, {A::label, {"l", 0}}, {A::spam, {"!", 0}},
            {A::delete_, {"#", 0}}, {A::toggleRead, {"u", KeyShortcut::shift}}, {A::toggleStar, {"s", 0}},
            {A::search, {"/", 0}}, {A::nextMessage, {"j", 0}}, {A::previousMessage, {"k", 0}},
            {A::showShortcuts, {"?", 0}},
        };
        for (const auto &[action, shortcut] : singles)
            m[action] = shortcut;
        return m;
    }();
    return map;
}

} // namespace

std::optional<KeyShortcut> schemeShortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom)
{
    const ShortcutMap &map = scheme == ShortcutScheme::quillBox ? builtInShortcuts()
                             : scheme == ShortcutScheme::gmail  ? gmailShortcuts()
                                                                : custom;
    const auto it = map.find(action);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

std::optional<KeyShortcut> schemeShortcut(ShortcutAction action, const PreferencesStore &preferences)
{
    return schemeShortcut(action, preferences.shortcutScheme(), preferences.customShortcuts());
}

std::optional<QKeySequence> menuKeySequence(ShortcutAction action, const PreferencesStore &preferences)
{
    const auto shortcut = schemeShortcut(action, preferences);
    if (!shortcut || !(shortcut->modifiers & KeyShortcut::command))
        return std::nullopt;
    return keySequence(*shortcut);
}

} // namespace qb
