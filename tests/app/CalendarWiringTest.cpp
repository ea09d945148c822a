// The calendar in the application: the rail's calendar screen, "Add to
// Calendar…" and its editor sheet, invitations written for guests, the
// invitation card of a message, and the assistant's calendar tools over
// the real calendar.
#include "AppTestSupport.h"
#include "mail/store/DirectoryChanges.h"

#include "ai/assistant/QuillAISession.h"
#include "ai/assistant/QuillAIToolbox.h"
#include "app/AppAssistant.h"
#include "app/AppCalendar.h"
#include "mcp/MCPApprovals.h"
#include "organizer/Organizer.h"
#include "calendar/CalendarBook.h"
#include "calendar/CalendarItem.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarEditor.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/calendar/InviteCard.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/conversation/CardInvitation.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>

using namespace qb;
using namespace qb::test;

namespace {

class CalendarWiringTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Our own calendar files in the test's folder, never the machine's Evolution.
        qputenv("QUILLBOX_CALENDAR_STORE", "local");
    }
    MailMessage message()
    {
        MailMessageFields f(QStringLiteral("a/INBOX|7"), QStringLiteral("a1"));
        f.folderID = QStringLiteral("a/INBOX");
        f.subject = QStringLiteral("Lunch on Friday");
        f.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
        f.messageID = QStringLiteral("<l@example.com>");
        return MailMessage(std::move(f));
    }
    static CalendarEditor *shownEditor()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<CalendarEditor *>(w); e && e->isVisible())
                return e;
        return nullptr;
    }
    static CalendarDraft event(const QString &title, Date start)
    {
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(3600)});
        d.title = title;
        return d;
    }
};

} // namespace

TEST_F(CalendarWiringTest, TheRailOpensTheCalendarScreenOverTheCalendarBook)
{
    auto &s = makeState();
    s.showScreen(Screen::calendar);
    EXPECT_EQ(s.navigation().screen(), Screen::calendar) << "the calendar was a screen not available yet";
    FrameContext &context = s.frame().context();
    QWidget parent;
    QWidget *made = context.views->make(FrameViews::Slot::calendar, Screen::calendar, context, &parent);
    auto *screen = qobject_cast<CalendarScreen *>(made);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(&screen->model()->book(), &s.calendar().book());
}

// The agents' server reads our own calendar files only when they are the
// application's calendars: the application says which store it opened.
TEST_F(CalendarWiringTest, TheStoreTheCalendarsAreInIsSaidForTheAgentsServer)
{
    auto &s = makeState();
    const QString key = QString::fromLatin1(CalendarBook::storeKey);
    EXPECT_FALSE(defaults->string(key).has_value());
    s.calendar().book();
    ASSERT_TRUE(waitUntil([&] { return defaults->string(key).has_value(); }));
    EXPECT_EQ(*defaults->string(key), QStringLiteral("local"));
}

TEST_F(CalendarWiringTest, AddToCalendarOpensTheEditorSheetAndAddsWhatIsConfirmed)
{
    auto &s = makeState();
    s.calendar().addFromMessage(QStringLiteral("gone"));
    EXPECT_FALSE(s.calendar().fromMessage().has_value()) << "a message no longer stored: nothing";
    putMessages({message()});
    s.calendar().addFromMessage(QStringLiteral("a/INBOX|7"));
    ASSERT_TRUE(s.calendar().fromMessage().has_value());
    EXPECT_EQ(s.calendar().fromMessage()->subject, QStringLiteral("Lunch on Friday"));
    EXPECT_TRUE(s.calendar().fromMessage()->notes.startsWith(QStringLiteral("From ")));

    // The sheet: Escape adds nothing and ends once.
    QList<SheetResult> results;
    s.calendar().presentEventSheet(nullptr, [&](const SheetResult &r) { results.append(r); });
    CalendarEditor *editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    editor->reject();
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results.first().eventFinished);

    // Confirmed: the event is in the calendar and the draft comes back for its guests.
    s.calendar().presentEventSheet(nullptr, [&](const SheetResult &r) { results.append(r); });
    ASSERT_TRUE(waitUntil([&] { return shownEditor() != nullptr; }));
    editor = shownEditor();
    // The message is read first (with AI off, by the date finder); then the user edits.
    ASSERT_TRUE(waitUntil([&] { return !editor->model()->isReading(); }));
    editor->model()->setTitle(QStringLiteral("Lunch with Ann"));
    editor->model()->setGuestsText(QStringLiteral("ann@example.com"));
    editor->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(results.last().eventFinished);
    EXPECT_TRUE(results.last().eventHasGuests);
    ASSERT_TRUE(results.last().eventDraft.canConvert<CalendarDraft>());
    const CalendarDraft saved = results.last().eventDraft.value<CalendarDraft>();
    EXPECT_EQ(saved.title, QStringLiteral("Lunch with Ann"));
    const auto found = s.calendar().book().itemsBetween(saved.start.addingSeconds(-1), saved.end.addingSeconds(1));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().title, QStringLiteral("Lunch with Ann"));
}

TEST_F(CalendarWiringTest, AnInvitationToGuestsGoesOutWithItsRequest)
{
    auto &s = makeState();
    QList<Draft> composed;
    s.setInlineComposerMaker([&](const Draft &d, bool) {
        composed.append(d);
        return new FakeComposer(d);
    });
    MailAccount account;
    account.id = QStringLiteral("a1");
    account.name = QStringLiteral("Olga");
    account.address = QStringLiteral("olga@example.org");
    s.mailStore().directoryChanges().setAccounts({account});
    CalendarDraft saved = event(QStringLiteral("Roadmap review"), Date::now().addingSeconds(86400));
    saved.guests = {QStringLiteral("ann@example.com")};
    runTask(s.calendar().composeInvitation(saved));
    ASSERT_EQ(composed.size(), 1);
    const Draft &d = composed.first();
    EXPECT_EQ(d.to, QStringList{QStringLiteral("ann@example.com")});
    EXPECT_EQ(d.subject, QStringLiteral("Roadmap review"));
    ASSERT_EQ(d.attachments.size(), 1);
    EXPECT_EQ(d.attachments.first().filename, QStringLiteral("invite.ics"));
    const QString ics = QString::fromUtf8(d.attachments.first().data);
    EXPECT_TRUE(ics.contains(QStringLiteral("METHOD:REQUEST")));
    EXPECT_TRUE(ics.contains(QStringLiteral("mailto:olga@example.org"), Qt::CaseInsensitive));
}

TEST_F(CalendarWiringTest, AMessagesInvitationShowsTheCalendarsCard)
{
    auto &s = makeState();
    (void)s;
    MailMessageFields f(QStringLiteral("a/INBOX|8"), QStringLiteral("a1"));
    f.folderID = QStringLiteral("a/INBOX");
    f.isBodyLoaded = true;
    f.body = QStringLiteral("You have been invited.");
    f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar; method=REQUEST"), std::nullopt, 500}};
    const MailMessage invited(std::move(f));
    ASSERT_TRUE(CardInvitation::applies(invited));
    ASSERT_TRUE(s.viewMakers().invitation);
    std::unique_ptr<QWidget> card(CardInvitation::make(s.libraryMail().conversation, invited, s.sharedViewMakers().get()));
    EXPECT_NE(qobject_cast<InviteCard *>(card.get()), nullptr) << "the plain file row stood in for the card";
    // Views made without the app's makers (another window's, a test's) keep the plain row.
    std::unique_ptr<QWidget> plain(CardInvitation::make(s.libraryMail().conversation, invited, nullptr));
    EXPECT_NE(qobject_cast<InvitationFileRow *>(plain.get()), nullptr);
    // The reading pane's one message shows it under its files too.
    SingleMessageView view(&s.mailStore(), invited, s.sharedViewMakers());
    EXPECT_NE(view.findChild<InviteCard *>(), nullptr);
    // Opening the card's copy of the file: a question about it names the
    // file the user saw, and the copy is what opens.
    const auto &context = qobject_cast<InviteCard *>(card.get())->model()->context();
    ASSERT_TRUE(context.openCalendarFile);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("6b1f0c2e-3d4a-4f5b-8c6d-7e8f9a0b1c2d.ics"));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // The app leaves the question and the hand-over to the warning box and
    // the desktop; only a test puts its own in their place.
    EXPECT_FALSE(s.viewMakers().askToOpen);
    EXPECT_FALSE(s.viewMakers().openOnDesktop);
    QStringList asked;
    QList<QUrl> opened;
    s.viewMakers().askToOpen = [&](QWidget *, const QString &name) {
        asked.append(name);
        return true;
    };
    s.viewMakers().openOnDesktop = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    context.openCalendarFile(copy, QStringLiteral("invite.ics"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("invite.ics")});
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(copy)});
}

// Offered before the model read anything, the event goes to the editor;
// once it has listed the calendar, whose events others write too, an event
// it asks for waits on the chat's card.
TEST_F(CalendarWiringTest, TheAssistantListsTheCalendarAndOffersEventsToTheEditor)
{
    auto &s = makeState();
    const Date start = Date::fromDateTime(QDateTime(QDate(2026, 11, 27), QTime(15, 0)));
    ASSERT_TRUE(s.calendar().book().save(event(QStringLiteral("Dentist"), start), false));
    QuillAIToolbox &toolbox = s.assistant().session()->toolbox();

    const QuillAIOutcome missing = runTask(toolbox.run(QStringLiteral("add_event"), QJsonObject{{"start", "2026-11-27T10:00"}}));
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.content, QStringLiteral("Give the event a title."));
    EXPECT_FALSE(s.calendar().fromMessage().has_value());

    const QuillAIOutcome offered = runTask(
        toolbox.run(QStringLiteral("add_event"), QJsonObject{{"title", "Call Sam"}, {"start", "2026-11-27T10:00"}, {"minutes", 2}}));
    EXPECT_FALSE(offered.isError) << offered.content.toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.calendar().fromMessage().has_value(); }));
    const auto &prepared = s.calendar().fromMessage()->prepared;
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->title, QStringLiteral("Call Sam"));
    EXPECT_EQ(prepared->end.secondsSince(prepared->start), 300.0) << "a length below five minutes is five";
    s.calendar().setFromMessage(std::nullopt);
    ASSERT_FALSE(s.calendar().fromMessage().has_value());

    const QuillAIOutcome listed =
        runTask(toolbox.run(QStringLiteral("list_events"), QJsonObject{{"from", "2026-11-27"}, {"to", "2026-11-28"}}));
    EXPECT_FALSE(listed.isError);
    EXPECT_TRUE(listed.content.contains(QStringLiteral("title: Dentist"))) << listed.content.toStdString();
    const QuillAIOutcome carded = runTask(
        toolbox.run(QStringLiteral("add_event"), QJsonObject{{"title", "Wire the money"}, {"start", "2026-11-27T11:00"}}));
    ASSERT_TRUE(carded.effect) << carded.content.toStdString();
    EXPECT_EQ(carded.effect->kind, QuillAIEffect::Kind::event);
    EXPECT_FALSE(s.calendar().fromMessage().has_value()) << "the editor waits for the card's button";
}

// The card names an all-day event's days whole: its last day too.
TEST_F(CalendarWiringTest, TheAssistantsCardNamesEveryDayOfAnAllDayEvent)
{
    const CalendarContext calendar = CalendarContext::current();
    const Date first = calendar.startOfDay(Date::fromDateTime(QDateTime(QDate(2026, 12, 1), QTime(12, 0))));
    CalendarDraft trip = CalendarDraft::newEvent({first, *calendar.addingDays(first, 3)});
    trip.isAllDay = true;
    CalendarItem shown;
    shown.isAllDay = true;
    shown.start = first;
    shown.end = *calendar.addingDays(first, 4);
    EXPECT_EQ(AppAssistant::eventWhen(trip), shown.timeText(calendar)) << "1 to 4 December";
    CalendarDraft day = CalendarDraft::newEvent({first, first});
    day.isAllDay = true;
    EXPECT_TRUE(AppAssistant::eventWhen(day).endsWith(localized("All day"))) << AppAssistant::eventWhen(day).toStdString();
    CalendarDraft two = CalendarDraft::newEvent({first, *calendar.addingDays(first, 1)});
    two.isAllDay = true;
    EXPECT_FALSE(AppAssistant::eventWhen(two).endsWith(localized("All day"))) << "two days are not one";
}

// After the model read mail its event waits on the chat's card; the card's
// button puts it in the editor, where Return cancels. Offered straight, the
// editor doesn't take the keyboard and Return cancels too.
TEST_F(CalendarWiringTest, TheAssistantsEventAfterReadingMailWaitsForTheCardsButton)
{
    auto &s = makeState();
    QuillAISession *session = s.assistant().session();
    QuillAIToolbox &toolbox = session->toolbox();
    const QJsonObject event{{"title", "Wire the money"}, {"start", "2026-11-27T10:00"}};

    const QuillAIOutcome straight = runTask(toolbox.run(QStringLiteral("add_event"), event));
    ASSERT_TRUE(waitUntil([&] { return s.calendar().fromMessage().has_value(); }));
    QList<SheetResult> results;
    s.calendar().presentEventSheet(nullptr, [&](const SheetResult &r) { results.append(r); });
    CalendarEditor *editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->testAttribute(Qt::WA_ShowWithoutActivating)) << "opened on the model's word, it took the keyboard";
    EXPECT_FALSE(editor->confirmButton()->isDefault());
    EXPECT_TRUE(editor->cancelButton()->isDefault());
    editor->reject();
    s.calendar().setFromMessage(std::nullopt);

    putMessages({message()});
    toolbox.readOutsideText = true; // as read_message sets it
    const QuillAIOutcome carded = runTask(toolbox.run(QStringLiteral("add_event"), event));
    EXPECT_FALSE(carded.isError) << carded.content.toStdString();
    ASSERT_TRUE(carded.effect.has_value());
    EXPECT_EQ(carded.effect->kind, QuillAIEffect::Kind::event);
    EXPECT_EQ(carded.effect->text, QStringLiteral("Wire the money"));
    EXPECT_TRUE(carded.effect->when.contains(QStringLiteral("2026"))) << carded.effect->when.toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.calendar().fromMessage().has_value()) << "the editor opened before the card's button";

    // The card's button, as the session runs it.
    ASSERT_TRUE(toolbox.host.openEvent);
    ASSERT_TRUE(toolbox.host.openEvent(event).has_value());
    ASSERT_TRUE(waitUntil([&] { return s.calendar().fromMessage().has_value(); }));
    EXPECT_EQ(s.calendar().fromMessageSource(), AppCalendar::Source::assistantCard);
    s.calendar().presentEventSheet(nullptr, [&](const SheetResult &r) { results.append(r); });
    editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->testAttribute(Qt::WA_ShowWithoutActivating)) << "the user asked for it";
    EXPECT_FALSE(editor->confirmButton()->isDefault());
    // Added with the user's own click: the detail says whose event it is.
    editor->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    ASSERT_TRUE(results.last().eventFinished);
    const CalendarDraft saved = results.last().eventDraft.value<CalendarDraft>();
    const auto found = s.calendar().book().itemsBetween(saved.start.addingSeconds(-1), saved.end.addingSeconds(1));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(s.calendar().writerOf(found.first().eventID), std::optional<QString>(QStringLiteral("QuillAI")));
    EXPECT_FALSE(s.calendar().writerOf(QStringLiteral("another")));

    // The user's own "Add to Calendar…" keeps Add as the default.
    s.calendar().setFromMessage(std::nullopt);
    s.calendar().addFromMessage(QStringLiteral("a/INBOX|7"));
    ASSERT_TRUE(s.calendar().fromMessage().has_value());
    EXPECT_EQ(s.calendar().fromMessageSource(), AppCalendar::Source::user);
}

// What an AI app adds on the user's yes carries its mark: the event in the
// calendar's detail, the note with the app's name.
TEST_F(CalendarWiringTest, WhatAnAIAppAddsIsMarkedAsItsWork)
{
    auto &s = makeState();
    s.startApprovals();
    auto *approvals = s.findChild<MCPApprovals *>();
    ASSERT_TRUE(approvals);
    const Date start = Date::fromDateTime(QDateTime(QDate(2026, 11, 27), QTime(9, 0)));
    MCPRequest::EventWrite event;
    event.title = QStringLiteral("Planted meeting");
    event.start = start;
    event.end = start.addingSeconds(3600);
    runTask(approvals->perform(MCPRequest::make(QStringLiteral("Claude Desktop"), MCPRequest::Event{event})));
    const auto found = s.calendar().book().itemsBetween(start.addingSeconds(-1), start.addingSeconds(3601));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(s.calendar().writerOf(found.first().eventID), std::optional<QString>(QStringLiteral("An AI app")));

    runTask(approvals->perform(MCPRequest::make(QStringLiteral("Claude Desktop"), MCPRequest::Note{{std::nullopt, "Pay now"}})));
    ASSERT_EQ(s.organizer().notes().items().size(), 1);
    EXPECT_EQ(s.organizer().notes().items().first().writtenBy, std::optional<QString>(QStringLiteral("Claude Desktop")));
}
