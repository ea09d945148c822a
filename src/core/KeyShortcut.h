#pragma once

#include "platform/base/Json.h"

#include <QString>
#include <map>

namespace qb {

// The keyboard-shortcut actions, in their fixed order.
enum class ShortcutAction {
    newMessage, reply, replyAll, forward, send, sendLater, toggleSignature, archive, moveTo, label, spam, delete_,
    emptyTrash, emptySpam, toggleRead, toggleStar, addToReminders, search, searchEverywhere, nextMessage,
    previousMessage, firstMessage, checkMail, toggleSidebar, showShortcuts, openQuillAI
};

// One key combination: a key text ("n", "return", "delete", "down", "/") and
// a modifier bit set.
struct KeyShortcut {
    enum Modifier : int { command = 1, shift = 2, option = 4, control = 8 };

    QString key;
    int modifiers = 0;

    bool operator==(const KeyShortcut &) const = default;

    QJsonObject toJson() const;
    static KeyShortcut fromJson(const QJsonObject &o);
};

using ShortcutMap = std::map<ShortcutAction, KeyShortcut>;

// The built-in ("quillBox") scheme: one shortcut for each of the 26 actions.
const ShortcutMap &builtInShortcuts();

// JSON object keyed by the actions' raw values; a member that names no
// action is skipped, a malformed shortcut fails the whole map.
QJsonObject encodeShortcutMap(const ShortcutMap &map);
ShortcutMap decodeShortcutMap(const QJsonObject &o);

} // namespace qb

template<>
struct qb::json::EnumTable<qb::ShortcutAction> {
    using E = qb::ShortcutAction;
    static constexpr std::array<std::pair<E, std::string_view>, 26> entries{{
        {E::newMessage, "newMessage"}, {E::reply, "reply"}, {E::replyAll, "replyAll"}, {E::forward, "forward"},
        {E::send, "send"}, {E::sendLater, "sendLater"}, {E::toggleSignature, "toggleSignature"},
        {E::archive, "archive"}, {E::moveTo, "moveTo"}, {E::label, "label"}, {E::spam, "spam"},
        {E::delete_, "delete"}, {E::emptyTrash, "emptyTrash"}, {E::emptySpam, "emptySpam"},
        {E::toggleRead, "toggleRead"}, {E::toggleStar, "toggleStar"}, {E::addToReminders, "addToReminders"},
        {E::search, "search"}, {E::searchEverywhere, "searchEverywhere"}, {E::nextMessage, "nextMessage"},
        {E::previousMessage, "previousMessage"}, {E::firstMessage, "firstMessage"}, {E::checkMail, "checkMail"},
        {E::toggleSidebar, "toggleSidebar"}, {E::showShortcuts, "showShortcuts"}, {E::openQuillAI, "openQuillAI"},
    }};
};
