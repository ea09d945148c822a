/*
 * Lets the user choose a moment and hands it to a callback. The choice lives in m_date: rebuild()
 * writes it into the calendar, the time field, the summary and the confirm button, and an edit in
 * either field flows back into m_date through its change handler, which calls rebuild() again. The
 * m_updating flag keeps rebuild()'s own writes from being taken for edits. confirm() passes m_date
 * on and closes the dialog.
 */
#include "ui/later/LaterTimeSheet.h"

#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/WheelGuard.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Gives the wall-clock time in the calendar's zone, so that day comparisons follow that zone and
// not the machine's. At UTC+2, 23:30 UTC on the 4th is 01:30 on the 5th.
QDateTime local(Date date, const LaterCalendar &calendar)
{
    return date.toDateTime().toTimeZone(calendar.timeZone);
}

} // namespace

Date LaterTimeSheet::defaultDate(Date now, const LaterCalendar &calendar)
{
    // Tomorrow is the next calendar day, not 24 hours on: at 23:50 on the 4th it is the 5th, which
    // starts ten minutes later.
    const QDate tomorrow = local(now, calendar).date().addDays(1);
    for (const LaterDates::Choice &choice : LaterDates::choices(now, calendar))
        if (local(choice.date, calendar).date() == tomorrow)
            return choice.date;
    return now.addingSeconds(3600);
}

LaterTimeSheet::LaterTimeSheet(const QString &title, const QString &action, std::function<void(Date)> pick,
                               QWidget *parent, const LaterCalendar &calendar, std::optional<Date> now)
    : QDialog(parent), m_pick(std::move(pick)), m_calendar(calendar), m_fixedNow(now)
{
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(kitFont(13, QFont::Bold));
    column->addWidget(heading);

    m_day = new QCalendarWidget(this);
    m_day->setAccessibleName(tr("Date"));
    m_day->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_day->setGridVisible(false);
    // The calendar in the sheet's own colours, not the toolkit's blue bar
    // and red weekends.
    const QColor ink = Palette::text.resolve(this);
    m_day->setStyleSheet(QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: transparent; }"
                                        "QCalendarWidget QToolButton { color: %1; background: transparent; border: none;"
                                        " font-weight: 600; padding: 2px 6px; }"
                                        "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }")
                             .arg(ink.name()));
    QTextCharFormat weekend = m_day->weekdayTextFormat(Qt::Monday);
    m_day->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_day->setWeekdayTextFormat(Qt::Sunday, weekend);
    // The arrow buttons are found by names internal to Qt's calendar, so the lookup may give null;
    // the arrows then keep their stock icons.
    if (auto *previous = m_day->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setIcon(QIcon());
        previous->setText(QStringLiteral("‹"));
        previous->setAccessibleName(tr("Previous Month"));
    }
    if (auto *next = m_day->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(QIcon());
        next->setText(QStringLiteral("›"));
        next->setAccessibleName(tr("Next Month"));
    }
    // Every week of the month in view: the sheet grows round the calendar
    // rather than cut its last row when the summary below wraps.
    m_day->ensurePolished();
    m_day->setMinimumHeight(m_day->sizeHint().height());
    column->addWidget(m_day);

    auto *timeRow = new QHBoxLayout;
    auto *timeLabel = new QLabel(tr("Time"), this);
    timeLabel->setTextFormat(Qt::PlainText);
    timeLabel->setFont(kitFont(13));
    m_time = new QTimeEdit(this);
    WheelGuard::guard(m_time);
    m_time->setDisplayFormat(m_calendar.locale.timeFormat(QLocale::ShortFormat));
    m_time->setAccessibleName(tr("Time"));
    timeLabel->setBuddy(m_time);
    timeRow->addWidget(timeLabel);
    timeRow->addWidget(m_time);
    timeRow->addStretch(1);
    column->addLayout(timeRow);

    auto *bottom = new QHBoxLayout;
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(kitFont(12));
    m_summary->setWordWrap(true);
    QPalette muted = m_summary->palette();
    muted.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    m_summary->setPalette(muted);
    bottom->addWidget(m_summary);
    bottom->addStretch(1);
    auto *cancel = new PillButton(tr("Cancel"), this);
    m_confirm = new PillButton(action, this, true);
    m_confirm->setDefault(true);
    m_confirm->setAutoDefault(true);
    bottom->addWidget(cancel);
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &LaterTimeSheet::confirm);
    // Setting the minimum date or the selection in rebuild() can emit this signal too. Without the
    // check, a half-updated pair of fields would overwrite m_date.
    connect(m_day, &QCalendarWidget::selectionChanged, this, [this] {
        if (m_updating)
            return;
        // The time field is filled to the minute, so an edit drops the seconds of m_date: 10:20:45
        // becomes 10:20:00 on the newly picked day.
        QDateTime when(m_day->selectedDate(), m_time->time(), m_calendar.timeZone);
        m_date = Date::fromDateTime(when);
        rebuild();
    });
    connect(m_time, &QTimeEdit::timeChanged, this, [this](QTime time) {
        if (m_updating)
            return;
        QDateTime when(m_day->selectedDate(), time, m_calendar.timeZone);
        m_date = Date::fromDateTime(when);
        rebuild();
    });

    // Worked out once, when the sheet is made.
    m_date = defaultDate(m_fixedNow.value_or(Date::now()), m_calendar);
    // Needs the calendar, time field, summary and confirm button to exist, so it stays at the end
    // of the constructor.
    rebuild();
}

void LaterTimeSheet::setDate(Date date)
{
    // Stored as given, not moved into range. For a past date the calendar shows its earliest day,
    // while m_date stays in the past and the confirm button is off.
    m_date = date;
    rebuild();
}

QString LaterTimeSheet::summary() const
{
    return m_summary->text();
}

bool LaterTimeSheet::canConfirm() const
{
    return m_confirm->isEnabled();
}

void LaterTimeSheet::rebuild()
{
    // One moment serves the whole pass, so the earliest choice, the summary and the button's state
    // agree with each other.
    m_builtAt = m_fixedNow.value_or(Date::now());
    // Nothing earlier than a minute from now can be chosen.
    const QDateTime earliest = local(m_builtAt.addingSeconds(60), m_calendar);
    const QDateTime chosen = local(m_date, m_calendar);
    m_updating = true;
    if (m_day->minimumDate() != earliest.date()) {
        m_day->setMinimumDate(earliest.date());
        // The days that can't be chosen look it: the calendar would draw
        // them like any other.
        QTextCharFormat past;
        past.setForeground(Palette::tertiaryText.resolve(this));
        // A null date clears the formats of all dates, so days greyed for an earlier minimum don't
        // stay grey.
        m_day->setDateTextFormat(QDate(), QTextCharFormat());
        // A month page shows at most six rows of seven days, so going back 42 days covers the past
        // days in view.
        for (QDate d = earliest.date().addDays(-42); d < earliest.date(); d = d.addDays(1))
            m_day->setDateTextFormat(d, past);
    }
    m_day->setSelectedDate(chosen.date());
    m_time->setTime(QTime(chosen.time().hour(), chosen.time().minute()));
    // Only the earliest day has a lower limit, cut to the whole minute. At 14:04:30 the earliest
    // moment is 14:05:30 and the limit 14:05, still 30 seconds ahead.
    m_time->setMinimumTime(chosen.date() == earliest.date() ? QTime(earliest.time().hour(), earliest.time().minute())
                                                            : QTime(0, 0));
    m_updating = false;
    m_summary->setText(LaterDates::title(m_date, m_builtAt, m_calendar));
    // A date equal to the build moment doesn't count as later, so the difference has to be above
    // zero.
    m_confirm->setEnabled(m_date.secondsSince(m_builtAt) > 0);
}

void LaterTimeSheet::confirm()
{
    if (!canConfirm())
        return;
    // The callback is optional, and it runs before accept(), so the dialog is not yet closed while
    // it works.
    if (m_pick)
        m_pick(m_date);
    accept();
}

} // namespace qb
