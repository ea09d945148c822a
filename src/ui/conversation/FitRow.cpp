/*
 * Places two widgets in a grid, side by side while the width holds both and one above the other
 * when it does not. Each resize compares the new width with the room both parts need, and
 * arrange() moves them only when that answer changes.
 */
#include "ui/conversation/FitRow.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace qb {

FitRow::FitRow(QWidget *first, QWidget *second, Look look, QWidget *parent)
    : QWidget(parent), m_first(first), m_second(second), m_look(look), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(m_look.besideSpacing);
    m_grid->setVerticalSpacing(m_look.belowSpacing);
    arrange(true);
}

void FitRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the width decides, so a change of height never flips it back.
    const int first = m_look.firstWidth.value_or(m_first->sizeHint().width());
    // With a first part of 200, a spacing of 12 and a second part of 150, a width of 362 keeps
    // them beside each other and 361 stacks them.
    arrange(event->size().width() >= first + m_look.besideSpacing + m_second->sizeHint().width());
}

void FitRow::arrange(bool beside)
{
    // m_arranged lets the constructor's first call through, whatever m_beside holds at the start.
    if (m_arranged && beside == m_beside)
        return;
    m_arranged = true;
    m_beside = beside;
    m_grid->removeWidget(m_first);
    m_grid->removeWidget(m_second);
    if (beside) {
        if (m_look.firstWidth)
            m_first->setMinimumWidth(*m_look.firstWidth);
        m_grid->addWidget(m_first, 0, 0, m_look.beside | Qt::AlignLeft);
        m_grid->addWidget(m_second, 0, 1, m_look.beside | Qt::AlignRight);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 0);
    } else {
        // Stacked, the least width is lifted so that the row can become narrower than it.
        if (m_look.firstWidth)
            m_first->setMinimumWidth(0);
        m_grid->addWidget(m_first, 0, 0, 1, 2);
        m_grid->addWidget(m_second, 1, 0, Qt::AlignLeft);
        m_grid->setColumnStretch(0, 0);
        m_grid->setColumnStretch(1, 1);
    }
}

} // namespace qb
