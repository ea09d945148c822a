/*
 * Walks the menu's actions in order, so hidden and disabled ones are listed too.
 */
#include "ui/kit/MenuTitles.h"

#include <QAction>
#include <QMenu>

namespace qb {

QStringList menuTitles(const QMenu &menu)
{
    QStringList out;
    for (const QAction *a : menu.actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace qb
