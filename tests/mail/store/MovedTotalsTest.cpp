// Folder totals across moves and their Undo on a server without CONDSTORE:
// messages moved back count once, a listing after them leaves the total
// the server's, and a folder never listed gets no total made up.

#include "ServerLikeSession.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ListState.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/OlderMail.h"
#include "mail/store/StoreTuning.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class MovedTotalsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setSmartInbox(false);
        prefs->setSidebarShowsTotals(true);
        start(false);
        server->fill(QStringLiteral("INBOX"), 60);
        server->fill(QStringLiteral("Archive"), 10);
        server->boxes[QStringLiteral("Trash")];
    }
    void start(bool withCache)
    {
        store.reset();
        makeStore(withCache);
        standardAccounts();
        store->listState().setGroupsConversations(false);
        store->writes().writePacer().persistDelays = {1ms, 1ms, 1ms, 1ms};
        store->writes().writePacer().limitMargin = 0;
        store->sessions().put(QStringLiteral("a"), server);
    }
    // Lists the folder and waits for the counts its listing asks.
    void list(const QString &folderID)
    {
        ASSERT_TRUE(runTask(store->folderListing().reload(folderID)));
        ASSERT_TRUE(waitUntil([&] { return store->folderSyncState().folderCounts().contains(folderID); }));
    }
    QStringList storedIn(const QString &folderID, int count) const
    {
        QStringList out;
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m->folderID == folderID && out.size() < count)
                out.append(m.id());
        });
        return out;
    }
    qint64 total(const QString &folderID) const { return store->mailboxCounts().mailboxTotal(Mailbox::folder(folderID)); }
    bool settled() const
    {
        for (const QString &f : {inbox, archive, trash})
            if (store->underway().isUnderway(f))
                return false;
        return true;
    }

    const QString inbox = QStringLiteral("a/INBOX");
    const QString archive = QStringLiteral("a/Archive");
    const QString trash = QStringLiteral("a/Trash");
    std::shared_ptr<ServerLikeSession> server = std::make_shared<ServerLikeSession>();
};

TEST_F(MovedTotalsTest, MessagesMovedBackByAnUndoCountOnceBeforeAndAfterTheNextListing)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "the server names the moved UIDs" : "the server names no UIDs");
        if (named) {
            server->boxes.clear();
            server->fill(QStringLiteral("INBOX"), 60);
            start(false);
        }
        server->namesMovedUIDs = named;
        list(inbox);
        ASSERT_EQ(total(inbox), 60);
        runTask(store->moves().archive(storedIn(inbox, 20)));
        ASSERT_TRUE(waitUntil([&] { return settled() && server->held(QStringLiteral("Archive")) >= 20; }));
        EXPECT_EQ(total(inbox), 40);

        store->writes().undoManager().undo();
        ASSERT_TRUE(waitUntil([&] { return server->held(QStringLiteral("INBOX")) == 60; }));
        ASSERT_TRUE(waitUntil([&] { return settled() && total(inbox) == 60; }))
            << "the moved-back messages are counted: " << total(inbox);
        // The listing finds them under the UIDs the server gave them.
        list(inbox);
        EXPECT_EQ(store->folderSyncState().totals().value(inbox), 60);
        EXPECT_EQ(total(inbox), 60);
    }
}

// The archived copies have no UIDs yet: the Undo lists the archive before it
// can move them back. The listed totals are back from the moment of the Undo.
TEST_F(MovedTotalsTest, AnUndoShiftsTheTotalsBackWhileItListsTheMessagesAgain)
{
    list(inbox);
    list(archive);
    runTask(store->moves().archive(storedIn(inbox, 20)));
    ASSERT_TRUE(waitUntil([&] { return settled() && server->held(QStringLiteral("Archive")) == 30; }));
    const auto listed = [&](const QString &folderID) { return store->folderSyncState().totals().value(folderID); };
    ASSERT_EQ(listed(inbox), 40);
    ASSERT_EQ(listed(archive), 30);

    const auto gate = Wakeup::create();
    server->listingGate = {{QStringLiteral("Archive"), gate}};
    server->asked.clear();
    store->writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return server->asked.contains(QStringLiteral("changes Archive")); }));
    EXPECT_EQ(listed(inbox), 60);
    EXPECT_EQ(listed(archive), 10);
    // The sidebar's number too, counted by the server before the Undo.
    ASSERT_TRUE(store->folderSyncState().folderCounts().contains(inbox));
    EXPECT_EQ(total(inbox), 60);
    gate->wake();
    ASSERT_TRUE(waitUntil([&] { return server->held(QStringLiteral("INBOX")) == 60; }));
    ASSERT_TRUE(waitUntil([&] { return settled() && total(inbox) == 60; })) << total(inbox);
    EXPECT_EQ(listed(inbox), 60);
    EXPECT_EQ(listed(archive), 10);
}

// A listing or a count taken while an archive's move is on the server gets
// the server's count of that moment, which may hold part of the move or
// none of it; one taken while its Undo waits to send the move back does not
// hold that either. The totals stay as the store shifted them.
TEST_F(MovedTotalsTest, TotalsStayAsTheStoreShiftedThemWhileAMoveRunsAndWhileItsUndoWaits)
{
    list(inbox);
    list(archive);
    const auto listed = [&](const QString &folderID) { return store->folderSyncState().totals().value(folderID); };
    server->moveGate = Wakeup::create();
    auto archiving = store->moves().archive(storedIn(inbox, 20));
    ASSERT_TRUE(waitUntil([&] { return server->asked.contains(QStringLiteral("move INBOX>Archive 20")); }));
    ASSERT_EQ(listed(inbox), 40);
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    ASSERT_TRUE(runTask(store->folderListing().reload(archive)));
    EXPECT_EQ(listed(inbox), 40);
    EXPECT_EQ(listed(archive), 30);
    server->moveGate->wake();
    server->moveGate.reset();
    runTask(std::move(archiving));
    ASSERT_TRUE(waitUntil([&] { return settled() && server->held(QStringLiteral("Archive")) == 30; }));
    EXPECT_EQ(listed(inbox), 40);
    EXPECT_EQ(listed(archive), 30);

    // The Undo lists the archive before it moves the messages back; meanwhile
    // the inbox is listed and counted.
    const auto gate = Wakeup::create();
    server->listingGate = {{QStringLiteral("Archive"), gate}};
    server->asked.clear();
    store->writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return server->asked.contains(QStringLiteral("changes Archive")); }));
    ASSERT_EQ(listed(inbox), 60);
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    runTask(store->serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox}));
    EXPECT_EQ(listed(inbox), 60);
    EXPECT_EQ(total(inbox), 60);
    gate->wake();
    ASSERT_TRUE(waitUntil([&] { return server->held(QStringLiteral("INBOX")) == 60; }));
    ASSERT_TRUE(waitUntil([&] { return settled() && total(inbox) == 60; })) << total(inbox);
    EXPECT_EQ(listed(inbox), 60);
    EXPECT_EQ(listed(archive), 10);
    // Listed and counted after it all, the server's word again.
    list(inbox);
    runTask(store->serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox}));
    EXPECT_EQ(listed(inbox), 60);
    EXPECT_EQ(total(inbox), 60);
}

// The server has taken an Undo's move back into the inbox, under new UIDs,
// but not answered yet when the inbox is listed: more came in above the
// highest UID held than a listing of changes takes, were it not for the
// moved rows still on their way. Whether or not the server names the UIDs,
// each message is held once once the move answers, through older pages and
// further listings.
TEST_F(MovedTotalsTest, AListingWhileAnUndosMoveIsOnTheServerHoldsEachMessageOnce)
{
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "the server names the moved UIDs" : "the server names no UIDs");
        server->boxes.clear();
        server->fill(QStringLiteral("INBOX"), 60);
        server->boxes[QStringLiteral("Archive")];
        start(false);
        server->namesMovedUIDs = named;
        StoreTuning tuning = store->tuning();
        tuning.recentPageSize = 100;
        tuning.changesLimit = 10;
        store->setTuning(tuning);
        list(inbox);
        ASSERT_EQ(storedIn(inbox, 100).size(), 60);
        runTask(store->moves().archive(storedIn(inbox, 20)));
        ASSERT_TRUE(waitUntil([&] { return settled() && server->held(QStringLiteral("Archive")) == 20; }));
        ASSERT_TRUE(runTask(store->folderListing().reload(archive)));

        tuning.recentPageSize = 10;
        store->setTuning(tuning);
        server->moveAnswerGate = Wakeup::create();
        store->writes().undoManager().undo();
        ASSERT_TRUE(waitUntil([&] { return server->held(QStringLiteral("INBOX")) == 60; }));
        ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
        server->moveAnswerGate->wake();
        server->moveAnswerGate.reset();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        for (int i = 0; i < 3; ++i)
            runTask(store->olderMail().loadOlder(inbox, 50));
        ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));

        QHash<quint32, QStringList> byUID;
        qsizetype held = 0;
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m->folderID != inbox)
                return;
            ++held;
            if (m->uid)
                byUID[*m->uid].append(m.id());
        });
        for (auto it = byUID.cbegin(); it != byUID.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << it.key() << ": " << it.value().join(',').toStdString();
        EXPECT_EQ(held, 60);
        EXPECT_EQ(byUID.size(), 60);
    }
}

// A message moved back into the inbox keeps the id it had elsewhere and
// holds its new UID: an older page that lists that UID takes no second copy,
// and a listing's copy replaces it.
TEST_F(MovedTotalsTest, ListingsTakeNoSecondCopyOfAMessageMovedInUnderAnotherID)
{
    StoreTuning tuning = store->tuning();
    tuning.recentPageSize = 10;
    store->setTuning(tuning);
    list(inbox);
    ASSERT_EQ(storedIn(inbox, 100).size(), 10);
    put({makeMessage(archive, 3, "a", 0, [](MailMessageFields &f) {
        f.folderID = QStringLiteral("a/INBOX");
        f.uid = 45;
    })});
    ASSERT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50)));
    qsizetype with45 = 0;
    store->storedMessages().forEach([&](auto, const MailMessage &m) {
        if (m->folderID == inbox && m->uid == 45u)
            ++with45;
    });
    EXPECT_EQ(with45, 1);
    EXPECT_EQ(storedIn(inbox, 100).size(), 60);   // ten listed, 49 older and the one moved in

    // A listing's copy of it takes its place and what the store knew of it.
    server->fill(QStringLiteral("INBOX"), 1);
    put({makeMessage(archive, 4, "a", 0, [](MailMessageFields &f) {
        f.folderID = QStringLiteral("a/INBOX");
        f.uid = 61;
        f.snippet = QStringLiteral("Known already");
    })});
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    QStringList with61;
    store->storedMessages().forEach([&](auto, const MailMessage &m) {
        if (m->folderID == inbox && m->uid == 61u)
            with61.append(m->snippet);
    });
    EXPECT_EQ(with61, QStringList{"Known already"});
    EXPECT_EQ(storedIn(inbox, 100).size(), 61);
}

// The server doesn't take an archive for a while (it hangs up): the move
// is kept and sent again later. Listed and counted meanwhile, both folders'
// totals are as the store shows them, and stay so once it goes through.
TEST_F(MovedTotalsTest, AKeptMoveCountsWhereItPutTheMessagesWhileItWaitsAndAfterItGoesThrough)
{
    list(inbox);
    list(archive);
    const auto listed = [&](const QString &folderID) { return store->folderSyncState().totals().value(folderID); };
    const auto counted = [&] {
        runTask(store->serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox, archive}));
    };
    server->failingMoves = 100;
    runTask(store->moves().archive(storedIn(inbox, 20)));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    ASSERT_EQ(server->held(QStringLiteral("INBOX")), 60);
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    ASSERT_TRUE(runTask(store->folderListing().reload(archive)));
    counted();
    EXPECT_EQ(listed(inbox), 40);
    EXPECT_EQ(listed(archive), 30);
    EXPECT_EQ(total(inbox), 40);
    EXPECT_EQ(total(archive), 30);

    server->failingMoves = 0;
    runTask(store->keptWriteQueue().retry(true));
    ASSERT_TRUE(store->keptWriteQueue().writes().isEmpty());
    ASSERT_EQ(server->held(QStringLiteral("INBOX")), 40);
    EXPECT_EQ(listed(inbox), 40);
    EXPECT_EQ(total(inbox), 40);
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    ASSERT_TRUE(runTask(store->folderListing().reload(archive)));
    counted();
    EXPECT_EQ(listed(inbox), 40);
    EXPECT_EQ(listed(archive), 30);
    EXPECT_EQ(total(inbox), 40);
    EXPECT_EQ(total(archive), 30);
}

TEST_F(MovedTotalsTest, AMessageMovedInWhileItsMoveIsOnTheWayCountsAtOnce)
{
    list(inbox);
    list(archive);
    ASSERT_EQ(total(inbox), 60);
    server->moveGate = Wakeup::create();
    auto moving = store->moves().move(storedIn(archive, 4), inbox, false, std::nullopt, true, false);
    // The store shows them in the inbox before the server has them, dates older than the count or not.
    EXPECT_EQ(total(inbox), 64);
    EXPECT_EQ(total(archive), 6);
    server->moveGate->wake();
    runTask(std::move(moving));
    ASSERT_TRUE(waitUntil([&] { return settled() && server->held(QStringLiteral("INBOX")) == 64; }));
    EXPECT_TRUE(waitUntil([&] { return total(inbox) == 64; })) << total(inbox);
}

TEST_F(MovedTotalsTest, AFolderNeverListedGetsNoTotalFromTheMovesIntoIt)
{
    start(true);
    list(inbox);
    runTask(store->moves().deleteMessages(storedIn(inbox, 3)));
    ASSERT_TRUE(waitUntil([&] { return settled() && server->held(QStringLiteral("Trash")) == 3; }));
    EXPECT_FALSE(store->folderSyncState().totals().contains(trash));
    store->saveToCache();
    cache->waitForQueue();

    start(true);
    runTask(store->restore());
    EXPECT_FALSE(store->folderSyncState().totals().contains(trash));
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 57);
}

} // namespace
