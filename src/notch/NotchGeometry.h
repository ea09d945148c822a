#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace qb {

// What the panel needs to know of one screen. Qt's global coordinates: the
// origin at the top-left, y growing downwards.
struct NotchScreen {
    QRectF frame;
    QRectF availableFrame;
    // A camera notch's height; the screens here report none.
    double topInset = 0;
    bool operator==(const NotchScreen &) const = default;
};

// Where the panel hangs on a screen: at its notch, or, on a screen without
// one (every screen here), a 200-point strip of the top bar's height at the
// top centre.
struct NotchGeometry {
    QRectF screenFrame;
    bool hasNotch = false;
    QRectF notchRect;

    explicit NotchGeometry(const NotchScreen &screen);
    // The screen under the pointer, else the first with a notch, else the first.
    static std::optional<NotchGeometry> current(const QList<NotchScreen> &screens, QPointF pointer);
    // Whether the point lies in the notch's column, from the notch down to the screen's top.
    bool columnContains(QPointF point) const;
    bool operator==(const NotchGeometry &) const = default;
};

} // namespace qb
