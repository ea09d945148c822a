/*
 * A combo box that leaves the wheel to its surroundings until it has the focus and draws its label
 * shortened to the room it has.
 */
#include "ui/kit/FormChoice.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

namespace qb {

FormChoice::FormChoice(QWidget *parent) : QComboBox(parent)
{
    // Strong focus leaves out the wheel, which could otherwise give the box the focus.
    setFocusPolicy(Qt::StrongFocus);
}

void FormChoice::wheelEvent(QWheelEvent *event)
{
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

void FormChoice::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!isEditable()) {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // A 16 wide icon and its gap of 4 leave 80 of a 100 wide field.
        const int room = field.width() - (option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4);
        option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, room);
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace qb
