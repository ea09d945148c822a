/*
 * Turns toolbar, grid, search and editor actions into changes of the date, span name, selection
 * and drafts, and tells the views through signals. Changes of date or span reload the matching
 * range from the calendar book, whose own signals come back here to refresh the selection before
 * the views are told. Selection and editor changes have their own signals and are sent only when
 * the value differs. Drafts pass through a single editor slot with one waiting place behind it.
 * Nothing is loaded on construction, so appear() has to run when the screen is first shown.
 */
#include "ui/calendar/CalendarScreenModel.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "platform/base/Text.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <cmath>

namespace qb {

CalendarScreenModel::CalendarScreenModel(CalendarBook &book, UserDefaults &defaults, CalendarHooks hooks, QObject *parent)
    : QObject(parent), m_book(book), m_defaults(defaults), m_hooks(std::move(hooks))
{
    // The hook has a default, but a caller can still pass an empty function, and calling that
    // would throw.
    m_date = m_hooks.now ? m_hooks.now() : Date::now();
    // The stored name is taken unchecked; span() treats names it doesn't know as a week.
    m_spanName = m_defaults.string(QString::fromLatin1(spanKey)).value_or(QStringLiteral("week"));
    connect(&m_book, &CalendarBook::accessChanged, this, &CalendarScreenModel::reloadAndTell);
    connect(&m_book, &CalendarBook::focusChanged, this, [this] { showFocus(); });
    // The selection is brought up to date first, so listeners of changed() don't read an item the
    // book has since replaced or dropped.
    connect(&m_book, &CalendarBook::itemsChanged, this, [this] {
        keepSelection();
        if (!m_tellsOnce)
            emit changed();
    });
}

CalendarContext CalendarScreenModel::calendar() const { return CalendarContext::current(); }

CalendarSpan CalendarScreenModel::span() const
{
    if (m_spanName == QLatin1String("day"))
        return CalendarSpan::day;
    // The agenda counts as a month here, so code that must tell the two apart asks isAgenda() or
    // compares the name.
    if (m_spanName == QLatin1String("month") || isAgenda())
        return CalendarSpan::month;
    return CalendarSpan::week;
}

bool CalendarScreenModel::showsSearch() const { return !text::trimmedSpacesAndTabs(m_query).isEmpty(); }

bool CalendarScreenModel::isAgenda() const { return m_spanName == QLatin1String(agendaName); }

QList<Date> CalendarScreenModel::shownDays() const
{
    if (!isAgenda())
        return calendarSpan::days(span(), m_date, calendar());
    // The agenda lists the days of the month that holds the date.
    const CalendarContext c = calendar();
    // Walks from the 1st until the month number changes, so 28 to 31 days come out without a
    // length table. A day for which the calendar gives no moment is left out.
    const QDate day = c.dayOf(m_date);
    QList<Date> days;
    for (QDate d(day.year(), day.month(), 1); d.isValid() && d.month() == day.month(); d = d.addDays(1))
        if (const auto start = c.at(d))
            days.append(*start);
    return days;
}

void CalendarScreenModel::setDate(Date date)
{
    // Compares moments, not days: another time on the same day still reloads and emits.
    if (m_date == date)
        return;
    m_date = date;
    reloadAndTell();
}

void CalendarScreenModel::setSpanName(const QString &name)
{
    if (m_spanName == name)
        return;
    m_spanName = name;
    m_defaults.set(QString::fromLatin1(spanKey), name);
    reloadAndTell();
}

void CalendarScreenModel::reloadAndTell()
{
    // The items read for the new span are told with the rest: the screen
    // lays out and paints its grid once a step, not twice.
    {
        // Silences only an itemsChanged that arrives while reload() runs. The inner scope restores
        // the flag before the emit below, so later changes of the book are told as usual.
        const QScopedValueRollback once(m_tellsOnce, true);
        reload();
    }
    emit changed();
}

void CalendarScreenModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit changed();
}

void CalendarScreenModel::setShowsCalendars(bool shows)
{
    if (m_showsCalendars == shows)
        return;
    m_showsCalendars = shows;
    emit changed();
}

// Access is refreshed before the load. The focus comes last, to pick up one that was set before
// this model was listening.
void CalendarScreenModel::appear()
{
    m_book.refreshAccess();
    reload();
    showFocus();
}

void CalendarScreenModel::reload()
{
    const CalendarContext c = calendar();
    const QList<Date> days = shownDays();
    // The range runs to the day after the last one shown: June in the agenda loads from 1 June to
    // 1 July. With no days it falls back to the day of m_date.
    const Date start = days.isEmpty() ? c.startOfDay(m_date) : days.first();
    const Date last = days.isEmpty() ? start : days.last();
    const Date end = c.addingDays(last, 1).value_or(last);
    m_book.load({start, end}, false);
}

void CalendarScreenModel::showFocus()
{
    const auto focus = m_book.focus();
    if (!focus)
        return;
    // Taken out of the book before the work starts, so a focus is followed once and a nested call
    // returns at the check above.
    m_book.setFocus(std::nullopt);
    m_book.refreshAccess();
    // Month and agenda give way to the week, and that choice is stored; day and week stay as they
    // are.
    if (m_spanName == QLatin1String("month") || isAgenda()) {
        m_spanName = QStringLiteral("week");
        m_defaults.set(QString::fromLatin1(spanKey), m_spanName);
    }
    // Assigned directly because setDate() would skip the load when the date is unchanged, and the
    // items are needed for the search below.
    m_date = focus->date;
    reload();
    std::optional<CalendarItem> found;
    // First try: a start less than 60 seconds away and, if the focus names a title, the same
    // title. A start 30 seconds off matches, one a full minute off doesn't.
    for (const auto &i : m_book.items())
        if (std::fabs(i.start.secondsSince(focus->date)) < 60 && (!focus->title || i.title == *focus->title)) {
            found = i;
            break;
        }
    // Second try goes by time alone, for an event whose title differs from the one in the focus.
    // If this fails too, the selection is cleared.
    if (!found)
        for (const auto &i : m_book.items())
            if (std::fabs(i.start.secondsSince(focus->date)) < 60) {
                found = i;
                break;
            }
    setSelected(found);
    emit changed();
}

// Replaces the selected copy with the book's current one. The exact occurrence is preferred;
// failing that, the first item of the same event, which for a repeating event can be another
// occurrence. If neither is among the loaded items, nothing stays selected.
void CalendarScreenModel::keepSelection()
{
    if (!m_selected)
        return;
    const QString key = m_selected->occurrenceKey();
    for (const auto &i : m_book.items())
        if (i.occurrenceKey() == key) {
            setSelected(i);
            return;
        }
    for (const auto &i : m_book.items())
        if (i.eventID == m_selected->eventID) {
            setSelected(i);
            return;
        }
    setSelected(std::nullopt);
}

void CalendarScreenModel::setSelected(const std::optional<CalendarItem> &item)
{
    if (m_selected == item)
        return;
    m_selected = item;
    emit selectionChanged();
}

void CalendarScreenModel::setEditing(const std::optional<CalendarDraft> &draft)
{
    if (m_editing == draft)
        return;
    m_editing = draft;
    emit editingChanged();
}

void CalendarScreenModel::openEditor(const CalendarDraft &draft)
{
    // Only one draft can wait: a further request replaces the one already waiting. It is stored
    // before the signal so that listeners can read it through waiting().
    if (!m_editing) {
        setEditing(draft);
        return;
    }
    // The event being edited is never thrown away unasked.
    m_waiting = draft;
    emit editingWaits();
}

void CalendarScreenModel::dropWaiting() { m_waiting.reset(); }

void CalendarScreenModel::select(const CalendarItem &item) { setSelected(item); }

void CalendarScreenModel::create(Date moment) { openEditor(CalendarDraft::newEvent({moment, moment.addingSeconds(3600)})); }

void CalendarScreenModel::chooseDay(Date day) { setDate(day); }

void CalendarScreenModel::openDay(Date day)
{
    setDate(day);
    setSpanName(QStringLiteral("day"));
}

void CalendarScreenModel::selectResult(const CalendarItem &item)
{
    // The date goes first because its reload runs over the old selection. The query is cleared
    // last, so the results stay up until the day and the selection are in place.
    setDate(item.start);
    setSelected(item);
    setQuery(QString());
}

void CalendarScreenModel::edit(const CalendarItem &item) { openEditor(CalendarDraft::fromItem(item, calendar())); }

void CalendarScreenModel::email(const CalendarMailto &mail)
{
    if (!m_hooks.composeMailto)
        return;
    // After the click that asked for it, like the platform's task.
    auto compose = m_hooks.composeMailto;
    // The hook is copied into the call, and this as context drops the call if the model is
    // destroyed first.
    QTimer::singleShot(0, this, [compose, mail] { compose(mail); });
}

void CalendarScreenModel::deleted() { setSelected(std::nullopt); }

void CalendarScreenModel::closeDetail() { setSelected(std::nullopt); }

// Example: an all-day item for 3 May ends at 4 May 00:00, so its draft ends at 3 May 23:59:59.
CalendarDraft CalendarScreenModel::movedDraft(const CalendarItem &item, Date start, Date end) const
{
    CalendarDraft draft = CalendarDraft::fromItem(item, calendar());
    draft.start = start;
    // An all-day draft ends on its last day; the item at the midnight after it.
    draft.end = item.isAllDay ? end.addingSeconds(-1) : end;
    return draft;
}

bool CalendarScreenModel::reschedulesFutureEvents(const CalendarItem &item, Date start, Date end) const
{
    return item.isRecurring && m_book.savesFutureEvents(movedDraft(item, start, end));
}

bool CalendarScreenModel::reschedule(const CalendarItem &item, Date start, Date end, bool futureEvents)
{
    // An end equal to the start passes; only an earlier end is refused.
    if (!item.allowsChanges || !(end >= start)) {
        m_book.setFailure(localized("That calendar can't be changed."));
        return false;
    }
    if (!m_book.save(movedDraft(item, start, end), futureEvents))
        return false;
    // The moved occurrence: the same event, or the series split off from it for the future ones.
    std::optional<CalendarItem> moved;
    // The first item with the new start (within a second), calendar and title is taken, and a
    // later one replaces it only if it has the original event's ID. A series split off under a new
    // ID is thus still found, while a twin event at the same time loses to the moved one.
    for (const auto &i : m_book.items())
        if (std::fabs(i.start.secondsSince(start)) < 1 && i.calendarID == item.calendarID && i.title == item.title
            && (!moved || i.eventID == item.eventID))
            moved = i;
    // The moved occurrence may not be among the loaded items; then the usual rules for keeping a
    // selection apply.
    if (moved)
        setSelected(moved);
    else
        keepSelection();
    emit changed();
    return true;
}

void CalendarScreenModel::finishEditing(const std::optional<CalendarDraft> &saved)
{
    // Emptied before a waiting draft moves in, so listeners see the old editor close, and a
    // waiting draft equal to the old one still counts as a change.
    setEditing(std::nullopt);
    if (saved && !saved->guests.isEmpty() && m_hooks.composeInvitation) {
        auto compose = m_hooks.composeInvitation;
        const CalendarDraft copy = *saved;
        QTimer::singleShot(0, this, [compose, copy] { compose(copy); });
    }
    if (m_waiting) {
        // Copied and cleared before setEditing() emits, so a listener that checks waiting()
        // doesn't find the draft that is just being opened.
        const CalendarDraft next = *m_waiting;
        m_waiting.reset();
        setEditing(next);
    }
}

QString CalendarScreenModel::titleText() const
{
    const CalendarContext c = calendar();
    if (span() == CalendarSpan::day && m_spanName == QLatin1String("day"))
        return calendarFormats::date(m_date, calendarFormats::Template::dayMonthYear, c);
    // The week is named after the month of m_date, not of its first day: with 1 July as the date,
    // a week that began on 29 June reads July.
    return calendarFormats::date(m_date, calendarFormats::Template::monthYear, c);
}

std::optional<QString> CalendarScreenModel::weekText() const
{
    if (m_spanName == QLatin1String("month") || isAgenda())
        return std::nullopt;
    const int week = calendar().weekOfYear(m_date);
    return localized("Week %lld", {QString::number(week)});
}

bool CalendarScreenModel::todayDisabled() const
{
    // In the month and agenda the button stays usable even when today is shown, since it can still
    // move the date to today.
    if (m_spanName == QLatin1String("month") || isAgenda())
        return false;
    const CalendarContext c = calendar();
    const Date now = m_hooks.now ? m_hooks.now() : Date::now();
    for (Date d : shownDays())
        if (c.sameDay(d, now))
            return true;
    return false;
}

void CalendarScreenModel::today() { setDate(m_hooks.now ? m_hooks.now() : Date::now()); }

// Steps from m_date rather than from the first day shown, so a week step from the 15th goes to the
// 22nd or the 8th. If the calendar can't work out the new date, the screen stays where it is.
void CalendarScreenModel::step(int direction)
{
    const CalendarContext c = calendar();
    std::optional<Date> next;
    if (m_spanName == QLatin1String("day"))
        next = c.addingDays(m_date, direction);
    else if (m_spanName == QLatin1String("month") || isAgenda())
        next = c.addingMonths(m_date, direction);
    else
        next = c.addingDays(m_date, 7 * direction);
    if (next)
        setDate(*next);
}

QString CalendarScreenModel::stepTip(int direction) const
{
    if (m_spanName == QLatin1String("day"))
        return direction < 0 ? localized("Previous Day") : localized("Next Day");
    if (m_spanName == QLatin1String("month") || isAgenda())
        return direction < 0 ? localized("Previous Month") : localized("Next Month");
    return direction < 0 ? localized("Previous Week") : localized("Next Week");
}

bool CalendarScreenModel::newEventDisabled() const { return m_book.writableCalendars().isEmpty(); }

void CalendarScreenModel::newEvent()
{
    const CalendarContext c = calendar();
    const Date now = m_hooks.now ? m_hooks.now() : Date::now();
    // On today's date the proposal is worked out from the current time; on another day from 08:00,
    // or from m_date if the calendar gives no such time.
    Date base = now;
    if (!c.sameDay(m_date, now))
        base = c.nextTime(m_date, QTime(8, 0)).value_or(m_date);
    openEditor(CalendarDraft::newEvent(newEventInterval(base, c)));
}

int CalendarScreenModel::calendarsPopoverHeight() const
{
    // Five calendars from two sources give 150 + 88 + 40 = 278; the cap below takes over past 520.
    const int h = 30 * int(m_book.calendars().size()) + 44 * int(m_book.calendarsBySource().size()) + 40;
    return std::min(h, 520);
}

std::optional<QString> CalendarScreenModel::unreadableFilesText() const
{
    QStringList events;
    QStringList settings; // a calendar's name and colour: its events still show
    // Sorted by file name alone: calendar.json costs a calendar its name and colour, while other
    // files cost events.
    for (const QString &f : m_book.unreadableFiles())
        (QFileInfo(f).fileName() == QLatin1String("calendar.json") ? settings : events).append(f);
    if (events.isEmpty() && settings.isEmpty())
        return std::nullopt;
    auto named = [](const QStringList &files) {
        // Seven files are listed as the first five followed by "and 2 more".
        constexpr qsizetype most = 5;
        QStringList shown = files.mid(0, most);
        if (files.size() > most)
            shown.append(localized("and %@ more", {QString::number(files.size() - most)}));
        return shown.join(QStringLiteral(", "));
    };
    QStringList said;
    if (events.size() == 1)
        said.append(localized("A calendar file couldn't be read, so its events aren't shown. Quillbox leaves it as it is: %@", {events.first()}));
    else if (events.size() > 1)
        said.append(localized("%@ calendar files couldn't be read, so their events aren't shown. Quillbox leaves them as they are: %@",
                              {QString::number(events.size()), named(events)}));
    if (settings.size() == 1)
        said.append(localized("A calendar's name and colour couldn't be read, so it shows as “Calendar” with its events. Quillbox "
                              "leaves the file as it is: %@",
                              {settings.first()}));
    else if (settings.size() > 1)
        said.append(localized("%@ calendars' names and colours couldn't be read, so they show as “Calendar” with their events. "
                              "Quillbox leaves the files as they are: %@",
                              {QString::number(settings.size()), named(settings)}));
    // At most two lines: lost events first, then lost names and colours.
    return said.join(QLatin1Char('\n'));
}

} // namespace qb
