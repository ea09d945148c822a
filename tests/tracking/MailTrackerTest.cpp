// Recording events once, the unseen count, announcements, the activity
// lines and the words of events.
#include "mail/settings/MailPreferences.h"
#include "mail/text/ContactNames.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationServer.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/servers/NotificationTestServer.h"
#include "support/TestSupport.h"
#include "tracking/MailTracker.h"

#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;
using Kind = MailTracker::Event::Kind;

namespace {

// A fixed present, so that ages such as "exactly 30 days" are exact and do not depend on when the
// test runs.
const Date trackerNow = Date::fromSecondsSince1970(1800000000);

// Messages differ by id, and the key and message ID are built from it. Subject and default
// recipient are shared, so the expected texts can be written out as "Bob" and "Lunch".
MailTracker::Tracked sentMessage(const QString &id, QList<MailAddress> to = {MailAddress("Bob", "bob@example.com")})
{
    MailTracker::Tracked t;
    t.id = id;
    t.key = "k" + id;
    t.accountID = "acc";
    t.messageID = "<" + id + "@x>";
    t.subject = "Lunch";
    t.recipients = std::move(to);
    t.links = {"https://Menu.Example/today", "mailto:x", "https://b.example/"};
    t.sentAt = trackerNow.addingSeconds(-3600);
    t.asksReceipt = true;
    t.tracksOpens = true;
    return t;
}

// secondsAgo counts back from trackerNow, so the larger number is the older event: 30 happened
// before 10.
MailTracker::Event happened(const QString &id, const QString &trackedID, Kind kind, double secondsAgo,
                            QString via = "direct", std::optional<QString> link = std::nullopt)
{
    MailTracker::Event e;
    e.id = id;
    e.trackedID = trackedID;
    e.kind = kind;
    e.at = trackerNow.addingSeconds(-secondsAgo);
    e.via = std::move(via);
    e.link = std::move(link);
    return e;
}

// Keeps announcements in a list instead of posting them, with two known messages to hang events
// on.
class MailTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock and the announcer are replaced before anything is recorded, so no event is
        // judged by real time or reaches the desktop.
        tracker.now = [] { return trackerNow; };
        tracker.notify = [this](const QString &title, const QString &body, const QString &id) {
            posted.append({title, body, id});
        };
        // Both messages have to be known to the tracker, because an event of an unknown message is
        // counted but not announced.
        tracker.addSynced({sentMessage("m1"), sentMessage("m2")});
    }
    QStringList postedIDs() const
    {
        QStringList ids;
        for (const auto &p : posted)
            ids << p.id;
        return ids;
    }

    struct Posted {
        QString title, body, id;
    };
    // The order of these members matters: the defaults live in a file inside home, prefs works on
    // defaults and the tracker holds a pointer to prefs. Each is built after what it needs and
    // destroyed before it.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    MailTracker tracker{&prefs, nullptr, {}};
    QList<Posted> posted;
};

} // namespace

TEST_F(MailTrackerTest, EachEventIsRecordedAndAnnouncedOnce)
{
    // A batch is judged by what it adds to the state left by the events recorded before it.
    struct Case {
        const char *what;
        QList<MailTracker::Event> before;   // recorded first, announcements forgotten
        QList<MailTracker::Event> batch;
        qint64 unseen;                      // added by the batch
        QStringList announced;
    };
    // Opens of one message share a line, and the unseen count goes up by new lines, not events. In
    // the first case three opens make one line, announced with the oldest, s1 from 30 seconds ago,
    // although s3 came first in the batch. In the fourth, a.example and b.example make two lines
    // and the two receipts two more, which is 4; s3 repeats a known link and adds nothing. In the
    // third, a different proxy does not make a new line.
    const QList<Case> cases{
        {"three opens of one message in one answer", {},
         {happened("s3", "m1", Kind::open, 10), happened("s1", "m1", Kind::open, 30), happened("s2", "m1", Kind::open, 20)},
         1, {"s1"}},
        {"an event given again, and twice in one batch", {happened("s1", "m1", Kind::open, 30)},
         {happened("s1", "m1", Kind::open, 30), happened("r9", "m1", Kind::receipt, 5), happened("r9", "m1", Kind::receipt, 5)},
         1, {"r9"}},
        {"a known line is not news", {happened("s1", "m1", Kind::open, 30, "apple")},
         {happened("s2", "m1", Kind::open, 10, "google")}, 0, {}},
        {"clicks of two links are two lines, receipts never group", {},
         {happened("s1", "m1", Kind::click, 30, "direct", "https://a.example/"),
          happened("s2", "m1", Kind::click, 20, "direct", "https://b.example/"),
          happened("s3", "m1", Kind::click, 10, "direct", "https://a.example/"),
          happened("r1", "m2", Kind::receipt, 9), happened("r2", "m2", Kind::receipt, 8)},
         4, {"s1", "s2", "r1", "r2"}},
        {"an unknown message counts but is not announced", {}, {happened("s5", "gone", Kind::open, 10)}, 1, {}},
    };
    for (const auto &c : cases) {
        // A new tracker for the case, but prefs is shared with the cases before, which is why the
        // unseen count is set back to 0 below.
        MailTracker fresh(&prefs, nullptr, {});
        fresh.now = [] { return trackerNow; };
        fresh.addSynced({sentMessage("m1"), sentMessage("m2")});
        QList<Posted> said;
        fresh.notify = [&](const QString &title, const QString &body, const QString &id) { said.append({title, body, id}); };
        fresh.record(c.before);
        // What the earlier events announced and counted is dropped here, so that the expectations
        // cover the batch alone.
        said.clear();
        prefs.setActivityUnseen(0);
        int changes = 0;
        // Connected after the first recording, so its signal is not counted.
        QObject::connect(&fresh, &MailTracker::eventsChanged, [&] { ++changes; });
        fresh.record(c.batch);
        QStringList ids;
        for (const auto &p : said)
            ids << p.id;
        EXPECT_EQ(prefs.activityUnseen(), c.unseen) << c.what;
        EXPECT_EQ(ids, c.announced) << c.what;
        // One signal for the whole batch, however many events it holds.
        EXPECT_EQ(changes, 1) << c.what;
        // Newest first, each id once.
        QSet<QString> distinct;
        // Neighbours may have equal times but must not rise. Collecting the ids in a set shows
        // duplicates: a repeated id would make the set smaller than the list.
        for (int i = 0; i < fresh.events().size(); ++i) {
            distinct.insert(fresh.events()[i].id);
            if (i > 0) {
                EXPECT_GE(fresh.events()[i - 1].at, fresh.events()[i].at) << c.what;
            }
        }
        EXPECT_EQ(distinct.size(), fresh.events().size()) << c.what;
        // Recording the same batch again changes nothing.
        fresh.record(c.batch);
        EXPECT_EQ(changes, 1) << c.what;
        EXPECT_EQ(prefs.activityUnseen(), c.unseen) << c.what;
    }
}

TEST_F(MailTrackerTest, TheSeenMarkTheSwitchAndTheRouterKeepAnnouncementsBack)
{
    // Not newer than the seen mark: stored and listed, neither counted nor announced.
    prefs.setActivitySeenAt(trackerNow.addingSeconds(-20).secondsSince1970());
    // The mark lies 20 seconds back and this open 30, so it counts as already seen.
    tracker.record({happened("s1", "m1", Kind::open, 30)});
    EXPECT_EQ(tracker.events().size(), 1);
    EXPECT_EQ(prefs.activityUnseen(), 0);
    EXPECT_TRUE(posted.isEmpty());

    // Notifications off: still counted.
    prefs.setNotifiesActivity(false);
    // Ten seconds ago is after the mark, and m2 has no line yet, so this event would be announced
    // if the switch were on.
    tracker.record({happened("s2", "m2", Kind::open, 10)});
    EXPECT_EQ(prefs.activityUnseen(), 1);
    EXPECT_TRUE(posted.isEmpty());
    prefs.setNotifiesActivity(true);

    // The router hears whether this is the message's first event that is
    // not an Apple open, and may keep the notification back.
    QList<bool> firsts;
    // The answer says whether the notification may be posted. This router returns false for a
    // first event, so just that one is kept back.
    tracker.route = [&](const MailTracker::Event &, const MailTracker::Tracked &, bool first) {
        firsts << first;
        return !first;
    };
    // A message without events is needed here, since m1 and m2 already have opens that would spoil
    // the "first" flag.
    MailTracker::Tracked third = sentMessage("m3");
    tracker.addSynced({third});
    tracker.record({happened("s3", "m3", Kind::open, 5, "apple")});
    tracker.record({happened("s4", "m3", Kind::click, 4, "direct", "https://a.example/")});
    tracker.record({happened("s5", "m3", Kind::click, 3, "direct", "https://b.example/")});
    // s3 is an Apple open and does not count as first, s4 is the first other event, and s5 comes
    // after it. With the answers turned round by the router, s3 and s5 are posted and s4 is not.
    EXPECT_EQ(firsts, (QList<bool>{false, true, false}));
    EXPECT_EQ(postedIDs(), (QStringList{"s3", "s5"}));

    // Pushed elsewhere: opens and clicks stay quiet here, receipts do not.
    tracker.route = nullptr;
    tracker.arrivesAsPush = [](const MailTracker::Tracked &) { return true; };
    posted.clear();
    // The link is new for m1, so the click makes a line of its own and would be announced. Its
    // silence comes from arrivesAsPush alone.
    tracker.record({happened("s6", "m1", Kind::click, 2, "direct", "https://c.example/"), happened("r1", "m1", Kind::receipt, 1)});
    EXPECT_EQ(postedIDs(), QStringList{"r1"});
    EXPECT_EQ(posted.value(0).title, "Read receipt");
    // The receipt names no sender, so the text falls back on the message's single recipient.
    EXPECT_EQ(posted.value(0).body, "Bob read “Lunch”");
}

TEST_F(MailTrackerTest, TheRecountOnlyLowersTheUnseenCount)
{
    // The two opens of m1 form one line and the receipt of m2 another, hence 2.
    tracker.record({happened("s1", "m1", Kind::open, 30), happened("s2", "m1", Kind::open, 20),
                    happened("r1", "m2", Kind::receipt, 10)});
    EXPECT_EQ(prefs.activityUnseen(), 2);
    // A count that is too high, as the two lines on record cannot add up to 5.
    prefs.setActivityUnseen(5);
    tracker.recountUnseen();
    EXPECT_EQ(prefs.activityUnseen(), 2);
    // With the mark 15 seconds back, the opens at 30 and 20 seconds are seen and the receipt at 10
    // is not, which leaves 1.
    prefs.setActivitySeenAt(trackerNow.addingSeconds(-15).secondsSince1970());
    tracker.recountUnseen();
    EXPECT_EQ(prefs.activityUnseen(), 1);
    // The receipt is still newer than the mark, so a plain recount would give 1. The count stays
    // at 0 because recounting does not raise it.
    prefs.setActivityUnseen(0);
    tracker.recountUnseen();
    EXPECT_EQ(prefs.activityUnseen(), 0);
}

TEST_F(MailTrackerTest, LinesGroupTheLastThirtyDays)
{
    // 30 days are 30 × 86400 = 2592000 seconds, so s1 is just outside the window and s2 one second
    // inside.
    QList<MailTracker::Event> batch{
        happened("s1", "m1", Kind::open, 2592000),   // exactly 30 days: in no line
        happened("s2", "m1", Kind::open, 2591999),
        happened("s3", "m1", Kind::open, 100),
        happened("s4", "m1", Kind::click, 90, "direct", "https://a.example/"),
        happened("s5", "m1", Kind::click, 80, "direct", "https://a.example/"),
        happened("r1", "m2", Kind::receipt, 70),
        happened("r2", "m2", Kind::receipt, 60),
    };
    tracker.record(batch);
    const auto lines = tracker.lines();
    ASSERT_EQ(lines.size(), 4);
    // A line goes by the id of its newest event, and lines are sorted by that event. The clicks s4
    // and s5 therefore appear as s5, and the opens s2 and s3 as s3.
    EXPECT_EQ(lines[0].id(), "r2");
    EXPECT_EQ(lines[1].id(), "r1");
    EXPECT_EQ(lines[2].id(), "s5");
    EXPECT_EQ(lines[2].count, 2);
    EXPECT_EQ(lines[3].id(), "s3");
    EXPECT_EQ(lines[3].count, 2);
    EXPECT_EQ(lines[3].events.value(1).id, "s2");

    // Only the hundred lines with the newest events.
    QList<MailTracker::Event> many;
    // Receipts do not group, so this adds 105 lines. The last one, r204, is 50 − 10.4 = 39.6
    // seconds old, and all of them are newer than the four lines above, whose newest is 60 seconds
    // old. The cap keeps r204 down to r105.
    for (int i = 0; i < 105; ++i)
        many.append(happened(QStringLiteral("r%1").arg(100 + i), "m1", Kind::receipt, 50 - i * 0.1));
    tracker.record(many);
    const auto capped = tracker.lines();
    ASSERT_EQ(capped.size(), 100);
    EXPECT_EQ(capped.first().id(), "r204");
}

TEST_F(MailTrackerTest, EventWords)
{
    ContactNames::setNames({{"known@example.com", "Carol Known"}});
    const auto one = sentMessage("m1");
    auto nameless = sentMessage("m2", {MailAddress("", "plain@example.com")});
    nameless.subject = "";
    const auto known = sentMessage("m3", {MailAddress("C", "Known@Example.com")});
    const auto two = sentMessage("m4", {MailAddress("Bob", "bob@example.com"), MailAddress("Dan", "dan@example.com")});
    // With a sender of its own the receipt names that address, not the message's recipient Bob.
    auto receiptFrom = happened("r1", "m1", Kind::receipt, 1);
    receiptFrom.from = MailAddress("", "reader@example.com");

    struct Case {
        MailTracker::Event event;
        MailTracker::Tracked tracked;
        qint64 count;
        QString text;
    };
    // With two recipients nobody can be named for an open or click, so the sentence turns passive.
    // The link's host is shown as written and without its port, and is left out when there is
    // none, as in "mailto:x". A count above 1 is appended for opens and clicks, but the receipt
    // given 4 shows no count.
    const QList<Case> cases{
        {happened("s1", "m1", Kind::open, 1), one, 1, "Bob opened “Lunch”"},
        {happened("s1", "m1", Kind::open, 1), one, 3, "Bob opened “Lunch” · 3 times"},
        {happened("s1", "m1", Kind::open, 1, "apple"), one, 2,
         "Bob opened “Lunch” · 2 times (Apple Mail may open mail by itself)"},
        {happened("s1", "m4", Kind::open, 1), two, 1, "“Lunch” was opened"},
        {happened("s1", "m2", Kind::open, 1), nameless, 1, "plain@example.com opened “No Subject”"},
        {happened("s1", "m3", Kind::open, 1), known, 1, "Carol Known opened “Lunch”"},
        {happened("s1", "m1", Kind::click, 1, "direct", "https://Menu.Example:8443/today"), one, 2,
         "Bob clicked a link in “Lunch” (Menu.Example) · 2 times"},
        {happened("s1", "m4", Kind::click, 1, "direct", "mailto:x"), two, 1, "A link in “Lunch” was clicked"},
        {happened("s1", "m4", Kind::click, 1), two, 1, "A link in “Lunch” was clicked"},
        {receiptFrom, one, 4, "reader@example.com read “Lunch”"},
        {happened("r1", "m4", Kind::receipt, 1), two, 1, "The recipient read “Lunch”"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailTracker::eventText(c.event, c.tracked, c.count), c.text) << qPrintable(c.text);
    EXPECT_EQ(MailTracker::eventTitle(happened("s1", "m1", Kind::click, 1)), "Link clicked");
    EXPECT_EQ(MailTracker::proxyName(happened("s1", "m1", Kind::open, 1, "apple")), "Apple Mail Privacy Protection");
    EXPECT_EQ(MailTracker::proxyName(happened("s1", "m1", Kind::open, 1, "google")), "Gmail");
    // A click gets no proxy name, even when its via is one that names a proxy for opens.
    EXPECT_EQ(MailTracker::proxyName(happened("s1", "m1", Kind::click, 1, "apple")), std::nullopt);
    // The names are static state that outlives this test, so they are cleared for the tests that
    // follow.
    ContactNames::setNames({});
}

TEST(TrackerNotificationTest, AnEventIsPostedInTheActivityThreadAndReplacedById)
{
    test::NotificationTestServer server;
    QString why;
    // Skipping also leaves the test, so a machine where the server cannot start does not count as
    // a failure.
    if (!server.start(&why))
        GTEST_SKIP() << why.toStdString();
    NotificationServer desktop(server.connection());
    NotificationCenter center(&desktop, {"Quillbox", "quillbox", "quillbox"});
    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    MailTracker tracker{&prefs, nullptr, {}};
    // notify is left as it is in this test, so that announcements take the real way through the
    // notification center.
    tracker.setNotificationCenter(&center);
    tracker.now = [] { return trackerNow; };
    tracker.addSynced({sentMessage("m1")});
    tracker.record({happened("s1", "m1", Kind::open, 10)});
    // Posting finishes later than record() returns, so the test waits until no post is pending
    // before it reads what was delivered.
    ASSERT_TRUE(waitUntil([&] { return center.pendingPosts() == 0; }, 20s));
    ASSERT_EQ(center.deliveredNotifications().size(), 1);
    const auto request = center.deliveredNotifications()[0].request;
    // The identifier is "activity-" and the event's id, which gives two posts of one event the
    // same identifier.
    EXPECT_EQ(request.identifier, "activity-s1");
    EXPECT_EQ(request.content.title, "Opened");
    EXPECT_EQ(request.content.body, "Bob opened “Lunch”");
    EXPECT_EQ(request.content.threadIdentifier, "activity");
    EXPECT_EQ(request.content.userInfo.value("activity").toString(), "s1");
    ASSERT_EQ(server.notifyCalls().size(), 1);
    EXPECT_EQ(server.notifyCalls()[0].summary, "Opened");
    // A second post of the same event replaces the first.
    tracker.postNotification("Opened", "again", "s1");
    ASSERT_TRUE(waitUntil([&] { return center.pendingPosts() == 0; }, 20s));
    EXPECT_EQ(center.deliveredNotifications().size(), 1);
}
