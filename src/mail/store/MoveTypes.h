#pragma once

// Values of moving and deleting mail that the choices and the moves share.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qb::store {

enum class MoveHint { usual, recent };
QString title(MoveHint hint);

// Mail that can only go for good, waiting for the user's yes.
struct PermanentDeletion {
    QStringList ids;
    qint64 count = 0;
    bool withoutTrash = false;     // all of them: their account has no Trash folder
    QString question() const;      // "Delete permanently?", or "… for good?" for mail in Trash
    QString explanation() const;
};

} // namespace qb::store
