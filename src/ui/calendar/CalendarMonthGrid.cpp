/*
 * Lays out a month in six rows of seven cells, paints it and turns the mouse into signals.
 * setContent supplies the days and the items of each cell; the two lists share one index, and
 * cellRect turns it into a place for both painting and hit testing. fit decides how many events a
 * cell shows, and the press handler asks it too, so only painted rows can be hit. A drag is noted
 * on press, becomes active on move and ends on release as a moveRequested signal; the grid doesn't
 * change the event itself.
 */
#include "ui/calendar/CalendarMonthGrid.h"

#include "calendar/CalendarFormats.h"
#include "calendar/CalendarLayout.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace qb {

CalendarMonthGrid::CalendarMonthGrid(QWidget *parent) : QWidget(parent) {}

CalendarMonthGrid::Fit CalendarMonthGrid::fit(double rowHeight, int items)
{
    // Takes off about the height of the day number and divides the rest by the 18-pixel step of a
    // row: a cell 100 high gives 70 / 18, so 3 rows.
    int capacity = int(std::trunc((rowHeight - 30) / 18));
    if (capacity < 1)
        capacity = 0;
    if (capacity >= items)
        return {items, 0};
    // When not everything fits, the last row gives way to the "more" line. With room for 3 and 5
    // items, 2 are shown and 3 are counted; with room for one or none, all are only counted.
    const int rows = capacity <= 1 ? 0 : capacity - 1;
    return {rows, items - rows};
}

void CalendarMonthGrid::setContent(Date month, const QList<CalendarItem> &items, std::optional<Date> selectedDay, bool compact)
{
    const CalendarContext c = CalendarContext::current();
    m_month = month;
    m_days = calendarSpan::days(CalendarSpan::month, month, c);
    m_selectedDay = selectedDay;
    m_compact = compact;
    m_cellItems = CalendarLayout::monthCells(items, m_days, c);
    // The cached texts are keyed by start time alone, so they are dropped here in case the context
    // they were formatted with has changed.
    m_timeTexts.clear();
    update();
}

// Must agree with the row positions in paintEvent for the full-size grid, or clicks would land on
// the wrong event. Row 0 starts 4 + 24.7 + 2 = 30.7 below the cell's top, row 1 at 48.7.
QRectF CalendarMonthGrid::rowRect(int index, int row) const
{
    const QRectF cell = cellRect(index);
    const double pad = 4, size = 13;
    return QRectF(cell.left() + pad, cell.top() + pad + 1.9 * size + 2 + row * 18, cell.width() - 2 * pad, 16);
}

double CalendarMonthGrid::headerHeight() const { return QFontMetricsF(kitFont(11, QFont::Medium)).height() + 12 + 1; }

QRectF CalendarMonthGrid::cellRect(int index) const
{
    const double top = headerHeight();
    const double rowHeight = (height() - top) / 6;
    const double w = width() / 7.0;
    // Index 9 is column 2 of row 1, counting both from 0.
    return QRectF((index % 7) * w, top + (index / 7) * rowHeight, w, rowHeight);
}

void CalendarMonthGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const CalendarContext c = CalendarContext::current();
    const QColor line = Palette::line.resolve(this);
    const double w = width() / 7.0;
    p.setFont(kitFont(11, QFont::Medium));
    p.setPen(Palette::secondaryText.resolve(this));
    // The names come from the first seven days shown, so they follow whichever weekday the weeks
    // start on.
    for (int k = 0; k < 7 && k < m_days.size(); ++k) {
        const QString name = c.locale.dayName(c.dayOf(m_days[k]).dayOfWeek(), m_compact ? QLocale::NarrowFormat : QLocale::ShortFormat);
        p.drawText(QRectF(k * w + (m_compact ? 0 : 8), 0, w - (m_compact ? 0 : 8), headerHeight() - 1),
                   (m_compact ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, name);
    }
    p.fillRect(QRectF(0, headerHeight() - 1, width(), 1), line);
    const QDate monthDay = c.dayOf(m_month);
    const Date now = Date::now();
    struct Fonts {
        QFont time, title;
        std::optional<QFontMetricsF> timeMetrics;
    };
    std::optional<Fonts> fonts; // made at the first event row
    for (int i = 0; i < m_days.size(); ++i) {
        const QRectF cell = cellRect(i);
        const Date day = m_days[i];
        // The year is compared as well as the month; days of neighbouring months get a faded
        // number.
        const bool inMonth = c.dayOf(day).month() == monthDay.month() && c.dayOf(day).year() == monthDay.year();
        const bool chosen = m_selectedDay && c.sameDay(*m_selectedDay, day);
        if (chosen || (m_drag && m_drag->active && m_drag->over == i))
            p.fillRect(cell, Palette::highlightFill.resolve(this));
        p.fillRect(QRectF(cell.left(), cell.top(), 1, cell.height()), line);
        p.fillRect(QRectF(cell.left(), cell.bottom() - 1, cell.width(), 1), line);
        const double pad = m_compact ? 2 : 4;
        const double size = m_compact ? 14 : 13;
        p.save();
        p.setOpacity(inMonth ? 1 : 0.4);
        calendarPieces::paintDayNumber(p, QRectF(cell.left() + pad, cell.top() + pad, 1.9 * size, 1.9 * size), day, size, c, this);
        p.restore();
        const QList<CalendarItem> &items = m_cellItems[i];
        double y = cell.top() + pad + 1.9 * size + 2;
        if (m_compact) {
            // Dots are 5 wide and 8 apart, so n of them take 8n - 3: three take 21 and start 10.5
            // left of the middle.
            double x = cell.center().x() - (std::min<qsizetype>(3, items.size()) * 8 - 3) / 2.0;
            p.setRenderHint(QPainter::Antialiasing);
            for (qsizetype k = 0; k < items.size() && k < 3; ++k) {
                p.setPen(Qt::NoPen);
                p.setBrush(calendarPieces::opaque(items[k].color));
                p.drawEllipse(QRectF(x, y + 0.5, 5, 5));
                x += 8;
            }
            continue;
        }
        const Fit f = fit(cell.height(), int(items.size()));
        if (f.rows > 0 && !fonts) {
            fonts.emplace();
            fonts->time = kitFont(10);
            fonts->title = kitFont(11);
            fonts->timeMetrics.emplace(fonts->time);
        }
        for (int k = 0; k < f.rows; ++k) {
            const CalendarItem &item = items[k];
            const QRectF row(cell.left() + pad, y, cell.width() - 2 * pad, 16);
            if (item.isLong()) {
                calendarPieces::paintAllDayBar(p, row, item, false, this);
            } else {
                p.save();
                if (item.end < now)
                    p.setOpacity(0.55);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(calendarPieces::opaque(item.color));
                p.drawEllipse(QRectF(row.left() + 4, row.center().y() - 3, 6, 6));
                const double secs = item.start.secondsSinceReferenceDate();
                auto known = m_timeTexts.constFind(secs);
                // Events that start at the same moment share one formatted text, and later
                // repaints reuse it.
                if (known == m_timeTexts.constEnd())
                    known = m_timeTexts.insert(secs, calendarFormats::time(item.start, c));
                const QString &time = *known;
                const double tw = fonts->timeMetrics->horizontalAdvance(time);
                const bool struck = item.isDeclinedOrCancelled();
                // The title gets what the time leaves over: a row 120 wide with a time of 30
                // leaves 70. The lower bound of 0 keeps a narrow cell from giving a negative
                // width.
                const QRectF titleRect(row.left() + 14, row.top(), std::max(0.0, row.width() - 14 - tw - 6), row.height());
                calendarPieces::paintTextLine(p, titleRect, item.title, fonts->title, Palette::text.resolve(this), struck);
                calendarPieces::paintTextLine(p, QRectF(row.right() - tw - 4, row.top(), tw + 4, row.height()), time, fonts->time,
                                              Palette::tertiaryText.resolve(this), struck);
                p.restore();
            }
            y += 18;
        }
        if (f.more > 0) {
            p.setFont(kitFont(10, QFont::Medium));
            p.setPen(Palette::secondaryText.resolve(this));
            p.drawText(QRectF(cell.left() + pad + 4, y, cell.width() - 2 * pad, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       localized("%lld more", {QString::number(f.more)}));
        }
    }
}

void CalendarMonthGrid::mousePressEvent(QMouseEvent *e)
{
    const CalendarContext c = CalendarContext::current();
    for (int i = 0; i < m_days.size(); ++i) {
        const QRectF cell = cellRect(i);
        if (!cell.contains(e->position()))
            continue;
        if (!m_compact) {
            // Events counted in the "more" line have no row to hit, so a press there goes to the
            // day.
            const Fit f = fit(cell.height(), int(m_cellItems[i].size()));
            for (int k = 0; k < f.rows; ++k)
                if (rowRect(i, k).contains(e->position())) {
                    // A copy, since a slot connected to selected may call setContent and replace
                    // the list it came from.
                    const CalendarItem item = m_cellItems[i][k];
                    // Noted before selected is emitted, so that the cell size is the one from
                    // before any slot changes the layout.
                    if (e->button() == Qt::LeftButton && item.allowsChanges)
                        m_drag = Drag{item, i, e->position(), cell.size(), false, i};
                    emit selected(item);
                    return;
                }
        }
        const Date day = m_days[i];
        // A press on the day already selected opens it; on another day it only chooses it.
        if (m_selectedDay && c.sameDay(*m_selectedDay, day))
            emit openDay(day);
        else
            emit chooseDay(day);
        return;
    }
}

} // namespace qb

namespace qb {

void CalendarMonthGrid::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_drag || !(e->buttons() & Qt::LeftButton))
        return;
    // Below the system's drag distance this is still a click. Once active, the drag stays so even
    // if the pointer returns to its origin.
    if (!m_drag->active && (e->position() - m_drag->origin).manhattanLength() < QApplication::startDragDistance())
        return;
    m_drag->active = true;
    // Days and weeks crossed, in the cells as they were when the event was
    // picked up: the detail showing up narrows them under the pointer.
    const QPointF moved = e->position() - m_drag->origin;
    // Rounding switches cells at the halfway point: with cells 100 wide, a move of 140 is one
    // column and 160 is two.
    const int across = m_drag->cell.width() > 0 ? int(std::round(moved.x() / m_drag->cell.width())) : 0;
    const int down = m_drag->cell.height() > 0 ? int(std::round(moved.y() / m_drag->cell.height())) : 0;
    // Column and row are held separately, so dragging past the right edge stays in the same week
    // instead of wrapping into the next.
    const int column = std::clamp(m_drag->cellIndex % 7 + across, 0, 6);
    const int row = std::clamp(m_drag->cellIndex / 7 + down, 0, int(m_days.size() / 7) - 1);
    const int over = row * 7 + column < m_days.size() ? row * 7 + column : -1;
    setCursor(Qt::ClosedHandCursor);
    if (over != m_drag->over) {
        m_drag->over = over;
        update();
    }
}

void CalendarMonthGrid::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_drag)
        return;
    // The drag is copied and cleared before anything is emitted, so the slots find the grid no
    // longer dragging.
    const Drag drag = *m_drag;
    m_drag.reset();
    unsetCursor();
    update();
    // A plain click, a drop on the starting day or one outside the days moves nothing. The last
    // check covers days replaced during the drag.
    if (!drag.active || drag.over < 0 || drag.over == drag.cellIndex || drag.over >= m_days.size())
        return;
    const CalendarContext c = CalendarContext::current();
    // Counted between dates, not in hours, so a clock change in between doesn't alter it. Start
    // and end shift by the same number of days.
    const qint64 days = c.dayOf(m_days[drag.cellIndex]).daysTo(c.dayOf(m_days[drag.over]));
    const auto start = c.addingDays(drag.item.start, days);
    const auto end = c.addingDays(drag.item.end, days);
    // If either new time can't be worked out, no move is requested.
    if (start && end)
        emit moveRequested(drag.item, *start, *end);
}

} // namespace qb
