#include "ui/menus/ClosureMenuItem.h"

#include "ui/kit/Shortcuts.h"

#include <QHash>
#include <QKeySequence>
#include <QTextBoundaryFinder>

namespace qb {

ClosureMenuItem::ClosureMenuItem(const QString &title, std::function<void()> run, QObject *parent)
    : QAction(title, parent), run(std::move(run))
{
    connect(this, &QAction::triggered, this, [this] {
        if (this->run)
            this->run();
    });
}

namespace {

// Whether the text is one user-perceived character.
bool isOneCharacter(const QString &text)
{
    if (text.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    return finder.toNextBoundary() == text.size();
}

} // namespace

std::optional<Qt::Key> menuKeyEquivalent(const QString &key)
{
    static const QHash<QString, Qt::Key> named{
        {"delete", Qt::Key_Backspace}, {"forwardDelete", Qt::Key_Delete}, {"return", Qt::Key_Return},
        {"escape", Qt::Key_Escape},    {"space", Qt::Key_Space},          {"up", Qt::Key_Up},
        {"down", Qt::Key_Down},        {"left", Qt::Key_Left},            {"right", Qt::Key_Right},
        {"tab", Qt::Key_Tab},
    };
    if (const auto it = named.constFind(key); it != named.constEnd())
        return *it;
    if (!isOneCharacter(key))
        return std::nullopt;
    const QString lower = key.toLower();
    // Letters are keyed by their upper-case code; a character Qt can't key
    // (a cluster of several code points) gets none.
    const QKeySequence single = QKeySequence::fromString(lower.toUpper(), QKeySequence::PortableText);
    if (single.count() != 1 || single[0].keyboardModifiers() != Qt::NoModifier)
        return std::nullopt;
    return single[0].key();
}

QAction *applyShortcut(const std::optional<KeyShortcut> &shortcut, QAction *item)
{
    if (!shortcut)
        return item;
    const auto key = menuKeyEquivalent(shortcut->key);
    if (!key)
        return item;
    // The modifiers as the rest of the application writes them.
    const auto held = keySequence(KeyShortcut{QStringLiteral("a"), shortcut->modifiers});
    const Qt::KeyboardModifiers mods = held ? (*held)[0].keyboardModifiers() : Qt::NoModifier;
    item->setShortcut(QKeySequence(QKeyCombination(mods, *key)));
    // Only while its own menu is open: the window's shortcuts stay the
    // window's.
    item->setShortcutContext(Qt::WidgetShortcut);
    return item;
}

} // namespace qb
