#pragma once

// The store's undo history. A handler registered while an undo runs goes
// to the redo side, one registered while a redo runs goes to the undo side,
// and any other registration is a new action that clears the redo side: so
// a handler that registers its own inverse before acting makes Undo and
// Redo alternate. Handlers run at once and must not wait; they start tasks
// for their server work.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace qb {

class UndoStack : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit UndoStack(QObject *parent = nullptr);

    // Registers one step under `name` (the action as the Edit menu titles it).
    void registerUndo(const QString &name, Handler handler);
    // Renames the step registered last (on the side being built).
    void setActionName(const QString &name);

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    QString undoActionName() const { return m_undo.isEmpty() ? QString() : m_undo.last().name; }
    QString redoActionName() const { return m_redo.isEmpty() ? QString() : m_redo.last().name; }
    bool isUndoing() const { return m_running == Running::undo; }
    bool isRedoing() const { return m_running == Running::redo; }

    void undo();
    void redo();
    void removeAll();

    // The oldest steps are dropped beyond this many.
    int levels = 100;

signals:
    void changed();
    // A step was taken back (the undo sound plays).
    void undone();

private:
    struct Step {
        QString name;
        Handler handler;
    };
    enum class Running { none, undo, redo };
    bool run(QList<Step> &from, Running running);
    QList<Step> &buildingSide();

    QList<Step> m_undo;
    QList<Step> m_redo;
    Running m_running = Running::none;
};

} // namespace qb
