// Pictures of the calendar for people to look at, light and dark: the day,
// week and month with overlapping and all-day events, the search results,
// the editor with a repeating rule, the event detail, and the invitation
// card in each of its states.

#include "../../calendar/CalendarTestSupport.h"
#include "BodySession.h"
#include "StoreFixture.h"
#include "mail/store/AccountSessions.h"

#include "calendar/CalendarEvents.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/settings/MailPreferences.h"
#include "platform/appearance/DesktopAppearance.h"
#include "StoreCalendarMail.h"
#include "support/Gallery.h"
#include "ui/calendar/CalendarEditor.h"
#include "ui/calendar/CalendarEventDetail.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/calendar/CalendarSearchResults.h"
#include "ui/calendar/CalendarTimeGrid.h"
#include "ui/calendar/InviteCard.h"
#include "mail/store/ActionWrites.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

namespace qb::test {
namespace {

// Builds a mail store, an appearance and three local calendars in a test folder, fills them with
// events of the current week and renders calendar widgets to picture files. Every test runs once
// light and once dark, chosen by the parameter. screen() returns a calendar not yet shown, so a
// test can set its date first; the event loop then runs so that layouts settle, and shoot() writes
// the picture and checks its size. The invitation test also feeds calendar attachments through the
// mail session. TearDown() undoes the appearance before the base class clears its store.
class CalendarGallery : public StoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The base comes first because the store, the preferences and the folder used below belong
        // to it.
        StoreTest::SetUp();
        makeStore();
        standardAccounts();
        store->sessions().put(QStringLiteral("a"), session);
        store->writes().writePacer().persistDelays = {};
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(light() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        // The palette choices are one object shared by the whole process, so they must be set to
        // the test's scheme before a widget is painted.
        PaletteChoices::current().update(*prefs, light() ? ColorScheme::light : ColorScheme::dark);
        // Shared between the fixture and the book: tests also use the store directly, to create
        // calendars here and to build the invitations' events.
        calendars = std::make_shared<LocalCalendarStore>(root() + QStringLiteral("/calendars"));
        work = calendars->createCalendar(QStringLiteral("Work"), StoreColor{0.11, 0.68, 0.97}, QStringLiteral("local"));
        home = calendars->createCalendar(QStringLiteral("Home"), StoreColor{0.39, 0.85, 0.22}, QStringLiteral("local"));
        family = calendars->createCalendar(QStringLiteral("Family"), StoreColor{1.0, 0.58, 0.0}, QStringLiteral("local"));
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/calendar-defaults.json"));
        book = std::make_unique<CalendarBook>(calendars, *defaults);
        // Comes before fill(), which saves into the calendars just created.
        book->refreshAccess();
        fill();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        // The controller was given a plain pointer to the desktop appearance, so it has to go
        // first.
        controller.reset();
        desktop.reset();
        StoreTest::TearDown();
    }
    bool light() const { return GetParam(); }
    // The scheme is part of the name, as in calendar-week-light, so the two runs don't write over
    // each other. A file of 3,000 bytes or less counts as a failed picture.
    void shoot(QWidget *w, const QString &base)
    {
        const QString path = renderToGallery(w, QStringLiteral("calendar-") + base + (light() ? "-light" : "-dark"));
        EXPECT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 3000);
    }

    // Counts from the start of the current week: dayAt(1, 10.5) is its second day at 10:30, and
    // dayAt(8, 9) the second day of the next week at 9:00. The pictures therefore show events
    // around today whenever they are made.
    Date dayAt(int offset, double hour) const
    {
        const CalendarContext c = CalendarContext::current();
        const Date monday = calendarSpan::startOfWeek(Date::now(), c);
        return c.addingDays(monday, offset)->addingSeconds(hour * 3600);
    }

    // A failed save puts the book's own message in the test's output. As the assertion ends this
    // helper only, the rest of fill() still runs.
    void add(const QString &calendar, const QString &title, Date start, double minutes, bool allDay = false, CalendarRepeat repeat = CalendarRepeat::never,
             const QString &location = {})
    {
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(minutes * 60)});
        d.title = title;
        d.calendarID = calendar;
        d.isAllDay = allDay;
        d.repeatRule = repeat;
        d.location = location;
        d.alert = 900;
        ASSERT_TRUE(book->save(d, false)) << book->failure().value_or(QString()).toStdString();
    }

    void fill()
    {
        add(work, QStringLiteral("Standup"), dayAt(0, 9.5), 15, false, CalendarRepeat::weekdays);
        // The second day is the crowded one: 10:00 to 11:30, 10:30 to 11:30, 11:00 to 11:45 and
        // the call from 10:00 to 10:30. Three run at once from 11:00, and the one at 10:30 can
        // take the place the call leaves.
        add(work, QStringLiteral("Roadmap review"), dayAt(1, 10), 90, false, CalendarRepeat::never, QStringLiteral("https://meet.google.com/abc-defg-hij"));
        add(work, QStringLiteral("Design critique"), dayAt(1, 10.5), 60, false, CalendarRepeat::never, QStringLiteral("Room 4"));
        add(home, QStringLiteral("Dentist"), dayAt(1, 11), 45);
        // Starts with the review: the two share the morning side by side.
        add(family, QStringLiteral("School call"), dayAt(1, 10), 30);
        add(work, QStringLiteral("1:1 with Maya"), dayAt(2, 14), 30);
        add(family, QStringLiteral("Swim lesson"), dayAt(3, 17), 60, false, CalendarRepeat::weekly);
        add(work, QStringLiteral("Quarterly planning"), dayAt(4, 13), 180, false, CalendarRepeat::never, QStringLiteral("Main hall"));
        add(home, QStringLiteral("Lunch with Sam"), dayAt(4, 12), 60);
        add(family, QStringLiteral("Conference trip"), dayAt(2, 0), 0, true);
        // Made by hand because its end is another day, where add() takes a length in minutes. With
        // the end day counted in, the bar covers three days.
        book->save([&] {
            CalendarDraft d = CalendarDraft::newEvent({dayAt(2, 0), dayAt(4, 0)});
            d.title = QStringLiteral("Berlin offsite");
            d.calendarID = work;
            d.isAllDay = true;
            return d;
        }(), false);
        add(home, QStringLiteral("Mum's birthday"), dayAt(5, 0), 0, true, CalendarRepeat::yearly);
        // Five short errands on one day of the following week, starting hourly from 9:00 to 13:00,
        // give the month a full cell. Even ones go to work and odd ones to home.
        for (int i = 0; i < 5; ++i)
            add(i % 2 ? home : work, QStringLiteral("Errand %1").arg(i + 1), dayAt(8, 9 + i), 30);
    }

    // The span is stored before the screen is built, as that is where the screen takes its first
    // view from. No fixed clock is set in the hooks, in keeping with events placed around the real
    // date.
    std::unique_ptr<CalendarScreen> screen(const QString &span)
    {
        defaults->set(QString::fromLatin1(CalendarScreenModel::spanKey), span);
        CalendarHooks hooks;
        auto s = std::make_unique<CalendarScreen>(*book, *defaults, hooks);
        s->setEditorWindowed(false);
        // As in the main window at its first size (1120 by 720, less the rail).
        s->resize(1042, 720);
        return s;
    }

    // The grid scrolled to the morning, where the overlapping events are,
    // whatever the hour the pictures are made at.
    static void showMorning(CalendarScreen *s)
    {
        // Pending layout must run first: a scroll bar whose range isn't set yet would clamp the
        // value.
        QApplication::processEvents();
        // The hours are 64 points tall, so 9 * 64 = 576 brings 9:00 to the top.
        if (auto *scroll = s->timeGrid()->findChild<QScrollArea *>())
            scroll->verticalScrollBar()->setValue(9 * 64);
        QApplication::processEvents();
    }

    std::shared_ptr<BodySession> session = std::make_shared<BodySession>();
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
    std::shared_ptr<LocalCalendarStore> calendars;
    std::unique_ptr<UserDefaults> defaults;
    // Declared after the calendars and the defaults it is built on, so it is destroyed before
    // them.
    std::unique_ptr<CalendarBook> book;
    // The identifiers of the calendars, which also name their folders on disk.
    QString work, home, family;
};

TEST_P(CalendarGallery, WeekDayAndMonth)
{
    auto week = screen(QStringLiteral("week"));
    week->show();
    showMorning(week.get());
    shoot(week.get(), QStringLiteral("week"));
    for (const auto &i : book->items())
        if (i.title == QLatin1String("Roadmap review"))
            week->model()->select(i);
    // The detail takes room from the grid, so the morning is scrolled to again after the layout
    // has changed.
    showMorning(week.get());
    shoot(week.get(), QStringLiteral("week-with-detail"));
    auto day = screen(QStringLiteral("day"));
    // The day with the overlapping events; set before showing, so that the first layout is already
    // the right one.
    day->model()->setDate(dayAt(1, 12));
    day->show();
    showMorning(day.get());
    shoot(day.get(), QStringLiteral("day"));
    auto month = screen(QStringLiteral("month"));
    month->show();
    QApplication::processEvents();
    shoot(month.get(), QStringLiteral("month"));
    auto agenda = screen(QStringLiteral("agenda"));
    agenda->model()->setDate(dayAt(0, 12));
    agenda->show();
    QApplication::processEvents();
    shoot(agenda.get(), QStringLiteral("agenda-view"));
    for (const auto &i : book->items())
        if (i.title == QLatin1String("Design critique"))
            agenda->model()->select(i);
    QApplication::processEvents();
    shoot(agenda.get(), QStringLiteral("agenda-view-with-detail"));
    // The narrowest window: 960 wide less the rail, 560 high.
    auto narrow = screen(QStringLiteral("week"));
    narrow->resize(882, 560);
    narrow->show();
    showMorning(narrow.get());
    // Qt won't make a widget smaller than its minimum size, so a width above 882 here would mean
    // that some part of the screen refuses to shrink.
    EXPECT_EQ(narrow->width(), 882) << "the calendar is wider than the narrowest window";
    shoot(narrow.get(), QStringLiteral("week-narrowest"));
}

// The line naming calendar files that didn't read, under the toolbar.
TEST_P(CalendarGallery, WeekWithFilesThatDidntRead)
{
    // Written into the calendar's folder behind the book's back, so the book has to come across
    // the file by itself.
    QFile f(root() + QStringLiteral("/calendars/") + work + QStringLiteral("/3F2504E0-4F89-11D3-9A0C-0305E82C3301.ics"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text stops inside the event with neither block closed, so it can't be read as a
    // calendar.
    f.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:cut short");
    f.close();
    ASSERT_TRUE(waitUntil([&] { return !book->unreadableFiles().isEmpty(); }, 20s));
    // Built after the wait, so the line about unreadable files has something to name from the
    // start.
    auto week = screen(QStringLiteral("week"));
    week->show();
    QApplication::processEvents();
    shoot(week.get(), QStringLiteral("week-unreadable-files"));
}

// A calendar whose name and colour didn't read, beside a file whose events didn't.
TEST_P(CalendarGallery, WeekWithACalendarWhoseSettingsDidntRead)
{
    const QString folder = root() + QStringLiteral("/calendars/") + work;
    QFile meta(folder + QStringLiteral("/calendar.json"));
    // Truncating replaces the settings the calendar was created with, and the JSON written next
    // breaks off before its value.
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly | QIODevice::Truncate));
    meta.write("{ \"title\": ");
    meta.close();
    QFile f(folder + QStringLiteral("/3F2504E0-4F89-11D3-9A0C-0305E82C3301.ics"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:cut short");
    f.close();
    // The settings and the event file are counted separately and may be noticed one after the
    // other, so the wait is for both.
    ASSERT_TRUE(waitUntil([&] { return book->unreadableFiles().size() == 2; }, 20s));
    auto week = screen(QStringLiteral("week"));
    week->show();
    QApplication::processEvents();
    shoot(week.get(), QStringLiteral("week-unreadable-settings"));
}

TEST_P(CalendarGallery, AgendaOfASearch)
{
    auto s = screen(QStringLiteral("week"));
    // Without a pause the search starts as soon as the query is set.
    s->searchResults()->setPause(std::chrono::milliseconds(0));
    // The spy is in place before the query, or a quick search could finish unseen and the wait
    // would run out.
    QSignalSpy searched(s->searchResults(), &CalendarSearchResults::searched);
    s->show();
    // A single letter found in many of the titles from fill(), for a long list of results.
    s->model()->setQuery(QStringLiteral("e"));
    ASSERT_TRUE(waitUntil([&] { return searched.count() > 0; }, 10s));
    QApplication::processEvents();
    shoot(s.get(), QStringLiteral("search"));
}

TEST_P(CalendarGallery, EditorWithARepeatingRule)
{
    CalendarDraft d = CalendarDraft::newEvent({dayAt(2, 15), dayAt(2, 16)});
    d.title = QStringLiteral("Team retro");
    d.location = QStringLiteral("Room 2");
    d.repeatRule = CalendarRepeat::biweekly;
    // An end date some eight weeks on gives the editor's repeat end something to show. The draft
    // is never saved; the editor works from it as it stands.
    d.repeatEnd = dayAt(60, 0);
    d.alert = 600;
    d.notes = QStringLiteral("Bring the sticky notes.");
    auto *model = new CalendarEditorModel(*book, d, {}, std::nullopt);
    CalendarEditor editor(model);
    // The editor takes the model in its constructor, and parenting hands over ownership: the model
    // is deleted with the editor's children, after the editor's own destructor has run.
    model->setParent(&editor);
    editor.resize(460, 760);
    shoot(&editor, QStringLiteral("editor"));
}

TEST_P(CalendarGallery, EventDetail)
{
    // Loads the seven days from the week's start, so the loop below finds the event whatever range
    // was loaded before.
    book->load({dayAt(0, 0), dayAt(7, 0)}, true);
    CalendarItem item;
    for (const auto &i : book->items())
        if (i.title == QLatin1String("Design critique"))
            item = i;
    // People and notes are put on this copy only; the booked event has none of them.
    item.notes = QStringLiteral("Mockups are in the shared folder. Bring questions about the onboarding flow.");
    item.organizer = CalendarPerson{QStringLiteral("Olga Organizer"), QStringLiteral("olga@example.org"), CalendarPerson::Status::accepted, false};
    // Three different answers, and a last guest who has an address but no name.
    item.attendees = {CalendarPerson{QStringLiteral("Ann Example"), QStringLiteral("ann@example.com"), CalendarPerson::Status::accepted, true},
                      CalendarPerson{QStringLiteral("Bob"), QStringLiteral("bob@example.com"), CalendarPerson::Status::tentative, false},
                      CalendarPerson{{}, QStringLiteral("carol@example.com"), CalendarPerson::Status::pending, false}};
    item.myStatus = CalendarPerson::Status::accepted;
    auto *model = new CalendarEventDetailModel(*book, item, {});
    CalendarEventDetail detail(model);
    model->setParent(&detail);
    detail.resize(320, 700);
    shoot(&detail, QStringLiteral("detail"));
    // The same event as the assistant's.
    CalendarEventDetailModel::Actions actions;
    // Gives the same writer for any event it is asked about, so this one is shown as added by the
    // assistant.
    actions.writer = [](const QString &) { return std::optional<QString>(QStringLiteral("QuillAI")); };
    auto *theirs = new CalendarEventDetailModel(*book, item, actions);
    CalendarEventDetail marked(theirs);
    theirs->setParent(&marked);
    marked.resize(320, 700);
    shoot(&marked, QStringLiteral("detail-added-by-the-assistant"));
}

TEST_P(CalendarGallery, InvitationCardInEachState)
{
    CalendarInvites invites;
    CalendarAdditions additions(*defaults);
    InviteAnswers answers(*defaults);
    CalendarEvents events(*calendars, *defaults);
    // The context holds pointers to the objects above. They are declared before the page, so the
    // cards, which are the page's children, are gone before them.
    InviteCardContext context{&invites, &additions, &answers, book.get(), &events, [] { return false; }, {}, {}, {}, QStringLiteral("Quillbox")};
    // The new one is another event: an answer to the same event would show on it too.
    auto invitation = [&](int sequence, const QString &method, const QString &status, const QString &uid = QStringLiteral("gallery-1")) {
        const QDateTime start = dayAt(3, 10).toDateTime();
        // Calendar files end their lines with a carriage return and a line feed, hence the join.
        // Cards that share a UID speak of the same event, and a higher SEQUENCE marks the later
        // word on it.
        return QStringList{"BEGIN:VCALENDAR", "METHOD:" + method, "BEGIN:VEVENT", "UID:" + uid, "SEQUENCE:" + QString::number(sequence),
                           "DTSTART:" + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")), "DTEND:" + start.addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")),
                           "SUMMARY:Roadmap review", "STATUS:" + status, "RRULE:FREQ=WEEKLY;BYDAY=TH;COUNT=6", "ORGANIZER;CN=Olga Organizer:mailto:olga@example.org",
                           "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com", "LOCATION:Room 4 - https://zoom.us/j/123456", "END:VEVENT", "END:VCALENDAR"}
            .join(QStringLiteral("\r\n"))
            .toUtf8();
    };
    QWidget page;
    page.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    QList<InviteCard *> cards;
    auto card = [&](quint32 uid, const QByteArray &bytes) {
        // The key is the folder, the message's number and the attachment's part. The part must
        // match the "2" in the attachment below, or the card would ask for data that isn't there.
        session->attachmentData[QStringLiteral("INBOX|%1|2").arg(uid)] = bytes;
        auto m = makeMessage(QStringLiteral("a/INBOX"), uid, QStringLiteral("a"), 0, [](MailMessageFields &f) {
            f.isBodyLoaded = true;
            f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar"), std::nullopt, 500}};
            // The recipient is the attendee named in the invitation, so the card has someone to
            // answer for.
            f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
        });
        put({m});
        auto *c = new InviteCard(context, calendarMail(*store), m, &page);
        // Loading is run to its end here, so a card's state is settled before the next message
        // changes the answers or the calendar.
        runTask(c->model()->load());
        cards.append(c);
        column->addWidget(c);
        return c;
    };
    card(1, invitation(0, QStringLiteral("REQUEST"), QStringLiteral("CONFIRMED"), QStringLiteral("gallery-new"))); // new
    InviteCard *accepted = card(2, invitation(0, QStringLiteral("REQUEST"), QStringLiteral("CONFIRMED")));
    // Answering and adding must come before the next two cards: those carry the same UID, and show
    // as changed and cancelled against the copy added here.
    runTask(accepted->model()->answer(InviteReply::Answer::yes, false));
    runTask(accepted->model()->addToCalendar());
    card(3, invitation(1, QStringLiteral("PUBLISH"), QStringLiteral("CONFIRMED")));                 // changed since added
    card(4, invitation(2, QStringLiteral("CANCEL"), QStringLiteral("CANCELLED")));                  // cancelled
    // Set after four cards have loaded, so that it touches the fifth download alone. It is cleared
    // again before the narrow card.
    session->attachmentBreaks = {0, 0, 0};
    card(5, invitation(0, QStringLiteral("REQUEST"), QStringLiteral("CONFIRMED")));                 // failed download
    column->addStretch(1);
    page.resize(760, 720);
    shoot(&page, QStringLiteral("invitation-cards"));

    // In a narrow reading pane the buttons go under the details.
    QWidget narrow;
    narrow.setAutoFillBackground(true);
    auto *one = new QVBoxLayout(&narrow);
    one->setContentsMargins(20, 20, 20, 20);
    session->attachmentBreaks.clear();
    // A UID of its own, since the answer given above would otherwise show here and the card
    // wouldn't be waiting for one.
    session->attachmentData[QStringLiteral("INBOX|6|2")] = invitation(0, QStringLiteral("REQUEST"), QStringLiteral("CONFIRMED"), QStringLiteral("gallery-narrow"));
    auto m = makeMessage(QStringLiteral("a/INBOX"), 6, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.isBodyLoaded = true;
        f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar"), std::nullopt, 500}};
        f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
    });
    put({m});
    auto *small = new InviteCard(context, calendarMail(*store), m, &narrow);
    runTask(small->model()->load());
    one->addWidget(small);
    one->addStretch(1);
    narrow.resize(440, 260);
    narrow.show();
    // The layout settles through events, so they are processed at each try. 440 points less two
    // margins of 20 leave 400, which is the most the card may ask for.
    ASSERT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        return small->buttonTitles().contains(QStringLiteral("Yes")) && small->width() < 640 && small->sizeHint().width() <= 400;
    }));
    shoot(&narrow, QStringLiteral("invitation-card-narrow"));

    // In the reading pane of a 1,500 px window (815 px less the
    // conversation's and the message's margins), and at the pane's least:
    // the widest card, with an answer to give and an updated event to add.
    for (const int width : {700, 330}) {
        QWidget pane;
        pane.setAutoFillBackground(true);
        auto *inside = new QVBoxLayout(&pane);
        inside->setContentsMargins(0, 0, 0, 0);
        // Each width has its own message number, and so its own attachment key.
        const quint32 uid = width == 700 ? 7 : 8;
        // The UID answered and added above with a higher sequence than the cancellation's 2, which
        // makes the card offer the updated event.
        session->attachmentData[QStringLiteral("INBOX|%1|2").arg(uid)] = invitation(3, QStringLiteral("REQUEST"), QStringLiteral("CONFIRMED")); // after the cancellation
        auto pm = makeMessage(QStringLiteral("a/INBOX"), uid, QStringLiteral("a"), 0, [](MailMessageFields &f) {
            f.isBodyLoaded = true;
            f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("invite.ics"), QStringLiteral("text/calendar"), std::nullopt, 500}};
            f.to = {MailAddress({}, QStringLiteral("ann@example.com"))};
        });
        put({pm});
        auto *wide = new InviteCard(context, calendarMail(*store), pm, &pane);
        runTask(wide->model()->load());
        inside->addWidget(wide);
        inside->addStretch(1);
        // The narrow pane is taller, 260 against 150, because its buttons go under the details.
        pane.resize(width, width == 700 ? 150 : 260);
        pane.show();
        ASSERT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            if (!wide->buttonTitles().contains(QStringLiteral("Add Updated Event")) || wide->width() > width)
                return false;
            // A card can fit the pane while a button sticks out of it, so every visible button's
            // rectangle is mapped into the card and must lie wholly inside. Hidden buttons are
            // passed over, as their places mean nothing.
            for (QPushButton *b : wide->findChildren<QPushButton *>())
                if (b->isVisibleTo(wide) && !wide->rect().contains(QRect(b->mapTo(wide, QPoint(0, 0)), b->size())))
                    return false;
            return true;
        })) << width;
        shoot(&pane, QStringLiteral("invitation-card-pane-%1").arg(width));
    }
}

// The names make the runs read as WeekDayAndMonth/light and WeekDayAndMonth/dark; true stands for
// light, as in light().
INSTANTIATE_TEST_SUITE_P(Appearances, CalendarGallery, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "light" : "dark"); });

} // namespace
} // namespace qb::test
