/*
 * Answers which keys belong to an action and which action a key combination means. A lookup first
 * picks one table by scheme (built-in, Gmail or custom) and then searches only that one, by action
 * or by keys. assign edits the custom table alone, whatever scheme is in force, so its effect
 * shows in lookups only under the custom scheme. fillingNewActions brings a stored custom table up
 * to date with actions it did not know, and earlierActions stands in when no list of known actions
 * was stored.
 */
#include "core/ShortcutKeys.h"

#include <QCoreApplication>
#include <algorithm>

namespace qb {

// Built on first use and kept until the program ends, so callers may hold the reference. Since it
// starts as a copy of the built-in table, an action not listed below, such as send, keeps whatever
// keys it has there.
const ShortcutMap &gmailShortcuts()
{
    static const ShortcutMap map = [] {
        ShortcutMap m = builtInShortcuts();
        using A = ShortcutAction;
        // Symbols such as # and ! are entered as the character itself with no modifier, while
        // Shift+U is the letter u plus the shift flag.
        const std::pair<A, KeyShortcut> singles[] = {
            {A::newMessage, {"c", 0}}, {A::reply, {"r", 0}},  {A::replyAll, {"a", 0}},   {A::forward, {"f", 0}},
            {A::archive, {"e", 0}},    {A::moveTo, {"v", 0}}, {A::label, {"l", 0}},      {A::spam, {"!", 0}},
            {A::delete_, {"#", 0}},    {A::toggleRead, {"u", KeyShortcut::shift}},      {A::toggleStar, {"s", 0}},
            {A::search, {"/", 0}},     {A::nextMessage, {"j", 0}}, {A::previousMessage, {"k", 0}},
            {A::showShortcuts, {"?", 0}},
        };
        for (const auto &[action, shortcut] : singles)
            m[action] = shortcut;
        return m;
    }();
    return map;
}

const std::set<ShortcutAction> &earlierActions()
{
    static const std::set<ShortcutAction> actions = [] {
        std::set<ShortcutAction> s;
        for (const auto &[action, shortcut] : builtInShortcuts())
            s.insert(action);
        // An action newly added to the built-in table belongs in this list too; otherwise it
        // counts as known, and tables stored without a list never receive its keys.
        for (auto a : {ShortcutAction::searchEverywhere, ShortcutAction::emptyTrash, ShortcutAction::emptySpam,
                       ShortcutAction::addToReminders, ShortcutAction::label})
            s.erase(a);
        return s;
    }();
    return actions;
}

ShortcutMap fillingNewActions(ShortcutMap map, const std::set<ShortcutAction> &known)
{
    for (const auto &[action, builtIn] : builtInShortcuts()) {
        // A known action that has no entry is left without keys, so a shortcut the user removed
        // does not come back.
        if (known.count(action) || map.count(action))
            continue;
        // The search also sees entries added earlier in this loop, so of two new actions with
        // equal built-in keys only the first gets them.
        const bool taken =
            std::any_of(map.begin(), map.end(), [&](const auto &entry) { return entry.second == builtIn; });
        if (!taken)
            map.emplace(action, builtIn);
    }
    return map;
}

QString shortcutActionTitle(ShortcutAction action)
{
    const auto tr = [](const char *s, const char *comment = nullptr) {
        return QCoreApplication::translate("ShortcutAction", s, comment);
    };
    using A = ShortcutAction;
    switch (action) {
    case A::newMessage: return tr("New Message");
    case A::reply: return tr("Reply");
    case A::replyAll: return tr("Reply All");
    case A::forward: return tr("Forward");
    case A::send: return tr("Send Message");
    case A::sendLater: return tr("Send Later");
    case A::toggleSignature: return tr("Add or Remove Signature");
    case A::archive: return tr("Archive");
    case A::moveTo: return tr("Move to Folder");
    case A::label: return tr("Label Messages");
    case A::spam: return tr("Move to Spam");
    case A::delete_: return tr("Delete");
    case A::emptyTrash: return tr("Empty Trash", "A keyboard shortcut's action: deletes everything in Trash for good.");
    case A::emptySpam: return tr("Empty Spam", "A keyboard shortcut's action: deletes everything in Spam for good.");
    case A::toggleRead: return tr("Mark as Read or Unread");
    case A::toggleStar: return tr("Star or Remove Star");
    case A::addToReminders: return tr("Add to Reminders");
    case A::search: return tr("Search");
    case A::searchEverywhere: return tr("Search Everywhere");
    case A::nextMessage: return tr("Next Message");
    case A::previousMessage: return tr("Previous Message");
    case A::firstMessage: return tr("First Message in the Inbox");
    case A::checkMail: return tr("Check for New Mail");
    case A::toggleSidebar: return tr("Show or Hide Sidebar");
    case A::showShortcuts: return tr("Keyboard Shortcuts");
    case A::openQuillAI: return tr("Open QuillAI");
    }
    return {};
}

// The keys named in these texts are not read from the tables, so a change in gmailShortcuts has to
// be made here as well.
QString shortcutSchemeSummary(ShortcutScheme scheme)
{
    switch (scheme) {
    case ShortcutScheme::quillBox:
        return QCoreApplication::translate("ShortcutScheme",
                                           "The desktop's shortcuts, the ones in the menus: Ctrl+N writes, Ctrl+R replies, Alt+A archives.");
    case ShortcutScheme::gmail:
        return QCoreApplication::translate(
            "ShortcutScheme", "Gmail's single keys, no Ctrl needed: C writes, R replies, E archives, # deletes, J and K move "
                              "through the list. They work while the list or a message has the keyboard, not while you type.");
    case ShortcutScheme::custom:
        return QCoreApplication::translate("ShortcutScheme", "Your own keys. Shortcuts with Ctrl show in the menus; the "
                                                             "others work while the list or a message has the keyboard.");
    }
    return {};
}

std::optional<KeyShortcut> ShortcutKeys::shortcut(ShortcutAction action) const
{
    const ShortcutMap &map = scheme == ShortcutScheme::quillBox ? builtInShortcuts()
                             : scheme == ShortcutScheme::gmail  ? gmailShortcuts()
                                                                : custom;
    const auto it = map.find(action);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// The tables are keyed by action, so finding one by its keys takes a walk over the values.
std::optional<ShortcutAction> ShortcutKeys::action(const KeyShortcut &wanted) const
{
    // std::map walks the actions in declaration order.
    const ShortcutMap &map = scheme == ShortcutScheme::quillBox ? builtInShortcuts()
                             : scheme == ShortcutScheme::gmail  ? gmailShortcuts()
                                                                : custom;
    for (const auto &[action, shortcut] : map)
        if (shortcut == wanted)
            return action;
    return std::nullopt;
}

// With r on reply, assigning r to forward erases reply's entry, stores r for forward and returns
// reply. Giving an action the keys it already has returns nothing.
std::optional<ShortcutAction> ShortcutKeys::assign(const std::optional<KeyShortcut> &shortcut, ShortcutAction action)
{
    std::optional<ShortcutAction> lost;
    if (shortcut)
        for (auto it = custom.begin(); it != custom.end(); ++it)
            if (it->first != action && it->second == *shortcut) {
                lost = it->first;
                custom.erase(it);
                // The erased iterator is invalid, so the loop has to end before it is incremented.
                break;
            }
    if (shortcut)
        custom[action] = *shortcut;
    else
        custom.erase(action);
    return lost;
}

} // namespace qb
