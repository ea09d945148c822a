/*
 * Covers the way from a mail to a reminder that is told on time, and the short dates shown in
 * lists. A message and an optional note become a draft with a link back to the mail, the draft is
 * kept as a to-do in a collection, and the reminder clock reads that collection, arms a timer and
 * emits due. Time here is a plain variable and the timer just records its interval, so a call to
 * recheck() stands for the timer firing. Contact names are shared by the whole process, so a test
 * that sets them must empty them again.
 */
#include "StoreFixture.h"

#include "organizer/ListDate.h"
#include "organizer/LocalCollection.h"
#include "organizer/MessageReminders.h"
#include "organizer/Organizer.h"
#include "organizer/ReminderClock.h"
#include "mail/text/ContactNames.h"

#include <QSignalSpy>
#include <QUrlQuery>

using namespace qb;
using namespace qb::test;

namespace {

// Passing nullopt as mid gives a message without a Message-ID, which changes the kind of link a
// draft writes into its notes.
MailMessage message(const QString &subject, const std::optional<QString> &mid, const MailAddress &from)
{
    return makeMessage("a/INBOX", 1, "a", 0, [&](MailMessageFields &f) {
        f.subject = subject;
        f.messageID = mid;
        f.from = from;
    });
}

// Writes the requested interval through a pointer to a variable the test owns, because the timer
// itself is handed over to the clock. An empty value means that nothing is armed; the variable
// must outlive the timer.
class FakeTimer : public ReminderClock::Timer {
public:
    std::optional<std::chrono::nanoseconds> *armed;
    explicit FakeTimer(std::optional<std::chrono::nanoseconds> *a) : armed(a) {}
    void start(std::chrono::nanoseconds interval) override { *armed = interval; }
    void stop() override { armed->reset(); }
};

} // namespace

TEST(TodoItem, OptionalFieldsStayOutAndRequiredOnesAreRequired)
{
    TodoItem t = TodoItem::make(Date(10));
    t.title = "Call";
    // Unset fields are left out of the object instead of being written as null. QJsonObject
    // returns its keys sorted, hence the alphabetical list.
    const QJsonObject o = t.toJson();
    EXPECT_EQ(o.keys(), (QStringList{"createdAt", "id", "isDone", "notes", "title", "updatedAt"}));
    EXPECT_EQ(TodoItem::fromJson(o), t);
    for (const char *key : {"notes", "isDone"}) {
        // Each round starts from a complete copy, so the error can come from the one removed key
        // alone.
        QJsonObject missing = o;
        missing.remove(QLatin1String(key));
        EXPECT_THROW(TodoItem::fromJson(missing), DecodingError) << key;
    }
    // 99.25 has an exact binary form, so the comparison after the round trip needs no tolerance.
    t.dueAt = Date(99.25);
    t.message = TodoItem::MessageLink{"", std::nullopt, "m1", "", ""};
    EXPECT_EQ(TodoItem::fromJson(t.toJson()), t);
}

TEST(MessageReminders, DraftsTakeTheNoteTheSubjectAndTheSender)
{
    ContactNames::setNames({{"ann@example.com", "Ann"}});
    const MailMessage contract = message("Contract", "<c1@example.com>", MailAddress("Ann Example", "Ann@Example.com"));
    const ReminderDraft d = MessageReminders::draft(contract, "Call Bob\nabout the contract\n", "quillbox");
    EXPECT_EQ(d.title, "Call Bob");
    // The first line of the note went into the title. What remains of it comes first, without a
    // blank line for its trailing newline, then sender, subject and link.
    EXPECT_EQ(d.notes.split('\n'),
              (QStringList{"about the contract", "From: Ann", "Subject: Contract", "quillbox://message?mid=%3Cc1%40example.com%3E"}));
    ASSERT_TRUE(d.link.has_value());
    // The link field carries the message's own id, unlike the link in the notes, which carries the
    // Message-ID as mid.
    EXPECT_EQ(QUrlQuery(*d.link).queryItemValue("id", QUrl::FullyDecoded), contract.id());
    EXPECT_EQ(d.message->appID, contract.id());

    // A note of nothing but white space counts as no note, so the subject becomes the title and
    // the sender and link lines remain.
    const auto noNote = MessageReminders::draft(contract, "  \n ", "quillbox");
    EXPECT_EQ(noNote.title, "Contract");
    EXPECT_EQ(noNote.notes.split('\n').size(), 2) << "no Subject line when it is the title";
    ContactNames::setNames({});
    const MailMessage bare = message("", std::nullopt, MailAddress("", "x@example.com"));
    const auto replyTo = MessageReminders::draft(bare, std::nullopt, "quillbox");
    EXPECT_EQ(replyTo.title, "Reply to x@example.com");
    EXPECT_TRUE(replyTo.notes.endsWith(MessageReminders::link(bare, "quillbox")->toString(QUrl::FullyEncoded)))
        << "without a Message-ID the last line is the full link";
    // Without a scheme no link can be built, neither as a field nor as a line of the notes.
    const auto schemeless = MessageReminders::draft(bare, "note", "");
    EXPECT_FALSE(schemeless.link.has_value());
    EXPECT_EQ(schemeless.notes, "From: x@example.com");
}

TEST(MessageReminders, MessageLinksAreReadStrictly)
{
    // An empty appID means that the URL must be refused. For messageID, nullopt (no mid given)
    // differs from an empty string (mid given but empty).
    struct Case {
        QString url;
        std::optional<QString> appID, messageID, account;
    };
    // Without an account, the id a@b also serves as the Message-ID; with account=acc and no mid,
    // it stays unset. A lone mid fills both fields. An id of 1001 characters is refused.
    const QList<Case> cases{
        {"quillbox://message?id=a%40b", "a@b", "a@b", ""},
        {"QUILLBOX://MESSAGE?mid=%3Cm%40x%3E", "<m@x>", "<m@x>", ""},
        {"quillbox://message?account=acc&id=42&mid=", "42", "", "acc"},
        {"quillbox://message?account=acc&id=42", "42", std::nullopt, "acc"},
        {"quillbox://share?id=42", std::nullopt, std::nullopt, std::nullopt},
        {"other://message?id=42", std::nullopt, std::nullopt, std::nullopt},
        {"quillbox://message?account=acc", std::nullopt, std::nullopt, std::nullopt},
        {"quillbox://message?id=" + QString(1001, 'x'), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto l = MessageReminders::messageLink(QUrl(c.url), "quillbox");
        EXPECT_EQ(l.has_value(), c.appID.has_value()) << c.url.left(60).toStdString();
        // Either side may be empty here, and the lines below dereference both.
        if (!l || !c.appID)
            continue;
        EXPECT_EQ(l->appID, *c.appID);
        EXPECT_EQ(l->messageID, c.messageID);
        EXPECT_EQ(l->accountID, *c.account);
    }
    // Left unencoded, the & would end the query value and the + could be read as a space, so this
    // id shows whether link() and messageLink() escape alike.
    const MailMessage m = message("s", "<m+1=2&3@x>", MailAddress("", "a@x"));
    const auto back = MessageReminders::messageLink(*MessageReminders::link(m, "quillbox"), "quillbox");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->messageID, QString("<m+1=2&3@x>"));
    EXPECT_FALSE(MessageReminders::messageLink(QUrl("quillbox://message?id=1"), "").has_value());
}

TEST(ListDate, TodayShowsTheTimeThisYearTheDayAndMonthElseTheYearToo)
{
    const QTimeZone utc = QTimeZone::utc();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Now, zone and locale are all passed in, so the results do not depend on the machine.
    const Date now = Date::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(18, 0), utc));
    EXPECT_EQ(listDateText(Date::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(9, 5), utc)), now, utc, english), "9:05 AM");
    EXPECT_EQ(listDateText(Date::fromDateTime(QDateTime(QDate(2026, 2, 3), QTime(9, 5), utc)), now, utc, english), "Feb 3");
    EXPECT_EQ(listDateText(Date::fromDateTime(QDateTime(QDate(2024, 2, 3), QTime(9, 5), utc)), now, utc, english),
              "Feb 3, 2024");
    EXPECT_EQ(listDateText(Date::fromDateTime(QDateTime(QDate(2026, 2, 3), QTime(9, 5), utc)), now, utc,
                           QLocale(QLocale::German, QLocale::Germany)),
              "3 Feb.");
}

// Members are destroyed in reverse order, so the clock goes before the collection it was given.
class ReminderClockTest : public TempPathsTest {
protected:
    Date clock = Date(1000);
    std::optional<std::chrono::nanoseconds> armed;
    std::unique_ptr<LocalCollection<TodoItem>> todos;
    std::unique_ptr<ReminderClock> reminders;

    // Acts as a restart: the old clock is dropped before its collection is replaced, and the new
    // collection uses the same file.
    void open()
    {
        reminders.reset();
        todos = std::make_unique<LocalCollection<TodoItem>>(LocalCollectionBase::fileNamed("todos.json"));
        // The lambda reads the member at each call, so a test moves time by assigning to clock.
        reminders = std::make_unique<ReminderClock>(*todos, [this] { return clock; }, std::make_unique<FakeTimer>(&armed));
    }
    TodoItem dueAt(double when, const QString &title)
    {
        TodoItem t = TodoItem::make(Date(0));
        t.title = title;
        t.dueAt = Date(when);
        return t;
    }
};

TEST_F(ReminderClockTest, AReminderFiresAtItsTimeOnceAlsoAfterARestart)
{
    open();
    todos->put(dueAt(900, "missed while closed"));
    todos->put(dueAt(1300, "later"));
    // Must come before open(), which expects to find both to-dos in the file.
    todos->saveNow();
    open(); // a start with one reminder already due
    QSignalSpy due(reminders.get(), &ReminderClock::due);
    reminders->recheck();
    ASSERT_EQ(due.count(), 1);
    EXPECT_EQ(due.takeFirst().at(0).value<TodoItem>().title, "missed while closed");
    ASSERT_TRUE(armed.has_value());
    // Due at 1300 with the clock at 1000 leaves 300 seconds.
    EXPECT_EQ(*armed, std::chrono::seconds(300));
    // Quit and start again before the next one: the first is not told twice.
    open();
    // open() made a new clock object, so the earlier spy no longer hears anything.
    QSignalSpy again(reminders.get(), &ReminderClock::due);
    reminders->recheck();
    EXPECT_EQ(again.count(), 0);
    clock = Date(1300);
    reminders->recheck(); // what the timer does when it fires
    ASSERT_EQ(again.count(), 1);
    EXPECT_FALSE(armed.has_value()) << "nothing left to wait for";
    // A second collection on the same file shows what is on disk, with no saveNow() after the
    // reminder.
    EXPECT_TRUE(LocalCollection<TodoItem>(LocalCollectionBase::fileNamed("todos.json")).items().last().remindedAt)
        << "recorded on disk before it was told";
}

TEST_F(ReminderClockTest, AWakeAfterTheTimeFiresAndLongWaitsAreCut)
{
    open();
    todos->put(dueAt(1000 + 86400, "tomorrow"));
    reminders->recheck();
    ASSERT_TRUE(armed.has_value());
    // A day is longer than the longest wait, so the timer gets that limit and a later recheck has
    // to arm it again.
    EXPECT_EQ(*armed, std::chrono::nanoseconds(ReminderClock::longestWait));
    QSignalSpy due(reminders.get(), &ReminderClock::due);
    clock = Date(1000 + 2 * 86400); // slept through it
    reminders->recheck();
    EXPECT_EQ(due.count(), 1);
    TodoItem done = dueAt(500, "done already");
    done.isDone = true;
    todos->put(done);
    reminders->recheck();
    EXPECT_EQ(due.count(), 1) << "a finished to-do is not told";
}

TEST_F(ReminderClockTest, AChangedTimeIsWaitedForWithoutBeingAsked)
{
    open();
    reminders->recheck();
    EXPECT_FALSE(armed.has_value());
    todos->put(dueAt(1060, "in a minute"));
    // No recheck() follows the put: the change itself must arm the timer, possibly after put() has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return armed.has_value(); }));
    EXPECT_EQ(*armed, std::chrono::seconds(60));
}

TEST(MessageRemindersAdd, AReminderIsKeptAsAnOpenToDo)
{
    LocalCollection<TodoItem> todos(std::nullopt);
    ReminderDraft d;
    d.title = "Pay";
    d.notes = "From: Ann";
    d.dueAt = Date(50);
    EXPECT_EQ(MessageReminders::keepAsTodo(d, todos, Date(5)), "To-dos");
    ASSERT_EQ(todos.items().size(), 1);
    const TodoItem &t = todos.items().first();
    EXPECT_EQ(t.title, "Pay");
    EXPECT_EQ(t.dueAt, Date(50));
    EXPECT_TRUE(t.awaitsReminder());
    EXPECT_EQ(MessageReminders::draft(t, "quillbox").title, "Pay");
}
