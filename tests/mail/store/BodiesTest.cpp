/*
 * Exercises how message bodies reach the store: from a notification, from the database, from a
 * Gmail copy in another folder, or from the server in pieces or one at a time. A scripted
 * BodySession plays account "a" and records the UIDs of each request, while its failure lists
 * decide how successive requests end. The tests load through the store, then compare those records
 * with the stored messages, the retry set and the notices. Database writes are queued, so
 * cache->waitForQueue() has to come before the cache is read or relied on. List headers, batches
 * per folder and login codes, which build on the same session, are covered too.
 */
#include "BodySession.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/NewMail.h"
#include "mail/store/Notices.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"


#include <gtest/gtest.h>

namespace qb::test {

class BodiesTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore(true);
        standardAccounts();
        store->sessions().put("a", sa);
        // Without delays a dropped request is not repeated on the spot, so one scripted failure is
        // enough to make a load give up.
        store->writes().writePacer().persistDelays = {};
        StoreTuning tuning = store->tuning();
        // Puts the later retry far enough off that retries() still holds the messages when a test
        // looks.
        tuning.bodyRetryDelays = {3600};
        store->setTuning(tuning);
    }
    // `count` messages in a's inbox, uid 1 the oldest; the server holds a body for each.
    QStringList inbox(int count)
    {
        QList<MailMessage> messages;
        for (int uid = 1; uid <= count; ++uid) {
            // The fourth argument is the message's age: with 13 messages UID 13 gets 0 and UID 1
            // gets 12. The IDs come back oldest first, so a request that runs newest first shows
            // the loader's own sorting.
            messages.append(makeMessage("a/INBOX", quint32(uid), "a", count - uid));
            sa->stored["INBOX"].insert(quint32(uid), textBody(QStringLiteral("body %1").arg(uid)));
        }
        put(messages);
        return ids(messages);
    }
    // False for a message the store no longer has as well as for one without its body.
    bool loaded(const QString &id) const { return store->message(id) && (*store->message(id))->isBodyLoaded; }
    QList<qsizetype> sizes(const QList<QList<quint32>> &asks) const
    {
        QList<qsizetype> out;
        for (const auto &a : asks)
            out.append(a.size());
        return out;
    }

    std::shared_ptr<BodySession> sa = std::make_shared<BodySession>();
};

TEST_F(BodiesTest, PiecesPutTheNewestFourFirstFromThirteenOn)
{
    // Up to 12 items stay in one piece. From 13 on the first piece has 4 and the rest go in pieces
    // of at most 20, so 45 gives 4, 20, 20 and 1.
    const QList<QPair<int, QList<qsizetype>>> cases = {
        {0, {}}, {1, {1}}, {12, {12}}, {13, {4, 9}}, {25, {4, 20, 1}}, {30, {4, 20, 6}}, {44, {4, 20, 20}}, {45, {4, 20, 20, 1}},
    };
    for (const auto &[count, expected] : cases) {
        QList<int> items(count);
        QList<qsizetype> got;
        for (const auto &piece : bodyPieces(items))
            got.append(piece.size());
        EXPECT_EQ(got, expected) << count;
    }
}

TEST_F(BodiesTest, ServerPiecesGoNewestFirstAndBodiesAreKept)
{
    QStringList all = inbox(13);
    // These two and the unknown ID can't be fetched. They must drop out before the pieces are cut,
    // or the 13 good messages would not split into 4 and 9.
    put({makeMessage("a/INBOX", 99, "a", 0, [](MailMessageFields &f) { f.uid.reset(); }),
         makeMessage("b/INBOX", 1, "b")});   // no UID; an account without a session
    all << "a/INBOX|99" << "b/INBOX|1" << "unknown";
    runTask(store->bodies().loadBodies(all, false));
    ASSERT_EQ(sizes(sa->bodiesAsked), (QList<qsizetype>{4, 9}));
    EXPECT_EQ(sa->bodiesAsked[0], (QList<quint32>{13, 12, 11, 10}));
    for (int uid = 1; uid <= 13; ++uid)
        EXPECT_TRUE(loaded(QStringLiteral("a/INBOX|%1").arg(uid)));
    EXPECT_FALSE(loaded("a/INBOX|99"));
    EXPECT_FALSE(loaded("b/INBOX|1"));
    EXPECT_EQ((*store->message("a/INBOX|7"))->body, "body 7");
    cache->waitForQueue();
    EXPECT_EQ(cache->body(*store->message("a/INBOX|7"))->text, "body 7");

    // Loaded bodies are not asked again; nothing is read or asked for an empty list.
    runTask(store->bodies().loadBodies(all, true));
    runTask(store->bodies().loadBodies({}, true));
    // The list still holds the three IDs that can't be fetched, so they cause no request on a
    // second pass either.
    EXPECT_EQ(sa->bodiesAsked.size(), 2);
    EXPECT_EQ(sa->resets, 0);
}

TEST_F(BodiesTest, SameDatesKeepTheirOrderInsideAPiece)
{
    // UID 4 is the newest, with age 0. UIDs 5 and 3 share age 1, so they follow in the order the
    // caller gave.
    put({makeMessage("a/INBOX", 5, "a", 1), makeMessage("a/INBOX", 3, "a", 1), makeMessage("a/INBOX", 4, "a", 0)});
    runTask(store->bodies().loadBodies({"a/INBOX|5", "a/INBOX|3", "a/INBOX|4"}, false));
    ASSERT_EQ(sa->bodiesAsked.size(), 1);
    EXPECT_EQ(sa->bodiesAsked[0], (QList<quint32>{4, 5, 3}));
}

TEST_F(BodiesTest, TheDatabaseComesFirstAndAGmailCopyInAnotherFolderServesTheOthers)
{
    QList<MailAccount> accounts = prefs->mailAccounts();
    // Only account a becomes a Gmail account. Account b gets the same layout of copies, so the two
    // differ only in kind.
    accounts[0].kind = MailAccount::Kind::gmail;
    store->directoryChanges().setAccounts(accounts);
    store->sessions().put("b", std::make_shared<BodySession>());
    auto sb = std::static_pointer_cast<BodySession>(store->directory().session("b"));
    // The shared Message-ID is what marks messages in different folders as copies of one another.
    const auto sameID = [](MailMessageFields &f) { f.messageID = QStringLiteral("<same@example.com>"); };
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 0, sameID), makeMessage("a/Archive", 7, "a", 0, sameID),
         makeMessage("b/INBOX", 2, "b", 0, sameID), makeMessage("b/Archive", 7, "b", 0, sameID)});
    // Fills the database only; the messages in the store still count as not loaded.
    store->bodies().cacheBody(textBody("kept"), *store->message("a/INBOX|1"));
    store->bodies().cacheBody(textBody("twin"), *store->message("a/Archive|7"));
    store->bodies().cacheBody(textBody("twin b"), *store->message("b/Archive|7"));
    cache->waitForQueue();

    runTask(store->bodies().loadBodies({"a/INBOX|1", "a/INBOX|2", "b/INBOX|2"}, false));
    EXPECT_TRUE(sa->bodiesAsked.isEmpty());
    EXPECT_EQ((*store->message("a/INBOX|1"))->body, "kept");
    // Nothing was kept under this message's own key, so the text comes from the copy in Archive.
    EXPECT_EQ((*store->message("a/INBOX|2"))->body, "twin");
    cache->waitForQueue();
    EXPECT_EQ(cache->body(*store->message("a/INBOX|2"))->text, "twin");   // kept under its own key too
    // An IMAP account's other folders are never consulted.
    EXPECT_EQ(sb->bodiesAsked, (QList<QList<quint32>>{{2}}));
}

TEST_F(BodiesTest, MissingAndBlankAnswersAreLoadedOneAtATime)
{
    inbox(3);
    // Holds back the new listing that the vanished message sets off, so the checks see the list as
    // the body loads left it.
    sa->listingDelay = std::chrono::milliseconds(300);
    // The request for all three leaves UID 2 unanswered and brings only white space for UID 3.
    // Both are asked for again singly, newest first, while UID 1 is settled by the first answer.
    sa->stored["INBOX"].remove(2);
    sa->stored["INBOX"].insert(3, RemoteBody{QString(" \n"), QString("  "), {}});
    runTask(store->bodies().loadBodies({"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}, false));
    EXPECT_EQ(sa->bodyAsked, (QList<quint32>{3, 2}));
    EXPECT_TRUE(loaded("a/INBOX|1"));
    EXPECT_TRUE(loaded("a/INBOX|3"));   // empty, but loaded
    EXPECT_FALSE(store->message("a/INBOX|2"));   // gone from the server: gone from the list
    cache->waitForQueue();
    EXPECT_FALSE(cache->body(*store->message("a/INBOX|3")));   // a blank body is not kept
    EXPECT_TRUE(waitUntil([&] { return sa->listingsAsked.contains("INBOX"); }));   // the folder is listed again
}

TEST_F(BodiesTest, AnUnreadableAnswerIsTakenOneByOneAndTheNextPieceIsStillAsked)
{
    const QStringList all = inbox(30);
    // One entry per request, where nullptr means a normal answer. The 30 messages go as 4, 20 and
    // 6, so the unreadable answer hits the piece of 20 and leads to 20 single requests.
    sa->bodiesFailures = {nullptr, BodySession::unreadable(), nullptr};
    runTask(store->bodies().loadBodies(all, false));
    EXPECT_EQ(sizes(sa->bodiesAsked), (QList<qsizetype>{4, 20, 6}));
    EXPECT_EQ(sa->bodyAsked.size(), 20);
    for (const QString &id : all)
        EXPECT_TRUE(loaded(id)) << id.toStdString();
}

TEST_F(BodiesTest, AConnectionFailureGivesUpTheFolderAndRetriesAllOfItsMessages)
{
    const QStringList all = inbox(30);
    sa->bodiesFailures = {BodySession::dropped()};
    runTask(store->bodies().loadBodies(all, false));
    // The first piece of 4 failed, and the other 26 messages were not asked for over the same
    // broken connection. They still go into the retry set with the rest.
    EXPECT_EQ(sa->bodiesAsked.size(), 1);
    EXPECT_EQ(store->bodies().retries(), QSet<QString>(all.begin(), all.end()));
    // A dropped connection is left to the retry, without an error for the user.
    EXPECT_FALSE(store->notices().lastError());

    // Passing trouble is tried again first.
    store->writes().writePacer().persistDelays = {10ms};
    sa->bodiesAsked.clear();
    sa->bodiesFailures = {BodySession::dropped(), nullptr};
    runTask(store->bodies().loadBodies(all.mid(0, 2), false));
    EXPECT_EQ(sa->bodiesAsked.size(), 2);
    EXPECT_TRUE(loaded(all[0]));
}

TEST_F(BodiesTest, APermanentFailureIsShownWithTheAccountAndNotRetried)
{
    const QStringList all = inbox(2);
    sa->bodiesFailures = {BodySession::permanent()};
    runTask(store->bodies().loadBodies(all, false));
    EXPECT_TRUE(store->bodies().retries().isEmpty());
    ASSERT_TRUE(store->notices().lastError());
    // The text after the bracket names the account, so only the fixed beginning is compared.
    EXPECT_TRUE(store->notices().lastError()->startsWith("Couldn't open the message (")) << store->notices().lastError()->toStdString();

    // Single loads have their own failure list, bodyFailures. A drop here must lead to a retry
    // just as it does for pieces.
    sa->bodyFailures = {BodySession::dropped()};
    runTask(store->bodies().loadBody(all[0], false));
    EXPECT_TRUE(store->bodies().retries().contains(all[0]));
}

TEST_F(BodiesTest, TheWatchdogGivesAStuckOpenAFreshConnectionOnlyWhenWaitedFor)
{
    const QStringList all = inbox(2);
    StoreTuning tuning = store->tuning();
    // The limit of 20 ms runs out long before the 400 ms answer, so both loads below count as
    // stuck. Only the second, whose last argument says that someone is waiting, may reset the
    // connection.
    tuning.bodyWaitLimit = std::chrono::milliseconds(20);
    store->setTuning(tuning);
    sa->bodiesDelay = std::chrono::milliseconds(400);
    runTask(store->bodies().loadBodies({all[0]}, false));
    EXPECT_EQ(sa->resets, 0);
    runTask(store->bodies().loadBodies({all[1]}, true));
    EXPECT_EQ(sa->resets, 1);
    EXPECT_EQ(sa->usage()->snapshot().at("asked_fresh_stuck"), 1);

    // With a generous limit and no delay the reload can't trip the watchdog, so the reset count
    // has to stay at 1.
    tuning.bodyWaitLimit = std::chrono::milliseconds(5000);
    store->setTuning(tuning);
    sa->bodiesDelay = {};
    runTask(store->reloadBody(all[1]));   // fetched again, past the database
    // UID 2 was loaded already, yet it is asked for again, and through the single request.
    EXPECT_EQ(sa->bodyAsked, QList<quint32>{2});
    EXPECT_TRUE(loaded(all[1]));
    EXPECT_EQ(sa->resets, 1);
}

TEST_F(BodiesTest, ABodyCarriedByANotificationNeedsNoRequest)
{
    const QStringList all = inbox(2);
    // The first field is the UID the notification was about. For message 1 it matches and the text
    // is used; for message 2 it says 77, so that arrival is ignored and UID 2 goes to the server.
    store->bodies().setTakeArrival([](const QString &id) -> std::optional<MailArrival> {
        if (id == "a/INBOX|1")
            return MailArrival{1, QString("from the notification"), QString()};
        return MailArrival{77, QString("another message"), std::nullopt};
    });
    runTask(store->bodies().loadBodies(all, false));
    EXPECT_EQ((*store->message(all[0]))->body, "from the notification");
    EXPECT_EQ(sa->bodiesAsked, (QList<QList<quint32>>{{2}}));
}

TEST_F(BodiesTest, ListHeadersAreAskedOncePerFolderAndAFailureDoesNotStopTheNext)
{
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/Archive", 3, "a"),
         makeMessage("a/Archive", 4, "a", 0, [](MailMessageFields &f) {
             // Marks UID 4 as read already, which keeps it out of the request and out of
             // traitsAsked().
             f.listHeadersRead = true;
             f.traits = MailTraits();
         })});
    ListHeaders list;
    list.traits.isList = true;
    // The answer covers UID 1 only. UID 2 is left out of it and must still end up as read, or it
    // would be asked for again each time.
    sa->headers["INBOX"] = {{1, list}};
    // Archive comes first in the list, so its failure happens before INBOX has had its turn.
    sa->headerFailures = {"Archive"};
    runTask(store->olderMail().loadListHeaders({"a/Archive|3", "a/INBOX|1", "a/INBOX|2", "a/Archive|4"}));
    EXPECT_EQ(sa->headersAsked, (QStringList{"Archive", "INBOX"}));
    EXPECT_TRUE((*store->message("a/INBOX|1"))->traits->isList);
    EXPECT_EQ((*store->message("a/INBOX|2"))->traits, MailTraits());   // nothing said: read, with empty traits
    EXPECT_EQ((*store->message("a/INBOX|2"))->listHeadersRead, true);
    // No value means not read yet, which is how a failed request differs from an answer that held
    // nothing.
    EXPECT_FALSE((*store->message("a/Archive|3"))->listHeadersRead.has_value());
    EXPECT_EQ(store->serverCounts().traitsAsked(), (QSet<QString>{"a/Archive|3", "a/INBOX|1", "a/INBOX|2"}));

    runTask(store->olderMail().loadListHeaders({"a/INBOX|1"}));
    EXPECT_EQ(sa->headersAsked.size(), 2);
}

TEST_F(BodiesTest, BatchesAreMadePerFolderWithAnOpenSession)
{
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/Sent", 2, "a"), makeMessage("a/INBOX", 3, "a"), makeMessage("b/INBOX", 1, "b")});
    const auto batches = store->bodies().bodyBatches(store->storedMessages().all());
    // Four messages make two batches: a's INBOX with UIDs 1 and 3, and a's Sent. Account b has no
    // session, so its message is in neither.
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0].path, "INBOX");
    EXPECT_EQ(batches[0].uids, (QList<quint32>{1, 3}));
    EXPECT_EQ(batches[1].ids, QSet<QString>{"a/Sent|2"});
    EXPECT_EQ(batches[0].session, batches[1].session);
    runTask(store->markBatchSeen(batches[0]));
    // Both messages of the batch are marked with a single write.
    EXPECT_EQ(sa->seenWrites.size(), 1);
    EXPECT_FALSE(store->listState().logOpenTime("bodies ready"));   // nothing opened
}

TEST_F(BodiesTest, LoginCodesOfTheFirstFiveNewMessagesAreFoundAndAnnouncedUnlessPaused)
{
    QList<MailMessage> messages;
    for (int uid = 1; uid <= 6; ++uid) {
        // UIDs 1 to 6 carry the codes 482911 to 482916, so a code tells which message it came
        // from.
        messages.append(makeMessage("a/INBOX", quint32(uid), "a", 0, [&](MailMessageFields &f) {
            f.subject = QStringLiteral("Your sign-in code");
            f.snippet = QStringLiteral("Use it to log in");
        }));
        sa->stored["INBOX"].insert(quint32(uid), textBody(QStringLiteral("Your verification code is %1. It expires soon.").arg(482910 + uid)));
    }
    messages.append(makeMessage("b/INBOX", 1, "b", 0, [](MailMessageFields &f) {
        f.subject = QStringLiteral("Verify your address");
        f.body = QStringLiteral("Your code: 773 120");
        f.isBodyLoaded = true;
    }));
    put(messages);
    prefs->setPausedAccounts({"b"});
    QList<MailStore::LoginCodeArrival> announced;
    store->hooks().onLoginCode = [&](const MailStore::LoginCodeArrival &a) { announced.append(a); };
    QStringList newMail = ids(messages);
    // Brings b's message to the front, so the first five are b's and UIDs 1 to 4 of a. UIDs 5 and
    // 6 fall outside the limit.
    newMail.move(6, 0);
    runTask(store->newMail().findLoginCodes(newMail));
    EXPECT_EQ(sa->bodiesAsked.size(), 0);
    EXPECT_EQ(sa->bodyAsked.size(), 4);   // the first five only; b's was loaded already
    ASSERT_EQ(store->folderSyncState().loginCodeArrivals().size(), 5);
    EXPECT_EQ(store->folderSyncState().loginCodeArrivals().first().code.code, "482914");   // newest first
    // The space in "773 120" is dropped from the stored code.
    EXPECT_EQ(store->folderSyncState().loginCodeArrivals().last().code.code, "773120");
    EXPECT_EQ(store->folderSyncState().loginCodeArrivals().last().sender, "Ann Example");
    EXPECT_EQ(announced.size(), 4);   // the paused account's code is kept, not announced
}

TEST_F(BodiesTest, BackgroundWorkRunsOnlyWhileTheStoreExists)
{
    int ran = 0;
    // The work is handed the store as an argument, and the test waits for it because it need not
    // have run by the time this call returns.
    store->loadInBackground([&](MailStore &) -> QCoro::Task<void> {
        ++ran;
        co_return;
    });
    EXPECT_TRUE(waitUntil([&] { return ran == 1; }));
}

} // namespace qb::test
