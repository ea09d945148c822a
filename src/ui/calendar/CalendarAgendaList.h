#pragma once

#include "calendar/CalendarItem.h"

#include <QScrollArea>
#include <QUrl>
#include <functional>
#include <optional>

class QLabel;

namespace qb {

// The agenda: the events of the shown days as agenda rows under each day
// that has any, in the order of a month cell (all-day and long ones first).
// A click on a row selects its event; its join button opens the meeting.
class CalendarAgendaList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double dayHeight = 34;
    static constexpr double rowHeight = 66;

    struct Entry {
        Date day;
        std::optional<CalendarItem> item; // none: the day's heading
        double top = 0;
        bool operator==(const Entry &) const = default;
    };

    explicit CalendarAgendaList(std::function<void(const QUrl &)> openURL, QWidget *parent = nullptr);

    void setContent(const QList<Date> &days, const QList<CalendarItem> &items, const std::optional<QString> &selectedID);
    const QList<Entry> &entries() const { return m_entries; }
    // Brings the heading of that day, or of the first later day with events, to the top.
    void scrollToDay(Date day);
    int scrollPosition() const;
    // Where an entry's row lies in the list (tests click there).
    QRectF rowRect(qsizetype entry) const;

signals:
    void selected(const CalendarItem &item);

private:
    friend class AgendaRows;
    std::function<void(const QUrl &)> m_openURL;
    QList<Entry> m_entries;
    std::optional<QString> m_selectedID;
    QWidget *m_rows = nullptr;
    QLabel *m_nothing = nullptr;
};

} // namespace qb
