/*
 * Appends a disabled action, so it cannot be chosen, in a semi-bold font at nine tenths of the
 * menu's own point size.
 */
#include "ui/kit/MenuHeading.h"

#include <QAction>
#include <QMenu>

namespace qb {

QAction *addMenuHeading(QMenu *menu, const QString &title)
{
    QAction *heading = menu->addAction(title);
    heading->setEnabled(false);
    QFont font = menu->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    heading->setFont(font);
    heading->setProperty("menuHeading", true);
    return heading;
}

} // namespace qb
