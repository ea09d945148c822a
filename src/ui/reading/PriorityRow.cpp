/*
 * Lays out a single row in which the first visible item is served before the rest. The size hints,
 * widthsFor and setGeometry all work on visibleItems, so an empty item takes neither width nor
 * spacing, and the widths match the items by index.
 */
#include "ui/reading/PriorityRow.h"

#include <QWidget>
#include <algorithm>

namespace qb {

PriorityRow::PriorityRow(int spacing, QWidget *parent) : QLayout(parent)
{
    // The size and geometry methods don't read the contents margins, so they have to stay zero.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

PriorityRow::~PriorityRow()
{
    // A layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void PriorityRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *PriorityRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QLayoutItem *> PriorityRow::visibleItems() const
{
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    return shown;
}

QSize PriorityRow::sizeHint() const
{
    const auto items = visibleItems();
    int w = 0, h = 0;
    for (QLayoutItem *item : items) {
        w += item->sizeHint().width();
        h = std::max(h, item->sizeHint().height());
    }
    return {w + spacing() * std::max(0, int(items.size()) - 1), h};
}

QSize PriorityRow::minimumSize() const
{
    const auto items = visibleItems();
    int w = 0, h = 0;
    for (QLayoutItem *item : items) {
        w += item->minimumSize().width();
        h = std::max(h, item->minimumSize().height());
    }
    return {w + spacing() * std::max(0, int(items.size()) - 1), h};
}

// For example, 300 wide with spacing 10, a first item of hint 120, and others with hints 100 and
// 140 and minimums 40 and 100: the room is 280 and the first gets 120. The others want 240 but
// have 160, so they give up 80 in proportion to their slack of 60 and 40, that is 48 and 32, and
// end at 52 and 108.
QList<int> PriorityRow::widthsFor(int width) const
{
    const auto items = visibleItems();
    QList<int> widths;
    if (items.isEmpty())
        return widths;
    int room = width - spacing() * (int(items.size()) - 1);
    int othersMinimum = 0, othersHint = 0;
    for (int i = 1; i < items.size(); ++i) {
        othersMinimum += items[i]->minimumSize().width();
        othersHint += items[i]->sizeHint().width();
    }
    const QLayoutItem *first = items.first();
    const int firstWidth = std::max(first->minimumSize().width(), std::min(first->sizeHint().width(), room - othersMinimum));
    widths.append(firstWidth);
    room -= firstWidth;
    // The others share what is left by how much each can give.
    int deficit = std::max(0, othersHint - room);
    const int canGive = othersHint - othersMinimum;
    for (int i = 1; i < items.size(); ++i) {
        const int hint = items[i]->sizeHint().width();
        // The product is taken in 64 bits so it can't overflow, and canGive is checked to avoid
        // dividing by zero when the others are already at their minimum.
        const int give = canGive > 0 ? int(qint64(deficit) * (hint - items[i]->minimumSize().width()) / canGive) : 0;
        widths.append(std::max(items[i]->minimumSize().width(), hint - give));
    }
    return widths;
}

void PriorityRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const auto items = visibleItems();
    const QList<int> widths = widthsFor(rect.width());
    int x = rect.left();
    for (int i = 0; i < items.size(); ++i) {
        // An item is no taller than the row: one of 20 in a row of 30 starts 5 down.
        const int h = std::min(rect.height(), std::max(items[i]->sizeHint().height(), items[i]->minimumSize().height()));
        items[i]->setGeometry(QRect(x, rect.top() + (rect.height() - h) / 2, widths[i], h));
        x += widths[i] + spacing();
    }
}

} // namespace qb
