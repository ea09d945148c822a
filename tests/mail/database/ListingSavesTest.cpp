// Saves of listings write only what changed: every store of rows and
// documents they leave is the one a whole write of the same listings makes.
#include "CacheFixture.h"
#include "mail/model/MailMessage.h"

#include <QSemaphore>
#include <cmath>
#include <random>

using namespace qb;
using namespace qb::test;

namespace {

// The tests look at the database from outside, through connections of their own, to see which rows
// a save touched and what it left behind.
class ListingSavesTest : public CacheTest {
protected:
    // One message by id alone, so that it can move between folders as itself.
    static MailMessage message(int n, const QString &folderID, const QString &subject, bool unread = false)
    {
        // The id is "m7" for n = 7 and does not name the folder, unlike the ids of makeMessage. A
        // message moved to another folder is therefore the same row with a new folder.
        MailMessageFields f(QStringLiteral("m%1").arg(n), QStringLiteral("acc"));
        f.folderID = folderID;
        f.uid = quint32(n);
        f.subject = subject;
        f.from = MailAddress(QStringLiteral("Ann Example"), QStringLiteral("ann@example.com"));
        f.to = {MailAddress(QString(), QStringLiteral("bob@example.com"))};
        f.snippet = QStringLiteral("preview of ") + subject;
        // Just five different dates, so many messages share one and the date alone cannot give
        // back the order of a listing.
        f.date = Date::fromSecondsSince1970(1700000000 + n % 5);
        f.isUnread = unread;
        return MailMessage(f);
    }

    using Rows = std::vector<QStringList>;
    // Every message row and search document, by id; documents without their
    // numbers, which follow the order they were written in.
    static Rows contents(const QString &path)
    {
        MailDatabase db(path, true);
        Rows out;
        const auto take = [&](const QString &sql, int columns) {
            auto st = db.prepare(sql);
            while (st.step()) {
                QStringList row;
                // A null is spelled out, so that it does not compare equal to an empty text.
                for (int c = 0; c < columns; ++c)
                    row << (st.isNull(c) ? QStringLiteral("<null>") : st.text(c));
                out.push_back(row);
            }
        };
        // The position column is left out, so the two databases may number their rows differently.
        // The order itself is compared through listing().
        take(QStringLiteral("SELECT 'row', id, account, folder, uid, CAST(json AS TEXT), date FROM messages ORDER BY id"), 7);
        // The joins go through the document's number and its place, so a document that lost its
        // search row or its place drops out and the comparison fails.
        take(QStringLiteral("SELECT 'doc', d.id, p.account, p.folder, d.stamp, s.subject, s.sender, s.recipients, s.preview, "
                            "s.body FROM search_docs d JOIN search s ON s.rowid = d.doc JOIN search_places p ON p.place = d.place "
                            "ORDER BY d.id"),
             10);
        take(QStringLiteral("SELECT 'listing', folder, account, uid_validity, total, modseq FROM listings ORDER BY folder"), 6);
        return out;
    }

    qint64 counted(const char *what) const
    {
        return scalar(QStringLiteral("SELECT count(*) FROM written WHERE what = ?"), {QString::fromLatin1(what)});
    }
};

// Two caches get the same listings: one saves the usual way, the other is made to write everything
// anew. After each step both must give the same listings and hold the same rows.
TEST_F(ListingSavesTest, RandomChangesLeaveWhatAWholeWriteLeaves)
{
    const QStringList folders = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QHash<QString, MailCache::Folder> listings;
    int next = 0;
    for (const QString &f : folders) {
        listings[f].uidValidity = 1;
        for (int i = 0; i < 40; ++i, ++next)
            listings[f].messages.append(message(next, f, QStringLiteral("subject %1").arg(next)));
    }
    // A fixed seed, so that a failing step can be run again; SCOPED_TRACE names the step.
    std::mt19937 random(63);
    QString lastMoved;
    // Gives a number from 0 to n - 1. n must be at least 1, which is why the cases below check for
    // an empty list first.
    const auto below = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    auto cache = open(true);
    settle(*cache);
    const QString wholePath = root() + QStringLiteral("/Whole/mail.sqlite");
    auto whole = std::make_unique<MailCache>(root() + QStringLiteral("/Whole"), true);
    settle(*whole);
    {
        MailDatabase db(wholePath, false);
        // This table serves one purpose: a row added to it counts as a write by another
        // connection.
        db.execute(QStringLiteral("CREATE TABLE turns (n INTEGER PRIMARY KEY)"));
    }

    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        // A message listed twice is written whole: twice for one step only.
        for (const QString &f : folders) {
            QList<MailMessage> &list = listings[f].messages;
            QSet<QString> seen;
            // Going from the end keeps the last copy of each id, the same one a save keeps, and
            // removing at i does not shift the entries still to be visited.
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                if (seen.contains(list[i].id()))
                    list.removeAt(i);
                else
                    seen.insert(list[i].id());
        }
        const int changes = 1 + int(below(6));
        for (int c = 0; c < changes; ++c) {
            const QString &f = folders[below(folders.size())];
            QList<MailMessage> &list = listings[f].messages;
            switch (below(11)) {
            case 0: // new mail, mostly at either end
                // One time in three the place is random, otherwise the start or the end. size() +
                // 1 allows for appending and keeps the argument above 0 for an empty list.
                list.insert(below(3) == 0 ? below(list.size() + 1) : (below(2) ? 0 : list.size()),
                            message(next, f, QStringLiteral("subject %1").arg(next)));
                ++next;
                break;
            case 1:
                if (!list.isEmpty())
                    list.removeAt(below(list.size()));
                break;
            case 2:
            case 3: // read or unread
                if (!list.isEmpty())
                    list[below(list.size())].update([](MailMessageFields &m) { m.isUnread = !m.isUnread; });
                break;
            case 4: // a new text: a new document
                if (!list.isEmpty())
                    list[below(list.size())].update([&](MailMessageFields &m) { m.subject += QStringLiteral(" again"); });
                break;
            case 5:
            case 10: { // moved to another folder as itself, often the one moved last (and back)
                QString from = f;
                qsizetype at = list.isEmpty() ? -1 : below(list.size());
                // Half the time the message moved last is looked up again, wherever it is now, so
                // that moves there and back come up often enough.
                if (!lastMoved.isEmpty() && below(2) == 0)
                    for (const QString &g : folders)
                        for (qsizetype i = 0; i < listings[g].messages.size(); ++i)
                            if (listings[g].messages[i].id() == lastMoved) {
                                from = g;
                                at = i;
                            }
                const QString &to = folders[below(folders.size())];
                // Nothing to move, or the target is the folder it is in. This leaves the switch
                // and the step goes on.
                if (at < 0 || to == from)
                    break;
                QList<MailMessage> &source = listings[from].messages;
                MailMessage m = source.takeAt(at);
                // Case 7 may have put a second copy in the source. It goes too, or the message
                // would be listed in both folders.
                source.removeIf([&](const MailMessage &other) { return other.id() == m.id(); });
                m.update([&](MailMessageFields &fields) { fields.folderID = to; });
                listings[to].messages.insert(below(listings[to].messages.size() + 1), m);
                lastMoved = m.id();
                break;
            }
            case 6: // the order changes
                if (list.size() > 1)
                    list.swapItemsAt(below(list.size()), below(list.size()));
                break;
            case 7: // listed twice: the later place holds
                if (!list.isEmpty() && below(3) == 0)
                    list.insert(below(list.size() + 1), list[below(list.size())]);
                break;
            case 8: // one that can't be written
                // JSON has no NaN, so such a message cannot be stored. It stays in the list with
                // that date until it is removed, and so the later saves meet it as well.
                if (!list.isEmpty() && below(3) == 0)
                    list[below(list.size())].update([](MailMessageFields &m) { m.date = Date::fromSecondsSince1970(NAN); });
                break;
            case 9:
                // One time in four the folder gets a new UID validity, otherwise only the total
                // changes and no message does.
                if (below(4) == 0)
                    listings[f].uidValidity = *listings[f].uidValidity + 1;
                else
                    listings[f].total = listings[f].total + 1;
                break;
            }
        }
        if (below(8) == 0) {
            // Another connection changes the rows: what the cache knew of them no longer holds.
            const qint64 offset = below(20);
            for (const QString &path : {dbPath(), wholePath}) {
                MailDatabase db(path, false);
                // Both databases hold the same rows here, so the same offset in the order of ids
                // deletes the same three from each. An offset near the end of a small table would
                // still treat both alike.
                db.run(QStringLiteral("DELETE FROM messages WHERE id IN (SELECT id FROM messages ORDER BY id LIMIT 3 OFFSET ?)"),
                       {offset});
            }
        }
        if (below(8) == 0) {
            // Opened again: what the rows hold is known from the restore.
            cache.reset();
            // The old cache is closed before this line, since the assignment alone would open the
            // new one while the old one still had the file.
            cache = open(true);
            QList<QPair<QString, QString>> pairs;
            for (const QString &f : folders)
                pairs.append({f, QStringLiteral("acc")});
            runTask(cache->restoreListings(pairs));
        }
        // Most folders, in an order of their own; now and then one twice without a wait.
        QStringList order = folders;
        // After a move, the folder a message came from may be saved before or after the one it
        // went to, and both orders must come out right.
        std::shuffle(order.begin(), order.end(), random);
        for (const QString &f : std::as_const(order)) {
            // A folder that is skipped keeps its old rows, so a later save meets rows that are
            // more than one step behind.
            if (below(4) == 0)
                continue;
            // The second save is queued while the first may still be waiting, so it cannot count
            // on the first being done when it is called.
            if (below(6) == 0)
                cache->saveListing(listings[f], f, QStringLiteral("acc"));
            cache->saveListing(listings[f], f, QStringLiteral("acc"));
            // The same save written whole: a write from another connection
            // first leaves that cache nothing known of any folder's rows.
            {
                MailDatabase db(wholePath, false);
                db.run(QStringLiteral("INSERT INTO turns DEFAULT VALUES"));
            }
            whole->saveListing(listings[f], f, QStringLiteral("acc"));
            // Waits in every round, so that the next row in turns is added after this save and not
            // before it.
            whole->waitForQueue();
        }
        cache->waitForQueue();
        // The two caches are compared with each other and not with listings, because a message
        // listed twice or one with a NaN date is not read back as it was given.
        for (const QString &f : folders)
            ASSERT_EQ(cache->listing(f, QStringLiteral("acc")), whole->listing(f, QStringLiteral("acc"))) << f.toStdString();
        ASSERT_EQ(contents(dbPath()), contents(wholePath));
    }
}

TEST_F(ListingSavesTest, ASaveWritesOnlyTheRowsThatChanged)
{
    // Counted by triggers made before the cache opens, so that its own writes fire them.
    open(true).reset();
    {
        MailDatabase db(dbPath(), false);
        // Each trigger notes one kind of write, and the cases count the notes. SQLite fires no
        // delete trigger for a row that INSERT OR REPLACE replaces, unless recursive triggers are
        // on, so a changed message can count as one 'row' without a 'gone'.
        db.execute(QStringLiteral(
            "CREATE TABLE written (what TEXT);\n"
            "CREATE TRIGGER row_in AFTER INSERT ON messages BEGIN INSERT INTO written VALUES ('row'); END;\n"
            "CREATE TRIGGER row_moved AFTER UPDATE ON messages BEGIN INSERT INTO written VALUES ('moved'); END;\n"
            "CREATE TRIGGER row_out AFTER DELETE ON messages BEGIN INSERT INTO written VALUES ('gone'); END;\n"
            "CREATE TRIGGER doc_in AFTER INSERT ON search_docs BEGIN INSERT INTO written VALUES ('doc'); END;"));
    }
    MailCache::Folder listing;
    listing.uidValidity = 9;
    for (int n = 0; n < 2000; ++n)
        listing.messages.append(message(n, QStringLiteral("F"), QStringLiteral("subject %1").arg(n)));
    auto cache = open(true);
    settle(*cache);
    cache->saveListing(listing, QStringLiteral("F"), QStringLiteral("acc"));
    cache->waitForQueue();
    // The first save finds an empty folder and has to write it all.
    EXPECT_EQ(counted("row"), 2000);
    EXPECT_EQ(counted("doc"), 2000);

    // The numbers are what one save may add to the counts: rows inserted, updated and deleted, and
    // search documents inserted.
    struct Case {
        const char *name;
        std::function<void(MailCache::Folder &)> change;
        bool reopen;
        qint64 rows, moved, gone, docs;
    };
    // The cases run in this order on one listing, so each starts from what the last one left: 2000
    // - 10 + 5 = 1995 messages when the UID validity changes. Read marks and flags are not
    // searchable text, so they cost no document, and neither does the whole write at the end.
    const Case cases[] = {
        {"one marked read", [](MailCache::Folder &f) { f.messages[7].update([](MailMessageFields &m) { m.isUnread = true; }); }, false, 1, 0, 0, 0},
        {"one with a new subject", [](MailCache::Folder &f) { f.messages[8].update([](MailMessageFields &m) { m.subject = QStringLiteral("new"); }); }, false, 1, 0, 0, 1},
        {"ten archived", [](MailCache::Folder &f) { f.messages.remove(100, 10); }, false, 0, 0, 10, 0},
        {"five new at the top", [](MailCache::Folder &f) { for (int n = 0; n < 5; ++n) f.messages.prepend(message(5000 + n, QStringLiteral("F"), QStringLiteral("new %1").arg(n))); }, false, 5, 0, 0, 5},
        {"one marked after a restore", [](MailCache::Folder &f) { f.messages[9].update([](MailMessageFields &m) { m.isFlagged = true; }); }, true, 1, 0, 0, 0},
        {"one moved to the end", [](MailCache::Folder &f) { f.messages.move(3, f.messages.size() - 1); }, false, 0, 1, 0, 0},
        {"nothing changed", [](MailCache::Folder &) {}, false, 0, 0, 0, 0},
        // A new UID validity numbers every message anew: written whole.
        {"a new UID validity", [](MailCache::Folder &f) { f.uidValidity = 10; }, false, 1995, 0, 1995, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reopen) {
            // Closed before the next opening. From then on the cache knows the rows through the
            // restore and not through a save of its own, and must still write just one.
            cache.reset();
            cache = open(true);
            runTask(cache->restoreListings({{QStringLiteral("F"), QStringLiteral("acc")}}));
        }
        // Taken after any reopening and before the change, so that the differences below belong to
        // this save alone.
        const qint64 rows = counted("row"), moved = counted("moved"), gone = counted("gone"), docs = counted("doc");
        c.change(listing);
        cache->saveListing(listing, QStringLiteral("F"), QStringLiteral("acc"));
        cache->waitForQueue();
        EXPECT_EQ(counted("row") - rows, c.rows);
        EXPECT_EQ(counted("moved") - moved, c.moved);
        EXPECT_EQ(counted("gone") - gone, c.gone);
        EXPECT_EQ(counted("doc") - docs, c.docs);
        // The counts show how little was written; this shows that it was enough, the order
        // included.
        EXPECT_EQ(cache->listing(QStringLiteral("F"), QStringLiteral("acc")), listing);
    }
}

TEST_F(ListingSavesTest, AMessageListedTwiceKeepsItsLaterPlace)
{
    // Each place a second copy can take beside the rows the last save wrote.
    struct Case {
        const char *name;
        std::function<void(QList<MailMessage> &)> change;
    };
    const auto fresh = [](int n) { return message(1000 + n, QStringLiteral("F"), QStringLiteral("new %1").arg(n)); };
    // The lists start with 30 messages. In the first case the copy of l[14] goes in at 10 and
    // pushes the stored one to 15, so 15 is the place to keep. The last two cases differ in how
    // the copies are made: two calls build two objects, or one object is inserted twice.
    const Case cases[] = {
        {"a stored row again between changed rows", [](QList<MailMessage> &l) { l.insert(10, l[14]); l.removeAt(20); }},
        {"a stored row of the head again lower down", [](QList<MailMessage> &l) { l.insert(15, l[0]); }},
        {"a stored row of the tail again higher up", [](QList<MailMessage> &l) { l.insert(5, l.last()); }},
        {"a new message twice", [&](QList<MailMessage> &l) { l.insert(8, fresh(1)); l.insert(16, fresh(1)); }},
        {"a new message twice, its copies alike", [&](QList<MailMessage> &l) { const MailMessage m = fresh(2); l.insert(3, m); l.insert(25, m); }},
    };
    auto cache = open(true);
    settle(*cache);
    int folder = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("T%1").arg(folder++);
        MailCache::Folder listing;
        listing.uidValidity = 1;
        for (int n = 0; n < 30; ++n)
            listing.messages.append(message(folder * 100 + n, id, QStringLiteral("subject %1").arg(n)));
        cache->saveListing(listing, id, QStringLiteral("acc"));
        cache->waitForQueue();
        c.change(listing.messages);
        cache->saveListing(listing, id, QStringLiteral("acc"));
        cache->waitForQueue();
        // What a whole write leaves: the later copy's place.
        QStringList expected;
        // Built from the end, so that the last copy of an id decides its place: a, b, a becomes b,
        // a.
        for (qsizetype i = listing.messages.size() - 1; i >= 0; --i)
            if (!expected.contains(listing.messages[i].id().text()))
                expected.prepend(listing.messages[i].id().text());
        const auto saved = cache->listing(id, QStringLiteral("acc"));
        ASSERT_TRUE(saved);
        QStringList ids;
        for (const MailMessage &m : saved->messages)
            ids.append(m.id().text());
        EXPECT_EQ(ids, expected);
        // Listed once again, at its earlier place: the next save starts
        // from what the rows hold, and loses nothing.
        QSet<QString> seen;
        // The other way round from above: the first copy stays and later ones go, so a, b, a
        // becomes a, b. The message changes its place against the stored rows. i moves on only
        // when nothing was removed, as the next entry slides into the gap.
        for (qsizetype i = 0; i < listing.messages.size();)
            if (const QString m = listing.messages[i].id().text(); seen.contains(m))
                listing.messages.removeAt(i);
            else
                seen.insert(m), ++i;
        cache->saveListing(listing, id, QStringLiteral("acc"));
        cache->waitForQueue();
        EXPECT_EQ(cache->listing(id, QStringLiteral("acc")), listing);
    }
}

TEST_F(ListingSavesTest, ASavePendingAtQuitIsThereAtTheNextRestore)
{
    // Run with and without a restore first, because the cache knows the stored rows in the one
    // case and has read nothing in the other.
    for (const bool restoredFirst : {false, true}) {
        SCOPED_TRACE(restoredFirst);
        MailCache::Folder listing;
        for (int n = 0; n < 50; ++n)
            listing.messages.append(message(n, QStringLiteral("F"), QStringLiteral("subject %1").arg(n)));
        {
            // No wait here either: the cache is closed right after the save was asked for.
            auto cache = open(true);
            cache->saveListing(listing, QStringLiteral("F"), QStringLiteral("acc"));
        }
        auto cache = open(true);
        if (restoredFirst)
            runTask(cache->restoreListings({{QStringLiteral("F"), QStringLiteral("acc")}}));
        // The queue held until the save is queued behind it, then the cache closed at once.
        QSemaphore entered, release;
        // Holds the queue, so that the save below is certain to be still waiting when it is
        // called, and not already written by a fast queue.
        cache->queue().post([&] {
            entered.release();
            release.acquire();
        });
        // Goes on once the queue is inside the function; from here a new save can only line up
        // behind it.
        entered.acquire();
        listing.messages.removeAt(4);
        listing.messages[0].update([](MailMessageFields &m) { m.isUnread = true; });
        cache->saveListing(listing, QStringLiteral("F"), QStringLiteral("acc"));
        // Has to come before the reset: the save stands behind the blocked function and could not
        // be written while the cache closes.
        release.release();
        cache.reset();

        cache = open(true);
        const auto restored = runTask(cache->restoreListings({{QStringLiteral("F"), QStringLiteral("acc")}}));
        // An ASSERT, since the next line reads the first entry.
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(restored[0], listing);
        cache.reset();
        // The next round must start without a database. The cache is closed first, so that no
        // connection still has the files open.
        QDir(cacheRoot()).removeRecursively();
    }
}

} // namespace
