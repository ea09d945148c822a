#pragma once

#include "mail/model/LaterDates.h"
#include "platform/base/Date.h"

#include <QDialog>

#include <functional>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace qb {

// The small sheet for picking a day and a time for something to happen
// later (snoozing, sending later). It knows nothing of mail: its caller gives
// the heading, the confirming button's label and what to do with the date.
class LaterTimeSheet : public QDialog
{
    Q_OBJECT
public:
    LaterTimeSheet(const QString &title, const QString &action, std::function<void(Date)> pick,
                   QWidget *parent = nullptr, const LaterCalendar &calendar = {}, std::optional<Date> now = std::nullopt);

    // The first standard choice that falls tomorrow, else an hour from now.
    static Date defaultDate(Date now, const LaterCalendar &calendar);

    Date date() const { return m_date; }
    void setDate(Date date);
    QString summary() const;
    bool canConfirm() const;
    QPushButton *confirmButton() const { return m_confirm; }

private:
    void rebuild();
    void confirm();

    std::function<void(Date)> m_pick;
    LaterCalendar m_calendar;
    std::optional<Date> m_fixedNow;
    Date m_date;
    Date m_builtAt;
    QCalendarWidget *m_day = nullptr;
    QTimeEdit *m_time = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_confirm = nullptr;
    bool m_updating = false;
};

} // namespace qb
