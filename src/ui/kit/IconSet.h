#pragma once

#include "ui/kit/HugeIcon.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace qb {

// The image resources of the interface: the line icons named by HugeIcon
// raw values (drawn as templates in a tint) and the numbered avatar drawings.
class IconSet {
public:
    // A line icon named directly by its resource name. Code names icons only
    // through HugeIcon or through this call, so that every name it asks for
    // can be checked against the resources.
    static QString named(const char *name) { return QString::fromLatin1(name); }

    static QString iconPath(const QString &name);
    static QString avatarPath(const QString &name);
    static bool hasIcon(const QString &name);
    static bool hasAvatar(const QString &name);

    // The icon fitted into `size` (device-independent pixels), keeping its
    // aspect ratio, filled with `tint`; drawn once per size, tint and pixel
    // ratio and then taken from a cache. A null pixmap for an unknown name.
    static QPixmap pixmap(const QString &name, QSizeF size, const QColor &tint, qreal devicePixelRatio);
    static QPixmap pixmap(HugeIcon icon, QSizeF size, const QColor &tint, qreal devicePixelRatio)
    {
        return pixmap(rawValue(icon), size, tint, devicePixelRatio);
    }

    // Draws the icon centred in `rect` at the painter's pixel ratio.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &tint);
    static void paint(QPainter &painter, const QRectF &rect, HugeIcon icon, const QColor &tint)
    {
        paint(painter, rect, rawValue(icon), tint);
    }

    // An avatar drawing in its own colours, fitted into `size`.
    static QPixmap avatar(const QString &name, QSizeF size, qreal devicePixelRatio);
    // Whether the drawing is kept at this size (drawn or prepared).
    static bool keepsAvatar(const QString &name, QSizeF size, qreal devicePixelRatio);
    // Draws the named avatars at this size away from the GUI thread and
    // keeps them for `avatar`, so that a list scrolled to faces it has not
    // shown yet does not read and draw their files while it paints. Those
    // already kept are left out; a call while one is under way for the same
    // size does nothing.
    static void prepareAvatars(const QStringList &names, QSizeF size, qreal devicePixelRatio);
    // The drawing read and drawn with a renderer of its own, so any thread
    // may call it; nothing is kept.
    static QImage renderAvatar(const QString &name, QSizeF size, qreal devicePixelRatio);
    // How many times `avatar` has read a drawing from its file, for tests.
    static int avatarReads();
    // Reads every line icon's file on a worker, so that the window's first
    // paint finds them read and only draws them. Called from the GUI thread
    // before the window shows; later calls do nothing.
    static void readIconsAhead();
    // Whether readIconsAhead has been called, for tests.
    static bool readsIconsAhead();
    // How many times the GUI thread has read a line icon or drawing from
    // its file, for tests.
    static int iconReads();
};

} // namespace qb
