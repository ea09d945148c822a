#include "CacheFixture.h"
#include "mail/database/MailTracker.h"

#include <QSet>

using namespace qb;
using namespace qb::test;

namespace {

MailTracker::Tracked tracked(const QString &id, double sentAt, std::optional<QString> channel = std::nullopt)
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

QSet<QString> keysOf(const QJsonObject &o)
{
    const QStringList keys = o.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

MailTracker::Event event(const QString &id, const QString &trackedID, Date at)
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

class LaterTableTest : public CacheTest {};

} // namespace

TEST_F(LaterTableTest, RowsAreKeptByKindAndIdAndReplaced)
{
    auto cache = open(false);
    const auto a = tracked(QStringLiteral("t1"), 123.456789);
    const auto b = tracked(QStringLiteral("t1"), 999.5, QStringLiteral("mail"));
    const auto e = event(QStringLiteral("t1"), QStringLiteral("t1"), Date(5));
    EXPECT_TRUE(runTask(cache->saveLater(a, MailCache::LaterKind::tracked, a.id)));
    EXPECT_TRUE(runTask(cache->saveLater(e, MailCache::LaterKind::activity, e.id)));
    EXPECT_TRUE(cache->saveLaterBlocking(b, MailCache::LaterKind::tracked, b.id));
    EXPECT_EQ(cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::tracked), QList<MailTracker::Tracked>{b});
    EXPECT_EQ(cache->loadLater<MailTracker::Event>(MailCache::LaterKind::activity), QList<MailTracker::Event>{e});
    // Reading "tracked" does not return "activity" rows, and the other way round.
    EXPECT_TRUE(cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::activity).isEmpty());
    EXPECT_TRUE(cache->loadLater<MailTracker::Event>(MailCache::LaterKind::tracked).isEmpty());
    EXPECT_TRUE(cache->loadSnoozeReturns().isEmpty());
}

TEST_F(LaterTableTest, TrackedMessagesAreWrittenWithTheirOwnKeys)
{
    auto cache = open(false);
    auto t = tracked(QStringLiteral("t1"), 123.456789);
    EXPECT_TRUE(runTask(cache->saveLater(t, MailCache::LaterKind::tracked, t.id)));
    const auto raw = cache->loadLaterJson(MailCache::LaterKind::tracked);
    ASSERT_EQ(raw.size(), 1);
    const auto o = json::parseObject(raw[0]);
    // No "channel" for an absent channel; dates keep their fraction.
    EXPECT_EQ(keysOf(o),
              (QSet<QString>{"id", "key", "accountID", "messageID", "subject", "recipients", "links", "sentAt",
                             "asksReceipt", "tracksOpens"}));
    EXPECT_EQ(o.value("sentAt").toDouble(), 123.456789);
    EXPECT_EQ(o.value("recipients"), QJsonArray({QJsonObject{{"name", "Bob"}, {"email", "bob@example.com"}}}));
    t.channel = QStringLiteral("chan");
    EXPECT_EQ(MailTracker::Tracked::fromJson(t.toJson()), t);
    EXPECT_EQ(t.toJson().value("channel").toString(), QStringLiteral("chan"));

    auto e = event(QStringLiteral("r1"), QStringLiteral("t1"), Date(77.25));
    EXPECT_EQ(e.toJson().value("kind").toString(), QStringLiteral("receipt"));
    EXPECT_FALSE(e.toJson().contains("link"));
    EXPECT_EQ(MailTracker::Event::fromJson(e.toJson()), e);
    auto unknownKind = e.toJson();
    unknownKind.insert("kind", "forward");
    EXPECT_THROW(MailTracker::Event::fromJson(unknownKind), DecodingError);
}

TEST_F(LaterTableTest, UndecodableRowsAreLeftOutAndStay)
{
    auto cache = open(false);
    auto withoutSentAt = tracked(QStringLiteral("broken"), 1).toJson();
    withoutSentAt.remove("sentAt");
    EXPECT_TRUE(runTask(cache->saveLaterJson(withoutSentAt, MailCache::LaterKind::tracked, "broken")));
    EXPECT_TRUE(runTask(cache->saveLater(tracked("ok", 1), MailCache::LaterKind::tracked, "ok")));
    const auto loaded = cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::tracked);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, QStringLiteral("ok"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later")), 2);
}

TEST_F(LaterTableTest, FollowUpsAndWokenSnoozesAreFiledUnderTheirKeys)
{
    auto cache = open(false);
    const FollowUp followUp{QStringLiteral("acc"), QStringLiteral("<m@x>"), QStringLiteral("Proposal"),
                            {MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com")),
                             MailAddress(QString(), QStringLiteral("cc@example.com"))},
                            Date(1000.5), Date(4600.25), false};
    FollowUp due = followUp;
    due.isDue = true;
    const SnoozeReturn woke{QStringLiteral("<m@x>"), Date(2000.125)};
    const Snooze snooze{QStringLiteral("acc"), QStringLiteral("<m@x>"), Date(5000), QStringLiteral("INBOX"), QStringLiteral("Hi")};
    EXPECT_TRUE(runTask(cache->saveFollowUp(followUp)));
    EXPECT_TRUE(runTask(cache->saveFollowUp(due))); // replaces the row of the same key
    EXPECT_TRUE(runTask(cache->saveSnoozeReturn(woke)));
    EXPECT_TRUE(runTask(cache->saveSnooze(snooze))); // the same message, another kind
    EXPECT_EQ(cache->loadFollowUps(), QList<FollowUp>{due});
    EXPECT_EQ(cache->loadSnoozeReturns(), QList<SnoozeReturn>{woke});
    EXPECT_EQ(cache->loadSnoozes(), QList<Snooze>{snooze});
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'followup' AND id = 'acc|<m@x>'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'woke' AND id = '<m@x>'")), 1);
    const auto raw = json::parseObject(cache->loadLaterJson(MailCache::LaterKind::followUp).value(0));
    EXPECT_EQ(keysOf(raw),
              (QSet<QString>{"accountID", "messageID", "subject", "to", "sentAt", "remindAt", "isDue"}));
    const auto rawWoke = json::parseObject(cache->loadLaterJson(MailCache::LaterKind::woke).value(0));
    EXPECT_EQ(rawWoke, (QJsonObject{{"messageID", "<m@x>"}, {"at", 2000.125}}));
}

TEST_F(LaterTableTest, MailStoreRecordsRoundTripUnderTheirRowIds)
{
    auto cache = open(false);
    Snooze snooze{QStringLiteral("acc"), QStringLiteral("<m@x>"), Date(5000), QStringLiteral("INBOX"), QStringLiteral("Hi")};
    Snooze sameMessage = snooze;
    sameMessage.until = Date(6000);
    Snooze otherAccount = snooze;
    otherAccount.accountID = QStringLiteral("acc2");
    Draft draft;
    draft.accountID = QStringLiteral("acc");
    draft.to = {QStringLiteral("bob@example.com")};
    draft.subject = QStringLiteral("Later");
    const ScheduledSend send(draft, Date(7000.25));
    const KeptDraft kept(draft);
    EXPECT_TRUE(runTask(cache->saveSnooze(snooze)));
    EXPECT_TRUE(runTask(cache->saveSnooze(sameMessage)));
    EXPECT_TRUE(runTask(cache->saveSnooze(otherAccount)));
    EXPECT_TRUE(runTask(cache->saveScheduledSend(send)));
    EXPECT_TRUE(runTask(cache->saveKeptDraft(kept)));
    auto snoozes = cache->loadSnoozes();
    EXPECT_EQ(snoozes.size(), 2);
    EXPECT_TRUE(snoozes.contains(sameMessage));
    EXPECT_TRUE(snoozes.contains(otherAccount));
    EXPECT_EQ(cache->loadScheduledSends(), QList<ScheduledSend>{send});
    EXPECT_EQ(cache->loadKeptDrafts(), QList<KeptDraft>{kept});
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'send' AND id = ?"), {send.id.toString(QUuid::WithoutBraces).toUpper()}), 1);

    EXPECT_TRUE(runTask(cache->deleteLater(MailCache::LaterKind::send, send.rowID())));
    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
    LogCapture log(LogCapture::Lines::all);
    EXPECT_TRUE(cache->deleteLaterBlocking(MailCache::LaterKind::send, QStringLiteral("missing")));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(LaterTableTest, AFailedWriteIsReportedToTheCaller)
{
    auto cache = open(false);
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TABLE later; CREATE TABLE later (kind TEXT NOT NULL, id TEXT NOT NULL, json BLOB NOT NULL CHECK (0))"));
    }
    LogCapture log(LogCapture::Lines::all);
    Snooze snooze{QStringLiteral("acc"), QStringLiteral("<m@x>"), Date(5000), QStringLiteral("INBOX"), QStringLiteral("Hi")};
    EXPECT_FALSE(runTask(cache->saveSnooze(snooze)));
    EXPECT_FALSE(cache->saveLaterBlocking(snooze, MailCache::LaterKind::snooze, snooze.id()));
    EXPECT_EQ(log.count(QStringLiteral("cache: could not write a message for later: CHECK constraint failed")), 2)
        << log.lines().join('\n').toStdString();
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TABLE later"));
    }
    EXPECT_FALSE(runTask(cache->deleteLater(MailCache::LaterKind::snooze, snooze.id())));
    EXPECT_TRUE(cache->loadSnoozes().isEmpty());
}

TEST_F(LaterTableTest, TheTrackerLoadsItsRowsNewestFirstAndOnlyRecentEvents)
{
    auto cache = open(false);
    const Date now(800000000);
    for (const auto &t : {tracked("old", 100), tracked("new", 300), tracked("mid", 200)})
        EXPECT_TRUE(cache->saveLaterBlocking(t, MailCache::LaterKind::tracked, t.id));
    const auto recent = event("r1", "new", Date(now.secondsSinceReferenceDate() - 7775999));
    const auto expired = event("r2", "new", Date(now.secondsSinceReferenceDate() - 7776000));
    const auto newest = event("r3", "new", now);
    for (const auto &e : {recent, expired, newest})
        EXPECT_TRUE(cache->saveLaterBlocking(e, MailCache::LaterKind::activity, e.id));

    MailTracker tracker(cache.get(), now);
    QStringList order;
    for (const auto &t : tracker.tracked())
        order << t.id;
    EXPECT_EQ(order, (QStringList{"new", "mid", "old"}));
    EXPECT_EQ(tracker.events(), (QList<MailTracker::Event>{newest, recent}));
    EXPECT_EQ(tracker.trackedMessage("mid"), tracked("mid", 200));
    EXPECT_EQ(tracker.trackedMessage("gone"), std::nullopt);
    // Without a cache the tracker starts empty.
    EXPECT_TRUE(MailTracker(nullptr).tracked().isEmpty());
}

TEST_F(LaterTableTest, SyncedTrackedMessagesAreTakenOncePerId)
{
    auto cache = open(false);
    EXPECT_TRUE(cache->saveLaterBlocking(tracked("a", 100), MailCache::LaterKind::tracked, "a"));
    MailTracker tracker(cache.get());
    int changes = 0, polls = 0;
    QObject::connect(&tracker, &MailTracker::trackedChanged, [&] { ++changes; });
    tracker.setPoller([&] { ++polls; });

    // Known ids only: nothing is written, the list and its order stay.
    auto changedCopy = tracked("a", 100);
    changedCopy.subject = QStringLiteral("changed elsewhere");
    tracker.addSynced({changedCopy});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(tracker.tracked(), QList<MailTracker::Tracked>{tracked("a", 100)});
    EXPECT_EQ(cache->loadLater<MailTracker::Tracked>(MailCache::LaterKind::tracked).value(0).subject, tracked("a", 100).subject);

    // New ones are stored, the list is sorted newest first, polling starts once.
    tracker.addSynced({tracked("b", 50), changedCopy, tracked("c", 150, QStringLiteral("chan")), tracked("b", 60)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(tracker.tracked(),
              (QList<MailTracker::Tracked>{tracked("c", 150, QStringLiteral("chan")), tracked("a", 100), tracked("b", 50)}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'tracked'")), 3);
    EXPECT_EQ(MailTracker(cache.get()).tracked(), tracker.tracked());
    tracker.addSynced({tracked("d", 10)});
    EXPECT_EQ(polls, 1); // already running
}

TEST_F(LaterTableTest, APreparedMessageIsFirstAndStoredAtOnce)
{
    auto cache = open(false);
    MailTracker tracker(cache.get());
    int polls = 0;
    tracker.setPoller([&] { ++polls; });
    tracker.addPrepared(tracked("old", 300));
    tracker.addPrepared(tracked("new", 100)); // the newest send goes first whatever its date says
    EXPECT_EQ(tracker.tracked().first().id, "new");
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'tracked'")), 2);
}
