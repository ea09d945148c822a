#pragma once

#include <QString>

class QWidget;

namespace qb {

// A row of a form: the title on the leading side, the control taking the
// rest. A title width lines up the controls of several rows.
QWidget *titledRow(const QString &title, QWidget *control, QWidget *parent, int titleWidth = 0);

} // namespace qb
