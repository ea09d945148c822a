#pragma once

#include "mail/store/MoveStep.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/UndoStack.h"
#include "mail/store/WritePacer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class BackgroundTasks;
class MoveUndoing;
class Notices;
class ReadMarking;

// The pacing every server write of an action goes through, and the undo
// steps of the actions: read state, moves, and changes that undo by their
// inverse.
class ActionWrites {
public:
    // `background` keeps a write of an undo running past its caller; a
    // passing failure of an account's write is shown to `notices`, where a
    // crowded or limiting server pauses the account's watch.
    ActionWrites(BackgroundTasks &background, Notices &notices);

    // The owners the undo steps call, built after the writes: each sets
    // itself while it lives; without them an undo step does nothing.
    void setReads(ReadMarking *reads) { m_reads = reads; }
    void setMoves(MoveUndoing *moves) { m_moves = moves; }

    // Every server write of a message action, and every body or attachment
    // fetch, runs through here (see WritePacer): passing failures are tried
    // again, a server's limit is waited out when `waitingOutLimits`;
    // `account` is given by loads only. Throws the last failure.
    QCoro::Task<void> persisting(bool waitingOutLimits, std::optional<QString> account, WritePacer::Body body);
    // A write through `persisting` (a server's limit waited out) whose last
    // failure comes back instead of being thrown; null when it went through.
    QCoro::Task<store::HeldFailure> failureOfWrite(WritePacer::Body write);
    WritePacer &writePacer() { return m_pacer; }
    UndoStack &undoManager() { return m_undo; }

    // Undo gives the messages the opposite of the unread state `carried` and registers the way back.
    void registerReadUndo(bool carried, QStringList ids, QString name);
    void registerMoveUndo(const QList<store::MoveStep> &steps, const QString &name);
    // Registers an undo step that runs `apply(value)` after registering its
    // own inverse (`apply(!value)`) under the same name: Undo and Redo alternate.
    void registerAlternatingUndo(const QString &name, std::function<void(bool)> apply, bool value);

private:
    BackgroundTasks &m_background;
    Notices &m_notices;
    ReadMarking *m_reads = nullptr;
    MoveUndoing *m_moves = nullptr;
    WritePacer m_pacer;
    UndoStack m_undo;
    // Undo steps outlive the owner on the stack's side; they check this first.
    std::shared_ptr<ActionWrites *> m_alive;
};

} // namespace qb
