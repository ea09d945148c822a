#pragma once

#include "calendar/CalendarBook.h"
#include "calendar/CalendarFromMessage.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace qb {

// The event editor's state and rules: the draft, the reading of a sentence
// or a message into it, the length kept when the start moves, the alert
// and repeat choices, the guests, and saving one occurrence or the later ones.
class CalendarEditorModel : public QObject {
    Q_OBJECT
public:
    using Source = std::pair<QString, QString>; // text, subject

    CalendarEditorModel(CalendarBook &book, CalendarDraft draft, CalendarFromMessage::Model stream, std::optional<Source> source,
                        std::function<Date()> now = [] { return Date::now(); }, QObject *parent = nullptr);

    const CalendarDraft &draft() const { return m_draft; }
    bool isNew() const { return !m_draft.eventID; }
    QString heading() const;
    QString confirmTitle() const;
    QString guestsText() const { return m_guestsText; }
    QString words() const { return m_words; }
    bool asksSpan() const { return m_asksSpan; }
    // "Save for Future Events" keeps the series' repetition, or isn't offered.
    bool offersFutureEvents() const { return m_book.savesFutureEvents(m_draft); }
    // The event repeats by a rule no repeat choice names: shown as "Custom",
    // and kept unless another choice is made.
    bool repeatsCustom() const { return m_repeatsCustom; }
    bool isReading() const { return m_reading > 0; }
    bool readNothing() const { return m_readNothing; }
    std::optional<QString> footer() const;
    std::optional<QString> failure() const { return m_book.failure(); }

    void appear();
    QCoro::Task<void> fillIn(QString text, std::optional<QString> subject);
    // Return in the description field, or the Fill In button.
    void fillInWords();

    void setTitle(const QString &title);
    void setLocation(const QString &location);
    void setURL(const QString &url);
    void setNotes(const QString &notes);
    void setStart(Date start);
    void setEnd(Date end);
    void setAllDay(bool allDay);
    void setAlert(std::optional<double> alert);
    void setRepeat(CalendarRepeat repeat);
    void setEndsRepeat(bool onDate);
    void setRepeatEnd(Date day);
    void setCalendarID(const QString &id);
    void setTimeZoneID(const QString &id);
    void setGuestsText(const QString &text);
    void setWords(const QString &words);

    QList<CalendarAlert> alertChoices() const;
    QList<CalendarBook::Info> calendarChoices() const { return m_book.writableCalendars(); }
    QString shownCalendarID() const;
    QTimeZone eventZone() const;
    static QString zoneLabel(const QTimeZone &zone);
    static QStringList guestAddresses(const QString &text);

    // "Save" or "Add": a repeating event asks first.
    void confirm();
    void save(bool futureEvents);
    void dismissSpanQuestion();
    void cancel();
    // Something was typed, picked or read in since the editor opened.
    bool hasChanges() const;
    // Something the person typed or picked, beyond what was read in from
    // the message the editor was opened on.
    bool hasTypedChanges() const;
    // Quitting: the event is saved as it stands, this occurrence only and
    // without guests (an invitation goes out only from a composer the person
    // sends). Closes the editor; false when the calendar refused it.
    bool keep();

signals:
    void changed();
    void done(std::optional<CalendarDraft> saved);
    void wantsTitleFocus();

private:
    CalendarBook &m_book;
    CalendarDraft m_draft;
    CalendarDraft m_initial;
    CalendarDraft m_offered; // as the message read in left it
    CalendarFromMessage::Model m_stream;
    std::optional<Source> m_source;
    std::function<Date()> m_now;
    QString m_guestsText;
    QString m_words;
    bool m_asksSpan = false;
    bool m_repeatsCustom = false;
    int m_reading = 0;
    bool m_readNothing = false;
    bool m_fillsIn = false;
    bool m_finished = false;
};

} // namespace qb
