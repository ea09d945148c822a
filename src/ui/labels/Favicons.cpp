/*
 * Remembers which widgets are followed, so that each gets a single repaint connection to the
 * arrival signal; lookups here answer none.
 */
#include "ui/labels/Favicons.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace qb {

Favicons &Favicons::shared()
{
    static Favicons *cache = new Favicons;
    return *cache;
}

std::optional<QImage> Favicons::favicon(const QString &)
{
    return std::nullopt;
}

void Favicons::redraws(const QWidget *widget)
{
    if (!widget || m_followed.contains(widget))
        return;
    m_followed.insert(widget);
    // Painting gets the widget as const; repainting it later changes nothing of it.
    QPointer<QWidget> target(const_cast<QWidget *>(widget));
    // Forgetting a destroyed widget lets a later one at the same address be followed, instead of
    // being taken for a duplicate.
    connect(widget, &QObject::destroyed, this, [this, widget] { m_followed.remove(widget); });
    connect(this, &Favicons::iconArrived, target, [target] {
        if (!target)
            return;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(target.data()))
            area->viewport()->update();
        else
            target->update();
    });
}

} // namespace qb
