// Reminders from mail in the desktop's task lists: added and moved into a
// real Evolution Data Server on a bus of its own, refused when the bus keeps
// us out, and kept as the application's own to-dos where no task-list
// service runs.
#include "StoreFixture.h"

#include "organizer/LocalCollection.h"
#include "organizer/MessageReminders.h"
#include "platform/calendarstore/ReminderStore.h"
#include "support/servers/EdsCalendarServer.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QUrlQuery>

using namespace qb;
using namespace qb::test;

namespace desktopreminders {

// The VTODO the service wrote with that summary (its text, unfolded), once
// it is in a file.
QString savedTask(EdsCalendarServer &server, const QString &summary)
{
    const QString needle = QStringLiteral("SUMMARY:") + summary + QStringLiteral("\r\n");
    if (!server.waitForSaved(needle))
        return {};
    QDirIterator files(server.home(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Long lines are folded at 75 octets.
        const QString text = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n "), QString());
        for (const QString &block : text.split(QStringLiteral("BEGIN:VTODO")))
            if (block.contains(needle))
                return block.left(block.indexOf(QStringLiteral("END:VTODO")));
    }
    return {};
}

// A task list that takes a number of tasks and then refuses, or no list.
class CountingStore : public ReminderStore {
public:
    struct Shared {
        QList<StoreReminder> saved;
        int refuseAfter = 1000;
        bool hasList = true;
        Authorization authorization = Authorization::fullAccess;
    };
    explicit CountingStore(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    QString name() const override { return QStringLiteral("counting"); }
    Authorization authorization() const override { return m_shared->authorization; }
    bool requestFullAccess() override { return m_shared->authorization == Authorization::fullAccess; }
    std::optional<StoreTaskList> defaultList() override
    {
        if (!m_shared->hasList)
            return std::nullopt;
        return StoreTaskList{QStringLiteral("l1"), QStringLiteral("Errands")};
    }
    QString save(const StoreReminder &reminder, const QString &) override
    {
        if (m_shared->saved.size() >= m_shared->refuseAfter)
            throw ReminderStoreError(ReminderStoreError::Kind::failed, QStringLiteral("The server said no."));
        m_shared->saved.append(reminder);
        return QString::number(m_shared->saved.size());
    }

private:
    std::shared_ptr<Shared> m_shared;
};

TodoItem todo(const QString &title, bool done = false)
{
    TodoItem t = TodoItem::make(Date(100));
    t.title = title;
    t.isDone = done;
    return t;
}

} // namespace desktopreminders

using namespace desktopreminders;

TEST(DesktopReminders, AMessageAndTheWaitingToDosGoToTheDesktopsDefaultTaskList)
{
    auto &server = EdsCalendarServer::shared();
    if (!server.start())
        GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
    qunsetenv("QUILLBOX_CALENDAR_STORE");
    MessageReminders reminders; // the desktop's own, as the application opens it
    LocalCollection<TodoItem> todos(std::nullopt);

    const auto where = runTask(reminders.destination(), 60s);
    EXPECT_TRUE(where.desktop);
    EXPECT_EQ(where.listTitle, QStringLiteral("Personal"));
    EXPECT_FALSE(where.problem.has_value());

    const MailMessage contract = makeMessage("a/INBOX", 7, "a", 0, [](MailMessageFields &f) {
        f.subject = "Contract";
        f.messageID = "<c+1@example.com>";
        f.from = MailAddress("Ann", "ann@example.com");
    });
    ReminderDraft draft = MessageReminders::draft(contract, std::nullopt, "quillbox");
    draft.dueAt = Date::fromSecondsSince1970(2'000'000'000);
    EXPECT_EQ(runTask(reminders.add(draft, todos), 60s), QStringLiteral("Personal"));
    EXPECT_TRUE(todos.items().isEmpty()) << "in the task list, not the to-dos";
    const QString added = savedTask(server, QStringLiteral("Contract"));
    ASSERT_FALSE(added.isEmpty());
    EXPECT_TRUE(added.contains(QStringLiteral("URL:") + draft.link->toString(QUrl::FullyEncoded)));
    EXPECT_TRUE(added.contains(QStringLiteral("quillbox://message?mid=%3Cc%2B1%40example.com%3E")));
    EXPECT_TRUE(added.contains(QStringLiteral("DUE:20330518T033320Z")));
    EXPECT_TRUE(added.contains(QStringLiteral("TRIGGER;VALUE=DATE-TIME:20330518T033320Z")));

    // Three waiting to-dos, one of them done: two move, all three go.
    TodoItem fromMail = todo(QStringLiteral("Reply to Bob"));
    fromMail.message = TodoItem::MessageLink{"a", QStringLiteral("<b@example.com>"), "a/INBOX|9", "Invoice", "Bob"};
    fromMail.dueAt = Date::fromSecondsSince1970(2'000'003'600);
    todos.put(fromMail);
    todos.put(todo(QStringLiteral("Long done"), true));
    todos.put(todo(QStringLiteral("Water the plants")));
    LogCapture log(LogCapture::Lines::all);
    EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox"), 60s), 2);
    EXPECT_TRUE(todos.items().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("reminders: 2 to-dos moved from the app")), 1);
    const QString moved = savedTask(server, QStringLiteral("Reply to Bob"));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_TRUE(moved.contains(QStringLiteral("URL:quillbox://message?account=a&id=a%2FINBOX%7C9&mid=%3Cb%40example.com%3E")));
    EXPECT_TRUE(moved.contains(QStringLiteral("BEGIN:VALARM"))) << "not announced yet: the desktop announces it";
    const QString plain = savedTask(server, QStringLiteral("Water the plants"));
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_FALSE(plain.contains(QStringLiteral("URL:")));
    EXPECT_FALSE(plain.contains(QStringLiteral("DUE")));
}

TEST(DesktopReminders, ABusThatKeepsUsOutIsDeniedAndNothingMoves)
{
    auto &server = EdsCalendarServer::shared();
    if (!server.start())
        GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
    qunsetenv("QUILLBOX_CALENDAR_STORE");
    ASSERT_TRUE(server.refuseFactory(true));
    const std::unique_ptr<void, std::function<void(void *)>> allow(&server, [&](void *) { server.refuseFactory(false); });
    MessageReminders reminders;
    LocalCollection<TodoItem> todos(std::nullopt);
    ReminderDraft draft;
    draft.title = "Kept out";
    const auto denied = expectThrow<MessageReminders::Failure>([&] { runTask(reminders.add(draft, todos), 60s); });
    EXPECT_EQ(denied.kind(), MessageReminders::Failure::Kind::denied);
    EXPECT_EQ(denied.userMessage(),
              QStringLiteral("Task list access is off. Let Quillbox reach Evolution Data Server in your desktop's app permissions."));
    EXPECT_TRUE(todos.items().isEmpty()) << "not kept elsewhere behind the user's back";
    const auto where = runTask(reminders.destination(), 60s);
    EXPECT_EQ(where.problem, denied.userMessage());

    todos.put(todo(QStringLiteral("Waiting")));
    EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox"), 60s), 0);
    EXPECT_EQ(todos.items().size(), 1);

    // Let in again: the next reminder goes in without a restart.
    ASSERT_TRUE(server.refuseFactory(false));
    EXPECT_EQ(runTask(reminders.add(draft, todos), 60s), QStringLiteral("Personal"));
}

namespace desktopreminders {

// The desktop's own task list, cut off (as by a kill) right after a number
// of tasks reached it.
class CutOffStore : public ReminderStore {
public:
    CutOffStore(std::unique_ptr<ReminderStore> store, int cutAfter) : m_store(std::move(store)), m_cutAfter(cutAfter) {}
    QString name() const override { return m_store->name(); }
    Authorization authorization() const override { return m_store->authorization(); }
    bool requestFullAccess() override { return m_store->requestFullAccess(); }
    std::optional<StoreTaskList> defaultList() override { return m_store->defaultList(); }
    QString save(const StoreReminder &reminder, const QString &listID) override
    {
        const QString uid = m_store->save(reminder, listID);
        if (++m_saved >= m_cutAfter)
            throw ReminderStoreError(ReminderStoreError::Kind::failed, QStringLiteral("Cut off."));
        return uid;
    }

private:
    std::unique_ptr<ReminderStore> m_store;
    int m_cutAfter;
    int m_saved = 0;
};

// How many tasks of the desktop's lists have that title.
int tasksTitled(EdsCalendarServer &server, const QString &summary)
{
    const QString needle = QStringLiteral("SUMMARY:") + summary + QStringLiteral("\r\n");
    int n = 0;
    QDirIterator files(server.home(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            n += int(QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n "), QString()).count(needle));
    }
    return n;
}

} // namespace desktopreminders

// A move into the desktop's task list cut off half way, then a second
// start: each to-do is a task once, also the one that reached the list
// just before the cut.
TEST(DesktopReminders, AMoveCutOffHalfWayMovesEachToDoOnce)
{
    auto &server = EdsCalendarServer::shared();
    if (!server.start())
        GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
    qunsetenv("QUILLBOX_CALENDAR_STORE");
    QTemporaryDir home;
    const QString file = home.filePath("todos.json");
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QStringList titles;
    {
        LocalCollection<TodoItem> todos(file);
        for (int i = 0; i < 6; ++i) {
            titles.append(QStringLiteral("Cut %1 %2").arg(tag).arg(i));
            todos.put(todo(titles.last()));
        }
        todos.saveNow();
    }
    {
        // Killed: what the move did not write itself is never saved.
        LocalCollection<TodoItem> todos(file);
        todos.setSaveDelay(std::chrono::hours(1));
        MessageReminders reminders([] { return std::make_unique<CutOffStore>(ReminderStore::open(), 3); });
        EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox"), 60s), 2);
    }
    LocalCollection<TodoItem> todos(file);
    EXPECT_EQ(todos.items().size(), 4) << "the two that moved are gone from the to-dos";
    MessageReminders reminders;
    EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox"), 60s), 4);
    EXPECT_TRUE(todos.items().isEmpty());
    ASSERT_FALSE(savedTask(server, titles.last()).isEmpty());
    for (const QString &title : titles)
        EXPECT_EQ(tasksTitled(server, title), 1) << title.toStdString();
}

// A move stops at the first reminder the list refuses: what moved is gone
// from the to-dos, the rest waits for the next time.
TEST(DesktopReminders, AMoveStopsAtTheFirstRefusalAndKeepsTheRest)
{
    auto shared = std::make_shared<CountingStore::Shared>();
    shared->refuseAfter = 1;
    MessageReminders reminders([shared] { return std::make_unique<CountingStore>(shared); });
    LocalCollection<TodoItem> todos(std::nullopt);
    for (const char *title : {"First", "Second", "Third"})
        todos.put(todo(QString::fromLatin1(title)));
    LogCapture log(LogCapture::Lines::all);
    EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox")), 1);
    QStringList left;
    for (const TodoItem &t : todos.items())
        left.append(t.title);
    EXPECT_EQ(left, (QStringList{"Second", "Third"}));
    EXPECT_EQ(log.count(QStringLiteral("to-dos moved from the app")), 0);

    // No default list: the reminder says so.
    shared->hasList = false;
    ReminderDraft draft;
    draft.title = "Nowhere";
    const auto noList = expectThrow<MessageReminders::Failure>([&] { runTask(reminders.add(draft, todos)); });
    EXPECT_EQ(noList.userMessage(),
              QStringLiteral("There's no task list to add the reminder to. Set one up in Evolution or Endeavour first."));
    // Access off: nothing is asked or moved.
    shared->hasList = true;
    shared->refuseAfter = 1000;
    shared->authorization = ReminderStore::Authorization::denied;
    EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox")), 0);
    EXPECT_EQ(todos.items().size(), 2);
    EXPECT_EQ(shared->saved.size(), 1);
}

// Where no task-list service runs, a reminder is the application's own
// to-do, and the to-dos stay where they are.
TEST(DesktopReminders, WithoutATaskListServiceRemindersStayTheAppsToDos)
{
    MessageReminders reminders([] { return std::unique_ptr<ReminderStore>(); });
    LocalCollection<TodoItem> todos(std::nullopt);
    const auto where = runTask(reminders.destination());
    EXPECT_FALSE(where.desktop);
    EXPECT_EQ(where.listTitle, QStringLiteral("To-dos"));
    ReminderDraft draft;
    draft.title = "Pay";
    draft.dueAt = Date(50);
    EXPECT_EQ(runTask(reminders.add(draft, todos, Date(5))), QStringLiteral("To-dos"));
    ASSERT_EQ(todos.items().size(), 1);
    EXPECT_TRUE(todos.items().first().awaitsReminder());
    EXPECT_EQ(runTask(reminders.moveTodos(todos, "quillbox")), 0);
    EXPECT_EQ(todos.items().size(), 1);
}
