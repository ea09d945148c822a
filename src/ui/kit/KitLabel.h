#pragma once

#include "ui/kit/Appearance.h"

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace qb {

// A label that shows its text as it is, never as rich text (it may come from
// mail), at a size of the design in that weight and in the colour `near`'s
// appearance gives.
QLabel *plainKitLabel(const QString &text, qreal size, QFont::Weight weight, DynamicColor colour, QWidget *near);

} // namespace qb
