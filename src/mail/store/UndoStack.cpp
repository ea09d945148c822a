/*
 * Keeps two stacks of handlers and moves work between them as steps are undone and redone. `run`
 * marks which way it is going while the handler runs, and `buildingSide` reads that mark to choose
 * where a new registration lands.
 */
#include "mail/store/UndoStack.h"

namespace qb {

UndoStack::UndoStack(QObject *parent) : QObject(parent) {}

QList<UndoStack::Step> &UndoStack::buildingSide()
{
    return m_running == Running::undo ? m_redo : m_undo;
}

void UndoStack::registerUndo(const QString &name, Handler handler)
{
    if (m_running == Running::none)
        m_redo.clear();
    QList<Step> &side = buildingSide();
    side.append({name, std::move(handler)});
    // With `levels` at 0 or less nothing is dropped.
    while (levels > 0 && side.size() > levels)
        side.removeFirst();
    emit changed();
}

void UndoStack::setActionName(const QString &name)
{
    QList<Step> &side = buildingSide();
    if (side.isEmpty() || side.last().name == name)
        return;
    side.last().name = name;
    emit changed();
}

bool UndoStack::run(QList<Step> &from, Running running)
{
    if (from.isEmpty() || m_running != Running::none)
        return false;
    // Taken off before its handler runs, so the handler may change either list. A nested undo or
    // redo is refused while `m_running` is set.
    Step step = from.takeLast();
    m_running = running;
    // A handler that throws leaves the history usable.
    struct Reset {
        Running &running;
        ~Reset() { running = Running::none; }
    } reset{m_running};
    step.handler();
    emit changed();
    return true;
}

void UndoStack::undo()
{
    if (run(m_undo, Running::undo))
        emit undone();
}

void UndoStack::redo() { run(m_redo, Running::redo); }

void UndoStack::removeAll()
{
    if (m_undo.isEmpty() && m_redo.isEmpty())
        return;
    m_undo.clear();
    m_redo.clear();
    emit changed();
}

} // namespace qb
