/*
 * Places items from left to right in rows and gives the last one what is left of its row. One
 * routine, arrange, both measures and moves, so the height promised to the parent is the height
 * later used. The layout owns its items, though not the widgets in them.
 */
#include "ui/compose/recipients/RecipientFlow.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace qb {

RecipientFlow::RecipientFlow(int spacing, int lineSpacing, int minFieldWidth, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing), m_minFieldWidth(minFieldWidth)
{
    setContentsMargins(0, 0, 0, 0);
}

RecipientFlow::~RecipientFlow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void RecipientFlow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

void RecipientFlow::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    m_items.insert(std::clamp(index, 0, int(m_items.size())), new QWidgetItem(widget));
    invalidate();
}

QLayoutItem *RecipientFlow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int RecipientFlow::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize RecipientFlow::sizeHint() const
{
    int width = 0;
    for (QLayoutItem *item : m_items)
        width += item->sizeHint().width() + m_spacing;
    return {std::max(width, m_minFieldWidth), arrange(QRect(0, 0, std::max(width, m_minFieldWidth), 0), false)};
}

QSize RecipientFlow::minimumSize() const
{
    return {m_minFieldWidth, arrange(QRect(0, 0, m_minFieldWidth, 0), false)};
}

void RecipientFlow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// With a width of 300, a spacing of 4 and a field minimum of 120, pills of 100 and 90 bring x to
// 198. Only 102 is left, so the field starts a new row and takes all 300. After the first pill
// alone, 196 would be left and the field would stay beside it.
int RecipientFlow::arrange(const QRect &rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    const int right = rect.x() + rect.width();
    for (int i = 0; i < m_items.size(); ++i) {
        QLayoutItem *item = m_items[i];
        const QSize hint = item->sizeHint();
        const bool last = i + 1 == m_items.size();
        const bool rowHasItems = x > rect.x();
        // An item wider than the whole row is narrowed to it, not left to run over.
        int width = std::min(hint.width(), rect.width());
        if (last) {
            if (rowHasItems && right - x < m_minFieldWidth) {
                x = rect.x();
                y += rowHeight + m_lineSpacing;
                rowHeight = 0;
            }
            width = std::max(0, right - x);
        } else if (rowHasItems && x + width > right) {
            x = rect.x();
            y += rowHeight + m_lineSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(x, y, width, hint.height()));
        rowHeight = std::max(rowHeight, hint.height());
        x += width + m_spacing;
    }
    return y + rowHeight - rect.y();
}

} // namespace qb
