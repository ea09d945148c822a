/*
 * Keeps one process-wide list of offered row sources and finds a window's source by walking up the
 * QObject parents of each owner.
 */
#include "ui/window/RowPlaces.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace qb {

namespace {

struct Offer {
    QPointer<QObject> owner;
    RowPlaces *places = nullptr;
};

// Views live on the GUI thread only; a window holds a list or two.
QList<Offer> &offers()
{
    static QList<Offer> list;
    return list;
}

} // namespace

void RowPlaces::offer(QObject *owner, RowPlaces *places)
{
    if (owner && places)
        offers().append({owner, places});
}

void RowPlaces::withdraw(const RowPlaces *places)
{
    offers().removeIf([places](const Offer &o) { return o.places == places || !o.owner; });
}

RowPlaces *RowPlaces::in(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (const Offer &o : std::as_const(offers())) {
        // Once the owner is gone, `places` may dangle, so the entry is skipped before its pointer
        // can be returned.
        if (!o.owner)
            continue;
        // Ancestry is read at each call, so an owner moved to another window is found there.
        for (const QObject *up = o.owner->parent(); up; up = up->parent())
            if (up == window)
                return o.places;
    }
    return nullptr;
}

} // namespace qb
