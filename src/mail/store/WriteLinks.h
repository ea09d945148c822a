#pragma once

// The calls that cross from the writes back to the owners built on them:
// the action writes and flag writes are built before the read state, the
// moves and the marks, which use them. The later one registers with the
// earlier and takes itself off when it goes.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace qb {

namespace store {
struct MoveStep;
}

// What undoing a read mark, and putting back a failed read write, calls:
// the read state implements it.
class ReadMarking {
public:
    // Gives `ids` the unread state `unread` and writes it (no undo of its own).
    virtual QCoro::Task<void> markUnreadAgain(bool unread, QStringList ids) = 0;
    // A kept read write given up: its local change goes back.
    virtual void revertKeptRead(const QStringList &ids, bool unread) = 0;

protected:
    ~ReadMarking() = default;
};

// The undo and redo of every move: the moves implement it.
class MoveUndoing {
public:
    virtual void undoMoveSteps(QList<store::MoveStep> steps, QString name) = 0;

protected:
    ~MoveUndoing() = default;
};

// A kept star write given up: its local change goes back. The marks implement it.
class StarReverting {
public:
    virtual void revertKeptStar(const QStringList &ids, bool flagged) = 0;

protected:
    ~StarReverting() = default;
};

} // namespace qb
