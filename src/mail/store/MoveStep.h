#pragma once

// The undo steps of moves: where the messages are now, where undo takes
// them, and how to find each one again when its id changed on the way.

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace qb::store {

// Where each of a step's refs was last found among the stored messages, by
// slot (-1: not known), so that each pass over the refs of one undo is not
// a look-up by id again.
using RefSlots = std::vector<qint32>;

struct MessageRef {
    QString id;                         // the message's id before the move
    QString accountID;                  // the account to look for it in
    std::optional<QString> messageID;   // its Message-ID, to find it under a new id
    bool markedRead = false;            // the move took its unread mark
    bool operator==(const MessageRef &) const = default;
};

struct MoveStep {
    QString from;   // the folder the messages are in now
    QString to;     // the folder to move them to
    QList<MessageRef> refs;
    // What the refs marked read by the move become as they go: unread again
    // when the move is undone, read again when it is redone.
    bool unreadsMarked = true;
    // Where the refs were when the step was made, one a ref (or none known):
    // only where to look first, each checked before it is trusted, and no
    // part of what the step is.
    RefSlots at = {};
    bool operator==(const MoveStep &o) const
    {
        return from == o.from && to == o.to && refs == o.refs && unreadsMarked == o.unreadsMarked;
    }
};

} // namespace qb::store
