#include "ui/reading/DetailState.h"

#include <algorithm>

namespace qb {

void ReadingScroll::setHeaderEnd(double end)
{
    if (end == m_headerEnd)
        return;
    m_headerEnd = end;
    emit changed();
}

void ReadingScroll::setShowsBar(bool shows)
{
    if (shows == m_showsBar)
        return;
    m_showsBar = shows;
    emit changed();
}

void ReadingScroll::setMakesBar(bool makes)
{
    // Once built, the bar stays built for the card's life.
    if (!makes || m_makesBar)
        return;
    m_makesBar = true;
    emit changed();
}

void ReadingScroll::offsetChanged(double y)
{
    if (y > 0)
        setMakesBar(true);
    const double threshold = std::max(m_headerEnd - 40, 12.0);
    // A band of 6 points keeps the bar from flickering at the edge.
    const bool wanted = m_showsBar ? y > threshold - 6 : y > threshold;
    setShowsBar(wanted);
}

} // namespace qb
