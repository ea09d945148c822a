#pragma once

#include <QStringList>

class QMenu;

namespace qb {

// A menu's items as titles, "-" for each separator: what a surface tells of
// its context menu without opening it.
QStringList menuTitles(const QMenu &menu);

} // namespace qb
