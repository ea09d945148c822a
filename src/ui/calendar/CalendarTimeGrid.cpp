/*
 * Shows days as columns over 24 hour rows, with day names and an all-day row above, and turns
 * mouse gestures into signals. setContent() works out the lanes, the placed blocks and their
 * spans; the header, all-day row and canvas read these through their m_grid pointer when they
 * paint or look up a position. They share columnWidth(), which keeps their columns in line.
 * Dragging or resizing an event changes nothing in the grid's own data: the new times go out with
 * moveRequested(), and the blocks move once setContent() brings them back.
 */
#include "ui/calendar/CalendarTimeGrid.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace qb {

// The header row: the zone's abbreviation, then each day's name and number.
class TimeGridHeader : public QWidget {
public:
    // The factor 1.9 matches the box paintEvent() gives the day number. If scaled(15) is 15, the
    // height is 29 + 14 = 43.
    explicit TimeGridHeader(CalendarTimeGrid *grid) : QWidget(grid), m_grid(grid) { setFixedHeight(int(std::ceil(scaled(15) * 1.9)) + 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const CalendarContext c = CalendarContext::current();
        p.setFont(kitFont(10));
        p.setPen(Palette::tertiaryText.resolve(this));
        // An abbreviation can change with daylight saving, so it is asked for the present moment,
        // not for the days on view.
        const QString zone = c.zone.abbreviation(QDateTime::currentDateTimeUtc());
        p.drawText(QRectF(0, 0, CalendarTimeGrid::gutter, height()), Qt::AlignCenter, zone);
        const double w = m_grid->columnWidth();
        for (int i = 0; i < m_grid->m_days.size(); ++i) {
            const Date day = m_grid->m_days[i];
            const QRectF cell(CalendarTimeGrid::gutter + i * w, 0, w, height());
            p.fillRect(QRectF(cell.left(), 0, 1, height()), Palette::line.resolve(this));
            const bool today = c.sameDay(day, Date::now());
            QFont f = kitFont(13, today ? QFont::DemiBold : QFont::Normal);
            p.setFont(f);
            p.setPen(today ? Palette::text.resolve(this) : Palette::secondaryText.resolve(this));
            const QString name = c.locale.dayName(c.dayOf(day).dayOfWeek(), QLocale::ShortFormat);
            // The number follows the name, so its place depends on the measured width: a name 24
            // wide puts it 8 + 24 + 5 = 37 from the column's left edge.
            const qreal nameWidth = QFontMetricsF(f).horizontalAdvance(name);
            p.drawText(QRectF(cell.left() + 8, 0, nameWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            calendarPieces::paintDayNumber(p, QRectF(cell.left() + 8 + nameWidth + 5, 0, 1.9 * scaled(15), height()), day, scaled(15), c, this);
        }
    }

private:
    CalendarTimeGrid *m_grid;
};

// The all-day row: long events in lanes over their days.
class TimeGridAllDay : public QWidget {
public:
    explicit TimeGridAllDay(CalendarTimeGrid *grid) : QWidget(grid), m_grid(grid) {}

    // Serves both painting and hit testing. Both end days are included: with columns 100 wide,
    // days 1 to 2 in lane 1 give x = gutter + 102, y = 25 and a width of 196.
    QRectF barRect(const CalendarLayout::Lane &lane) const
    {
        const double w = m_grid->columnWidth();
        return QRectF(CalendarTimeGrid::gutter + lane.firstDay * w + 2, lane.lane * 22 + 3, (lane.lastDay - lane.firstDay + 1) * w - 4, 19);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(kitFont(10));
        p.setPen(Palette::tertiaryText.resolve(this));
        p.drawText(QRectF(0, 0, CalendarTimeGrid::gutter, height()), Qt::AlignCenter, localized("All day"));
        for (const auto &lane : m_grid->m_lanes)
            calendarPieces::paintAllDayBar(p, barRect(lane), lane.item, m_grid->m_selectedID == lane.item.id(), this);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        for (const auto &lane : m_grid->m_lanes)
            if (barRect(lane).contains(e->position())) {
                // The drag takes its own copy of the item and the column width before selected()
                // goes out, as a slot may change the layout or the lanes.
                if (e->button() == Qt::LeftButton && lane.item.allowsChanges)
                    m_drag = Drag{lane.item, e->position(), m_grid->columnWidth(), 0};
                emit m_grid->selected(lane.item);
                return;
            }
    }

    // A bar dragged across moves its event by the days crossed.
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Written as a negated comparison, so a width of zero or NaN is turned away before the
        // division below.
        if (!m_drag || !(e->buttons() & Qt::LeftButton) || !(m_drag->columnWidth > 0))
            return;
        // Rounding makes the event jump a day at the middle of a column: 70 pixels across columns
        // of 80 is 0.875, so one day.
        const int days = int(std::round((e->position().x() - m_drag->origin.x()) / m_drag->columnWidth));
        const int count = int(m_grid->m_days.size());
        const int shift = std::clamp(days, -count, count);
        if (shift != m_drag->days) {
            m_drag->days = shift;
            setCursor(Qt::ClosedHandCursor);
        }
    }

    // Asks for the move when the button comes up. The bar itself has stayed in place until now;
    // only the cursor showed the drag.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !m_drag)
            return;
        const Drag drag = *m_drag;
        // Cleared before the signal, so a slot that runs further events does not meet a drag that
        // is already over.
        m_drag.reset();
        unsetCursor();
        // Less than half a column crossed is a plain click, and the press has already selected the
        // event.
        if (drag.days == 0)
            return;
        const CalendarContext c = CalendarContext::current();
        const auto start = c.addingDays(drag.item.start, drag.days);
        const auto end = c.addingDays(drag.item.end, drag.days);
        // Both ends move by the same number of days; if the calendar has no answer for either, no
        // move is requested.
        if (start && end)
            emit m_grid->moveRequested(drag.item, *start, *end);
    }

private:
    struct Drag {
        CalendarItem item;
        QPointF origin;
        double columnWidth = 0; // when it was picked up
        // Signed: negative is to the left.
        int days = 0;
    };

    CalendarTimeGrid *m_grid;
    std::optional<Drag> m_drag;
};

// The hours: rows, day columns, event blocks and the line of now.
class TimeGridCanvas : public QWidget {
public:
    // Without tracking, move events would arrive only with a button held, and the resize cursor
    // could not appear on hovering.
    explicit TimeGridCanvas(CalendarTimeGrid *grid) : QWidget(grid), m_grid(grid) { setMouseTracking(true); }

    QSize sizeHint() const override { return QSize(400, int(24 * m_grid->m_hourHeight)); }

protected:
    bool event(QEvent *event) override
    {
        // Tips are looked up by block, not set on the widget, so the text follows the pointer and
        // vanishes over empty space.
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            int day = -1;
            if (const auto *placed = hit(help->pos(), &day))
                QToolTip::showText(help->globalPos(), plainToolTip(CalendarTimeGrid::blockTip(placed->item, CalendarContext::current())), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const CalendarContext c = CalendarContext::current();
        const double h = m_grid->m_hourHeight;
        const QColor line = Palette::line.resolve(this);
        p.setFont(kitFont(10));
        for (int hour = 0; hour < 24; ++hour) {
            const double y = hour * h;
            // The slack of 8 is for the labels, which reach 6 pixels above their own hour line.
            if (y > event->rect().bottom() + 8 || y + h < event->rect().top() - 8)
                continue;
            p.fillRect(QRectF(CalendarTimeGrid::gutter, y, width() - CalendarTimeGrid::gutter, 1), line);
            p.setPen(Palette::tertiaryText.resolve(this));
            // Midnight's label is not raised, as the widget's top edge would cut it off.
            p.drawText(QRectF(0, y - (hour == 0 ? 0 : 6), 46, 14), Qt::AlignRight | Qt::AlignTop, CalendarTimeGrid::hourLabel(hour, c));
        }
        const double w = m_grid->columnWidth();
        const Date now = Date::now();
        for (int i = 0; i < m_grid->m_days.size(); ++i) {
            const double x = CalendarTimeGrid::gutter + i * w;
            p.fillRect(QRectF(x, 0, 1, height()), line);
            if (i >= m_grid->m_placed.size())
                continue;
            for (const auto &placed : m_grid->m_placed[i]) {
                // blockRect() knows nothing of the day, so its result is shifted to the day's
                // column.
                QRectF r = CalendarTimeGrid::blockRect(placed, w, h, m_grid->spanOf(i, placed)).translated(x, 0);
                if (!r.intersects(event->rect()))
                    continue;
                calendarPieces::paintEventBlock(p, r, placed.item, m_grid->m_selectedID == placed.item.id(), placed.item.end < now, this, &c);
            }
            if (c.sameDay(m_grid->m_days[i], now)) {
                const double minutes = now.secondsSince(c.startOfDay(m_grid->m_days[i])) / 60;
                // The line is 2 pixels tall, so 1 is taken off to centre it: 570 minutes at 48 per
                // hour is 456, painted from 455 to 457. It comes after the day's blocks so that it
                // lies over them.
                const double y = minutes / 60 * h - 1;
                const QColor gold = QColor::fromRgbF(245 / 255.0f, 180 / 255.0f, 0);
                p.setRenderHint(QPainter::Antialiasing);
                p.fillRect(QRectF(x, y, w, 2), gold);
                p.setPen(Qt::NoPen);
                p.setBrush(gold);
                p.drawEllipse(QRectF(x - 4.5, y + 1 - 4.5, 9, 9));
            }
        }
        if (m_drag && m_drag->active)
            paintPreview(p, c);
    }

    // Finds the block under a position. dayIndex is filled in even when nothing is hit and may lie
    // outside the days, so callers check it. The result points into m_placed and is good only
    // until the next setContent().
    const CalendarLayout::Placed *hit(QPointF pos, int *dayIndex) const
    {
        const double w = m_grid->columnWidth();
        // floor() matters left of the columns: 10 pixels into the gutter at a width of 100 gives
        // -1, where a plain cast would give 0, the first day.
        const int i = int(std::floor((pos.x() - CalendarTimeGrid::gutter) / w));
        if (dayIndex)
            *dayIndex = i;
        if (i < 0 || i >= m_grid->m_placed.size())
            return nullptr;
        const double x = CalendarTimeGrid::gutter + i * w;
        for (const auto &placed : m_grid->m_placed[i])
            if (CalendarTimeGrid::blockRect(placed, w, m_grid->m_hourHeight, m_grid->spanOf(i, placed)).translated(x, 0).contains(pos))
                return &placed;
        return nullptr;
    }

    // Near the lower edge of a block that is tall enough to have one.
    bool onLowerEdge(const CalendarLayout::Placed &placed, int day, QPointF pos) const
    {
        const QRectF r = CalendarTimeGrid::blockRect(placed, m_grid->columnWidth(), m_grid->m_hourHeight, m_grid->spanOf(day, placed))
                             .translated(CalendarTimeGrid::gutter + day * m_grid->columnWidth(), 0);
        // Expects a position already inside the block, as it does not test for one below it.
        // Blocks under 20 tall have no resize edge and can only be moved.
        return r.height() >= 20 && r.bottom() - pos.y() <= 5;
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        int day = -1;
        const auto *placed = hit(e->position(), &day);
        if (!placed)
            return;
        // The drag starts inactive and takes all it needs from the block before selected() is
        // emitted, since a setContent() in a slot would clear the list the pointer leads into.
        if (e->button() == Qt::LeftButton && placed->item.allowsChanges)
            m_drag = Drag{placed->item, day, e->position(), m_grid->columnWidth(), onLowerEdge(*placed, day, e->position()), false, {}};
        emit m_grid->selected(placed->item);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        // With no drag under way this is hovering, and only the cursor changes, to announce the
        // resize edge of events that may be changed.
        if (!m_drag || !(e->buttons() & Qt::LeftButton)) {
            int day = -1;
            const auto *placed = hit(e->position(), &day);
            if (placed && placed->item.allowsChanges && onLowerEdge(*placed, day, e->position()))
                setCursor(Qt::SizeVerCursor);
            else
                unsetCursor();
            return;
        }
        // Small wobbles during a click do not count. Once active, the drag stays so even when the
        // pointer comes back to its origin.
        if (!m_drag->active && (e->position() - m_drag->origin).manhattanLength() < QApplication::startDragDistance())
            return;
        m_drag->active = true;
        // Days crossed, in the columns as they were when the event was picked
        // up: the detail showing up narrows them under the pointer.
        const int count = int(m_grid->m_days.size());
        const double w = m_drag->columnWidth;
        const double across = w > 0 ? std::round((e->position().x() - m_drag->origin.x()) / w) : 0;
        // A resize stays in its column. A move is held within the days shown: picked up in column
        // 3 of 5 and taken 4 columns right, it ends in column 4.
        const int column = m_drag->resizes ? m_drag->day : int(std::clamp(m_drag->day + across, 0.0, double(std::max(0, count - 1))));
        // setContent() may have brought fewer days since the press, so the column is checked
        // before it is used as an index.
        if (column < 0 || column >= count)
            return;
        // Counted from the day it starts on: the part picked up may be the next day's.
        const CalendarContext c = CalendarContext::current();
        // Say an event runs from Monday 22:00 to Tuesday 2:00 and its Tuesday part is dragged one
        // column right. The difference of 1 is added to Monday and gives Tuesday; taking the
        // column's own day would move it by two.
        const Date day = c.addingDays(c.startOfDay(m_drag->item.start), column - m_drag->day).value_or(m_grid->m_days[column]);
        // Worked out afresh from the untouched item and the whole distance each time, so the
        // rounding of single steps does not add up.
        m_drag->proposed = CalendarTimeGrid::dragged(m_drag->item, day, e->position().y() - m_drag->origin.y(), m_drag->resizes,
                                                     m_grid->m_hourHeight, c);
        setCursor(m_drag->resizes ? Qt::SizeVerCursor : Qt::ClosedHandCursor);
        update();
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !m_drag)
            return;
        const Drag drag = *m_drag;
        m_drag.reset();
        unsetCursor();
        update();
        // An event dragged away and back to its old times asks for nothing.
        if (drag.active && (drag.proposed.start != drag.item.start || drag.proposed.end != drag.item.end))
            emit m_grid->moveRequested(drag.item, drag.proposed.start, drag.proposed.end);
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        int day = -1;
        // Only empty space in a real day column creates an event; hit() has set day even though it
        // found no block.
        if (hit(e->position(), &day) || day < 0 || day >= m_grid->m_days.size())
            return;
        emit m_grid->createRequested(CalendarTimeGrid::proposedStart(m_grid->m_days[day], e->position().y(), m_grid->m_hourHeight,
                                                                     CalendarContext::current()));
    }

private:
    // Where the dragged event would land, over the grid.
    void paintPreview(QPainter &p, const CalendarContext &c)
    {
        // Draws in the column of the proposed start alone; if that day is not on view, nothing is
        // drawn.
        const DateInterval at = m_drag->proposed;
        for (int i = 0; i < m_grid->m_days.size(); ++i) {
            if (!c.sameDay(m_grid->m_days[i], at.start))
                continue;
            CalendarItem moved = m_drag->item;
            moved.start = at.start;
            moved.end = at.end;
            const double from = at.start.secondsSince(c.startOfDay(at.start)) / 60;
            // Cut at midnight: two hours from 23:00 run from 1380 to 1440, not 1500. Column 0 of 1
            // gives the preview the full width of the day.
            const CalendarLayout::Placed placed{moved, from, std::min(24 * 60.0, from + at.duration() / 60), 0, 1};
            const double w = m_grid->columnWidth();
            p.save();
            p.setOpacity(0.85);
            calendarPieces::paintEventBlock(p, CalendarTimeGrid::blockRect(placed, w, m_grid->m_hourHeight).translated(CalendarTimeGrid::gutter + i * w, 0),
                                            moved, true, false, this);
            p.restore();
            return;
        }
    }

    struct Drag {
        CalendarItem item;
        int day = 0; // the column it was picked up in
        QPointF origin;
        double columnWidth = 0; // when it was picked up
        bool resizes = false;
        bool active = false; // moved past the drag distance
        // Where the event would go if released now; paintPreview() draws it and
        // mouseReleaseEvent() sends it.
        DateInterval proposed;
    };

    CalendarTimeGrid *m_grid;
    // Empty unless the left button went down on an event that allows changes.
    std::optional<Drag> m_drag;
};

CalendarTimeGrid::CalendarTimeGrid(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new TimeGridHeader(this);
    column->addWidget(m_header);
    auto *headerLine = new QWidget(this);
    headerLine->setFixedHeight(1);
    headerLine->setAutoFillBackground(true);
    setGround(headerLine, Palette::line);
    column->addWidget(headerLine);
    m_allDay = new TimeGridAllDay(this);
    m_allDay->setFixedHeight(allDayHeight(0));
    column->addWidget(m_allDay);
    m_line = new QWidget(this);
    m_line->setFixedHeight(1);
    m_line->setAutoFillBackground(true);
    setGround(m_line, Palette::line);
    column->addWidget(m_line);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_canvas = new TimeGridCanvas(this);
    // This moves the canvas under the scroll area's viewport, which is why it reaches the grid
    // through m_grid and not through its parent.
    m_scroll->setWidget(m_canvas);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches the background fill on.
    m_canvas->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // Repaints the canvas each minute to move the line of now. setContent() starts it only while
    // today is among the days.
    m_minute = new QTimer(this);
    m_minute->setInterval(60 * 1000);
    connect(m_minute, &QTimer::timeout, m_canvas, qOverload<>(&QWidget::update));
}

// Measured on the scroll area's viewport, which leaves out a vertical scroll bar's width, so the
// rows above line up with the canvas. Falls back to the grid's own width until m_scroll exists,
// and counts at least one day to avoid dividing by zero.
double CalendarTimeGrid::columnWidth() const
{
    const double available = std::max(0.0, double(m_scroll ? m_scroll->viewport()->width() : width()) - gutter);
    return available / std::max<qsizetype>(1, m_days.size());
}

void CalendarTimeGrid::setContent(const QList<Date> &days, const QList<CalendarItem> &items, double hourHeight, bool showsDayNames,
                                  const std::optional<QString> &selectedID)
{
    // Compared before m_days is overwritten. New items for the same first day leave the scroll
    // position as the user set it.
    const bool firstDayMoved = m_days.isEmpty() || days.isEmpty() || m_days.first() != days.first();
    m_days = days;
    m_items = items;
    m_hourHeight = hourHeight;
    m_showsDayNames = showsDayNames;
    m_selectedID = selectedID;
    const CalendarContext c = CalendarContext::current();
    QList<CalendarItem> longOnes;
    for (const auto &i : items)
        if (i.isLong())
            longOnes.append(i);
    m_lanes = CalendarLayout::lanes(longOnes, days, c);
    m_laneCount = 0;
    // Lanes count from 0, so the highest one plus 1 is the number of rows needed.
    for (const auto &l : m_lanes)
        m_laneCount = std::max(m_laneCount, l.lane + 1);
    // m_placed and m_spans are filled in step, one list per day in the same order; spanOf() relies
    // on equal indexes.
    m_placed.clear();
    m_spans.clear();
    for (Date d : days) {
        m_placed.append(CalendarLayout::columns(items, d, c, 20));
        m_spans.append(spans(m_placed.last()));
    }
    m_header->setVisible(showsDayNames);
    m_allDay->setFixedHeight(allDayHeight(m_laneCount));
    // Equal minimum and maximum fix the height, as the resizable scroll area would otherwise
    // stretch the canvas.
    m_canvas->setMinimumHeight(int(24 * hourHeight));
    m_canvas->setMaximumHeight(int(24 * hourHeight));
    bool today = false;
    for (Date d : days)
        today = today || c.sameDay(d, Date::now());
    if (today)
        m_minute->start();
    else
        m_minute->stop();
    m_header->update();
    m_allDay->update();
    m_canvas->update();
    // Put off to the event loop so that the new heights can be laid out first. A hidden grid is
    // left to showEvent().
    if (firstDayMoved && isVisible())
        QTimer::singleShot(0, this, [this] { scrollToStart(); });
}

void CalendarTimeGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { scrollToStart(); });
}

void CalendarTimeGrid::scrollToStart()
{
    const int hour = std::max(0, startHour(m_days, m_items, Date::now(), CalendarContext::current()));
    m_scroll->verticalScrollBar()->setValue(int(hour * m_hourHeight));
}

int CalendarTimeGrid::scrollPosition() const { return m_scroll->verticalScrollBar()->value(); }

// Picks the hour to scroll to: 8, or the hour before now when today is shown, and earlier if an
// event starts earlier.
int CalendarTimeGrid::startHour(const QList<Date> &days, const QList<CalendarItem> &items, Date now, const CalendarContext &calendar)
{
    int preferred = 8;
    for (Date d : days)
        if (calendar.sameDay(d, now))
            preferred = std::clamp(calendar.timeOf(now).hour() - 1, 0, 18);
    std::optional<int> earliest;
    for (const auto &i : items)
        if (!i.isLong()) {
            const int h = calendar.timeOf(i.start).hour();
            earliest = earliest ? std::min(*earliest, h) : h;
        }
    // Events only pull the start forward: with 8 preferred, a first event at 6 gives 6, one at 10
    // leaves 8.
    return earliest && *earliest < preferred ? *earliest : preferred;
}

Date CalendarTimeGrid::proposedStart(Date day, double y, double hourHeight, const CalendarContext &calendar)
{
    // Rounds down to the half hour clicked in: y = 500 at 48 per hour is minute 625, which becomes
    // 600, or 10:00.
    const double minute = std::floor(y / hourHeight * 60 / 30) * 30;
    return calendar.startOfDay(day).addingSeconds(std::max(0.0, minute) * 60);
}

// Counts how many columns each block may fill, in the order of the input. With three columns, a
// block in column 1 from 10:00 to 11:00 gets 2 if column 2 is only taken from 9:00 to 10:00, since
// touching ends do not overlap.
QList<int> CalendarTimeGrid::spans(const QList<CalendarLayout::Placed> &day)
{
    QList<int> out;
    out.reserve(day.size());
    for (const auto &p : day) {
        int span = 1;
        // The columns to the right that nothing holds while this block lasts.
        for (int column = p.column + 1; column < p.columns; ++column) {
            const bool taken = std::any_of(day.begin(), day.end(), [&](const CalendarLayout::Placed &q) {
                return q.column == column && q.startMinute < p.endMinute && p.startMinute < q.endMinute;
            });
            // A block widens only without a gap, so free columns beyond a taken one do not count.
            if (taken)
                break;
            ++span;
        }
        out.append(span);
    }
    return out;
}

int CalendarTimeGrid::spanOf(int day, const CalendarLayout::Placed &placed) const
{
    if (day < 0 || day >= m_placed.size() || day >= m_spans.size())
        return 1;
    // The index comes from the element's address, so placed must be a reference into m_placed[day]
    // itself; a copy would not do.
    const qsizetype index = &placed - m_placed[day].constData();
    return index >= 0 && index < m_spans[day].size() ? m_spans[day][index] : 1;
}

// Gives the rectangle relative to the day's column. With a column 106 wide, 48 per hour and 9:00
// to 10:00 in column 1 of 2, the share is 50, so x = 52, y = 433, width 48 and height 46. Short
// events are still 16 tall.
QRectF CalendarTimeGrid::blockRect(const CalendarLayout::Placed &p, double columnWidth, double hourHeight, int span)
{
    // Side by side however narrow the column: a block never covers another
    // (a narrow one shows less of its title, and its tip tells the rest).
    const double height = std::max(16.0, (p.endMinute - p.startMinute) / 60 * hourHeight - 2);
    const double top = p.startMinute / 60 * hourHeight + 1;
    const double share = (columnWidth - 6) / std::max(1, p.columns);
    // The span is held to the columns that remain: in column 1 of 3 it can be 2 at most.
    const double width = std::max(10.0, share * std::clamp(span, 1, std::max(1, p.columns - p.column)) - 2);
    return QRectF(p.column * share + 2, top, width, height);
}

DateInterval CalendarTimeGrid::dragged(const CalendarItem &item, Date day, double dy, bool resizes, double hourHeight,
                                       const CalendarContext &calendar)
{
    // Snaps the distance, not the time, to quarters of an hour: 26 pixels at 48 per hour is 2.17,
    // so 2 quarters. An event at 9:10 lands on 9:40.
    const double quarters = hourHeight > 0 && std::isfinite(dy) ? std::round(dy / hourHeight * 4) : 0;
    const double moved = std::clamp(quarters, -4.0 * 24, 4.0 * 24) * 15 * 60;
    const double length = std::max(0.0, item.end.secondsSince(item.start));
    // Only the end moves, and it stays at least 15 minutes after the start: 9:00 to 10:00 pulled
    // up by six quarters ends at 9:15.
    if (resizes)
        return {item.start, std::max(item.start.addingSeconds(15 * 60), item.end.addingSeconds(moved))};
    // By the clock: a move to a day with a clock change keeps the time of day.
    const QTime from = calendar.timeOf(item.start);
    // The start stays within the chosen day, from 0:00 to 23:45, however far the pointer goes.
    const int minute = int(std::clamp(from.hour() * 60 + from.minute() + moved / 60, 0.0, 24 * 60.0 - 15));
    const Date start = calendar.at(calendar.dayOf(day), QTime(minute / 60, minute % 60, from.second())).value_or(item.start);
    // The length is kept in seconds, so the end may fall on the next day.
    return {start, start.addingSeconds(length)};
}

QString CalendarTimeGrid::blockTip(const CalendarItem &item, const CalendarContext &calendar)
{
    QStringList lines{item.title, item.timeText(calendar)};
    const auto link = item.meetingLink();
    // A meeting link's service takes the place of the location when the event has both.
    const QString place = link ? link->service : item.location.value_or(QString());
    if (!place.trimmed().isEmpty())
        lines << place;
    return lines.join(QLatin1Char('\n'));
}

QString CalendarTimeGrid::hourLabel(int hour, const CalendarContext &calendar)
{
    // The formatter needs a full moment, so the next time the clock shows this hour is used; its
    // date does not matter for the label.
    const auto at = calendar.nextTime(Date::now(), QTime(hour, 0));
    return calendarFormats::hour(at.value_or(Date::now()), calendar);
}

} // namespace qb
