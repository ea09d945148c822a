#pragma once

#include <QString>

class QAction;
class QMenu;

namespace qb {

// A heading over a group of a menu's items ("Recent", "Gmail Labels"): a
// greyed title that takes no click. The desktop's style draws a section
// (QMenu::addSection) as a line sized for no text, which cut the title in
// half; this is a row of its own.
QAction *addMenuHeading(QMenu *menu, const QString &title);

} // namespace qb
