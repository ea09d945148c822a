/*
 * Gives a window rounded corners by masking it where windows are not composited. A CornerCutter
 * filters the window's events: a Show asks about compositing, keeps the answer in m_cuts and
 * applies it, and later resizes reshape the mask by that stored answer without asking again.
 */
#include "ui/kit/WindowShape.h"

#include "platform/x11/WindowStates.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace qb {

namespace {

class CornerCutter : public QObject {
public:
    CornerCutter(QWidget *window, qreal radius, std::function<bool()> composites)
        : QObject(window), m_window(window), m_radius(radius), m_composites(std::move(composites))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Show) {
                m_cuts = !(m_composites ? m_composites() : desktopComposites());
                apply();
            } else if (event->type() == QEvent::Resize && m_cuts) {
                apply();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        if (!m_cuts) {
            // Takes off a mask left from an earlier show that had no compositor.
            if (!m_window->mask().isEmpty())
                m_window->clearMask();
            return;
        }
        const QRectF r(m_window->rect());
        // A negative radius becomes half the height: a window 40 high gets corners of 20.
        const qreal radius = m_radius < 0 ? r.height() / 2 : m_radius;
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        const QRegion region(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
        if (m_window->mask() != region)
            m_window->setMask(region);
    }

    QWidget *m_window;
    qreal m_radius;
    std::function<bool()> m_composites;
    bool m_cuts = false;
};

} // namespace

void cutCornersWithoutCompositor(QWidget *window, qreal radius, std::function<bool()> composites)
{
    // The window is the cutter's parent and deletes it.
    if (window)
        new CornerCutter(window, radius, std::move(composites));
}

} // namespace qb
