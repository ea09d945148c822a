// The desktop's reminders against a real Evolution Data Server on a session
// bus of its own: a reminder is a VTODO of the default task list, as the
// service writes it to its file, with its link, due time and alarm.

#include "platform/calendarstore/EdsReminderStore.h"
#include "platform/calendarstore/ReminderStore.h"
#include "support/TestSupport.h"
#include "support/servers/EdsCalendarServer.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <atomic>
#include <thread>
#include <libical/ical.h>

#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

namespace qb::test {
namespace {

// The VTODO with that UID as the service keeps it in its files.
struct SavedTodo {
    QString summary, description, url, status;
    std::optional<qint64> due;           // seconds since 1970
    std::optional<qint64> alarmAt;       // an absolute display alarm's time
    QString alarmAction;
    QString file;
};

std::optional<SavedTodo> savedTodo(EdsCalendarServer &server, const QString &uid)
{
    if (!server.waitForSaved(QStringLiteral("UID:") + uid))
        return std::nullopt;
    QDirIterator files(server.home(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray ics = f.readAll();
        if (!ics.contains(("UID:" + uid).toUtf8()))
            continue;
        icalcomponent *calendar = icalparser_parse_string(ics.constData());
        std::optional<SavedTodo> found;
        for (icalcomponent *c = calendar ? icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT) : nullptr; c && !found;
             c = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
            if (QString::fromUtf8(icalcomponent_get_uid(c)) != uid)
                continue;
            SavedTodo t;
            t.file = path;
            auto text = [&](icalproperty_kind kind) {
                icalproperty *p = icalcomponent_get_first_property(c, kind);
                return p ? QString::fromUtf8(icalproperty_get_value_as_string(p)) : QString();
            };
            t.summary = QString::fromUtf8(icalcomponent_get_summary(c));
            t.description = QString::fromUtf8(icalcomponent_get_description(c));
            t.url = text(ICAL_URL_PROPERTY);
            t.status = text(ICAL_STATUS_PROPERTY);
            if (icalproperty *due = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY))
                t.due = icaltime_as_timet_with_zone(icalproperty_get_due(due), icaltimezone_get_utc_timezone());
            if (icalcomponent *alarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT)) {
                icalproperty *action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
                t.alarmAction = action ? QString::fromUtf8(icalproperty_get_value_as_string(action)) : QString();
                if (icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
                    const icaltriggertype tr = icalproperty_get_trigger(trigger);
                    if (!icaltime_is_null_time(tr.time))
                        t.alarmAt = icaltime_as_timet_with_zone(tr.time, icaltimezone_get_utc_timezone());
                }
            }
            found = t;
        }
        if (calendar)
            icalcomponent_free(calendar);
        if (found)
            return found;
    }
    return std::nullopt;
}

// A task list of the user's own on this computer, made and removed as
// another program (Evolution's settings) would.
class TaskList {
public:
    explicit TaskList(const QString &title)
    {
        GError *error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        g_clear_error(&error);
        if (!m_registry)
            return;
        m_source = e_source_new(nullptr, nullptr, &error);
        g_clear_error(&error);
        e_source_set_parent(m_source, "local-stub");
        e_source_set_display_name(m_source, title.toUtf8().constData());
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(e_source_get_extension(m_source, E_SOURCE_EXTENSION_TASK_LIST)), "local");
        if (!e_source_registry_commit_source_sync(m_registry, m_source, nullptr, &error))
            g_clear_error(&error);
        m_uid = QString::fromUtf8(e_source_get_uid(m_source));
        // The registry's own copy, which writes go through.
        waitUntil([&] {
            ESource *made = e_source_registry_ref_source(m_registry, m_uid.toUtf8().constData());
            if (made) {
                g_object_unref(m_source);
                m_source = made;
            }
            return made != nullptr;
        }, 15s);
        // The calendar factory hears of a new list after the registry: a save
        // to it at once may find no such list there.
        waitUntil([&] { return factoryOpens(); }, 15s);
    }
    ~TaskList()
    {
        if (m_source) {
            GError *error = nullptr;
            e_source_remove_sync(m_source, nullptr, &error);
            g_clear_error(&error);
            g_object_unref(m_source);
        }
        if (m_registry)
            g_object_unref(m_registry);
    }
    TaskList(const TaskList &) = delete;
    TaskList &operator=(const TaskList &) = delete;

    QString uid() const { return m_uid; }
    void makeDefault() { e_source_registry_set_default_task_list(m_registry, m_source); }
    bool setEnabled(bool on)
    {
        e_source_set_enabled(m_source, on);
        GError *error = nullptr;
        const bool ok = e_source_write_sync(m_source, nullptr, &error);
        g_clear_error(&error);
        return ok;
    }

private:
    bool factoryOpens() const
    {
        GError *error = nullptr;
        EClient *client = e_cal_client_connect_sync(m_source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, guint32(-1), nullptr, &error);
        g_clear_error(&error);
        if (!client)
            return false;
        g_object_unref(client);
        return true;
    }

    ESourceRegistry *m_registry = nullptr;
    ESource *m_source = nullptr;
    QString m_uid;
};

class EdsReminders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.start())
            GTEST_SKIP() << "no Evolution Data Server: " << server.error().toStdString();
        QString why;
        store = EdsReminderStore::connect(&why);
        ASSERT_TRUE(store) << why.toStdString();
    }
    EdsCalendarServer &server = EdsCalendarServer::shared();
    std::unique_ptr<EdsReminderStore> store;
};

TEST_F(EdsReminders, AReminderIsATaskOfTheDefaultListWithItsLinkAndItsTime)
{
    EXPECT_EQ(store->authorization(), ReminderStore::Authorization::fullAccess);
    const auto list = store->defaultList();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->id, QStringLiteral("system-task-list"));
    EXPECT_EQ(list->title, QStringLiteral("Personal"));

    const QUrl link(QStringLiteral("quillbox://message?account=a1&id=a%2FINBOX%7C7&mid=%3Cc%2B1%40example.com%3E"));
    const Date due = Date::fromSecondsSince1970(2'000'000'000);
    struct Case {
        const char *what;
        StoreReminder reminder;
        std::optional<qint64> due, alarmAt;
    };
    const QList<Case> cases{
        {"reminded at its time",
         {QStringLiteral("Call Bob"), QStringLiteral("about the contract\nFrom: Ann\nquillbox://message?mid=%3Cc%2B1%40example.com%3E"), link, due, true},
         2'000'000'000, 2'000'000'000},
        {"due, already announced", {QStringLiteral("Pay"), QString(), std::nullopt, due, false}, 2'000'000'000, std::nullopt},
        {"a plain task", {QStringLiteral("Plain; with, a comma\\"), QStringLiteral("line one\nline two"), link, std::nullopt, true},
         std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString uid = store->save(c.reminder, list->id);
        ASSERT_FALSE(uid.isEmpty()) << c.what;
        const auto saved = savedTodo(server, uid);
        ASSERT_TRUE(saved.has_value()) << c.what;
        EXPECT_TRUE(saved->file.contains(QStringLiteral("/tasks/system/"))) << saved->file.toStdString();
        EXPECT_EQ(saved->summary, c.reminder.title) << c.what;
        EXPECT_EQ(saved->description, c.reminder.notes) << c.what;
        EXPECT_EQ(saved->url, c.reminder.url ? c.reminder.url->toString(QUrl::FullyEncoded) : QString()) << c.what;
        EXPECT_EQ(saved->status, QStringLiteral("NEEDS-ACTION")) << c.what;
        EXPECT_EQ(saved->due, c.due) << c.what;
        EXPECT_EQ(saved->alarmAt, c.alarmAt) << c.what;
        if (c.alarmAt) {
            EXPECT_EQ(saved->alarmAction, QStringLiteral("DISPLAY"));
        }
    }
}

// The list the user made their default takes the tasks, under its own
// name; one turned off, and one that is gone, is no list.
TEST_F(EdsReminders, TheUsersDefaultListTakesTheTasksAndOneTurnedOffIsNoList)
{
    const QString title = QStringLiteral("Errands ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
    auto list = std::make_unique<TaskList>(title);
    ASSERT_FALSE(list->uid().isEmpty());
    list->makeDefault();
    ASSERT_TRUE(waitUntil([&] {
        const auto found = store->defaultList();
        return found && found->title == title;
    }, 15s));
    const QString uid = store->save({QStringLiteral("Buy stamps"), QString(), std::nullopt, std::nullopt, false}, list->uid());
    const auto saved = savedTodo(server, uid);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->file.contains(list->uid())) << saved->file.toStdString();

    ASSERT_TRUE(list->setEnabled(false));
    ASSERT_TRUE(waitUntil([&] { return !store->defaultList().has_value(); }, 15s)) << "a list turned off takes no tasks";
    const QString gone = list->uid();
    list.reset();
    const auto error = expectThrow<ReminderStoreError>(
        [&] { store->save({QStringLiteral("Too late"), QString(), std::nullopt, std::nullopt, false}, gone); });
    EXPECT_EQ(error.kind(), ReminderStoreError::Kind::noList);
    // Its removal leaves the built-in list the default again.
    ASSERT_TRUE(waitUntil([&] {
        const auto found = store->defaultList();
        return found && found->id == QStringLiteral("system-task-list");
    }, 15s));
}

// A bus that keeps this program from the task lists (a sandbox's proxy, a
// policy) is a refusal, told as such, and the store lets us in again once
// the bus does.
TEST_F(EdsReminders, ABusThatRefusesTheServiceIsDenied)
{
    ASSERT_TRUE(server.refuseFactory(true));
    const std::unique_ptr<void, std::function<void(void *)>> allow(&server, [&](void *) { server.refuseFactory(false); });
    QString why;
    auto fresh = EdsReminderStore::connect(&why);
    ASSERT_TRUE(fresh) << why.toStdString();
    const auto refused = expectThrow<ReminderStoreError>([&] { fresh->defaultList(); });
    EXPECT_EQ(refused.kind(), ReminderStoreError::Kind::refused);
    EXPECT_EQ(fresh->authorization(), ReminderStore::Authorization::denied);
    EXPECT_FALSE(fresh->requestFullAccess());
    // A list opened before is refused too.
    const auto saving = expectThrow<ReminderStoreError>(
        [&] { store->save({QStringLiteral("Kept out"), QString(), std::nullopt, std::nullopt, false}, QStringLiteral("system-task-list")); });
    EXPECT_EQ(saving.kind(), ReminderStoreError::Kind::refused);

    ASSERT_TRUE(server.refuseFactory(false));
    EXPECT_TRUE(fresh->requestFullAccess());
    EXPECT_EQ(fresh->authorization(), ReminderStore::Authorization::fullAccess);
    ASSERT_TRUE(fresh->defaultList().has_value());
}

// Evolution's calendar service restarting (an update, a crash) doesn't
// lose the next reminder: the list is opened again.
TEST_F(EdsReminders, AListIsOpenedAgainAfterTheServiceRestarts)
{
    const auto list = store->defaultList();
    ASSERT_TRUE(list.has_value());
    const QString first = store->save({QStringLiteral("Before"), QString(), std::nullopt, std::nullopt, false}, list->id);
    ASSERT_TRUE(savedTodo(server, first).has_value());
    ASSERT_TRUE(server.stopFactory());
    ASSERT_TRUE(server.startFactory());
    const QString after = store->save({QStringLiteral("After the restart"), QString(), std::nullopt, std::nullopt, false}, list->id);
    const auto saved = savedTodo(server, after);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->summary, QStringLiteral("After the restart"));
}

// A service that hangs (here: frozen) doesn't hold a program that quits:
// stopping the calls ends the one under way at once, as its time limit
// would.
TEST_F(EdsReminders, AHungCallEndsWhenTheCallsAreStopped)
{
    const auto list = store->defaultList();
    ASSERT_TRUE(list.has_value());
    ASSERT_TRUE(server.pauseFactory(true));
    const std::unique_ptr<void, std::function<void(void *)>> resume(&server, [&](void *) { server.pauseFactory(false); });
    std::optional<ReminderStoreError> failed;
    std::atomic<bool> ended{false};
    std::thread call([&] {
        try {
            store->save({QStringLiteral("Never"), QString(), std::nullopt, std::nullopt, false}, list->id);
        } catch (const ReminderStoreError &e) {
            failed = e;
        }
        ended = true;
    });
    // Most likely under way by then (a call begun after the stop ends at
    // once too): nothing answers a frozen service.
    spinFor(300ms);
    store->stopCalls();
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, 10s));
    call.join();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->userMessage(), QStringLiteral("The task list didn't answer in time."));
}

} // namespace
} // namespace qb::test
