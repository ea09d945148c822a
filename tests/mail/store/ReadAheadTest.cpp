/*
 * Runs the store's body read-ahead against a scripted mail session and checks which messages it
 * picks, how it batches them, what it notes as tried and when it does not start. The fixture puts
 * messages into the store and their bodies on the session, starts a run for a folder and waits
 * until it is over. The batches are then read from the session's prefetchAsked. That record grows
 * across runs, so a test clears it before counting a new one, or counts on from what is there.
 */
#include "BodySession.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

namespace qb::test {

class ReadAheadTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore(true);
        standardAccounts();
        store->sessions().put("a", sa);
        StoreTuning tuning = store->tuning();
        tuning.readAheadDelay = 0;
        store->setTuning(tuning);
    }
    // `count` messages in the folder, the newest first in uid order downwards; every body on the server.
    void fill(const QString &folderID, int count, const std::function<void(int, MailMessageFields &)> &edit = {})
    {
        QList<MailMessage> messages;
        // The session keys its bodies by path without the account: "a/INBOX" gives "INBOX".
        const QString path = folderID.section('/', 1);
        for (int uid = 1; uid <= count; ++uid) {
            // The highest UID gets 0 here and the lowest the largest number: of 45 messages, UID
            // 45 gets 0 and UID 1 gets 44. Messages start as read, and `edit` runs last so that a
            // test can override this.
            messages.append(makeMessage(folderID, quint32(uid), "a", count - uid, [&](MailMessageFields &f) {
                f.isUnread = false;
                if (edit)
                    edit(uid, f);
            }));
            sa->stored[path].insert(quint32(uid), textBody(QStringLiteral("body %1").arg(uid)));
        }
        put(messages);
    }
    bool loaded(const QString &id) const { return store->message(id) && (*store->message(id))->isBodyLoaded; }
    // Counts UIDs over the batches, not the batches themselves: 20, 20 and 4 give 44.
    qsizetype asked() const
    {
        qsizetype n = 0;
        for (const auto &a : sa->prefetchAsked)
            n += a.size();
        return n;
    }
    // Starts a run and waits for its end. The folder must be in the directory, since the lookup is
    // dereferenced unchecked. A run that never started also passes the wait, so tests of a refusal
    // call bodies().readAhead directly.
    void readAhead(const QString &folderID)
    {
        store->bodies().readAhead(*store->directory().folder(folderID));
        ASSERT_TRUE(waitUntil([&] { return !store->bodies().isReadingAhead(folderID); }));
    }

    std::shared_ptr<BodySession> sa = std::make_shared<BodySession>();
};

TEST_F(ReadAheadTest, TheChoiceTakesTheNewestFiftyThenUnreadUpToTheLimit)
{
    QList<MailMessage> candidates;
    // Index 0 is the newest, with UID 120. Unread messages begin at index 50, past the newest
    // fifty, so the two rules of the choice can't overlap. The 70 older ones hold ten full rounds
    // of seven with three unread in each: 30, so 80 are chosen in all.
    for (int i = 0; i < 120; ++i)
        candidates.append(makeMessage("a/INBOX", quint32(120 - i), "a", i, [&](MailMessageFields &f) { f.isUnread = i >= 50 && i % 7 < 3; }));
    qsizetype unreadOlder = 0;
    for (int i = 50; i < 120; ++i)
        unreadOlder += candidates[i]->isUnread ? 1 : 0;
    EXPECT_EQ(readAheadChoice(candidates, 200).size(), 50 + unreadOlder);
    // A limit below fifty cuts into the newest ones and leaves no room for older unread mail.
    const auto thirty = readAheadChoice(candidates, 30);
    ASSERT_EQ(thirty.size(), 30);
    EXPECT_EQ(thirty.last().id(), candidates[29].id());
}

TEST_F(ReadAheadTest, BodiesComeInBatchesOfTwentyAndFillTheMessages)
{
    // UID 44 has its body already, so 44 of the 45 are asked for, in batches of 20, 20 and 4.
    fill("a/INBOX", 45, [](int uid, MailMessageFields &f) { f.isBodyLoaded = uid == 44; });
    sa->stored["INBOX"].insert(30, RemoteBody{QString(" "), std::nullopt, {}});   // blank: tried, not filled
    // With no body on the server, UID 31 is still asked for and then noted as tried, like the
    // blank one.
    sa->stored["INBOX"].remove(31);
    readAhead("a/INBOX");
    EXPECT_EQ(sa->prefetchAsked.size(), 3);
    EXPECT_EQ(asked(), 44);
    EXPECT_EQ(sa->prefetchAsked[0].first(), 45u);   // newest first
    EXPECT_TRUE(loaded("a/INBOX|1"));
    EXPECT_FALSE(loaded("a/INBOX|30"));
    EXPECT_TRUE(store->bodies().readAheadTried().contains("a/INBOX|30"));
    EXPECT_TRUE(store->bodies().readAheadTried().contains("a/INBOX|31"));
    // Bodies reach the database through a queue, which has to drain before the cache is read.
    cache->waitForQueue();
    EXPECT_TRUE(cache->body(*store->message("a/INBOX|2")));

    // Tried messages are not asked again; with nothing left, nothing starts.
    sa->prefetchAsked.clear();
    store->bodies().readAhead(*store->directory().folder("a/INBOX"));
    EXPECT_FALSE(store->bodies().isReadingAhead("a/INBOX"));
    EXPECT_TRUE(sa->prefetchAsked.isEmpty());
}

// The bodies hear of a listing: once its previews and labels are in, its folder is read ahead.
TEST_F(ReadAheadTest, AListingOfTheInboxIsReadAhead)
{
    FolderPage listed;
    for (quint32 uid = 1; uid <= 3; ++uid) {
        listed.messages.append(makeRemote(uid, QStringLiteral("Message %1").arg(uid)));
        sa->stored["INBOX"].insert(uid, textBody(QStringLiteral("body %1").arg(uid)));
    }
    listed.total = 3;
    listed.uidValidity = 7;
    // The test starts no read-ahead itself, so the three bodies asked for below can come only from
    // the listing.
    sa->pages["INBOX"] = {listed};
    ASSERT_TRUE(runTask(store->folderListing().reload("a/INBOX")));
    ASSERT_TRUE(waitUntil([&] { return !store->bodies().isReadingAhead("a/INBOX"); }));
    EXPECT_EQ(asked(), 3);
    EXPECT_TRUE(loaded("a/INBOX|3"));
}

TEST_F(ReadAheadTest, AFailedBatchMarksNothingAndTheNextIsStillAsked)
{
    fill("a/INBOX", 25);
    // The one failure hits the first batch, UIDs 25 to 6. The second, 5 to 1, goes through, so UID
    // 1 is tried while UID 25 stays free to be asked for again.
    sa->prefetchFailures = {BodySession::dropped()};
    readAhead("a/INBOX");
    EXPECT_EQ(sa->prefetchAsked.size(), 2);
    EXPECT_FALSE(store->bodies().readAheadTried().contains("a/INBOX|25"));
    EXPECT_TRUE(store->bodies().readAheadTried().contains("a/INBOX|1"));
    EXPECT_FALSE(loaded("a/INBOX|25"));
}

TEST_F(ReadAheadTest, WhichFoldersAreReadAheadAndHowMany)
{
    fill("a/Sent", 100);
    fill("a/Archive", 5);
    readAhead("a/Sent");
    EXPECT_EQ(asked(), 20);   // a sent folder that is not on screen

    sa->prefetchAsked.clear();
    store->bodies().readAhead(*store->directory().folder("a/Archive"));   // custom folders only when on screen
    EXPECT_FALSE(store->bodies().isReadingAhead("a/Archive"));
    store->listState().setSelectedMailbox(Mailbox::folder("a/Archive"));
    readAhead("a/Archive");
    EXPECT_EQ(asked(), 5);

    // Bodies the database holds are not asked for; nothing starts while away.
    fill("a/INBOX", 3);
    // Only UID 2 gets a body in the database, so the run at the end asks for 3 and 1, newest
    // first, in a single batch.
    store->bodies().cacheBody(textBody("kept"), *store->message("a/INBOX|2"));
    cache->waitForQueue();
    store->inboxWatches().setAway(true);
    store->bodies().readAhead(*store->directory().folder("a/INBOX"));
    EXPECT_FALSE(store->bodies().isReadingAhead("a/INBOX"));
    store->inboxWatches().setAway(false);
    sa->prefetchAsked.clear();
    readAhead("a/INBOX");
    EXPECT_EQ(sa->prefetchAsked, (QList<QList<quint32>>{{3, 1}}));
}

TEST_F(ReadAheadTest, ItWaitsWhileTheAccountsNewMailIsHandledAndEndsWhenCancelled)
{
    fill("a/INBOX", 30);
    // Set before the start, so that the run begins but stands aside before its first batch.
    store->inboxWatches().setRinging("a", true);
    store->bodies().readAhead(*store->directory().folder("a/INBOX"));
    EXPECT_TRUE(waitUntil([&] { return store->bodies().isReadingAhead("a/INBOX"); }));
    // Several looks at the ringing account, each of which stood aside.
    ASSERT_TRUE(waitUntil([&] { return store->bodies().readAheadPauses() >= 3; }, 60s));
    EXPECT_TRUE(sa->prefetchAsked.isEmpty());
    store->inboxWatches().setRinging("a", false);
    EXPECT_TRUE(waitUntil([&] { return !store->bodies().isReadingAhead("a/INBOX"); }));
    EXPECT_EQ(asked(), 30);

    // A new read-ahead of the folder replaces the running one.
    fill("a/Sent", 10);
    // Ringing again holds the first run of Sent back until the second has replaced it. The second
    // also sees UID 50, which makes 11 messages in one batch.
    store->inboxWatches().setRinging("a", true);
    store->bodies().readAhead(*store->directory().folder("a/Sent"));
    put({makeMessage("a/Sent", 50, "a")});
    sa->stored["Sent"].insert(50, textBody("newest"));
    store->bodies().readAhead(*store->directory().folder("a/Sent"));
    store->inboxWatches().setRinging("a", false);
    EXPECT_TRUE(waitUntil([&] { return !store->bodies().isReadingAhead("a/Sent"); }));
    EXPECT_EQ(sa->prefetchAsked.last().size(), 11);
    // Two batches for the 30 inbox messages and one for Sent.
    EXPECT_EQ(sa->prefetchAsked.size(), 3);   // the cancelled run asked nothing
}

} // namespace qb::test
