/*
 * Checks how the cache treats a database file that is no database, one with broken pages, and a
 * sound one on which calls go wrong. The tests write bytes into the file while no cache has it
 * open, then open it and compare isDamaged() with the captured log. Damage has to be logged once,
 * however often it is met.
 */
#include "CacheFixture.h"

#include <QCryptographicHash>

using namespace qb;
using namespace qb::test;

namespace {

class CorruptFileTest : public CacheTest {
protected:
    QByteArray fileBytes() const
    {
        QFile f(dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A file with one folder of 2000 messages and one "later" row, all in the main file.
    void fillAndCheckpoint()
    {
        {
            auto cache = open(false);
            MailCache::Folder f;
            for (quint32 uid = 1; uid <= 2000; ++uid)
                f.messages.append(makeMessage("F", uid, QStringLiteral("subject %1 with some words").arg(uid)));
            cache->saveListing(f, "F", "acc");
            cache->saveFolders("acc", {makeFolder("F")});
            ASSERT_TRUE(runTask(cache->saveLater(makeBody("later"), QStringLiteral("send"), QStringLiteral("x"))));
            cache->waitForQueue();
        }
        // The cache is closed by now, so nothing holds the log back. The checkpoint moves the
        // pages from the write-ahead log into mail.sqlite, where the test can overwrite them.
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

} // namespace

TEST_F(CorruptFileTest, AFileThatIsNoDatabaseIsReportedAndLeftAsItIs)
{
    const QByteArray garbage = QByteArray("not a database at all ").repeated(500);
    writeFile(dbPath(), garbage);
    // Installed before the cache opens, because the messages counted below are written during the
    // opening.
    LogCapture log(LogCapture::Lines::all);
    {
        MailCache cache(cacheRoot(), true);
        cache.waitForQueue();
        EXPECT_FALSE(cache.hasDatabase());
        EXPECT_TRUE(cache.isDamaged());
        MailCache::Folder listing;
        listing.messages = {makeMessage("F", 1, "hello")};
        cache.saveListing(listing, "F", "acc");
        // A "later" record is not taken: its caller keeps it.
        EXPECT_FALSE(runTask(cache.saveLater(makeBody("later"), QStringLiteral("send"), QStringLiteral("x"))));
        cache.waitForQueue();
    }
    EXPECT_EQ(log.count(QStringLiteral("cache: could not open mail.sqlite under")), 1);
    EXPECT_EQ(log.count(QStringLiteral("cache: mail.sqlite is damaged")), 1) << log.lines().join('\n').toStdString();
    // Compared after the cache has closed, so that a write at closing would show as well.
    EXPECT_EQ(fileBytes(), garbage);
}

TEST_F(CorruptFileTest, ADamagedPageIsReportedOnceWhenFirstReadAndTheRestStaysReadable)
{
    fillAndCheckpoint();
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Smash pages in the middle of the messages table.
        f.seek(f.size() / 2);
        f.write(QByteArray(8192, 'x'));
    }
    LogCapture log(LogCapture::Lines::all);
    auto cache = open(false);
    // Opening succeeds, since SQLite reads a page when it needs it and the broken ones have not
    // been touched yet.
    EXPECT_TRUE(cache->hasDatabase());
    // The listing's messages cannot all be read: that is told, not shown as an empty folder in silence.
    auto listing = cache->listing("F", "acc");
    EXPECT_TRUE(cache->isDamaged());
    // Either outcome will do, no listing at all or a shorter one, but not the full 2000 messages.
    if (listing) {
        EXPECT_LT(listing->messages.size(), 2000);
    }
    // Runs into the same broken pages a second time; the count below must stay at 1.
    cache->listing("F", "acc");
    EXPECT_EQ(log.count(QStringLiteral("cache: mail.sqlite is damaged")), 1) << log.lines().join('\n').toStdString();
    // What is not damaged is still there.
    EXPECT_EQ(cache->loadLaterJson(QStringLiteral("send")).size(), 1);
    EXPECT_EQ(cache->folders("acc").size(), 1);
}

TEST_F(CorruptFileTest, AHealthyFileIsNotReportedDamagedByOrdinaryFailures)
{
    auto cache = open(true);
    LogCapture log(LogCapture::Lines::all);
    // The unclosed quote is a syntax error in a full-text query, and the folder list below holds
    // the id X twice. Neither says anything about the state of the file.
    cache->search(QStringLiteral("\"unclosed"), QStringLiteral("\"unclosed"), 5);
    cache->saveFolders("acc", {makeFolder("X"), makeFolder("X")});
    cache->waitForQueue();
    EXPECT_FALSE(cache->isDamaged());
    EXPECT_EQ(log.count(QStringLiteral("damaged")), 0);
}
