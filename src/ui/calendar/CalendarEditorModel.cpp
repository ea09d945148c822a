/*
 * Holds the draft of one event and applies the rules for changing it, while a view follows along
 * through signals. Setters write to the draft and emit changed(), after which the view reads the
 * state back. Text from a message or a typed sentence goes through fillIn(), a coroutine that can
 * end after the editor is finished or destroyed and so checks for both. confirm() leads to save(),
 * with a question in between for an existing repeating event. save(), keep() and cancel() set
 * m_finished before emitting done(), which also stops late readings from touching the draft.
 */
#include "ui/calendar/CalendarEditorModel.h"

#include "platform/base/StartTask.h"
#include "mail/model/Localized.h"
#include "platform/base/Text.h"
#include "platform/calendarstore/WallClock.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>

namespace qb {

CalendarEditorModel::CalendarEditorModel(CalendarBook &book, CalendarDraft draft, CalendarFromMessage::Model stream, std::optional<Source> source,
                                         std::function<Date()> now, QObject *parent)
    : QObject(parent), m_book(book), m_draft(std::move(draft)), m_stream(std::move(stream)), m_source(std::move(source)), m_now(std::move(now))
{
    // Two baselines start out equal: m_initial never moves, while m_offered is taken again once
    // the source message has been read.
    m_initial = m_draft;
    m_offered = m_draft;
    // Worked out once from the draft as it was opened, so a later setRepeat() doesn't alter the
    // answer.
    m_repeatsCustom = m_book.repeatsCustom(m_draft);
}

QString CalendarEditorModel::heading() const { return isNew() ? localized("New Event") : localized("Edit Event"); }

QString CalendarEditorModel::confirmTitle() const { return isNew() ? localized("Add") : localized("Save"); }

std::optional<QString> CalendarEditorModel::footer() const
{
    if (m_readNothing)
        return localized("No date or time found in it. Fill in the event below.");
    if (m_source && isReading())
        return localized("Reading the date and time from the message\u2026");
    return std::nullopt;
}

void CalendarEditorModel::appear()
{
    // The coroutine starts running as soon as fillIn() is called, so isReading() is already true
    // before startTask() gets hold of it. The lambda takes its values as parameters, not captures,
    // because parameters live in the coroutine frame and outlast this call.
    if (m_source) {
        const Source s = *m_source;
        QCoro::Task<void> reading = fillIn(s.first, s.second);
        startTask([](QPointer<CalendarEditorModel> self, QCoro::Task<void> t) -> QCoro::Task<void> {
            co_await std::move(t);
            // Whatever the message supplied becomes the baseline of hasTypedChanges(), so closing
            // an untouched editor doesn't count as losing typed work.
            if (self)
                self->m_offered = self->m_draft;
        }(QPointer<CalendarEditorModel>(this), std::move(reading)));
    } else if (isNew()) {
        emit wantsTitleFocus();
    }
}

void CalendarEditorModel::fillInWords()
{
    if (text::trimmedWhitespaceAndNewlines(m_words).isEmpty())
        return;
    QCoro::Task<void> reading = fillIn(m_words, std::nullopt);
    startTask(std::move(reading));
}

// An empty text ends the call only when there is no subject, since a message's subject may be all
// there is to read.
QCoro::Task<void> CalendarEditorModel::fillIn(QString text, std::optional<QString> subject)
{
    if (!subject && text::trimmedWhitespaceAndNewlines(text).isEmpty())
        co_return;
    QPointer<CalendarEditorModel> self(this);
    // A counter rather than a flag: if two readings overlap, isReading() stays true, and confirm()
    // stays blocked, until both have ended.
    ++m_reading;
    m_readNothing = false;
    emit changed();
    const Date now = m_now ? m_now() : Date::now();
    QCoro::Task<std::optional<CalendarDraft>> reading = CalendarFromMessage::readEvent(text, subject, now, m_stream);
    const std::optional<CalendarDraft> read = co_await std::move(reading);
    // The wait may outlive the model, so self is tested before any member is touched. After a save
    // or cancel the result is dropped.
    if (!self || self->m_finished)
        co_return;
    --m_reading;
    if (!read) {
        m_readNothing = true;
        // With nothing found, the subject serves as a title only if the field is still empty; an
        // event that was found replaces the title instead.
        if (subject && m_draft.title.isEmpty())
            m_draft.title = *subject;
    } else {
        QString title = read->title;
        if (title.isEmpty() && subject)
            title = *subject;
        if (!title.isEmpty())
            m_draft.title = title;
        m_draft.isAllDay = read->isAllDay;
        // Tells setStart() not to shift the end, as the reading brings its own. It is raised only
        // when the start differs, because setStart() returns early on an equal start and would
        // leave the flag set for the next manual change.
        m_fillsIn = read->start != m_draft.start;
        setStart(read->start);
        m_draft.end = read->end;
        // Empty results are skipped so that a reading without a place or link keeps what the draft
        // already has.
        if (!read->location.isEmpty())
            m_draft.location = read->location;
        if (!read->url.isEmpty())
            m_draft.url = read->url;
    }
    if (!m_source)
        m_words.clear();
    emit changed();
}

void CalendarEditorModel::setTitle(const QString &title)
{
    m_draft.title = title;
    emit changed();
}

void CalendarEditorModel::setLocation(const QString &location)
{
    m_draft.location = location;
    emit changed();
}

void CalendarEditorModel::setURL(const QString &url)
{
    m_draft.url = url;
    emit changed();
}

void CalendarEditorModel::setNotes(const QString &notes)
{
    m_draft.notes = notes;
    emit changed();
}

// Moves the end along with the start. An event from 10:00 to 11:00 moved to 14:00 keeps its 3600
// seconds and ends at 15:00; a timed one shorter than 900 seconds is stretched to 15 minutes,
// while an all-day one may have length zero.
void CalendarEditorModel::setStart(Date start)
{
    const Date old = m_draft.start;
    if (start == old)
        return;
    m_draft.start = start;
    if (m_fillsIn) {
        m_fillsIn = false;
    } else {
        const double length = m_draft.end.secondsSince(old);
        const double minimum = m_draft.isAllDay ? 0 : 900;
        m_draft.end = start.addingSeconds(std::max(length, minimum));
    }
    emit changed();
}

void CalendarEditorModel::setEnd(Date end)
{
    // An end before the start is pulled up to the start, so the length can't go negative here.
    m_draft.end = std::max(end, m_draft.start);
    emit changed();
}

void CalendarEditorModel::setAllDay(bool allDay)
{
    if (m_draft.isAllDay == allDay)
        return;
    m_draft.isAllDay = allDay;
    // Timed and all-day events have different standard alerts, so one that isn't standard in the
    // new mode is cleared.
    if (m_draft.alert && !CalendarAlert::isStandard(*m_draft.alert, allDay))
        m_draft.alert.reset();
    emit changed();
}

void CalendarEditorModel::setAlert(std::optional<double> alert)
{
    m_draft.alert = alert;
    emit changed();
}

void CalendarEditorModel::setRepeat(CalendarRepeat repeat)
{
    m_draft.repeatRule = repeat;
    emit changed();
}

void CalendarEditorModel::setEndsRepeat(bool onDate)
{
    // Switching on proposes three months after the start, but an end date already chosen is kept.
    if (!onDate)
        m_draft.repeatEnd.reset();
    else if (!m_draft.repeatEnd)
        m_draft.repeatEnd = CalendarContext::current().addingMonths(m_draft.start, 3).value_or(m_draft.start);
    emit changed();
}

void CalendarEditorModel::setRepeatEnd(Date day)
{
    m_draft.repeatEnd = std::max(day, m_draft.start);
    emit changed();
}

void CalendarEditorModel::setCalendarID(const QString &id)
{
    m_draft.calendarID = id;
    emit changed();
}

void CalendarEditorModel::setTimeZoneID(const QString &id)
{
    m_draft.timeZoneID = id;
    emit changed();
}

void CalendarEditorModel::setGuestsText(const QString &text)
{
    m_guestsText = text;
    emit changed();
}

void CalendarEditorModel::setWords(const QString &words)
{
    m_words = words;
    emit changed();
}

QList<CalendarAlert> CalendarEditorModel::alertChoices() const
{
    QList<CalendarAlert> list = m_draft.isAllDay ? CalendarAlert::allDayChoices() : CalendarAlert::timedChoices();
    // An alert outside the standard list is appended, so the draft's current value is among the
    // choices.
    if (m_draft.alert && !CalendarAlert::isStandard(*m_draft.alert, m_draft.isAllDay))
        list.append({*m_draft.alert, CalendarAlert::label(*m_draft.alert, m_draft.isAllDay)});
    return list;
}

QString CalendarEditorModel::shownCalendarID() const
{
    if (m_draft.calendarID)
        return *m_draft.calendarID;
    return m_book.defaultCalendarID().value_or(QString());
}

// All-day events use the system zone whatever zone the draft names; an unknown zone name falls
// back to it too.
QTimeZone CalendarEditorModel::eventZone() const
{
    if (m_draft.isAllDay)
        return systemZone();
    return wallclock::zoneNamed(m_draft.timeZoneID).value_or(systemZone());
}

// Takes the last part of the zone's id, so "America/New_York" becomes "New York", followed by the
// short standard-time name in brackets if there is one.
QString CalendarEditorModel::zoneLabel(const QTimeZone &zone)
{
    const QString id = QString::fromUtf8(zone.id());
    QString city = id.section(QLatin1Char('/'), -1);
    city.replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString name = zone.displayName(QTimeZone::StandardTime, QTimeZone::ShortName, QLocale());
    return name.isEmpty() ? city : city + QStringLiteral(" (") + name + QLatin1Char(')');
}

// Splits on commas, semicolons, spaces, newlines and tabs, then strips brackets and quotes from
// both ends of each piece. Pieces without an @ or of three characters or fewer are dropped, which
// also removes display names. Duplicates are matched without regard to case, and the first
// spelling wins.
QStringList CalendarEditorModel::guestAddresses(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,; \\n\\t]"));
    QStringList out;
    QSet<QString> seen;
    for (QString piece : text.split(separators, Qt::SkipEmptyParts)) {
        static const QString edges = QStringLiteral("<>\"'");
        while (!piece.isEmpty() && edges.contains(piece.front()))
            piece.remove(0, 1);
        while (!piece.isEmpty() && edges.contains(piece.back()))
            piece.chop(1);
        if (!piece.contains(QLatin1Char('@')) || piece.size() <= 3)
            continue;
        if (seen.contains(piece.toLower()))
            continue;
        seen.insert(piece.toLower());
        out << piece;
    }
    return out;
}

void CalendarEditorModel::confirm()
{
    if (isReading())
        return;
    if (!isNew() && m_draft.isRecurring) {
        m_asksSpan = true;
        emit changed();
        return;
    }
    save(false);
}

void CalendarEditorModel::dismissSpanQuestion()
{
    m_asksSpan = false;
    emit changed();
}

void CalendarEditorModel::save(bool futureEvents)
{
    m_asksSpan = false;
    // Guests are set only on a new event; for an existing one the list is emptied.
    m_draft.guests = isNew() ? guestAddresses(m_guestsText) : QStringList();
    // On refusal m_finished stays false and the editor stays usable; changed() lets the view show
    // failure().
    if (!m_book.save(m_draft, futureEvents)) {
        emit changed();
        return;
    }
    // The uid is known only after the book has saved, and must be in the draft before done() hands
    // it out.
    m_draft.uid = m_book.lastSavedUID();
    m_finished = true;
    emit done(m_draft);
}

bool CalendarEditorModel::hasChanges() const
{
    // Guests are compared as parsed addresses, so stray text without a usable address is no
    // change.
    return !m_finished && (m_draft != m_initial || !guestAddresses(m_guestsText).isEmpty());
}

bool CalendarEditorModel::hasTypedChanges() const
{
    return !m_finished && (m_draft != m_offered || !guestAddresses(m_guestsText).isEmpty());
}

bool CalendarEditorModel::keep()
{
    if (m_finished)
        return true;
    m_asksSpan = false;
    // Guests are cleared on a copy, so if the save is refused the draft is left as it was.
    CalendarDraft kept = m_draft;
    kept.guests.clear();
    if (!m_book.save(kept, false)) {
        emit changed();
        return false;
    }
    m_finished = true;
    emit done(std::nullopt);
    return true;
}

void CalendarEditorModel::cancel()
{
    m_finished = true;
    emit done(std::nullopt);
}

} // namespace qb
