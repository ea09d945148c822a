/*
 * Wraps items into rows by two walks over their size hints that break rows by the same test: one
 * adds up the space needed, for the size queries, the other gives the corners that setGeometry
 * applies. The two must stay in step, or the height reported won't fit the rows laid out.
 */
#include "ui/kit/FlowLayout.h"

#include <QWidget>
#include <cmath>
#include <limits>

namespace qb {

FlowLayout::FlowLayout(qreal lineSpacing, qreal spacing, QWidget *parent)
    : QLayout(parent), m_lineSpacing(lineSpacing), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // A layout owns its items, though not the widgets in them.
    while (auto *item = takeAt(0))
        delete item;
}

// With gaps of 5 between items and 4 between rows, widths 40, 50 and 30 at heights 10, 20 and 10
// in a width of 100 fill one row to 95, then wrap: the height is 20 + 4 + 10 = 34.
QSizeF FlowLayout::measure(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal lineSpacing, qreal spacing)
{
    const qreal W = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0, r = 0, H = 0, E = 0;
    for (const QSizeF &s : sizes) {
        qreal end;
        // An item wider than the whole row still goes in when the row is empty, so no blank row
        // comes before it.
        if (x > 0 && x + s.width() > W) {
            H += r + lineSpacing;
            end = s.width();
            r = s.height();
        } else {
            end = x + s.width();
            r = std::max(r, s.height());
        }
        E = std::max(E, end);
        x = end + spacing;
    }
    return {std::isfinite(W) ? W : E, H + r};
}

QList<QPointF> FlowLayout::place(const QList<QSizeF> &sizes, const QRectF &bounds, qreal lineSpacing, qreal spacing)
{
    QList<QPointF> out;
    qreal x = 0, y = 0, r = 0;
    for (const QSizeF &s : sizes) {
        if (x > 0 && x + s.width() > bounds.width()) {
            y += r + lineSpacing;
            x = 0;
            r = 0;
        }
        out.append(QPointF(bounds.left() + x, bounds.top() + y));
        x += s.width() + spacing;
        r = std::max(r, s.height());
    }
    return out;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> FlowLayout::sizes() const
{
    QList<QSizeF> out;
    for (auto *item : m_items)
        out.append(QSizeF(item->sizeHint()));
    return out;
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(measure(sizes(), qreal(width), m_lineSpacing, m_spacing).height()));
}

QSize FlowLayout::sizeHint() const
{
    return measure(sizes(), std::nullopt, m_lineSpacing, m_spacing).toSize();
}

QSize FlowLayout::minimumSize() const
{
    qreal w = 0;
    for (const QSizeF &s : sizes())
        w = std::max(w, s.width());
    return QSize(int(std::ceil(w)), 0);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> s = sizes();
    const QList<QPointF> at = place(s, QRectF(rect), m_lineSpacing, m_spacing);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QRectF(at[i], s[i]).toRect());
}

} // namespace qb
