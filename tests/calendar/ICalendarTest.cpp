// The iCalendar reader: lines, components, values, times and zones,
// recurrence rules, and what it does with hostile objects.

#include "CalendarTestSupport.h"

#include "calendar/CalendarInvite.h"
#include "calendar/ICalendar.h"
#include "calendar/InviteSummary.h"
#include "calendar/RecurrenceRule.h"

namespace qb::test {
namespace {

using namespace ICalendar;

// Checks the calendar reader from the bottom up: raw bytes are unfolded and decoded, split into
// content lines, built into a component tree, and read as values, times, zones and recurrence
// rules, until parse yields an invite that InviteSummary puts into words. The lower stages are
// called directly with small strings. Tests about a whole event go through eventWith, which wraps
// its lines in a REQUEST calendar, and readEvent, which parses that with berlin as the local zone.
// The tests share no mutable state, so their order doesn't matter.
QByteArray eventWith(const QStringList &lines)
{
    return crlf(QStringList{"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT"} + lines + QStringList{"END:VEVENT", "END:VCALENDAR"});
}

// Returns the first event of the parsed object. A failed parse is recorded as a failure and yields
// a default event, because gtest's ASSERT macros can't be used in a function that returns a value.
CalendarEvent readEvent(const QStringList &lines)
{
    const auto invite = parse(eventWith(lines), berlin);
    EXPECT_TRUE(invite.has_value());
    return invite ? invite->events.first() : CalendarEvent();
}

TEST(ICalendarReader, unfoldsAndDecodesBeforeReadingLines)
{
    // A fold is the line break plus one space or tab, and both go. Nothing is put in their place,
    // so "one" and "two" join.
    EXPECT_EQ(unfold("DESCRIPTION:Line one\r\n two"), QByteArray("DESCRIPTION:Line onetwo"));
    EXPECT_EQ(unfold("A:x\n\ty"), QByteArray("A:xy"));
    // Just one blank belongs to the fold. The second is content and stays, giving "x y".
    EXPECT_EQ(unfold("A:x\r\n  y"), QByteArray("A:x y"));
    // A two-byte character split by a fold comes out whole.
    EXPECT_EQ(decode(unfold(QByteArray("S:caf\xc3\r\n \xa9"))), QStringLiteral("S:café"));
    // A lone 0xe9 isn't valid UTF-8, so the text is read in the older code page instead of losing
    // the letter.
    EXPECT_EQ(decode(QByteArray("S:caf\xe9")), QStringLiteral("S:café")); // Windows-1252
    // The byte order mark is dropped, or it would become part of the first line's name.
    EXPECT_EQ(decode(QByteArray("\xef\xbb\xbfS:x")), QStringLiteral("S:x"));
    // 0x81 has no character in Windows-1252, so that fallback isn't taken here: 0xff would be ÿ in
    // it, yet both bytes come out as replacement characters.
    EXPECT_EQ(decode(QByteArray("S:\x81\xff")), QStringLiteral("S:\ufffd\ufffd"));
    // UTF-8 with one bad byte: only that byte is lost.
    EXPECT_EQ(decode(QByteArray("S:Z\xc3\xbcrich \xe9 M\xc3\xa1laga")), QStringLiteral("S:Zürich \ufffd Málaga"));
}

TEST(ICalendarReader, aLineEndsAtCrlfOrLfNeverAtALoneCr)
{
    // The SUMMARY value holds a bare CR followed by text shaped like an ATTENDEE line. Were a CR a
    // line end, the sender of a title could add a guest with it. The ORGANIZER line ends in a bare
    // LF, which does end a line, so the real attendee after it must still be found.
    const auto invite = parse(QByteArray("BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250101T100000Z\r\n"
                                         "SUMMARY:Team sync\rATTENDEE:mailto:evil@example.org\r\nORGANIZER;CN=Ann:mailto:ann@example.com\n"
                                         "ATTENDEE:mailto:bob@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
                              berlin);
    ASSERT_TRUE(invite);
    const CalendarEvent &e = invite->events.first();
    EXPECT_EQ(e.summary, QStringLiteral("Team sync\rATTENDEE:mailto:evil@example.org"));
    // One attendee, not two: the text after the CR stayed in the summary.
    ASSERT_EQ(e.attendees.size(), 1);
    EXPECT_EQ(e.attendees.first().address.email, QStringLiteral("bob@example.com"));
    ASSERT_TRUE(e.organizer);
    EXPECT_EQ(e.organizer->email, QStringLiteral("ann@example.com"));
}

TEST(ICalendarReader, readsContentLinesAsWritten)
{
    // Names come out in upper case. Inside quotes, semicolon, colon and comma are plain text, and
    // the first colon outside quotes starts the value, so "TYPE=x:v" gives the value "v" while
    // "a:b:c" keeps its later colons. Several quoted values are joined with commas, a parameter
    // without "=" maps to an empty string, and one without a name is dropped. Text after a closing
    // quote, an open quote, a missing colon or an empty name makes the whole line unreadable.
    const struct {
        const char *line;
        bool readable;
        const char *name;
        QHash<QString, QString> parameters;
        const char *value;
    } cases[] = {
        {"X-NOTE;LABEL=\"a;b:c,d\";TYPE=x:v", true, "X-NOTE", {{"LABEL", "a;b:c,d"}, {"TYPE", "x"}}, "v"},
        {"ATTENDEE;MEMBER=\"g1\",\"g2\":mailto:a@b.c", true, "ATTENDEE", {{"MEMBER", "g1,g2"}}, "mailto:a@b.c"},
        {"x-wr-calname;lang=en:Team", true, "X-WR-CALNAME", {{"LANG", "en"}}, "Team"},
        {"SUMMARY;X-FLAG:Hello", true, "SUMMARY", {{"X-FLAG", ""}}, "Hello"},
        {"SUMMARY;=x:Hello", true, "SUMMARY", {}, "Hello"},
        {"X-LINK:a:b:c", true, "X-LINK", {}, "a:b:c"},
        {"SUMMARY;CN=\"a\"b:bad", false, "", {}, ""},
        {"SUMMARY;CN=\"never closed:bad", false, "", {}, ""},
        {"SUMMARY Hello", false, "", {}, ""},
        {":value", false, "", {}, ""},
    };
    for (const auto &c : cases) {
        const auto p = Property::parse(QString::fromUtf8(c.line));
        ASSERT_EQ(p.has_value(), c.readable) << c.line;
        // Unreadable rows end here; their name, parameters and value columns are placeholders.
        if (!p)
            continue;
        EXPECT_EQ(p->name, QString::fromLatin1(c.name)) << c.line;
        EXPECT_EQ(p->parameters, c.parameters) << c.line;
        EXPECT_EQ(p->value, QString::fromUtf8(c.value)) << c.line;
    }
}

TEST(ICalendarReader, buildsTheComponentTreeForgivingly)
{
    // The property before the first BEGIN and the END with nothing open are both ignored. "begin:
    // vevent " must match despite its case and blanks. VEVENT and VCALENDAR are still open when
    // the text runs out and are kept nonetheless.
    auto tree = components(QStringLiteral("X-BEFORE:dropped\r\nEND:VEVENT\r\nBEGIN:VCALENDAR\r\nbegin: vevent \r\nSUMMARY:A\r\n"
                                          "BEGIN:VALARM\r\nEND:VEVENT\r\n"));
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree[0].name, QStringLiteral("VCALENDAR"));
    ASSERT_EQ(tree[0].components.size(), 1);
    EXPECT_EQ(tree[0].components[0].name, QStringLiteral("VEVENT"));
    EXPECT_EQ(tree[0].components[0].properties.first().value, QStringLiteral("A"));
    // "END:VEVENT" closed the VALARM, whatever it said.
    EXPECT_EQ(tree[0].components[0].components.first().name, QStringLiteral("VALARM"));
}

TEST(ICalendarReader, boundsWhatAHostileObjectCouldMakeEndless)
{
    // Nesting far deeper than any calendar: the deep part is passed over,
    // the event beside it still reads.
    QString deep = QStringLiteral("BEGIN:VCALENDAR\r\n");
    // The BEGINs and ENDs balance, so the VEVENT that follows them is back at the level directly
    // under VCALENDAR. A reader that recursed once per level without a bound could run out of
    // stack here.
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("BEGIN:X\r\n");
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("END:X\r\n");
    deep += QStringLiteral("BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto invite = parse(deep.toUtf8(), berlin);
    ASSERT_TRUE(invite.has_value());
    EXPECT_EQ(invite->events.size(), 1);
    // Ten thousand events: no more than the limit of components is read.
    QString many = QStringLiteral("BEGIN:VCALENDAR\r\n");
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTART:20250101T100000Z\r\nEND:VEVENT\r\n").arg(i);
    // The text has no END:VCALENDAR, which doesn't keep it from being read.
    const auto bounded = parse(many.toUtf8(), berlin);
    ASSERT_TRUE(bounded.has_value());
    // Strictly less than the limit, since the enclosing VCALENDAR is a component too.
    EXPECT_LT(bounded->events.size(), ICalendar::maxComponents);
    // An object larger than is read at all reads as none.
    QByteArray huge = eventWith({"UID:x", "DTSTART:20250101T100000Z"});
    // The event in front would read by itself. The padding alone is as long as the limit, so the
    // whole is over it and size is the reason for the refusal.
    huge.append(QByteArray(ICalendar::maxBytes, 'x'));
    EXPECT_FALSE(parse(huge, berlin).has_value());
    // Numbers that do not fit are no numbers.
    EXPECT_FALSE(duration(QStringLiteral("P99999999999999999999D")).has_value());
    // These hours would fit a 64-bit integer, unlike the days above, and are refused all the same:
    // the bound is tighter than the widest integer.
    EXPECT_FALSE(duration(QStringLiteral("PT9999999999999H")).has_value());
    // A sequence that overflows falls back to 0 and doesn't cost the event.
    EXPECT_EQ(readEvent({"DTSTART:20250101T100000Z", "SEQUENCE:99999999999999"}).sequence, 0);
}

TEST(ICalendarReader, readsTextAddressesAndDurations)
{
    // The SUMMARY is just blanks once its escaped newline is decoded, and that counts as no text,
    // not as an empty one. In LOCATION, "\N" is a newline like "\n", and the backslash at the end,
    // which escapes nothing, is dropped.
    const QList<Property> props = {*Property::parse(QStringLiteral("SUMMARY:  \\n  ")), *Property::parse(QStringLiteral("LOCATION:a\\,b\\Nc\\"))};
    EXPECT_FALSE(text(QStringLiteral("SUMMARY"), props).has_value());
    EXPECT_EQ(text(QStringLiteral("LOCATION"), props), QStringLiteral("a,b\nc"));
    // The scheme matches in either case, while the address keeps its own spelling. A CN that
    // merely repeats the address, here differing in case, isn't taken as a name.
    const auto org = address({{"CN", "ann@example.com"}}, QStringLiteral("MAILTO:Ann@Example.com"));
    EXPECT_EQ(org->email, QStringLiteral("Ann@Example.com"));
    EXPECT_EQ(org->name, QString());
    // When the value is no mail address, the EMAIL parameter supplies it. Without that parameter,
    // as below, there is no address at all, even with a CN.
    const auto guest = address({{"CN", "Guest"}, {"EMAIL", "g@x.org"}}, QStringLiteral("urn:uuid:1234"));
    EXPECT_EQ(guest->email, QStringLiteral("g@x.org"));
    EXPECT_EQ(guest->name, QStringLiteral("Guest"));
    EXPECT_FALSE(address({{"CN", "Guest"}}, QStringLiteral("urn:uuid:1234")).has_value());
    // Duration holds days and seconds apart, because a day isn't 86400 seconds long across a clock
    // change. PT1H30M is 3600 + 1800 = 5400 seconds, and -P1W is -7 days. Years and months have no
    // fixed length and are refused, as are units on the wrong side of the T and numbers without a
    // unit. An empty time part after a day, as in P1DT, is let through.
    const struct {
        const char *text;
        std::optional<Duration> want;
    } durations[] = {{"PT1H30M", Duration{0, 5400}}, {"-P1W", Duration{-7, 0}}, {"P2DT12H", Duration{2, 43200}}, {"P1DT", Duration{1, 0}},
                     {"P", std::nullopt},          {"PT", std::nullopt},       {"P1Y", std::nullopt},           {"P1M", std::nullopt},
                     {"PT1D", std::nullopt},       {"P1H", std::nullopt},      {"1D", std::nullopt},            {"P5", std::nullopt}};
    for (const auto &d : durations)
        EXPECT_EQ(duration(QString::fromLatin1(d.text)), d.want) << d.text;
}

TEST(ICalendarTimes, readsDatesTimesAndZones)
{
    // The trailing z sets the last flag, which marks the time as UTC, in lower case as well.
    EXPECT_EQ(WallClock::parse(QStringLiteral("20250101T093015z")), (WallClock{2025, 1, 1, 9, 30, 15, true, true}));
    // A date needs eight digits without dashes, and a T must be followed by a complete time of
    // digits.
    for (const char *bad : {"2025011", "2025-01-01", "20250101T", "20250101T93", "20250101T09a0"})
        EXPECT_FALSE(WallClock::parse(QString::fromLatin1(bad)).has_value()) << bad;
    Zones zones;
    zones.local = berlin;
    auto timeOf = [&](const char *line) { return time(*Property::parse(QString::fromLatin1(line)), zones); };
    auto t = timeOf("DTSTART;VALUE=DATE:20250101");
    EXPECT_TRUE(t->isAllDay);
    EXPECT_EQ(t->date, at(2025, 1, 1));
    // VALUE decides that the event is all day, even where a time follows. That time is still kept
    // in the date.
    t = timeOf("DTSTART;VALUE=date:20250101T100000");
    EXPECT_TRUE(t->isAllDay);
    EXPECT_EQ(t->date, at(2025, 1, 1, 10));
    // The Z at the end outranks the TZID beside it.
    t = timeOf("DTSTART;TZID=Europe/Berlin:20250101T100000Z");
    EXPECT_EQ(t->zone, QTimeZone::utc());
    // Berlin is two hours ahead of UTC in July, so 10:00 there is 08:00Z.
    t = timeOf("DTSTART;TZID=Europe/Berlin:20250701T100000");
    EXPECT_EQ(t->date.toISO8601(), QStringLiteral("2025-07-01T08:00:00Z"));
    // Windows zone names are mapped to IANA ones, and a vendor's path prefix is passed over. The
    // Buenos Aires row has three parts to its zone name, so keeping just the last two would miss
    // it. An unknown name gives no zone instead of a guess.
    const struct {
        const char *tzid;
        const char *zone; // none: floating
    } ids[] = {{"Eastern Standard Time", "America/New_York"},
               {"/vendor/20070129_1/Europe/Berlin", "Europe/Berlin"},
               {"/vendor/20190914_1/America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires"},
               {"Foo/Bar", nullptr},
               {"Nowhere Standard Time", nullptr}};
    for (const auto &id : ids) {
        const auto z = zone(QString::fromLatin1(id.tzid), WallClock{2025, 7, 1, 10, 0, 0, true, false}, zones);
        if (id.zone)
            EXPECT_EQ(z.value_or(QTimeZone()).id(), QByteArray(id.zone)) << id.tzid;
        else
            EXPECT_FALSE(z.has_value()) << id.tzid;
    }
    // -0500 is -(5 × 3600) = -18000, and +013015 is 3600 + 1800 + 15 = 5415. The sign and the
    // minutes are both required.
    EXPECT_EQ(utcOffset(QStringLiteral("-0500")), -18000);
    EXPECT_EQ(utcOffset(QStringLiteral("+013015")), 5415);
    for (const char *bad : {"+05", "+05:00", "0500"})
        EXPECT_FALSE(utcOffset(QString::fromLatin1(bad)).has_value()) << bad;
    // An UNTIL that is a bare date includes that whole day, so it becomes 23:59:59 local time;
    // midnight would cut off that day's occurrence. One with a time in UTC is taken as it stands,
    // whatever zone is passed.
    EXPECT_EQ(untilDate(QStringLiteral("20250110"), std::nullopt, zones), at(2025, 1, 10, 23, 59).addingSeconds(59));
    EXPECT_EQ(untilDate(QStringLiteral("20250110T000000Z"), berlin, zones)->toISO8601(), QStringLiteral("2025-01-10T00:00:00Z"));
}

TEST(ICalendarTimes, aZoneOnlyTheObjectDefinesGivesTheOffsetInForce)
{
    // The TZID is no known zone name, so the offsets must come from the VTIMEZONE: -0400 from the
    // second Sunday in March, -0500 from the first Sunday in November.
    const QByteArray object = crlf({"BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:Customized Time Zone", "BEGIN:STANDARD", "DTSTART:16010101T020000",
                                    "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500", "END:STANDARD",
                                    "BEGIN:DAYLIGHT", "DTSTART:16010101T020000", "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3", "TZOFFSETFROM:-0500",
                                    "TZOFFSETTO:-0400", "END:DAYLIGHT", "END:VTIMEZONE", "BEGIN:VEVENT", "UID:a",
                                    "DTSTART;TZID=Customized Time Zone:20250701T100000", "END:VEVENT", "BEGIN:VEVENT", "UID:b",
                                    "DTSTART;TZID=Customized Time Zone:20250115T100000", "END:VEVENT", "BEGIN:VEVENT", "UID:c",
                                    "DTSTART;TZID=Customized Time Zone:20250309T020000", "END:VEVENT", "BEGIN:VEVENT", "UID:d",
                                    "DTSTART;TZID=Customized Time Zone:20250105T100000", "END:VEVENT", "END:VCALENDAR"});
    const auto invite = parse(object, berlin);
    ASSERT_TRUE(invite);
    // July is on -0400, so 10:00 is 14:00Z. Event c starts at 02:00 on 9 March 2025, the very
    // moment of the change, and already has the new offset: 06:00Z. The two January dates lie
    // before both onsets of 2025, so the observance begun the November before is in force and
    // 10:00 is 15:00Z.
    const QStringList want = {"2025-07-01T14:00:00Z", "2025-01-15T15:00:00Z", "2025-03-09T06:00:00Z", "2025-01-05T15:00:00Z"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(invite->events[i].start.toISO8601(), want[i]) << i;
    // A single observance without a rule holds from its start on.
    WallClock in1960{1960, 6, 1, 12, 0, 0, true, false};
    const Component standard{QStringLiteral("STANDARD"), {*Property::parse(QStringLiteral("DTSTART:19700101T000000")), *Property::parse(QStringLiteral("TZOFFSETTO:+0530"))}, {}};
    EXPECT_EQ(zoneOffset({standard}, WallClock{2025, 6, 1, 12, 0, 0, true, false}), 19800);
    // 1960 is before the observance starts. With no earlier one and no TZOFFSETFROM to go by, its
    // TZOFFSETTO is used: 5 × 3600 + 30 × 60 = 19800.
    EXPECT_EQ(zoneOffset({standard}, in1960), 19800);
}

TEST(ICalendarTimes, yearlyOnsetsOfObservances)
{
    // Finds the onset of a yearly rule in one year. The month and day come from the rule and the
    // time of day from the 1601 start. The result is the wall clock written as if it were UTC,
    // hence the 02:00Z in the expectations.
    auto onsetOf = [](const char *rule, int year) {
        const auto r = RecurrenceRule::parse(QString::fromLatin1(rule), {});
        return onset(*r, year, WallClock{1601, 1, 1, 2, 0, 0, true, false});
    };
    EXPECT_EQ(onsetOf("FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", 2025)->toISO8601(), QStringLiteral("2025-03-30T02:00:00Z"));
    // The Sunday among days 8 to 14 is another way to write the second Sunday, 12 October in 2025.
    // Both conditions must hold together.
    EXPECT_EQ(onsetOf("FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=8,9,10,11,12,13,14", 2025)->toISO8601(), QStringLiteral("2025-10-12T02:00:00Z"));
    // A negative day counts from the end of the month, so -1 in April is the 30th.
    EXPECT_EQ(onsetOf("FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=-1", 2025)->toISO8601(), QStringLiteral("2025-04-30T02:00:00Z"));
    // Without BYMONTH no onset is worked out, and the result is empty.
    EXPECT_FALSE(onsetOf("FREQ=YEARLY;BYDAY=-1SU", 2025).has_value());
}

TEST(RecurrenceRules, readLeniently)
{
    // Weekdays are numbers with MO as 2, paired with an optional ordinal: "-1FR" is {6, -1}. Items
    // that can't be read are dropped and the rest of the list is kept. A blank after the comma is
    // accepted in BYDAY but loses the item in BYMONTHDAY, so "1, 2" leaves just 1. Of two FREQ
    // parts the later wins. An interval that is negative or no number becomes 1. A COUNT that is
    // no number or doesn't fit is ignored, which differs from zero or less, where the rule is
    // refused.
    const struct {
        const char *text;
        bool readable;
        RecurrenceRule want;
    } cases[] = {
        {"freq=weekly;byday=mo, we", true, {RecurrenceRule::Frequency::weekly, 1, std::nullopt, std::nullopt, {{2, std::nullopt}, {4, std::nullopt}}, {}, {}, {}}},
        {"FREQ=WEEKLY;BYDAY=0MO,XX,M", true, {RecurrenceRule::Frequency::weekly, 1, std::nullopt, std::nullopt, {}, {}, {}, {}}},
        {"FREQ=MONTHLY;BYDAY=+1MO,-1FR,2TU;INTERVAL=x", true,
         {RecurrenceRule::Frequency::monthly, 1, std::nullopt, std::nullopt, {{2, 1}, {6, -1}, {3, 2}}, {}, {}, {}}},
        {"FREQ=MONTHLY;BYMONTHDAY=+1,-1,15,abc;INTERVAL=3", true, {RecurrenceRule::Frequency::monthly, 3, std::nullopt, std::nullopt, {}, {1, -1, 15}, {}, {}}},
        {"FREQ=MONTHLY;BYMONTHDAY=1, 2", true, {RecurrenceRule::Frequency::monthly, 1, std::nullopt, std::nullopt, {}, {1}, {}, {}}},
        {"FREQ=DAILY;FREQ=WEEKLY;INTERVAL=-2", true, {RecurrenceRule::Frequency::weekly, 1, std::nullopt, std::nullopt, {}, {}, {}, {}}},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;WKST=MO;COUNT=x", true, {RecurrenceRule::Frequency::yearly, 1, std::nullopt, std::nullopt, {}, {29}, {2}, {}}},
        // A count of zero or less repeats nothing, and a huge interval is held in.
        {"FREQ=DAILY;INTERVAL=99999999", true, {RecurrenceRule::Frequency::daily, RecurrenceRule::maxInterval, std::nullopt, std::nullopt, {}, {}, {}, {}}},
        {"FREQ=DAILY;COUNT=0;INTERVAL=99999999", false, {}},
        {"FREQ=DAILY;COUNT=-3", false, {}},
        {"FREQ=DAILY;COUNT=99999999999", true, {RecurrenceRule::Frequency::daily, 1, std::nullopt, std::nullopt, {}, {}, {}, {}}},
        {"FREQ=HOURLY", false, {}},
        {"FREQ=MINUTELY;COUNT=5", false, {}},
        {"INTERVAL=2", false, {}},
    };
    for (const auto &c : cases) {
        const auto r = RecurrenceRule::parse(QString::fromLatin1(c.text), {});
        // Stops at a mismatch, so the comparison below has a rule to look at exactly when one was
        // expected.
        ASSERT_EQ(r.has_value(), c.readable) << c.text;
        if (r) {
            EXPECT_EQ(*r, c.want) << c.text;
        }
    }
    bool untilAsked = false;
    // The second argument reads the value of UNTIL. An empty UNTIL doesn't reach it, and the empty
    // part between the two semicolons is skipped without spoiling the rule.
    const auto monthly = RecurrenceRule::parse(QStringLiteral("FREQ=MONTHLY;;UNTIL="), [&](const QString &) {
        untilAsked = true;
        return std::optional<Date>();
    });
    EXPECT_TRUE(monthly.has_value());
    EXPECT_FALSE(untilAsked);
    // A list past the limit keeps only as many as are kept at all.
    QStringList days;
    for (int i = 0; i < 5000; ++i)
        days << QStringLiteral("MO");
    // Repeated days aren't merged: 5000 times MO fills the list up to maxItems.
    EXPECT_EQ(RecurrenceRule::parse(QStringLiteral("FREQ=WEEKLY;BYDAY=") + days.join(QLatin1Char(',')), {})->days.size(), RecurrenceRule::maxItems);
}

TEST(InvitationModel, readsTheEventsFieldsWithTheirDefaults)
{
    // The blanks around the sequence and the lower case of the status are tolerated. With neither
    // DTEND nor DURATION, a timed event ends when it starts.
    auto e = readEvent({"SUMMARY:Standup", "DTSTART:20250101T100000Z", "SEQUENCE: 3 ", "STATUS:cancelled"});
    // Without a UID one is made from the summary and the start in seconds since 1970, so reading
    // the same event again gives the same identifier.
    EXPECT_EQ(e.uid, QStringLiteral("Standup|1735725600.0"));
    EXPECT_EQ(e.sequence, 3);
    EXPECT_EQ(e.end, e.start);
    EXPECT_EQ(e.status, CalendarEvent::Status::cancelled);
    e = readEvent({"DTSTART:20250101T100000Z", "DTEND:20250101T090000Z", "SEQUENCE:abc"});
    // No summary either, so nothing stands before the bar.
    EXPECT_TRUE(e.uid.startsWith(QLatin1Char('|')));
    EXPECT_EQ(e.sequence, 0);
    EXPECT_EQ(e.end, e.start); // an end before the start is the start
    // The end of an all-day event is exclusive. An end equal to the start would cover no day, so
    // it is moved to the next one.
    e = readEvent({"DTSTART;VALUE=DATE:20250101", "DTEND;VALUE=DATE:20250101"});
    EXPECT_TRUE(e.isAllDay);
    EXPECT_EQ(e.end, at(2025, 1, 2));
    // Berlin's clocks go forward on 30 March 2025, so this day lasts 23 hours. Adding 86400
    // seconds would end the event at 11:00.
    e = readEvent({"DTSTART;TZID=Europe/Berlin:20250329T100000", "DURATION:P1D"});
    EXPECT_EQ(e.end, at(2025, 3, 30, 10)); // the same clock time across the clock change
    // In a zone the object defines, the end day's own offset: 10:00 EDT.
    e = parse(crlf({"BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:Customized Time Zone", "BEGIN:STANDARD", "DTSTART:16010101T020000",
                    "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500", "END:STANDARD", "BEGIN:DAYLIGHT",
                    "DTSTART:16010101T020000", "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3", "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400", "END:DAYLIGHT",
                    "END:VTIMEZONE", "BEGIN:VEVENT", "UID:a", "DTSTART;TZID=Customized Time Zone:20250308T100000", "DURATION:P1D", "END:VEVENT",
                    "END:VCALENDAR"}),
              berlin)
            ->events.first();
    // The start is 10:00 at -0500, or 15:00Z. Adding 24 hours, or keeping the start's offset,
    // would give 15:00Z again instead of 14:00Z.
    EXPECT_EQ(e.end.toISO8601(), QStringLiteral("2025-03-09T14:00:00Z"));
    // A DTEND that can't be read counts as absent, and DURATION is used in its place.
    e = readEvent({"DTSTART:20250101T100000Z", "DTEND:garbage", "DURATION:PT1H"});
    EXPECT_EQ(e.end.secondsSince(e.start), 3600);
    e = readEvent({"DTSTART:20250101T100000Z", "ATTENDEE;CN=A;PARTSTAT=accepted:mailto:a@x.org", "ATTENDEE;PARTSTAT=X-WAITING:mailto:b@x.org",
                   "ATTENDEE:mailto:c@x.org", "ATTENDEE;CN=Nobody:urn:uuid:1"});
    // The fourth attendee has no mail address and is left out. An unknown PARTSTAT and a missing
    // one both leave participation empty; no answer is assumed.
    ASSERT_EQ(e.attendees.size(), 3);
    EXPECT_EQ(e.attendees[0].participation, CalendarEvent::Participation::accepted);
    EXPECT_FALSE(e.attendees[1].participation.has_value());
    EXPECT_FALSE(e.attendees[2].participation.has_value());
    // The conference property outranks a link in the description, though both are present.
    e = readEvent({"DTSTART:20250101T100000Z", "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij",
                   "DESCRIPTION:Join https://zoom.us/j/123 or call"});
    EXPECT_EQ(e.meeting->service, QStringLiteral("Google Meet"));
    // A link in the location likewise comes before one in the description.
    e = readEvent({"DTSTART:20250101T100000Z", "LOCATION:https://zoom.us/j/999", "DESCRIPTION:https://teams.microsoft.com/l/meetup-join/x"});
    EXPECT_EQ(e.meeting->service, QStringLiteral("Zoom"));
}

// What the reader can't take in is said on the card, never dropped in silence.
TEST(InvitationModel, saysWhatItLeftOut)
{
    const struct {
        const char *rule;
        bool read;
    } rules[] = {{"FREQ=DAILY;COUNT=0", false}, {"FREQ=WEEKLY;COUNT=-2", false}, {"FREQ=MINUTELY;INTERVAL=5", false}, {"FREQ=SECONDLY", false},
                 {"FREQ=WEEKLY;COUNT=4", true}};
    for (const auto &r : rules) {
        const CalendarEvent e = readEvent({"UID:a", "DTSTART:20250101T100000Z", QStringLiteral("RRULE:") + QString::fromLatin1(r.rule)});
        EXPECT_EQ(e.recurrence.has_value(), r.read) << r.rule;
        // The rule's text is kept word for word when it can't be read, and is unset when it can,
        // so exactly one of the two fields is filled.
        EXPECT_EQ(e.unreadRule, r.read ? std::nullopt : std::optional<QString>(QString::fromLatin1(r.rule))) << r.rule;
        // Parses the same lines again, because make wants the invite as well as the event and
        // readEvent hands back just the event.
        const auto summary = InviteSummary::make(*parse(eventWith({"UID:a", "DTSTART:20250101T100000Z", QStringLiteral("RRULE:") + QString::fromLatin1(r.rule)}), berlin),
                                                 e, berlinCalendar(), at(2025, 1, 1));
        ASSERT_TRUE(summary.recurrence) << r.rule;
        // The card has a recurrence text in both cases. It quotes the raw rule when that wasn't
        // understood, and otherwise words it without the raw text.
        EXPECT_EQ(summary.recurrence->contains(QString::fromLatin1(r.rule)), !r.read) << r.rule;
    }
    // Other events of the file beside the series (its override shares the UID).
    const QStringList series = {"BEGIN:VEVENT", "UID:s", "DTSTART:20250101T100000Z", "RRULE:FREQ=WEEKLY", "END:VEVENT",
                                "BEGIN:VEVENT", "UID:s", "RECURRENCE-ID:20250108T100000Z", "DTSTART:20250108T110000Z", "END:VEVENT"};
    // The series and its override share UID "s" and count as one, so the first row has no others.
    // Each event with another UID adds one, and the sentence changes from singular to plural with
    // the number.
    const struct {
        QStringList more;
        int others;
        std::optional<QString> leftOut;
    } files[] = {
        {{}, 0, std::nullopt},
        {{"BEGIN:VEVENT", "UID:t", "DTSTART:20250102T100000Z", "END:VEVENT"}, 1, QStringLiteral("The file holds 1 more event, which isn't shown or added.")},
        {{"BEGIN:VEVENT", "UID:t", "DTSTART:20250102T100000Z", "END:VEVENT", "BEGIN:VEVENT", "UID:v", "DTSTART:20250103T100000Z", "END:VEVENT"},
         2, QStringLiteral("The file holds 2 more events, which aren't shown or added.")},
    };
    for (const auto &f : files) {
        const auto invite = parse(crlf(QStringList{"BEGIN:VCALENDAR", "METHOD:REQUEST"} + series + f.more + QStringList{"END:VCALENDAR"}), berlin);
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->otherEvents, f.others);
        EXPECT_EQ(InviteSummary::make(*invite, *invite->primaryEvent(), berlinCalendar(), at(2025, 1, 1)).leftOut, f.leftOut) << f.others;
    }
}

TEST(InvitationModel, readsTheCalendarAroundTheEvents)
{
    // A VEVENT without a VCALENDAR around it is still read. The method is then empty, not taken to
    // be a request.
    const auto bare = parse(crlf({"BEGIN:VEVENT", "UID:a", "DTSTART:20250101T100000Z", "END:VEVENT"}), berlin);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->method.has_value());
    const auto counter = parse(crlf({"BEGIN:VCALENDAR", "METHOD:COUNTER", "BEGIN:VEVENT", "UID:a", "DTSTART:20250101T100000Z",
                                     "ATTENDEE;CN=Bob:mailto:bob@example.com", "END:VEVENT", "END:VCALENDAR"}),
                               berlin);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->method, CalendarInvite::Method::counter);
    // A guest's proposal is nothing to answer: the card words it as from the guest.
    const auto proposal = InviteSummary::make(*counter, counter->events.first(), berlinCalendar(), at(2025, 1, 1));
    EXPECT_EQ(proposal.kind, InviteSummary::Kind::reply);
    EXPECT_EQ(proposal.replyText, QStringLiteral("Bob proposed another time."));
    // An event without a start is dropped, and with none left there is no invite at all, instead
    // of one with an empty list. Taking the first event in readEvent relies on this.
    EXPECT_FALSE(parse(crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:no start", "END:VEVENT", "END:VCALENDAR"}), berlin).has_value());
    // The override comes first in the file on purpose: the primary event must be the one without a
    // RECURRENCE-ID, not simply the first.
    const auto series = parse(crlf({"BEGIN:VCALENDAR", "METHOD:request", "BEGIN:VEVENT", "UID:s", "RECURRENCE-ID:20250108T100000Z",
                                    "DTSTART:20250108T110000Z", "END:VEVENT", "BEGIN:VEVENT", "UID:s", "DTSTART:20250101T100000Z",
                                    "RRULE:FREQ=WEEKLY", "STATUS:CANCELLED", "END:VEVENT", "END:VCALENDAR"}),
                              berlin);
    ASSERT_TRUE(series);
    EXPECT_EQ(series->method, CalendarInvite::Method::request);
    EXPECT_FALSE(series->primaryEvent()->recurrenceID.has_value());
    // The method is a request, so the cancellation comes from the STATUS of the series itself.
    EXPECT_TRUE(series->isCancelled());
}

} // namespace
} // namespace qb::test
