#pragma once

#include "calendar/CalendarItem.h"

#include <QHash>
#include <QWidget>

namespace qb {

// The month view: six weeks of days under the weekday names, each day with
// as many of its events as fit and a count of the rest (dots when compact).
// Dragging an event that may change to another day moves it there, at the
// same time of day.
class CalendarMonthGrid : public QWidget {
    Q_OBJECT
public:
    explicit CalendarMonthGrid(QWidget *parent = nullptr);

    void setContent(Date month, const QList<CalendarItem> &items, std::optional<Date> selectedDay, bool compact);
    const QList<Date> &days() const { return m_days; }
    // How many rows a cell of that height shows for that many events, and
    // how many are counted under them.
    struct Fit {
        int rows = 0;
        int more = 0;
        bool operator==(const Fit &) const = default;
    };
    static Fit fit(double rowHeight, int items);
    const QList<QList<CalendarItem>> &cellItems() const { return m_cellItems; }
    // Where a day's cell lies, and the row of its `row`th event.
    QRectF cellRect(int index) const;
    QRectF rowRect(int index, int row) const;

signals:
    void chooseDay(Date day);
    void openDay(Date day);
    void selected(const CalendarItem &item);
    // A drag let go on another day: the item's new start and end.
    void moveRequested(const CalendarItem &item, Date start, Date end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double headerHeight() const;

    struct Drag {
        CalendarItem item;
        int cellIndex = 0;
        QPointF origin;
        QSizeF cell; // when it was picked up
        bool active = false;
        int over = -1;
    };
    std::optional<Drag> m_drag;

    Date m_month;
    QList<Date> m_days;
    QList<QList<CalendarItem>> m_cellItems;
    std::optional<Date> m_selectedDay;
    bool m_compact = false;
    QHash<double, QString> m_timeTexts; // by start, for the paints of this content
};

} // namespace qb
