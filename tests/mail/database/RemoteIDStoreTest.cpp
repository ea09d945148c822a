/*
 * Exercises RemoteIDStore, which gives remote message ids small local numbers, counted separately
 * for each account and label and kept in an SQLite file. Each test has its own path from the
 * fixture and calls the store in both directions, ids to numbers and numbers to ids. Where a test
 * needs a state the store would not produce itself, it changes the `ids` table through a separate
 * MailDatabase on the same path. The later tests cover failures, which must throw rather than
 * yield a number, and two stores numbering over one file.
 */
#include "mail/database/MailDatabase.h"
#include "mail/database/RemoteIDStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSet>
#include <atomic>
#include <future>
#include <thread>

using namespace qb;

namespace {

class RemoteIDStoreTest : public test::TempPathsTest {
protected:
    QString path() const { return root() + QStringLiteral("/Mail/remote-ids.sqlite"); }
};

QStringList ids(std::initializer_list<const char *> list)
{
    QStringList out;
    for (auto s : list)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

TEST_F(RemoteIDStoreTest, NumbersNewIdsInOrderAndKeepsThemAcrossReopening)
{
    {
        RemoteIDStore store(path());
        ASSERT_TRUE(store.isOpen());
        // The repeated "b" takes a single number, so four ids give three entries and the next free
        // number is 4.
        auto first = store.localIDs("acc", "INBOX", ids({"a", "b", "c", "b"}));
        EXPECT_EQ(first.value("a"), 1u);
        EXPECT_EQ(first.value("b"), 2u);
        EXPECT_EQ(first.value("c"), 3u);
        EXPECT_EQ(first.size(), 3);
        auto mixed = store.localIDs("acc", "INBOX", ids({"d", "a"}));
        EXPECT_EQ(mixed.value("d"), 4u);
        EXPECT_EQ(mixed.value("a"), 1u);
        // Another label numbers on its own.
        EXPECT_EQ(store.localID("acc", "Sent", "a"), 1u);
        EXPECT_EQ(store.localID("other", "INBOX", "z"), 1u);
    }
    // The first store is gone by now, so these numbers can only come from the file: "c" is still
    // 3, and "e" follows the highest stored, 4, as 5.
    RemoteIDStore again(path());
    EXPECT_EQ(again.localID("acc", "INBOX", "c"), 3u);
    EXPECT_EQ(again.localID("acc", "INBOX", "e"), 5u);
    auto back = again.remoteIDs("acc", "INBOX", {1, 4, 99});
    EXPECT_EQ(back.value(1), QStringLiteral("a"));
    EXPECT_EQ(back.value(4), QStringLiteral("d"));
    // An unknown number is left out of the result, not mapped to an empty id; the single lookup
    // below gives nullopt instead.
    EXPECT_FALSE(back.contains(99));
    EXPECT_EQ(again.remoteID("acc", "Sent", 1), QStringLiteral("a"));
    EXPECT_EQ(again.remoteID("acc", "Sent", 2), std::nullopt);
    EXPECT_TRUE(again.localIDs("acc", "INBOX", {}).isEmpty());
    EXPECT_TRUE(again.remoteIDs("acc", "INBOX", {}).isEmpty());
}

TEST_F(RemoteIDStoreTest, LargeCallsRunInBatches)
{
    RemoteIDStore store(path());
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many << QStringLiteral("m%1").arg(i);
    // The id at list index i gets number i + 1, across batches too: "m499" is 500 and "m999" is
    // 1000.
    auto numbers = store.localIDs("acc", "L", many);
    ASSERT_EQ(numbers.size(), 1000);
    EXPECT_EQ(numbers.value("m999"), 1000u);
    QList<quint32> all;
    for (quint32 n = 1; n <= 1000; ++n)
        all << n;
    auto back = store.remoteIDs("acc", "L", all);
    EXPECT_EQ(back.size(), 1000);
    EXPECT_EQ(back.value(500), QStringLiteral("m499"));
}

TEST_F(RemoteIDStoreTest, NoNumbersPastTheHighest)
{
    {
        RemoteIDStore store(path());
        store.localIDs("acc", "L", ids({"seed"}));
    }
    {
        MailDatabase db(path(), false);
        // This is the largest value a quint32 holds, so one more would wrap to 0. A new id is then
        // left out of the map, while "top" is still found.
        db.run(QStringLiteral("INSERT INTO ids VALUES ('acc', 'L', 'top', 4294967295)"));
    }
    RemoteIDStore store(path());
    auto out = store.localIDs("acc", "L", ids({"top", "new"}));
    EXPECT_EQ(out.value("top"), 4294967295u);
    EXPECT_FALSE(out.contains("new"));
    // 0 can mean "no number" because numbering starts at 1.
    EXPECT_EQ(store.localID("acc", "L", "new"), 0u);
}

TEST_F(RemoteIDStoreTest, UnopenedFileFailsTheNumberingInsteadOfNumberingInMemory)
{
    QDir().mkpath(path()); // a folder stands where the file should be
    RemoteIDStore store(path());
    EXPECT_FALSE(store.isOpen());
    EXPECT_THROW(store.localIDs("acc", "L", ids({"a"})), RemoteIDStore::Failure);
    EXPECT_THROW(store.localID("acc", "L", "a"), RemoteIDStore::Failure);
    EXPECT_THROW(store.remoteIDs("acc", "L", {1}), RemoteIDStore::Failure);
    // An empty request has nothing to look up, so it succeeds even without an open file.
    EXPECT_TRUE(store.localIDs("acc", "L", {}).isEmpty());
}

TEST_F(RemoteIDStoreTest, FailingLookupFailsTheNumbering)
{
    RemoteIDStore store(path());
    store.localIDs("acc", "L", ids({"a"}));
    {
        MailDatabase db(path(), false);
        // The file stays open but the table lacks the columns the store needs, so its statements
        // fail.
        db.execute(QStringLiteral("DROP TABLE ids; CREATE TABLE ids (account TEXT)"));
    }
    // Neither an existing id nor a new one may come back with a made-up number.
    EXPECT_THROW(store.localIDs("acc", "L", ids({"a", "b"})), RemoteIDStore::Failure);
}

TEST_F(RemoteIDStoreTest, NumbersAnIdThatAnotherStoreNumberedMeanwhileAsStored)
{
    RemoteIDStore mine(path());
    RemoteIDStore theirs(path());
    mine.localIDs("acc", "L", ids({"a"}));
    // The other process holds the write lock and numbers "b" and "c" while
    // this store has already looked them up and found nothing.
    MailDatabase other(path(), false);
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    std::promise<void> lookedUp;
    std::atomic<bool> told{false};
    mine.setBeforeNumbering([&] {
        // A promise may be set only once; a second set_value would throw, so the flag lets just
        // the first caller through.
        if (!told.exchange(true))
            lookedUp.set_value();
    });
    std::thread t([&, looked = lookedUp.get_future()] {
        looked.wait();
        // The numbers run against the order "mine" asks in: left alone it would give "b" 2 and "c"
        // 3, so keeping its own count would show.
        other.run(QStringLiteral("INSERT INTO ids VALUES ('acc', 'L', 'c', 2), ('acc', 'L', 'b', 3)"));
        other.execute(QStringLiteral("COMMIT"));
    });
    auto out = mine.localIDs("acc", "L", ids({"b", "c", "d"}));
    EXPECT_TRUE(told) << "the lookup found the ids to number";
    // If the hook never ran, the thread would wait forever and join would hang, so it is released
    // here.
    if (!told.exchange(true))
        lookedUp.set_value();
    t.join();
    EXPECT_EQ(out.value("b"), 3u);
    EXPECT_EQ(out.value("c"), 2u);
    EXPECT_EQ(out.value("d"), 4u);
    EXPECT_EQ(theirs.remoteID("acc", "L", 3), QStringLiteral("b"));
}

TEST_F(RemoteIDStoreTest, TwoStoresNumberingAtOnceAgreeAndNeverShareANumber)
{
    RemoteIDStore a(path());
    RemoteIDStore b(path());
    QStringList all;
    for (int i = 0; i < 300; ++i)
        all << QStringLiteral("id%1").arg(i);
    QHash<QString, quint32> fromA, fromB;
    std::atomic<int> failures{0};
    // Chunks of 20 start 10 apart and wrap around, so each id is asked for twice per thread.
    // Offset 150 starts the second thread halfway, and both number new ids and meet ones the other
    // has stored.
    auto work = [&](RemoteIDStore &store, QHash<QString, quint32> &into, int offset) {
        for (int i = 0; i < all.size(); i += 10) {
            QStringList chunk;
            for (int j = 0; j < 20; ++j)
                chunk << all.at((i + offset + j) % all.size());
            // An exception leaving a thread's function would end the whole process, so it is
            // counted and checked after the joins.
            try {
                into.insert(store.localIDs("acc", "L", chunk));
            } catch (const std::exception &) {
                ++failures;
            }
        }
    };
    std::thread ta([&] { work(a, fromA, 0); });
    std::thread tb([&] { work(b, fromB, 150); });
    ta.join();
    tb.join();
    EXPECT_EQ(failures.load(), 0);
    QSet<quint32> numbers;
    for (const auto &id : all) {
        ASSERT_TRUE(fromA.contains(id) || fromB.contains(id));
        if (fromA.contains(id) && fromB.contains(id)) {
            EXPECT_EQ(fromA.value(id), fromB.value(id)) << id.toStdString();
        }
        numbers.insert(fromA.contains(id) ? fromA.value(id) : fromB.value(id));
    }
    // 300 distinct numbers with 300 as the highest, counted from 1, leave no number shared and
    // none skipped.
    EXPECT_EQ(numbers.size(), all.size());
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), quint32(all.size()));
}
