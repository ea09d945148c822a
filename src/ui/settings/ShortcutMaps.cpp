#include "ui/settings/ShortcutMaps.h"

#include "ui/kit/Shortcuts.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace qb {

namespace shortcutMaps {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Settings", text);
}

} // namespace

const QList<ShortcutAction> &allActions()
{
    static const QList<ShortcutAction> list = [] {
        QList<ShortcutAction> l;
        for (const auto &entry : json::EnumTable<ShortcutAction>::entries)
            l.append(entry.first);
        return l;
    }();
    return list;
}

QString title(ShortcutAction action)
{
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
    case A::emptyTrash: return tr("Empty Trash");
    case A::emptySpam: return tr("Empty Spam");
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

QString explanation(ShortcutScheme scheme)
{
    switch (scheme) {
    case ShortcutScheme::quillBox:
        return tr("The usual desktop shortcuts, the ones in the menus: Ctrl+N writes, Ctrl+R replies, Ctrl+Alt+A archives.");
    case ShortcutScheme::gmail:
        return tr("Gmail's single keys, no Ctrl needed: C writes, R replies, E archives, # deletes, J and K move through "
                  "the list. They work while the list or a message has the keyboard, not while you type.");
    case ShortcutScheme::custom:
        return tr("Your own keys. Shortcuts with Ctrl show in the menus; the others work while the list or a message has "
                  "the keyboard.");
    }
    return {};
}

const ShortcutMap &gmail()
{
    static const ShortcutMap map = [] {
        ShortcutMap m = builtInShortcuts();
        using A = ShortcutAction;
        const std::pair<A, KeyShortcut> over[] = {
            {A::newMessage, {QStringLiteral("c"), 0}},   {A::reply, {QStringLiteral("r"), 0}},
            {A::replyAll, {QStringLiteral("a"), 0}},     {A::forward, {QStringLiteral("f"), 0}},
            {A::archive, {QStringLiteral("e"), 0}},      {A::moveTo, {QStringLiteral("v"), 0}},
            {A::label, {QStringLiteral("l"), 0}},        {A::spam, {QStringLiteral("!"), 0}},
            {A::delete_, {QStringLiteral("#"), 0}},      {A::toggleRead, {QStringLiteral("u"), KeyShortcut::shift}},
            {A::toggleStar, {QStringLiteral("s"), 0}},   {A::search, {QStringLiteral("/"), 0}},
            {A::nextMessage, {QStringLiteral("j"), 0}},  {A::previousMessage, {QStringLiteral("k"), 0}},
            {A::showShortcuts, {QStringLiteral("?"), 0}},
        };
        for (const auto &[action, shortcut] : over)
            m[action] = shortcut;
        return m;
    }();
    return map;
}

std::optional<KeyShortcut> shortcut(ShortcutAction action, ShortcutScheme scheme, const ShortcutMap &custom)
{
    const ShortcutMap &map = scheme == ShortcutScheme::quillBox ? builtInShortcuts()
                             : scheme == ShortcutScheme::gmail  ? gmail()
                                                                : custom;
    const auto it = map.find(action);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

std::optional<ShortcutAction> assign(ShortcutMap &map, ShortcutAction action, const std::optional<KeyShortcut> &shortcut)
{
    std::optional<ShortcutAction> loser;
    if (shortcut) {
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it->first != action && it->second == *shortcut) {
                loser = it->first;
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
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return KeyShortcut{QString(QChar(key)).toLower(), modifiers};
    const QString text = event.text();
    if (text.size() != 1)
        return std::nullopt;
    const QChar c = text.at(0);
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
