// The same cases against both calendar stores: our own files and a real
// Evolution Data Server on a session bus of its own.

#include "platform/calendarstore/CalendarStore.h"
#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/calendarstore/LocalCalendarStore.h"
#include "platform/calendarstore/WallClock.h"
#include "support/TestSupport.h"
#include "support/servers/EdsCalendarServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

namespace qb {
// Runs one set of calendar cases against the store of local files and against the Evolution Data
// Server store, the latter opened both directly and off the thread, so that they must agree on
// results. The StoreCases fixture opens the store named by the test parameter and picks a
// calendar; the cases then save, import, change or remove events and read them back over time
// windows. Tests outside the fixture cover what belongs to one store: late opening and service
// outages for the server, damaged files and outside edits for the local one. The server is shared
// between tests, so its calendars get random names, and a test that stops its factory must start
// it again.
inline void PrintTo(const Date &d, std::ostream *os) { *os << d.toISO8601().toStdString(); }
} // namespace qb
// GoogleTest finds PrintTo through the namespace of the argument's type, so these overloads have
// to stand where QString does. The macros cover a Qt built inside a namespace of its own and
// expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Prints a list on one line, such as [Weekly, Moved, Weekly], so that a failed comparison of
// titles shows both orders at a glance.
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace qb::test {
namespace {

// A named zone rather than the machine's own, so the expected times are the same wherever the
// tests run. In 2025 its offset goes from +1 to +2 hours on 30 March, which several cases rely on.
const QTimeZone berlin("Europe/Berlin");

// Days past the month's end run on into the next month.
Date at(int y, int m, int d, int h = 0, int min = 0, const QTimeZone &zone = berlin)
{
    // Counting from the first of the month lets a loop run past its end: at(2025, 3, 36, 9) is 1
    // March plus 35 days, 5 April at 09:00. The clock time is read in the zone after the date is
    // found, so it stays 09:00 across a clock change. The result is dereferenced unchecked, so
    // callers must pass a time that exists in the zone.
    return *wallclock::instant(QDate(y, m, 1).addDays(d - 1), QTime(h, min), zone);
}

// The store opened off this thread, once it tells it is open.
std::unique_ptr<CalendarStore> openedLater(const QString &folder)
{
    // The opening goes on while this function continues. The spy is attached before waitUntil, so
    // the announcement that ends the opening is counted while waiting.
    auto store = CalendarStore::openLater(folder);
    QSignalSpy opened(store.get(), &CalendarStore::changed);
    // EXPECT rather than ASSERT, since a function that returns a value can't use the fatal macros.
    // After a timeout the store is still returned, and the caller's next call on it meets whatever
    // state it is in.
    EXPECT_TRUE(waitUntil([&] { return opened.count() > 0; }, 60s));
    EXPECT_TRUE(store->isOpen());
    return store;
}

// Keeps the order of the events given. Comparing the result with a fixed list therefore makes
// sense only for events already sorted by start, or for a single one.
QStringList titles(const QList<StoreEvent> &events)
{
    QStringList t;
    for (const auto &e : events)
        t.append(e.title);
    return t;
}

// The parameter is "local", "eds" or "edsOpenedLater". GoogleTest builds a new fixture for each
// test and parameter, so the store object and the temporary folder are not carried from one case
// to the next.
class StoreCases : public ::testing::TestWithParam<QString> {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, so the bodies can use
    // store and calendar without checking them first.
    void SetUp() override
    {
        // Anything but "local" goes to the server, so a new parameter value would run against
        // Evolution unless a branch is added for it.
        if (GetParam() != QLatin1String("local")) {
            auto &server = EdsCalendarServer::shared();
            if (!server.start())
                GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
            if (GetParam() == QLatin1String("edsOpenedLater")) {
                store = openedLater(dir.path());
                // openLater gives back the base type, so the name is what shows which store was
                // opened. Without this check the case could pass against another store while
                // claiming to have tested the server.
                ASSERT_EQ(store->name(), QStringLiteral("eds"));
            } else {
                QString why;
                auto eds = EdsCalendarStore::connect(&why);
                ASSERT_TRUE(eds) << why.toStdString();
                store = std::move(eds);
            }
            // Each test in a calendar of its own.
            calendar = store->createCalendar(QStringLiteral("Cases ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                                             StoreColor{0.2, 0.4, 0.6}, QStringLiteral("local-stub"));
        } else {
            // The folder is new and empty, and the local store is expected to have a default
            // calendar there at once; its ID is dereferenced without a check.
            store = std::make_unique<LocalCalendarStore>(dir.path());
            calendar = *store->defaultCalendarID();
        }
        ASSERT_FALSE(calendar.isEmpty());
    }

    // Builds an event in the test's calendar without saving it. Its eventID is empty, which makes
    // saveEvent create a new event; a test that wants to change an existing one sets the ID
    // afterwards. The rules are empty too.
    StoreEvent timed(const QString &title, Date start, double minutes = 60)
    {
        StoreEvent e;
        e.calendarID = calendar;
        e.title = title;
        e.start = start;
        // The length is added as elapsed seconds, not as clock time: 90 minutes become 5400
        // seconds even if the clocks change in between.
        e.end = start.addingSeconds(minutes * 60);
        e.timeZoneID = QStringLiteral("Europe/Berlin");
        return e;
    }

    // A weekly series of six on Saturdays at 09:00 Berlin time from 1 March
    // 2025; the clocks change on 30 March.
    QString weeklySeries()
    {
        // The six starts are 1, 8, 15, 22 and 29 March and 5 April. The last is the one after the
        // clock change, so it is the one that shows whether the clock time is kept.
        StoreEvent e = timed(QStringLiteral("Weekly"), at(2025, 3, 1, 9));
        StoreRule rule;
        rule.frequency = StoreRule::Frequency::weekly;
        rule.count = 6;
        e.rules = {rule};
        // No occurrence is named because the event is new. The ID returned stands for the whole
        // series, and its occurrences are read back with the same one.
        return store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    }

    // In time order: the stores answer in their own.
    QList<StoreEvent> spring() const
    {
        // February to the end of April leaves room on both sides of the series, so occurrences
        // moved earlier or later are still seen. Events that other cases put in June stay out of
        // it.
        auto found = store->events(at(2025, 2, 1), at(2025, 5, 1), {calendar});
        std::stable_sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
        return found;
    }

    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // the store is closed before its folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<CalendarStore> store;
    // Reads are limited to this ID, which keeps events in the shared server's other calendars out
    // of the results.
    QString calendar;
};

TEST_P(StoreCases, aTimedEventReadsBackWithItsFields)
{
    // The semicolon, comma and backslash here, and the line break in the location, have to be
    // escaped in iCalendar text. Reading them back unchanged shows that writing and parsing undo
    // each other.
    StoreEvent e = timed(QStringLiteral("Lunch; with, Bob\\"), at(2025, 6, 2, 12, 30), 90);
    e.location = QStringLiteral("Café\nupstairs");
    e.notes = QStringLiteral("Bring the plans");
    e.url = QUrl(QStringLiteral("https://example.com/plan?a=1"));
    // An offset in seconds from the start, negative for before: -900 is a quarter of an hour
    // ahead. The second member, left empty here, isn't needed for a relative alarm.
    e.alarms = {StoreAlarm{-900, std::nullopt}};
    const QString id = store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    const auto found = store->events(at(2025, 6, 2), at(2025, 6, 3), {calendar});
    ASSERT_EQ(found.size(), 1);
    const StoreEvent &got = found.first();
    EXPECT_EQ(got.eventID, id);
    EXPECT_EQ(got.title, e.title);
    EXPECT_EQ(got.location, e.location);
    EXPECT_EQ(got.notes, e.notes);
    EXPECT_EQ(got.url, e.url);
    EXPECT_EQ(got.start, e.start);
    EXPECT_EQ(got.end, e.end);
    EXPECT_FALSE(got.isAllDay);
    EXPECT_EQ(got.timeZoneID.value_or(QString()), QStringLiteral("Europe/Berlin"));
    ASSERT_EQ(got.alarms.size(), 1);
    EXPECT_EQ(got.alarms.first().relativeOffset, -900);
    EXPECT_FALSE(got.externalID.isEmpty());
    EXPECT_TRUE(got.rules.isEmpty());
    // Windows that only touch it find nothing.
    EXPECT_TRUE(store->events(at(2025, 6, 2, 14), at(2025, 6, 3), {calendar}).isEmpty());
    // The event runs from 12:30 to 14:00. The window before this one starts exactly at 14:00 and
    // this one ends exactly at 12:30, so an event belongs to a window only if they share some
    // time, not just a boundary.
    EXPECT_TRUE(store->events(at(2025, 6, 1), at(2025, 6, 2, 12, 30), {calendar}).isEmpty());
}

TEST_P(StoreCases, anAllDayEventCoversExactlyItsDays)
{
    // All-day events are days without a zone, read here as days of the machine's own zone. Using
    // Berlin midnights would shift the windows by some hours on a machine elsewhere and catch a
    // neighbouring day.
    const QTimeZone local = QTimeZone::systemTimeZone();
    StoreEvent e;
    e.calendarID = calendar;
    e.title = QStringLiteral("Trip");
    e.isAllDay = true;
    e.start = at(2025, 7, 10, 0, 0, local);
    // The end is midnight at the start of the last day, not of the day after as iCalendar's DTEND
    // has it, so the store must convert in both directions. An error of one day shows up in the
    // loop below.
    e.end = at(2025, 7, 12, 0, 0, local); // the last day
    store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    // Asks for one day at a time, with a day to spare on each side: 9 and 13 July must be empty,
    // and 10, 11 and 12 must each find the event.
    for (int day = 9; day <= 13; ++day) {
        const auto found = store->events(at(2025, 7, day, 0, 0, local), at(2025, 7, day + 1, 0, 0, local), {calendar});
        EXPECT_EQ(found.size(), day >= 10 && day <= 12 ? 1 : 0) << "day " << day;
        if (!found.isEmpty()) {
            EXPECT_TRUE(found.first().isAllDay);
            // The event comes back with its full span even when the window covers only one of its
            // days; it isn't cut to the window.
            EXPECT_EQ(found.first().start, e.start);
            EXPECT_EQ(found.first().end, e.end);
        }
    }
}

TEST_P(StoreCases, aWeeklySeriesKeepsItsClockTimeAcrossTheClockChange)
{
    weeklySeries();
    const auto found = spring();
    // Fatal, since the checks below index up to found[5].
    ASSERT_EQ(found.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // For i = 5 the day is 36, which at() turns into 5 April, still 09:00 by Berlin's clock
        // though an hour earlier in UTC.
        EXPECT_EQ(found[i].start, at(2025, 3, 1 + 7 * i, 9)) << i;
        EXPECT_EQ(found[i].end.secondsSince(found[i].start), 3600) << i;
        // An occurrence that hasn't been moved names itself by its own start. Changes and removals
        // pass this date back to say which one they mean.
        EXPECT_EQ(found[i].occurrenceDate.value_or(Date()), found[i].start) << i;
        EXPECT_FALSE(found[i].rules.isEmpty());
    }
    // The hour in UTC moves with the clocks.
    EXPECT_EQ(wallclock::reading(found[5].start, QTimeZone::utc()).time().hour(), 7);
    EXPECT_EQ(wallclock::reading(found[4].start, QTimeZone::utc()).time().hour(), 8);
}

TEST_P(StoreCases, changingThisOccurrenceOnlyChangesThatOne)
{
    const QString id = weeklySeries();
    // The original start, 09:00, is what picks out the occurrence; the new start, 11:00, is
    // carried by the event itself. The two must not be mixed up when saving.
    const Date third = at(2025, 3, 15, 9);
    StoreEvent change = timed(QStringLiteral("Moved"), at(2025, 3, 15, 11));
    change.eventID = id;
    store->saveEvent(change, third, StoreSpan::thisEvent, false);
    const auto found = spring();
    ASSERT_EQ(found.size(), 6);
    EXPECT_EQ(titles(found), (QStringList{"Weekly", "Weekly", "Moved", "Weekly", "Weekly", "Weekly"}));
    EXPECT_EQ(found[2].start, at(2025, 3, 15, 11));
    // Even after the move the occurrence is known by its original date, so it can be found and
    // changed again, and it keeps the ID of its series.
    EXPECT_EQ(found[2].occurrenceDate.value_or(Date()), third);
    EXPECT_EQ(found[2].eventID, id);
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(found[i].start, at(2025, 3, 1 + 7 * i, 9)) << i;
}

TEST_P(StoreCases, changingThisAndFutureOccurrencesLeavesTheEarlierOnes)
{
    const QString id = weeklySeries();
    // Moves the third occurrence first, so the split that follows has a changed one to preserve in
    // the earlier part.
    StoreEvent third = timed(QStringLiteral("Moved"), at(2025, 3, 15, 11));
    third.eventID = id;
    store->saveEvent(third, at(2025, 3, 15, 9), StoreSpan::thisEvent, false);

    StoreEvent later = timed(QStringLiteral("Later"), at(2025, 3, 22, 10));
    later.eventID = id;
    StoreRule rule;
    rule.frequency = StoreRule::Frequency::weekly;
    // The count belongs to the new series alone: 22 and 29 March and 5 April, at 10:00. Together
    // with the three left before the split that makes six again.
    rule.count = 3;
    later.rules = {rule};
    // The occurrence is named by its old time, 09:00, though the event now starts at 10:00.
    // Passing true has the rule above used, and the ID returned is that of a second event, not of
    // the one split.
    const QString next = store->saveEvent(later, at(2025, 3, 22, 9), StoreSpan::futureEvents, true);
    const auto found = spring();
    EXPECT_EQ(titles(found), (QStringList{"Weekly", "Weekly", "Moved", "Later", "Later", "Later"}));
    ASSERT_EQ(found.size(), 6);
    EXPECT_EQ(found[3].start, at(2025, 3, 22, 10));
    EXPECT_EQ(found[5].start, at(2025, 4, 5, 10));
    EXPECT_EQ(found[0].eventID, id);
    EXPECT_EQ(found[3].eventID, next);
    EXPECT_NE(next, id);
}

// Evolution keeps the end of a counted series beside its rule
// (X-EVOLUTION-ENDDATE) and looks for occurrences only up to it: a split
// that moves the later occurrences past the old end still finds them all.
TEST_P(StoreCases, theLaterSeriesOfASplitIsFoundToItsNewEnd)
{
    const QString id = weeklySeries(); // Saturdays 1 March to 5 April
    // The split is at Saturday 22 March but the new start is Friday 28 March. Three occurrences
    // remain, so they fall on 28 March, 4 April and 11 April, the last of them six days past the
    // old end of 5 April.
    StoreEvent later = timed(QStringLiteral("Fridays"), at(2025, 3, 28, 9));
    later.eventID = id;
    // The event carries no rule and the last argument is false, yet the later part is expected to
    // go on weekly with the three occurrences that were left. This is the way to change a series
    // without touching how it repeats.
    const QString next = store->saveEvent(later, at(2025, 3, 22, 9), StoreSpan::futureEvents, false);
    const auto found = spring();
    EXPECT_EQ(titles(found), (QStringList{"Weekly", "Weekly", "Weekly", "Fridays", "Fridays", "Fridays"}));
    // The last one is days after the old series' end, alone in its window.
    const auto last = store->events(at(2025, 4, 10), at(2025, 4, 12), {calendar});
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().eventID, next);
    EXPECT_EQ(last.first().start, at(2025, 4, 11, 9));
    // And the earlier series is no longer looked for after its own end.
    EXPECT_TRUE(store->events(at(2025, 3, 29), at(2025, 3, 30), {calendar}).isEmpty());
}

// The event's file as the store keeps it, once it holds `marker`.
QString savedFile(const QString &kind, const QString &folder, const QString &marker)
{
    // The local store writes below the test's own folder. The server writes below its home, and
    // later than the call that saved, which is why that branch waits for the marker to reach the
    // disk before searching.
    QString root = folder;
    if (kind != QLatin1String("local")) {
        if (!EdsCalendarServer::shared().waitForSaved(marker))
            return {};
        root = EdsCalendarServer::shared().home();
    }
    // Returns the text of the first file that contains the marker. The server's home also holds
    // the files of other tests, so the marker has to be unique, for instance by including a UUID.
    QDirIterator files(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            if (const QString text = QString::fromUtf8(f.readAll()); text.contains(marker))
                return text;
    }
    // An empty text means that no readable file held the marker; callers check for that before
    // looking into it.
    return {};
}

// A moved event keeps its alarms as they were written (another program's
// text and sound, the organizer's reminder); only an alarm changed or
// removed goes, and only ours follow a new title.
TEST_P(StoreCases, aMoveKeepsTheAlarmsAsTheyWere)
{
    // Used as the event's UID and again in its new title, which makes the SUMMARY line a marker
    // that no other test's file contains.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Four alarms that differ in what has to survive: one with its own text, a sound counted from
    // the event's end, and two whose text is just the title. Of the last two, one stays and must
    // follow the new title, the other is removed.
    const QByteArray ics = (QStringList{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Test//EN", "BEGIN:VEVENT", "UID:" + uid,
                                        "DTSTAMP:20310601T000000Z", "DTSTART:20310713T081700Z", "DTEND:20310713T091700Z", "SUMMARY:Talk",
                                        "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Take the slides", "TRIGGER:-PT10M", "END:VALARM",
                                        "BEGIN:VALARM", "ACTION:AUDIO", "TRIGGER;RELATED=END:-PT5M", "END:VALARM",
                                        "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Talk", "TRIGGER:-P1D", "END:VALARM",
                                        "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Talk", "TRIGGER:-PT2H", "END:VALARM", "END:VEVENT",
                                        "END:VCALENDAR"}
                                .join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
                               .toUtf8();
    const QString id = store->importEvent(ics, calendar);
    auto e = store->event(id);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->alarms.size(), 4);
    // Moved by an hour, renamed, its two-hours-before alarm taken off.
    e->start = e->start.addingSeconds(3600);
    e->end = e->end.addingSeconds(3600);
    e->title = QStringLiteral("Keynote ") + uid;
    // The alarms are expected in the order of the file, so the last is the one two hours before.
    e->alarms.removeLast();
    store->saveEvent(*e, std::nullopt, StoreSpan::thisEvent, false);
    // The marker comes to 48 characters, short enough that iCalendar's folding at 75 octets
    // doesn't split it.
    const QString text = savedFile(GetParam(), dir.path(), QStringLiteral("SUMMARY:Keynote ") + uid);
    ASSERT_FALSE(text.isEmpty());
    // Searches backwards from the new summary to the BEGIN:VEVENT that opens its event, then cuts
    // at the next END:VEVENT. The counts below thus cover this event alone, whatever else the file
    // holds.
    qsizetype from = text.lastIndexOf(QStringLiteral("BEGIN:VEVENT"), text.indexOf(QStringLiteral("SUMMARY:Keynote ") + uid));
    const QString event = text.mid(from, text.indexOf(QStringLiteral("END:VEVENT"), from) - from);
    EXPECT_TRUE(event.contains(QStringLiteral("DESCRIPTION:Take the slides"))) << event.toStdString();
    EXPECT_TRUE(event.contains(QStringLiteral("ACTION:AUDIO"))) << event.toStdString();
    EXPECT_FALSE(event.contains(QStringLiteral("-PT2H"))) << event.toStdString();
    // The alarm a day before had the old title as its text and must now have the new one. The
    // organizer's "Take the slides" doesn't match this search, as it differs in the fourth letter.
    EXPECT_FALSE(event.contains(QStringLiteral("DESCRIPTION:Talk"))) << "an alarm of the old title kept it";
    EXPECT_EQ(event.count(QStringLiteral("BEGIN:VALARM")), 3) << event.toStdString();
    const auto moved = store->event(id);
    ASSERT_TRUE(moved);
    // Read back as a whole, the three alarms equal those that were saved, including the one
    // counted from the end.
    EXPECT_EQ(moved->alarms, e->alarms);
}

TEST_P(StoreCases, deletingThisOccurrenceOnlyRemovesThatOne)
{
    const QString id = weeklySeries();
    // The occurrence is named by its start. The series keeps its rule of six and just skips 8
    // March, so five are found and the second is now 15 March.
    store->removeEvent(id, at(2025, 3, 8, 9), StoreSpan::thisEvent);
    const auto found = spring();
    ASSERT_EQ(found.size(), 5);
    for (const auto &e : found)
        EXPECT_NE(e.start, at(2025, 3, 8, 9));
    EXPECT_EQ(found[1].start, at(2025, 3, 15, 9));
}

TEST_P(StoreCases, deletingThisAndFutureOccurrencesKeepsTheEarlierOnes)
{
    const QString id = weeklySeries();
    // The fifth occurrence now stands at 15:00, away from its place in the rule. Removing
    // everything from 22 March on has to take it as well; if only the rule were shortened it would
    // be left behind as "Fifth moved".
    StoreEvent fifth = timed(QStringLiteral("Fifth moved"), at(2025, 3, 29, 15));
    fifth.eventID = id;
    store->saveEvent(fifth, at(2025, 3, 29, 9), StoreSpan::thisEvent, false);
    store->removeEvent(id, at(2025, 3, 22, 9), StoreSpan::futureEvents);
    const auto found = spring();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.last().start, at(2025, 3, 15, 9));
    EXPECT_EQ(titles(found), (QStringList{"Weekly", "Weekly", "Weekly"}));
    // From the first occurrence on is the whole series.
    store->removeEvent(id, at(2025, 3, 1, 9), StoreSpan::futureEvents);
    EXPECT_TRUE(spring().isEmpty());
    // With no occurrence left the event itself must be gone, rather than remain as a series that
    // shows nothing.
    EXPECT_FALSE(store->event(id).has_value());
}

TEST_P(StoreCases, aChangeOfAMissingEventFailsWithTheSentence)
{
    StoreEvent e = timed(QStringLiteral("Gone"), at(2025, 6, 2, 12));
    // Event IDs have the form calendar/UID. The calendar part is real here, so the failure comes
    // from the missing event and not from an unknown calendar.
    e.eventID = calendar + QStringLiteral("/no-such-uid");
    const auto error = expectThrow<CalendarStoreError>([&] { store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true); });
    EXPECT_EQ(error.userMessage(), QStringLiteral("The event is no longer in your calendar."));
    const auto removal = expectThrow<CalendarStoreError>([&] { store->removeEvent(e.eventID, std::nullopt, StoreSpan::thisEvent); });
    EXPECT_EQ(removal.userMessage(), QStringLiteral("The event is no longer in your calendar."));
}

TEST_P(StoreCases, aChangeIsAnnounced)
{
    // The spy stands before the save, so it counts the announcement whether the store makes it
    // during the call or later from the event loop.
    QSignalSpy changed(store.get(), &CalendarStore::changed);
    store->saveEvent(timed(QStringLiteral("Told"), at(2025, 6, 3, 9)), std::nullopt, StoreSpan::thisEvent, true);
    EXPECT_TRUE(waitUntil([&] { return changed.count() > 0; }, 20s));
}

TEST_P(StoreCases, theUsersOwnAttendeeIsMarked)
{
    store->setOwnAddresses({QStringLiteral("me@example.com")});
    const QString id = store->saveEvent(timed(QStringLiteral("Met"), at(2025, 6, 4, 9)), std::nullopt, StoreSpan::thisEvent, true);
    const auto e = store->event(id);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->attendees.isEmpty());
    // Neither the mailto scheme nor the address is compared by case, since other programs write
    // both in different ways. Saving an event of one's own adds no attendee to it.
    EXPECT_TRUE(store->isOwnAddress(QStringLiteral("MAILTO:Me@Example.com")));
    EXPECT_FALSE(store->isOwnAddress(QStringLiteral("mailto:other@example.com")));
}

// Outlook names its zones as Windows does and defines some only in the
// file; Evolution keeps such a zone beside the calendar's events.
TEST_P(StoreCases, anEventInAZoneOnlyItsFileOrWindowsNamesShowsAtItsTime)
{
    // Daylight time applies in June, so 09:00 is at -4 hours and the expected time is 13:00 UTC.
    // Taking the standard offset of -5 would give 14:00.
    const QByteArray eastern = "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
                               "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
                               "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
                               "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
                               "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    // A zone with a fixed offset of +5:30 and a name that says nothing about it: 09:00 there is
    // 03:30 UTC, which can be found only from this definition.
    const QByteArray customized = "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\n"
                                  "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\n"
                                  "END:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The two numbers give 09:00 of the named zone in UTC, on a day in June. An empty vtimezone
    // means that the zone must be recognised by its name alone.
    struct Case {
        QByteArray tzid, vtimezone;
        bool repeats;
        int utcHour, utcMinute;
    };
    const Case cases[] = {
        {"Eastern Standard Time", eastern, false, 13, 0},
        {"Eastern Standard Time", eastern, true, 13, 0},
        {"W. Europe Standard Time", {}, false, 7, 0},
        {"W. Europe Standard Time", {}, true, 7, 0},
        {"Customized Time Zone", customized, false, 3, 30},
        {"Customized Time Zone", customized, true, 3, 30},
    };
    // Each case gets its own start, two days after the one before: 2, 4, 6, 8, 10 and 12 June.
    int day = 2;
    for (const Case &c : cases) {
        const QString where = QString::fromUtf8(c.tzid) + (c.repeats ? QStringLiteral(", weekly") : QString());
        // Pads the day to two digits, so day 2 becomes 20250602.
        const QByteArray date = QStringLiteral("202506%1").arg(day, 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + c.vtimezone + "BEGIN:VEVENT\r\nUID:"
            + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=" + c.tzid + ":" + date
            + "T090000\r\nDTEND;TZID=" + c.tzid + ":" + date + "T100000\r\n" + (c.repeats ? "RRULE:FREQ=WEEKLY;COUNT=2\r\n" : "")
            + "SUMMARY:Zoned\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QString id = store->importEvent(ics, calendar);
        const Date first = *wallclock::instant(QDate(2025, 6, day), QTime(c.utcHour, c.utcMinute), QTimeZone::utc());
        // Reaches 15 days past the start, which covers the second weekly occurrence at day + 7.
        // Earlier cases leave their events in the same calendar, so the results are then narrowed
        // to this event's ID.
        auto found = store->events(at(2025, 6, day - 1), at(2025, 6, day + 15), {calendar});
        found.removeIf([&](const StoreEvent &e) { return e.eventID != id; });
        std::sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
        ASSERT_EQ(found.size(), c.repeats ? 2 : 1) << where.toStdString();
        for (qsizetype i = 0; i < found.size(); ++i) {
            // No clock change falls within these weeks, so adding 604800 seconds per week gives
            // the exact start of the next occurrence.
            EXPECT_EQ(found[i].start, first.addingSeconds(7 * 86400.0 * double(i))) << where.toStdString() << " #" << i;
            EXPECT_EQ(found[i].end.secondsSince(found[i].start), 3600) << where.toStdString() << " #" << i;
        }
        const auto series = store->event(id);
        ASSERT_TRUE(series) << where.toStdString();
        // Reading the event by its ID doesn't go through a search by window, so the zone has to be
        // resolved on this path too.
        EXPECT_EQ(series->start, first) << where.toStdString();
        day += 2;
    }
}

// Changing an event in a zone only its file defined keeps its times: the
// zone is read for the change too, and what is written names no unknown zone.
TEST_P(StoreCases, anEventInAZoneOnlyItsFileDefinesKeepsItsTimesWhenChanged)
{
    struct Case {
        QByteArray tzid, vtimezone;
        int utcHour, utcMinute;
    };
    const Case cases[] = {
        {"Customized Time Zone",
         "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0530\r\n"
         "TZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
         3, 30},
        {"W. Europe Standard Time", {}, 7, 0},
    };
    for (const Case &c : cases) {
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + c.vtimezone + "BEGIN:VEVENT\r\nUID:"
            + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=" + c.tzid
            + ":20250602T090000\r\nDTEND;TZID=" + c.tzid
            + ":20250602T100000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QString id = store->importEvent(ics, calendar);
        // Asks the store afresh at each call, so the list taken before the changes and the one
        // after can be compared.
        auto occurrences = [&] {
            auto found = store->events(at(2025, 6, 1), at(2025, 6, 30), {calendar});
            found.removeIf([&](const StoreEvent &e) { return e.eventID != id; });
            std::sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
            return found;
        };
        const auto before = occurrences();
        ASSERT_EQ(before.size(), 3) << c.tzid.constData();
        const Date first = *wallclock::instant(QDate(2025, 6, 2), QTime(c.utcHour, c.utcMinute), QTimeZone::utc());
        ASSERT_EQ(before[0].start, first) << c.tzid.constData();

        // The occurrence of 9 June, with nothing but its title changed. Its start is written out
        // again by the save, and that is where a wrong reading of the zone would shift it.
        StoreEvent one = before[1];
        one.title = QStringLiteral("Review, this one");
        store->saveEvent(one, before[1].occurrenceDate, StoreSpan::thisEvent, false);
        // The series as read by its ID, after one occurrence has been given its own title. Saving
        // it without naming an occurrence changes the rest and must leave that one alone.
        StoreEvent all = store->event(id).value();
        all.title = QStringLiteral("Review, all");
        store->saveEvent(all, std::nullopt, StoreSpan::thisEvent, false);
        const auto after = occurrences();
        EXPECT_EQ(titles(after), (QStringList{"Review, all", "Review, this one", "Review, all"})) << c.tzid.constData();
        ASSERT_EQ(after.size(), 3) << c.tzid.constData();
        for (qsizetype i = 0; i < 3; ++i) {
            // Starts are compared with the ones computed before the changes: 2, 9 and 16 June, at
            // 03:30 UTC for the first case and 07:00 UTC for the second.
            EXPECT_EQ(after[i].start, first.addingSeconds(7 * 86400.0 * double(i))) << c.tzid.constData() << " #" << i;
            EXPECT_EQ(after[i].end.secondsSince(after[i].start), 3600) << c.tzid.constData() << " #" << i;
        }
    }
}

// A moved occurrence stands once, where it was moved to, whether this
// program moved it or the series came with it from another.
TEST_P(StoreCases, aMovedOccurrenceShowsOnce)
{
    // As other programs write them: Evolution keeps the series' rule in the
    // moved one; Outlook names it in UTC for a series in a zone.
    struct Case {
        // Each member is a whole iCalendar line without its line break, except ruleInOverride,
        // which brings its own so that it can be left empty without leaving a blank line in the
        // file.
        QByteArray start, end, recurrenceID, ruleInOverride;
    };
    // All four describe the same series, daily at 07:00 UTC or 09:00 in Berlin, with the
    // occurrence of 3 June moved. They differ in how that occurrence is named, so it has to be
    // matched by the instant meant and not by the text.
    const Case cases[] = {
        {"DTSTART:20250602T070000Z", "DTEND:20250602T080000Z", "RECURRENCE-ID:20250603T070000Z", {}},
        {"DTSTART:20250602T070000Z", "DTEND:20250602T080000Z", "RECURRENCE-ID:20250603T070000Z", "RRULE:FREQ=DAILY;COUNT=4\r\n"},
        {"DTSTART;TZID=Europe/Berlin:20250602T090000", "DTEND;TZID=Europe/Berlin:20250602T100000", "RECURRENCE-ID:20250603T070000Z", {}},
        {"DTSTART;TZID=Europe/Berlin:20250602T090000", "DTEND;TZID=Europe/Berlin:20250602T100000",
         "RECURRENCE-ID;TZID=Europe/Berlin:20250603T090000", {}},
    };
    for (const Case &c : cases) {
        const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
            + "\r\nDTSTAMP:20250101T000000Z\r\n" + c.start + "\r\n" + c.end + "\r\nRRULE:FREQ=DAILY;COUNT=4\r\nSUMMARY:Daily\r\nEND:VEVENT\r\n"
            + "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n" + c.recurrenceID + "\r\n" + c.ruleInOverride
            + "DTSTART:20250603T120000Z\r\nDTEND:20250603T130000Z\r\nSUMMARY:Moved\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QString id = store->importEvent(ics, calendar);
        auto june = store->events(at(2025, 6, 1), at(2025, 6, 8), {calendar});
        june.removeIf([&](const StoreEvent &e) { return e.eventID != id; });
        std::sort(june.begin(), june.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
        // Four occurrences, from 2 to 5 June, with the moved one in second place at 12:00 UTC. If
        // it weren't matched to its original, a fifth title would appear; if the rule inside it
        // were followed, there would be still more.
        EXPECT_EQ(titles(june), (QStringList{"Daily", "Moved", "Daily", "Daily"})) << c.start.constData() << " " << c.recurrenceID.constData();
    }
    // Now the same through this program's own save. The imported events lie in June and spring()
    // ends with April, so the list below holds this series alone.
    const QString made = weeklySeries();
    StoreEvent change = timed(QStringLiteral("Moved too"), at(2025, 3, 8, 14));
    change.eventID = made;
    store->saveEvent(change, at(2025, 3, 8, 9), StoreSpan::thisEvent, false);
    const auto march = spring();
    EXPECT_EQ(titles(march), (QStringList{"Weekly", "Moved too", "Weekly", "Weekly", "Weekly", "Weekly"}));
    for (const StoreEvent &e : march)
        EXPECT_EQ(e.eventID, made);
}

// A series moved whole: what was deleted stays deleted and a moved
// occurrence shows once, at its own time; a change of length alone moves
// neither. Past the change of the clocks the series keeps its clock time.
TEST_P(StoreCases, aSeriesMovedWholeKeepsItsDeletedAndMovedOccurrences)
{
    // With fromOccurrence the save names the first occurrence, as a drag in the calendar does;
    // without it no occurrence is named and the series itself is edited. Both must change the
    // whole series.
    struct Case {
        const char *what;
        Date start;
        double minutes;
        bool fromOccurrence;
    };
    const Case cases[] = {
        {"dragged an hour later", at(2025, 3, 1, 10), 60, true},
        {"its series edited a day earlier", at(2025, 2, 28, 9), 60, false},
        {"made longer", at(2025, 3, 1, 9), 90, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = weeklySeries();
        // Moved by just a quarter of an hour, so that it still sorts as second in each case, yet
        // differs from any start the series itself would give it.
        StoreEvent moved = timed(QStringLiteral("Moved"), at(2025, 3, 8, 9, 15));
        moved.eventID = id;
        store->saveEvent(moved, at(2025, 3, 8, 9), StoreSpan::thisEvent, false);
        store->removeEvent(id, at(2025, 3, 15, 9), StoreSpan::thisEvent);
        ASSERT_EQ(titles(spring()), (QStringList{"Weekly", "Moved", "Weekly", "Weekly", "Weekly"}));

        StoreEvent whole = timed(QStringLiteral("Weekly"), c.start, c.minutes);
        whole.eventID = id;
        // The rule is copied from the stored series, so that the change is to the time or the
        // length and not to how it repeats.
        whole.rules = store->event(id)->rules;
        store->saveEvent(whole, c.fromOccurrence ? std::optional(at(2025, 3, 1, 9)) : std::nullopt, StoreSpan::futureEvents, false);
        const auto found = spring();
        EXPECT_EQ(titles(found), (QStringList{"Weekly", "Moved", "Weekly", "Weekly", "Weekly"}));
        QList<Date> starts;
        for (const auto &e : found)
            starts.append(e.start);
        const Date first = c.start;
        // Finds the start some weeks on by adding days to the clock reading and converting back.
        // For the series moved to 10:00, later(5) is 5 April at 10:00, whereas adding seconds
        // would give 11:00 after the clock change.
        auto later = [&](int weeks) {
            const QDateTime r = wallclock::reading(first, berlin);
            return *wallclock::instant(r.date().addDays(7 * weeks), r.time(), berlin);
        };
        // Weeks 1 and 2 are left out: the first is the moved occurrence, still at 8 March 09:15,
        // and the second was deleted. In the case that starts on Friday 28 February the others
        // fall on 21 and 28 March and 4 April.
        EXPECT_EQ(starts, (QList<Date>{first, at(2025, 3, 8, 9, 15), later(3), later(4), later(5)}));
        if (!found.isEmpty()) {
            EXPECT_EQ(found.last().end.secondsSince(found.last().start), c.minutes * 60);
        }
        // Without an occurrence the whole series goes. The cases share one calendar and spring()
        // doesn't filter by ID, so anything left here would count in the next case.
        store->removeEvent(id, std::nullopt, StoreSpan::futureEvents);
        ASSERT_TRUE(spring().isEmpty());
    }
}

// The user's answer goes on their own attendee and nowhere else: not on
// the other guests, the alarm, the notes or the SEQUENCE; in the series and
// its moved occurrence, or in that one alone.
TEST_P(StoreCases, anAnswerMarksTheUsersOwnAttendeeOnly)
{
    // Two addresses of the user: the first is already among the guests, the second isn't and is
    // used at the end to have an attendee added.
    store->setOwnAddresses({QStringLiteral("me@example.com"), QStringLiteral("alias@example.com")});
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The same people go on the series and on its moved occurrence. The user's address is written
    // in another case than the one set above, so finding it must not depend on case.
    const QByteArray people = "ORGANIZER;CN=Olga:mailto:olga@example.org\r\nATTENDEE;CN=Me;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:MAILTO:Me@Example.com\r\n"
                              "ATTENDEE;CN=Bob;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:bob@example.com\r\nSEQUENCE:2\r\n";
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
        + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20250602T090000\r\nDTEND;TZID=Europe/Berlin:20250602T100000\r\n"
          "RRULE:FREQ=DAILY;COUNT=4\r\nSUMMARY:Daily\r\nDESCRIPTION:Mine\r\n" + people
        + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Berlin:20250603T090000\r\n"
          "DTSTART:20250603T120000Z\r\nDTEND:20250603T130000Z\r\nSUMMARY:Moved\r\n" + people + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const QString id = store->importEvent(ics, calendar);
    auto occurrences = [&] {
        auto found = store->events(at(2025, 6, 1), at(2025, 6, 8), {calendar});
        found.removeIf([&](const StoreEvent &e) { return e.eventID != id; });
        std::sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
        return found;
    };
    // Looks an attendee up by address and returns a copy, or nothing. The tests dereference it
    // directly where the attendee must exist.
    auto mine = [](const StoreEvent &e, const QString &address) -> std::optional<StoreParticipant> {
        for (const StoreParticipant &p : e.attendees)
            if (p.url.compare(QStringLiteral("mailto:") + address, Qt::CaseInsensitive) == 0)
                return p;
        return std::nullopt;
    };
    // One status for each occurrence, in time order, so an answer that reached the wrong
    // occurrence shows by its position. An occurrence without that attendee gives the status of a
    // default participant.
    auto statuses = [&](const QString &address) {
        QList<StoreParticipant::Status> out;
        for (const StoreEvent &e : occurrences())
            out.append(mine(e, address).value_or(StoreParticipant{}).status);
        return out;
    };
    using S = StoreParticipant::Status;

    // No occurrence is named, so the answer goes on the series and also on the moved occurrence of
    // 3 June, which has an attendee list of its own in the file.
    EXPECT_TRUE(store->setParticipation(id, std::nullopt, QStringLiteral("me@example.com"), QStringLiteral("Me"), S::accepted));
    const auto all = occurrences();
    EXPECT_EQ(titles(all), (QStringList{"Daily", "Moved", "Daily", "Daily"}));
    EXPECT_EQ(statuses(QStringLiteral("me@example.com")), (QList<S>{S::accepted, S::accepted, S::accepted, S::accepted}));
    for (const StoreEvent &e : all) {
        ASSERT_EQ(e.attendees.size(), 2) << e.title.toStdString();
        // The stored address differs in case from the one set, and is still recognised as the
        // user's.
        EXPECT_TRUE(mine(e, QStringLiteral("me@example.com"))->isCurrentUser);
        EXPECT_EQ(mine(e, QStringLiteral("bob@example.com"))->status, S::accepted);
        EXPECT_EQ(mine(e, QStringLiteral("bob@example.com"))->name, QStringLiteral("Bob"));
        // The notes and the alarm are in the series only; the moved occurrence was written without
        // them. The trigger of -PT30M reads as -1800 seconds.
        if (e.title == QLatin1String("Daily")) {
            EXPECT_EQ(e.notes, QStringLiteral("Mine"));
            ASSERT_EQ(e.alarms.size(), 1);
            EXPECT_EQ(e.alarms.first().relativeOffset, -1800);
        }
    }
    EXPECT_EQ(store->event(id)->sequence, 2) << "an answer is no new version";
    // The moved occurrence alone; one the calendar holds no change of is not there to mark.
    EXPECT_TRUE(store->setParticipation(id, at(2025, 6, 3, 9), QStringLiteral("me@example.com"), QStringLiteral("Me"), S::declined));
    EXPECT_EQ(statuses(QStringLiteral("me@example.com")), (QList<S>{S::accepted, S::declined, S::accepted, S::accepted}));
    // 4 June is a plain occurrence of the rule with no entry of its own. The answer is refused
    // with false and nothing is written, as the unchanged statuses show.
    EXPECT_FALSE(store->setParticipation(id, at(2025, 6, 4, 9), QStringLiteral("me@example.com"), QStringLiteral("Me"), S::declined));
    EXPECT_EQ(statuses(QStringLiteral("me@example.com")), (QList<S>{S::accepted, S::declined, S::accepted, S::accepted}));
    // An address the event doesn't list is added beside the guests, with its name.
    EXPECT_TRUE(store->setParticipation(id, std::nullopt, QStringLiteral("alias@example.com"), QStringLiteral("Me \"at work\""), S::tentative));
    const auto series = store->event(id);
    // The user's first address, Bob and the new one. The answer given earlier under the first
    // address stays as it was.
    ASSERT_EQ(series->attendees.size(), 3);
    EXPECT_EQ(mine(*series, QStringLiteral("alias@example.com"))->status, S::tentative);
    // An iCalendar parameter value can't contain a double quote, so the quotes are left out of the
    // name and the rest is kept.
    EXPECT_EQ(mine(*series, QStringLiteral("alias@example.com"))->name, QStringLiteral("Me at work"));
    EXPECT_EQ(mine(*series, QStringLiteral("me@example.com"))->status, S::accepted);
    // A missing event is answered with false here, unlike saveEvent and removeEvent, which throw
    // for one.
    EXPECT_FALSE(store->setParticipation(calendar + QStringLiteral("/no-such-event"), std::nullopt, QStringLiteral("me@example.com"),
                                         QStringLiteral("Me"), S::accepted));
}

// SEQUENCE counts the organizer's versions of an event: the user's changes
// of one someone else organises (a note, an alarm, one occurrence moved,
// one taken out, the later ones ended) keep it; those of an event of their
// own, or of one without an organizer, raise it.
TEST_P(StoreCases, onlyTheOrganizersChangesRaiseTheSequence)
{
    store->setOwnAddresses({QStringLiteral("me@example.com")});
    // The three cases are an organizer who is someone else, the user as organizer with the address
    // in another case, and none. In the last two the user is the one whose versions are counted.
    const struct {
        const char *organizer;
        bool raised;
    } cases[] = {{"ORGANIZER;CN=Olga:mailto:olga@example.org\r\n", false}, {"ORGANIZER;CN=Me:MAILTO:Me@Example.com\r\n", true}, {"", true}};
    for (const auto &c : cases) {
        const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
            + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20250602T090000\r\nDTEND;TZID=Europe/Berlin:20250602T100000\r\n"
              "RRULE:FREQ=DAILY;COUNT=6\r\nSUMMARY:Daily\r\n" + QByteArray(c.organizer)
            + "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.com\r\nSEQUENCE:3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QString id = store->importEvent(ics, calendar);
        auto occurrences = [&] {
            auto found = store->events(at(2025, 6, 1), at(2025, 6, 15), {calendar});
            found.removeIf([&](const StoreEvent &e) { return e.eventID != id; });
            std::sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
            return found;
        };
        StoreEvent series = *store->event(id);
        series.notes = QStringLiteral("Mine");
        series.alarms = {StoreAlarm{-900, std::nullopt}};
        // A series edited as a whole: no occurrence is named. This is the first of four changes,
        // each going a different way through the store, and each must treat SEQUENCE by the same
        // rule.
        store->saveEvent(series, std::nullopt, StoreSpan::futureEvents, false);
        // The occurrence of 3 June, moved from 09:00 to 10:00. Its occurrenceDate still holds the
        // old start and names it in the save.
        StoreEvent second = occurrences().at(1);
        second.title = QStringLiteral("Moved");
        second.start = second.start.addingSeconds(3600);
        second.end = second.end.addingSeconds(3600);
        store->saveEvent(second, second.occurrenceDate, StoreSpan::thisEvent, false);
        store->removeEvent(id, at(2025, 6, 4, 9), StoreSpan::thisEvent);
        // Ends the series before 6 June. Of the six days from 2 to 7 June, the 4th was taken out
        // and the last two end here, which leaves the 2nd, the moved 3rd and the 5th.
        store->removeEvent(id, at(2025, 6, 6, 9), StoreSpan::futureEvents);
        const auto found = occurrences();
        ASSERT_EQ(titles(found), (QStringList{"Daily", "Moved", "Daily"})) << c.organizer;
        for (const StoreEvent &e : found) {
            if (c.raised) {
                // Only a rise above the imported 3 is required, not a certain number, since the
                // changes may each have raised it and the moved occurrence has a count of its own.
                EXPECT_GT(e.sequence, 3) << c.organizer << e.title.toStdString();
            } else {
                EXPECT_EQ(e.sequence, 3) << c.organizer << e.title.toStdString();
            }
        }
        if (c.raised) {
            // Checked on the stored series as well as on the occurrences above, because the moved
            // one carries its own SEQUENCE and could differ.
            EXPECT_GT(store->event(id)->sequence, 3) << c.organizer;
        } else {
            EXPECT_EQ(store->event(id)->sequence, 3) << c.organizer;
        }
        EXPECT_EQ(store->event(id)->notes, QStringLiteral("Mine"));
    }
}

// Changed occurrences from another program's file go into a series by the
// occurrence they change (an all-day one by its date), again in the same
// one's place; one the series doesn't have goes nowhere, and a single event
// or one that is gone takes none.
TEST_P(StoreCases, changedOccurrencesGoIntoTheirSeries)
{
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // Stops right after "UID:", so the series, the single event and the changed occurrences can
    // all be built by adding a UID and the remaining lines.
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:";
    const QString id = store->importEvent(head + uid + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20250602\r\n"
                                                       "DTEND;VALUE=DATE:20250603\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Leave\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                                          calendar);
    // Builds a file that holds one changed occurrence and no series. It has no DTEND, which for a
    // date means that single day.
    auto changed = [&](const QByteArray &of, const QByteArray &day, const QByteArray &title) {
        return head + of + "\r\nDTSTAMP:20250102T000000Z\r\nRECURRENCE-ID;VALUE=DATE:" + day + "\r\nDTSTART;VALUE=DATE:" + day
            + "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    auto week = [&] {
        auto found = store->events(at(2025, 6, 1), at(2025, 6, 8), {calendar});
        found.removeIf([&](const StoreEvent &e) { return e.eventID != id; });
        std::sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
        return titles(found);
    };
    // The result is the number of occurrences taken in. The second import for the same day
    // replaces the first, and the title list stays at three entries.
    EXPECT_EQ(store->importOccurrences(id, changed(uid, "20250603", "Leave (half day)")), 1);
    EXPECT_EQ(week(), (QStringList{"Leave", "Leave (half day)", "Leave"}));
    EXPECT_EQ(store->importOccurrences(id, changed(uid, "20250603", "Leave (morning)")), 1);
    EXPECT_EQ(week(), (QStringList{"Leave", "Leave (morning)", "Leave"}));
    // The series covers 2, 3 and 4 June. 10 June isn't in it, so the count is 0, the list is
    // unchanged and no stray event appears.
    EXPECT_EQ(store->importOccurrences(id, changed(uid, "20250610", "Leave (later)")), 0);
    EXPECT_EQ(week(), (QStringList{"Leave", "Leave (morning)", "Leave"}));
    // The rule must survive the imports, whose events have none; otherwise the series would have
    // shrunk to a single event.
    EXPECT_EQ(store->event(id)->rules.size(), 1);

    const QByteArray once = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QString single = store->importEvent(head + once + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20250602\r\n"
                                                            "DTEND;VALUE=DATE:20250603\r\nSUMMARY:Once\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                                              calendar);
    // Throws instead of returning 0, so that an event that doesn't repeat can be told apart from a
    // series without that day. The event keeps its title.
    const auto refused = expectThrow<CalendarStoreError>([&] { store->importOccurrences(single, changed(once, "20250602", "Twice")); });
    EXPECT_EQ(refused.userMessage(), QStringLiteral("Your calendar holds this event as a single one, not as a series."));
    EXPECT_EQ(store->event(single)->title, QStringLiteral("Once"));
    EXPECT_THROW(store->importOccurrences(calendar + QStringLiteral("/no-such-event"), changed("no-such-event", "20250602", "Gone")),
                 CalendarStoreError);
}

// Another program's length of an event beyond a hundred years is read as
// none, and a length the numbers can't hold never wraps into another one.
TEST_P(StoreCases, aLengthBeyondAHundredYearsIsReadAsNone)
{
    // The long number is the largest signed 64-bit value, which overflows once multiplied into
    // seconds. 4294967297 is 2^32 + 1 and would turn into one day if cut to 32 bits. 99999 weeks
    // fit in the numbers but make about 1900 years. The last two are ordinary lengths that must be
    // kept, such as 176400 seconds for P2DT1H.
    const struct {
        const char *duration;
        double seconds; // the event's length as read
    } cases[] = {
        {"P9223372036854775807D", 0},
        {"P9223372036854775807W", 0},
        {"PT9223372036854775807S", 0},
        {"P4294967297D", 0},
        {"P99999W", 0},
        {"P2DT1H", 2 * 86400 + 3600},
        {"PT90M", 5400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.duration);
        const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
            + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250602T070000Z\r\nDURATION:" + c.duration
            + "\r\nSUMMARY:Long\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QString id = store->importEvent(ics, calendar);
        const auto e = store->event(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->start, at(2025, 6, 2, 9));
        // A length read as none leaves the end equal to the start; the event itself is still
        // imported and found.
        EXPECT_EQ(e->end.secondsSince(e->start), c.seconds) << e->end.toISO8601().toStdString();
        store->removeEvent(id, std::nullopt, StoreSpan::thisEvent);
    }
}

// A window wider than the store's own reach of years still finds what is in it.
TEST_P(StoreCases, aWindowOfCenturiesFindsTheEvents)
{
    store->saveEvent(timed(QStringLiteral("Once"), at(2025, 6, 2, 12)), std::nullopt, StoreSpan::thisEvent, true);
    weeklySeries();
    // The windows reach beyond what a store may search in one go, backwards, forwards or both.
    // Each contains the single event of June and the six of the weekly series, so the count is 7.
    for (const auto &[from, to] : {std::pair{at(1900, 1, 1), at(20000, 1, 1)}, std::pair{at(1, 1, 1), at(9999, 12, 31)},
                                   std::pair{at(2025, 1, 1), at(12000, 1, 1)}}) {
        const auto found = store->events(from, to, {calendar});
        EXPECT_EQ(found.size(), 7) << wallclock::reading(from, berlin).toString().toStdString() << " - "
                                   << wallclock::reading(to, berlin).toString().toStdString();
    }
}

// The last argument makes the parameter part of the test's name, which GoogleTest allows to hold
// letters, digits and underscores only. A new value must keep to that.
INSTANTIATE_TEST_SUITE_P(Stores, StoreCases,
                         ::testing::Values(QStringLiteral("local"), QStringLiteral("eds"), QStringLiteral("edsOpenedLater")),
                         [](const auto &info) { return info.param.toStdString(); });

// Evolution's store opened off the GUI thread still hears of what another
// program writes (its views tell on the main loop), and what is asked of it
// before it is open waits for it instead of finding nothing.
TEST(StoreOpenedLater, answersFirstCallsAndHearsOfAnotherProgramsChanges)
{
    auto &server = EdsCalendarServer::shared();
    if (!server.start())
        GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
    QString why;
    // A second connection to the same server plays the other program. It makes the calendar before
    // the store under test is opened, so that one must find it at its first read.
    auto other = EdsCalendarStore::connect(&why);
    ASSERT_TRUE(other) << why.toStdString();
    const QString calendar = other->createCalendar(QStringLiteral("Later ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                                                   StoreColor{0.2, 0.4, 0.6}, QStringLiteral("local-stub"));
    QTemporaryDir dir;
    auto store = CalendarStore::openLater(dir.path());
    // Asked at once: it waits for the opening.
    QStringList ids;
    // Called right after openLater without running the event loop. An empty list here would mean
    // that the store answered before it was open.
    for (const StoreCalendar &c : store->calendars())
        ids.append(c.id);
    EXPECT_TRUE(store->isOpen());
    EXPECT_TRUE(ids.contains(calendar));
    // Attached after calendars() has returned and still expected to see the opening announced,
    // since that announcement comes by the event loop, which runs only in waitUntil.
    QSignalSpy changed(store.get(), &CalendarStore::changed);
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }, 20s)); // that it opened
    // Drops the signals of the opening, so that the count below rises only for what comes
    // afterwards.
    changed.clear();

    StoreEvent e;
    e.calendarID = calendar;
    e.title = QStringLiteral("Elsewhere");
    e.start = at(2025, 6, 5, 9);
    e.end = e.start.addingSeconds(3600);
    other->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    EXPECT_TRUE(waitUntil([&] { return changed.count() > 0; }, 20s));
    const auto found = store->events(at(2025, 6, 5), at(2025, 6, 6), {calendar});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().title, QStringLiteral("Elsewhere"));
}

// When Evolution's calendar service stops, the calendar says it can't be
// reached (never "no events"), stays listed, and opens again once the
// service is back.
TEST(EdsStore, aStoppedCalendarServiceIsSaidAndReconnected)
{
    auto &server = EdsCalendarServer::shared();
    if (!server.start())
        GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
    for (const bool openedLater : {false, true}) {
        QTemporaryDir dir;
        std::unique_ptr<CalendarStore> store;
        if (openedLater) {
            store = CalendarStore::openLater(dir.path());
            // The first read waits for the opening, so from here on both ways of opening are at
            // the same point.
            ASSERT_FALSE(store->calendars().isEmpty());
        } else {
            QString why;
            store = EdsCalendarStore::connect(&why);
            ASSERT_TRUE(store) << why.toStdString();
        }
        const QString calendar = store->createCalendar(QStringLiteral("Outage ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                                                       StoreColor{0.2, 0.4, 0.6}, QStringLiteral("local-stub"));
        StoreEvent e;
        e.calendarID = calendar;
        e.title = QStringLiteral("Before");
        e.start = at(2025, 6, 2, 9);
        e.end = at(2025, 6, 2, 10);
        const QString id = store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
        auto inCalendar = [&] {
            QStringList ids;
            for (const StoreCalendar &c : store->calendars())
                ids.append(c.id);
            return ids.contains(calendar);
        };

        QSignalSpy changed(store.get(), &CalendarStore::changed);
        // The event must be on disk before the service is stopped, or it could be lost with it.
        // The part of the ID after the slash is the UID; without a slash indexOf gives -1 and
        // mid(0) takes the whole ID.
        ASSERT_TRUE(server.waitForSaved(QStringLiteral("UID:") + id.mid(id.indexOf(QLatin1Char('/')) + 1)));
        ASSERT_TRUE(server.stopFactory());
        // Started again whatever happens here: the other tests need it.
        const std::unique_ptr<void, std::function<void(void *)>> restart(&server, [&](void *) { server.startFactory(); });
        // The store learns of the outage through the event loop, so the state is waited for before
        // the calls below are expected to fail.
        ASSERT_TRUE(waitUntil([&] { return store->unreachable().has_value(); }, 30s)) << openedLater;
        EXPECT_GT(changed.count(), 0);
        EXPECT_EQ(*store->unreachable(), QStringLiteral("The calendar can't be reached."));
        EXPECT_TRUE(inCalendar());
        // Reading throws instead of returning an empty list, which a caller would take for a free
        // day.
        const auto reading = expectThrow<CalendarStoreError>([&] { store->events(at(2025, 6, 2), at(2025, 6, 3), {calendar}); });
        EXPECT_EQ(reading.userMessage(), QStringLiteral("The calendar can't be reached."));
        e.title = QStringLiteral("While away");
        // The event has no ID yet, so this tries to create one; with the ID set below, the same
        // call tries to change the stored event. Both must fail with the same sentence.
        const auto saving = expectThrow<CalendarStoreError>([&] { store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true); });
        EXPECT_EQ(saving.userMessage(), QStringLiteral("The calendar can't be reached."));
        e.eventID = id;
        const auto changing = expectThrow<CalendarStoreError>([&] { store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true); });
        EXPECT_EQ(changing.userMessage(), QStringLiteral("The calendar can't be reached."));

        ASSERT_TRUE(server.startFactory());
        ASSERT_TRUE(waitUntil([&] { return !store->unreachable(); }, 60s)) << openedLater;
        EXPECT_TRUE(inCalendar());
        // The change refused during the outage now goes through, and without connecting anew.
        // Exactly one title is found, so the refused attempt to create an event was not carried
        // out later.
        store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
        EXPECT_EQ(titles(store->events(at(2025, 6, 2), at(2025, 6, 3), {calendar})), QStringList{"While away"});
        changed.clear();
        // An empty ID makes the next save a new event, hence two in the end.
        e.eventID.clear();
        e.title = QStringLiteral("After");
        store->saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
        EXPECT_TRUE(waitUntil([&] { return changed.count() > 0; }, 20s)); // its views tell again
        EXPECT_EQ(store->events(at(2025, 6, 2), at(2025, 6, 3), {calendar}).size(), 2);
    }
}

// A calendar service that is down when the store first connects opens no
// calendar: none is listed, so a reader (the MCP server's list_events) says
// it couldn't read the calendar rather than that it holds no events.
TEST(EdsStore, aCalendarServiceDownAtTheFirstReadListsNoCalendar)
{
    auto &server = EdsCalendarServer::shared();
    if (!server.start())
        GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
    // Stopped before the store connects, unlike the outage above, so there is no earlier list of
    // calendars that it could go on showing.
    ASSERT_TRUE(server.stopFactory());
    // Started again whatever happens here: the other tests need it.
    const std::unique_ptr<void, std::function<void(void *)>> restart(&server, [&](void *) { server.startFactory(); });
    QString why;
    const auto store = EdsCalendarStore::connect(&why);
    // Connecting still succeeds with the calendar service down; the outage shows in the list of
    // calendars and not here.
    ASSERT_TRUE(store) << why.toStdString();
    EXPECT_TRUE(store->calendars().isEmpty());
}

// A file that can't be opened gives the same empty bytes as an empty one, so a test that cares
// about the difference has to ask whether the file exists.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites the file in place, as another program would. The bytes reach the disk when f is
// closed at the end of the function. A failed ASSERT leaves this helper alone, and the calling
// test goes on.
void replace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A calendar whose own file doesn't read still shows with its events; the
// file is named as unreadable and left as it is, and no other calendar is made.
TEST(LocalStore, aCalendarWhoseOwnFileIsDamagedStillShowsItsEvents)
{
    struct Case {
        const char *name;
        // An empty QByteArray is a file of no bytes, while an empty optional is no file at all.
        // The two are separate cases below.
        std::optional<QByteArray> file; // none: the file is gone
    };
    for (const Case &c : {Case{"not JSON", QByteArray("{\"title\": \"Work")}, Case{"a list", QByteArray("[1, 2]")},
                          Case{"empty", QByteArray()}, Case{"gone", std::nullopt}}) {
        QTemporaryDir dir;
        QString calendar, meta;
        {
            // The block ends the first store before its file is damaged, so the second has to read
            // everything from disk and can't answer from memory.
            LocalCalendarStore store(dir.path());
            calendar = *store.defaultCalendarID();
            StoreEvent e;
            e.calendarID = calendar;
            e.title = QStringLiteral("Dentist");
            e.start = at(2025, 6, 2, 9);
            e.end = at(2025, 6, 2, 10);
            store.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
            meta = QDir(dir.path()).filePath(calendar + QStringLiteral("/calendar.json"));
        }
        if (c.file)
            replace(meta, *c.file);
        else
            QFile::remove(meta);
        LocalCalendarStore store(dir.path());
        const auto calendars = store.calendars();
        ASSERT_EQ(calendars.size(), 1) << c.name;
        EXPECT_EQ(calendars.first().id, calendar) << c.name;
        EXPECT_EQ(store.defaultCalendarID().value_or(QString()), calendar) << c.name;
        EXPECT_EQ(titles(store.events(at(2025, 6, 2), at(2025, 6, 3), {calendar})), QStringList{"Dentist"}) << c.name;
        // The path is listed as unreadable when the file is gone, too, not just when its contents
        // don't parse.
        EXPECT_TRUE(store.unreadableFiles().contains(meta)) << c.name;
        // A missing file must not be written anew and a damaged one must not be deleted; its bytes
        // are compared below to show that it wasn't rewritten either.
        EXPECT_EQ(QFileInfo::exists(meta), c.file.has_value()) << c.name;
        if (c.file) {
            EXPECT_EQ(contents(meta), *c.file) << c.name;
        }
    }
}

// A change another program wrote just before a save or a removal is kept,
// and the save or removal says so instead of writing over it.
TEST(LocalStore, anotherProgramsChangeJustBeforeASaveIsKept)
{
    for (const bool removing : {false, true}) {
        QTemporaryDir dir;
        LocalCalendarStore store(dir.path());
        const QString calendar = *store.defaultCalendarID();
        StoreEvent e;
        e.calendarID = calendar;
        e.title = QStringLiteral("Lunch");
        e.start = at(2025, 6, 2, 12);
        e.end = at(2025, 6, 2, 13);
        const QString id = store.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
        const QDir folder(QDir(dir.path()).filePath(calendar));
        const QStringList files = folder.entryList({QStringLiteral("*.ics")}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const QString path = folder.filePath(files.first());
        // Edits the stored text itself, so what is compared later is the exact file of the other
        // program, with its new title.
        const QByteArray theirs = contents(path).replace("SUMMARY:Lunch", "SUMMARY:Lunch moved by the phone");
        // The test doesn't run the event loop between this write and the save, so the store can't
        // count on having been told of it and has to notice when it is about to write.
        replace(path, theirs);

        e.eventID = id;
        e.title = QStringLiteral("Mine");
        const auto error = expectThrow<CalendarStoreError>([&] {
            if (removing)
                store.removeEvent(id, std::nullopt, StoreSpan::thisEvent);
            else
                store.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
        });
        EXPECT_TRUE(error.userMessage().startsWith(QStringLiteral("Another program changed this event"))) << error.userMessage().toStdString();
        // The refused call must leave the file byte for byte as the other program wrote it.
        // Reading the event then gives the other title, not the one that was to be saved.
        EXPECT_EQ(contents(path), theirs) << removing;
        ASSERT_TRUE(store.event(id)) << removing;
        EXPECT_EQ(store.event(id)->title, QStringLiteral("Lunch moved by the phone")) << removing;
        // Once read, the next change goes through.
        if (removing)
            store.removeEvent(id, std::nullopt, StoreSpan::thisEvent);
        else
            store.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
        // The same call that was refused now succeeds, since the store has read the newer version:
        // after the removal the event is gone, after the save it is there.
        EXPECT_EQ(store.event(id).has_value(), !removing);
    }
}

} // namespace
} // namespace qb::test
