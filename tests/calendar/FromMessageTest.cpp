// Events read out of messages, the invitations that go out with mail, the
// tools language models use, and the wording of invitations.

#include "CalendarTestSupport.h"

#include "calendar/CalendarFromMessage.h"
#include "calendar/CalendarTools.h"
#include "calendar/InviteSummary.h"
#include "calendar/ICalendarWriter.h"

#include <QJsonDocument>
#include <libical/ical.h>

namespace qb::test {
namespace {

TEST(ReadingEvents, theModelsAnswerIsReadFromItsObject)
{
    const QTimeZone z = berlin;
    // The object sits between chatter and a closing code fence, and its title has spaces around
    // it; the parser has to cut out the one and trim the other.
    auto d = CalendarFromMessage::parseAnswer(QStringLiteral("Sure! {\"title\": \" Lunch \", \"start\": \"2026-11-27T15:00:00+05:00\", "
                                                             "\"end\": \"2026-11-27T14:00\", \"allDay\": false} ```"),
                                              z);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, QStringLiteral("Lunch"));
    EXPECT_EQ(d->start, at(2026, 11, 27, 15)); // the offset is not read: the user's own time
    EXPECT_EQ(d->end.secondsSince(d->start), 3600); // an end before the start is an hour after it
    d = CalendarFromMessage::parseAnswer(QStringLiteral("{\"title\":\"Trip\",\"start\":\"2026-11-27\",\"end\":\"2026-11-29\",\"allDay\":true}"), z);
    EXPECT_TRUE(d->isAllDay);
    // For all-day events the end is the last day itself, so the 29th stays the 29th and is not
    // moved back a day.
    EXPECT_EQ(d->end, at(2026, 11, 29));
    // Four ways to have no event: the model says so, the date is not in ISO form, there is no
    // object, and the closing brace comes before the opening one, which would make a range of
    // negative length.
    for (const char *no : {"{\"none\": true}", "{\"start\": \"27/11/2026\"}", "no json here", "} {"})
        EXPECT_FALSE(CalendarFromMessage::parseAnswer(QString::fromLatin1(no), z).has_value()) << no;
}

TEST(ReadingEvents, theDetectorFindsDatesAndTimesInText)
{
    // Relative words are resolved against this fixed time, so "Friday" is November 27 and
    // "tomorrow" the 25th whenever the test runs.
    const Date now = at(2026, 11, 24, 9); // a Tuesday
    auto d = CalendarFromMessage::detectEvent(QStringLiteral("Friday 3pm \u2013 team sync"), std::nullopt, now);
    ASSERT_TRUE(d);
    // Without a subject the title is what remains of the text once the day, the time and the dash
    // are taken out.
    EXPECT_EQ(d->title, QStringLiteral("team sync"));
    EXPECT_EQ(d->start, at(2026, 11, 27, 15));
    d = CalendarFromMessage::detectEvent(QStringLiteral("Dinner on Friday"), QStringLiteral("Dinner"), now);
    // A day with no time of day makes an all-day event.
    EXPECT_TRUE(d->isAllDay);
    EXPECT_EQ(d->start, at(2026, 11, 27));
    d = CalendarFromMessage::detectEvent(QStringLiteral("Dinner on Friday at 12:00"), std::nullopt, now);
    // Noon written out is a real time and must not be mistaken for a day without one.
    EXPECT_FALSE(d->isAllDay);
    EXPECT_EQ(d->start, at(2026, 11, 27, 12));
    d = CalendarFromMessage::detectEvent(QStringLiteral("lunch tomorrow at 1pm"), std::nullopt, now);
    EXPECT_EQ(d->start, at(2026, 11, 25, 13));
    d = CalendarFromMessage::detectEvent(QStringLiteral("Review on Nov 30, 2026 2-4pm"), std::nullopt, now);
    // The "pm" after the second number counts for the first as well: 2-4pm is 14:00 to 16:00.
    EXPECT_EQ(d->start, at(2026, 11, 30, 14));
    EXPECT_EQ(d->end, at(2026, 11, 30, 16));
    // Two days back is past; twenty hours back is still used.
    EXPECT_FALSE(CalendarFromMessage::detectEvent(QStringLiteral("It was on 2026-11-22 at 10:00"), std::nullopt, now).has_value());
    // This call lies 13 hours before `now`, while the refused one above lies 47 hours before it,
    // so the limit is somewhere between the two.
    EXPECT_TRUE(CalendarFromMessage::detectEvent(QStringLiteral("Call at 2026-11-23 20:00"), std::nullopt, now).has_value());
    EXPECT_FALSE(CalendarFromMessage::detectEvent(QStringLiteral("No dates in here at all"), std::nullopt, now).has_value());
}

// A refusal from the model must not lose the event: the same text goes to the detector, which
// finds tomorrow at 13:00 by itself.
TEST(ReadingEvents, aFailedModelFallsBackToTheDetector)
{
    int asked = 0;
    // Stands in for the model. It checks the request on the way in, with the subject first and a
    // blank line after it, and then returns a stream that fails.
    CalendarFromMessage::Model failing = [&](const AIRequest &request) {
        ++asked;
        EXPECT_EQ(request.maxTokens, 300);
        EXPECT_TRUE(request.messages.first().content.startsWith(QStringLiteral("Subject: Lunch\n\n")));
        return AIStream::failing(AIError::refused());
    };
    // Has to exist before the read starts, or the message counted at the end would not be
    // captured.
    LogCapture logs;
    const auto d = runTask(CalendarFromMessage::readEvent(QStringLiteral("lunch tomorrow at 1pm"), QStringLiteral("Lunch"), at(2026, 11, 24, 9), failing));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->start, at(2026, 11, 25, 13));
    // The fallback is logged exactly once, so a failing model leaves a trace even though the user
    // still gets an event.
    EXPECT_EQ(logs.count(QStringLiteral("calendar: the AI read no event:")), 1);
}

// A draft made of awkward values: a title with each character that needs escaping, notes with both
// kinds of line break, a link without a scheme, and an end equal to the start.
CalendarDraft meetingDraft()
{
    CalendarDraft d = CalendarDraft::newEvent({at(2026, 11, 27, 15), at(2026, 11, 27, 15)});
    d.title = QStringLiteral("Lunch;Bob,\\");
    d.notes = QStringLiteral("Line\r\nnext\nend");
    d.url = QStringLiteral("example.com/menu");
    d.guests = {QStringLiteral("bob@example.com")};
    return d;
}

TEST(InvitationRequests, carryTheDraftLineByLine)
{
    const auto text = CalendarFromMessage::invitation(meetingDraft(), QStringLiteral("UID-1"), QStringLiteral("Ann \"A\""),
                                                      QStringLiteral("ann@example.com"), at(2026, 11, 1, 10));
    ASSERT_TRUE(text);
    // Joins folded lines again, so the checks below don't depend on where a long line was broken.
    const QString unfolded = QString(*text).replace(QStringLiteral("\r\n "), QString());
    // Semicolon, comma and backslash each get a backslash in front, so the title's single
    // backslash comes out as two.
    EXPECT_TRUE(unfolded.contains(QStringLiteral("\r\nSUMMARY:Lunch\\;Bob\\,\\\\\r\n")));
    // CRLF and a bare LF both turn into the two characters \n. The link follows the notes after a
    // blank line and has gained its https scheme.
    EXPECT_TRUE(unfolded.contains(QStringLiteral("\r\nDESCRIPTION:Line\\nnext\\nend\\n\\nhttps://example.com/menu\r\n")));
    EXPECT_TRUE(unfolded.contains(QStringLiteral("\r\nURL:https://example.com/menu\r\n")));
    // Berlin is an hour ahead of UTC in November, so 15:00 is written as 140000Z. The draft has no
    // length, and the end is set one minute after the start.
    EXPECT_TRUE(unfolded.contains(QStringLiteral("\r\nDTSTART:20261127T140000Z\r\nDTEND:20261127T140100Z\r\n")));
    // A quoted parameter can't hold a double quote, so those in the name become single ones.
    EXPECT_TRUE(unfolded.contains(QStringLiteral("\r\nORGANIZER;CN=\"Ann 'A'\":mailto:ann@example.com\r\n")));
    EXPECT_TRUE(unfolded.contains(QStringLiteral("\r\nATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.com\r\n")));
    // libical reads it as one event with one guest.
    icalcomponent *cal = icalparser_parse_string(text->toUtf8().constData());
    ASSERT_TRUE(cal);
    icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    // Reading the value back undoes the escaping, which shows that the title survives the round
    // trip unchanged.
    EXPECT_STREQ(icalcomponent_get_summary(ev), "Lunch;Bob,\\");
    EXPECT_EQ(icalcomponent_count_properties(ev, ICAL_ATTENDEE_PROPERTY), 1);
    // `ev` belongs to `cal`, so this must come after its last use.
    icalcomponent_free(cal);
    // All-day dates are exclusive at the end; repetition ends on its day.
    CalendarDraft allDay = meetingDraft();
    allDay.isAllDay = true;
    allDay.start = at(2026, 11, 27);
    // The draft names the 29th as the last day, so the exclusive DTEND below is the 30th.
    allDay.end = at(2026, 11, 29);
    allDay.repeatRule = CalendarRepeat::weekly;
    allDay.repeatEnd = at(2026, 12, 31);
    const QString days = *CalendarFromMessage::invitation(allDay, QStringLiteral("U"), {}, QStringLiteral("ann@example.com"), at(2026, 11, 1));
    EXPECT_TRUE(days.contains(QStringLiteral("DTSTART;VALUE=DATE:20261127\r\nDTEND;VALUE=DATE:20261130\r\n")));
    // UNTIL is a plain date here, the same kind of value as the all-day DTSTART.
    EXPECT_TRUE(days.contains(QStringLiteral("RRULE:FREQ=WEEKLY;UNTIL=20261231\r\n")));
    // An empty organizer name leaves out the CN parameter altogether instead of writing an empty
    // one.
    EXPECT_TRUE(days.contains(QStringLiteral("\r\nORGANIZER:mailto:ann@example.com\r\n")));
}

TEST(InvitationRequests, valuesFromOutsideCannotAddLines)
{
    CalendarDraft d = meetingDraft();
    // The first guest carries a line break and the third a parameter. Both are dropped whole, not
    // trimmed down to the part that looks valid, so carol alone remains.
    d.guests = {QStringLiteral("bob@example.com\r\nATTENDEE:mailto:eve@evil.example"), QStringLiteral("carol@example.com"),
                QStringLiteral("x@y.z;RSVP=FALSE")};
    // A link of this scheme is left out, so no URL line is expected.
    d.url = QStringLiteral("javascript:alert(1)");
    // The uid and the organizer's name each hold a line break followed by what would be a property
    // of its own.
    const auto text = CalendarFromMessage::invitation(d, QStringLiteral("u\r\nMETHOD:CANCEL"), QStringLiteral("Ann\nX-EVIL:1"),
                                                      QStringLiteral("ann@example.com"), at(2026, 11, 1));
    ASSERT_TRUE(text);
    // Unfolded first and then split, so each entry is one whole property. A value that broke out
    // of its line would show up as an entry that starts with its own name.
    const QStringList lines = QString(*text).replace(QStringLiteral("\r\n "), QString()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^ATTENDEE"))), QStringList{QStringLiteral(
                                                                                "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:carol@example.com")});
    // The request's own METHOD is the single one; the CANCEL in the uid has not become a line.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^METHOD"))), QStringList{QStringLiteral("METHOD:REQUEST")});
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^(X-EVIL|URL)"))).isEmpty());
    // An organizer that is not one valid address gives no invitation at all.
    for (const char *bad : {"ann@example.com, eve@evil.example", "ann@example.com\r\nX:1", "not an address", "a@b.c:mailto"})
        EXPECT_FALSE(CalendarFromMessage::invitation(d, QStringLiteral("u"), {}, QString::fromLatin1(bad), at(2026, 11, 1)).has_value()) << bad;
}

TEST(InvitationRequests, linesFoldAtSeventyFiveOctets)
{
    using ICalendarWriter::fold;
    // Two characters and 73 more make exactly 75 octets, the longest line that stays whole.
    const QString exact = QStringLiteral("X:") + QString(73, QLatin1Char('a'));
    EXPECT_EQ(fold(exact), exact);
    const QString longer = exact + QLatin1Char('b');
    // The 76th octet moves to a new line, which begins with the space that marks a continuation.
    EXPECT_EQ(fold(longer), exact.left(75) + QStringLiteral("\r\n b"));
    // The limit counts UTF-8 octets, not characters. 74 are taken before the é, which needs two
    // and would end at 76, so it moves to the next line whole instead of being cut in half.
    const QString wide = QStringLiteral("X:") + QString(72, QLatin1Char('a')) + QStringLiteral("é") + QStringLiteral("tail");
    EXPECT_TRUE(fold(wide).startsWith(QStringLiteral("X:") + QString(72, QLatin1Char('a')) + QStringLiteral("\r\n é")));
    // 208 octets in all. The space that opens a continuation counts towards its 75, so the pieces
    // carry 75, 74 and 59 octets of the text.
    const QString summary = QStringLiteral("SUMMARY:") + QString(200, QLatin1Char('s'));
    const QStringList pieces = fold(summary).split(QStringLiteral("\r\n"));
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].size(), 75);
    EXPECT_EQ(pieces[1].size(), 75);
    EXPECT_EQ(pieces[2].size(), 60); // a space and the last 59
}

TEST(InvitationMail, theTextOfTheMailForGuests)
{
    CalendarDraft d = CalendarDraft::newEvent({at(2026, 11, 27), at(2026, 11, 27)});
    d.isAllDay = true;
    // A title of nothing but spaces counts as none, so the subject falls back to "New Event".
    d.title = QStringLiteral("   ");
    d.guests = {QStringLiteral("bob@example.com")};
    const CalendarMailto m = CalendarFromMessage::draft(d);
    EXPECT_EQ(m.subject, QStringLiteral("New Event"));
    EXPECT_EQ(m.to, QStringList{QStringLiteral("bob@example.com")});
    // An all-day event of a single day is written as one date, with no times and no range.
    EXPECT_EQ(m.body, QStringLiteral("Friday, November 27, 2026"));
}

TEST(CalendarToolsForModels, proposedEventsBecomeDrafts)
{
    // Feeds addEvent the arguments as a model would send them. What can't be used is thrown as a
    // Problem whose text says what to give instead.
    auto draftOf = [](const char *json) { return CalendarTools::addEvent(QJsonDocument::fromJson(json).object()); };
    EXPECT_EQ(expectThrow<CalendarTools::Problem>([&] { draftOf(R"({"title":"  "})"); }).text(), QStringLiteral("Give the event a title."));
    EXPECT_EQ(expectThrow<CalendarTools::Problem>([&] { draftOf(R"({"title":"T","start":"tomorrow at 3"})"); }).text(),
              QStringLiteral("Give start as 2026-11-27T15:00 (the user's time) or with an offset."));
    auto d = draftOf(R"({"title":"T","start":"2026-11-27T15:00","minutes":2})");
    EXPECT_EQ(d.start, at(2026, 11, 27, 15));
    // Two minutes are raised to five, the 300 seconds expected here.
    EXPECT_EQ(d.end.secondsSince(d.start), 300);
    d = draftOf(R"({"title":"T","start":"2026-11-27T15:00:00Z","minutes":90.7,"alert_minutes":15.9})");
    // An offset is honoured here, unlike in parseAnswer: 15:00Z stays 15:00 UTC and is not read as
    // Berlin time.
    EXPECT_EQ(d.start.toISO8601(), QStringLiteral("2026-11-27T15:00:00Z"));
    // Fractions of a minute are cut off, not rounded: 90.7 gives 90 minutes, or 5400 seconds, and
    // an alert of 15.9 gives 15 minutes, or 900.
    EXPECT_EQ(d.end.secondsSince(d.start), 5400);
    EXPECT_EQ(d.alert, 900);
    // A space may stand in for the T. With neither end nor minutes the event lasts an hour, and a
    // negative alert is dropped without refusing the event.
    d = draftOf(R"({"title":"T","start":"2026-11-27 15:00","alert_minutes":-10})");
    EXPECT_EQ(d.end.secondsSince(d.start), 3600);
    EXPECT_FALSE(d.alert.has_value());
    // For an all-day event the time in the start is discarded, and a given end wins over the
    // minutes.
    d = draftOf(R"({"title":"T","start":"2026-11-27T15:00","all_day":true,"end":"2026-11-29","minutes":30})");
    EXPECT_TRUE(d.isAllDay);
    EXPECT_EQ(d.start, at(2026, 11, 27));
    EXPECT_EQ(d.end, at(2026, 11, 29));
    // Numbers no event can have: lengths held to a year, alerts past it dropped.
    d = draftOf(R"({"title":"T","start":"2026-11-27T15:00","minutes":1e300,"alert_minutes":1e300})");
    EXPECT_EQ(d.end.secondsSince(d.start), CalendarTools::maxMinutes * 60);
    EXPECT_FALSE(d.alert.has_value());
    // An end past a year is held to a year, as minutes are.
    d = draftOf(R"({"title":"T","start":"2026-11-27T15:00","end":"2031-01-01T10:00"})");
    EXPECT_EQ(d.end.secondsSince(d.start), CalendarTools::maxMinutes * 60);
    d = draftOf(R"({"title":"T","start":"2026-11-27T15:00","all_day":true,"end":"2036-01-01"})");
    // Days in Berlin last 23 or 25 hours when the clocks change, so a span from midnight to
    // midnight gets an hour of leeway.
    EXPECT_LE(d.end.secondsSince(d.start), CalendarTools::maxMinutes * 60 + 3600);
    // What can't be an event is refused, never quietly changed into another.
    for (const char *json : {R"({"title":"T","start":"2026-11-27 15:00","end":"2026-11-27T14:00"})",
                             R"({"title":"T","start":"2026-11-27 15:00","end":"2026-11-27T15:00"})",
                             R"({"title":"T","start":"2026-11-27T15:00","minutes":-1e300})",
                             R"({"title":"T","start":"2026-11-27T15:00","minutes":-30})",
                             R"({"title":"T","start":"2026-11-27T15:00","end":"next week"})",
                             R"({"title":"T","start":"2026-11-27","all_day":true,"end":"2026-11-26"})"})
        EXPECT_FALSE(expectThrow<CalendarTools::Problem>([&] { draftOf(json); }).text().isEmpty()) << json;
    // Titles are cut to 300 characters, not refused. A start that is a bare date is accepted too,
    // without all_day being set.
    EXPECT_EQ(draftOf((QStringLiteral("{\"title\":\"") + QString(400, QLatin1Char('t')) + QStringLiteral("\",\"start\":\"2026-11-27\"}")).toUtf8().constData()).title.size(), 300);
}

TEST(CalendarToolsForModels, listingWritesEventsAsText)
{
    BookOverStore setup;
    QString why;
    ASSERT_TRUE(setup.open(QStringLiteral("local"), &why));
    CalendarDraft d = CalendarDraft::newEvent({at(2026, 11, 27, 15), at(2026, 11, 27, 16)});
    d.title = QStringLiteral("Review");
    d.location = QStringLiteral("https://zoom.us/j/42");
    ASSERT_TRUE(setup.book->save(d, false));
    const QString text = CalendarTools::listEvents(*setup.book, at(2026, 11, 27), at(2026, 11, 28), std::nullopt, 100);
    // Times carry the user's offset. The location is itself a meeting link, so it appears a second
    // time as the link to join.
    EXPECT_EQ(text, QStringLiteral("title: Review\nstart: 2026-11-27T15:00:00+01:00\nend: 2026-11-27T16:00:00+01:00\ncalendar: Calendar\n"
                                   "location: https://zoom.us/j/42\njoin: https://zoom.us/j/42"));
    // When no event matches, the answer is a sentence naming the window, so a model can tell an
    // empty result from a failed call.
    EXPECT_EQ(CalendarTools::listEvents(*setup.book, at(2026, 11, 27), at(2026, 11, 28), QStringLiteral("lunch"), 100),
              QStringLiteral("No events between 2026-11-27T00:00:00+01:00 and 2026-11-28T00:00:00+01:00."));
    // A limit of zero gives empty text, not the sentence about finding no events, since the window
    // does hold one.
    EXPECT_TRUE(CalendarTools::listEvents(*setup.book, at(2026, 11, 27), at(2026, 11, 28), std::nullopt, 0).isEmpty());

    // An all-day event over days is named with its last day too; one of a day with that day.
    for (const auto &[first, last, says] : {std::tuple{at(2026, 12, 1), at(2026, 12, 4), "all day: 2026-12-01 to 2026-12-04 (4 days)"},
                                            std::tuple{at(2026, 12, 8), at(2026, 12, 8), "all day: 2026-12-08"}}) {
        CalendarDraft trip = CalendarDraft::newEvent({first, last});
        trip.title = QStringLiteral("Trip");
        trip.isAllDay = true;
        ASSERT_TRUE(setup.book->save(trip, false));
        // The window covers just the first day, yet the listing must name the last one. Days are
        // counted with both ends, so the 1st to the 4th makes four. The words match whatever their
        // case: "trip" finds "Trip".
        const QString listed = CalendarTools::listEvents(*setup.book, first, first.addingSeconds(86400), QStringLiteral("trip"), 100);
        EXPECT_TRUE(listed.contains(QString::fromUtf8(says))) << listed.toStdString();
    }
}

// A store that tells the widest window it was asked for.
class WindowWatchingStore : public LocalCalendarStore {
public:
    using LocalCalendarStore::LocalCalendarStore;
    QList<StoreEvent> events(Date start, Date end, const QStringList &calendarIDs) const override
    {
        // Keeps the largest span, not the latest, because one listing may ask the store several
        // times.
        widest = std::max(widest, end.secondsSince(start));
        return LocalCalendarStore::events(start, end, calendarIDs);
    }
    // Mutable because events is const in the store's interface and still has to record what it was
    // asked.
    mutable double widest = 0;
};

// A listing over centuries with an endless series reads only as far as its
// first events need, and still finds one centuries ahead that its words ask for.
TEST(CalendarToolsForModels, aListingOverCenturiesReadsOnlyAsFarAsItNeeds)
{
    QTemporaryDir dir;
    auto store = std::make_shared<WindowWatchingStore>(dir.path() + QStringLiteral("/calendars"));
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    CalendarBook book(store, defaults);
    book.refreshAccess();
    // No repeatEnd is set, so this series alone could fill any window, however long.
    CalendarDraft daily = CalendarDraft::newEvent({at(2026, 1, 5, 9), at(2026, 1, 5, 10)});
    daily.title = QStringLiteral("Standup");
    daily.repeatRule = CalendarRepeat::daily;
    ASSERT_TRUE(book.save(daily, false));
    CalendarDraft far = CalendarDraft::newEvent({at(2900, 1, 1, 12), at(2900, 1, 1, 13)});
    far.title = QStringLiteral("Far");
    ASSERT_TRUE(book.save(far, false));
    // Forgets whatever was read while saving, so that the listing alone is measured.
    store->widest = 0;
    const QString listed = CalendarTools::listEvents(book, at(2026, 1, 1), at(20000, 1, 1), std::nullopt, 40);
    // Forty mornings from January 5 end on February 13, so the limit is reached within weeks of a
    // window that spans nearly 18,000 years.
    EXPECT_EQ(listed.count(QStringLiteral("title: Standup")), 40);
    EXPECT_TRUE(listed.startsWith(QStringLiteral("title: Standup\nstart: 2026-01-05T09:00:00+01:00"))) << listed.left(80).toStdString();
    // Bounds each single request to the store, not their sum: none may reach 366 days.
    EXPECT_LT(store->widest, 366 * 86400.0);
    // The words rule out every Standup, so the search can't stop at the first forty events and has
    // to go on until 2900.
    const QString found = CalendarTools::listEvents(book, at(2026, 1, 1), at(20000, 1, 1), QStringLiteral("far"), 40);
    EXPECT_TRUE(found.startsWith(QStringLiteral("title: Far\nstart: 2900-01-01T12:00:00+01:00"))) << found.left(80).toStdString();
    EXPECT_EQ(found.count(QStringLiteral("title: ")), 1);
}

TEST(InvitationWording, datesRepetitionAndPlace)
{
    const CalendarContext c = berlinCalendar();
    const Date now = at(2025, 6, 1);
    CalendarEvent e;
    e.start = at(2025, 10, 20, 10);
    e.end = at(2025, 10, 20, 11);
    // Compares the part before the dot, so the way times are written doesn't matter here. The year
    // is left out because it is the year of `now`.
    EXPECT_EQ(InviteSummary::dateText(e, c, now).section(QStringLiteral(" \u00b7 "), 0, 0), QStringLiteral("Monday, October 20"));
    e.start = at(2026, 10, 20, 10);
    e.end = at(2026, 10, 20, 11);
    // With `now` in 2025, an event in 2026 has to show its year.
    EXPECT_TRUE(InviteSummary::dateText(e, c, now).contains(QStringLiteral("2026")));
    e.start = at(2025, 10, 20, 22);
    e.end = at(2025, 10, 21, 2);
    // Ending at two in the morning still counts as the evening of the 20th, so one day is named in
    // full.
    EXPECT_TRUE(InviteSummary::dateText(e, c, now).startsWith(QStringLiteral("Monday, October 20 \u00b7 ")));
    e.end = at(2025, 10, 21, 7);
    // Ending at seven the next morning makes it an event over two days, and the text opens with
    // the short form of the date.
    EXPECT_TRUE(InviteSummary::dateText(e, c, now).startsWith(QStringLiteral("Mon, Oct 20")));
    // The parsed rule is dereferenced unchecked, so each text in the table below must be one that
    // parse accepts.
    auto rule = [](const char *text) { return *RecurrenceRule::parse(QString::fromLatin1(text), {}); };
    const Date start = at(2025, 6, 3, 10); // a Tuesday
    // What a rule leaves out comes from `start`, Tuesday June 3: FREQ=WEEKLY alone says Tuesday,
    // and a monthly rule with bare weekdays falls back to the 3rd. Weekdays are listed in week
    // order, so TH,MO reads Monday and Thursday. Five plain weekdays make "Every weekday", but a
    // numbered one such as 1FR breaks that set. When COUNT and UNTIL are both present, the count
    // is the one told.
    const struct {
        const char *rule;
        const char *text;
    } rules[] = {
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "Every weekday"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TH,MO", "Every 2 weeks on Monday and Thursday"},
        {"FREQ=WEEKLY", "Every week on Tuesday"},
        {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,1FR", "Every day"},
        {"FREQ=MONTHLY;BYDAY=-2FR", "Every month on the second to last Friday"},
        {"FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1", "Every month on the last Friday"},
        {"FREQ=MONTHLY;BYDAY=-3FR", "Every month on the 3th to last Friday"},
        {"FREQ=MONTHLY;BYMONTHDAY=1,-1", "Every month on the 1st and last day"},
        {"FREQ=MONTHLY;BYDAY=MO,TU", "Every month on the 3rd"},
        {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", "Every year on the fourth Thursday of November"},
        // Counted from the month's end: the last day of October.
        {"FREQ=YEARLY;BYMONTH=10;BYMONTHDAY=-1", "Every year on October 31"},
        {"FREQ=WEEKLY;COUNT=1", "Every week on Tuesday, once"},
        {"FREQ=WEEKLY;COUNT=5;UNTIL=20251231T000000Z", "Every week on Tuesday, 5 times"},
    };
    for (const auto &r : rules)
        EXPECT_EQ(InviteSummary::repeatText(rule(r.rule), start, c), QString::fromLatin1(r.text)) << r.rule;
    const MeetingLink zoom{QUrl(QStringLiteral("https://zoom.us/j/1")), QStringLiteral("Zoom")};
    // A location that is nothing but the meeting link says nothing about a place, so there is none
    // to show.
    EXPECT_FALSE(InviteSummary::place(QStringLiteral("https://zoom.us/j/1"), zoom).has_value());
    // The link is cut out along with the dash that joined it to the room.
    EXPECT_EQ(InviteSummary::place(QStringLiteral("Room 4 - https://zoom.us/j/1"), zoom), QStringLiteral("Room 4"));
    // Naming the service, in any case, is no place either.
    EXPECT_FALSE(InviteSummary::place(QStringLiteral("ZOOM meeting"), zoom).has_value());
    // Without a meeting link the location is passed through as it is, even with a web address in
    // it.
    EXPECT_EQ(InviteSummary::place(QStringLiteral("See https://maps.example"), std::nullopt), QStringLiteral("See https://maps.example"));
    CalendarEvent reply;
    reply.attendees = {{MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@x.org")), std::nullopt},
                       {MailAddress({}, QStringLiteral("carol@x.org")), CalendarEvent::Participation::declined}};
    // Bob stands first but has given no answer, so the attendee who has one is told. Carol has no
    // name, so her address takes its place.
    EXPECT_EQ(InviteSummary::describe(reply), QStringLiteral("carol@x.org declined."));
    reply.attendees.removeLast();
    // With no known answer from anyone left, the text says no more than that Bob replied.
    EXPECT_EQ(InviteSummary::describe(reply), QStringLiteral("Bob replied."));
    reply.attendees.clear();
    EXPECT_EQ(InviteSummary::describe(reply), QStringLiteral("A reply to the invitation."));
}

} // namespace
} // namespace qb::test
