// The invitation card over a store whose session serves the invitation:
// its states, what it offers in each, and what its buttons do.

#include "../../calendar/CalendarTestSupport.h"
#include "BodySession.h"
#include "SendingFixture.h"
#include "StoreFixture.h"
#include "StoreCalendarMail.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"

#include "calendar/CalendarEvents.h"
#include "calendar/CalendarInvites.h"
#include "mail/model/InvitationPart.h"
#include "ui/calendar/InviteCard.h"
#include "ui/calendar/InviteCardModel.h"

#include "platform/base/AppPaths.h"
#include "platform/calendarstore/WallClock.h"
#include "mail/store/ActionWrites.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFile>
#include <QFileInfo>

namespace qb::test {
namespace {

// Builds a one-event calendar file with CRLF line ends. The UID is fixed, so two calls with
// different sequences are two versions of one event: invitation(1) is an update of invitation(0).
// Ann is its attendee, the address message() also puts in To.
QByteArray invitation(int sequence, const QString &method = QStringLiteral("REQUEST"), const QString &organizer = QStringLiteral("olga@example.org"))
{
    // The event runs from 13:00 to 14:00 UTC on 12 June 2025, so a query from 12 to 13 June finds
    // it. The location carries a meeting link after the room, which the card's summary is expected
    // to leave out.
    return QStringList{"BEGIN:VCALENDAR", "METHOD:" + method, "BEGIN:VEVENT", "UID:card-1", "SEQUENCE:" + QString::number(sequence),
                       "DTSTART:20250612T130000Z", "DTEND:20250612T140000Z", "SUMMARY:Roadmap review",
                       "ORGANIZER;CN=Olga:mailto:" + organizer, "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com",
                       "LOCATION:Room 4 - https://zoom.us/j/123", "END:VEVENT", "END:VCALENDAR"}
               .join(QStringLiteral("\r\n"))
               .toUtf8();
}

// Each test serves bytes for a uid, makes a message with that uid and loads a model or card over
// it. The store asks the session of account "a" for the part, and answers and additions end up in
// the real calendar store and records held here, where the test checks them.
class InviteCardTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore();
        standardAccounts();
        // Filed under "a", the account of the messages the tests make, so their attachments are
        // read from this session.
        store->sessions().put(QStringLiteral("a"), session);
        store->writes().writePacer().persistDelays = {};
        // The calendars and the defaults are files under the test's root. They come before the
        // objects below, which are built from them.
        calendars = std::make_shared<LocalCalendarStore>(root() + QStringLiteral("/calendars"));
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/calendar-defaults.json"));
        book = std::make_unique<CalendarBook>(calendars, *defaults);
        book->refreshAccess();
        additions = std::make_unique<CalendarAdditions>(*defaults);
        answers = std::make_unique<InviteAnswers>(*defaults);
        events = std::make_unique<CalendarEvents>(*calendars, *defaults);
        // The context takes plain pointers to objects the fixture owns, so each must be made
        // before its pointer is taken.
        context.invites = &invites;
        context.additions = additions.get();
        context.answers = answers.get();
        context.book = book.get();
        context.events = events.get();
        // With no calendar per account, an added event goes to the default calendar, which is
        // where the tests look for it.
        context.calendarPerAccount = [] { return false; };
        context.showCalendar = [this] { ++calendarShown; };
        // Nothing is opened: the path and the shown name are kept side by side for the test to
        // compare.
        context.openCalendarFile = [this](const QString &path, const QString &shownName) {
            openedFiles.append(path);
            shownNames.append(shownName);
        };
    }

    // Makes a message to Ann whose body is loaded and whose one attachment is a calendar part, and
    // puts it in the store. The bytes come from serve() with the same uid, which must be called
    // before the model loads.
    MailMessage message(quint32 uid, const QString &filename = QStringLiteral("invite.ics"))
    {
        auto m = makeMessage(QStringLiteral("a/INBOX"), uid, QStringLiteral("a"), 0, [&](MailMessageFields &f) {
            f.isBodyLoaded = true;
            // Section 2 is the one serve() fills. The size of 500 is only what the message claims,
            // whatever the served bytes come to.
            f.attachments = {MailAttachment{QStringLiteral("2"), filename, QStringLiteral("text/calendar; method=REQUEST"), std::nullopt, 500}};
            f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
        });
        put({m});
        return m;
    }

    // The key is folder, uid and section, so uid 4 is served as "INBOX|4|2". Serving a uid again
    // replaces its bytes.
    void serve(quint32 uid, const QByteArray &bytes) { session->attachmentData[QStringLiteral("INBOX|%1|2").arg(uid)] = bytes; }

    // Shared with the store, so a test can change what the server gives after the store has been
    // set up.
    std::shared_ptr<BodySession> session = std::make_shared<BodySession>();
    std::shared_ptr<LocalCalendarStore> calendars;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CalendarBook> book;
    CalendarInvites invites;
    std::unique_ptr<CalendarAdditions> additions;
    std::unique_ptr<InviteAnswers> answers;
    std::unique_ptr<CalendarEvents> events;
    // Declared after the objects it points to, so it is destroyed before them.
    InviteCardContext context;
    int calendarShown = 0;
    QStringList openedFiles;
    QStringList shownNames;
};

// Takes one model from loading to failed and then to the card. A plain load() after the failure
// must leave it as it is; only retry() starts the download again.
TEST_F(InviteCardTest, aFailedDownloadShowsItsFailureAndRetryReadsIt)
{
    session->attachmentBreaks = {0, 0, 0}; // the server gives nothing, again and again
    InviteCardModel model(context, calendarMail(*store), message(1));
    // A new model says it is loading even before load() is called.
    EXPECT_EQ(model.look(), InviteCardModel::Look::loading);
    runTask(model.load());
    EXPECT_EQ(model.look(), InviteCardModel::Look::failed);
    EXPECT_FALSE(model.reason().isEmpty());
    runTask(model.load()); // a failed download stays failed, not "reading" forever, until asked again
    EXPECT_EQ(model.look(), InviteCardModel::Look::failed);
    // Breaks still waiting in the list would spoil the retry, so they are dropped before the
    // invitation is served.
    session->attachmentBreaks.clear();
    serve(1, invitation(0));
    runTask(model.retry());
    EXPECT_EQ(model.look(), InviteCardModel::Look::card);
    EXPECT_EQ(model.summary()->title, QStringLiteral("Roadmap review"));
    EXPECT_EQ(model.summary()->location, QStringLiteral("Room 4"));
}

// Checks the part invitationPart() picks first, then that the model downloads that same part.
TEST_F(InviteCardTest, readsThePartTheMessageCardNames)
{
    // An earlier file named *.ics gives way to a text/calendar part, on the
    // message card and here alike.
    auto m = makeMessage(QStringLiteral("a/INBOX"), 9, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.isBodyLoaded = true;
        // The file named .ics comes first but has a general type; the second has no such name but
        // the calendar type, in capitals. So the type must win over both name and order, whatever
        // its case.
        f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("old.ics"), QStringLiteral("application/octet-stream"), std::nullopt, 50},
                         MailAttachment{QStringLiteral("3"), QStringLiteral("new"), QStringLiteral("TEXT/CALENDAR; method=REQUEST"), std::nullopt, 500}};
        f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
    });
    put({m});
    ASSERT_EQ(invitationPart(m)->section, QStringLiteral("3"));
    // Only section 3 has bytes. A model that chose section 2 would find no invitation and never
    // reach the card.
    session->attachmentData[QStringLiteral("INBOX|9|3")] = invitation(0);
    InviteCardModel model(context, calendarMail(*store), m);
    runTask(model.load());
    EXPECT_EQ(model.look(), InviteCardModel::Look::card);
    EXPECT_EQ(model.summary()->title, QStringLiteral("Roadmap review"));
}

// Both files download well, so neither is a failed download: the look is unreadable, which is a
// state apart from failed.
TEST_F(InviteCardTest, anUnreadableOrHugeInvitationSaysSo)
{
    // An event without DTSTART has no time to show, so the whole file counts as unreadable.
    serve(2, QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:no start\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    InviteCardModel bad(context, calendarMail(*store), message(2));
    runTask(bad.load());
    EXPECT_EQ(bad.look(), InviteCardModel::Look::unreadable);
    // A good invitation padded with maxBytes spaces is over the limit by its own length. Its event
    // is the one other tests read, so the size alone must turn it away.
    serve(3, invitation(0) + QByteArray(ICalendar::maxBytes, ' '));
    InviteCardModel huge(context, calendarMail(*store), message(3));
    runTask(huge.load());
    EXPECT_EQ(huge.look(), InviteCardModel::Look::unreadable);
    EXPECT_EQ(huge.reason(), QStringLiteral("This invitation is too large to read."));
}

// Follows one event through an answer, an addition and an update, asking for the actions anew
// after each step, since the struct taken earlier doesn't change with the model.
TEST_F(InviteCardTest, whatTheCardOffersByAnswerAndAddition)
{
    serve(4, invitation(0));
    InviteCardModel model(context, calendarMail(*store), message(4));
    runTask(model.load());
    ASSERT_TRUE(model.canAnswer());
    InviteCardModel::Actions a = model.actions();
    EXPECT_TRUE(a.goingQuestion);
    EXPECT_TRUE(a.menuAddToCalendar);
    // Nothing has been added yet, so there is no event to update.
    EXPECT_FALSE(a.addUpdated);
    // Answering without sending keeps the answer and adds nothing.
    runTask(model.answer(InviteReply::Answer::no, false));
    a = model.actions();
    EXPECT_EQ(a.answered, InviteReply::Answer::no);
    // The answer already given is left out, and the other two keep the order yes, maybe, no.
    EXPECT_EQ(a.changeAnswer, (QList<InviteReply::Answer>{InviteReply::Answer::yes, InviteReply::Answer::maybe}));
    // A no is kept as an answer but leaves no record of an addition.
    EXPECT_EQ(additions->records().size(), 0);
    // Added, then the organizer changes the event: it can be added again as it now is.
    runTask(model.addToCalendar());
    EXPECT_EQ(model.additionState().kind, CalendarAdditions::Kind::added);
    // The same version is in the calendar, so adding is now offered as a repeat in the menu.
    EXPECT_TRUE(model.actions().menuAddAgain);
    // The UID is the same and the sequence goes from 0 to 1, so the record made for the first
    // message now reads as changed.
    serve(5, invitation(1));
    InviteCardModel changed(context, calendarMail(*store), message(5));
    runTask(changed.load());
    EXPECT_EQ(changed.additionState().kind, CalendarAdditions::Kind::changed);
    EXPECT_TRUE(changed.actions().addUpdated);
    EXPECT_TRUE(changed.actions().goingQuestion); // the old answer was to an older version
    runTask(changed.addToCalendar());
    EXPECT_EQ(changed.additionState().kind, CalendarAdditions::Kind::added);
    // The updated event takes the old one's place: one event, not two.
    EXPECT_EQ(calendars->events(at(2025, 6, 12), at(2025, 6, 13), {*calendars->defaultCalendarID()}).size(), 1);
    // The user's own invitation: no answers, only adding.
    serve(6, invitation(0, QStringLiteral("REQUEST"), QStringLiteral("A@example.com")));
    InviteCardModel own(context, calendarMail(*store), message(6));
    runTask(own.load());
    EXPECT_FALSE(own.canAnswer());
}

// The answer is sent before it is stored and before the event is added, so a send that fails must
// leave no answer, no record and no event.
TEST_F(InviteCardTest, aYesFromAnAccountThatIsGoneAddsNothing)
{
    serve(7, invitation(0));
    auto orphan = makeMessage(QStringLiteral("a/INBOX"), 7, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.isBodyLoaded = true;
        f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar"), std::nullopt, 500}};
    });
    put({orphan});
    InviteCardModel model(context, calendarMail(*store), orphan);
    runTask(model.load());
    ASSERT_EQ(model.look(), InviteCardModel::Look::card);
    // The accounts go after the load, so the card is already shown and it is the answer that finds
    // no account to send from.
    store->directoryChanges().setAccounts({});
    // The second argument asks for the answer to be sent; with false there would be no send to
    // fail.
    runTask(model.answer(InviteReply::Answer::yes, true));
    ASSERT_TRUE(model.problem());
    // Only the opening words are checked, as the rest is the cause given by the failed send.
    EXPECT_TRUE(model.problem()->text.startsWith(QStringLiteral("Couldn't send your answer: ")));
    EXPECT_EQ(model.additionState().kind, CalendarAdditions::Kind::notAdded);
    EXPECT_FALSE(model.storedAnswer().has_value());
    EXPECT_TRUE(calendars->events(at(2025, 6, 12), at(2025, 6, 13), {*calendars->defaultCalendarID()}).isEmpty());
}

// The sender chooses the attachment's name, so it must have no say in where the copy is written or
// what it is called. The name is used only for showing.
TEST_F(InviteCardTest, openingTheFileUsesACopyNamedByUs)
{
    serve(8, invitation(0));
    // The name has parent folders, spaces and a semicolon, which would matter if it were used as a
    // path or in a command.
    InviteCardModel model(context, calendarMail(*store), message(8, QStringLiteral("../../evil name;rm -rf.ics")));
    runTask(model.load());
    runTask(model.openInvitationFile());
    ASSERT_EQ(openedFiles.size(), 1);
    const QFileInfo copy(openedFiles.first());
    // The folder itself is compared, so a name that climbed out through "../.." would fail here.
    EXPECT_EQ(copy.absolutePath(), QFileInfo(AppPaths::privateTemp()).absoluteFilePath());
    EXPECT_TRUE(copy.fileName().endsWith(QStringLiteral(".ics")));
    EXPECT_FALSE(copy.fileName().contains(QStringLiteral("evil")));
    // A question about the file names the one the user saw, not our copy.
    EXPECT_EQ(shownNames, QStringList{QStringLiteral("../../evil name;rm -rf.ics")});
    // The copy holds the served bytes unchanged, not a calendar written anew from the parsed
    // event.
    QFile f(copy.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), invitation(0));
    // Opening in the app goes through the showCalendar callback, counted here, and leaves the
    // event as the book's focus for the calendar to show.
    model.openInApp();
    EXPECT_EQ(calendarShown, 1);
    EXPECT_EQ(book->focus()->title, QStringLiteral("Roadmap review"));
}

// Uses the widget instead of the bare model. Nobody calls load() here: the card starts the reading
// itself, so the test has to wait for it.
TEST_F(InviteCardTest, theCardShowsTheButtonsOfItsState)
{
    serve(9, invitation(0));
    InviteCard card(context, calendarMail(*store), message(9));
    card.resize(620, 140);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.model()->look() == InviteCardModel::Look::card; }));
    // Gives the card a turn of the event loop after its model changed, before its buttons are
    // read.
    QApplication::processEvents();
    EXPECT_TRUE(card.buttonTitles().contains(QStringLiteral("Yes")));
    EXPECT_TRUE(card.buttonTitles().contains(QStringLiteral("Maybe")));
}


// The same meeting at an hour of the organizer's choosing.
QByteArray meeting(int sequence, int hour, const QString &method = QStringLiteral("REQUEST"))
{
    // Two digits are needed in a calendar time: hour 9 becomes "09", giving 20250612T090000Z to
    // 20250612T093000Z.
    const QString h = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    // Weekly with a count of 3 from 12 June gives 12, 19 and 26 June. The UID differs from that of
    // invitation(), so the two are separate events.
    return QStringList{"BEGIN:VCALENDAR", "METHOD:" + method, "BEGIN:VEVENT", "UID:card-moving", "SEQUENCE:" + QString::number(sequence),
                       "DTSTART:20250612T" + h + "0000Z", "DTEND:20250612T" + h + "3000Z", "SUMMARY:Roadmap review",
                       "ORGANIZER;CN=Olga Organizer:mailto:olga.organizer@example.org", "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com",
                       "RRULE:FREQ=WEEKLY;COUNT=3", "LOCATION:Room 4 - https://zoom.us/j/123456",
                       method == QLatin1String("CANCEL") ? "STATUS:CANCELLED" : "STATUS:CONFIRMED", "END:VEVENT", "END:VCALENDAR"}
        .join(QStringLiteral("\r\n"))
        .toUtf8();
}

// Three messages carry sequences 0, 1 and 2 of one meeting. Each is read by a model of its own, as
// each mail has its own card, and they share only the records and the calendar.
TEST_F(InviteCardTest, aYesToAnUpdateMovesTheAddedEventAndACancellationMarksIt)
{
    // Asks the store anew on each call. The range is one day, so the weekly series counts once; a
    // second copy of it would make two.
    const auto day = [&] { return calendars->events(at(2025, 6, 12), at(2025, 6, 13), {*calendars->defaultCalendarID()}); };
    serve(20, meeting(0, 13));
    InviteCardModel first(context, calendarMail(*store), message(20));
    runTask(first.load());
    // A yes adds the event as well as storing the answer, even when nothing is sent.
    runTask(first.answer(InviteReply::Answer::yes, false));
    ASSERT_EQ(day().size(), 1);
    EXPECT_EQ(day().first().start, at(2025, 6, 12, 13, 0, QTimeZone::utc()));
    // Moved by the organizer: the yes to the new version moves the event.
    serve(21, meeting(1, 15));
    InviteCardModel moved(context, calendarMail(*store), message(21));
    runTask(moved.load());
    // Being marked as changed is what lets the yes below replace the event at 13:00 with the one
    // at 15:00.
    ASSERT_EQ(moved.additionState().kind, CalendarAdditions::Kind::changed);
    runTask(moved.answer(InviteReply::Answer::yes, false));
    ASSERT_EQ(day().size(), 1);
    EXPECT_EQ(day().first().start, at(2025, 6, 12, 15, 0, QTimeZone::utc()));
    EXPECT_EQ(moved.additionState().kind, CalendarAdditions::Kind::added);
    // Cancelled: marked so in the calendar, and offered for removal.
    serve(22, meeting(2, 15, QStringLiteral("CANCEL")));
    InviteCardModel cancelled(context, calendarMail(*store), message(22));
    // Loading the cancellation is enough to mark the event; no button is pressed before the check
    // below.
    runTask(cancelled.load());
    ASSERT_EQ(day().size(), 1);
    EXPECT_TRUE(day().first().isCancelled);
    EXPECT_TRUE(cancelled.actions().removeFromCalendar);
    EXPECT_TRUE(cancelled.actions().showInCalendar);
    // This runs at once and isn't a task, so its problem and the calendar can be checked on the
    // next lines.
    cancelled.removeFromCalendar();
    EXPECT_FALSE(cancelled.problem().has_value());
    EXPECT_TRUE(day().isEmpty());
    EXPECT_EQ(cancelled.additionState().kind, CalendarAdditions::Kind::notAdded);
    EXPECT_FALSE(cancelled.actions().removeFromCalendar);
}

// The card's More button shows its three dots whole and centred, with no
// menu arrow squeezed in beside them, at the reading pane's narrowest too.
TEST_F(InviteCardTest, theMoreButtonShowsItsDotsAlone)
{
    serve(24, invitation(0));
    InviteCard card(context, calendarMail(*store), message(24));
    // Narrow enough to squeeze the buttons.
    card.resize(330, 260);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.findChild<QPushButton *>(QStringLiteral("moreButton")) != nullptr; }));
    QPushButton *more = card.findChild<QPushButton *>(QStringLiteral("moreButton"));
    ASSERT_TRUE(more->menu());
    // The button is judged by its pixels, since an arrow drawn by the style would not show up in
    // its text.
    const QImage picture = more->grab().toImage();
    // The corner pixel stands for the button's background, so the test works with light and dark
    // colours alike.
    const QColor ground = picture.pixelColor(0, 0);
    // Start values for an empty span: if no pixel stands out, right stays at -1, below left, and
    // the check after the loop fails.
    int left = picture.width(), right = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The differences of the three channels are added up, so 20 in each makes 60 and is
            // still taken as background. This leaves out faint shading and soft edges.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(right, left) << "something is drawn";
    // Both end columns are drawn, hence the added 1: columns 10 to 19 have their middle at 15, the
    // centre of a picture 30 wide. An arrow beside the dots would stretch the span and pull its
    // middle away.
    const qreal middle = (left + right + 1) / 2.0, centre = picture.width() / 2.0;
    // The picture is in device pixels, so the slack of 1.5 is scaled by the screen's ratio.
    EXPECT_LE(std::abs(middle - centre), 1.5 * picture.devicePixelRatio()) << left << ".." << right << " of " << picture.width();
}

// The answer is given through the card's own model, and the card must follow by swapping its
// question for a button that shows the answer and holds the others in its menu.
TEST_F(InviteCardTest, theAnswerShownOffersTheOtherAnswers)
{
    serve(23, invitation(0));
    InviteCard card(context, calendarMail(*store), message(23));
    card.resize(700, 140);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.model()->look() == InviteCardModel::Look::card; }));
    runTask(card.model()->answer(InviteReply::Answer::maybe, false));
    // The button exists only once the card has rebuilt itself for the stored answer, so it is
    // looked up again after the wait.
    ASSERT_TRUE(waitUntil([&] { return card.findChild<QPushButton *>(QStringLiteral("answeredButton")) != nullptr; }));
    QPushButton *answered = card.findChild<QPushButton *>(QStringLiteral("answeredButton"));
    EXPECT_EQ(answered->text(), QStringLiteral("Maybe Going"));
    ASSERT_NE(answered->menu(), nullptr) << "pressing the answer did nothing";
    QStringList titles;
    for (QAction *a : answered->menu()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    // The first entry is Yes, as the titles above show. Choosing it from the menu sends the
    // answer, unlike the Maybe above.
    answered->menu()->actions().first()->trigger();
    // The yes went out, or says why it couldn't.
    ASSERT_TRUE(waitUntil([&] { return !card.model()->answering(); }, 30s));
    // Whether a send succeeds isn't the point here, so either outcome passes, as long as a failure
    // leaves a problem to read.
    EXPECT_TRUE(card.model()->storedAnswer() == InviteReply::Answer::yes || card.model()->problem().has_value());
    // The earlier Maybe must not stand once the user has chosen something else.
    EXPECT_NE(card.model()->storedAnswer(), InviteReply::Answer::maybe);
}

TEST_F(InviteCardTest, theOrganizersAddressStandsBesideTheName)
{
    serve(24, invitation(0));
    InviteCard card(context, calendarMail(*store), message(24));
    card.resize(700, 140);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.findChild<QLabel *>(QStringLiteral("organizerAddress")) != nullptr; }));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("organizerAddress"))->text(), QStringLiteral("olga@example.org"));
    // The address comes from the mail. As plain text, any markup in it is shown as it is and not
    // drawn.
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("organizerAddress"))->textFormat(), Qt::PlainText);
}

// A file with more events than the one the card shows says so on the card.
TEST_F(InviteCardTest, theCardSaysWhatTheFileHoldsBesidesItsEvent)
{
    QByteArray two = invitation(0);
    // Puts a second event in front of the closing line, which occurs once in the file. The card
    // shows the first event, so one is left over.
    two.replace("END:VCALENDAR", "BEGIN:VEVENT\r\nUID:card-2\r\nDTSTART:20250613T130000Z\r\nSUMMARY:Other\r\nEND:VEVENT\r\nEND:VCALENDAR");
    serve(25, two);
    InviteCard card(context, calendarMail(*store), message(25));
    card.resize(700, 160);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.findChild<QLabel *>(QStringLiteral("leftOut")) != nullptr; }));
    const QLabel *left = card.findChild<QLabel *>(QStringLiteral("leftOut"));
    EXPECT_EQ(left->text(), QStringLiteral("The file holds 1 more event, which isn't shown or added."));
    EXPECT_EQ(left->textFormat(), Qt::PlainText);
}

// Builds the card at several pane widths and waits until it shows everything within the pane. A
// card that never fits fails with its width in the message.
TEST_F(InviteCardTest, theCardFitsItsReadingPane)
{
    // The widest card: an answer to give and an updated event to add.
    serve(25, meeting(0, 9));
    // With version 0 added first, version 1 at another hour counts as changed, which brings the
    // "Add Updated Event" button beside the answers.
    InviteCardModel added(context, calendarMail(*store), message(25));
    runTask(added.load());
    runTask(added.addToCalendar());
    serve(26, meeting(1, 10));
    for (const int pane : {360, 480, 640, 730, 900}) {
        // The page is made anew for each width and owns its layout and card, so both go at the end
        // of the turn.
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto *card = new InviteCard(context, calendarMail(*store), message(26), &page);
        column->addWidget(card);
        // The stretch takes the spare height, so the card isn't pulled to the full 400 pixels and
        // its labels are measured at their own height.
        column->addStretch(1);
        page.resize(pane, 400);
        page.show();
        // Tried again and again until it holds, because the card loads and lays itself out over
        // several turns of the event loop.
        const auto fits = [&] {
            QApplication::processEvents();
            // A layout doesn't shrink a widget below its minimum, so a card that needs more room
            // than the pane shows up as wider than it.
            if (card->model()->look() != InviteCardModel::Look::card || card->width() > pane)
                return false;
            const QStringList titles = card->buttonTitles();
            if (!titles.contains(QStringLiteral("Add Updated Event")) || !titles.contains(QStringLiteral("Yes")))
                return false;
            // Each button's rectangle is moved into the card's coordinates, as buttons may sit in
            // nested widgets. Hidden ones are skipped, since their place means nothing.
            for (QPushButton *b : card->findChildren<QPushButton *>())
                if (b->isVisibleTo(card) && !card->rect().contains(QRect(b->mapTo(card, QPoint(0, 0)), b->size())))
                    return false;
            // The date and both times are shown whole, the year included
            // (the event is in another year), however narrow the pane.
            const auto *when = card->findChild<QLabel *>(QStringLiteral("when"));
            // A narrow card may break the line between date and times. Turning the break back into
            // the dotted separator lets both forms be compared with the summary's one text.
            if (!when || QString(when->text()).replace(QLatin1Char('\n'), QStringLiteral(" \u00b7 ")) != card->model()->summary()->when
                || !when->text().contains(QStringLiteral("2025")))
                return false;
            // A wrapping label cuts its text when it is too low for its width, a single line when
            // it is too narrow, so each has its own measure.
            if (when->wordWrap())
                return when->height() >= when->heightForWidth(when->width());
            return when->width() >= when->fontMetrics().horizontalAdvance(when->text());
        };
        EXPECT_TRUE(waitUntil(fits)) << pane << " px: the card is " << card->width() << " px wide";
    }
}


// A cancellation with a RECURRENCE-ID speaks of one date only. Loading it must not mark the
// series, and removing must take out that date and no other.
TEST_F(InviteCardTest, aCancelledOccurrenceIsRemovedAloneAndTheSeriesStays)
{
    // June holds all three dates of the series: the 12th, 19th and 26th.
    const auto weeks = [&] { return calendars->events(at(2025, 6, 1), at(2025, 7, 1), {*calendars->defaultCalendarID()}); };
    serve(27, meeting(0, 13));
    InviteCardModel series(context, calendarMail(*store), message(27));
    runTask(series.load());
    runTask(series.addToCalendar());
    ASSERT_EQ(weeks().size(), 3);
    // The RECURRENCE-ID names the second date at its original start, 13:00 UTC, which is how it is
    // matched to the series added above.
    serve(28, QStringList{"BEGIN:VCALENDAR", "METHOD:CANCEL", "BEGIN:VEVENT", "UID:card-moving", "SEQUENCE:1",
                          "RECURRENCE-ID:20250619T130000Z", "DTSTART:20250619T130000Z", "DTEND:20250619T133000Z", "SUMMARY:Roadmap review",
                          "ORGANIZER;CN=Olga Organizer:mailto:olga.organizer@example.org", "STATUS:CANCELLED", "END:VEVENT", "END:VCALENDAR"}
                  .join(QStringLiteral("\r\n"))
                  .toUtf8());
    InviteCardModel one(context, calendarMail(*store), message(28));
    runTask(one.load());
    for (const StoreEvent &e : weeks())
        EXPECT_FALSE(e.isCancelled) << "a cancelled occurrence marked the whole series";
    ASSERT_TRUE(one.actions().removeFromCalendar);
    one.removeFromCalendar();
    EXPECT_FALSE(one.problem().has_value());
    QList<Date> starts;
    for (const StoreEvent &e : weeks())
        starts << e.start;
    // 19 June is gone, and the dates on either side keep their hour.
    EXPECT_EQ(starts, (QList<Date>{at(2025, 6, 12, 13, 0, QTimeZone::utc()), at(2025, 6, 26, 13, 0, QTimeZone::utc())}));
    // The cancelled date is no longer there, so there is nothing left to remove, though the series
    // stays.
    EXPECT_FALSE(one.actions().removeFromCalendar);
}

// An update from someone other than the organizer of the added event
// is never offered to be added: it would only be refused.
TEST_F(InviteCardTest, anUpdateFromAnotherOrganizerIsNotOffered)
{
    const auto day = [&] { return calendars->events(at(2025, 6, 12), at(2025, 6, 13), {*calendars->defaultCalendarID()}); };
    // Olga's version is added first; its organizer is the one later updates are measured against.
    serve(30, invitation(0));
    InviteCardModel added(context, calendarMail(*store), message(30));
    runTask(added.load());
    runTask(added.addToCalendar());
    ASSERT_EQ(added.additionState().kind, CalendarAdditions::Kind::added);
    // Answerable (a stranger's address) and not (the user's own): neither offers it.
    for (const QString &organizer : {QStringLiteral("eve@evil.example"), QStringLiteral("A@example.com")}) {
        // Eve's address starts with a small e and gets uid 31, the other gets 32, so each
        // organizer has a message and bytes of its own.
        const quint32 uid = organizer.startsWith(u'e') ? 31 : 32;
        // Same UID and a higher sequence, as in a real update; only the organizer differs.
        serve(uid, invitation(1, QStringLiteral("REQUEST"), organizer));
        InviteCardModel forged(context, calendarMail(*store), message(uid));
        runTask(forged.load());
        // The record alone sees a newer version and says changed. It is actions() that must hold
        // the offer back.
        ASSERT_EQ(forged.additionState().kind, CalendarAdditions::Kind::changed) << organizer.toStdString();
        const InviteCardModel::Actions a = forged.actions();
        EXPECT_FALSE(a.addUpdated) << organizer.toStdString();
        // The card still gives the user something to do: see the event that is there, or answer.
        EXPECT_TRUE(a.showInCalendar || a.goingQuestion) << organizer.toStdString();
        // A yes to it answers and adds nothing, with nothing to say.
        if (forged.canAnswer()) {
            runTask(forged.answer(InviteReply::Answer::yes, false));
            EXPECT_FALSE(forged.problem().has_value()) << forged.problem()->text.toStdString();
        }
        ASSERT_EQ(day().size(), 1);
        // The event in the calendar is still Olga's. Lower case is used so that the spelling of
        // "mailto" or the address doesn't matter.
        EXPECT_EQ(day().first().organizer->url.toLower(), QStringLiteral("mailto:olga@example.org"));
    }
    // The organizer's own update is offered.
    serve(33, invitation(1));
    // The same bytes as the refused ones but for the organizer, which shows that the organizer
    // made the difference.
    InviteCardModel update(context, calendarMail(*store), message(33));
    runTask(update.load());
    EXPECT_TRUE(update.actions().addUpdated);
}

// "Add Again" on an older invitation than the one added isn't offered,
// and an add of it keeps the organizer's later version.
TEST_F(InviteCardTest, anOlderInvitationLeavesTheNewerEventAsItIs)
{
    const auto day = [&] { return calendars->events(at(2025, 6, 12), at(2025, 6, 13), {*calendars->defaultCalendarID()}); };
    // The newer version, sequence 3 at 15:00, goes in first, as when mails are opened out of
    // order.
    serve(34, meeting(3, 15));
    InviteCardModel newer(context, calendarMail(*store), message(34));
    runTask(newer.load());
    runTask(newer.addToCalendar());
    ASSERT_EQ(day().size(), 1);
    // The version that was added may be added again; only an older one may not.
    EXPECT_TRUE(newer.actions().menuAddAgain);
    serve(35, meeting(0, 13));
    InviteCardModel older(context, calendarMail(*store), message(35));
    runTask(older.load());
    // Sequence 0 against a recorded 3 still counts as added: changed is kept for versions newer
    // than the record.
    ASSERT_EQ(older.additionState().kind, CalendarAdditions::Kind::added);
    EXPECT_FALSE(older.actions().menuAddAgain);
    // Called directly although the menu doesn't offer it, so the refusal below comes from the
    // adding itself.
    runTask(older.addToCalendar());
    ASSERT_TRUE(older.problem().has_value());
    EXPECT_EQ(older.problem()->text, QStringLiteral("Couldn't add the event: Your calendar has a newer version of this event from its organizer."));
    ASSERT_EQ(day().size(), 1);
    EXPECT_EQ(day().first().start, at(2025, 6, 12, 15, 0, QTimeZone::utc()));
    // The refused add must not write its sequence 0 over the recorded 3, or the next old
    // invitation would pass for an update.
    EXPECT_EQ(additions->state(*newer.event()).record->sequence, 3);
}

// "Add Updated Event" after the user's own changes of the added event (as
// an earlier version left it: the calendar's SEQUENCE raised by them) puts
// the organizer's next version in; one of a single occurrence then changes
// that occurrence alone, leaving the series and the user's notes.
TEST_F(InviteCardTest, anUpdateAfterTheUsersChangesGoesInAndOneOfAnOccurrenceKeepsTheSeries)
{
    const QString calendar = *calendars->defaultCalendarID();
    const auto weeks = [&] {
        auto found = calendars->events(at(2025, 6, 1), at(2025, 7, 1), {calendar});
        // Sorted by start, so the comparisons below don't depend on the order in which the store
        // returns events.
        std::sort(found.begin(), found.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
        return found;
    };
    const QByteArray first = meeting(0, 13);
    const CalendarEvent added = *ICalendar::parse(first, berlin)->primaryEvent();
    // The event is put in by hand, as a calendar copy and a record, because addToCalendar() would
    // not leave the two with different sequences.
    QByteArray raised = CalendarEvents::calendarCopy(first, added.uid, false);
    // The calendar now says 2 while the record made below says 0. The organizer's update with 1
    // lies between them, so it goes in only if it is measured against the record and not against
    // the calendar.
    raised.replace("SEQUENCE:0", "SEQUENCE:2");
    const QString id = calendars->importEvent(raised, calendar);
    additions->record(added, id, Date::now());

    serve(40, meeting(1, 14));
    InviteCardModel update(context, calendarMail(*store), message(40));
    runTask(update.load());
    ASSERT_TRUE(update.actions().addUpdated);
    runTask(update.addToCalendar());
    ASSERT_FALSE(update.problem().has_value()) << update.problem()->text.toStdString();
    // Still three dates, all at the new hour: the update replaced the series and added nothing
    // beside it.
    ASSERT_EQ(weeks().size(), 3);
    for (const StoreEvent &e : weeks())
        EXPECT_EQ(wallclock::reading(e.start, QTimeZone::utc()).time(), QTime(14, 0));

    StoreEvent mine = *calendars->event(id);
    mine.notes = QStringLiteral("Bring the figures");
    // Saved from the first date on, so the notes reach every date of the series.
    calendars->saveEvent(mine, std::nullopt, StoreSpan::futureEvents, false);
    // The RECURRENCE-ID uses 14:00, the hour after the update, because that is where the series
    // now has its second date. The occurrence moves to 20 June at 09:00.
    serve(41, QStringList{"BEGIN:VCALENDAR", "METHOD:REQUEST", "BEGIN:VEVENT", "UID:card-moving", "SEQUENCE:2", "RECURRENCE-ID:20250619T140000Z",
                          "DTSTART:20250620T090000Z", "DTEND:20250620T093000Z", "SUMMARY:Roadmap review (moved)",
                          "ORGANIZER;CN=Olga Organizer:mailto:olga.organizer@example.org", "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com",
                          "END:VEVENT", "END:VCALENDAR"}
                  .join(QStringLiteral("\r\n"))
                  .toUtf8());
    InviteCardModel one(context, calendarMail(*store), message(41));
    runTask(one.load());
    ASSERT_TRUE(one.actions().addUpdated);
    runTask(one.addToCalendar());
    ASSERT_FALSE(one.problem().has_value()) << one.problem()->text.toStdString();
    const QList<StoreEvent> found = weeks();
    QList<Date> starts;
    for (const StoreEvent &e : found) {
        starts << e.start;
        // The moved occurrence keeps the identifier of the series, so it is an exception within it
        // and not an event of its own.
        EXPECT_EQ(e.eventID, id);
        // The title tells the two kinds apart: the dates left alone keep the user's notes, and the
        // moved one, titled "(moved)", has none.
        EXPECT_EQ(e.notes, e.title == QLatin1String("Roadmap review") ? QStringLiteral("Bring the figures") : QString()) << e.title.toStdString();
    }
    // Only the middle date has changed, from 19 June at 14:00 to 20 June at 09:00.
    EXPECT_EQ(starts, (QList<Date>{at(2025, 6, 12, 14, 0, QTimeZone::utc()), at(2025, 6, 20, 9, 0, QTimeZone::utc()),
                                   at(2025, 6, 26, 14, 0, QTimeZone::utc())}));
    EXPECT_EQ(additions->state(*one.event()).kind, CalendarAdditions::Kind::added);
}

// A session that serves one invitation over the store that sends for real.
class InvitingOutbox : public OutboxSession {
public:
    // Must be set before a model loads, as it is what every download returns.
    QByteArray invitation;
    // Ignores which part, message and folder are asked for, and leaves the member in place, so it
    // can be read more than once.
    QCoro::Task<QByteArray> attachment(MailAttachment, UID, QString) override { co_return invitation; }
};

// Wires the same calendar objects as InviteCardTest, but over a store that really sends, so a test
// can check the mail received along with the calendar. The callbacks for showing the calendar and
// opening files are left unset, since no test here uses them.
class InviteSendTest : public SendingTest {
protected:
    void SetUp() override
    {
        SendingTest::SetUp();
        // Put in place before a test calls sendingStore(), so that the store is made over the
        // session that can serve an invitation.
        session = served;
        calendars = std::make_shared<LocalCalendarStore>(root() + QStringLiteral("/calendars"));
        // Tells the calendar which attendee is the user; the check of isCurrentUser in the test
        // depends on it.
        calendars->setOwnAddresses({QStringLiteral("ann@example.com")});
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/calendar-defaults.json"));
        book = std::make_unique<CalendarBook>(calendars, *defaults);
        additions = std::make_unique<CalendarAdditions>(*defaults);
        answers = std::make_unique<InviteAnswers>(*defaults);
        events = std::make_unique<CalendarEvents>(*calendars, *defaults);
        context.invites = &invites;
        context.additions = additions.get();
        context.answers = answers.get();
        context.book = book.get();
        context.events = events.get();
        context.calendarPerAccount = [] { return false; };
    }

    std::shared_ptr<InvitingOutbox> served = std::make_shared<InvitingOutbox>();
    std::shared_ptr<LocalCalendarStore> calendars;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CalendarBook> book;
    CalendarInvites invites;
    std::unique_ptr<CalendarAdditions> additions;
    std::unique_ptr<InviteAnswers> answers;
    std::unique_ptr<CalendarEvents> events;
    InviteCardContext context;
};

// With the conversation view on, the "Accepted: …" sent joins the
// conversation and its cards are made anew: the card that sent the yes is
// gone before the send is done, and the event goes in all the same.
TEST_F(InviteSendTest, aYesAddsTheEventEvenWhenItsCardIsGoneBeforeTheAnswerIsSent)
{
    MailStore &mail = sendingStore();
    served->invitation = invitation(0);
    auto m = makeMessage(QStringLiteral("a/INBOX"), 40, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.isBodyLoaded = true;
        f.subject = QStringLiteral("Roadmap review");
        f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar"), std::nullopt, 500}};
        f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
    });
    put({m});
    // Made with new, because the test has to destroy it in the middle of its answer.
    auto *card = new InviteCardModel(context, calendarMail(mail), m);
    runTask(card->load());
    ASSERT_EQ(card->look(), InviteCardModel::Look::card);
    ASSERT_TRUE(card->canAnswer());
    // A copy, since the answer and the addition are looked up by this event after the card is
    // gone.
    const CalendarEvent shown = *card->event();
    // Only started here and not waited for. The task is kept, so it can be finished after the card
    // is deleted.
    QCoro::Task<void> answering = card->answer(InviteReply::Answer::yes, true);
    // If the task were already done, deleting the card would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(answering.isReady()) << "the answer went before the card could go";
    delete card;
    // The rest of the answer runs without its model: it may use the context's objects but nothing
    // of the card.
    runTask(std::move(answering), 30s);
    // The mail may reach the server's list a little after the task ends, so the count is waited
    // for and not read once.
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 20s));
    EXPECT_TRUE(received().last().data.contains("Accepted: Roadmap review"));
    EXPECT_EQ(answers->answer(shown), InviteReply::Answer::yes);
    EXPECT_EQ(additions->state(shown).kind, CalendarAdditions::Kind::added);
    const auto day = calendars->events(at(2025, 6, 12), at(2025, 6, 13), {*calendars->defaultCalendarID()});
    ASSERT_EQ(day.size(), 1);
    // And it says the user is going.
    const auto ann = std::find_if(day.first().attendees.begin(), day.first().attendees.end(), [](const StoreParticipant &p) { return p.isCurrentUser; });
    ASSERT_NE(ann, day.first().attendees.end());
    EXPECT_EQ(ann->status, StoreParticipant::Status::accepted);
}

// An answer to an event already in the calendar, on our files and on a real
// Evolution Data Server: the answer sent goes on the user's own attendee as
// the calendar holds the event, with the user's own changes to it.
class InviteAnswerAfterAddTest : public SendingTest, public ::testing::WithParamInterface<QString> {
protected:
    // Opens the store named by the parameter first and goes on only if that worked. A missing
    // Evolution Data Server skips the test, while our own files failing to open is an error.
    void SetUp() override
    {
        QString why;
        if (!setup.open(GetParam(), &why)) {
            if (GetParam() == QLatin1String("eds"))
                GTEST_SKIP() << "no Evolution Data Server: " << why.toStdString();
            FAIL() << why.toStdString();
        }
        SendingTest::SetUp();
        session = served;
        // Lets the store mark Ann as the current user, which ann() looks for.
        setup.store->setOwnAddresses({QStringLiteral("ann@example.com")});
        additions = std::make_unique<CalendarAdditions>(*setup.defaults);
        answers = std::make_unique<InviteAnswers>(*setup.defaults);
        events = std::make_unique<CalendarEvents>(*setup.store, *setup.defaults);
        context.invites = &invites;
        context.additions = additions.get();
        context.answers = answers.get();
        context.book = setup.book.get();
        context.events = events.get();
        context.calendarPerAccount = [] { return false; };
        calendarID = *setup.store->defaultCalendarID();
    }

    // The event of this test on 12 June, read from the store on each call.
    QList<StoreEvent> day() const
    {
        auto found = setup.store->events(at(2025, 6, 12), at(2025, 6, 13), {calendarID});
        // A real server's calendar may hold other events, so only those with this test's UID are
        // kept. The end of the identifier is compared, as a store may put something of its own
        // before the UID.
        found.removeIf([&](const StoreEvent &e) { return !e.eventID.endsWith(uid); });
        return found;
    }
    // The user's own attendee as the store reads it. Empty when the event is missing, is there
    // twice or doesn't list the user, so a doubled event fails the tests too.
    std::optional<StoreParticipant> ann() const
    {
        const auto found = day();
        if (found.size() != 1)
            return std::nullopt;
        for (const StoreParticipant &p : found.first().attendees)
            if (p.isCurrentUser)
                return p;
        return std::nullopt;
    }
    // Ann's line in the saved event, once the event holds the user's own
    // changes and the line says `partStat`.
    std::optional<SavedAttendee> savedAnn(const QString &partStat)
    {
        std::optional<SavedAttendee> out;
        // Looks at the saved event for up to 30 seconds, since a save may take a while to arrive.
        // If the line never matches, the result stays empty and the caller's assert fails.
        waitUntil([&] {
            const auto found = savedEvents(setup, uid);
            const SavedAttendee *a = found.size() == 1 ? found.first().attendee(QStringLiteral("ann@example.com")) : nullptr;
            // The notes and the alarm are checked together with the status, so an answer that
            // wrote over the user's changes never matches.
            if (!a || a->partStat != partStat || found.first().description != QLatin1String("Bring the figures")
                || found.first().triggers != QStringList{QStringLiteral("-PT30M")})
                return false;
            // Copied out, because the pointer reaches into a list that ends with this turn.
            out = *a;
            return true;
        }, 30s);
        return out;
    }

    // Declared before the objects built over its store and defaults, so it is destroyed after
    // them.
    BookOverStore setup;
    std::shared_ptr<InvitingOutbox> served = std::make_shared<InvitingOutbox>();
    CalendarInvites invites;
    std::unique_ptr<CalendarAdditions> additions;
    std::unique_ptr<InviteAnswers> answers;
    std::unique_ptr<CalendarEvents> events;
    InviteCardContext context;
    QString calendarID;
    // New for each test, so events left in a lasting calendar by another run are never taken for
    // this one.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.org");
};

// Adds the event, changes it as a user would, then answers yes, no and maybe in turn. After each
// answer only Ann's status may differ: the identifier, the notes and the alarm must stay.
TEST_P(InviteAnswerAfterAddTest, anAnswerAfterAddingIsMarkedOnTheEventAsTheUserHasIt)
{
    MailStore &mail = sendingStore();
    // Gives the event this test's UID, and gives Ann a name and a request for a reply, so the test
    // can see that request go once she has answered.
    served->invitation = invitation(0)
                             .replace("UID:card-1", ("UID:" + uid).toUtf8())
                             .replace("ATTENDEE;PARTSTAT=NEEDS-ACTION:", "ATTENDEE;CN=Ann;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:");
    auto m = makeMessage(QStringLiteral("a/INBOX"), 41, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.isBodyLoaded = true;
        f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar"), std::nullopt, 500}};
        f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
    });
    put({m});
    auto *card = new InviteCardModel(context, calendarMail(mail), m);
    runTask(card->load());
    ASSERT_TRUE(card->canAnswer());
    const CalendarEvent shown = *card->event();
    // Added first, then changed by the user: an alarm of their own, notes.
    runTask(card->addToCalendar());
    ASSERT_EQ(additions->state(shown).kind, CalendarAdditions::Kind::added);
    ASSERT_EQ(day().size(), 1);
    const QString id = day().first().eventID;
    ASSERT_TRUE(ann());
    // Adding alone isn't an answer: NEEDS-ACTION from the invitation reads as pending.
    EXPECT_EQ(ann()->status, StoreParticipant::Status::pending);
    StoreEvent mine = *setup.store->event(id);
    mine.notes = QStringLiteral("Bring the figures");
    // The offset is in seconds before the start: -1800 is 30 minutes, which savedAnn() expects in
    // the file as -PT30M.
    mine.alarms = {StoreAlarm{-1800, std::nullopt}};
    setup.store->saveEvent(mine, std::nullopt, StoreSpan::thisEvent, false);
    // Waits until the user's changes are saved before answering, so the answer meets the event
    // with those changes in it.
    const auto asked = savedAnn(QStringLiteral("NEEDS-ACTION"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->rsvp);

    // Yes: the calendar says Ann is going, and the event is the user's still.
    runTask(card->answer(InviteReply::Answer::yes, true), 30s);
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 20s));
    EXPECT_FALSE(card->problem().has_value()) << card->problem()->text.toStdString();
    EXPECT_EQ(answers->answer(shown), InviteReply::Answer::yes);
    ASSERT_TRUE(ann());
    EXPECT_EQ(ann()->status, StoreParticipant::Status::accepted);
    // The same identifier shows that the event was marked in place and not removed and added
    // again.
    EXPECT_EQ(day().first().eventID, id);
    EXPECT_EQ(day().first().notes, QStringLiteral("Bring the figures"));
    ASSERT_EQ(day().first().alarms.size(), 1);
    EXPECT_EQ(day().first().alarms.first().relativeOffset, -1800);
    const auto going = savedAnn(QStringLiteral("ACCEPTED"));
    ASSERT_TRUE(going);
    // Ann has replied, so her line no longer asks for a reply.
    EXPECT_FALSE(going->rsvp);

    // Changed to No, the card gone before the answer is sent: marked all the
    // same, and the event stays (the card offers its removal apart).
    ASSERT_EQ(card->actions().changeAnswer, (QList<InviteReply::Answer>{InviteReply::Answer::maybe, InviteReply::Answer::no}));
    // The yes has already been received, so the no is counted from here and not from
    // receivedBefore.
    const qsizetype sent = received().size();
    QCoro::Task<void> answering = card->answer(InviteReply::Answer::no, true);
    // The answer must still be under way, or the card's going would not be put to the test.
    ASSERT_FALSE(answering.isReady()) << "the answer went before the card could go";
    delete card;
    runTask(std::move(answering), 30s);
    ASSERT_TRUE(waitUntil([&] { return received().size() > sent; }, 20s));
    EXPECT_TRUE(received().last().data.contains("Declined: Roadmap review"));
    ASSERT_TRUE(ann());
    EXPECT_EQ(ann()->status, StoreParticipant::Status::declined);
    EXPECT_EQ(day().first().notes, QStringLiteral("Bring the figures"));
    const auto notGoing = savedAnn(QStringLiteral("DECLINED"));
    ASSERT_TRUE(notGoing);
    EXPECT_FALSE(notGoing->rsvp);
    // A no neither removes the event nor its record, which still points to the same identifier.
    EXPECT_EQ(additions->state(shown).kind, CalendarAdditions::Kind::added);
    EXPECT_EQ(additions->state(shown).record->identifier, id);

    // Without sending, the answer is the user's all the same.
    InviteCardModel again(context, calendarMail(mail), m);
    // The first card was deleted, so a new model reads the same message, as when the user opens
    // the mail again.
    runTask(again.load());
    runTask(again.answer(InviteReply::Answer::maybe, false));
    EXPECT_FALSE(again.problem().has_value());
    ASSERT_TRUE(ann());
    // The calendar is marked although no mail went out: marking depends on the answer and not on
    // its sending.
    EXPECT_EQ(ann()->status, StoreParticipant::Status::tentative);
}

// Runs the test once on each store. The strings go to setup.open() and also end the tests' names;
// "eds" must stay as it is, since SetUp() compares against it to decide between skipping and
// failing.
INSTANTIATE_TEST_SUITE_P(Stores, InviteAnswerAfterAddTest, ::testing::Values(QStringLiteral("local"), QStringLiteral("eds")),
                         [](const auto &info) { return info.param.toStdString(); });

} // namespace
} // namespace qb::test
