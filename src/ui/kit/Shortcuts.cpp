#include "ui/kit/Shortcuts.h"

#include <QCoreApplication>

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
    if (key == u"delete")
        return QStringLiteral("⌫");
    if (key == u"forwardDelete")
        return QCoreApplication::translate("Shortcuts", "Del");
    if (key == u"return")
        return QStringLiteral("↩");
    if (key == u"escape")
        return QCoreApplication::translate("Shortcuts", "Esc");
    if (key == u"space")
        return QCoreApplication::translate("Shortcuts", "Space", "The Space bar");
    if (key == u"up")
        return QStringLiteral("↑");
    if (key == u"down")
        return QStringLiteral("↓");
    if (key == u"left")
        return QStringLiteral("←");
    if (key == u"right")
        return QStringLiteral("→");
    if (key == u"tab")
        return QCoreApplication::translate("Shortcuts", "Tab");
    return key.toUpper();
}

std::optional<QKeySequence> keySequence(const KeyShortcut &s)
{
    static const QHash<QString, Qt::Key> named{
        {"delete", Qt::Key_Backspace}, {"forwardDelete", Qt::Key_Delete}, {"return", Qt::Key_Return},
        {"escape", Qt::Key_Escape},    {"space", Qt::Key_Space},          {"up", Qt::Key_Up},
        {"down", Qt::Key_Down},        {"left", Qt::Key_Left},            {"right", Qt::Key_Right},
        {"tab", Qt::Key_Tab},
    };
    int key = 0;
    if (const auto it = named.constFind(s.key); it != named.constEnd()) {
        key = *it;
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

} // namespace qb
