// The organiser in the application: keeping a message's text, reminders
// from messages that are asked for and go to the desktop's task list (or,
// where no task-list service runs, are kept and told at their time, at
// start and after a sleep), the to-dos moved there at launch, the assistant
// writing in the real notes, and the notes written at quit.
#include "AppTestSupport.h"

#include "ai/assistant/QuillAISession.h"
#include "ai/assistant/QuillAIToolbox.h"
#include "mail/settings/MailPreferences.h"
#include "app/AppAssistant.h"
#include "app/AppOrganizer.h"
#include "organizer/Organizer.h"
#include "organizer/ReminderClock.h"
#include "ui/kit/ToolButtons.h"
#include "ui/notch/DesktopNoteWindow.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/organizer/NotesScreen.h"
#include "ui/organizer/OrganizerViews.h"
#include "ui/organizer/ReminderSheet.h"
#include "ui/web/MessageContextActions.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <mutex>

using namespace qb;
using namespace qb::test;

namespace organizerwiring {

// The desktop's task list, as the state's reminders reach it (on their own
// thread): what it was given, and whether it lets us in.
class RecordingTaskList : public ReminderStore {
public:
    struct Shared {
        mutable std::mutex lock;
        QList<StoreReminder> saved;
        bool refuses = false;
        QList<StoreReminder> taken() const
        {
            std::lock_guard<std::mutex> held(lock);
            return saved;
        }
    };
    explicit RecordingTaskList(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    QString name() const override { return QStringLiteral("recording"); }
    Authorization authorization() const override
    {
        std::lock_guard<std::mutex> held(m_shared->lock);
        return m_shared->refuses ? Authorization::denied : Authorization::fullAccess;
    }
    bool requestFullAccess() override { return authorization() == Authorization::fullAccess; }
    std::optional<StoreTaskList> defaultList() override { return StoreTaskList{QStringLiteral("l1"), QStringLiteral("Errands")}; }
    QString save(const StoreReminder &reminder, const QString &) override
    {
        std::lock_guard<std::mutex> held(m_shared->lock);
        m_shared->saved.append(reminder);
        return QString::number(m_shared->saved.size());
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace organizerwiring

namespace {

using organizerwiring::RecordingTaskList;

class OrganizerWiringTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Where a test gives no task list: as on a desktop without the
        // service, never the machine's Evolution.
        qputenv("QUILLBOX_CALENDAR_STORE", "local");
    }
    // The state's reminders go to a task list of the test's.
    std::shared_ptr<RecordingTaskList::Shared> useTaskList()
    {
        auto shared = std::make_shared<RecordingTaskList::Shared>();
        reminderStore = [shared] { return std::make_unique<RecordingTaskList>(shared); };
        return shared;
    }
    // The sheet the state put up, once it shows.
    ReminderSheet *sheet()
    {
        ReminderSheet *found = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *s = qobject_cast<ReminderSheet *>(w); s && s->isVisible())
                    found = s;
            return found != nullptr;
        });
        return found;
    }
    MailMessage message()
    {
        MailMessageFields f(QStringLiteral("a/INBOX|7"), QStringLiteral("a1"));
        f.folderID = QStringLiteral("a/INBOX");
        f.subject = QStringLiteral("Contract");
        f.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
        f.messageID = QStringLiteral("<c@example.com>");
        return MailMessage(std::move(f));
    }
    static TodoItem due(const QString &title)
    {
        TodoItem t = TodoItem::make(Date(0));
        t.title = title;
        t.dueAt = Date(10); // long past
        return t;
    }
};

} // namespace

TEST_F(OrganizerWiringTest, KeptTextBecomesASelectedNoteOrTemplateAndIsToldOnce)
{
    auto &s = makeState();
    s.organizing().keep(QStringLiteral("  Call the office\nabout Friday\n"), Keepsake::note, QStringLiteral("m1"));
    ASSERT_EQ(s.organizer().notes().items().size(), 1);
    const Note note = s.organizer().notes().items().first();
    EXPECT_EQ(note.text, QStringLiteral("Call the office\nabout Friday"));
    EXPECT_EQ(s.organizer().notes().selectedID(), note.id);
    s.organizing().keep(QStringLiteral("Dear team,\nthanks"), Keepsake::template_, std::nullopt);
    ASSERT_EQ(s.organizer().templates().items().size(), 1);
    EXPECT_EQ(s.organizer().templates().items().first().body, QStringLiteral("Dear team,\nthanks"));
    EXPECT_EQ(s.organizer().templates().items().first().title(), QStringLiteral("Dear team,"));
    s.organizing().keep(QStringLiteral(" \n "), Keepsake::note, std::nullopt);
    EXPECT_EQ(notices, (QStringList{"Added to Notes", "Saved as Template"}));
}

TEST_F(OrganizerWiringTest, AddingAMessageToRemindersAsksWhenAndKeepsAToDo)
{
    auto &s = makeState();
    putMessages({message()});
    s.organizing().addToReminders(QStringLiteral("gone"));
    EXPECT_TRUE(s.organizer().todos().items().isEmpty()) << "a message no longer stored: nothing";
    s.organizing().addToReminders(QStringLiteral("a/INBOX|7"));
    ReminderSheet *asked = sheet();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->draft().title, QStringLiteral("Contract"));
    ASSERT_TRUE(asked->labelBox()) << "the \"Tasks\" label the message gets is said";
    EXPECT_EQ(asked->labelBox()->isChecked(), s.preferences().labelsReminderTasks());
    // No task list service here: the sheet says the reminder stays Quillbox's own.
    ASSERT_TRUE(waitUntil([&] { return asked->destinationLine()->isVisibleTo(asked); }, 20s));
    EXPECT_TRUE(asked->destinationLine()->text().startsWith(QStringLiteral("No task list service runs on this desktop")))
        << asked->destinationLine()->text().toStdString();
    asked->when()->setDateTime(QDateTime::fromSecsSinceEpoch(2'000'000'000));
    asked->accept();
    ASSERT_TRUE(waitUntil([&] { return s.organizer().todos().items().size() == 1; }, 20s));
    const TodoItem t = s.organizer().todos().items().first();
    EXPECT_EQ(t.title, QStringLiteral("Contract"));
    EXPECT_EQ(t.dueAt, Date::fromSecondsSince1970(2'000'000'000));
    ASSERT_TRUE(t.message.has_value());
    EXPECT_EQ(t.message->appID, QStringLiteral("a/INBOX|7"));
    EXPECT_TRUE(t.notes.endsWith(QStringLiteral("quillbox://message?mid=%3Cc%40example.com%3E")));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), QStringLiteral("Added to Reminders (To-dos)"));

    // Kept from a selection: its first line is the title; a plain to-do when told so.
    s.organizing().keep(QStringLiteral("Call Bob\nabout it"), Keepsake::reminder, QStringLiteral("a/INBOX|7"));
    ReminderSheet *second = sheet();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->draft().title, QStringLiteral("Call Bob"));
    second->remindBox()->setChecked(false);
    second->accept();
    ASSERT_TRUE(waitUntil([&] { return s.organizer().todos().items().size() == 2; }, 20s));
    EXPECT_FALSE(s.organizer().todos().items().last().dueAt.has_value());
}

// The reminder sheet goes over the window it was asked from (a message's
// own window in front of the main one), by a key as by a selection's menu.
TEST_F(OrganizerWiringTest, TheReminderSheetGoesOverTheWindowItWasAskedFrom)
{
    auto &s = makeState();
    putMessages({message()});
    QWidget messageWindow;
    messageWindow.resize(500, 400);
    messageWindow.show();
    QApplication::setActiveWindow(&messageWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&messageWindow));
    const std::function<void()> asks[] = {
        [&] { s.organizing().addToReminders(QStringLiteral("a/INBOX|7")); },
        [&] { s.organizing().keep(QStringLiteral("Call Bob"), Keepsake::reminder, QStringLiteral("a/INBOX|7")); },
    };
    for (const auto &ask : asks) {
        ask();
        ReminderSheet *asked = sheet();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->parentWidget(), &messageWindow);
        QPointer<ReminderSheet> gone(asked);
        asked->reject();
        ASSERT_TRUE(waitUntil([&] { return !gone || !gone->isVisible(); }));
        QApplication::setActiveWindow(&messageWindow);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&messageWindow));
    }
}

// With the keyboard in a message's web view, and no task-list service (the
// sheet grows to say where the reminder goes): the sheet stands centred over
// the window it was asked from after its last resize, by the key and by the
// list's menu alike.
TEST_F(OrganizerWiringTest, TheReminderSheetStandsOverItsWindowWithTheKeyboardInAWebView)
{
    auto &s = makeState();
    putMessages({message()});
    QWidget messageWindow;
    messageWindow.setGeometry(140, 90, 900, 640);
    auto *column = new QVBoxLayout(&messageWindow);
    auto *web = new QWebEngineView(&messageWindow);
    column->addWidget(web);
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    web->setHtml(QStringLiteral("<p>Please sign the contract by Friday.</p>"));
    messageWindow.show();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }, 20s));
    const std::function<void()> asks[] = {
        [&] { s.organizing().addToReminders(QStringLiteral("a/INBOX|7")); },
        [&] { s.organizing().keep(QStringLiteral("Sign the contract"), Keepsake::reminder, QStringLiteral("a/INBOX|7")); },
    };
    for (const auto &ask : asks) {
        QApplication::setActiveWindow(&messageWindow);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&messageWindow));
        QWidget *page = web->focusProxy() ? web->focusProxy() : web;
        page->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && web->isAncestorOf(QApplication::focusWidget()); }))
            << "the keyboard is in the web view";
        ask();
        ReminderSheet *asked = sheet();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->parentWidget(), &messageWindow);
        ASSERT_TRUE(waitUntil([&] { return asked->destinationLine()->isVisibleTo(asked); }, 20s));
        EXPECT_TRUE(asked->destinationLine()->text().startsWith(QStringLiteral("No task list service runs on this desktop")));
        waitPastPostedEvents();
        const QPoint off = asked->frameGeometry().center() - messageWindow.frameGeometry().center();
        EXPECT_LE(off.manhattanLength(), 2) << "sheet at " << asked->frameGeometry().x() << "," << asked->frameGeometry().y() << " "
                                            << asked->frameGeometry().width() << "x" << asked->frameGeometry().height();
        QPointer<ReminderSheet> gone(asked);
        asked->reject();
        ASSERT_TRUE(waitUntil([&] { return !gone || !gone->isVisible(); }));
    }
}

// Where the desktop's task lists are, a reminder from a message goes to the
// default list with the message's link; the to-dos waiting there from
// before move in at launch (the done ones are dropped) and after a reminder
// is added, and say so; a task list that keeps us out is said on the error
// line, with no label and nothing moved.
TEST_F(OrganizerWiringTest, RemindersGoToTheDesktopsTaskListAndTheWaitingToDosMoveThere)
{
    auto list = useTaskList();
    auto &d = makeDelegate();
    AppState &s = d.appState();
    auto &todos = s.organizer().todos();
    TodoItem waiting = TodoItem::make(Date(0));
    waiting.title = QStringLiteral("Waiting");
    TodoItem done = TodoItem::make(Date(0));
    done.title = QStringLiteral("Done already");
    done.isDone = true;
    todos.put(waiting);
    todos.put(done);
    d.launch();
    ASSERT_TRUE(waitUntil([&] { return todos.items().isEmpty(); }, 20s)) << "moved at launch";
    ASSERT_EQ(list->taken().size(), 1);
    EXPECT_EQ(list->taken().first().title, QStringLiteral("Waiting"));
    ASSERT_TRUE(waitUntil([&] { return notices.contains(QStringLiteral("Your to-do from Quillbox is in the desktop's task list now.")); }));

    putMessages({message()});
    s.organizing().addToReminders(QStringLiteral("a/INBOX|7"));
    ReminderSheet *asked = sheet();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(waitUntil([&] { return asked->destinationLine()->isVisibleTo(asked); }, 20s));
    EXPECT_EQ(asked->destinationLine()->text(), QString::fromUtf8("Goes to your task list “Errands”."));
    asked->accept();
    ASSERT_TRUE(waitUntil([&] { return list->taken().size() == 2; }, 20s));
    const StoreReminder added = list->taken().last();
    EXPECT_EQ(added.title, QStringLiteral("Contract"));
    ASSERT_TRUE(added.url.has_value());
    EXPECT_EQ(added.url->scheme(), QStringLiteral("quillbox"));
    EXPECT_TRUE(added.url->query(QUrl::FullyEncoded).contains(QStringLiteral("id=a%2FINBOX%7C7"))) << added.url->toString().toStdString();
    EXPECT_TRUE(added.notes.endsWith(QStringLiteral("quillbox://message?mid=%3Cc%40example.com%3E")));
    EXPECT_TRUE(added.alarm) << "the time the sheet asked for";
    ASSERT_TRUE(waitUntil([&] { return notices.last() == QStringLiteral("Added to Reminders (Errands)"); }));
    EXPECT_TRUE(todos.items().isEmpty()) << "in the task list, not kept as a to-do";

    // Kept out: the error line says so; nothing else happens.
    {
        std::lock_guard<std::mutex> held(list->lock);
        list->refuses = true;
    }
    todos.put(waiting);
    s.organizing().keep(QStringLiteral("Call Bob"), Keepsake::reminder, QStringLiteral("a/INBOX|7"));
    ReminderSheet *kept = sheet();
    ASSERT_TRUE(kept);
    ASSERT_TRUE(waitUntil([&] { return kept->destinationLine()->isVisibleTo(kept); }, 20s));
    EXPECT_TRUE(kept->destinationLine()->text().startsWith(QStringLiteral("Task list access is off.")));
    kept->accept();
    ASSERT_TRUE(waitUntil([&] { return s.mailStore().notices().lastError().has_value(); }, 20s));
    EXPECT_EQ(*s.mailStore().notices().lastError(),
              QStringLiteral("Task list access is off. Let Quillbox reach Evolution Data Server in your desktop's app permissions."));
    EXPECT_EQ(list->taken().size(), 2);
    EXPECT_EQ(todos.items().size(), 1) << "the waiting to-do stays";
}

// The note view's Add to Desktop pins the note there; the desktop note
// opens it in the window, and deleting the note takes it off the desktop.
TEST_F(OrganizerWiringTest, ANotePinsToTheDesktopOpensFromThereAndLeavesWithIt)
{
    auto &s = makeState();
    ASSERT_TRUE(s.desktopNotes());
    const Note note = Note::make(QStringLiteral("Groceries\nmilk, eggs"));
    s.organizer().notes().put(note);
    s.organizer().notes().setSelectedID(note.id);
    QWidget host;
    auto *detail = qobject_cast<NoteDetailColumn *>(s.organizing().makeView(FrameViews::Slot::detail, Screen::notes, &host));
    ASSERT_TRUE(detail);
    ToolButton *pin = nullptr;
    for (auto *b : detail->findChildren<ToolButton *>())
        if (b->accessibleName() == QStringLiteral("Add to Desktop"))
            pin = b;
    ASSERT_TRUE(pin);
    pin->click();
    pin->click(); // already there: brought forward, not doubled
    ASSERT_EQ(s.desktopNotes()->board().notes.size(), 1);
    const DesktopNote pinned = s.desktopNotes()->board().notes.first();
    EXPECT_EQ(pinned.noteID, note.id);
    EXPECT_EQ(pinned.subject, QStringLiteral("Groceries"));
    s.organizer().notes().setSelectedID(std::nullopt);
    s.desktopNotes()->open(pinned.id);
    EXPECT_EQ(s.organizer().notes().selectedID(), note.id);
    detail->deleteShown();
    EXPECT_TRUE(s.desktopNotes()->board().notes.isEmpty());
}

// A pinned note's card shows the note as it stands in the notes, after an
// edit and after the next start; once the note is gone, what was pinned.
TEST_F(OrganizerWiringTest, APinnedNotesCardShowsItsCurrentWordsAlsoAfterARestart)
{
    Note note = Note::make(QStringLiteral("Groceries\nmilk, eggs"), Date(1000));
    {
        auto &s = makeState();
        s.organizer().notes().put(note);
        s.organizing().views().hooks().pinNote(note);
        ASSERT_EQ(s.desktopNotes()->board().notes.size(), 1);
        DesktopNoteWindow *card = s.desktopNotes()->window(s.desktopNotes()->board().notes.first().id);
        ASSERT_TRUE(card);
        note.text = QStringLiteral("Market\nbread, cheese");
        note.updatedAt = Date(2000);
        s.organizer().notes().put(note);
        EXPECT_EQ(card->title(), QStringLiteral("Market"));
        EXPECT_EQ(card->preview(), QStringLiteral("bread, cheese"));
        EXPECT_EQ(card->date(), Date(2000));
        // As the quit does.
        s.organizer().saveAll();
        state.reset();
    }
    auto &s = makeState();
    ASSERT_TRUE(waitUntil([&] { return s.desktopNotes()->windowCount() == 1; }));
    DesktopNoteWindow *card = s.desktopNotes()->window(s.desktopNotes()->board().notes.first().id);
    EXPECT_EQ(card->title(), QStringLiteral("Market"));
    EXPECT_EQ(card->preview(), QStringLiteral("bread, cheese"));
    EXPECT_EQ(card->date(), Date(2000));
    // Gone from the notes another way than from its own view (another device).
    s.organizer().notes().remove(note.id);
    EXPECT_EQ(card->title(), QStringLiteral("Groceries"));
    EXPECT_EQ(card->preview(), QStringLiteral("milk, eggs"));
    EXPECT_EQ(card->date(), Date(1000));
}

TEST_F(OrganizerWiringTest, RemindersAreToldAtStartAndAfterASleepOnce)
{
    auto &d = makeDelegate();
    auto &todos = d.appState().organizer().todos();
    todos.put(due(QStringLiteral("while closed")));
    d.launch();
    ASSERT_TRUE(waitUntil([&] { return todos.items().first().remindedAt.has_value(); }));
    todos.put(due(QStringLiteral("while asleep")));
    // The change itself is looked at too; what counts here is the wake.
    systemEvents->didWake();
    ASSERT_TRUE(waitUntil([&] { return todos.items().last().remindedAt.has_value(); }));
    const Date first = *todos.items().first().remindedAt;
    d.appState().organizer().reminders().recheck();
    EXPECT_EQ(todos.items().first().remindedAt, first) << "told once";
}

TEST_F(OrganizerWiringTest, TheAssistantWritesInTheNotesOfTheNotesScreen)
{
    auto &s = makeState();
    QuillAIToolbox &toolbox = s.assistant().session()->toolbox();
    const QString name = QStringLiteral("write_note");
    const QJsonObject args{{"text", "Groceries"}, {"todos", QJsonArray{"milk", "eggs"}}};
    const QuillAIOutcome made = runTask(toolbox.run(name, args));
    EXPECT_FALSE(made.isError) << made.content.toStdString();
    ASSERT_EQ(s.organizer().notes().items().size(), 1);
    EXPECT_EQ(s.organizer().notes().items().first().text, QString::fromUtf8("Groceries\n☐ milk\n☐ eggs"));
    EXPECT_EQ(s.organizer().notes().items().first().writtenBy, std::optional<QString>(QStringLiteral("QuillAI")))
        << "the assistant's note isn't marked as its own";
    const QString list = QStringLiteral("list_notes");
    const QuillAIOutcome listed = runTask(toolbox.run(list, QJsonObject{}));
    EXPECT_TRUE(listed.content.contains(QStringLiteral("Groceries"))) << listed.content.toStdString();
}

TEST_F(OrganizerWiringTest, QuittingWritesTheNotesBeforeTheMail)
{
    auto &d = makeDelegate();
    d.appState().organizer().notes().put(Note::make(QStringLiteral("written at quit")));
    EXPECT_TRUE(d.appState().organizer().notes().hasPendingSave());
    d.requestQuit();
    EXPECT_FALSE(d.appState().organizer().notes().hasPendingSave());
    QFile f(LocalCollectionBase::fileNamed(QStringLiteral("notes.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("written at quit"));
}
