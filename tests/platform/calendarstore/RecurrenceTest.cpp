// Our expansion of repeating events against libical's own, rule by rule.

#include "platform/calendarstore/IcalEvents.h"
#include "platform/calendarstore/Recurrence.h"
#include "platform/calendarstore/WallClock.h"
#include "support/TestSupport.h"

#include <libical/ical.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace qb::test {
namespace {

struct Case {
    const char *name;
    const char *event; // the VEVENT's lines after BEGIN:VEVENT
    const char *from;  // window, UTC
    const char *to;
};

// Occurrence starts as UTC texts, both ways.
QStringList ours(icalcomponent *vevent, Date from, Date to)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    bool isDate = false;
    std::optional<QTimeZone> zone;
    const auto first = icalevents::timeOf(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY), local, &zone, &isDate);
    const auto set = icalevents::recurrenceOf(vevent, local);
    QStringList out;
    for (Date d : recurrence::starts(*first, isDate, isDate ? local : zone.value_or(local), set, from, to, 0))
        out.append(d.toISO8601());
    return out;
}

QStringList libicals(icalcomponent *vevent, Date from, Date to)
{
    QStringList out;
    icaltimetype start = icaltime_from_timet_with_zone(time_t(from.secondsSince1970()), 0, icaltimezone_get_utc_timezone());
    icaltimetype end = icaltime_from_timet_with_zone(time_t(to.secondsSince1970()), 0, icaltimezone_get_utc_timezone());
    icalcomponent_foreach_recurrence(
        vevent, start, end,
        [](icalcomponent *, struct icaltime_span *span, void *data) {
            static_cast<QStringList *>(data)->append(Date::fromSecondsSince1970(double(span->start)).toISO8601());
        },
        &out);
    out.removeDuplicates();
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Recurrence, theExpansionAgreesWithLibicalOnATableOfRules)
{
    icalevents::quietLibical();
    const Case cases[] = {
        {"daily with an interval", "DTSTART;TZID=Europe/Berlin:20250101T083000\r\nRRULE:FREQ=DAILY;INTERVAL=3;COUNT=12",
         "2024-12-01T00:00:00Z", "2025-03-01T00:00:00Z"},
        {"weekly on weekdays across the clock change", "DTSTART;TZID=Europe/Berlin:20250324T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20250404T235959Z",
         "2025-03-01T00:00:00Z", "2025-05-01T00:00:00Z"},
        {"every second week on two days", "DTSTART;TZID=America/New_York:20250106T170000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=9",
         "2025-01-01T00:00:00Z", "2025-06-01T00:00:00Z"},
        {"the second Tuesday", "DTSTART;TZID=Europe/London:20250114T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=8",
         "2025-01-01T00:00:00Z", "2026-01-01T00:00:00Z"},
        {"the last Friday", "DTSTART:20250131T150000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR",
         "2025-01-01T00:00:00Z", "2025-12-31T00:00:00Z"},
        {"the month's last day", "DTSTART;TZID=Europe/Berlin:20250131T120000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=14",
         "2025-01-01T00:00:00Z", "2026-06-01T00:00:00Z"},
        {"the last weekday by set position", "DTSTART;TZID=Europe/Paris:20250131T180000\r\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=10",
         "2025-01-01T00:00:00Z", "2026-01-01T00:00:00Z"},
        {"the 15th and the last", "DTSTART;TZID=Asia/Tokyo:20250115T090000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15,-1;UNTIL=20250801T000000Z",
         "2025-01-01T00:00:00Z", "2025-12-01T00:00:00Z"},
        {"Thanksgiving", "DTSTART;VALUE=DATE:20251127\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=4TH;COUNT=5",
         "2025-01-01T00:00:00Z", "2031-01-01T00:00:00Z"},
        {"a leap day", "DTSTART;TZID=Europe/Berlin:20240229T100000\r\nRRULE:FREQ=YEARLY;COUNT=3",
         "2024-01-01T00:00:00Z", "2037-01-01T00:00:00Z"},
        {"taken out and put in", "DTSTART;TZID=Europe/Berlin:20250303T090000\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                                 "EXDATE;TZID=Europe/Berlin:20250305T090000\r\nEXDATE;TZID=Europe/Berlin:20250309T090000\r\n"
                                 "RDATE:20250320T130000Z",
         "2025-03-01T00:00:00Z", "2025-04-01T00:00:00Z"},
        {"a rule that never ends, seen late", "DTSTART;TZID=Europe/Berlin:20200106T073000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO",
         "2031-03-01T00:00:00Z", "2031-05-01T00:00:00Z"},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray("BEGIN:VEVENT\r\nUID:x\r\n") + c.event + "\r\nEND:VEVENT\r\n";
        icalcomponent *vevent = icalparser_parse_string(text.constData());
        ASSERT_TRUE(vevent) << c.name;
        const Date from = *Date::fromISO8601(QString::fromLatin1(c.from));
        const Date to = *Date::fromISO8601(QString::fromLatin1(c.to));
        const QStringList mine = ours(vevent, from, to);
        EXPECT_FALSE(mine.isEmpty()) << c.name;
        EXPECT_EQ(mine.join(QLatin1Char(' ')).toStdString(), libicals(vevent, from, to).join(QLatin1Char(' ')).toStdString()) << c.name;
        icalcomponent_free(vevent);
    }
}

TEST(Recurrence, clockGapsAndOverlapsReadAsICalendarSays)
{
    const QTimeZone berlin("Europe/Berlin");
    // 02:30 never happens on 30 March 2025: it is read with the winter offset.
    EXPECT_EQ(wallclock::instant(QDate(2025, 3, 30), QTime(2, 30), berlin)->toISO8601(), QStringLiteral("2025-03-30T01:30:00Z"));
    // 02:30 happens twice on 26 October 2025: the first one.
    EXPECT_EQ(wallclock::instant(QDate(2025, 10, 26), QTime(2, 30), berlin)->toISO8601(), QStringLiteral("2025-10-26T00:30:00Z"));
    EXPECT_EQ(wallclock::instant(QDate(2025, 10, 26), QTime(3, 30), berlin)->toISO8601(), QStringLiteral("2025-10-26T02:30:00Z"));
}

// Where the two part: libical carries an occurrence that fell into a clock
// gap over to the later ones and reads a zoned RDATE as UTC; each
// occurrence here is read from its own wall-clock time, as iCalendar says.
TEST(Recurrence, anOccurrenceInAClockGapDoesNotMoveTheLaterOnes)
{
    const QByteArray text = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Europe/Berlin:20250323T023000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
                            "RDATE;TZID=Europe/Berlin:20250320T140000\r\nEND:VEVENT\r\n";
    icalcomponent *vevent = icalparser_parse_string(text.constData());
    ASSERT_TRUE(vevent);
    EXPECT_EQ(ours(vevent, *Date::fromISO8601(QStringLiteral("2025-03-01T00:00:00Z")), *Date::fromISO8601(QStringLiteral("2025-05-01T00:00:00Z"))),
              (QStringList{"2025-03-20T13:00:00Z", "2025-03-23T01:30:00Z", "2025-03-30T01:30:00Z", "2025-04-06T00:30:00Z"}));
    icalcomponent_free(vevent);
}

// A series that starts in the gap: only its first day lacks 02:30, so
// only the first occurrence moves to 03:30.
TEST(Recurrence, aSeriesStartingInAClockGapKeepsItsTimeOnLaterDays)
{
    const QByteArray text = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Europe/Berlin:20270328T023000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                            "END:VEVENT\r\n";
    icalcomponent *vevent = icalparser_parse_string(text.constData());
    ASSERT_TRUE(vevent);
    EXPECT_EQ(ours(vevent, *Date::fromISO8601(QStringLiteral("2027-03-01T00:00:00Z")), *Date::fromISO8601(QStringLiteral("2027-04-01T00:00:00Z"))),
              (QStringList{"2027-03-28T01:30:00Z", "2027-03-29T00:30:00Z", "2027-03-30T00:30:00Z"}));
    icalcomponent_free(vevent);
}

// A DURATION in days or weeks keeps the clock time across a clock change.
TEST(Recurrence, aDurationOfDaysIsNominal)
{
    const struct {
        const char *lines;
        const char *end;
    } cases[] = {
        {"DTSTART;TZID=Europe/Berlin:20250329T100000\r\nDURATION:P1D", "2025-03-30T08:00:00Z"},
        {"DTSTART;TZID=Europe/Berlin:20251020T090000\r\nDURATION:P1WT1H", "2025-10-27T09:00:00Z"},
        {"DTSTART;TZID=Europe/Berlin:20250329T100000\r\nDURATION:PT24H", "2025-03-30T09:00:00Z"},
    };
    const QTimeZone local("Europe/Berlin");
    for (const auto &c : cases) {
        const QByteArray text = QByteArray("BEGIN:VEVENT\r\nUID:x\r\n") + c.lines + "\r\nEND:VEVENT\r\n";
        icalcomponent *vevent = icalparser_parse_string(text.constData());
        ASSERT_TRUE(vevent) << c.lines;
        EXPECT_EQ(icalevents::read(vevent, local, {}).end.toISO8601(), QString::fromLatin1(c.end)) << c.lines;
        icalcomponent_free(vevent);
    }
}

TEST(Recurrence, aRuleWithoutEndStopsAtTheWindow)
{
    recurrence::Set set;
    StoreRule daily;
    daily.frequency = StoreRule::Frequency::daily;
    set.rule = daily;
    const Date first = *Date::fromISO8601(QStringLiteral("2000-01-01T09:00:00Z"));
    // A window decades away answers at once, with just its own days.
    const auto found = recurrence::starts(first, false, QTimeZone::utc(), set, *Date::fromISO8601(QStringLiteral("2090-01-01T00:00:00Z")),
                                          *Date::fromISO8601(QStringLiteral("2090-01-08T00:00:00Z")), 3600);
    EXPECT_EQ(found.size(), 7);
    // A count of zero or less is no count.
    daily.count = 0;
    set.rule = daily;
    EXPECT_EQ(recurrence::starts(first, false, QTimeZone::utc(), set, first, first.addingSeconds(10 * 86400), 3600).size(), 10);
}

} // namespace
} // namespace qb::test
