/*
 * Resizes a pane through two callbacks, one that reads the width and one that writes it. A press
 * stores the pointer's position and the width, each move works out the width from that stored
 * start, and release clears it, which also ends isDragging().
 */
#include "ui/kit/PaneDivider.h"

#include <QMouseEvent>
#include <cmath>

namespace qb {

PaneDivider::PaneDivider(std::function<double()> width, std::function<void(double)> setWidth, double lower,
                         double upper, int thickness, QWidget *parent)
    : QWidget(parent), m_width(std::move(width)), m_setWidth(std::move(setWidth)), m_lower(lower), m_upper(upper),
      m_thickness(thickness)
{
    setCursor(Qt::SplitHCursor);
    setFixedWidth(thickness);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// Does not touch the present width; the new limits count from the next move.
void PaneDivider::setRange(double lower, double upper)
{
    m_lower = lower;
    m_upper = upper;
}

// From 240, a distance of 12.6 gives 253, and 100 with an upper limit of 320 gives 320. The upper
// limit is applied last and wins if the two cross.
double PaneDivider::dragged(double start, double distance, double lower, double upper)
{
    double candidate = start + distance;
    if (candidate <= lower)
        candidate = lower;
    candidate = std::min(upper, candidate);
    return std::round(candidate);
}

void PaneDivider::mousePressEvent(QMouseEvent *event)
{
    // Distances are taken in the window, so moving the strip does not move the origin.
    m_start = std::pair(event->scenePosition().x(), m_width ? m_width() : 0.0);
    event->accept();
}

void PaneDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_start || !m_setWidth)
        return;
    // Measuring from the press, not from the last move, keeps rounding from adding up and lets the
    // strip meet the pointer again after an overshoot.
    m_setWidth(dragged(m_start->second, event->scenePosition().x() - m_start->first, m_lower, m_upper));
    event->accept();
}

void PaneDivider::mouseReleaseEvent(QMouseEvent *event)
{
    m_start.reset();
    event->accept();
}

} // namespace qb
