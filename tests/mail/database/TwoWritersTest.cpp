/*
 * Stress tests in which two writers fill one cache database at the same time, first as two threads
 * with a MailCache each, then as two processes, and check that no write is lost. Both sides run
 * the same writeSide workload under different side names, so their folders, accounts and ids stay
 * apart and can be counted per side. Once the writing caches are closed, expectAllStored reopens
 * the database and compares the rows with the constants below. The child process is this same test
 * binary, pointed at the parent's cache root by an environment variable.
 */
#include "CacheFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <thread>

using namespace qb;
using namespace qb::test;

namespace {

constexpr int folderCount = 30;
constexpr int messagesPerFolder = 150;
// Larger than folderCount, so writeSide stores 30 of these between the listings and the last 10
// back to back.
constexpr int laterCount = 40;

struct Tag {
    QString name;
    QJsonObject toJson() const { return {{"name", name}}; }
    static Tag fromJson(const QJsonObject &o) { return Tag{json::required<QString>(o, QStringLiteral("name"))}; }
};

// One side's writes: listings with their bodies, and "later" items, which
// must all be stored.
int writeSide(MailCache &cache, const QString &side)
{
    // Counts only the blocking saves. The results of listing and body saves are not looked at
    // here, so their failures have to show up in the log or in the final counts.
    int laterFailures = 0;
    const QString account = side + QStringLiteral("-account");
    for (int f = 0; f < folderCount; ++f) {
        const QString folder = QStringLiteral("%1-F%2").arg(side).arg(f);
        MailCache::Folder listing;
        listing.uidValidity = 1;
        for (int i = 1; i <= messagesPerFolder; ++i)
            listing.messages.append(makeMessage(folder, quint32(i), QStringLiteral("%1 words %2").arg(side).arg(i),
                                                1700000000 + i, account));
        cache.saveListing(listing, folder, account);
        // Bodies go to the first five messages of each folder, which gives 30 * 5 = 150 per side
        // and needs messagesPerFolder to be at least 5.
        for (int i = 0; i < 5; ++i)
            cache.saveBody(makeBody(QStringLiteral("body %1").arg(i)), listing.messages[i], Date::now());
        if (f < laterCount && !cache.saveLaterBlocking(Tag{side}, QStringLiteral("send"), QStringLiteral("%1-%2").arg(side).arg(f)))
            ++laterFailures;
    }
    for (int f = folderCount; f < laterCount; ++f)
        if (!cache.saveLaterBlocking(Tag{side}, QStringLiteral("send"), QStringLiteral("%1-%2").arg(side).arg(f)))
            ++laterFailures;
    cache.waitForQueue();
    return laterFailures;
}

class TwoWritersTest : public CacheTest {
protected:
    void expectAllStored(const QStringList &sides)
    {
        auto cache = open(false);
        for (const auto &side : sides) {
            const QString account = side + QStringLiteral("-account");
            for (int f = 0; f < folderCount; ++f) {
                auto listing = cache->listing(QStringLiteral("%1-F%2").arg(side).arg(f), account);
                // A missing listing ends this helper at once, so the remaining folders and sides
                // go unchecked.
                ASSERT_TRUE(listing) << side.toStdString() << f;
                EXPECT_EQ(listing->messages.size(), messagesPerFolder);
            }
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies WHERE account = ?"), {account}), folderCount * 5);
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later WHERE id LIKE ?"), {side + QStringLiteral("-%")}),
                      laterCount);
        }
    }
};

} // namespace

TEST_F(TwoWritersTest, TwoConnectionsWritingAtOnceLoseNothing)
{
    // Declared before the caches so that it outlives them and also captures what they log while
    // closing.
    LogCapture log(LogCapture::Lines::all);
    {
        // The application's cache with the index and a second one without,
        // as the MCP process opens it, each with its own connection and queue.
        MailCache app(cacheRoot(), true);
        MailCache mcp(cacheRoot(), false);
        // Starting at -1 keeps a result that was never assigned from passing as zero failures.
        int appFailures = -1, mcpFailures = -1;
        std::thread a([&] { appFailures = writeSide(app, QStringLiteral("app")); });
        std::thread b([&] { mcpFailures = writeSide(mcp, QStringLiteral("mcp")); });
        a.join();
        b.join();
        EXPECT_EQ(appFailures, 0);
        EXPECT_EQ(mcpFailures, 0);
        settle(app);
        // 30 * 150 = 4500 hits are expected, below the 5000 passed to the search.
        EXPECT_EQ(app.search(QStringLiteral("\"app\""), QStringLiteral("{subject sender recipients} : \"app\""), 5000).size(),
                  std::size_t(folderCount * messagesPerFolder));
    }
    EXPECT_EQ(log.count(QStringLiteral("cache: could")), 0) << log.lines().join('\n').toStdString();
    expectAllStored({QStringLiteral("app"), QStringLiteral("mcp")});
}

// Runs in a child process started by the test below.
TEST_F(TwoWritersTest, ChildWriter)
{
    const QString root = qEnvironmentVariable("QB_DB_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "started by TwoProcessesWritingAtOnceLoseNothing";
    LogCapture log(LogCapture::Lines::all);
    int failures = 0;
    {
        // Uses the parent's root, not this fixture's own cacheRoot(), so both processes write to
        // the same database.
        MailCache cache(root, false);
        failures = writeSide(cache, QStringLiteral("child"));
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(log.count(QStringLiteral("cache: could")), 0) << log.lines().join('\n').toStdString();
}

TEST_F(TwoWritersTest, TwoProcessesWritingAtOnceLoseNothing)
{
    if (!qEnvironmentVariable("QB_DB_CHILD_ROOT").isEmpty())
        GTEST_SKIP();
    LogCapture log(LogCapture::Lines::all);
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_DB_CHILD_ROOT"), cacheRoot());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    {
        MailCache app(cacheRoot(), true);
        app.waitForQueue();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TwoWritersTest.ChildWriter")});
        ASSERT_TRUE(child.waitForStarted());
        EXPECT_EQ(writeSide(app, QStringLiteral("parent")), 0);
        // Waits up to two minutes; the parent's cache stays open meanwhile, so the child never has
        // the database to itself.
        ASSERT_TRUE(child.waitForFinished(120000));
        settle(app);
    }
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a skipped ChildWriter, or a filter that matches nothing, also
    // exits with 0 but reports 0 tests passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("cache: could")), 0) << log.lines().join('\n').toStdString();
    expectAllStored({QStringLiteral("parent"), QStringLiteral("child")});
}
