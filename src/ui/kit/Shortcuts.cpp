#include "ui/kit/Shortcuts.h"

#include <QCoreApplication>
#include <QHash>

namespace qb {

namespace {

// The keys held for a shortcut's modifiers. Command is Ctrl and option is
// Alt. Control together with command becomes Alt alone: Super with Ctrl is
// taken by the desktop shells, Ctrl with Alt or Shift is taken by our own
// option and shift shortcuts, while Alt with a letter is left to
// applications. Control without command stays Super.
struct HeldKeys {
    bool ctrl = false, alt = false, shift = false, super = false;
};

HeldKeys heldKeys(int modifiers)
{
    const bool command = modifiers & KeyShortcut::command;
    const bool control = modifiers & KeyShortcut::control;
    const bool pair = command && control;
    HeldKeys k;
    k.ctrl = command && !pair;
    k.alt = (modifiers & KeyShortcut::option) || pair;
    k.shift = modifiers & KeyShortcut::shift;
    k.super = control && !pair;
    return k;
}

// The keys a shortcut names rather than types.
std::optional<Qt::Key> namedKey(const QString &key)
{
    static const QHash<QString, Qt::Key> named{
        {"delete", Qt::Key_Backspace}, {"forwardDelete", Qt::Key_Delete}, {"return", Qt::Key_Return},
        {"escape", Qt::Key_Escape},    {"space", Qt::Key_Space},          {"up", Qt::Key_Up},
        {"down", Qt::Key_Down},        {"left", Qt::Key_Left},            {"right", Qt::Key_Right},
        {"tab", Qt::Key_Tab},
    };
    const auto it = named.constFind(key);
    return it == named.constEnd() ? std::nullopt : std::optional<Qt::Key>(*it);
}

} // namespace

QStringList shortcutSymbols(const KeyShortcut &s)
{
    // The desktop's order: Ctrl, Alt, Shift, Super.
    const HeldKeys held = heldKeys(s.modifiers);
    QStringList out;
    if (held.ctrl)
        out << QCoreApplication::translate("Shortcuts", "Ctrl");
    if (held.alt)
        out << QCoreApplication::translate("Shortcuts", "Alt");
    if (held.shift)
        out << QCoreApplication::translate("Shortcuts", "Shift");
    if (held.super)
        out << QCoreApplication::translate("Shortcuts", "Super");
    out << keyLabel(s.key);
    return out;
}

QString shortcutText(const KeyShortcut &shortcut)
{
    return shortcutSymbols(shortcut).join(QLatin1Char('+'));
}

QString keyLabel(const QString &key)
{
    // A named key is written as the menus write it (Qt's own names:
    // "Backspace", "Return", "Up"), so that a shortcut reads one way everywhere.
    if (const auto named = namedKey(key))
        return QKeySequence(*named).toString(QKeySequence::NativeText);
    return key.toUpper();
}

std::optional<QKeySequence> keySequence(const KeyShortcut &s)
{
    int key = 0;
    if (const auto named = namedKey(s.key)) {
        key = *named;
    } else if (s.key.size() == 1) {
        const QKeySequence single = QKeySequence::fromString(s.key.toUpper(), QKeySequence::PortableText);
        if (single.isEmpty())
            return std::nullopt;
        key = single[0].key();
    } else {
        return std::nullopt;
    }
    const HeldKeys held = heldKeys(s.modifiers);
    Qt::KeyboardModifiers mods;
    if (held.ctrl)
        mods |= Qt::ControlModifier;
    if (held.shift)
        mods |= Qt::ShiftModifier;
    if (held.alt)
        mods |= Qt::AltModifier;
    if (held.super)
        mods |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

QList<KeyShortcut> shortcutsOfKeyPress(int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    static const QHash<int, QString> named{
        {Qt::Key_Backspace, "delete"}, {Qt::Key_Delete, "forwardDelete"}, {Qt::Key_Return, "return"},
        {Qt::Key_Enter, "return"},     {Qt::Key_Escape, "escape"},        {Qt::Key_Space, "space"},
        {Qt::Key_Up, "up"},            {Qt::Key_Down, "down"},            {Qt::Key_Left, "left"},
        {Qt::Key_Right, "right"},      {Qt::Key_Tab, "tab"},              {Qt::Key_Backtab, "tab"},
    };
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool meta = modifiers & Qt::MetaModifier;
    bool shift = modifiers & Qt::ShiftModifier;
    QString name;
    if (const auto it = named.constFind(key); it != named.constEnd()) {
        name = *it;
        if (key == Qt::Key_Backtab)
            shift = true;
    } else {
        const QList<uint> scalars = text.toUcs4();
        QString character;
        if (scalars.size() == 1 && scalars[0] >= 0x20 && scalars[0] < 0xF700 && !QChar::isSpace(scalars[0]))
            character = text;
        else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
            // With Ctrl or Alt held the text may be empty or a control code.
            character = QString(QChar(key));
        if (character.isEmpty() || character.at(0).isSpace())
            return {};
        if (character.at(0).isLetterOrNumber())
            name = character.toLower();
        else {
            name = character;
            shift = false;
        }
    }
    const int shiftBit = shift ? KeyShortcut::shift : 0;
    QList<KeyShortcut> out;
    if (ctrl) {
        int m = KeyShortcut::command | shiftBit | (alt ? KeyShortcut::option : 0) | (meta ? KeyShortcut::control : 0);
        out.append({name, m});
    } else if (alt) {
        out.append({name, KeyShortcut::control | KeyShortcut::command | shiftBit});
        out.append({name, KeyShortcut::option | shiftBit | (meta ? KeyShortcut::control : 0)});
    } else {
        out.append({name, shiftBit | (meta ? KeyShortcut::control : 0)});
    }
    return out;
}

QString titleSuffix(const std::optional<KeyShortcut> &shortcut)
{
    if (!shortcut)
        return {};
    return QStringLiteral(" (") + shortcutText(*shortcut) + QLatin1Char(')');
}

} // namespace qb
