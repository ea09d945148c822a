/*
 * Supplies the built-in key combinations and turns shortcuts and whole maps into JSON and back. A
 * map becomes an object with one member per action, named through the EnumTable in the header,
 * with the shortcut's own object as its value. Reading skips unknown actions, while fromJson
 * demands both of its fields, so a missing one fails instead of leaving an empty key or no
 * modifiers.
 */
#include "core/KeyShortcut.h"

namespace qb {

QJsonObject KeyShortcut::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("key"), key);
    json::put(o, QStringLiteral("modifiers"), modifiers);
    return o;
}

KeyShortcut KeyShortcut::fromJson(const QJsonObject &o)
{
    KeyShortcut s;
    s.key = json::required<QString>(o, QStringLiteral("key"));
    s.modifiers = json::required<int>(o, QStringLiteral("modifiers"));
    return s;
}

const ShortcutMap &builtInShortcuts()
{
    using A = ShortcutAction;
    // The modifiers are single bits: shift with cmd is 2 + 1 = 3, and ctrl with cmd is 8 + 1 = 9.
    constexpr int cmd = KeyShortcut::command, shift = KeyShortcut::shift, opt = KeyShortcut::option,
                  ctrl = KeyShortcut::control;
    // No two actions share a combination here; check that when adding one. A 0 means the bare key.
    static const ShortcutMap map{
        {A::newMessage, {"n", cmd}},
        {A::reply, {"r", cmd}},
        {A::replyAll, {"r", shift | cmd}},
        {A::forward, {"f", shift | cmd}},
        {A::send, {"return", cmd}},
        {A::sendLater, {"l", cmd}},
        {A::toggleSignature, {"s", opt | cmd}},
        {A::archive, {"a", ctrl | cmd}},
        {A::moveTo, {"m", shift | cmd}},
        {A::label, {"l", ctrl | cmd}},
        {A::spam, {"j", shift | cmd}},
        {A::delete_, {"delete", cmd}},
        {A::emptyTrash, {"delete", shift | cmd}},
        {A::emptySpam, {"j", opt | cmd}},
        {A::toggleRead, {"u", shift | cmd}},
        {A::toggleStar, {"l", shift | cmd}},
        {A::addToReminders, {"r", ctrl | cmd}},
        {A::search, {"f", cmd}},
        {A::searchEverywhere, {"k", cmd}},
        {A::nextMessage, {"down", 0}},
        {A::previousMessage, {"up", 0}},
        {A::firstMessage, {"1", cmd}},
        {A::checkMail, {"n", shift | cmd}},
        {A::toggleSidebar, {"s", ctrl | cmd}},
        {A::showShortcuts, {"/", cmd}},
        {A::openQuillAI, {"j", cmd}},
    };
    return map;
}

QJsonObject encodeShortcutMap(const ShortcutMap &map)
{
    QJsonObject o;
    for (const auto &[action, shortcut] : map)
        o.insert(json::enumToString(action), shortcut.toJson());
    return o;
}

ShortcutMap decodeShortcutMap(const QJsonObject &o)
{
    ShortcutMap map;
    for (auto it = o.begin(); it != o.end(); ++it) {
        // An action this version doesn't know (a later version's) is left
        // out; the user's other keys stay.
        const auto action = json::enumFromString<ShortcutAction>(it.key());
        if (!action)
            continue;
        // A failure here leaves the function, so no half-read map is returned.
        map.emplace(*action, json::decode<KeyShortcut>(it.value()));
    }
    return map;
}

} // namespace qb
