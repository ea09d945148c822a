/*
 * Gives calendar tests fixed Berlin times, a calendar book over a working store, and a way to read
 * back what that store wrote to disk. A test calls open first; it picks the store, settles which
 * calendar the test uses and builds the book on top. savedEvents then takes that same setup to
 * find the right folder and parses the .ics files with libical, without going through the book, so
 * a test can compare the two. With Evolution Data Server the files may trail a change, so a single
 * read can come too early.
 */
#pragma once

#include "calendar/CalendarBook.h"
#include "calendar/CalendarContext.h"
#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/calendarstore/LocalCalendarStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/TextPrinting.h"
#include "support/servers/EdsCalendarServer.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <libical/ical.h>
#include <ostream>


namespace qb {
// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of Date
// itself; failed comparisons then print an ISO time.
inline void PrintTo(const Date &d, std::ostream *os) { *os << d.toISO8601().toStdString(); }
} // namespace qb

namespace qb::test {

// Every calendar test reads times in Berlin and words in US English.
inline const QTimeZone berlin("Europe/Berlin");

// Counts days on from the first of the month, so a day past its end rolls over: at(2026, 11, 31)
// is December 1. The result is dereferenced unchecked, so the month and the time of day must be
// valid.
inline Date at(int y, int m, int d, int h = 0, int min = 0, const QTimeZone &zone = berlin)
{
    return *CalendarContext{zone, QLocale(QLocale::English, QLocale::UnitedStates), Qt::Monday}.at(QDate(y, m, 1).addDays(d - 1), QTime(h, min));
}

// An iCalendar object from its lines, each ended by CRLF.
inline QByteArray crlf(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"; }

// Zone, locale and first weekday match those that at() uses, so times made there and texts
// formatted here agree.
inline CalendarContext berlinCalendar()
{
    CalendarContext c;
    c.zone = berlin;
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    c.firstDay = Qt::Monday;
    return c;
}

// A calendar book over one of the two stores: our files, or a real
// Evolution Data Server with a calendar of the test's own.
class BookOverStore {
public:
    // Any kind other than "eds" gets the local store. On false the book has not been built, and
    // the setup must not be used.
    bool open(const QString &kind, QString *why)
    {
        this->kind = kind;
        if (kind == QLatin1String("eds")) {
            auto &server = EdsCalendarServer::shared();
            if (!server.start()) {
                *why = server.error();
                return false;
            }
            // connect is handed `why` to fill, so nothing is added to it here when it fails.
            auto eds = EdsCalendarStore::connect(why);
            if (!eds)
                return false;
            // The server is shared, so eight random characters keep this calendar's name apart
            // from those of other tests.
            calendarID = eds->createCalendar(QStringLiteral("Book ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                                             StoreColor{0.3, 0.5, 0.7}, QStringLiteral("local-stub"));
            // Only this test's calendar is shown.
            for (const auto &c : eds->calendars())
                if (c.id != calendarID)
                    hidden.append(c.id);
            // Moving empties `eds`, so the calendar and the hidden list have to be settled before
            // this.
            store = std::shared_ptr<CalendarStore>(std::move(eds));
        } else {
            auto local = std::make_shared<LocalCalendarStore>(dir.path() + QStringLiteral("/calendars"));
            calendarID = *local->defaultCalendarID();
            store = local;
        }
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        // Stored before the book is built, so that the book can find the hidden calendars from its
        // first refresh. For the local store the list is empty.
        defaults->set(QString::fromLatin1(CalendarBook::hiddenKey), hidden);
        book = std::make_unique<CalendarBook>(store, *defaults);
        book->refreshAccess();
        return true;
    }

    QString kind;
    // Members are destroyed in reverse order: the book goes before the defaults and the store it
    // was given, and the folder goes after them all.
    QTemporaryDir dir;
    std::shared_ptr<CalendarStore> store;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CalendarBook> book;
    QString calendarID;
    QStringList hidden;
};

// An attendee line as a store keeps it in its file.
struct SavedAttendee {
    QString address; // lower-case, without "mailto:"
    QString name;
    QString partStat; // as written; empty when there is none
    bool rsvp = false;
};

// One VEVENT as a store keeps it in its file, read by libical.
struct SavedEvent {
    QString recurrenceID; // empty: the series
    QString summary;
    QString description;
    int sequence = 0;
    QList<SavedAttendee> attendees;
    QStringList triggers; // its alarms'
    // Compares exactly, so pass the address in lower case and without "mailto:". The pointer leads
    // into `attendees` and holds until that list changes or the event is gone.
    const SavedAttendee *attendee(const QString &address) const
    {
        for (const SavedAttendee &a : attendees)
            if (a.address == address)
                return &a;
        return nullptr;
    }
};

// The VEVENTs of `uid` as the store's own files hold them: our folder's, or
// those Evolution's calendar factory writes (a moment after a change).
inline QList<SavedEvent> savedEvents(const BookOverStore &setup, const QString &uid)
{
    const QString folder = setup.kind == QLatin1String("eds") ? EdsCalendarServer::shared().home() : setup.dir.path();
    QList<SavedEvent> out;
    QDirIterator files(folder, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        // A cheap test that spares parsing unrelated files. It can also match a uid inside a
        // longer one, so each event is compared exactly below.
        if (!bytes.contains(uid.toUtf8()))
            continue;
        // Text that can't be parsed may give null; the loop then has nothing to visit and the free
        // below is skipped.
        icalcomponent *calendar = icalparser_parse_string(bytes.constData());
        for (icalcomponent *c = calendar ? icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT) : nullptr; c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            if (QString::fromUtf8(icalcomponent_get_uid(c)) != uid)
                continue;
            SavedEvent e;
            if (icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
                e.recurrenceID = QString::fromUtf8(icalproperty_get_value_as_string(rid));
            e.summary = QString::fromUtf8(icalcomponent_get_summary(c));
            e.description = QString::fromUtf8(icalcomponent_get_description(c));
            e.sequence = icalcomponent_get_sequence(c);
            for (icalproperty *a = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); a;
                 a = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
                SavedAttendee person;
                person.address = QString::fromUtf8(icalproperty_get_attendee(a)).toLower();
                if (person.address.startsWith(QLatin1String("mailto:")))
                    person.address = person.address.mid(7);
                if (icalparameter *cn = icalproperty_get_first_parameter(a, ICAL_CN_PARAMETER))
                    person.name = QString::fromUtf8(icalparameter_get_cn(cn));
                if (icalparameter *ps = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER))
                    person.partStat = QString::fromUtf8(icalparameter_enum_to_string(icalparameter_get_partstat(ps)));
                person.rsvp = icalproperty_get_first_parameter(a, ICAL_RSVP_PARAMETER) != nullptr;
                e.attendees.append(person);
            }
            for (icalcomponent *alarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); alarm;
                 alarm = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT))
                if (icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY))
                    e.triggers.append(QString::fromUtf8(icalproperty_get_value_as_string(trigger)));
            out.append(e);
        }
        // Frees the components and properties inside it as well, which is why everything kept was
        // copied into QStrings first.
        if (calendar)
            icalcomponent_free(calendar);
    }
    // Files come in no fixed order. An empty recurrenceID sorts first, so the series stands ahead
    // of its changed occurrences.
    std::sort(out.begin(), out.end(), [](const SavedEvent &a, const SavedEvent &b) { return a.recurrenceID < b.recurrenceID; });
    return out;
}

} // namespace qb::test
