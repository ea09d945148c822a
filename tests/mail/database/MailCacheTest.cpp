/*
 * Exercises a SQLite-backed mail cache through real files: a test saves folders, listings or
 * bodies, waits for the write queue to empty, then compares what the cache reads back with what
 * was saved. Saves are queued, so a check made before waitForQueue() could still see the older
 * state. Several tests open a second MailDatabase on the same file, to prepare an older schema,
 * damage rows or hold a write uncommitted, which the cache's own calls could not do. Restores are
 * compared with plain reads folder by folder, and pointer comparisons check that recurring texts
 * share storage. The last part covers closing the cache while other threads still read through it.
 */
#include "CacheFixture.h"
#include "mail/database/TextPool.h"
#include "mail/model/MailMessage.h"

#include <QScopeGuard>
#include <QtConcurrent>
#include <mutex>
#include <sqlite3.h>
#include <atomic>
#include <semaphore>
#include <thread>

using namespace qb;
using namespace qb::test;
using V = MailDatabase::Value;

namespace {

class MailCacheTest : public CacheTest {};

QJsonObject bodyJsonWith(const QString &text) { return makeBody(text).toJson(); }

// Folders of the given sizes, each listed newest first, with `senders`
// senders, three labels and `subjects` subjects recurring, and each message
// replying to the one before.
void saveRecurringFolders(MailCache &cache, const QList<QPair<QString, int>> &sizes, const QString &subject,
                          int subjects, int senders)
{
    // One label has letters outside ASCII, so every listing built here with a uid of 1 or more in
    // each remainder of 3 also carries non-ASCII text through the stored JSON.
    const QStringList labels = {"work", "ünïcode", "later"};
    for (const auto &[folder, count] : sizes) {
        MailCache::Folder f;
        f.total = count;
        // Counting down puts the highest uid at position 0, so the row at position p has uid count
        // - p. The tests that damage chosen rows depend on this: in a folder of 6145, position
        // 2047 holds uid 4098.
        for (int uid = count; uid >= 1; --uid) {
            MailMessage m = makeMessage(folder, uid, subject.arg(uid % subjects));
            m.update([&](MailMessageFields &x) {
                x.from = MailAddress(QStringLiteral("Sender %1").arg(uid % senders),
                                     QStringLiteral("s%1@example.com").arg(uid % senders));
                x.gmailLabels = QStringList{labels[uid % 3]};
                // Four lists of recipients, each naming the team's address.
                x.to = {MailAddress(QStringLiteral("Team"), QStringLiteral("team@example.com")),
                        MailAddress(QString(), QStringLiteral("r%1@example.com").arg(uid % 4))};
                // The message with uid 1 is the oldest and has nothing before it to answer, so it
                // stays without an inReplyTo.
                if (uid > 1)
                    x.inReplyTo = QStringLiteral("<%1|%2@example.com>").arg(folder).arg(uid - 1);
            });
            f.messages.append(m);
        }
        cache.saveListing(f, folder, "acc");
    }
    // One wait after the last folder is enough, since the saves share a queue. Callers edit the
    // rows through a connection of their own right afterwards, so the rows must be in the file by
    // then.
    cache.waitForQueue();
}

} // namespace

TEST_F(MailCacheTest, NewFileGetsSchemaAndRepairVersion)
{
    // The argument decides whether the cache indexes for search: with false both search checks
    // below fail to find an index or reader, with true, further down, both are there.
    auto cache = open(false);
    ASSERT_TRUE(cache->hasDatabase());
    EXPECT_FALSE(cache->indexesForSearch());
    EXPECT_FALSE(cache->hasSearchReader());
    // The version doubles as the mark that the repair of old bodies has succeeded. A new file gets
    // 1 as well, while a file whose repair failed stays at 0.
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")), 1);
    for (const char *table : {"folders", "listings", "messages", "bodies", "later"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"), {QString::fromLatin1(table)}), 1)
            << table;
    // The first cache must be gone before the second opens, so that the second one meets a
    // finished schema in a closed file.
    cache.reset();
    // Opening again runs the same statements without harm.
    LogCapture log(LogCapture::Lines::all);
    auto again = open(true);
    EXPECT_TRUE(again->indexesForSearch());
    EXPECT_TRUE(again->hasSearchReader());
    EXPECT_EQ(log.count(QStringLiteral("cache: could")) + log.count(QStringLiteral("cache: no")), 0) << log.lines().join('\n').toStdString();
}

// A file from before the listings kept their window: its listings read
// without one, and the next save keeps it.
TEST_F(MailCacheTest, AnOlderFilesListingsGetTheirWindowColumns)
{
    {
        // The inner block closes this connection before the cache opens the file, so the cache
        // finds the old table as if an earlier run had left it.
        MailDatabase db(dbPath(), false);
        // This table has no window columns. Opening the cache has to add them while keeping the
        // row, whose total of 12 is checked below.
        db.execute(QStringLiteral("CREATE TABLE listings (folder TEXT PRIMARY KEY, account TEXT NOT NULL, uid_validity "
                                  "INTEGER, total INTEGER NOT NULL, modseq INTEGER);"
                                  "INSERT INTO listings VALUES ('F', 'acc', 7, 12, NULL);"));
    }
    LogCapture log(LogCapture::Lines::all);
    auto cache = open(false);
    EXPECT_EQ(log.count(QStringLiteral("cache: no window columns")), 0);
    auto old = cache->listing(QStringLiteral("F"), QStringLiteral("acc"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->total, 12);
    EXPECT_EQ(old->window, std::nullopt);
    old->window = std::pair{5u, 40u};
    cache->saveListing(*old, QStringLiteral("F"), QStringLiteral("acc"));
    cache->waitForQueue();
    EXPECT_EQ(cache->listing(QStringLiteral("F"), QStringLiteral("acc"))->window, (std::pair{5u, 40u}));
    // A window the file holds out of order is none.
    {
        MailDatabase db(dbPath(), false);
        // The saved window was 5 to 40. Raising its floor to 50 leaves a floor above the upper
        // end, and the reader must treat such a pair as absent rather than hand it on.
        db.execute(QStringLiteral("UPDATE listings SET window_floor = 50 WHERE folder = 'F'"));
    }
    EXPECT_EQ(cache->listing(QStringLiteral("F"), QStringLiteral("acc"))->window, std::nullopt);
}

TEST_F(MailCacheTest, RepairRemovesMisreadJapaneseBodiesOnce)
{
    {
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("CREATE TABLE bodies (id TEXT PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, json BLOB NOT NULL, saved REAL NOT NULL);"
                                  "CREATE TABLE messages (id TEXT PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, uid INTEGER NOT NULL, position INTEGER NOT NULL, json BLOB NOT NULL);"));
        // The cases lie on both sides of the repair's limits. An ISO-2022-JP escape sequence left
        // in the text marks a body as misread, and so do four U+201A characters in a row, but
        // three of them do not. F|1 and F|2 must therefore go, F|3 and F|4 stay.
        struct Case {
            const char *id;
            QString text;
        } cases[] = {
            {"F|1", QStringLiteral("\x1b$B some jis")},
            {"F|2", QString(4, QChar(0x201A))},
            {"F|3", QString(3, QChar(0x201A))},
            {"F|4", QStringLiteral("plain")},
        };
        for (const auto &c : cases) {
            const QString id = QString::fromLatin1(c.id);
            db.run(QStringLiteral("INSERT INTO bodies VALUES (?, 'acc', 'F', ?, 0)"),
                   {id, V::blob(QJsonDocument(bodyJsonWith(c.text)).toJson(QJsonDocument::Compact))});
            // Each body gets a message row of the same id. Without one, the removal of orphan
            // bodies at opening would delete all four, and the test could not tell what the repair
            // itself had done.
            db.run(QStringLiteral("INSERT INTO messages VALUES (?, 'acc', 'F', 1, 0, '{}')"), {id});
        }
    }
    auto cache = open(false);
    MailDatabase db(dbPath(), true);
    // Reads the table directly instead of asking the cache, sorted by id so that the result can be
    // compared with a fixed list.
    auto ids = db.query(QStringLiteral("SELECT id FROM bodies ORDER BY id"), {}, [](const auto &s) { return s.text(0); });
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("F|3"), QStringLiteral("F|4")}));
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")), 1);
}

TEST_F(MailCacheTest, FailedRepairRunsAgainAtTheNextOpening)
{
    {
        MailDatabase db(dbPath(), false);
        // A view named bodies makes the repair's DELETE fail.
        db.execute(QStringLiteral("CREATE TABLE b0 (id TEXT, json BLOB); CREATE VIEW bodies AS SELECT id, json FROM b0;"));
    }
    {
        LogCapture log(LogCapture::Lines::all);
        auto cache = open(false);
        // SQLite refuses to delete from a view that has no INSTEAD OF trigger, so the repair
        // reaches its write and fails there. The opening has to log that once and carry on.
        EXPECT_EQ(log.count(QStringLiteral("cache: could not write the misread Japanese bodies")), 1)
            << log.lines().join('\n').toStdString();
    }
    // The version may advance only when the repair succeeded. Left at 0, it makes the next opening
    // try again; at 1 the misread bodies would stay for good.
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")), 0);
}

TEST_F(MailCacheTest, UnopenableFileGivesACacheThatDoesNothing)
{
    QDir().mkpath(dbPath()); // a folder in the way
    LogCapture log(LogCapture::Lines::all);
    MailCache cache(cacheRoot(), true);
    cache.waitForQueue();
    EXPECT_FALSE(cache.hasDatabase());
    EXPECT_FALSE(cache.indexesForSearch());
    EXPECT_EQ(log.count(QStringLiteral("cache: could not open mail.sqlite under")), 1);
    cache.saveFolders(QStringLiteral("acc"), {makeFolder(QStringLiteral("F"))});
    MailCache::Folder listing;
    listing.messages = {makeMessage(QStringLiteral("F"), 1, QStringLiteral("hello"))};
    cache.saveListing(listing, QStringLiteral("F"), QStringLiteral("acc"));
    cache.waitForQueue();
    EXPECT_TRUE(cache.folders(QStringLiteral("acc")).isEmpty());
    EXPECT_EQ(cache.listing(QStringLiteral("F"), QStringLiteral("acc")), std::nullopt);
    EXPECT_TRUE(cache.search(QStringLiteral("hello"), QStringLiteral("hello"), 10).empty());
    // A "later" write tells its caller that nothing was kept.
    EXPECT_FALSE(runTask(cache.saveLaterJson(QJsonObject{{"a", 1}}, QStringLiteral("send"), QStringLiteral("x"))));
    // The failed opening accounts for the single line. The saves, reads and search after it must
    // do nothing silently, instead of logging an error for each call.
    EXPECT_EQ(log.lines().size(), 1);
}

namespace {

// The thread each writing connection to the cache's file was closed on.
std::mutex closersMutex;
// Guarded by closersMutex, because a connection may be closed on a different thread from the one
// that reads this list.
std::vector<std::thread::id> writerClosers;

// Callback for SQLite's close event, which passes the closing connection as its third argument.
// The connection is still usable at this point, so it can be asked whether it was opened for
// writing.
int noteClose(unsigned, void *, void *connection, void *)
{
    auto *db = static_cast<sqlite3 *>(connection);
    // The result is 0 for a database open for reading and writing, and 1 for a read-only one.
    // Closes of reading connections are left out, so the test can expect exactly one entry.
    if (sqlite3_db_readonly(db, "main") == 0) {
        const std::lock_guard lock(closersMutex);
        writerClosers.push_back(std::this_thread::get_id());
    }
    return 0;
}

void traceCloses(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, noteClose, nullptr);
}

} // namespace

// The application's cache closes its file on a thread of its own, not on
// the one that lets go of the cache (the window's, at quit), yet as cleanly: the log is
// checkpointed and removed, and what was written is there the next time.
TEST_F(MailCacheTest, TheFileIsClosedBehindTheOwnerAndCheckpointed)
{
    auto entry = reinterpret_cast<void (*)()>(&traceCloses);
    // The registration holds for the whole process and affects each connection opened after it, so
    // it has to come before open(). The guard below takes it back even when an ASSERT leaves the
    // test early, which keeps later tests untraced.
    sqlite3_auto_extension(entry);
    const auto untrace = qScopeGuard([entry] { sqlite3_cancel_auto_extension(entry); });
    writerClosers.clear();
    auto cache = open(false);
    cache->closeFileBehind();
    cache->saveFolders(QStringLiteral("acc"), {makeFolder("A"), makeFolder("B")});
    cache->waitForQueue();
    // With the log present while the cache is open, its absence after the close proves something.
    // If it were missing already here, the later check would pass for no reason.
    ASSERT_TRUE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    cache.reset();
    // cache.reset() may return before the file is closed. Without this wait the checks below would
    // race with the closing thread and could still find the log or an empty list of closers.
    MailDatabase::waitForClosesBehind();
    {
        const std::lock_guard lock(closersMutex);
        ASSERT_EQ(writerClosers.size(), 1u);
        EXPECT_NE(writerClosers.front(), std::this_thread::get_id());
    }
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    // The log is gone by now, so both folders have to come from the main database file.
    EXPECT_EQ(open(false)->folders(QStringLiteral("acc")).size(), 2);
}

TEST_F(MailCacheTest, FoldersAreReplacedWholeAndADuplicateKeepsThePreviousList)
{
    auto cache = open(false);
    const QString acc = QStringLiteral("acc");
    cache->saveFolders(acc, {makeFolder("A"), makeFolder("B"), makeFolder("C")});
    // The second list drops B and turns the order round. Afterwards C must be at position 0 and A
    // at position 1, so neither leftover rows nor old positions may survive a save.
    cache->saveFolders(acc, {makeFolder("C"), makeFolder("A")});
    cache->waitForQueue();
    auto folders = cache->folders(acc);
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].id(), QStringLiteral("C"));
    EXPECT_EQ(folders[1].id(), QStringLiteral("A"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT position FROM folders WHERE id = 'A'")), 1);

    LogCapture log(LogCapture::Lines::all);
    // Two folders with the same id make the write fail. It must fail as a whole: had the old rows
    // been removed first and not brought back, the account would end up with no folders or with a
    // single X.
    cache->saveFolders(acc, {makeFolder("X"), makeFolder("X")});
    cache->waitForQueue();
    EXPECT_EQ(log.count(QStringLiteral("cache: could not write folders of an account:")), 1);
    EXPECT_EQ(cache->folders(acc).size(), 2);
    EXPECT_TRUE(cache->folders(QStringLiteral("other")).isEmpty());
}

TEST_F(MailCacheTest, ListingsRoundTripWithExtremeValuesAndAbsentOnes)
{
    auto cache = open(false);
    MailCache::Folder full;
    // These are the largest 32-bit and 64-bit unsigned values. The second does not fit SQLite's
    // signed 64-bit integer, so it tests that the conversion on the way in and the one on the way
    // out undo each other.
    full.uidValidity = 4294967295u;
    full.highestModSeq = 18446744073709551615ull;
    full.window = std::pair{1u, 4294967295u};
    full.total = 3;
    full.messages = {makeMessage("F", 3, "three"), makeMessage("F", 1, "one"), makeMessage("F", std::nullopt, "local")};
    cache->saveListing(full, QStringLiteral("F"), QStringLiteral("acc"));
    MailCache::Folder empty;
    cache->saveListing(empty, QStringLiteral("E"), QStringLiteral("acc"));
    cache->waitForQueue();

    auto back = cache->listing(QStringLiteral("F"), QStringLiteral("acc"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
    // A message without a uid is stored with 0 in the column, yet the comparison above shows that
    // it comes back with no uid, not with uid 0.
    EXPECT_EQ(scalar(QStringLiteral("SELECT uid FROM messages WHERE id = 'F|local-local'")), 0);
    // A listing saved empty is still a listing: it reads back as a value whose optional fields are
    // unset. A folder never saved, or asked for under another account, gives nullopt instead.
    auto none = cache->listing(QStringLiteral("E"), QStringLiteral("acc"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->uidValidity, std::nullopt);
    EXPECT_EQ(none->highestModSeq, std::nullopt);
    EXPECT_EQ(none->window, std::nullopt);
    EXPECT_TRUE(none->messages.isEmpty());
    EXPECT_EQ(cache->listing(QStringLiteral("F"), QStringLiteral("other")), std::nullopt);
    EXPECT_EQ(cache->listing(QStringLiteral("missing"), QStringLiteral("acc")), std::nullopt);

    // The bulk restore gives the same as one read per folder.
    auto all = cache->listings({{"F", "acc"}, {"E", "acc"}, {"F", "other"}});
    // Results stand in the order of the requested pairs, with nullopt in the place of a pair that
    // has no listing, so a caller can match them up by index.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], back);
    EXPECT_EQ(all[1], none);
    EXPECT_EQ(all[2], std::nullopt);
    auto restored = runTask(cache->restoreListings({{"F", "acc"}}));
    EXPECT_EQ(restored.at(0), back);
}

TEST_F(MailCacheTest, ListingsQueuedBackToBackLeaveTheNewestOfEachFolder)
{
    // Long enough to be written with the larger page cache; the newer one of
    // F follows G's, so a superseded save must not hold back another folder's.
    auto cache = open(false);
    const auto listingOf = [](const char *folder, int count, const char *subject) {
        MailCache::Folder f;
        f.total = count;
        for (int uid = count; uid >= 1; --uid)
            f.messages.append(makeMessage(QString::fromUtf8(folder), uid, QString::fromUtf8(subject)));
        return f;
    };
    const auto older = listingOf("F", 6000, "older");
    const auto g = listingOf("G", 3, "g");
    // The newer listing is 500 messages shorter than the older one. Rows left over from the older
    // save, uids 5501 to 6000, would make the comparison fail.
    const auto newer = listingOf("F", 5500, "newer");
    cache->saveListing(older, "F", "acc");
    cache->saveListing(g, "G", "acc");
    cache->saveListing(newer, "F", "acc");
    cache->waitForQueue();
    // Whether the older save was skipped or written and then replaced does not matter here; what
    // counts is that the newer one wins and that G is written although it was queued between the
    // two.
    EXPECT_EQ(cache->listing("F", "acc"), newer);
    EXPECT_EQ(cache->listing("G", "acc"), g);

    // A later save of the same folder is written again, not taken as superseded.
    const auto last = listingOf("F", 2, "last");
    cache->saveListing(last, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(cache->listing("F", "acc"), last);
}

TEST_F(MailCacheTest, UndecodableMessageRowsAreSkipped)
{
    auto cache = open(false);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "one"), makeMessage("F", 2, "two")};
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    {
        MailDatabase db(dbPath(), false);
        // The replacement is valid JSON but not a valid message: the id is a number and the other
        // fields are missing. It passes the JSON parser and fails only when the message is
        // decoded.
        db.run(QStringLiteral("UPDATE messages SET json = '{\"id\": 1}' WHERE id = 'F|1'"));
    }
    auto back = cache->listing("F", "acc");
    ASSERT_TRUE(back);
    // One bad row costs one message. The listing itself must still be returned, with the remaining
    // messages in order.
    ASSERT_EQ(back->messages.size(), 1);
    EXPECT_EQ(back->messages[0].id(), QStringLiteral("F|2"));
}

TEST_F(MailCacheTest, ABulkRestoreOfManyRowsGivesWhatEachFolderReadAloneGives)
{
    // More rows than the restore decodes at once, so that batches end inside folders.
    auto cache = open(false);
    // The folders hold 9503 rows together. With batches of 8192 rows, the first takes all 5000 of
    // A and 3192 of B, and so ends inside B at uid 1309.
    const QList<QPair<QString, int>> sizes = {{"A", 5000}, {"B", 4500}, {"C", 3}, {"D", 0}};
    for (const auto &[folder, count] : sizes) {
        MailCache::Folder f;
        f.total = count;
        for (int uid = count; uid >= 1; --uid)
            f.messages.append(makeMessage(folder, uid, QStringLiteral("subject %1").arg(uid % 7)));
        cache->saveListing(f, folder, "acc");
    }
    cache->waitForQueue();
    {
        MailDatabase db(dbPath(), false);
        // B|4500 is the first row of its folder and B|17 lies deep inside it. B should come back
        // with 4500 - 2 = 4498 messages, starting at B|4499.
        db.run(QStringLiteral("UPDATE messages SET json = '{\"id\": 1}' WHERE id IN ('B|4500', 'B|17')"));
    }
    QList<QPair<QString, QString>> pairs;
    for (const auto &size : sizes)
        pairs.append({size.first, QStringLiteral("acc")});
    pairs.append({QStringLiteral("missing"), QStringLiteral("acc")});
    const auto all = cache->listings(pairs);
    ASSERT_EQ(all.size(), 5u);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(all[std::size_t(i)]) << i;
        // Reading one folder alone serves as the reference, so a row put into the wrong folder at
        // a batch's edge shows up as a difference.
        EXPECT_EQ(all[std::size_t(i)], cache->listing(sizes[i].first, "acc")) << i;
    }
    EXPECT_EQ(all[0]->messages.size(), 5000);
    EXPECT_EQ(all[1]->messages.size(), 4498);
    EXPECT_EQ(all[1]->messages.first().id(), QStringLiteral("B|4499"));
    EXPECT_EQ(all[4], std::nullopt);
}

TEST_F(MailCacheTest, ARestoreDecodingWhileItReadsGivesWhatEachFolderReadAloneGivesWithSharedTexts)
{
    // Folders of many sizes, so that batches end inside folders, at their
    // ends and across several small ones; five senders and three labels
    // recur everywhere; undecodable rows lie at a batch's edge and inside.
    auto cache = open(false);
    const QList<QPair<QString, int>> sizes = {{"A", 8191}, {"B", 1}, {"C", 0}, {"D", 9000}, {"E", 300},
                                              {"F", 8192}, {"G", 2}, {"H", 10000}};
    saveRecurringFolders(*cache, sizes, QStringLiteral("subject %1"), 11, 5);
    {
        MailDatabase db(dbPath(), false);
        // A's 8191 rows and B's one fill the first batch: D|9000 opens the second.
        db.run(QStringLiteral("UPDATE messages SET json = '{\"id\": 1}' WHERE id IN ('D|9000', 'H|5', 'H|9999', 'B|1')"));
    }
    QList<QPair<QString, QString>> pairs;
    for (const auto &size : sizes)
        pairs.append({size.first, QStringLiteral("acc")});
    // The pool is handed to the restore so that equal texts decoded on different threads can end
    // up in one buffer.
    const auto texts = std::make_shared<TextPool>();
    const auto all = runTask(cache->restoreListings(pairs, texts));
    ASSERT_EQ(all.size(), std::size_t(sizes.size()));
    QHash<QString, const QChar *> senders;
    QHash<QString, const MailAddress *> recipients;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i].first.toStdString());
        ASSERT_TRUE(all[std::size_t(i)]);
        const auto alone = cache->listing(sizes[i].first, "acc");
        ASSERT_TRUE(alone);
        EXPECT_EQ(*all[std::size_t(i)], *alone);
        // The comparison above already shows that the contents are equal. These checks compare
        // addresses, since equal strings in separate buffers would pass the first and still waste
        // memory.
        for (const MailMessage &m : all[std::size_t(i)]->messages) {
            // One text for each sender, whichever thread decoded it.
            const QChar *&first = senders[m->from->email];
            // Looking up an unknown sender inserts a null pointer. The first message from each
            // sender therefore sets the expected buffer, and later ones, in this folder or
            // another, must point to it.
            if (!first)
                first = m->from->email.constData();
            ASSERT_EQ(m->from->email.constData(), first) << m.id().toStdString();
            // And one list for each list of recipients.
            const MailAddress *&list = recipients[m->to.last().email];
            // The lists are told apart by their last recipient, because the first one is the team
            // in all of them.
            if (!list)
                list = m->to.constData();
            ASSERT_EQ(m->to.constData(), list) << m.id().toStdString();
            // Each of the four lists begins with the team's address, so whichever entry the hash
            // happens to give first will do as the reference: the address must share one buffer
            // across different lists too.
            ASSERT_EQ(m->to.first().email.constData(), recipients.begin().value()->email.constData());
        }
    }
    EXPECT_EQ(senders.size(), 5);
    EXPECT_EQ(recipients.size(), 4);
    // B's single row is undecodable, which leaves an empty listing and not a missing one. D loses
    // its first row, 9000 - 1 = 8999, and H loses two, 10000 - 2 = 9998.
    EXPECT_EQ(all[1]->messages.size(), 0);
    EXPECT_EQ(all[3]->messages.size(), 8999);
    EXPECT_EQ(all[7]->messages.size(), 9998);
    EXPECT_EQ(all[7]->messages.first().id(), QStringLiteral("H|10000"));
}

TEST_F(MailCacheTest, ARestoreReadOnSeveralConnectionsGivesWhatOneReaderGives)
{
    // Folders of many sizes around multiples of the 1,024 rows a share of
    // the read holds here (and of one row, of none); one whose positions leave gaps; senders,
    // labels and replied-to Message-IDs that recur; undecodable rows on both
    // sides of a share's edge and at a folder's end. A write waits
    // uncommitted on another connection meanwhile: it is not read.
    auto cache = open(false);
    const QList<QPair<QString, int>> sizes = {{"A", 2047}, {"B", 2048}, {"C", 2049}, {"D", 6145}, {"E", 1},
                                              {"F", 0},    {"G", 5000}, {"H", 300},  {"I", 4096}};
    saveRecurringFolders(*cache, sizes, QStringLiteral("subject %1 ä"), 13, 7);
    // This connection can write now because saveRecurringFolders() has waited for the cache's own
    // writes to finish.
    MailDatabase writer(dbPath(), false);
    // D's rows 2047 and 2048 (D|4098 and D|4097) lie on both sides of its
    // first share's end; I|1 is I's last row.
    writer.run(QStringLiteral("UPDATE messages SET json = '{\"id\": 1}' WHERE id IN ('D|4098', 'D|4097', 'I|1', 'G|2500')"));
    // Positions 0, 1, 2 become 3, 8, 13, up to 24998 for the last of 5000 rows. The order stays
    // the same, but a reader that took positions for row numbers starting at 0 would miss or
    // repeat rows.
    writer.run(QStringLiteral("UPDATE messages SET position = position * 5 + 3 WHERE folder = 'G'"));
    // The two updates above are committed on their own and must be seen by the restore. What
    // follows stays in an open transaction until the COMMIT, and in write-ahead mode readers go on
    // with the last committed state meanwhile.
    writer.execute(QStringLiteral("BEGIN IMMEDIATE"));
    writer.run(QStringLiteral("DELETE FROM messages WHERE folder IN ('B', 'D')"));
    writer.run(QStringLiteral("UPDATE listings SET total = 9 WHERE folder = 'C'"));

    QList<QPair<QString, QString>> pairs;
    for (const auto &size : sizes)
        pairs.append({size.first, QStringLiteral("acc")});
    pairs.append({QStringLiteral("missing"), QStringLiteral("acc")});
    const auto texts = std::make_shared<TextPool>();
    const auto all = runTask(cache->restoreListings(pairs, texts));
    const auto read = cache->listings(pairs);
    ASSERT_EQ(all.size(), std::size_t(pairs.size()));
    QHash<QString, const QChar *> senders;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i].first.toStdString());
        const auto alone = cache->listing(sizes[i].first, "acc");
        // Three ways of reading are compared: the restore, the bulk read and the read of a single
        // folder. All must agree, whatever connections and threads they use.
        ASSERT_TRUE(alone && all[std::size_t(i)] && read[std::size_t(i)]);
        EXPECT_EQ(*all[std::size_t(i)], *alone);
        EXPECT_EQ(*read[std::size_t(i)], *alone);
        for (const MailMessage &m : all[std::size_t(i)]->messages) {
            const QChar *&first = senders[m->from->email];
            if (!first)
                first = m->from->email.constData();
            ASSERT_EQ(m->from->email.constData(), first) << m.id().toStdString();
        }
    }
    EXPECT_EQ(senders.size(), 7);
    // Still 2049 and not 9, and B still has its 2048 messages: the open transaction has not leaked
    // into any of the reads.
    EXPECT_EQ(all[2]->total, 2049);
    EXPECT_EQ(all[1]->messages.size(), 2048);
    EXPECT_EQ(all[3]->messages.size(), 6143);
    // Index i in D normally holds uid 6145 - i, so 2046 gives 4099. The next two rows are
    // undecodable, and D|4096 moves up to index 2047; a row lost or doubled at the edge would
    // shift it.
    EXPECT_EQ(all[3]->messages[2046].id(), QStringLiteral("D|4099"));
    EXPECT_EQ(all[3]->messages[2047].id(), QStringLiteral("D|4096"));
    EXPECT_EQ(all[6]->messages.size(), 4999);
    EXPECT_EQ(all[6]->messages.first().id(), QStringLiteral("G|5000"));
    EXPECT_EQ(all[6]->messages.last().id(), QStringLiteral("G|1"));
    // I|1 is the last row of a folder of 4096, so 4095 messages remain and I|2 is the last of
    // them.
    EXPECT_EQ(all[8]->messages.size(), 4095);
    EXPECT_EQ(all[8]->messages.last().id(), QStringLiteral("I|2"));
    EXPECT_EQ(all[9], std::nullopt);

    // Once the write is in, a restore reads it.
    writer.execute(QStringLiteral("COMMIT"));
    const auto after = runTask(cache->restoreListings(pairs));
    // The transaction deleted B's messages but not its row in listings, so B is now present and
    // empty. G was not part of it and must read exactly as before.
    EXPECT_TRUE(after[1]->messages.isEmpty());
    EXPECT_EQ(after[2]->total, 9);
    EXPECT_EQ(*after[6], *all[6]);
}

TEST_F(MailCacheTest, BodiesAreKeyedByFolderAndUid)
{
    auto cache = open(false);
    const auto m = makeMessage("F", 42, "hello");
    const auto noUid = makeMessage("F", std::nullopt, "draft");
    MailCache::Folder f;
    f.messages = {m, noUid};
    cache->saveListing(f, "F", "acc");
    // Both bodies have the key F|42, so the second replaces the first: one row remains, with the
    // later time of 200.
    cache->saveBody(makeBody("first"), m, Date::fromSecondsSince1970(100));
    cache->saveBody(makeBody("second"), m, Date::fromSecondsSince1970(200));
    // Without a uid there is no key to store the body under, so this save leaves nothing behind,
    // as the row count of 1 confirms.
    cache->saveBody(makeBody("never"), noUid, Date::fromSecondsSince1970(200));
    cache->waitForQueue();
    EXPECT_EQ(MailCache::bodyKey(m), QStringLiteral("F|42"));
    EXPECT_EQ(MailCache::bodyKey(noUid), std::nullopt);
    EXPECT_EQ(cache->body(m)->text, QStringLiteral("second"));
    EXPECT_EQ(cache->body(noUid), std::nullopt);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT saved FROM bodies")), 200);
    EXPECT_EQ(cache->idsWithBodies({m, noUid, makeMessage("F", 7, "x")}), QSet<QString>{m.id()});
}

TEST_F(MailCacheTest, BodiesInOlderFilesAreFoundUntilTakenIn)
{
    const auto m = makeMessage("F", 9, "old");
    // Older files lie under the root as account folder, "bodies", mail folder and uid.json, with
    // both folder names passed through oldName(). The file has to exist before the cache is
    // constructed.
    writeFile(cacheRoot() + QLatin1Char('/') + MailCache::oldName("acc") + QStringLiteral("/bodies/")
                  + MailCache::oldName("F") + QStringLiteral("/9.json"),
              QJsonDocument(makeBody("from the file").toJson()).toJson());
    MailCache cache(cacheRoot(), false);
    EXPECT_EQ(MailCache::oldName(QStringLiteral("acc")).size(), 32);
    cache.waitForQueue();
    QDir accountFolder(cacheRoot() + QLatin1Char('/') + MailCache::oldName("acc"));
    // No stored account matches the folder: its files stay and are still found.
    EXPECT_TRUE(accountFolder.exists());
    EXPECT_EQ(cache.body(m)->text, QStringLiteral("from the file"));
    EXPECT_EQ(cache.idsWithBodies({m}), QSet<QString>{m.id()});
}

TEST_F(MailCacheTest, ChangedUidValidityRemovesTheFoldersBodies)
{
    auto cache = open(true);
    const auto m = makeMessage("F", 5, "before");
    const auto other = makeMessage("G", 5, "other folder");
    // Both folders hold a message with uid 5 and start at the same validity, so F|5 and G|5 differ
    // by folder alone. A removal that went by uid or validity would take G's body too.
    MailCache::Folder f;
    f.uidValidity = 100;
    f.messages = {m};
    MailCache::Folder g;
    g.uidValidity = 100;
    g.messages = {other};
    cache->saveListing(f, "F", "acc");
    cache->saveListing(g, "G", "acc");
    cache->saveBody(makeBody("the old message's words"), m, Date::now());
    cache->saveBody(makeBody("kept words"), other, Date::now());
    // Same validity: the body stays.
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    settle(*cache);
    EXPECT_TRUE(cache->body(m));
    // Unknown validity in the new listing: nothing can be told, the body stays.
    MailCache::Folder unknown = f;
    unknown.uidValidity.reset();
    cache->saveListing(unknown, "F", "acc");
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    EXPECT_TRUE(cache->body(m));

    MailCache::Folder renumbered;
    // After renumbering, uid 5 names another message while the key F|5 stays the same. If the old
    // body were kept, it would be shown under the new message.
    renumbered.uidValidity = 200;
    renumbered.messages = {makeMessage("F", 5, "a different message")};
    cache->saveListing(renumbered, "F", "acc");
    cache->waitForQueue();
    EXPECT_EQ(cache->body(renumbered.messages[0]), std::nullopt);
    EXPECT_TRUE(cache->body(other));
    // Both saved bodies contained "words". A single hit means that F's text has left the search
    // index as well as the bodies table, while G's is still found.
    EXPECT_TRUE(cache->search(QStringLiteral("\"words\""), QStringLiteral("\"words\""), 10).size() == 1);
    EXPECT_TRUE(cache->searchBodies({m.id()}).isEmpty());
}

TEST_F(MailCacheTest, PruningRunsInChunksAndKeepsBodiesAtTheCutOff)
{
    auto cache = open(true);
    MailCache::Folder f;
    QStringList ids;
    for (quint32 uid = 1; uid <= 1000; ++uid) {
        f.messages.append(makeMessage("F", uid, QStringLiteral("s%1").arg(uid)));
        ids << f.messages.last().id();
    }
    cache->saveListing(f, "F", "acc");
    // Uid 1000 is saved at 500, uid 999 at 1000 and the other 998 at 10. With the cut-off at 1000,
    // everything earlier goes, which is 999 bodies, and uid 999 alone stays.
    for (const auto &m : f.messages)
        cache->saveBody(makeBody(QStringLiteral("bodyword")), m,
                        Date::fromSecondsSince1970(m->uid == 1000u ? 500 : (m->uid == 999u ? 1000 : 10)));
    cache->waitForQueue();
    settle(*cache);
    cache->pruneBodies(ids, Date::fromSecondsSince1970(1000));
    cache->waitForQueue();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies")), 1);
    EXPECT_TRUE(cache->body(f.messages[998])); // saved exactly at the cut-off
    // Index 998 is uid 999, the one kept; indexes 0 and 999 are uids 1 and 1000, both pruned. The
    // index must have dropped their text together with the rows.
    auto bodies = cache->searchBodies({f.messages[998].id(), f.messages[0].id(), f.messages[999].id()});
    EXPECT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies.value(f.messages[998].id()), QStringLiteral("bodyword"));
    // The pruned documents keep their header columns.
    EXPECT_EQ(cache->search(QStringLiteral("s500"), QStringLiteral("{subject sender recipients} : s500"), 5).size(), 1u);
}

TEST_F(MailCacheTest, OrphanBodiesGoAtTheNextOpening)
{
    {
        auto cache = open(false);
        MailCache::Folder f;
        f.messages = {makeMessage("F", 1, "kept")};
        cache->saveListing(f, "F", "acc");
        cache->saveBody(makeBody("kept"), f.messages[0], Date::now());
        // No listing names F|2, which makes this body an orphan. It stays as long as this cache is
        // open, as the count of 2 shows, and goes when the file is opened again.
        cache->saveBody(makeBody("orphan"), makeMessage("F", 2, "gone"), Date::now());
        cache->waitForQueue();
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies")), 2);
    }
    auto cache = open(false);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies WHERE id = 'F|1'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies")), 1);
}

TEST_F(MailCacheTest, RemovingAnAccountOrAFolderLeavesTheRest)
{
    auto cache = open(true);
    // Two accounts with two folders each, and one message and one body per folder, give four of
    // each. Removing a1 takes two and removing a2-G one, so a single message and a single body
    // must remain.
    for (const char *acc : {"a1", "a2"}) {
        const QString account = QString::fromLatin1(acc);
        cache->saveFolders(account, {makeFolder(account + "-F", account), makeFolder(account + "-G", account)});
        for (const QString &folder : {account + "-F", account + "-G"}) {
            MailCache::Folder f;
            f.messages = {makeMessage(folder, 1, "common words", 1700000000, account)};
            cache->saveListing(f, folder, account);
            cache->saveBody(makeBody("text"), f.messages[0], Date::now());
        }
    }
    EXPECT_TRUE(runTask(cache->saveLater(makeBody("later"), QStringLiteral("send"), QStringLiteral("a1"))));
    const QString oldFolder = cacheRoot() + QLatin1Char('/') + MailCache::oldName("a1");
    writeFile(oldFolder + QStringLiteral("/x.json"), "{}");
    cache->removeAccount("a1");
    cache->removeFolder("a2-G", "a2");
    cache->waitForQueue();
    EXPECT_TRUE(cache->folders("a1").isEmpty());
    EXPECT_EQ(cache->listing("a1-F", "a1"), std::nullopt);
    EXPECT_EQ(cache->folders("a2").size(), 2); // a removed folder keeps its row in the list
    EXPECT_TRUE(cache->listing("a2-F", "a2"));
    EXPECT_EQ(cache->listing("a2-G", "a2"), std::nullopt);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM messages")), 1);
    // What was put aside for later under a1 survives the removal of that account, unlike its
    // folders, listings and bodies.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM later")), 1);
    EXPECT_FALSE(QDir(oldFolder).exists());
    // Each of the four messages has "common" in its subject, so one hit shows that the index
    // entries of the removed account and folder are gone too.
    auto hits = cache->search(QStringLiteral("common"), QStringLiteral("{subject sender recipients} : common"), 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].folderID, QStringLiteral("a2-F"));
}

TEST_F(MailCacheTest, ChangedUidValidityAlsoDropsOlderBodyFilesOfTheFolder)
{
    const auto m = makeMessage("F", 5, "before");
    const QString oldBodies = cacheRoot() + QLatin1Char('/') + MailCache::oldName("acc") + QStringLiteral("/bodies/");
    const QString fFile = oldBodies + MailCache::oldName("F") + QStringLiteral("/5.json");
    const QString gFile = oldBodies + MailCache::oldName("G") + QStringLiteral("/5.json");
    writeFile(fFile, QJsonDocument(makeBody("the old message").toJson()).toJson());
    writeFile(gFile, QJsonDocument(makeBody("another folder").toJson()).toJson());
    // No stored account matches the older folder yet, so its files stay and are still read.
    auto cache = open(false);
    MailCache::Folder f;
    f.uidValidity = 100;
    f.messages = {m};
    cache->saveListing(f, "F", "acc");
    // Saving the same validity again changes nothing about the older files, so the body is still
    // read from the file.
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    EXPECT_TRUE(QFile::exists(fFile));
    ASSERT_TRUE(cache->body(m));

    f.uidValidity = 200;
    f.messages = {makeMessage("F", 5, "a different message")};
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    // The file has to go as well as any row: body() falls back on these files, and 5.json would
    // otherwise come back as the body of the new message with uid 5.
    EXPECT_FALSE(QFile::exists(fFile));
    EXPECT_EQ(cache->body(f.messages[0]), std::nullopt);
    EXPECT_TRUE(cache->idsWithBodies({f.messages[0]}).isEmpty());
    EXPECT_TRUE(QFile::exists(gFile));
}

TEST_F(MailCacheTest, ACacheClosedDuringARestoreWaitsForItsReadingToEnd)
{
    // Quitting while the restore reads: the cache goes while the restore's
    // own thread still reads through it.
    auto cache = open(false);
    MailCache::Folder big;
    for (int uid = 1; uid <= 3000; ++uid)
        big.messages.append(makeMessage(QStringLiteral("F"), quint32(uid), QStringLiteral("message %1").arg(uid)));
    cache->saveListing(big, QStringLiteral("F"), QStringLiteral("acc"));
    cache->waitForQueue();
    // The tasks are kept here so that they outlive the cache and their results can still be
    // collected after it is gone.
    std::vector<QCoro::Task<std::vector<std::optional<MailCache::Folder>>>> restores;
    for (int i = 0; i < 4; ++i)
        restores.push_back(cache->restoreListings({{"F", "acc"}}));
    cache.reset();
    for (auto &restore : restores) {
        const auto got = runTask(std::move(restore));
        ASSERT_EQ(got.size(), 1u);
        // A restore overtaken by the closing may come back without the listing. If it does bring
        // one, it has to be complete, never cut short at the point where the cache closed.
        if (got[0]) {
            EXPECT_EQ(got[0]->messages.size(), 3000);
        }
    }
}

TEST_F(MailCacheTest, ACacheClosedDuringASearchWaitsForItToEnd)
{
    // Quitting while a search of the index runs on the cache's search thread.
    auto cache = open(true);
    settle(*cache);
    // Holds the search back until the closing thread exists. Without it the search could be over
    // before the cache starts to go, and the test would show nothing.
    std::binary_semaphore go(0);
    std::atomic<bool> searched = false;
    (void)QtConcurrent::run(cache->searchWork(), [&go, &searched, c = cache.get()] {
        go.acquire();
        (void)c->newestHits(QStringLiteral("\"word\""), 10);
        searched = true;
    });
    std::atomic<bool> searchedWhenGone = false;
    // The reset needs a thread of its own, because it blocks until the search has ended. Done here
    // before go.release(), it would wait for a search that waits for this thread.
    std::thread closing([&] {
        cache.reset();
        // Read straight after the reset returns: it is true only if the destructor waited for the
        // search, which uses the cache through a plain pointer.
        searchedWhenGone = searched.load();
    });
    go.release();
    closing.join();
    EXPECT_TRUE(searchedWhenGone);
}

TEST_F(MailCacheTest, AMessageIDSharesTheTextOfTheInReplyToNamingIt)
{
    // The parents lie in the folder read first, their replies in the next:
    // each parent is decoded before the text its reply names.
    auto cache = open(false);
    MailCache::Folder parents, replies;
    for (int uid = 1; uid <= 3; ++uid) {
        parents.messages.append(makeMessage("A", uid, QStringLiteral("topic %1").arg(uid)));
        MailMessage reply = makeMessage("B", uid, QStringLiteral("Re: topic %1").arg(uid));
        reply.update([&](MailMessageFields &f) { f.inReplyTo = QStringLiteral("<A|%1@example.com>").arg(uid); });
        replies.messages.append(reply);
    }
    // One parent nobody answers keeps a text of its own.
    parents.messages.append(makeMessage("A", 4, QStringLiteral("alone")));
    cache->saveListing(parents, "A", "acc");
    cache->saveListing(replies, "B", "acc");
    cache->waitForQueue();

    // Runs the same checks on the bulk read and on the restore, neither of which is given a pool
    // here.
    for (const bool restore : {false, true}) {
        const QList<QPair<QString, QString>> pairs = {{"A", "acc"}, {"B", "acc"}};
        const auto read = restore ? runTask(cache->restoreListings(pairs)) : cache->listings(pairs);
        ASSERT_EQ(read.size(), 2u);
        ASSERT_TRUE(read[0] && read[1]);
        EXPECT_EQ(*read[0], parents) << restore;
        EXPECT_EQ(*read[1], replies) << restore;
        for (int i = 0; i < 3; ++i) {
            const MailMessage &parent = read[0]->messages[i];
            const MailMessage &reply = read[1]->messages[i];
            ASSERT_TRUE(parent->messageID && reply->inReplyTo);
            // Compares the storage behind the two values, not their text. Parents and replies were
            // appended in the same uid order, so index i pairs each reply with its parent.
            EXPECT_EQ(parent->messageID->storage(), reply->inReplyTo->storage()) << restore << i;
        }
    }
}

TEST_F(MailCacheTest, ReadsOfOneRestoreShareTheMessageIDsTheirRepliesName)
{
    // Each read holds a parent answered in the other: one read first, one after.
    auto cache = open(false);
    const auto replyTo = [](MailMessage m, const QString &parentID) {
        m.update([&](MailMessageFields &f) { f.inReplyTo = QStringLiteral("<%1@example.com>").arg(parentID); });
        return m;
    };
    MailCache::Folder first, second;
    // The replies cross over: A|2 answers B|1 and B|2 answers A|1. Reading A first then gives one
    // pair whose parent is decoded before its reply and one whose reply comes first.
    first.messages = {makeMessage("A", 1, "asked first"), replyTo(makeMessage("A", 2, "Re: asked later"), "B|1")};
    second.messages = {makeMessage("B", 1, "asked later"), replyTo(makeMessage("B", 2, "Re: asked first"), "A|1")};
    cache->saveListing(first, "A", "acc");
    cache->saveListing(second, "B", "acc");
    cache->waitForQueue();

    // The two restores have nothing in common but this pool, so it must carry the texts of the
    // first over to the second. The first has finished before the second starts.
    const auto texts = std::make_shared<TextPool>();
    const auto a = runTask(cache->restoreListings({{"A", "acc"}}, texts));
    const auto b = runTask(cache->restoreListings({{"B", "acc"}}, texts));
    ASSERT_TRUE(a.at(0) && b.at(0));
    EXPECT_EQ(*a[0], first);
    EXPECT_EQ(*b[0], second);
    EXPECT_EQ(a[0]->messages[0]->messageID->storage(), b[0]->messages[1]->inReplyTo->storage());
    // The harder direction: the reply in A named this text before its parent in B was decoded, so
    // the parent has to take over the text already in the pool.
    EXPECT_EQ(b[0]->messages[0]->messageID->storage(), a[0]->messages[1]->inReplyTo->storage());
}
