/*
 * Checks the "later" table, which keeps snoozes, scheduled sends, kept drafts, follow-ups and
 * woken snoozes as JSON under a kind and an id. Records are saved through the cache and read back
 * as objects, as raw JSON and by plain SQL, so that the keys and the stored form are checked too.
 * Two tests also need the cache's own connection: they catch it while SQLite opens it and use it
 * on the cache's queue, to hold a transaction open or to limit the size of the file.
 */
#include "CacheFixture.h"

#include <QSemaphore>
#include <QSet>
#include <atomic>
#include <mutex>
#include <sqlite3.h>

using namespace qb;
using namespace qb::test;

namespace {

QSet<QString> keysOf(const QJsonObject &o)
{
    // Compared as a set, so that the order of the keys does not matter.
    const QStringList keys = o.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

// The cache's read-write connection, caught as SQLite opens it.
std::atomic<sqlite3 *> cacheConnection{nullptr};
// SQLite calls this for every connection opened while it is registered. The cache may open
// read-only ones as well, so the check for a writable main database picks out the one wanted. Any
// result but SQLITE_OK would make the opening fail.
int noteConnection(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    if (!sqlite3_db_readonly(db, "main") && QByteArray(sqlite3_db_filename(db, "main")).endsWith("/Mail/mail.sqlite"))
        cacheConnection = db;
    return SQLITE_OK;
}

class LaterTableTest : public CacheTest {
protected:
    // A cache without the search index, and its read-write connection.
    std::pair<std::unique_ptr<MailCache>, sqlite3 *> openCaught()
    {
        // The registration holds for the whole process, so it is cancelled as soon as the cache is
        // open; other connections would set cacheConnection too.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(noteConnection));
        auto cache = open(false);
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(noteConnection));
        // Taking the pointer out leaves null behind, so a later test that catches nothing sees
        // null and not a closed connection.
        return {std::move(cache), cacheConnection.exchange(nullptr)};
    }
};

} // namespace

TEST_F(LaterTableTest, LaterItemsAreReadAsCommittedWhileTheQueueIsInsideATransaction)
{
    // A restore reads the later items (and the folders) while the queue is
    // inside a write on its connection that it will roll back: the reads see none of it.
    auto [cache, connection] = openCaught();
    ASSERT_NE(connection, nullptr);
    const QStringList kinds = {MailCache::LaterKind::send, MailCache::LaterKind::draft, MailCache::LaterKind::snooze,
                               MailCache::LaterKind::followUp, MailCache::LaterKind::woke};
    for (const QString &kind : kinds)
        ASSERT_TRUE(cache->saveLaterJsonBlocking(QJsonObject{{QStringLiteral("kind"), kind}}, kind, QStringLiteral("one")));
    cache->saveFolders(QStringLiteral("acc"), {makeFolder(QStringLiteral("INBOX"))});
    cache->waitForQueue();
    QSemaphore inside, release;
    // Runs on the queue and stays there: it deletes the rows inside a transaction, signals that it
    // has done so and then blocks until the test has read.
    cache->queue().post([&] {
        sqlite3_exec(connection, "BEGIN IMMEDIATE; DELETE FROM later; DELETE FROM folders;", nullptr, nullptr, nullptr);
        inside.release();
        release.acquire();
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    // Without this wait the reads could come before the deletes and would prove nothing.
    inside.acquire();
    // These reads must not wait for the queue, which is blocked until release is released, or the
    // test would hang. Reading on the queue's connection would show its uncommitted deletes and
    // give 0 rows.
    for (const QString &kind : kinds)
        EXPECT_EQ(cache->loadLaterJson(kind).size(), 1) << kind.toStdString();
    EXPECT_EQ(cache->folders(QStringLiteral("acc")).size(), 1);
    release.release();
    // The posted function uses the two semaphores by reference, so it has to finish before they go
    // out of scope.
    cache->waitForQueue();
    for (const QString &kind : kinds)
        EXPECT_EQ(cache->loadLaterJson(kind).size(), 1) << kind.toStdString();
}

TEST_F(LaterTableTest, FollowUpsAndWokenSnoozesAreFiledUnderTheirKeys)
{
    auto cache = open(false);
    // The fractions .5, .25 and .125 are exact in binary, so the dates can be compared for
    // equality after their way through JSON.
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
    // One record is expected, the due one: both saves used the key "acc|<m@x>".
    EXPECT_EQ(cache->loadFollowUps(), QList<FollowUp>{due});
    EXPECT_EQ(cache->loadSnoozeReturns(), QList<SnoozeReturn>{woke});
    EXPECT_EQ(cache->loadSnoozes(), QList<Snooze>{snooze});
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'followup' AND id = 'acc|<m@x>'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'woke' AND id = '<m@x>'")), 1);
    // The names of the stored fields are fixed here, because rows already on disk are read by
    // them. value(0) gives an empty value when there is no row, so the comparison fails without a
    // crash.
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
    // A new time does not make a new row, but another account does: three saves leave two snoozes.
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
    // The row id is the UUID in capitals and without braces, while QUuid::toString gives small
    // letters.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE kind = 'send' AND id = ?"), {send.id.toString(QUuid::WithoutBraces).toUpper()}), 1);

    EXPECT_TRUE(runTask(cache->deleteLater(MailCache::LaterKind::send, send.rowID())));
    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
    LogCapture log(LogCapture::Lines::all);
    // Deleting a row that is not there counts as success and logs nothing.
    EXPECT_TRUE(cache->deleteLaterBlocking(MailCache::LaterKind::send, QStringLiteral("missing")));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(LaterTableTest, AFailedWriteIsReportedToTheCaller)
{
    auto cache = open(false);
    {
        MailDatabase db(dbPath(), false);
        // CHECK (0) is false for any row, so every insert into this table fails.
        db.execute(QStringLiteral("DROP TABLE later; CREATE TABLE later (kind TEXT NOT NULL, id TEXT NOT NULL, json BLOB NOT NULL CHECK (0))"));
    }
    LogCapture log(LogCapture::Lines::all);
    Snooze snooze{QStringLiteral("acc"), QStringLiteral("<m@x>"), Date(5000), QStringLiteral("INBOX"), QStringLiteral("Hi")};
    EXPECT_FALSE(runTask(cache->saveSnooze(snooze)));
    EXPECT_FALSE(cache->saveLaterBlocking(snooze, MailCache::LaterKind::snooze, snooze.id()));
    // One line for the save on the queue and one for the blocking save.
    EXPECT_EQ(log.count(QStringLiteral("cache: could not write a message for later: CHECK constraint failed")), 2)
        << log.lines().join('\n').toStdString();
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TABLE later"));
    }
    // With the table gone the delete itself fails, unlike a delete that finds no row.
    EXPECT_FALSE(runTask(cache->deleteLater(MailCache::LaterKind::snooze, snooze.id())));
    EXPECT_TRUE(cache->loadSnoozes().isEmpty());
}

// A disk with no room, as SQLite meets it: the cache says so once, however
// many writes fail, and once more when a write finds room again.
TEST_F(LaterTableTest, ADiskWithNoRoomIsToldOnceAndSoIsTheRoomAgain)
{
    auto [cache, connection] = openCaught();
    ASSERT_NE(connection, nullptr);
    std::mutex lock;
    QList<bool> told;
    // The watch may be called on another thread than the test's, so told is guarded by a mutex.
    cache->setRoomWatch([&](bool full) {
        const std::lock_guard guard(lock);
        told.append(full);
    });
    const auto limit = [&](const char *pragma) {
        // max_page_count belongs to a connection and is not stored in the file, so it has to be
        // set on the cache's own connection. Posting it keeps that connection's use on the queue.
        cache->queue().post([connection, pragma] { sqlite3_exec(connection, pragma, nullptr, nullptr, nullptr); });
        cache->waitForQueue();
    };
    const QJsonObject big{{QStringLiteral("body"), QString(200000, QLatin1Char('x'))}};
    // No page more than the file has now.
    limit("PRAGMA max_page_count = 1");
    EXPECT_FALSE(cache->saveLaterJsonBlocking(big, MailCache::LaterKind::draft, QStringLiteral("one")));
    EXPECT_FALSE(cache->saveLaterJsonBlocking(big, MailCache::LaterKind::draft, QStringLiteral("two")));
    EXPECT_TRUE(cache->isFull());
    {
        const std::lock_guard guard(lock);
        // Two writes have failed by now, but just the first changed the state.
        EXPECT_EQ(told, QList<bool>{true});
    }
    limit("PRAGMA max_page_count = 1073741823");
    // This write fits, so the watch is told false; the second one below finds the state unchanged
    // and adds nothing.
    EXPECT_TRUE(cache->saveLaterJsonBlocking(big, MailCache::LaterKind::draft, QStringLiteral("one")));
    EXPECT_FALSE(cache->isFull());
    EXPECT_TRUE(cache->saveLaterJsonBlocking(big, MailCache::LaterKind::draft, QStringLiteral("two")));
    // told and lock are destroyed before the cache, which was declared first, so the watch that
    // refers to them is removed here.
    cache->setRoomWatch({});
    const std::lock_guard guard(lock);
    EXPECT_EQ(told, (QList<bool>{true, false}));
}
