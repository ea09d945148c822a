// Asking a local tracking service for events (and its failures), the
// polling schedule, and read receipts found in arriving mail.
#include "mail/model/MailMessage.h"
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"
#include "tracking/MailTracker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;
using Kind = MailTracker::Event::Kind;

namespace {

// The three links matter where the service names a link by its position. The lower-case subject
// lets the receipt test show that case is ignored.
MailTracker::Tracked pollable(const QString &id, Date sentAt, bool tracksOpens = true)
{
    MailTracker::Tracked t;
    t.id = id;
    t.key = "key-" + id;
    t.accountID = "acc";
    t.messageID = "<" + id + "@x>";
    t.subject = "lunch";
    t.recipients = {MailAddress("Bob", "bob@example.com")};
    t.links = {"https://a.example/", "https://b.example/", "https://c.example/"};
    t.sentAt = sentAt;
    t.asksReceipt = true;
    t.tracksOpens = tracksOpens;
    return t;
}

// Wraps the items in the object that the service answers with.
QByteArray eventsAnswer(const QJsonArray &items)
{
    return QJsonDocument(QJsonObject{{"events", items}}).toJson(QJsonDocument::Compact);
}

class TrackingEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracker.transport = std::make_shared<TrustingHTTPClient>();
        tracker.notify = [](const QString &, const QString &, const QString &) {};
        // Reads a member that stands still, so the time since the last poll changes only when a
        // test moves one of the two.
        tracker.monotonicNow = [this] { return clock; };
        // The polling task started by new tracked messages stays asleep
        // unless a test wakes it.
        tracker.lastPoll = clock;
        // As no time has passed since lastPoll, the first pass asks nothing, and an hour's nap
        // puts the next one beyond the end of the test.
        tracker.pollingNap = std::chrono::hours(1);
    }
    QList<FakeMakerService::Request> asked() const { return service.requestsTo("/api/track/events"); }

    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    FakeMakerService service{true};
    // The tracker gets its service addresses from this function. One built without it, as in a
    // later test, makes no requests.
    MailTracker tracker{&prefs, nullptr, [this](const QString &path) -> std::optional<QUrl> {
                            return service.url("/" + path);
                        }};
    MonotonicClock::time_point clock = MonotonicClock::now();
};

} // namespace

TEST_F(TrackingEventsTest, EventsAreAskedForAndRecorded)
{
    const Date now = Date::now();
    // "old" is one second past 30 days and "receiptOnly" does not track opens, so m1 is the one
    // message to ask about.
    tracker.addSynced({pollable("m1", now.addingSeconds(-60)), pollable("old", now.addingSeconds(-2592001)),
                       pollable("receiptOnly", now.addingSeconds(-60), false)});
    // Of the four items two are dropped: 8 has an unknown kind and 9 belongs to no tracked
    // message. They do not spoil the two good ones beside them.
    service.answerOnce("/api/track/events",
                       {200, eventsAnswer({QJsonObject{{"id", 41}, {"message", "m1"}, {"kind", "click"}, {"link", 1},
                                                       {"at", 1700000000000.0}, {"via", "google"}},
                                           QJsonObject{{"id", 7}, {"message", "m1"}, {"kind", "click"}, {"link", 3},
                                                       {"at", 1700000001000.0}},
                                           QJsonObject{{"id", 8}, {"message", "m1"}, {"kind", "forward"}, {"at", 1.0}},
                                           QJsonObject{{"id", 9}, {"message", "nobody"}, {"kind", "open"}, {"at", 1.0}}})});
    QList<bool> polling;
    // Reads the flag at the moment of the signal, so the list shows that it goes up once and comes
    // down again.
    QObject::connect(&tracker, &MailTracker::isPollingChanged, [&] { polling << tracker.isPolling(); });
    runTask(tracker.checkNow());
    EXPECT_EQ(polling, (QList<bool>{true, false}));
    ASSERT_EQ(asked().size(), 1);
    const auto body = asked()[0].json();
    EXPECT_EQ(asked()[0].headers.value("content-type"), "application/json");
    // Only recent messages with open tracking are asked about, with their keys.
    EXPECT_EQ(body["messages"].toArray(), (QJsonArray{QJsonObject{{"id", "m1"}, {"key", "key-m1"}}}));
    // No event of the service is on record yet, so the question starts from 0.
    EXPECT_EQ(body["after"].toInteger(), 0);
    // Nothing else leaves for the service.
    EXPECT_EQ(body.keys(), (QStringList{"after", "messages"}));

    ASSERT_EQ(tracker.events().size(), 2);
    // Events are listed newest first, and number 41 happened one second before number 7, so it
    // comes second.
    const auto first = tracker.events()[1];
    EXPECT_EQ(first.id, "s41");
    // Positions count from 0, so link 1 is the second of the three and link 3 lies past the end.
    EXPECT_EQ(first.link, "https://b.example/");
    EXPECT_EQ(first.via, "google");
    // The service gives milliseconds since 1970: 1700000000000 is 22:13:20 UTC on 14 November
    // 2023.
    EXPECT_EQ(first.at.toDateTime(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), QTimeZone::utc()));
    const auto second = tracker.events()[0];
    EXPECT_EQ(second.id, "s7");
    EXPECT_EQ(second.link, std::nullopt);   // position 3 of three links
    // The item carried no "via", which is read as "direct".
    EXPECT_EQ(second.via, "direct");

    // "after" is the largest service number; receipts and odd ids don't count.
    tracker.record({MailTracker::Event{"r5", "m1", Kind::receipt, {}, now, "direct", {}},
                    MailTracker::Event{"sx9", "m1", Kind::open, {}, now, "direct", {}}});
    service.answer("/api/track/events", {200, eventsAnswer({})});
    runTask(tracker.checkNow());
    // The numbers on record are 41 and 7. The larger is sent, although 7 is the newer event and
    // also came last in the answer.
    EXPECT_EQ(asked().last().json()["after"].toInteger(), 41);
}

TEST_F(TrackingEventsTest, AnEventFromTheFutureCountsAsHeardNow)
{
    // Taken before the check, so that it and a second reading afterwards enclose the time at which
    // the event was heard.
    const Date now = Date::now();
    tracker.addSynced({pollable("m1", now.addingSeconds(-60))});
    // 4e15 milliseconds lie many thousand years ahead, while 1.7e12 falls in November 2023.
    service.answerOnce("/api/track/events",
                       {200, eventsAnswer({QJsonObject{{"id", 1}, {"message", "m1"}, {"kind", "open"}, {"at", 4e15}},
                                           QJsonObject{{"id", 2}, {"message", "m1"}, {"kind", "open"}, {"at", 1.7e12}}})});
    runTask(tracker.checkNow());
    ASSERT_EQ(tracker.events().size(), 2);
    const auto ahead = tracker.events()[0];
    EXPECT_EQ(ahead.id, "s1");
    EXPECT_GE(ahead.at, now);
    EXPECT_LE(ahead.at, Date::now());
    // A later real event goes above it, as it would have without the wrong clock.
    tracker.record({MailTracker::Event{"s3", "m1", Kind::open, {}, Date::now().addingSeconds(1), "direct", {}}});
    EXPECT_EQ(tracker.events()[0].id, "s3");
}

TEST_F(TrackingEventsTest, AFailingServiceGivesNoEvents)
{
    tracker.addSynced({pollable("m1", Date::now().addingSeconds(-60))});
    // The same valid answer serves with a wrong status, with a cut body and at last as it should
    // be, so the content is not what makes the first two fail.
    const QByteArray good = eventsAnswer({QJsonObject{{"id", 1}, {"message", "m1"}, {"kind", "open"}, {"at", 1.7e12}}});
    struct Case {
        const char *what;
        FakeMakerService::Answer answer;
    };
    // Any status but 200 is refused, even 201 with a valid body. With status 200 the body must
    // still be complete, be JSON and give its item a time.
    const QList<Case> cases{
        {"a server error", {503, R"({"error":"down"})"}},
        {"refused credentials", {401, R"({"error":"unauthorized"})"}},
        {"a status other than 200", {201, good}},
        {"a cut body", {200, good, "application/json", true}},
        {"an item without its time", {200, eventsAnswer({QJsonObject{{"id", 1}, {"message", "m1"}, {"kind", "open"}}})}},
        {"not JSON", {200, "<html>", "text/html"}},
    };
    for (const auto &c : cases) {
        service.answerOnce("/api/track/events", c.answer);
        const auto before = asked().size();
        runTask(tracker.checkNow());
        // One request and no more: a failed check does not ask again by itself.
        EXPECT_EQ(asked().size(), before + 1) << c.what;
        EXPECT_TRUE(tracker.events().isEmpty()) << c.what;
        // The flag comes down after a failure too, not just after a good answer.
        EXPECT_FALSE(tracker.isPolling()) << c.what;
    }
    // The next good answer is taken.
    service.answerOnce("/api/track/events", {200, good});
    runTask(tracker.checkNow());
    // The event was offered twice before in refused answers, and neither attempt keeps it from
    // being recorded now.
    EXPECT_EQ(tracker.events().size(), 1);
}

TEST_F(TrackingEventsTest, NothingToAskAboutMakesNoRequest)
{
    // Three reasons to stay silent follow one another: nothing tracked, a message without open
    // tracking, and a tracker that has no service address.
    runTask(tracker.checkNow());
    tracker.addSynced({pollable("receiptOnly", Date::now(), false)});
    runTask(tracker.checkNow());
    MailTracker serviceless(&prefs, nullptr, {});
    serviceless.addSynced({pollable("m1", Date::now())});
    runTask(serviceless.checkNow());
    EXPECT_FALSE(serviceless.isPolling());
    // Looks at requests to all paths, not just the one for events.
    EXPECT_TRUE(service.requests().isEmpty());
    // With nothing tracked the polling task ends on its first pass.
    tracker.startPolling();
    // The message without open tracking is still in the list but gives nothing to poll for, so the
    // task is over by the time startPolling returns.
    EXPECT_FALSE(tracker.isPollingTaskRunning());
}

TEST_F(TrackingEventsTest, ThePollingScheduleFollowsTheFront)
{
    tracker.addSynced({pollable("m1", Date::now().addingSeconds(-60))});
    service.answer("/api/track/events", {200, eventsAnswer({})});
    // The first pass asks at once.
    tracker.lastPoll.reset();
    // A pass returns true while there is something left to poll for, whether or not it asked this
    // time.
    EXPECT_TRUE(runTask(tracker.pollingPass()));
    EXPECT_EQ(asked().size(), 1);
    struct Case {
        bool inFront;
        int secondsSince;
        bool asks;
    };
    // In front a poll is due after 20 seconds, otherwise after 120. Both limits are included, as
    // 19 and 119 do not ask while 20 and 120 do.
    for (const Case c : {Case{true, 19, false}, Case{true, 20, true}, Case{false, 119, false}, Case{false, 120, true}}) {
        // Takes a copy of the case, because the tracker keeps the function after this round of the
        // loop is over.
        tracker.isInFront = [c] { return c.inFront; };
        // Moves the last poll back instead of waiting. It is set anew for each case, so no case
        // depends on whether the one before it asked.
        tracker.lastPoll = clock - std::chrono::seconds(c.secondsSince);
        const auto before = asked().size();
        EXPECT_TRUE(runTask(tracker.pollingPass()));
        EXPECT_EQ(asked().size() - before, c.asks ? 1 : 0) << c.inFront << " " << c.secondsSince;
    }
    // Once the last tracked message is older than 30 days the task ends.
    tracker.now = [] { return Date::now().addingSeconds(2592000); };
    EXPECT_FALSE(runTask(tracker.pollingPass()));
}

TEST_F(TrackingEventsTest, ThePollingTaskAsksAndEndsByItself)
{
    // These settings have to come before addSynced, which starts the task. The short nap gives
    // frequent passes, the running clock replaces the fixed one, and the empty lastPoll makes the
    // first poll due at once.
    tracker.pollingNap = std::chrono::milliseconds(10);
    tracker.monotonicNow = [] { return MonotonicClock::now(); };
    tracker.lastPoll.reset();
    tracker.addSynced({pollable("m1", Date::now().addingSeconds(-60))});
    service.answer("/api/track/events", {200, eventsAnswer({QJsonObject{{"id", 3}, {"message", "m1"}, {"kind", "open"}, {"at", 1.7e12}}})});
    EXPECT_TRUE(tracker.isPollingTaskRunning());
    EXPECT_TRUE(waitUntil([&] { return tracker.events().size() == 1; }, 20s));
    // Makes the one message too old while the task runs; the task notices on a later pass, hence
    // the wait.
    tracker.now = [] { return Date::now().addingSeconds(2592000); };
    EXPECT_TRUE(waitUntil([&] { return !tracker.isPollingTaskRunning(); }, 20s));
    // A later start begins afresh.
    tracker.now = [] { return Date::now(); };
    tracker.startPolling();
    EXPECT_TRUE(tracker.isPollingTaskRunning());
    tracker.now = [] { return Date::now().addingSeconds(2592000); };
    EXPECT_TRUE(waitUntil([&] { return !tracker.isPollingTaskRunning(); }, 20s));
}

TEST(ReadReceiptsTest, ReceiptSubjects)
{
    // An absent original means that the subject is not taken for a receipt.
    struct Case {
        QString subject;
        std::optional<QString> original;
    };
    // The word for "read" is matched in any case and may have spaces before its colon, and blanks
    // around the original are cut off. It must stand at the start, so "Already read: Lunch" is no
    // receipt, and something must follow it, so "Read:" is none either.
    const QList<Case> cases{
        {"Read: Lunch", "Lunch"},
        {"Gelesen:Lunch", "Lunch"},
        {"READ :  Lunch\t", "Lunch"},
        {"Прочитано: Обед", "Обед"},
        {"已读: 午餐", "午餐"},
        {"Return Receipt (displayed) - Lunch", "Lunch"},
        {"return receipt (read) -Lunch plans", "Lunch plans"},
        {"Re: Lunch", std::nullopt},
        {"Read:", std::nullopt},
        {"Already read: Lunch", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailTracker::receiptSubject(c.subject), c.original) << qPrintable(c.subject);
}

TEST_F(TrackingEventsTest, ReadReceiptsInArrivingMailAreRecognisedOnce)
{
    auto first = pollable("m1", Date::now().addingSeconds(-60));
    auto second = pollable("m2", Date::now().addingSeconds(-30));
    auto quiet = pollable("m3", Date::now().addingSeconds(-10));
    // Together with its own subject this gives a message that a4 below fits in subject and sender,
    // but for which no receipt was asked.
    quiet.asksReceipt = false;
    quiet.subject = "Dinner";
    // All three are given in one call and sorted by date, which puts m2, sent 30 seconds ago,
    // ahead of m1.
    tracker.addSynced({first, second, quiet});
    auto arrival = [](const QString &id, const QString &subject, const QString &from) {
        MailMessageFields f(id, "acc");
        f.subject = subject;
        f.from = MailAddress("Bob", from);
        f.date = Date::now();
        return MailMessage(f);
    };
    // Of the four only a1 counts: its sender and subject match when case is ignored. a2 is a
    // reply, a3 comes from someone who was not a recipient, and a4 answers a message that asked
    // for no receipt.
    tracker.noticeReceipts({arrival("a1", "Read: Lunch", "BOB@EXAMPLE.COM"), arrival("a2", "Re: Lunch", "bob@example.com"),
                            arrival("a3", "Read: Lunch", "eve@example.com"), arrival("a4", "Read: Dinner", "bob@example.com")});
    ASSERT_EQ(tracker.events().size(), 1);
    const auto e = tracker.events()[0];
    // The event's id is "r" and the id of the mail, so the same mail gives the same id whenever it
    // is noticed.
    EXPECT_EQ(e.id, "ra1");
    // Two messages with the same subject and recipient: the first in the list (the newest).
    EXPECT_EQ(e.trackedID, "m2");
    EXPECT_EQ(e.kind, Kind::receipt);
    EXPECT_EQ(e.via, "direct");
    // The address keeps the spelling of the mail, although it was matched without regard to case.
    EXPECT_EQ(e.from, MailAddress("Bob", "BOB@EXAMPLE.COM"));
    // The same receipt seen again gives no second event.
    tracker.noticeReceipts({arrival("a1", "Read: Lunch", "bob@example.com")});
    // The address is written differently this time, but the mail's id is the same, so the event is
    // already known.
    EXPECT_EQ(tracker.events().size(), 1);
    // The second sighting did not raise the count either.
    EXPECT_EQ(prefs.activityUnseen(), 1);
}
