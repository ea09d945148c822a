#pragma once

#include "calendar/CalendarLayout.h"

#include <QWidget>

class QScrollArea;
class QTimer;

namespace qb {

// The day and week view: a header with each day, the all-day bar with
// long events in lanes, and the 24 hours in which timed events are blocks.
// A click selects an event; a double-click on empty time proposes a new
// event at that half-hour. Dragging an event that may change moves it to
// another time or day, dragging its lower edge moves its end, by quarter
// hours; an all-day bar dragged across moves by days.
class CalendarTimeGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double gutter = 54;

    explicit CalendarTimeGrid(QWidget *parent = nullptr);

    void setContent(const QList<Date> &days, const QList<CalendarItem> &items, double hourHeight, bool showsDayNames,
                    const std::optional<QString> &selectedID);
    const QList<Date> &days() const { return m_days; }

    // The hour the grid scrolls to: 8, or the hour before now on a shown
    // today (0 to 18), or the earliest timed event's hour when earlier.
    static int startHour(const QList<Date> &days, const QList<CalendarItem> &items, Date now, const CalendarContext &calendar);
    // The start a double-click proposes: the half-hour at or before `y`.
    static Date proposedStart(Date day, double y, double hourHeight, const CalendarContext &calendar);
    // Where a placed event is drawn in a column of that width, over `span`
    // columns of its cluster from its own.
    static QRectF blockRect(const CalendarLayout::Placed &placed, double columnWidth, double hourHeight, int span = 1);
    // How many columns each placed event of a day spans: its own and those
    // to its right that no other event of the day holds while it lasts.
    static QList<int> spans(const QList<CalendarLayout::Placed> &day);
    // What the tip over a block says: its title, time and place.
    static QString blockTip(const CalendarItem &item, const CalendarContext &calendar);
    static int allDayHeight(int lanes) { return std::max(24, 22 * lanes + 6); }
    static QString hourLabel(int hour, const CalendarContext &calendar);
    // Where a drag by `dy` points leaves a timed item: moved to `day` at its
    // clock time plus the quarter hours crossed (kept within that day), or,
    // when `resizes`, with only its end moved (a quarter hour at least).
    static DateInterval dragged(const CalendarItem &item, Date day, double dy, bool resizes, double hourHeight, const CalendarContext &calendar);

    // The laid-out content (tests and the benchmark look at it).
    const QList<CalendarLayout::Lane> &lanes() const { return m_lanes; }
    const QList<QList<CalendarLayout::Placed>> &placed() const { return m_placed; }
    int scrollPosition() const;
    QWidget *allDayRow() const { return m_allDay; }

signals:
    void selected(const CalendarItem &item);
    void createRequested(Date start);
    // A drag let go: the item's new start and end.
    void moveRequested(const CalendarItem &item, Date start, Date end);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class TimeGridCanvas;
    friend class TimeGridHeader;
    friend class TimeGridAllDay;
    void scrollToStart();
    int spanOf(int day, const CalendarLayout::Placed &placed) const;
    double columnWidth() const;

    QList<Date> m_days;
    QList<CalendarItem> m_items;
    double m_hourHeight = 64;
    bool m_showsDayNames = true;
    std::optional<QString> m_selectedID;
    QList<CalendarLayout::Lane> m_lanes;
    int m_laneCount = 0;
    QList<QList<CalendarLayout::Placed>> m_placed;
    QList<QList<int>> m_spans;
    QWidget *m_header = nullptr;
    QWidget *m_allDay = nullptr;
    QWidget *m_line = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_canvas = nullptr;
    QTimer *m_minute = nullptr;
    std::optional<Date> m_scrolledFor;
};

} // namespace qb
