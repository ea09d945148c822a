#include "ui/kit/Shortcuts.h"

#include <QCoreApplication>

namespace qb {

QStringList shortcutSymbols(const KeyShortcut &s)
{
    // The desktop's order: Ctrl, Alt, Shift, Super.
    QStringList out;
    if (s.modifiers & KeyShortcut::command)
        out << QCoreApplication::translate("Shortcuts", "Ctrl");
    if (s.modifiers & KeyShortcut::option)
        out << QCoreApplication::translate("Shortcuts", "Alt");
    if (s.modifiers & KeyShortcut::shift)
        out << QCoreApplication::translate("Shortcuts", "Shift");
    if (s.modifiers & KeyShortcut::control)
        out << QCoreApplication::translate("Shortcuts", "Super");
    out << keyLabel(s.key);
    return out;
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
    Qt::KeyboardModifiers mods;
    if (s.modifiers & KeyShortcut::command)
        mods |= Qt::ControlModifier;
    if (s.modifiers & KeyShortcut::shift)
        mods |= Qt::ShiftModifier;
    if (s.modifiers & KeyShortcut::option)
        mods |= Qt::AltModifier;
    if (s.modifiers & KeyShortcut::control)
        mods |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

} // namespace qb
