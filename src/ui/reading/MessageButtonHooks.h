#pragma once

#include "mail/model/Draft.h"

#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

namespace qb {

// What a message's own buttons (under it, or beside the quick reply) ask of
// the application; an absent hook says the action isn't available yet.
struct MessageButtonHooks {
    std::function<void(Draft::Kind, QString)> compose;
    std::function<void(const QString &what)> notAvailable;
    std::function<void(const QStringList &ids)> openMovePalette;
    // The Labels menu's items for the messages (the labels' own); none: the
    // menu offers nothing.
    std::function<void(QMenu *menu, const QStringList &ids)> labelItems;
};

} // namespace qb
