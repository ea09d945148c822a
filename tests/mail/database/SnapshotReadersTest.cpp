/*
 * Checks that readers opened together share one committed state and keep it while a separate
 * writer goes on committing. Each test starts from a table of three rows, so a row count tells
 * which commits a reader sees. The callback passed to open lets a test commit partway through a
 * try, which forces another try or, when every try is disturbed, a single reader.
 */
#include "mail/database/SnapshotReaders.h"
#include "support/TestSupport.h"

#include <vector>

using namespace qb;

namespace {

class SnapshotReadersTest : public test::TempPathsTest {
protected:
    QString path() const { return root() + QStringLiteral("/snap.sqlite"); }
    void SetUp() override
    {
        TempPathsTest::SetUp();
        writer = std::make_unique<MailDatabase>(path(), false);
        writer->execute(QStringLiteral("CREATE TABLE t (n INTEGER)"));
        add(3);
    }
    void add(int rows)
    {
        // Outside an explicit transaction each insert commits on its own; after BEGIN they stay
        // pending until COMMIT.
        for (int i = 0; i < rows; ++i)
            writer->run(QStringLiteral("INSERT INTO t (n) VALUES (?)"), {i});
    }
    static qint64 count(MailDatabase &db)
    {
        auto st = db.prepare(QStringLiteral("SELECT count(*) FROM t"));
        // No real count is -1, so a step without a row fails the comparison.
        return st.step() ? st.integer(0) : -1;
    }
    std::vector<qint64> counts(const SnapshotReaders &readers)
    {
        std::vector<qint64> out;
        for (int i = 0; i < readers.size(); ++i)
            out.push_back(count(readers.at(i)));
        return out;
    }
    std::unique_ptr<MailDatabase> writer;
};

} // namespace

TEST_F(SnapshotReadersTest, EveryReaderSeesTheStateCommittedWhenTheyBeganAndNothingAfter)
{
    // A write waiting uncommitted while they begin, committed while they read.
    writer->execute(QStringLiteral("BEGIN IMMEDIATE"));
    add(2);
    SnapshotReaders readers = SnapshotReaders::open(path(), 4);
    ASSERT_EQ(readers.size(), 4);
    EXPECT_EQ(counts(readers), std::vector<qint64>(4, 3));
    writer->execute(QStringLiteral("COMMIT"));
    add(1);
    EXPECT_EQ(counts(readers), std::vector<qint64>(4, 3));
    readers.close();
    SnapshotReaders later = SnapshotReaders::open(path(), 2);
    // 3 at the start, 2 from the transaction and 1 after it make 6.
    EXPECT_EQ(counts(later), std::vector<qint64>(2, 6));
}

TEST_F(SnapshotReadersTest, ACommitBetweenTheirStartsMakesThemBeginAgainTogether)
{
    // Commits land after the first began, in the first two tries; the third
    // try finds none, and every reader sees the state after both.
    std::vector<int> tried;
    SnapshotReaders readers = SnapshotReaders::open(path(), 3, [&](int attempt) {
        tried.push_back(attempt);
        if (attempt < 2)
            add(10);
    });
    EXPECT_EQ(tried, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(readers.size(), 3);
    // Tries 0 and 1 each add 10 rows to the first 3, giving 23.
    EXPECT_EQ(counts(readers), std::vector<qint64>(3, 23));
}

TEST_F(SnapshotReadersTest, CommitsInEveryTryLeaveOneReaderWithASnapshotOfItsOwn)
{
    int tries = 0;
    SnapshotReaders readers = SnapshotReaders::open(path(), 3, [&](int) {
        ++tries;
        add(1);
    });
    EXPECT_GT(tries, 1);
    ASSERT_EQ(readers.size(), 1);
    const qint64 seen = count(readers.at(0));
    // The number of tries is not fixed, so the expected count comes from the writer: the reader
    // must include the last try's commit.
    EXPECT_EQ(seen, count(*writer));
    add(1);
    EXPECT_EQ(count(readers.at(0)), seen);
}

TEST_F(SnapshotReadersTest, OneAskedForIsOneInATransaction)
{
    SnapshotReaders readers = SnapshotReaders::open(path(), 1);
    ASSERT_EQ(readers.size(), 1);
    EXPECT_EQ(count(readers.at(0)), 3);
    add(1);
    EXPECT_EQ(count(readers.at(0)), 3);
    // SQLite does not create missing directories, so opening fails here.
    EXPECT_THROW(SnapshotReaders::open(root() + QStringLiteral("/missing/none.sqlite"), 2), MailDatabase::Failure);
}
