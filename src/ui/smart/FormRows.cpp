/*
 * Puts a label and a control side by side in a new widget that becomes the control's parent, and
 * ties the two together for keyboard and accessibility use.
 */
#include "ui/smart/FormRows.h"

#include <QHBoxLayout>
#include <QLabel>

namespace qb {

QWidget *titledRow(const QString &title, QWidget *control, QWidget *parent, int titleWidth)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(control);
    label->setMinimumWidth(titleWidth);
    control->setParent(row);
    // An accessible name the caller has already set wins over the title.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(title);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    return row;
}

} // namespace qb
