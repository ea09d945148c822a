/*
 * Checks how tracked messages and their events are kept in the cache: the JSON that is written,
 * the rows that come back and the order in which a tracker built on the cache lists them. A test
 * opens a cache through the fixture, fills it directly or through a tracker, and then reads it
 * back with typed loads, a new tracker or a plain SQL count. Messages and events lie in one table
 * and are told apart by their kind. A tracker reads its rows while it is constructed, so rows
 * meant to be loaded must be saved first.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/database/CacheFixture.h"
#include "platform/userdefaults/UserDefaults.h"
#include "tracking/MailTracker.h"

#include <QSet>

using namespace qb;
using namespace qb::test;

namespace {

// Equal arguments give equal messages, so a loaded row can be compared with one made afresh.
MailTracker::Tracked storedTracked(const QString &id, double sentAt, std::optional<QString> channel = std::nullopt)
{
    MailTracker::Tracked t;
    t.id = id;
    t.key = QStringLiteral("0123456789abcdef0123456789abcdef");
    t.accountID = QStringLiteral("acc");
    t.messageID = QStringLiteral("<%1@x>").arg(id);
    t.subject = QStringLiteral("Offer ") + id;
    t.recipients = {MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
    t.links = {QStringLiteral("https://example.com/a")};
    t.sentAt = Date(sentAt);
    t.asksReceipt = true;
    t.tracksOpens = false;
    t.channel = std::move(channel);
    return t;
}

// A set, so that the comparison does not depend on the order of the keys.
QSet<QString> keysOf(const QJsonObject &o)
{
    const QStringList keys = o.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

// A receipt with a sender and no link, so the optional link is absent when the event is written.
MailTracker::Event storedEvent(const QString &id, const QString &trackedID, Date at)
{
    MailTracker::Event e;
    e.id = id;
    e.trackedID = trackedID;
    e.kind = MailTracker::Event::Kind::receipt;
    e.at = at;
    e.via = QStringLiteral("direct");
    e.from = MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    return e;
}

class TrackerStoreTest : public CacheTest {
protected:
    // The base class is set up first, before root() is used for the path of the defaults.
    void SetUp() override
    {
        CacheTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
    }
    // Declared before prefs, which is built on it, so that it is also destroyed after prefs.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
};

} // namespace

TEST_F(TrackerStoreTest, RowsAreKeptByKindAndIdAndReplaced)
{
    auto cache = open(false);
    // All three share the id "t1". The two messages also share their kind, so the second must
    // replace the first, while the event has to survive beside them.
    const auto a = storedTracked(QStringLiteral("t1"), 123.456789);
    const auto b = storedTracked(QStringLiteral("t1"), 999.5, QStringLiteral("mail"));
    const auto e = storedEvent(QStringLiteral("t1"), QStringLiteral("t1"), Date(5));
    EXPECT_TRUE(runTask(cache->saveLater(a, MailCache::LaterKind::tracked, a.id)));
    EXPECT_TRUE(runTask(cache->saveLater(e, MailCache::LaterKind::activity, e.id)));
    // The blocking form gives its result directly, where saveLater returns a task that has to be
    // run.
    EXPECT_TRUE(cache->saveLaterBlocking(b, MailCache::LaterKind::tracked, b.id));
    EXPECT_EQ(cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::tracked), QList<MailTracker::Tracked>{b});
    EXPECT_EQ(cache->loadLater<MailTracker::Event>(MailCache::LaterKind::activity), QList<MailTracker::Event>{e});
    // Reading "tracked" does not return "activity" rows, and the other way round.
    EXPECT_TRUE(cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::activity).isEmpty());
    EXPECT_TRUE(cache->loadLater<MailTracker::Event>(MailCache::LaterKind::tracked).isEmpty());
    EXPECT_TRUE(cache->loadSnoozeReturns().isEmpty());
}

TEST_F(TrackerStoreTest, TrackedMessagesAreWrittenWithTheirOwnKeys)
{
    auto cache = open(false);
    auto t = storedTracked(QStringLiteral("t1"), 123.456789);
    EXPECT_TRUE(runTask(cache->saveLater(t, MailCache::LaterKind::tracked, t.id)));
    // Read as raw JSON, so the checks see what was stored and not what decoding made of it.
    const auto raw = cache->loadLaterJson(MailCache::LaterKind::tracked);
    ASSERT_EQ(raw.size(), 1);
    const auto o = json::parseObject(raw[0]);
    // No "channel" for an absent channel; dates keep their fraction.
    EXPECT_EQ(keysOf(o),
              (QSet<QString>{"id", "key", "accountID", "messageID", "subject", "recipients", "links", "sentAt",
                             "asksReceipt", "tracksOpens"}));
    // Compared exactly: a date rounded to seconds or milliseconds would not match.
    EXPECT_EQ(o.value("sentAt").toDouble(), 123.456789);
    EXPECT_EQ(o.value("recipients"), QJsonArray({QJsonObject{{"name", "Bob"}, {"email", "bob@example.com"}}}));
    // The first half covered a message without a channel; now the optional field must survive the
    // way to JSON and back as well.
    t.channel = QStringLiteral("chan");
    EXPECT_EQ(MailTracker::Tracked::fromJson(t.toJson()), t);
    EXPECT_EQ(t.toJson().value("channel").toString(), QStringLiteral("chan"));

    auto e = storedEvent(QStringLiteral("r1"), QStringLiteral("t1"), Date(77.25));
    EXPECT_EQ(e.toJson().value("kind").toString(), QStringLiteral("receipt"));
    EXPECT_FALSE(e.toJson().contains("link"));
    EXPECT_EQ(MailTracker::Event::fromJson(e.toJson()), e);
    // "forward" is not a known kind. Decoding throws instead of choosing some default, so such a
    // row cannot pass for another sort of event.
    auto unknownKind = e.toJson();
    unknownKind.insert("kind", "forward");
    EXPECT_THROW(MailTracker::Event::fromJson(unknownKind), DecodingError);
}

TEST_F(TrackerStoreTest, UndecodableRowsAreLeftOutAndStay)
{
    auto cache = open(false);
    // A valid message with one required field taken out, saved as raw JSON because a typed value
    // could not lack it.
    auto withoutSentAt = storedTracked(QStringLiteral("broken"), 1).toJson();
    withoutSentAt.remove("sentAt");
    EXPECT_TRUE(runTask(cache->saveLaterJson(withoutSentAt, MailCache::LaterKind::tracked, "broken")));
    EXPECT_TRUE(runTask(cache->saveLater(storedTracked("ok", 1), MailCache::LaterKind::tracked, "ok")));
    const auto loaded = cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::tracked);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, QStringLiteral("ok"));
    // Loading returned one message but two rows remain, so reading skips the broken row without
    // deleting it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later")), 2);
}

TEST_F(TrackerStoreTest, TheTrackerLoadsItsRowsNewestFirstAndOnlyRecentEvents)
{
    auto cache = open(false);
    const Date now(800000000);
    // Saved in an order that is neither newest first nor its reverse, so the sorted list cannot
    // come about by chance.
    for (const auto &t : {storedTracked("old", 100), storedTracked("new", 300), storedTracked("mid", 200)})
        EXPECT_TRUE(cache->saveLaterBlocking(t, MailCache::LaterKind::tracked, t.id));
    // Events are kept for 90 days, 90 × 86400 = 7776000 seconds. One second less is still loaded,
    // and the full 90 days are not.
    const auto recent = storedEvent("r1", "new", Date(now.secondsSinceReferenceDate() - 7775999));
    const auto expired = storedEvent("r2", "new", Date(now.secondsSinceReferenceDate() - 7776000));
    const auto newest = storedEvent("r3", "new", now);
    for (const auto &e : {recent, expired, newest})
        EXPECT_TRUE(cache->saveLaterBlocking(e, MailCache::LaterKind::activity, e.id));

    // The time is passed to the constructor because the old events are sorted out during
    // construction, before a test could set the tracker's clock.
    MailTracker tracker(prefs.get(), cache.get(), {}, nullptr, now);
    QStringList order;
    for (const auto &t : tracker.tracked())
        order << t.id;
    EXPECT_EQ(order, (QStringList{"new", "mid", "old"}));
    EXPECT_EQ(tracker.events(), (QList<MailTracker::Event>{newest, recent}));
    EXPECT_EQ(tracker.trackedMessage("mid"), storedTracked("mid", 200));
    EXPECT_EQ(tracker.trackedMessage("gone"), std::nullopt);
    // Without a cache the tracker starts empty.
    EXPECT_TRUE(MailTracker(prefs.get(), nullptr, {}).tracked().isEmpty());
}

TEST_F(TrackerStoreTest, SyncedTrackedMessagesAreTakenOncePerId)
{
    auto cache = open(false);
    EXPECT_TRUE(cache->saveLaterBlocking(storedTracked("a", 100), MailCache::LaterKind::tracked, "a"));
    // Built after the row was saved, so it already knows "a".
    MailTracker tracker(prefs.get(), cache.get(), {});
    int changes = 0;
    QObject::connect(&tracker, &MailTracker::trackedChanged, [&] { ++changes; });

    // Known ids only: nothing is written, the list and its order stay.
    auto changedCopy = storedTracked("a", 100);
    // A different subject under a known id, so that an overwrite in the list or in the cache would
    // show.
    changedCopy.subject = QStringLiteral("changed elsewhere");
    tracker.addSynced({changedCopy});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tracker.tracked(), QList<MailTracker::Tracked>{storedTracked("a", 100)});
    EXPECT_EQ(cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::tracked).value(0).subject, storedTracked("a", 100).subject);

    // New ones are stored, the list is sorted newest first, .
    tracker.addSynced({storedTracked("b", 50), changedCopy, storedTracked("c", 150, QStringLiteral("chan")), storedTracked("b", 60)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tracker.tracked(),
              (QList<MailTracker::Tracked>{storedTracked("c", 150, QStringLiteral("chan")), storedTracked("a", 100), storedTracked("b", 50)}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'tracked'")), 3);
    // A second tracker on the same cache must arrive at the same list, which shows that the rows
    // match what is in memory.
    EXPECT_EQ(MailTracker(prefs.get(), cache.get(), {}).tracked(), tracker.tracked());
    tracker.addSynced({storedTracked("d", 10)});
}

TEST_F(TrackerStoreTest, APreparedMessageIsFirstAndStoredAtOnce)
{
    auto cache = open(false);
    MailTracker tracker(prefs.get(), cache.get(), {});
    tracker.addPrepared(storedTracked("old", 300));
    tracker.addPrepared(storedTracked("new", 100)); // the newest send goes first whatever its date says
    // Unlike synced messages, prepared ones are not sorted by date: "new" at 100 stands before
    // "old" at 300.
    EXPECT_EQ(tracker.tracked().first().id, "new");
    // Counted straight after the calls with no task run in between, so both rows were written
    // before addPrepared returned.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'tracked'")), 2);
}
