#include "CacheFixture.h"

using namespace qb;
using namespace qb::test;

namespace {

// A record shaped like the tracker's: required keys and one optional.
struct Tracked {
    QString id;
    Date sentAt;
    std::optional<QString> channel;

    QJsonObject toJson() const
    {
        QJsonObject o;
        json::put(o, QStringLiteral("id"), id);
        json::put(o, QStringLiteral("sentAt"), sentAt);
        json::put(o, QStringLiteral("channel"), channel);
        return o;
    }
    static Tracked fromJson(const QJsonObject &o)
    {
        return Tracked{json::required<QString>(o, QStringLiteral("id")), json::required<Date>(o, QStringLiteral("sentAt")),
                       json::optional<QString>(o, QStringLiteral("channel"))};
    }
    friend bool operator==(const Tracked &, const Tracked &) = default;
};

class LaterTableTest : public CacheTest {};

} // namespace

TEST_F(LaterTableTest, RowsAreKeptByKindAndIdAndReplaced)
{
    auto cache = open(false);
    const Tracked a{QStringLiteral("t1"), Date(123.456789), std::nullopt};
    const Tracked b{QStringLiteral("t1"), Date(999.5), QStringLiteral("mail")};
    EXPECT_TRUE(runTask(cache->saveLater(a, MailCache::LaterKind::tracked, a.id)));
    EXPECT_TRUE(runTask(cache->saveLater(a, MailCache::LaterKind::activity, a.id)));
    EXPECT_TRUE(cache->saveLaterBlocking(b, MailCache::LaterKind::tracked, b.id));
    EXPECT_EQ(cache->loadLater<Tracked>(MailCache::LaterKind::tracked), QList<Tracked>{b});
    EXPECT_EQ(cache->loadLater<Tracked>(MailCache::LaterKind::activity), QList<Tracked>{a});
    EXPECT_TRUE(cache->loadLater<Tracked>(MailCache::LaterKind::woke).isEmpty());
    // No "channel" key is written for an absent channel; dates keep their fraction.
    const auto raw = cache->loadLaterJson(MailCache::LaterKind::activity);
    ASSERT_EQ(raw.size(), 1);
    EXPECT_FALSE(json::parseObject(raw[0]).contains(QStringLiteral("channel")));
    EXPECT_EQ(json::parseObject(raw[0]).value(QStringLiteral("sentAt")).toDouble(), 123.456789);
}

TEST_F(LaterTableTest, UndecodableRowsAreLeftOutAndStay)
{
    auto cache = open(false);
    EXPECT_TRUE(runTask(cache->saveLaterJson(QJsonObject{{"id", "broken"}}, MailCache::LaterKind::tracked, "broken")));
    EXPECT_TRUE(runTask(cache->saveLater(Tracked{"ok", Date(1), std::nullopt}, MailCache::LaterKind::tracked, "ok")));
    const auto loaded = cache->loadLater<Tracked>(MailCache::LaterKind::tracked);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, QStringLiteral("ok"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later")), 2);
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
    LogCapture log;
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
    LogCapture log;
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
