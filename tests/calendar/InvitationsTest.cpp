// Invitations as calendar services write them, answered with a REPLY that
// goes out through the mail store and is read back by libical and by
// Python's icalendar.

#include "CalendarTestSupport.h"
#include "SendingFixture.h"

#include "calendar/CalendarEvents.h"
#include "calendar/CalendarInvite.h"
#include "calendar/InviteReply.h"
#include "platform/calendarstore/WallClock.h"
#include "platform/mime/MimeMessage.h"

#include <QFileInfo>
#include <QUuid>
#include <cmath>
#include <QProcess>
#include <libical/ical.h>

namespace qb::test {
namespace {

// As Google Calendar sends one: UTC times, a Meet link in its own property,
// the guest list with the organizer among the attendees.
QByteArray googleRequest()
{
    return crlf({"BEGIN:VCALENDAR", "PRODID:-//Google Inc//Google Calendar 70.9054//EN", "VERSION:2.0", "CALSCALE:GREGORIAN", "METHOD:REQUEST",
                 "BEGIN:VEVENT", "DTSTART:20250612T130000Z", "DTEND:20250612T140000Z", "DTSTAMP:20250601T090000Z",
                 "ORGANIZER;CN=Olga Organizer:mailto:olga@example.org", "UID:7kukuqrfedlm2f9t0vie0ltbca@google.com",
                 "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE;CN=Olga Organizer;X-NUM-GUESTS=0:mailto:olga@example.org",
                 "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=ann@example.com;X-NUM-GUESTS=0:mailto:Ann@Example.com",
                 "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij", "CREATED:20250601T085959Z",
                 "DESCRIPTION:Quarterly planning\\, part two.\\n\\nJoin with Google Meet: https://meet.google.com/abc-defg-hij\\n\\n",
                 " Learn more about Meet at: https://support.google.com/a/users/answer/9282720", "LAST-MODIFIED:20250601T090000Z",
                 "LOCATION:", "SEQUENCE:0", "STATUS:CONFIRMED", "SUMMARY:Q3 planning; budget", "TRANSP:OPAQUE", "END:VEVENT", "END:VCALENDAR"});
}

// As Exchange and Outlook send one: a Windows zone name with its own
// definition, a Teams link, a weekly series.
QByteArray outlookRequest()
{
    // The series starts on Monday 2 June at 09:00 in a zone that is at +0200 in June, so at
    // 07:00Z. UNTIL is 28 July 07:00Z, exactly the start of that Monday's meeting, and UNTIL is
    // inclusive. That makes nine Mondays: five in June (2, 9, 16, 23, 30) and four in July (7, 14,
    // 21, 28). A reader that took UNTIL as exclusive, or read it an hour off, would lose the
    // ninth.
    return crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "PRODID:Microsoft Exchange Server 2010", "VERSION:2.0", "BEGIN:VTIMEZONE",
                 "TZID:W. Europe Standard Time", "BEGIN:STANDARD", "DTSTART:16010101T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
                 "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10", "END:STANDARD", "BEGIN:DAYLIGHT", "DTSTART:16010101T020000",
                 "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT", "END:VTIMEZONE",
                 "BEGIN:VEVENT", "ORGANIZER;CN=Max Mustermann:mailto:max@contoso.example",
                 "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Ann:mailto:ann@example.com",
                 "DESCRIPTION;LANGUAGE=en-US:Weekly sync\\n_______________\\nMicrosoft Teams meeting\\nJoin: https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0",
                 "RRULE:FREQ=WEEKLY;UNTIL=20250728T070000Z;INTERVAL=1;BYDAY=MO;WKST=MO", "UID:040000008200E00074C5B7101A82E00800000000",
                 "SUMMARY;LANGUAGE=en-US:Team sync", "DTSTART;TZID=W. Europe Standard Time:20250602T090000",
                 "DTEND;TZID=W. Europe Standard Time:20250602T093000", "CLASS:PUBLIC", "PRIORITY:5", "DTSTAMP:20250530T120000Z", "TRANSP:OPAQUE",
                 "STATUS:CONFIRMED", "SEQUENCE:2", "LOCATION;LANGUAGE=en-US:Microsoft Teams Meeting",
                 "X-MICROSOFT-SKYPETEAMSMEETINGURL:https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0", "BEGIN:VALARM",
                 "DESCRIPTION:REMINDER", "TRIGGER;RELATED=START:-PT15M", "ACTION:DISPLAY", "END:VALARM", "END:VEVENT", "END:VCALENDAR"});
}

// As Apple's calendar sends a cancelled occurrence: a zone of its own name
// and an override of one occurrence by RECURRENCE-ID.
QByteArray appleCancel()
{
    // There is no series in this file, just the one occurrence, whose RECURRENCE-ID and DTSTART
    // are the same 10:00. June lies in the DAYLIGHT part of the zone, at -0700, so the moment is
    // 17:00Z. The attendee has already accepted and SEQUENCE is 3, as in an event that has gone
    // through earlier versions.
    return crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Apple Inc.//Mac OS X 10.15//EN", "METHOD:CANCEL", "BEGIN:VTIMEZONE",
                 "TZID:America/Los_Angeles", "BEGIN:DAYLIGHT", "TZOFFSETFROM:-0800", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU",
                 "DTSTART:20070311T020000", "TZNAME:PDT", "TZOFFSETTO:-0700", "END:DAYLIGHT", "BEGIN:STANDARD", "TZOFFSETFROM:-0700",
                 "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU", "DTSTART:20071104T020000", "TZNAME:PST", "TZOFFSETTO:-0800", "END:STANDARD",
                 "END:VTIMEZONE", "BEGIN:VEVENT", "UID:5FC53010-1267-4F8E-BC28-1D7AE55A7C99", "RECURRENCE-ID;TZID=America/Los_Angeles:20250617T100000",
                 "DTSTART;TZID=America/Los_Angeles:20250617T100000", "DTEND;TZID=America/Los_Angeles:20250617T110000", "SEQUENCE:3",
                 "SUMMARY:Design review", "STATUS:CANCELLED", "ORGANIZER;CN=\"Pat\":mailto:pat@icloud.example",
                 "ATTENDEE;CN=\"Ann\";PARTSTAT=ACCEPTED:mailto:ann@example.com", "END:VEVENT", "END:VCALENDAR"});
}

// Each of the three requests is parsed and compared with values worked out by hand, and then
// libical serves as a second reader of the same bytes. The ASSERTs on the parse result come before
// it is dereferenced, since a failed ASSERT leaves the test at once while a failed EXPECT would
// carry on into an empty result.
TEST(RealInvitations, readAsTheirServicesMeantThem)
{
    const auto google = ICalendar::parse(googleRequest(), berlin);
    ASSERT_TRUE(google);
    const CalendarEvent g = *google->primaryEvent();
    EXPECT_EQ(google->method, CalendarInvite::Method::request);
    EXPECT_EQ(g.summary, QStringLiteral("Q3 planning; budget"));
    EXPECT_EQ(g.start.toISO8601(), QStringLiteral("2025-06-12T13:00:00Z"));
    EXPECT_EQ(g.meeting->service, QStringLiteral("Google Meet"));
    // The request does have a LOCATION line, but with nothing after the colon. That has to read as
    // no location at all, not as an empty one.
    EXPECT_FALSE(g.location.has_value());
    EXPECT_TRUE(g.notes->contains(QStringLiteral("Learn more about Meet"))); // folded line read whole
    // Olga is both ORGANIZER and an ATTENDEE in this request. The guest list keeps her, so the
    // count is two and not one.
    EXPECT_EQ(g.attendees.size(), 2);

    const auto outlook = ICalendar::parse(outlookRequest(), berlin);
    ASSERT_TRUE(outlook);
    const CalendarEvent o = *outlook->primaryEvent();
    // 09:00 at +0200 is 07:00Z. With the zone's winter offset of +0100 the result would be 08:00Z,
    // so this also tells whether the daylight rule was applied.
    EXPECT_EQ(o.start.toISO8601(), QStringLiteral("2025-06-02T07:00:00Z"));
    EXPECT_EQ(o.timeZone->id(), QByteArray("Europe/Berlin")); // the Windows name, read as the system's zone
    EXPECT_EQ(o.sequence, 2);
    EXPECT_EQ(o.meeting->service, QStringLiteral("Microsoft Teams"));
    ASSERT_TRUE(o.recurrence);
    EXPECT_EQ(o.recurrence->frequency, RecurrenceRule::Frequency::weekly);
    EXPECT_EQ(o.recurrence->until->toISO8601(), QStringLiteral("2025-07-28T07:00:00Z"));

    const auto apple = ICalendar::parse(appleCancel(), berlin);
    ASSERT_TRUE(apple);
    EXPECT_TRUE(apple->isCancelled());
    const CalendarEvent a = *apple->primaryEvent();
    EXPECT_EQ(a.start.toISO8601(), QStringLiteral("2025-06-17T17:00:00Z"));
    // The occurrence is kept as the digits the organizer wrote, 10:00 local time, although the
    // start above is compared as 17:00Z. The zone isn't part of this string, so whoever writes it
    // back has to get the zone from elsewhere in the event.
    EXPECT_EQ(a.recurrenceID, QStringLiteral("20250617T100000"));
    EXPECT_EQ(a.organizer->name, QStringLiteral("Pat"));

    // libical reads the same moments from the same bytes.
    for (const QByteArray &bytes : {googleRequest(), outlookRequest(), appleCancel()}) {
        // The component returned by the parser belongs to the caller, hence the icalcomponent_free
        // at the end of the loop body. `ev` points into `cal` and must not be used after that.
        icalcomponent *cal = icalparser_parse_string(bytes.constData());
        ASSERT_TRUE(cal);
        icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
        const icaltimetype start = icalcomponent_get_dtstart(ev);
        // A start with neither UTC nor a zone is a floating time. It names no single moment, so
        // there would be nothing to compare in seconds.
        if (icaltime_is_utc(start) || start.zone) {
            // `auto` copies the start out within this statement. The parsed calendar is a
            // temporary and is gone when the statement ends, so a reference into it would dangle.
            const auto ours = ICalendar::parse(bytes, berlin)->primaryEvent()->start;
            EXPECT_EQ(Date::fromSecondsSince1970(double(icaltime_as_timet_with_zone(start, start.zone))), ours);
        }
        icalcomponent_free(cal);
    }
}

// Two questions are asked of InviteReply: whether an answer may be offered (canAnswer), and which
// of the user's addresses gives it (answeringAddress). The second falls back in steps: the address
// in the guest list, then the one the message was sent to, then the first of the account's own.
TEST(InvitationAnswers, whoAnswersAndWhetherAnswersAreOffered)
{
    const CalendarEvent g = *ICalendar::parse(googleRequest(), berlin)->primaryEvent();
    // The order matters. The first address is in the guest list, there with capitals, and is also
    // the last fallback. The second appears in no invitation and can only be found through the
    // message's recipients.
    const QList<MailAddress> own = {MailAddress(QStringLiteral("Ann Example"), QStringLiteral("ann@example.com")),
                                    MailAddress(QStringLiteral("Ann at Work"), QStringLiteral("ann@work.example"))};
    EXPECT_TRUE(InviteReply::canAnswer(CalendarInvite::Method::request, {g}, g, own));
    // With no own addresses known the answer is still offered: the list can rule a user out, as
    // the organizer, but its being empty rules nobody out.
    EXPECT_TRUE(InviteReply::canAnswer(CalendarInvite::Method::request, {g}, g, {}));
    EXPECT_FALSE(InviteReply::canAnswer(CalendarInvite::Method::publish, {g}, g, own));
    // An invitation file without a METHOD isn't a request, so it is treated like one that was
    // merely published.
    EXPECT_FALSE(InviteReply::canAnswer(std::nullopt, {g}, g, own));
    // The user's address is the organizer's here, written in other capitals. Nobody answers their
    // own invitation, and the comparison has to ignore case to notice it.
    EXPECT_FALSE(InviteReply::canAnswer(CalendarInvite::Method::request, {g}, g, {MailAddress({}, QStringLiteral("OLGA@example.org"))}));
    auto message = makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a"));
    // The attendee's spelling, the account's name.
    auto from = InviteReply::answeringAddress(g, message, own);
    // The address comes back as the organizer wrote it, so that the organizer's program finds the
    // guest in its own list. The display name comes from the account, because in the request CN is
    // just the address again.
    EXPECT_EQ(from->email, QStringLiteral("Ann@Example.com"));
    EXPECT_EQ(from->name, QStringLiteral("Ann Example"));
    // Not among the attendees: the alias the message was sent to.
    CalendarEvent other = g;
    other.attendees.clear();
    auto toAlias = makeMessage(QStringLiteral("a/INBOX"), 2, QStringLiteral("a"), 0,
                               [](MailMessageFields &f) { f.cc = {MailAddress({}, QStringLiteral("ANN@work.example"))}; });
    EXPECT_EQ(InviteReply::answeringAddress(other, toAlias, own)->email, QStringLiteral("ann@work.example"));
    // Neither the guest list nor the message points to one of the user's addresses, so the first
    // in `own` answers.
    EXPECT_EQ(InviteReply::answeringAddress(other, message, own)->email, QStringLiteral("ann@example.com"));
    EXPECT_FALSE(InviteReply::answeringAddress(other, message, {}).has_value());
}

// InviteReply::calendar writes the answer from values that come from the organizer and from the
// user. Two kinds of outcome are checked: text that can be escaped or stripped is written in that
// form, and identifying values that can't be carried faithfully (UID, addresses, RECURRENCE-ID)
// give no answer at all.
TEST(InvitationAnswers, theReplyCarriesNoValueThatCouldBreakItsLines)
{
    CalendarEvent e = *ICalendar::parse(googleRequest(), berlin)->primaryEvent();
    // The stamp is passed in, so the written text doesn't depend on the clock.
    const Date stamp = at(2025, 6, 2, 10);
    const auto plain = InviteReply::calendar(e, QStringLiteral("Ann \"A\" Example"), QStringLiteral("ann@example.com"), InviteReply::Answer::maybe, stamp);
    ASSERT_TRUE(plain);
    // The request had the semicolon bare. In a text value it has to be escaped, so the answer
    // writes it with a backslash even though the invitation did not.
    EXPECT_TRUE(plain->contains(QStringLiteral("SUMMARY:Q3 planning\\; budget\r\n")));
    // A quoted parameter value can't contain a double quote and iCalendar's basic syntax has no
    // escape for one, so the quotes around the A are dropped and the whole name is quoted. The
    // line has 69 characters, below the 75 at which iCalendar folds, so it can be searched for in
    // one piece.
    EXPECT_TRUE(plain->contains(QStringLiteral("ATTENDEE;PARTSTAT=TENTATIVE;CN=\"Ann A Example\":mailto:ann@example.com\r\n")));
    EXPECT_TRUE(plain->endsWith(QStringLiteral("END:VCALENDAR\r\n")));
    // Values from the invitation and the user that would inject lines.
    CalendarEvent hostile = e;
    // A carriage return alone, without a line feed, because some readers end a line at either
    // character. The name in the next call tries the line feed alone.
    hostile.summary = QStringLiteral("Hi\rMETHOD:CANCEL");
    const auto written = InviteReply::calendar(hostile, QStringLiteral("Ann\nX-EVIL:1"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes, stamp);
    ASSERT_TRUE(written);
    // Folds are undone before the text is split: a line break followed by a space continues the
    // line above and would otherwise count as a line of its own. What remains are whole
    // properties, and a CR or LF still inside one came from a value. QString(*written) makes a
    // copy, as replace() changes the string it is called on.
    const QStringList lines = QString(*written).replace(QStringLiteral("\r\n "), QString()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines) {
        EXPECT_FALSE(l.contains(QLatin1Char('\r')) || l.contains(QLatin1Char('\n'))) << l.toStdString();
        // The words may survive as text inside a value, for instance in the summary. What matters
        // is that they don't begin a property.
        EXPECT_FALSE(l.startsWith(QLatin1String("X-EVIL")) || l.startsWith(QLatin1String("METHOD:CANCEL"))) << l.toStdString();
    }
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^ATTENDEE"))).size(), 1);
    // A UID the answer can't carry as the organizer wrote it: no answer,
    // rather than one the organizer can't match.
    for (const QString &uid : {QStringLiteral("abc\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:evil@x.org"), QStringLiteral("abc") + QChar(0x01) + QStringLiteral("def"),
                               QStringLiteral("abc") + QChar(0x7f), QStringLiteral("abc") + QChar(0x85), QStringLiteral(" ")}) {
        CalendarEvent controlled = e;
        controlled.uid = uid;
        EXPECT_FALSE(InviteReply::calendar(controlled, QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes, stamp))
            << uid.toStdString();
        // canAnswer has to agree with calendar(), or the user would be offered an answer that then
        // can't be written. The same call with the original UID is true in the test before this
        // one, so it is the UID alone that turns it down.
        EXPECT_FALSE(InviteReply::canAnswer(CalendarInvite::Method::request, {controlled}, controlled, {})) << uid.toStdString();
    }
    // Characters a UID may hold come back as they were (escaped as text).
    CalendarEvent odd = e;
    // Semicolon, comma and backslash are the characters iCalendar escapes in text. Reading the
    // answer back must give the original UID, neither with the escapes left in nor with the
    // backslash lost.
    odd.uid = QStringLiteral("040000008200E0;x,y\\z");
    const auto kept = InviteReply::calendar(odd, QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes, stamp);
    ASSERT_TRUE(kept);
    EXPECT_EQ(ICalendar::parse(kept->toUtf8())->primaryEvent()->uid, odd.uid);
    // An answering address that is not one address, or a RECURRENCE-ID that is no date, writes nothing.
    EXPECT_FALSE(InviteReply::calendar(e, QStringLiteral("Ann"), QStringLiteral("ann@example.com\r\nATTENDEE:mailto:x@y.z"), InviteReply::Answer::yes, stamp));
    CalendarEvent badRID = e;
    // The part before the line break is a valid date and time. The value has to be judged as a
    // whole, not by how it begins.
    badRID.recurrenceID = QStringLiteral("20250101T100000\r\nX-EVIL:1");
    EXPECT_FALSE(InviteReply::calendar(badRID, QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes, stamp));
    CalendarEvent badOrganizer = e;
    // The semicolon would matter to a reader that takes the address for further parameters. As
    // with the answering address, the value is refused and not trimmed to its first part.
    badOrganizer.organizer = MailAddress(QStringLiteral("Olga"), QStringLiteral("olga@example.org;RSVP=TRUE"));
    EXPECT_FALSE(InviteReply::calendar(badOrganizer, QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes, stamp));
}

// The answer to one occurrence names it as the organizer's server can
// match it: a time in a zone as that moment, never as a floating time.
TEST(InvitationAnswers, anAnswerToOneOccurrenceNamesItsMoment)
{
    // In February Berlin is at +0100, so 11:00 there is 10:00Z, and the Windows name, the IANA
    // name and the UTC spelling must all read back as that moment. In the rows with a time DTSTART
    // is half an hour later than RECURRENCE-ID, so an answer that named the new start instead of
    // the original one would fail. A date stays a date, and a floating time comes back without an
    // offset.
    const struct {
        const char *recurrenceID;
        const char *start;
        const char *read; // as Python's icalendar decodes the answer's RECURRENCE-ID
    } cases[] = {
        {";TZID=\"W. Europe Standard Time\":20270201T110000", ";TZID=\"W. Europe Standard Time\":20270201T113000", "2027-02-01T10:00:00+00:00"},
        {";TZID=Europe/Berlin:20270201T110000", ";TZID=Europe/Berlin:20270201T113000", "2027-02-01T10:00:00+00:00"},
        {":20270201T100000Z", ":20270201T103000Z", "2027-02-01T10:00:00+00:00"},
        {";VALUE=DATE:20270201", ";VALUE=DATE:20270201", "2027-02-01"},
        {":20270201T110000", ":20270201T113000", "2027-02-01T11:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recurrenceID);
        // Each value begins with its own semicolon or colon and so joins directly onto the
        // property name. The file carries no VTIMEZONE: the Windows zone has to be known by its
        // name alone.
        const QByteArray update = crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:weekly-1",
                                        QByteArray("RECURRENCE-ID") + c.recurrenceID, QByteArray("DTSTART") + c.start, "SEQUENCE:2",
                                        "SUMMARY:Budget talk", "ORGANIZER:mailto:olga@example.org",
                                        "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com", "END:VEVENT", "END:VCALENDAR"});
        const auto invite = ICalendar::parse(update, berlin);
        ASSERT_TRUE(invite);
        const auto reply = InviteReply::calendar(*invite->primaryEvent(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                                                 InviteReply::Answer::yes, at(2027, 1, 20, 10));
        // Nothing below can run without the text of the reply, which is handed to Python and
        // printed on failure.
        ASSERT_TRUE(reply);
        QProcess python;
        python.start(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                     {QStringLiteral("-c"), QStringLiteral("import sys, icalendar\n"
                                                          "cal = icalendar.Calendar.from_ical(sys.stdin.buffer.read())\n"
                                                          "ev = [c for c in cal.walk('VEVENT')][0]\n"
                                                          "print(ev.decoded('RECURRENCE-ID').isoformat())\n")});
        ASSERT_TRUE(python.waitForStarted(10000));
        python.write(reply->toUtf8());
        // The script reads standard input to its end. Without closing the channel that end never
        // comes, Python keeps waiting and waitForFinished runs into its 30 seconds.
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(30000));
        // An exception in Python, such as a missing icalendar package, leaves standard output
        // empty and fails this comparison. Its message is on standard error, which is therefore
        // printed along with the reply.
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QString::fromLatin1(c.read))
            << python.readAllStandardError().toStdString() << reply->toStdString();
    }
}

// The organizer's address becomes the recipient of the answer, so whatever else a mailto link may
// carry has to be gone by then. This is checked twice, on the parsed event and on the draft made
// from it.
TEST(InvitationAnswers, anOrganizerIsOneAddressWithoutItsQuery)
{
    // From the first question mark on, the link is a query and is dropped. The scheme may be in
    // capitals, and %40 is decoded to an @. Two addresses, a name with angle brackets, or nothing
    // before the query leave no organizer, since none of them is one plain address.
    const struct {
        const char *organizer;
        const char *email; // none: no organizer to answer
    } cases[] = {{"mailto:eve@evil.example?attach=/etc/passwd", "eve@evil.example"},
                 {"mailto:eve@evil.example?cc=boss@corp.example&body=x", "eve@evil.example"},
                 {"MAILTO:olga%40example.org", "olga@example.org"},
                 {"mailto:olga@example.org", "olga@example.org"},
                 {"mailto:a@b.example,c@d.example", nullptr},
                 {"mailto:Olga <olga@example.org>", nullptr},
                 {"mailto:?to=olga@example.org", nullptr}};
    for (const auto &c : cases) {
        const QByteArray bytes = crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:o1", "DTSTART:20250612T090000Z",
                                       QStringLiteral("ORGANIZER;CN=Olga:") + QString::fromLatin1(c.organizer),
                                       "ATTENDEE:mailto:ann@example.com", "END:VEVENT", "END:VCALENDAR"});
        const CalendarEvent e = *ICalendar::parse(bytes, berlin)->primaryEvent();
        // A row without an address ends here: with no organizer there is nobody to make a draft
        // for.
        if (!c.email) {
            EXPECT_FALSE(e.organizer.has_value()) << c.organizer;
            continue;
        }
        ASSERT_TRUE(e.organizer.has_value()) << c.organizer;
        EXPECT_EQ(e.organizer->email, QString::fromLatin1(c.email)) << c.organizer;
        MailAccount account;
        // The account's id is the one the message below is given, "a", so the two belong together.
        account.id = QStringLiteral("a");
        account.address = QStringLiteral("ann@example.com");
        const auto draft = InviteReply::mail(e, MailMessage(MailMessageFields(QStringLiteral("m"), QStringLiteral("a"))), account, QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes);
        ASSERT_TRUE(draft) << c.organizer;
        // An ASSERT because first() on an empty list is invalid. It also makes sure that no second
        // recipient came along from the link.
        ASSERT_EQ(draft->to.size(), 1);
        EXPECT_FALSE(draft->to.first().contains(QLatin1Char('?'))) << draft->to.first().toStdString();
        EXPECT_TRUE(draft->to.first().contains(QString::fromLatin1(c.email))) << draft->to.first().toStdString();
    }
}

// Adds to the sending fixture what the tests of answers need: the invitation as a received
// message, and a way to get the calendar text out of a message the test server took in.
class InvitationReplies : public SendingTest {
protected:
    QString replyOf(const SmtpTestServer::Message &sent)
    {
        // The text is searched for among the parsed parts and decoded, so it doesn't matter where
        // in the message it sits or how it was encoded for transport. The first text/calendar part
        // is returned, and an empty string if there is none.
        const auto mime = mime::MimeMessage::parse(sent.data);
        // ASSERT macros can't be used here, because they return without a value and this method
        // returns a QString. The EXPECT records the failure and the check below leaves before the
        // empty result is used.
        EXPECT_TRUE(mime.has_value());
        if (!mime)
            return {};
        for (const mime::MimePart &p : mime->parts)
            if (p.mimeType == QLatin1String("text/calendar"))
                return p.decodedText();
        return {};
    }

    MailMessage invitationMessage()
    {
        return makeMessage(QStringLiteral("a/INBOX"), 7, QStringLiteral("a"), 0, [](MailMessageFields &f) {
            // The Message-ID is written without angle brackets, the form in which references()
            // gives it back when the sent answer is checked.
            f.messageID = QStringLiteral("invite-1@google.example");
            f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
        });
    }
};

// The whole way of one answer: InviteReply::send builds it and gives it to the store's sending,
// the test's SMTP server receives it, and the text is then taken from the received bytes and read
// by two independent libraries. What is checked is therefore what an organizer would get, not what
// was meant to be sent.
TEST_F(InvitationReplies, aYesGoesToTheOrganizerAndOtherReadersReadIt)
{
    MailStore &store = sendingStore();
    UserDefaults defaults(root() + QStringLiteral("/answers.json"));
    InviteAnswers answers(defaults);
    const CalendarEvent e = *ICalendar::parse(googleRequest(), berlin)->primaryEvent();
    // The `true` asks for the answer to be mailed. With `false` it would just be recorded, as the
    // next test does.
    runTask(InviteReply::send(e, invitationMessage(), InviteReply::Answer::yes, true, &store.directory(), &store.sending(), &answers), 30s);
    // Arrival at the server is awaited separately, by comparing with the count the fixture took
    // beforehand, so messages from before this test don't count as the answer.
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 20s));
    const auto sent = received().last();
    EXPECT_EQ(sent.to, QStringList{QStringLiteral("olga@example.org")});
    const auto mime = mime::MimeMessage::parse(sent.data);
    EXPECT_EQ(mime->subject(), QStringLiteral("Accepted: Q3 planning; budget"));
    // The answer refers to the invitation's Message-ID, which lets mail programs show the two as
    // one conversation.
    EXPECT_EQ(mime->references(), QStringList{QStringLiteral("invite-1@google.example")});
    const QString reply = replyOf(sent);
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_EQ(answers.answer(e), InviteReply::Answer::yes);

    // libical reads the answer back.
    icalcomponent *cal = icalparser_parse_string(reply.toUtf8().constData());
    ASSERT_TRUE(cal);
    EXPECT_EQ(icalcomponent_get_method(cal), ICAL_METHOD_REPLY);
    icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    // The UID has to come back unchanged, because it is what the organizer's calendar looks the
    // event up by.
    EXPECT_STREQ(icalcomponent_get_uid(ev), "7kukuqrfedlm2f9t0vie0ltbca@google.com");
    EXPECT_STREQ(icalcomponent_get_summary(ev), "Q3 planning; budget");
    icalproperty *attendee = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY);
    EXPECT_STREQ(icalproperty_get_attendee(attendee), "mailto:Ann@Example.com");
    EXPECT_EQ(icalparameter_get_partstat(icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER)), ICAL_PARTSTAT_ACCEPTED);
    // icaltime_as_timet takes the clock fields as they are and pays no heed to a zone. The seconds
    // are right because the answer writes DTSTART in UTC, which the +00:00 in Python's output
    // below confirms.
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtstart(ev)), time_t(e.start.secondsSince1970()));
    icalcomponent_free(cal);

    // And so does Python's icalendar, another program altogether.
    // Debian's own Python, which has the package, before any other on the path.
    QProcess python;
    // The script prints its findings as one line with bars between them, so a single comparison
    // covers method, UID, answer, address, summary and start.
    python.start(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, icalendar\n"
                                 "cal = icalendar.Calendar.from_ical(sys.stdin.buffer.read())\n"
                                 "ev = [c for c in cal.walk('VEVENT')][0]\n"
                                 "a = ev.get('ATTENDEE')\n"
                                 "print(cal.get('METHOD'), ev.get('UID'), a.params.get('PARTSTAT'), str(a), ev.get('SUMMARY'), "
                                 "ev.decoded('DTSTART').isoformat(), sep='|')\n")});
    ASSERT_TRUE(python.waitForStarted(10000));
    python.write(reply.toUtf8());
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("REPLY|7kukuqrfedlm2f9t0vie0ltbca@google.com|ACCEPTED|mailto:Ann@Example.com|Q3 planning; budget|2025-06-12T13:00:00+00:00"))
        << python.readAllStandardError().toStdString();
}

// Mailing an answer needs the account the invitation came to, and recording one doesn't. The order
// of the two checks matters, as the second call does write a record.
TEST_F(InvitationReplies, withTheAccountGoneTheAnswerFailsAndNothingIsRecorded)
{
    MailStore &store = sendingStore();
    UserDefaults defaults(root() + QStringLiteral("/answers.json"));
    InviteAnswers answers(defaults);
    const CalendarEvent e = *ICalendar::parse(googleRequest(), berlin)->primaryEvent();
    // The message belongs to an account "gone" that the sending store doesn't have, while the
    // event itself is an ordinary one.
    auto orphan = makeMessage(QStringLiteral("gone/INBOX"), 3, QStringLiteral("gone"));
    const auto failure = expectThrow<InviteReply::Failure>(
        [&] { runTask(InviteReply::send(e, orphan, InviteReply::Answer::yes, true, &store.directory(), &store.sending(), &answers)); });
    EXPECT_EQ(failure.userMessage(), QStringLiteral("The account this invitation came to is no longer in Quillbox."));
    // A record made before the failure would show the user an answer the organizer never got.
    EXPECT_FALSE(answers.answer(e).has_value());
    EXPECT_EQ(received().size(), receivedBefore);
    // Answering without sending records it all the same.
    runTask(InviteReply::send(e, orphan, InviteReply::Answer::no, false, &store.directory(), &store.sending(), &answers));
    EXPECT_EQ(answers.answer(e), InviteReply::Answer::no);
}

// InviteAnswers and CalendarAdditions both remember things by event, and both take the SEQUENCE
// into account. The event is recorded at version 2 and then looked up as versions 2, 3 and 1.
TEST(InvitationRecords, answersAndAdditionsFollowTheSequence)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/d.json"));
    CalendarEvent e;
    e.uid = QStringLiteral("u1");
    e.sequence = 2;
    {
        // This pair of objects exists just for the writing and is gone at the closing brace. The
        // pair made after it has to find the records in the defaults, so the lookups also show
        // that they outlast the objects.
        InviteAnswers answers(defaults);
        answers.record(InviteReply::Answer::maybe, e, at(2025, 1, 1));
        CalendarAdditions additions(defaults);
        additions.record(e, std::nullopt, at(2025, 1, 1));
    }
    InviteAnswers answers(defaults);
    CalendarAdditions additions(defaults);
    EXPECT_EQ(answers.answer(e), InviteReply::Answer::maybe);
    EXPECT_EQ(additions.state(e).kind, CalendarAdditions::Kind::added);
    // The addition was recorded without an identifier of the stored event, and the record says so
    // instead of inventing one.
    EXPECT_FALSE(additions.state(e).record->identifier.has_value());
    // Version 3 is newer than the recorded 2. The answer was to the older version and no longer
    // counts, and the event in the calendar is reported as changed, so the user can bring it up to
    // date.
    e.sequence = 3;
    EXPECT_FALSE(answers.answer(e).has_value());
    EXPECT_EQ(additions.state(e).kind, CalendarAdditions::Kind::changed);
    // An older invitation opened again isn't a change: version 1 is below the recorded 2, so the
    // event still counts as added.
    e.sequence = 1;
    EXPECT_EQ(additions.state(e).kind, CalendarAdditions::Kind::added);
    // The 501st removes the oldest.
    for (int i = 0; i < 500; ++i) {
        CalendarEvent other;
        other.uid = QStringLiteral("o%1").arg(i);
        answers.record(InviteReply::Answer::yes, other, at(2025, 2, 1).addingSeconds(i));
    }
    EXPECT_EQ(answers.records().size(), 500);
    EXPECT_FALSE(answers.records().contains(QStringLiteral("u1")));
    // Contents that can't be read as JSON count as no records. A new InviteAnswers is made for the
    // lookup so that it starts from the damaged value.
    defaults.set(QString::fromLatin1(InviteAnswers::key), QByteArray("not json"));
    EXPECT_TRUE(InviteAnswers(defaults).records().isEmpty());
}

TEST(InvitationEvents, anInvitationGoesIntoTheCalendarWithItsRepetition)
{
    // Declared first and so destroyed last, after the store and the defaults that keep their files
    // in it.
    QTemporaryDir dir;
    LocalCalendarStore store(dir.path() + QStringLiteral("/cal"));
    UserDefaults defaults(dir.path() + QStringLiteral("/d.json"));
    CalendarEvents events(store, defaults);
    const CalendarEvent o = *ICalendar::parse(outlookRequest(), berlin)->primaryEvent();
    // This form of add takes the event alone, without the invitation's bytes, so the calendar gets
    // what was parsed from them, the repetition included.
    const QString id = events.add(o, std::nullopt, {});
    const auto found = store.events(at(2025, 6, 1), at(2025, 8, 1), {*store.defaultCalendarID()});
    ASSERT_EQ(found.size(), 9); // Mondays from 2 June to 28 July
    EXPECT_EQ(found.first().eventID, id);
    // The Outlook request has no URL property. The link of the online meeting takes that place.
    EXPECT_EQ(found.first().url, o.meeting->url);
    // Per account: a calendar of its own, made once and found again.
    MailAccount account;
    account.id = QStringLiteral("acc");
    account.name = QStringLiteral("Work");
    account.address = QStringLiteral("ann@work.example");
    // The second argument is the list of accounts, here just this one. Asking again must return
    // the same identifier, since a new calendar for each invitation would pile up.
    const QString first = events.accountCalendar(account, {account});
    EXPECT_EQ(events.accountCalendar(account, {account}), first);
    bool titled = false;
    for (const auto &c : store.calendars())
        titled = titled || (c.id == first && c.title == QStringLiteral("Work \u00b7 Quillbox"));
    EXPECT_TRUE(titled);
    // An all-day invitation of one day is one day.
    CalendarEvent day;
    day.uid = QStringLiteral("d");
    day.summary = QString();
    day.isAllDay = true;
    day.start = at(2025, 6, 5, 0, 0, QTimeZone::systemTimeZone());
    // The end of an all-day event is exclusive in iCalendar: 5 June alone is written as 5 June to
    // 6 June. In the store the end is expected to fall on the last day itself, so below it equals
    // the start. Passing the end through unchanged would show a two-day event.
    day.end = at(2025, 6, 6, 0, 0, QTimeZone::systemTimeZone());
    events.add(day, std::nullopt, {});
    const auto days = store.events(day.start, day.end, {*store.defaultCalendarID()});
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days.first().title, QStringLiteral("(No Title)"));
    EXPECT_EQ(days.first().end, day.start);
}


// An invitation as Google sends a weekly series: COUNT=4 with one day
// excluded, one occurrence moved, the organizer and two guests.
QByteArray googleSeries(const QString &uid, int sequence, int hour = 9, const QString &method = QStringLiteral("REQUEST"),
                        const QString &organizer = QStringLiteral("olga@example.org"))
{
    // Two digits with a leading zero, so that 9 becomes "09" and, with "0000" after it, 090000.
    // Without the zero the time would be a digit short.
    const QString h = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    // COUNT=4 gives the Mondays 2, 9, 16 and 23 June. EXDATE takes out the 9th, and the second
    // VEVENT moves the 16th to Tuesday the 17th, which leaves 2, 17 and 23 June. `hour` goes into
    // EXDATE and RECURRENCE-ID as well as the starts, because these name an occurrence by its
    // original start and would match none if they differed. The order, series first and moved
    // occurrence second, is relied on by tests that cut or insert text.
    return crlf({"BEGIN:VCALENDAR", "PRODID:-//Google Inc//Google Calendar 70.9054//EN", "VERSION:2.0", "METHOD:" + method,
                 "BEGIN:VEVENT", "DTSTART;TZID=Europe/Berlin:20250602T" + h + "0000", "DTEND;TZID=Europe/Berlin:20250602T" + h + "3000",
                 "RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=MO", "EXDATE;TZID=Europe/Berlin:20250609T" + h + "0000", "DTSTAMP:20250601T090000Z",
                 "ORGANIZER;CN=Olga Organizer:mailto:" + organizer, "UID:" + uid,
                 "ATTENDEE;CN=Ann;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ann@example.com",
                 "ATTENDEE;CN=Bob;PARTSTAT=ACCEPTED:mailto:bob@example.com", "SEQUENCE:" + QString::number(sequence),
                 "SUMMARY:Weekly sync", "URL:javascript:alert(document.cookie)", "END:VEVENT",
                 "BEGIN:VEVENT", "RECURRENCE-ID;TZID=Europe/Berlin:20250616T" + h + "0000",
                 "DTSTART;TZID=Europe/Berlin:20250617T" + h + "0000", "DTEND;TZID=Europe/Berlin:20250617T" + h + "3000",
                 "DTSTAMP:20250601T090000Z", "ORGANIZER;CN=Olga Organizer:mailto:" + organizer, "UID:" + uid,
                 "SEQUENCE:" + QString::number(sequence), "SUMMARY:Weekly sync (Tuesday)", "END:VEVENT", "END:VCALENDAR"});
}

// Google's update of one occurrence of such a series alone: a VEVENT with
// its RECURRENCE-ID (`recurrenceID`: the parameters and the value, as
// written) and its new times in Berlin, no series.
QByteArray googleOccurrence(const QString &uid, int sequence, const QString &recurrenceID, const QString &start, const QString &end,
                            const QString &summary, const QString &organizer = QStringLiteral("olga@example.org"))
{
    // The recurrence part is joined on without a separator, so the caller has to begin it with a
    // semicolon or a colon. That lets a test name the occurrence in Berlin time or in UTC.
    return crlf({"BEGIN:VCALENDAR", "PRODID:-//Google Inc//Google Calendar 70.9054//EN", "VERSION:2.0", "METHOD:REQUEST", "BEGIN:VEVENT",
                 "UID:" + uid, "RECURRENCE-ID" + recurrenceID, "DTSTART;TZID=Europe/Berlin:" + start, "DTEND;TZID=Europe/Berlin:" + end,
                 "DTSTAMP:20250610T090000Z", "ORGANIZER;CN=Olga Organizer:mailto:" + organizer,
                 "ATTENDEE;CN=Ann;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ann@example.com",
                 "ATTENDEE;CN=Bob;PARTSTAT=ACCEPTED:mailto:bob@example.com", "SEQUENCE:" + QString::number(sequence), "SUMMARY:" + summary,
                 "END:VEVENT", "END:VCALENDAR"});
}

// The parameter names the kind of store, and every TEST_P of this class runs once with each. The
// tests go through CalendarEvents and look at the result through the store, so both kinds have to
// behave alike.
class InvitedEvents : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override
    {
        QString why;
        // A missing Evolution Data Server skips the test, but a local store that won't open is a
        // failure. Both macros return from SetUp, and GoogleTest then doesn't run the test body,
        // so `events` is never used unset.
        if (!setup.open(GetParam(), &why)) {
            if (GetParam() == QLatin1String("eds"))
                GTEST_SKIP() << "no Evolution Data Server: " << why.toStdString();
            FAIL() << why.toStdString();
        }
        events = std::make_unique<CalendarEvents>(*setup.store, *setup.defaults);
        calendarID = *setup.store->defaultCalendarID();
    }

    CalendarEvent primary(const QByteArray &bytes) { return *ICalendar::parse(bytes, berlin)->primaryEvent(); }
    // The store works out the occurrences in this window from the series, so one event can appear
    // several times, with the same eventID but different starts.
    QList<StoreEvent> june() const { return setup.store->events(at(2025, 6, 1), at(2025, 7, 1), {calendarID}); }
    QList<StoreEvent> juneOf(const QString &id) const
    {
        QList<StoreEvent> found;
        for (const StoreEvent &e : june())
            if (e.eventID == id)
                found.append(e);
        return found;
    }
    static QList<QDate> days(const QList<StoreEvent> &occurrences)
    {
        // Dates are read in Berlin time, as the invitations are written, and listed once each in
        // ascending order. Two occurrences on the same day therefore look like one: a test that
        // cares about doubles has to compare the number of occurrences as well.
        QList<QDate> out;
        for (const StoreEvent &e : occurrences)
            if (!out.contains(wallclock::reading(e.start, berlin).date()))
                out.append(wallclock::reading(e.start, berlin).date());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before `events`, which is built from its store and defaults, so that it is
    // destroyed after it.
    BookOverStore setup;
    std::unique_ptr<CalendarEvents> events;
    QString calendarID;
    // GoogleTest makes a new fixture object for each test, so each gets its own UID and doesn't
    // meet an event that another test left in the calendar.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@google.com");
};

TEST_P(InvitedEvents, theInvitationsOwnEventGoesInWithItsPeopleExceptionsAndOverrides)
{
    const QByteArray bytes = googleSeries(uid, 0);
    const QString id = events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {});
    // An event's identifier is the calendar's identifier, a slash and the UID. The invitation's
    // own UID has to be kept for this, since later updates and cancellations carry it.
    EXPECT_EQ(id, calendarID + QLatin1Char('/') + uid);
    const QList<StoreEvent> found = juneOf(id);
    ASSERT_FALSE(found.isEmpty());
    // The excluded Monday stays free; the moved one is on its Tuesday.
    EXPECT_EQ(days(found), (QList<QDate>{QDate(2025, 6, 2), QDate(2025, 6, 17), QDate(2025, 6, 23)}));
    const StoreEvent &first = found.first();
    // Where the store gives no external identifier, the UID is taken from the part of eventID
    // after the slash.
    EXPECT_EQ(first.externalID.isEmpty() ? first.eventID.section(QLatin1Char('/'), 1) : first.externalID, uid);
    ASSERT_TRUE(first.organizer);
    EXPECT_TRUE(first.organizer->url.contains(QStringLiteral("olga@example.org"), Qt::CaseInsensitive));
    // Ann and Bob. In this series the organizer isn't among the attendees and isn't added to them.
    EXPECT_EQ(first.attendees.size(), 2);
    EXPECT_EQ(first.timeZoneID, QStringLiteral("Europe/Berlin"));
    // A script link never reaches the calendar.
    EXPECT_FALSE(first.url.has_value());
    // Added again as it is: the event already there is the one named.
    EXPECT_EQ(events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {}), id);
    // The returned identifier alone wouldn't show a second set of occurrences stored under it, so
    // their number is compared too.
    EXPECT_EQ(juneOf(id).size(), found.size());
}

// One event is taken through its life: added, replaced by version 1, left alone by two messages
// from another organizer, cancelled with version 2 and finally removed. Each step starts from the
// state the one before it left, so the order can't be changed.
TEST_P(InvitedEvents, aNewerVersionTakesTheOldOnesPlaceAndACancellationMarksIt)
{
    const QByteArray first = googleSeries(uid, 0, 11);
    const QString id = events->add(primary(first), first, std::nullopt, std::nullopt, {});
    const QByteArray moved = googleSeries(uid, 1, 14);
    const QString again = events->add(primary(moved), moved, id, std::nullopt, {});
    const QList<StoreEvent> found = juneOf(again);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(again, id);
    // All events of June are searched here, not just those under the new identifier, because an
    // old version left behind could have another one. The beginning of the title matches the
    // series as well as its moved occurrence.
    for (const StoreEvent &e : june())
        EXPECT_FALSE(e.title.startsWith(QStringLiteral("Weekly sync")) && wallclock::reading(e.start, berlin).time() == QTime(11, 0))
            << "the old version stayed beside the new one";
    for (const StoreEvent &e : found)
        EXPECT_EQ(wallclock::reading(e.start, berlin).time(), QTime(14, 0));
    // Another organizer's "update" of the same UID changes nothing.
    const QByteArray forged = googleSeries(uid, 5, 3, QStringLiteral("REQUEST"), QStringLiteral("eve@evil.example"));
    EXPECT_THROW(events->add(primary(forged), forged, again, std::nullopt, {}), CalendarStoreError);
    // add throws for a foreign organizer, since the user asked for something that can't be done.
    // cancel just reports false, meaning that nothing was changed.
    EXPECT_FALSE(events->cancel(again, primary(googleSeries(uid, 6, 14, QStringLiteral("CANCEL"), QStringLiteral("eve@evil.example"))),
                                googleSeries(uid, 6, 14, QStringLiteral("CANCEL"), QStringLiteral("eve@evil.example"))));
    EXPECT_FALSE(juneOf(again).first().isCancelled);
    // The organizer's cancellation: still there, marked cancelled.
    const QByteArray cancel = googleSeries(uid, 2, 14, QStringLiteral("CANCEL"));
    ASSERT_TRUE(events->cancel(again, primary(cancel), cancel));
    const QList<StoreEvent> cancelled = juneOf(again);
    ASSERT_FALSE(cancelled.isEmpty());
    for (const StoreEvent &e : cancelled)
        EXPECT_TRUE(e.isCancelled);
    // The same cancellation a second time returns false, because the event is already in that
    // state.
    EXPECT_FALSE(events->cancel(again, primary(cancel), cancel)) << "read again, the cancellation is written again";
    events->remove(again);
    EXPECT_TRUE(juneOf(again).isEmpty());
    EXPECT_NO_THROW(events->remove(again)); // gone already
}

// A cancellation of the whole series that names its master alone keeps the
// occurrences the organizer had moved where they were, cancelled too.
TEST_P(InvitedEvents, aCancelledSeriesKeepsItsMovedOccurrencesWhereTheyWere)
{
    const QByteArray bytes = googleSeries(uid, 0, 11);
    const QString id = events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {});
    // The starting point is fixed first. If the moved occurrence weren't on the 17th now, the
    // comparison after the cancellation would prove nothing.
    ASSERT_EQ(days(juneOf(id)), (QList<QDate>{QDate(2025, 6, 2), QDate(2025, 6, 17), QDate(2025, 6, 23)}));
    QByteArray cancel = googleSeries(uid, 2, 11, QStringLiteral("CANCEL"));
    // The inner indexOf finds the end of the series' VEVENT, and the outer one the next
    // BEGIN:VEVENT after it, which is the moved occurrence. The text is cut there and the calendar
    // closed again, so the cancellation speaks of the series alone.
    const qsizetype override = cancel.indexOf("BEGIN:VEVENT", cancel.indexOf("END:VEVENT"));
    cancel = cancel.left(override) + "END:VCALENDAR\r\n";
    ASSERT_TRUE(events->cancel(id, primary(cancel), cancel));
    const QList<StoreEvent> cancelled = juneOf(id);
    EXPECT_EQ(days(cancelled), (QList<QDate>{QDate(2025, 6, 2), QDate(2025, 6, 17), QDate(2025, 6, 23)}));
    for (const StoreEvent &e : cancelled) {
        EXPECT_TRUE(e.isCancelled) << e.start.toISO8601().toStdString();
        // `hour` applies to the moved occurrence as well, so 11:00 is right on all three days,
        // including Tuesday the 17th.
        EXPECT_EQ(wallclock::reading(e.start, berlin).time(), QTime(11, 0));
    }
}

// The organizer's newer version replaces the event, not the alarms the
// user keeps on it (set in another program).
TEST_P(InvitedEvents, aNewerVersionKeepsTheUsersAlarms)
{
    auto withAlarm = [](QByteArray bytes, const char *trigger) {
        // The first END:VEVENT closes the series, so the alarm goes into the series and not into
        // the moved occurrence.
        const qsizetype end = bytes.indexOf("END:VEVENT");
        return bytes.insert(end, QByteArray("BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:") + trigger + "\r\nEND:VALARM\r\n");
    };
    const QByteArray first = withAlarm(googleSeries(uid, 0, 11), "-PT10M");
    const QString id = events->add(primary(first), first, std::nullopt, std::nullopt, {});
    StoreEvent mine = *setup.store->event(id);
    ASSERT_EQ(mine.alarms.size(), 1);
    // Offsets are in seconds before the start: one hour and one day. The organizer's alarm of ten
    // minutes is taken out by the user here, so it must not come back with the update.
    mine.alarms = {StoreAlarm{-3600, std::nullopt}, StoreAlarm{-86400, std::nullopt}};
    // No occurrence date and the span futureEvents: the change is for the series as a whole, not
    // for one of its days.
    setup.store->saveEvent(mine, std::nullopt, StoreSpan::futureEvents, false);
    // The update brings an alarm of its own, five minutes before. It has to give way to the user's
    // two, and the changed hour checked below shows that the update itself did go in.
    const QByteArray moved = withAlarm(googleSeries(uid, 1, 14), "-PT5M");
    const QString again = events->add(primary(moved), moved, id, std::nullopt, {});
    const auto stored = setup.store->event(again);
    ASSERT_TRUE(stored);
    EXPECT_EQ(wallclock::reading(stored->start, berlin).time(), QTime(14, 0));
    QList<double> offsets;
    for (const StoreAlarm &a : stored->alarms)
        offsets.append(a.relativeOffset);
    // Sorted so that the test doesn't depend on the order in which a store returns alarms.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (QList<double>{-86400, -3600}));
}

TEST_P(InvitedEvents, aFloatingTimeStaysFloating)
{
    // A time with neither a Z nor a TZID is floating: nine o'clock wherever the user is. Giving it
    // a zone on the way in would move it when the user travels.
    const QByteArray bytes = crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:" + uid, "DTSTART:20250612T090000",
                                   "DTEND:20250612T100000", "SUMMARY:Breakfast", "ORGANIZER:mailto:olga@example.org", "END:VEVENT",
                                   "END:VCALENDAR"});
    const QString id = events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {});
    const QList<StoreEvent> found = juneOf(id);
    ASSERT_EQ(found.size(), 1);
    // What follows << is evaluated only if the check fails, and then there is a zone to print. The
    // dereference is therefore never made on an empty value.
    EXPECT_FALSE(found.first().timeZoneID.has_value()) << found.first().timeZoneID->toStdString();
}

TEST_P(InvitedEvents, anOutlookSeriesKeepsItsHours)
{
    // A Windows zone name with the file's own definition of it.
    QByteArray bytes = outlookRequest();
    // The shared request has a fixed UID. It is swapped for this test's own, and the text searched
    // for must match the one in outlookRequest() or nothing is replaced.
    bytes.replace("040000008200E00074C5B7101A82E00800000000", uid.toUtf8());
    const QString id = events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {});
    const QList<StoreEvent> found = juneOf(id);
    ASSERT_FALSE(found.isEmpty());
    // 09:00 to 09:30 Berlin time, as the sender meant it. A zone name that wasn't understood would
    // show up as shifted hours.
    EXPECT_EQ(found.first().start, at(2025, 6, 2, 9, 0));
    EXPECT_EQ(found.first().end, at(2025, 6, 2, 9, 30));
}

// What the card read of a length and an alarm the sender wrote beyond any
// calendar's reach is what the calendar holds: libical would wrap
// P9223372036854775807D around to a 1.7-million-year event.
TEST_P(InvitedEvents, aLengthOrAnAlarmBeyondReachGoesInAsTheCardReadIt)
{
    // Lengths that are negative or out of reach read as zero, and alarms out of reach as none,
    // even 400 days before. The last two rows are the ordinary case: PT1H30M is 90 minutes, and
    // P1DT2H is 24 + 2 = 26 hours with an alarm 24 hours ahead. The columns are in minutes and are
    // multiplied by 60 where they are compared.
    const struct {
        const char *duration;
        const char *trigger;
        double minutes;        // the event's length as the card and the calendar read it
        double alarmMinutes;   // none: no alarm
    } cases[] = {{"P9223372036854775807D", "-P9223372036854775807W", 0, std::nan("")},
                 {"P633437444D", "-P1410065407W", 0, std::nan("")},
                 {"-PT1H", "PT99999999999S", 0, std::nan("")},
                 {"PT99999999999S", "-P400D", 0, std::nan("")},
                 {"PT1H30M", "-PT15M", 90, -15},
                 {"P1DT2H", "-P1D", 26 * 60, -24 * 60}};
    int n = 0;
    for (const auto &c : cases) {
        // Every row has its own UID, so it goes in as a new event and isn't taken for the one of
        // the row before.
        const QString id = uid + QString::number(n++);
        const QByteArray bytes = crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:" + id, "DTSTART:20250612T090000Z",
                                       QStringLiteral("DURATION:") + QString::fromLatin1(c.duration), "SUMMARY:Long", "ORGANIZER:mailto:olga@example.org",
                                       "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Soon", QStringLiteral("TRIGGER:") + QString::fromLatin1(c.trigger),
                                       "END:VALARM", "END:VEVENT", "END:VCALENDAR"});
        const CalendarEvent shown = primary(bytes);
        // The parsed event is checked first and the stored one after it, against the same number,
        // so what the user was shown and what the calendar holds can't drift apart.
        EXPECT_EQ(shown.end.secondsSince(shown.start), c.minutes * 60) << c.duration;
        const QString added = events->add(shown, bytes, std::nullopt, std::nullopt, {});
        const auto stored = setup.store->event(added);
        ASSERT_TRUE(stored) << c.duration;
        EXPECT_EQ(stored->end.secondsSince(stored->start), c.minutes * 60) << c.duration;
        // NaN stands for no alarm. It equals nothing, not even itself, so it has to be asked for
        // with isnan.
        if (std::isnan(c.alarmMinutes)) {
            EXPECT_TRUE(stored->alarms.isEmpty()) << c.trigger;
        } else {
            ASSERT_EQ(stored->alarms.size(), 1) << c.trigger;
            EXPECT_EQ(stored->alarms.first().relativeOffset, c.alarmMinutes * 60) << c.trigger;
        }
        // Nothing of it reaches a later year.
        const auto later = setup.store->events(at(2026, 6, 1), at(2026, 6, 2), {calendarID});
        // The longest length that is accepted here, 26 hours, ends on 13 June 2025. An event still
        // found on 1 June 2026 would have been stored with a length other than the one shown.
        EXPECT_TRUE(std::none_of(later.begin(), later.end(), [&](const StoreEvent &e) { return e.eventID == added; })) << c.duration;
    }
}

// After Yes the calendar knows the user is going, and asks them nothing.
TEST_P(InvitedEvents, theAddedEventCarriesTheAnswerGiven)
{
    // The store needs the user's addresses to tell which attendee is the current user. The
    // searches by isCurrentUser below depend on it.
    setup.store->setOwnAddresses({QStringLiteral("ann@example.com")});
    const QByteArray bytes = googleSeries(uid, 0);
    const CalendarEvents::Answered yes{QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes};
    const QString id = events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {}, yes);
    const QList<StoreEvent> found = juneOf(id);
    ASSERT_FALSE(found.isEmpty());
    for (const StoreEvent &e : found) {
        const auto ann = std::find_if(e.attendees.begin(), e.attendees.end(), [](const StoreParticipant &p) { return p.isCurrentUser; });
        // The moved occurrence came without any attendees. Ann is found there too, so the answer
        // is added where she wasn't listed.
        ASSERT_NE(ann, e.attendees.end()) << e.title.toStdString();
        EXPECT_EQ(ann->status, StoreParticipant::Status::accepted) << e.title.toStdString();
        // The other guest's answer is theirs.
        const auto bob = std::find_if(e.attendees.begin(), e.attendees.end(), [](const StoreParticipant &p) { return p.name == QLatin1String("Bob"); });
        // Bob is listed in the series but not in the moved occurrence, so he is looked at just
        // where he appears.
        if (bob != e.attendees.end()) {
            EXPECT_EQ(bob->status, StoreParticipant::Status::accepted);
        }
    }
    // The answer has to change Ann's existing line. A second line for the same address would leave
    // the old NEEDS-ACTION standing beside it.
    EXPECT_EQ(std::count_if(found.first().attendees.begin(), found.first().attendees.end(), [](const StoreParticipant &p) { return p.isCurrentUser; }), 1);
    // The text that goes into the store, made directly. The `false` means not cancelled.
    const QString copy = QString::fromUtf8(CalendarEvents::calendarCopy(bytes, uid, false, yes));
    // In the series and in its moved occurrence.
    EXPECT_EQ(copy.count(QRegularExpression(QStringLiteral("ATTENDEE;PARTSTAT=ACCEPTED;CN=\"?Ann\"?:mailto:ann@example.com\r\n"))), 2)
        << copy.toStdString();
    EXPECT_FALSE(copy.contains(QStringLiteral("RSVP=TRUE:mailto:ann"))) << copy.toStdString();
    // Invited through a list, not by name: the answer stands beside the guests.
    const QString other = uid + QStringLiteral("-list");
    QByteArray listed = googleSeries(other, 0);
    // The line must match the one googleSeries writes, character for character, or it stays and
    // Ann would be found by name after all.
    listed.replace("ATTENDEE;CN=Ann;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ann@example.com", "ATTENDEE;CN=Team;CUTYPE=GROUP:mailto:team@example.com");
    const CalendarEvents::Answered maybe{QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::maybe};
    const auto stored = setup.store->event(events->add(primary(listed), listed, std::nullopt, std::nullopt, {}, maybe));
    ASSERT_TRUE(stored);
    const auto ann = std::find_if(stored->attendees.begin(), stored->attendees.end(), [](const StoreParticipant &p) { return p.isCurrentUser; });
    ASSERT_NE(ann, stored->attendees.end());
    EXPECT_EQ(ann->status, StoreParticipant::Status::tentative);
}

// An answer given once the event is in the calendar is marked on the
// user's own attendee there, on the event as the user has it since: their
// alarm and notes, the other guests and the moved occurrence stay as they
// are, and the event is not added again.
TEST_P(InvitedEvents, anAnswerAfterTheEventWentInIsMarkedOnTheEventAsItIs)
{
    setup.store->setOwnAddresses({QStringLiteral("ann@example.com")});
    const QByteArray bytes = googleSeries(uid, 0);
    const CalendarEvent shown = primary(bytes);
    const QString id = events->add(shown, bytes, std::nullopt, std::nullopt, {});
    StoreEvent mine = *setup.store->event(id);
    mine.notes = QStringLiteral("Bring the figures");
    mine.alarms = {StoreAlarm{-1800, std::nullopt}};
    setup.store->saveEvent(mine, std::nullopt, StoreSpan::futureEvents, false);
    QList<SavedEvent> saved;
    // What was saved is polled until the user's note appears in it. Two entries are expected, the
    // series first and the moved occurrence after it.
    ASSERT_TRUE(waitUntil([&] {
        saved = savedEvents(setup, uid);
        return saved.size() == 2 && saved.first().description == QLatin1String("Bring the figures");
    }, 30s));
    // attendee() gives a pointer, so its result is checked before the next line follows it.
    ASSERT_TRUE(saved.first().attendee(QStringLiteral("ann@example.com")));
    ASSERT_EQ(saved.first().attendee(QStringLiteral("ann@example.com"))->partStat, QStringLiteral("NEEDS-ACTION"));
    const int sequence = saved.first().sequence;
    const QList<QDate> before = days(juneOf(id));

    auto answered = [&](InviteReply::Answer a) { return CalendarEvents::Answered{QStringLiteral("Ann"), QStringLiteral("ann@example.com"), a}; };
    // Ann's line in the series and in the moved occurrence (which listed nobody) says `partStat`.
    auto marked = [&](const QString &partStat) {
        return waitUntil([&] {
            saved = savedEvents(setup, uid);
            return saved.size() == 2 && std::all_of(saved.begin(), saved.end(), [&](const SavedEvent &e) {
                       const SavedAttendee *ann = e.attendee(QStringLiteral("ann@example.com"));
                       return ann && ann->partStat == partStat;
                   });
        }, 30s);
    };
    ASSERT_TRUE(events->markAnswered(id, shown, bytes, answered(InviteReply::Answer::yes)));
    ASSERT_TRUE(marked(QStringLiteral("ACCEPTED")));
    for (const SavedEvent &e : saved) {
        // With the answer given, the request for one has to go from the line, or a calendar would
        // go on asking.
        EXPECT_FALSE(e.attendee(QStringLiteral("ann@example.com"))->rsvp) << e.recurrenceID.toStdString();
        EXPECT_EQ(std::count_if(e.attendees.begin(), e.attendees.end(), [](const SavedAttendee &a) { return a.address == QLatin1String("ann@example.com"); }), 1);
    }
    const SavedEvent &series = saved.first();
    EXPECT_TRUE(series.recurrenceID.isEmpty());
    EXPECT_EQ(series.description, QStringLiteral("Bring the figures"));
    // The -1800 seconds set above, as they are written in the calendar data.
    EXPECT_EQ(series.triggers, QStringList{QStringLiteral("-PT30M")});
    EXPECT_EQ(series.sequence, sequence) << "an answer is no new version";
    ASSERT_TRUE(series.attendee(QStringLiteral("bob@example.com")));
    EXPECT_EQ(series.attendee(QStringLiteral("bob@example.com"))->partStat, QStringLiteral("ACCEPTED"));
    EXPECT_EQ(series.attendee(QStringLiteral("bob@example.com"))->name, QStringLiteral("Bob"));
    EXPECT_EQ(saved.last().summary, QStringLiteral("Weekly sync (Tuesday)"));
    // The store reads it so: every occurrence, where it was.
    const QList<StoreEvent> found = juneOf(id);
    EXPECT_EQ(days(found), before);
    for (const StoreEvent &e : found) {
        const auto ann = std::find_if(e.attendees.begin(), e.attendees.end(), [](const StoreParticipant &p) { return p.isCurrentUser; });
        ASSERT_NE(ann, e.attendees.end()) << e.title.toStdString();
        EXPECT_EQ(ann->status, StoreParticipant::Status::accepted) << e.title.toStdString();
        // The user's note and alarm were put on the series. The moved occurrence is an entry of
        // its own and isn't expected to have them.
        if (e.title == QLatin1String("Weekly sync")) {
            EXPECT_EQ(e.notes, QStringLiteral("Bring the figures"));
            ASSERT_EQ(e.alarms.size(), 1);
            EXPECT_EQ(e.alarms.first().relativeOffset, -1800);
        }
    }

    // A later no keeps the event, marked declined.
    ASSERT_TRUE(events->markAnswered(id, shown, bytes, answered(InviteReply::Answer::no)));
    ASSERT_TRUE(marked(QStringLiteral("DECLINED")));
    EXPECT_EQ(days(juneOf(id)), before);
    EXPECT_EQ(saved.first().description, QStringLiteral("Bring the figures"));
    // Added again with an answer (its record lost): the event there is marked, not added anew.
    EXPECT_EQ(events->add(shown, bytes, std::nullopt, std::nullopt, {}, answered(InviteReply::Answer::yes)), id);
    ASSERT_TRUE(marked(QStringLiteral("ACCEPTED")));
    EXPECT_EQ(saved.first().description, QStringLiteral("Bring the figures"));
    EXPECT_EQ(saved.first().triggers, QStringList{QStringLiteral("-PT30M")});

    // Another organizer's invitation of that UID doesn't speak for the event.
    const QByteArray forged = googleSeries(uid, 0, 9, QStringLiteral("REQUEST"), QStringLiteral("eve@evil.example"));
    EXPECT_FALSE(events->markAnswered(id, primary(forged), forged, answered(InviteReply::Answer::yes)));

    // An answer to the moved occurrence alone marks that one only; one to an
    // occurrence the calendar holds no change of marks nothing.
    auto occurrence = [&](const QString &recurrenceID) {
        return crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:" + uid, "RECURRENCE-ID;TZID=Europe/Berlin:" + recurrenceID,
                     "DTSTART;TZID=Europe/Berlin:20250618T090000", "DTEND;TZID=Europe/Berlin:20250618T093000", "DTSTAMP:20250601T090000Z",
                     "ORGANIZER;CN=Olga Organizer:mailto:olga@example.org", "ATTENDEE;CN=Ann;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ann@example.com",
                     "SEQUENCE:0", "SUMMARY:Weekly sync (Wednesday)", "END:VEVENT", "END:VCALENDAR"});
    };
    // 16 June at 09:00 is the original start of the occurrence that the series already holds as
    // moved, so there is an entry to mark.
    const QByteArray moved = occurrence(QStringLiteral("20250616T090000"));
    ASSERT_TRUE(primary(moved).recurrenceID.has_value());
    ASSERT_TRUE(events->markAnswered(id, primary(moved), moved, answered(InviteReply::Answer::maybe)));
    ASSERT_TRUE(waitUntil([&] {
        saved = savedEvents(setup, uid);
        // The attendee is looked up before its answer is read, because the entry may not have the
        // line yet while the change is being saved.
        return saved.size() == 2 && saved.last().attendee(QStringLiteral("ann@example.com"))
               && saved.last().attendee(QStringLiteral("ann@example.com"))->partStat == QLatin1String("TENTATIVE");
    }, 30s));
    EXPECT_EQ(saved.first().attendee(QStringLiteral("ann@example.com"))->partStat, QStringLiteral("ACCEPTED"));
    // 23 June is an ordinary Monday of the series with no entry of its own, so false comes back
    // and the series isn't marked in its stead.
    const QByteArray unchanged = occurrence(QStringLiteral("20250623T090000"));
    EXPECT_FALSE(events->markAnswered(id, primary(unchanged), unchanged, answered(InviteReply::Answer::yes)));

    // Gone from the calendar: nothing to mark, and no error.
    events->remove(id);
    EXPECT_FALSE(events->markAnswered(id, shown, bytes, answered(InviteReply::Answer::yes)));
    EXPECT_TRUE(juneOf(id).isEmpty()) << "marking an answer added the event again";
}

// Invited through a list, the user's answer stands beside the guests.
TEST_P(InvitedEvents, anAnswerAfterTheEventWentInStandsBesideAListsGuests)
{
    setup.store->setOwnAddresses({QStringLiteral("ann@example.com")});
    QByteArray listed = googleSeries(uid, 0);
    // The list's line asks for an answer with RSVP=TRUE. That gives the test something to lose:
    // marking Ann must not clear it for the list.
    listed.replace("ATTENDEE;CN=Ann;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:ann@example.com", "ATTENDEE;CN=Team;CUTYPE=GROUP;RSVP=TRUE:mailto:team@example.com");
    const CalendarEvent shown = primary(listed);
    const QString id = events->add(shown, listed, std::nullopt, std::nullopt, {});
    const CalendarEvents::Answered maybe{QStringLiteral("Ann \"Work\""), QStringLiteral("ann@example.com"), InviteReply::Answer::maybe};
    ASSERT_TRUE(events->markAnswered(id, shown, listed, maybe));
    QList<SavedEvent> saved;
    ASSERT_TRUE(waitUntil([&] {
        saved = savedEvents(setup, uid);
        return saved.size() == 2 && saved.first().attendee(QStringLiteral("ann@example.com"));
    }, 30s));
    const SavedAttendee *ann = saved.first().attendee(QStringLiteral("ann@example.com"));
    EXPECT_EQ(ann->partStat, QStringLiteral("TENTATIVE"));
    // The quotes are taken out of the name, as in the mailed answer, since a parameter value can't
    // hold them.
    EXPECT_EQ(ann->name, QStringLiteral("Ann Work"));
    EXPECT_FALSE(ann->rsvp);
    ASSERT_TRUE(saved.first().attendee(QStringLiteral("team@example.com")));
    EXPECT_TRUE(saved.first().attendee(QStringLiteral("team@example.com"))->rsvp) << "another guest's line changed";
    // The list, Bob and now Ann.
    EXPECT_EQ(saved.first().attendees.size(), 3);
    // Marked again, the line is the same one.
    ASSERT_TRUE(events->markAnswered(id, shown, listed, maybe));
    // A repeated answer still reports true but finds Ann's line in place, so the number of
    // attendees doesn't grow.
    EXPECT_EQ(setup.store->event(id)->attendees.size(), 3);
}

// "Add Again" on an older invitation of an event the organizer changed
// since leaves the organizer's newer version where it is.
TEST_P(InvitedEvents, anOlderVersionNeverReplacesANewerOne)
{
    const QByteArray newer = googleSeries(uid, 3, 15);
    const QString id = events->add(primary(newer), newer, std::nullopt, std::nullopt, {});
    ASSERT_EQ(setup.store->event(id)->sequence, 3);
    const QByteArray older = googleSeries(uid, 0, 11);
    // The identifier is passed as the event to replace, so this isn't the plain adding of an event
    // that is there already. Version 0 against the stored 3 is what makes it fail.
    const auto refused = expectThrow<CalendarStoreError>([&] { events->add(primary(older), older, id, std::nullopt, {}); });
    EXPECT_EQ(refused.userMessage(), QStringLiteral("Your calendar has a newer version of this event from its organizer."));
    const QList<StoreEvent> found = juneOf(id);
    ASSERT_FALSE(found.isEmpty());
    for (const StoreEvent &e : found)
        EXPECT_EQ(wallclock::reading(e.start, berlin).time(), QTime(15, 0));
    // The same version, or a newer one, still takes its place.
    const QByteArray same = googleSeries(uid, 3, 16);
    EXPECT_EQ(events->add(primary(same), same, id, std::nullopt, {}), id);
    EXPECT_EQ(wallclock::reading(juneOf(id).first().start, berlin).time(), QTime(16, 0));
}

// SEQUENCE is the organizer's count of versions: the user's own changes of
// an invited event (an alarm, notes, one occurrence changed, one taken out)
// raise it neither in the calendar's files nor for the comparison, so the
// organizer's next version takes the event's place. A file whose SEQUENCE
// such changes raised before is compared by the version it went in as.
TEST_P(InvitedEvents, theUsersOwnChangesAreNoNewerVersionOfTheOrganizers)
{
    setup.store->setOwnAddresses({QStringLiteral("ann@example.com")});
    const QByteArray first = googleSeries(uid, 0, 11);
    const QString id = events->add(primary(first), first, std::nullopt, std::nullopt, {});
    StoreEvent mine = *setup.store->event(id);
    mine.alarms = {StoreAlarm{-1800, std::nullopt}};
    setup.store->saveEvent(mine, std::nullopt, StoreSpan::futureEvents, false);
    // Read again after the first save, so that the second change is made to the event as it now is
    // and doesn't undo the alarm.
    mine = *setup.store->event(id);
    mine.notes = QStringLiteral("Bring the figures");
    setup.store->saveEvent(mine, std::nullopt, StoreSpan::futureEvents, false);
    const QList<StoreEvent> before = juneOf(id);
    ASSERT_EQ(days(before), (QList<QDate>{QDate(2025, 6, 2), QDate(2025, 6, 17), QDate(2025, 6, 23)}));
    // The find can be dereferenced because the ASSERT above has made sure that 23 June is among
    // the occurrences.
    StoreEvent last = *std::find_if(before.begin(), before.end(), [](const StoreEvent &e) {
        return wallclock::reading(e.start, berlin).date() == QDate(2025, 6, 23);
    });
    last.alarms = {StoreAlarm{-600, std::nullopt}};
    // The occurrence's own date together with thisEvent makes a separate entry for 23 June, while
    // the series stays as it was.
    setup.store->saveEvent(last, last.occurrenceDate, StoreSpan::thisEvent, false);
    setup.store->removeEvent(id, at(2025, 6, 2, 11), StoreSpan::thisEvent);
    ASSERT_EQ(days(juneOf(id)), (QList<QDate>{QDate(2025, 6, 17), QDate(2025, 6, 23)}));
    QList<SavedEvent> saved;
    ASSERT_TRUE(waitUntil([&] {
        // Three entries now: the series, the occurrence the organizer moved and the one the user
        // changed, which comes last with its alarm of 600 seconds, or ten minutes. The removed 2
        // June has no entry.
        saved = savedEvents(setup, uid);
        return saved.size() == 3 && saved.first().description == QLatin1String("Bring the figures")
               && saved.last().triggers == QStringList{QStringLiteral("-PT10M")};
    }, 30s));
    for (const SavedEvent &e : saved)
        EXPECT_EQ(e.sequence, 0) << "the user's change raised " << e.recurrenceID.toStdString();
    EXPECT_EQ(setup.store->event(id)->sequence, 0);
    const QByteArray update = googleSeries(uid, 1, 14);
    // Version 1 is compared with 0, the version recorded for the event, and is newer.
    EXPECT_EQ(events->add(primary(update), update, CalendarEvents::Replacing{id, 0}, std::nullopt, {}), id);
    const QList<StoreEvent> found = juneOf(id);
    // 2 June is back. The organizer's new version takes the place of the whole series, and with it
    // of the day the user had taken out.
    EXPECT_EQ(days(found), (QList<QDate>{QDate(2025, 6, 2), QDate(2025, 6, 17), QDate(2025, 6, 23)}));
    for (const StoreEvent &e : found)
        EXPECT_EQ(wallclock::reading(e.start, berlin).time(), QTime(14, 0));

    // A file whose SEQUENCE went from the organizer's 0 to 2 by the user's changes.
    const QString other = uid + QStringLiteral("-raised");
    // The data is put into the store directly, with SEQUENCE 2, so that it looks like a series
    // whose number had been raised. Going through add would have made 2 the organizer's own
    // number.
    const QString raised = setup.store->importEvent(CalendarEvents::calendarCopy(googleSeries(other, 2, 11), other, false), calendarID);
    ASSERT_EQ(setup.store->event(raised)->sequence, 2);
    const QByteArray next = googleSeries(other, 1, 14);
    // The update has version 1, below the 2 in the calendar but above the 0 on record. The record
    // decides, so the update goes in.
    EXPECT_EQ(events->add(primary(next), next, CalendarEvents::Replacing{raised, 0}, std::nullopt, {}), raised);
    for (const StoreEvent &e : juneOf(raised))
        EXPECT_EQ(wallclock::reading(e.start, berlin).time(), QTime(14, 0));
    // An older one than the version it went in as stays refused, with the
    // record and without it (the calendar's number is the organizer's again).
    const QByteArray older = googleSeries(other, 0, 8);
    // By now version 1 is both on record and in the calendar. Version 0 is therefore refused
    // whether the record is passed or left out.
    for (const auto &replacing : {CalendarEvents::Replacing{raised, 1}, CalendarEvents::Replacing{raised}}) {
        const auto refused = expectThrow<CalendarStoreError>([&] { events->add(primary(older), older, replacing, std::nullopt, {}); });
        EXPECT_EQ(refused.userMessage(), QStringLiteral("Your calendar has a newer version of this event from its organizer."));
    }
    for (const StoreEvent &e : juneOf(raised))
        EXPECT_EQ(wallclock::reading(e.start, berlin).time(), QTime(14, 0));
}

// An update of one occurrence alone (a REQUEST for one instance) changes
// that occurrence of the series in the calendar, or adds it as a changed
// one; the series, its other occurrences and the user's changes of them
// stay as they are.
TEST_P(InvitedEvents, anUpdateOfOneOccurrenceChangesThatOneAlone)
{
    setup.store->setOwnAddresses({QStringLiteral("ann@example.com")});
    const QByteArray series = googleSeries(uid, 0);
    const QString id = events->add(primary(series), series, std::nullopt, std::nullopt, {});
    StoreEvent mine = *setup.store->event(id);
    mine.notes = QStringLiteral("Bring the figures");
    mine.alarms = {StoreAlarm{-1800, std::nullopt}};
    setup.store->saveEvent(mine, std::nullopt, StoreSpan::futureEvents, false);
    // The occurrences' starts in June, Berlin time, in order ("2 09:00").
    auto starts = [&] {
        // Sorted as moments before they are turned into text. As text "17 09:00" would come before
        // "2 09:00".
        QList<Date> found;
        for (const StoreEvent &e : juneOf(id))
            found.append(e.start);
        std::sort(found.begin(), found.end());
        QStringList out;
        for (Date d : found)
            out.append(wallclock::reading(d, berlin).toString(QStringLiteral("d HH:mm")));
        return out.join(QStringLiteral(", ")).toStdString();
    };
    ASSERT_EQ(starts(), "2 09:00, 17 09:00, 23 09:00");

    // The last Monday, moved to Tuesday afternoon, answered yes.
    const QByteArray moved = googleOccurrence(uid, 1, QStringLiteral(";TZID=Europe/Berlin:20250623T090000"), QStringLiteral("20250624T150000"),
                                              QStringLiteral("20250624T160000"), QStringLiteral("Weekly sync (moved)"));
    const CalendarEvent shown = primary(moved);
    ASSERT_TRUE(shown.recurrenceID.has_value());
    const CalendarEvents::Answered yes{QStringLiteral("Ann"), QStringLiteral("ann@example.com"), InviteReply::Answer::yes};
    // The identifier returned is that of the series, since the changed occurrence is part of it
    // and not an event of its own.
    EXPECT_EQ(events->add(shown, moved, CalendarEvents::Replacing{id, 0}, std::nullopt, {}, yes), id);
    EXPECT_EQ(starts(), "2 09:00, 17 09:00, 24 15:00");
    for (const StoreEvent &e : juneOf(id)) {
        const QDate day = wallclock::reading(e.start, berlin).date();
        if (day == QDate(2025, 6, 24)) {
            EXPECT_EQ(e.title, QStringLiteral("Weekly sync (moved)"));
            const auto ann = std::find_if(e.attendees.begin(), e.attendees.end(), [](const StoreParticipant &p) { return p.isCurrentUser; });
            ASSERT_NE(ann, e.attendees.end());
            EXPECT_EQ(ann->status, StoreParticipant::Status::accepted);
        } else if (day == QDate(2025, 6, 2)) {
            EXPECT_EQ(e.title, QStringLiteral("Weekly sync"));
            EXPECT_EQ(e.notes, QStringLiteral("Bring the figures"));
            ASSERT_EQ(e.alarms.size(), 1);
            EXPECT_EQ(e.alarms.first().relativeOffset, -1800);
        } else {
            EXPECT_EQ(e.title, QStringLiteral("Weekly sync (Tuesday)"));
        }
    }
    ASSERT_TRUE(setup.store->event(id));
    // Were the single occurrence put in the place of the event, its rule would be gone and the
    // other days with it.
    EXPECT_FALSE(setup.store->event(id)->rules.isEmpty()) << "the series became one event";
    EXPECT_EQ(setup.store->event(id)->notes, QStringLiteral("Bring the figures"));

    // The occurrence moved already, changed again and named in UTC: the same
    // changed occurrence, not a second one beside it.
    const QByteArray again = googleOccurrence(uid, 2, QStringLiteral(":20250616T070000Z"), QStringLiteral("20250618T100000"),
                                              QStringLiteral("20250618T103000"), QStringLiteral("Weekly sync (Wednesday)"));
    EXPECT_EQ(events->add(primary(again), again, CalendarEvents::Replacing{id, 1}, std::nullopt, {}), id);
    const std::string now = "2 09:00, 18 10:00, 24 15:00";
    EXPECT_EQ(starts(), now);
    QList<SavedEvent> saved;
    ASSERT_TRUE(waitUntil([&] {
        saved = savedEvents(setup, uid);
        return std::any_of(saved.begin(), saved.end(), [](const SavedEvent &e) { return e.summary == QLatin1String("Weekly sync (Wednesday)"); });
    }, 30s));
    EXPECT_EQ(saved.size(), 3) << "the series and its two changed occurrences";

    // An occurrence the series leaves out, an older update than the
    // calendar's and another organizer's change nothing, and say so.
    struct Refused {
        QByteArray invitation;
        int recorded;
        const char *sentence; // none: any
    };
    // 9 June is the day the series excludes, so there is nothing to update. The second row has
    // version 1, below the 2 on record. The third has the higher version 3 and names an existing
    // day, so the foreign organizer is all that is wrong with it, and its wording is left open.
    const Refused refused[] = {
        {googleOccurrence(uid, 2, QStringLiteral(";TZID=Europe/Berlin:20250609T090000"), QStringLiteral("20250610T090000"),
                          QStringLiteral("20250610T093000"), QStringLiteral("Weekly sync (excluded)")),
         2, "The occurrence this update is for is no longer in your calendar."},
        {googleOccurrence(uid, 1, QStringLiteral(";TZID=Europe/Berlin:20250623T090000"), QStringLiteral("20250623T080000"),
                          QStringLiteral("20250623T083000"), QStringLiteral("Weekly sync (older)")),
         2, "Your calendar has a newer version of this event from its organizer."},
        {googleOccurrence(uid, 3, QStringLiteral(";TZID=Europe/Berlin:20250602T090000"), QStringLiteral("20250602T030000"),
                          QStringLiteral("20250602T033000"), QStringLiteral("Weekly sync (forged)"), QStringLiteral("eve@evil.example")),
         2, nullptr},
    };
    for (const Refused &r : refused) {
        const auto e = expectThrow<CalendarStoreError>(
            [&] { events->add(primary(r.invitation), r.invitation, CalendarEvents::Replacing{id, r.recorded}, std::nullopt, {}); });
        if (r.sentence) {
            EXPECT_EQ(e.userMessage(), QString::fromUtf8(r.sentence));
        }
        // Checked after each refusal, as an update could fail with an error and still have changed
        // something first.
        EXPECT_EQ(starts(), now) << primary(r.invitation).summary.toStdString();
    }
    // Added again without its record: the series there is named, with no
    // event of that occurrence beside it.
    EXPECT_EQ(events->add(primary(moved), moved, std::nullopt, std::nullopt, {}), id);
    const QList<StoreEvent> all = june();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const StoreEvent &e) { return e.title == QLatin1String("Weekly sync (moved)"); }), 1);
    EXPECT_EQ(starts(), now);
}

// The calendar holds the organizer the card named, and only links it may open.
TEST_P(InvitedEvents, theCalendarHoldsTheOrganizerTheCardReadAndNoOtherLinks)
{
    // In the first row the query with its attach and cc is dropped. In the second there are two
    // addresses, so no organizer is kept, and the SENT-BY doesn't step in for one. In the third
    // the capital scheme and the %40 are put in plain form and the DIR parameter is left behind.
    const struct {
        const char *organizer;
        const char *stored; // none: no organizer
    } cases[] = {{"ORGANIZER;CN=Eve:mailto:eve@evil.example?attach=/etc/passwd&cc=boss@corp.example", "mailto:eve@evil.example"},
                 {"ORGANIZER;CN=Two;SENT-BY=\"mailto:x@y.example?attach=/etc/shadow\":mailto:a@b.example,c@d.example", nullptr},
                 {"ORGANIZER;CN=\"Olga\";DIR=\"file:///etc/passwd\":MAILTO:olga%40example.org", "mailto:olga@example.org"}};
    int n = 0;
    for (const auto &c : cases) {
        const QString id = uid + QString::number(n++);
        const QByteArray bytes = crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:" + id, "DTSTART:20250612T090000Z",
                                       "DTEND:20250612T100000Z", "SUMMARY:Links", QString::fromLatin1(c.organizer),
                                       "ATTENDEE;CN=Ann;DIR=\"file:///home\":mailto:ann@example.com?attach=/etc/passwd",
                                       "ATTACH:file:///home/ann/.ssh/id_rsa", "ATTACH;FMTTYPE=application/x-sh;ENCODING=BASE64;VALUE=BINARY:ZWNobyBoaQ==",
                                       "ATTACH:https://docs.example.org/agenda.pdf", "CONFERENCE;VALUE=URI:javascript:alert(1)",
                                       "CONFERENCE;VALUE=URI;FEATURE=VIDEO;LABEL=Join:https://meet.example.org/abc",
                                       "X-GOOGLE-CONFERENCE:file:///usr/bin/xterm", "X-ALT-DESC;FMTTYPE=text/html:<img src=x onerror=alert(1)>",
                                       "DESCRIPTION;ALTREP=\"javascript:alert(1)\";LANGUAGE=en:Agenda", "LOCATION;ALTREP=\"file:///etc/passwd\":Room 4",
                                       "COMMENT;ALTREP=\"https://docs.example.org/c\":See",
                                       // An alarm's texts are cleaned as the event's.
                                       "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT15M",
                                       "DESCRIPTION;ALTREP=\"javascript:alert(2)\":Time to go",
                                       "SUMMARY;ALTREP=\"data:text/html,<script>x</script>\":Soon",
                                       "X-ALT-DESC;FMTTYPE=text/html:<img src=x onerror=alert(3)>", "URL:javascript:alert(4)",
                                       "X-LINK;VALUE=URI:file:///etc/passwd", "END:VALARM", "END:VEVENT", "END:VCALENDAR"});
        const CalendarEvent shown = primary(bytes);
        EXPECT_EQ(shown.organizer.has_value(), c.stored != nullptr) << c.organizer;
        const auto stored = setup.store->event(events->add(shown, bytes, std::nullopt, std::nullopt, {}));
        ASSERT_TRUE(stored) << c.organizer;
        if (c.stored) {
            ASSERT_TRUE(stored->organizer) << c.organizer;
            // Compared in lower case, so that the test doesn't depend on how a store writes the
            // scheme or the address.
            EXPECT_EQ(stored->organizer->url.toLower(), QString::fromLatin1(c.stored)) << c.organizer;
        } else {
            // As above, the message is put together only on failure, when there is an organizer to
            // name.
            EXPECT_FALSE(stored->organizer) << stored->organizer->url.toStdString();
        }
        // The attendee stays although its link had a query: the address is usable, and just the
        // part from the question mark on is lost.
        ASSERT_EQ(stored->attendees.size(), 1);
        EXPECT_EQ(stored->attendees.first().url.toLower(), QStringLiteral("mailto:ann@example.com"));
        // What the store wrote holds none of what a calendar shouldn't open.
        const QString copy = QString::fromUtf8(CalendarEvents::calendarCopy(bytes, id, false));
        // Searched without regard to case over the whole text, so it covers the event and its
        // alarm alike. The encoded string is the attachment written into the invitation itself.
        for (const char *gone : {"file:", "javascript:", "data:", "ZWNobyBoaQ==", "?attach", "X-ALT-DESC", "SENT-BY", "DIR="})
            EXPECT_FALSE(copy.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << "\n" << copy.toStdString();
        // The other side of the same rule: a web link among the dropped ones stays, with its
        // parameters in their order.
        EXPECT_TRUE(copy.contains(QStringLiteral("ATTACH:https://docs.example.org/agenda.pdf\r\n")));
        EXPECT_TRUE(copy.contains(QStringLiteral("CONFERENCE;VALUE=URI;FEATURE=VIDEO;LABEL=Join:https://meet.example.org/abc\r\n")));
        // Text keeps its alternative only when that is a web link.
        EXPECT_TRUE(copy.contains(QStringLiteral("DESCRIPTION;LANGUAGE=en:Agenda\r\n"))) << copy.toStdString();
        // Only the ALTREP parameter goes, while the text it belonged to is kept.
        EXPECT_TRUE(copy.contains(QStringLiteral("LOCATION:Room 4\r\n")));
        EXPECT_TRUE(copy.contains(QStringLiteral("COMMENT;ALTREP=\"https://docs.example.org/c\":See\r\n")));
        // The line break in front makes sure that the line begins here. This is the alarm's
        // description; the event's own reads Agenda.
        EXPECT_TRUE(copy.contains(QStringLiteral("\r\nDESCRIPTION:Time to go\r\n"))) << copy.toStdString();
        EXPECT_TRUE(copy.contains(QStringLiteral("\r\nSUMMARY:Soon\r\n"))) << copy.toStdString();
        ASSERT_EQ(stored->alarms.size(), 1);
        EXPECT_EQ(stored->alarms.first().relativeOffset, -900);
        EXPECT_EQ(stored->notes, QStringLiteral("Agenda"));
        EXPECT_EQ(stored->location, QStringLiteral("Room 4"));
    }
}

// Evolution believes a series' end written beside its rule over the rule:
// a sender's early one would hide the later occurrences.
TEST_P(InvitedEvents, aSendersWordOnWhereASeriesEndsIsNotTaken)
{
    QByteArray bytes = googleSeries(uid, 0);
    // The added parameter claims that the series ends on 2 June at 08:00Z, shortly after its first
    // occurrence. The rule itself is left as it was and runs until 23 June.
    bytes.replace("RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=MO", "RRULE;X-EVOLUTION-ENDDATE=20250602T080000Z:FREQ=WEEKLY;COUNT=4;BYDAY=MO");
    const QString id = events->add(primary(bytes), bytes, std::nullopt, std::nullopt, {});
    // A window of two days around Monday 23 June, the fourth and last occurrence. It is found just
    // once if the rule alone decided.
    const auto last = setup.store->events(at(2025, 6, 22), at(2025, 6, 24), {calendarID});
    EXPECT_EQ(std::count_if(last.begin(), last.end(), [&](const StoreEvent &e) { return e.eventID == id; }), 1);
}

// The function at the end turns the parameter into the ending of the test's name. GoogleTest
// allows only letters, digits and underscores there, which a further store's name would have to
// respect.
INSTANTIATE_TEST_SUITE_P(Stores, InvitedEvents, ::testing::Values(QStringLiteral("local"), QStringLiteral("eds")),
                         [](const auto &info) { return info.param.toStdString(); });

TEST(InvitationEvents, theCalendarCopyKeepsOnlyLinksACalendarMayOpen)
{
    // Web links with a host are kept, and so is a plain mailto. The scheme is compared without
    // regard to case, https without a host isn't a link to anything, and a mailto with a query is
    // dropped as a whole here, where an organizer's would be cut at the question mark.
    const struct {
        const char *url;
        bool kept;
    } cases[] = {{"https://example.org/agenda", true}, {"http://example.org/", true}, {"mailto:olga@example.org", true},
                 {"javascript:alert(1)", false},      {"JavaScript:alert(1)", false}, {"file:///etc/passwd", false},
                 {"data:text/html,<script>x</script>", false}, {"vbscript:x", false}, {"https:///no-host", false},
                 {"mailto:olga@example.org?attach=/etc/passwd", false}};
    for (const auto &c : cases) {
        const QByteArray bytes = crlf({"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:u1", "DTSTART:20250612T090000Z",
                                       QStringLiteral("URL:") + QString::fromLatin1(c.url), "BEGIN:VALARM", "TRIGGER:-PT5M", "END:VALARM",
                                       "END:VEVENT", "BEGIN:VEVENT", "UID:other", "DTSTART:20250612T090000Z", "END:VEVENT", "END:VCALENDAR"});
        const QString copy = QString::fromUtf8(CalendarEvents::calendarCopy(bytes, QStringLiteral("u1"), false));
        // Nothing else in these bytes contains "URL:", so finding it means that the event's link
        // was kept.
        EXPECT_EQ(copy.contains(QStringLiteral("URL:")), c.kept) << c.url;
        EXPECT_TRUE(copy.contains(QStringLiteral("TRIGGER:-PT5M"))) << c.url;
        EXPECT_FALSE(copy.contains(QStringLiteral("UID:other"))) << "another event of the file went along";
        // METHOD belongs to the message that brought the event, not to the event stored in a
        // calendar.
        EXPECT_FALSE(copy.contains(QStringLiteral("METHOD")));
    }
    // An unknown UID gives empty data, not a calendar without events.
    EXPECT_TRUE(CalendarEvents::calendarCopy(googleRequest(), QStringLiteral("no such uid"), false).isEmpty());
    // A rule without occurrences, or one the card can't read, never becomes an endless series in the store.
    for (const char *rule : {"FREQ=DAILY;COUNT=0", "FREQ=DAILY;COUNT=-3", "FREQ=MINUTELY;COUNT=5", "FREQ=WEEKLY;COUNT=4"}) {
        const QString copy = QString::fromUtf8(CalendarEvents::calendarCopy(
            crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:r", "DTSTART:20250612T090000Z", QStringLiteral("RRULE:") + QString::fromLatin1(rule),
                  "END:VEVENT", "END:VCALENDAR"}),
            QStringLiteral("r"), false));
        // The QByteArray makes this a comparison of the text. Two plain character pointers would
        // be compared by address.
        EXPECT_EQ(copy.contains(QStringLiteral("RRULE:")), QByteArray(rule) == "FREQ=WEEKLY;COUNT=4") << rule;
    }
    // A zone by its Windows name goes in by its IANA name; one only the file defines stays as it is.
    const QString zoned = QString::fromUtf8(CalendarEvents::calendarCopy(
        crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:z", "DTSTART;TZID=\"W. Europe Standard Time\":20250602T090000",
              "DTEND;VALUE=DATE-TIME;TZID=Eastern Standard Time:20250602T100000", "EXDATE;TZID=Customized Time Zone:20250609T090000",
              "END:VEVENT", "END:VCALENDAR"}),
        QStringLiteral("z"), false));
    // The quotes around the zone disappear with the Windows name, since the IANA name has no need
    // of them. The clock time is untouched: the zone is renamed, not converted.
    EXPECT_TRUE(zoned.contains(QStringLiteral("DTSTART;TZID=Europe/Berlin:20250602T090000\r\n"))) << zoned.toStdString();
    EXPECT_TRUE(zoned.contains(QStringLiteral("DTEND;VALUE=DATE-TIME;TZID=America/New_York:20250602T100000\r\n"))) << zoned.toStdString();
    EXPECT_TRUE(zoned.contains(QStringLiteral("EXDATE;TZID=Customized Time Zone:20250609T090000\r\n"))) << zoned.toStdString();
    // With `true` the copy is marked cancelled. The request said CONFIRMED, and that line has to
    // be replaced, as an event with two STATUS lines would leave it to the reader which one
    // counts.
    const QString cancelled = QString::fromUtf8(CalendarEvents::calendarCopy(googleRequest(), QStringLiteral("7kukuqrfedlm2f9t0vie0ltbca@google.com"), true));
    EXPECT_TRUE(cancelled.contains(QStringLiteral("STATUS:CANCELLED\r\n")));
    EXPECT_FALSE(cancelled.contains(QStringLiteral("STATUS:CONFIRMED")));
}

} // namespace
} // namespace qb::test
