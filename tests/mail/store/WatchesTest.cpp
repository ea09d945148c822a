// Inbox watches and rings, going away for sleep, checking every inbox and
// resuming, against scripted sessions whose watches the tests ring.

#include "WatchFixture.h"
#include "mail/model/BackendError.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/imap/ImapErrors.h"
#include "platform/network/NetworkWatcher.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

FolderPage pageOf(QList<quint32> uids, quint32 validity = 7)
{
    FolderPage page;
    page.uidValidity = validity;
    for (quint32 uid : uids)
        page.messages.prepend(makeRemote(uid, QStringLiteral("Message %1").arg(uid)));
    page.total = page.messages.size();
    return page;
}

class WatchesTest : public WatchTest {
protected:
    void SetUp() override
    {
        WatchTest::SetUp();
        prefs->setMailAccounts({makeAccount("a", "a@example.com")});
        makeWatchedStore();
        StoreTuning tuning = store->tuning();
        tuning.countFreshness = std::chrono::milliseconds(0);
        store->setTuning(tuning);
        savePassword("a");
        s = queueSession("a");
        s->pages["INBOX"] = {pageOf({1, 2})};
        runTask(store->sessions().connect(*store->directory().account("a")));
        ASSERT_TRUE(store->inboxWatches().watching().contains("a"));
        ASSERT_EQ(s->watches.size(), 1);
    }
    int inboxListings() const { return int(s->listingsAsked.count("INBOX")); }
    std::shared_ptr<WatchedSession> s;
};

TEST_F(WatchesTest, ARingListsTheInboxAndTakesASecondLookWhenNothingWasNew)
{
    const int before = inboxListings();
    s->pages["INBOX"] = {pageOf({1, 2, 3})};
    s->ring();
    ASSERT_TRUE(waitUntil([&] { return store->message("a|INBOX|3").has_value(); }));
    EXPECT_TRUE(store->inboxWatches().rangAt().contains("a|INBOX"));
    // The ring's answer ends with the choice of a second look.
    ASSERT_TRUE(waitUntil([&] { return store->inboxWatches().ringing().isEmpty(); }));
    EXPECT_TRUE(store->inboxWatches().secondLooks().isEmpty());
    EXPECT_EQ(inboxListings(), before + 1);   // something new: no second look

    // The server rang before the message could be listed: one more look shortly after.
    s->pages["INBOX"] = {pageOf({1, 2, 3}), pageOf({1, 2, 3, 4})};
    s->ring();
    ASSERT_TRUE(waitUntil([&] { return store->message("a|INBOX|4").has_value(); }));
    EXPECT_EQ(inboxListings(), before + 3);
    EXPECT_TRUE(store->inboxWatches().secondLooks().isEmpty());
}

TEST_F(WatchesTest, UnpausingAnAccountSignsItInAgainAndWatchesItsInbox)
{
    runTask(store->accountChanges().setAccountPaused("a", true));
    EXPECT_FALSE(store->directory().session("a"));
    EXPECT_FALSE(store->inboxWatches().watching().contains("a"));
    auto again = queueSession("a");
    again->pages["INBOX"] = {pageOf({1, 2, 3})};
    runTask(store->accountChanges().setAccountPaused("a", false));
    EXPECT_EQ(made["a"].size(), 2);
    EXPECT_TRUE(store->directory().session("a"));
    EXPECT_TRUE(store->inboxWatches().watching().contains("a"));
    EXPECT_TRUE(store->message("a|INBOX|3").has_value());
}

TEST_F(WatchesTest, FlagChangesElsewhereReloadQuietlyOncePerPauseAndNotWhileAway)
{
    const int before = inboxListings();
    s->pages["INBOX"] = {pageOf({1, 2}), pageOf({1, 2})};
    s->ringFlags();
    s->ringFlags();
    // Both are read together, the second while the first one's look pauses.
    ASSERT_TRUE(waitUntil([&] {
        return s->ringsTaken() && inboxListings() == before + 1 && store->inboxWatches().flagLooks().isEmpty();
    }));
    EXPECT_EQ(inboxListings(), before + 1);

    // Held back while our own changes are under way in the inbox.
    store->underway().begin({"a|INBOX"});
    s->ringFlags();
    // Read, its look begins at once; then it ends.
    ASSERT_TRUE(waitUntil([&] { return s->ringsTaken() && store->inboxWatches().flagLooks().isEmpty(); }));
    EXPECT_EQ(inboxListings(), before + 1);
}

// The user stars one message; the phone stars another moments later. The
// look the server's report starts shows the other's star and keeps ours,
// though the server's answer does not have ours yet.
TEST_F(WatchesTest, AnotherClientsFlagChangeShowsRightAfterAFlagWriteOfOurs)
{
    runTask(store->marks().setFlagged(true, {QStringLiteral("a|INBOX|1")}, false));
    ASSERT_TRUE(store->message("a|INBOX|1").value()->isFlagged);
    s->pages["INBOX"] = {pageOf({1, 2})};
    s->changedFlags["INBOX"] = {{1, MessageFlags{false, false, {}}}, {2, MessageFlags{false, true, {}}}};
    s->ringFlags();
    ASSERT_TRUE(waitUntil([&] { return store->message("a|INBOX|2").value()->isFlagged; }));
    EXPECT_TRUE(store->message("a|INBOX|1").value()->isFlagged);
    EXPECT_TRUE(s->changedFlags.empty());
}

// The password changed elsewhere while the account ran: the next listing's
// refusal shows on the account, as a refused sign-in at start does.
TEST_F(WatchesTest, ASignInRefusedWhileTheAccountRunsShowsOnTheAccount)
{
    ASSERT_EQ(store->folderSyncState().status().value("a").kind, store::AccountStatus::Kind::ready);
    s->changesFailure = std::make_exception_ptr(MailServiceError::signInRefused("[AUTHENTICATIONFAILED] Authentication failed."));
    s->ring();
    ASSERT_TRUE(waitUntil(
        [&] { return store->folderSyncState().status().value("a").kind == store::AccountStatus::Kind::failed; }));
    EXPECT_FALSE(store->folderSyncState().status().value("a").message.isEmpty());
    EXPECT_FALSE(store->loadTrouble().connection().isTroubled("a"));

    // The connections the refusal closed fail the next listings: the line
    // over the list says nothing of a server that can't be reached.
    s->changesFailure = std::make_exception_ptr(MailServiceError::sendFailed("Authenticated but not connected"));
    const auto failedListings = [&] { return store->loadTrouble().passing().value("a|INBOX").count; };
    for (int ring = 1; ring <= 2; ++ring) {
        s->ring();
        ASSERT_TRUE(waitUntil([&] { return failedListings() >= ring; })) << ring;
    }
    EXPECT_TRUE(store->loadTrouble().connection().line().isEmpty()) << store->loadTrouble().connection().line().toStdString();

    // The password works again: the first listing that goes through makes the account ready.
    s->changesFailure = nullptr;
    s->pages["INBOX"] = {pageOf({1, 2})};
    s->ring();
    EXPECT_TRUE(waitUntil(
        [&] { return store->folderSyncState().status().value("a").kind == store::AccountStatus::Kind::ready; }))
        << store->folderSyncState().status().value("a").message.toStdString();
}

// A server that stops answering the inbox's FETCH: it is said by the third
// failed listing, the account's line keeps saying so through the checks that
// follow (no fresh sign-in turns it "ready" meanwhile), the checks and rings
// leave the inbox alone for a pause that grows, and the first listing that
// goes through ends it all.
TEST_F(WatchesTest, AnInboxTheServerNeverAnswersIsSaidByTheThirdFailureAndListedLessOftenUntilItAnswers)
{
    StoreTuning tuning = store->tuning();
    tuning.sameFailure.firstPause = std::chrono::hours(1);
    store->setTuning(tuning);
    const QString inbox = store->directory().roleFolder(MailFolder::Role::inbox, "a")->id();
    s->changesFailure = std::make_exception_ptr(TimeoutError(QStringLiteral("listing")));
    for (int i = 1; i <= 3; ++i) {
        runTask(store->folderListing().reload(inbox, true, false));
        EXPECT_EQ(statusOf("a") == store::AccountStatus::Kind::failed, i == 3) << i;
    }
    const store::AccountStatus said = store->folderSyncState().status().value("a");
    EXPECT_TRUE(said.message.contains(QStringLiteral("stopped answering"))) << said.message.toStdString();

    // The checks and a ring meanwhile neither sign in afresh nor ask the inbox again.
    const auto openings = opened.size();
    const int listings = inboxListings();
    runTask(store->inboxWatches().checkEveryInbox());
    runTask(store->inboxWatches().checkEveryInbox());
    runTask(store->inboxWatches().answerRing(QStringLiteral("a"), inbox));
    EXPECT_EQ(store->folderSyncState().status().value("a"), said);
    EXPECT_EQ(opened.size(), openings);
    EXPECT_EQ(inboxListings(), listings);

    // Answering again: the next listing asked for ends it.
    s->changesFailure = nullptr;
    s->pages["INBOX"] = {pageOf({1, 2})};
    EXPECT_TRUE(runTask(store->folderListing().reload(inbox, false, false)));
    EXPECT_EQ(statusOf("a"), store::AccountStatus::Kind::ready);
    EXPECT_FALSE(store->loadTrouble().pausedUntil(inbox));
}

// A mass change of our own in the inbox renews its watch once the server has
// done it: Courier tells an idling connection nothing more after a flood of
// expunges, or of messages coming in (an Undo of a large archive). A small
// one leaves the watch alone, and so does one in another folder.
TEST_F(WatchesTest, ArchivingMuchOfTheInboxRenewsItsWatchOnceTheServerHasIt)
{
    const int mass = store->tuning().massChange;
    // `count` messages of the folder from `uid` on, stored; their ids.
    const auto putMessages = [&](const QString &folder, quint32 uid, int count) {
        QList<MailMessage> messages;
        QStringList ids;
        for (const quint32 end = uid + quint32(count); uid < end; ++uid) {
            messages.append(makeMessage(folder, uid, QStringLiteral("a")));
            ids.append(messages.last().id());
        }
        put(messages);
        return ids;
    };
    const QStringList ids = putMessages(QStringLiteral("a|INBOX"), 10, 2 * mass);
    store->listState().setGroupsConversations(false);
    // One short of a mass change.
    runTask(store->moves().archive(ids.mid(0, mass - 1)));
    ASSERT_TRUE(waitUntil([&] { return store->moveWrites().unlanded().isEmpty(); }));
    EXPECT_EQ(s->watchesRenewed, 0);

    runTask(store->moves().archive(ids.mid(mass - 1)));
    EXPECT_TRUE(waitUntil([&] { return s->watchesRenewed == 1; }));
    EXPECT_TRUE(store->moveWrites().unlanded().isEmpty());

    // Many come back into the inbox, as an Undo moves them.
    const QStringList archivedIDs = putMessages(QStringLiteral("a|Archive"), 500, mass);
    runTask(store->moves().move(archivedIDs, QStringLiteral("a|INBOX"), false, std::nullopt, false, false));
    EXPECT_TRUE(waitUntil([&] { return s->watchesRenewed == 2; }));

    // Many starred in the inbox; stars on many in Sent leave the watch alone.
    const QStringList inInbox = putMessages(QStringLiteral("a|INBOX"), 700, mass);
    runTask(store->marks().setFlagged(true, inInbox, false));
    EXPECT_TRUE(waitUntil([&] { return s->watchesRenewed == 3; }));
    const QStringList sentIDs = putMessages(QStringLiteral("a|Sent"), 900, mass);
    runTask(store->marks().setFlagged(true, sentIDs, false));
    waitPastPostedEvents();
    EXPECT_EQ(s->watchesRenewed, 3);
}

// The server hangs up on every connection while the account runs. Each time
// the watch says it lost its server the inbox is listed, so that the failed
// listings say it as a start would; a move made meanwhile is kept. Once the
// watch is back, the kept move, a draft kept meanwhile and a folder made
// elsewhere reach the store at once, not at the kept move's next turn, and
// the words go.
TEST_F(WatchesTest, AServerThatHangsUpIsSaidAndWhatWaitedForItGoesOnceTheWatchIsBack)
{
    NetworkWatcher::resetFlags();   // the machine's network is up
    StoreTuning tuning = store->tuning();
    tuning.keptWriteDelays = {std::chrono::seconds(3600)};
    store->setTuning(tuning);
    store->listState().setGroupsConversations(false);
    const auto hangsUp = std::make_exception_ptr(std::runtime_error("The network connection was lost"));
    s->changesFailure = hangsUp;
    s->writeFailure = hangsUp;
    const auto failures = [&] { return store->loadTrouble().passing().value("a|INBOX").count; };
    const auto status = [&] { return store->folderSyncState().status().value("a"); };
    for (int lost = 1; lost <= store->tuning().sameFailure.count; ++lost) {
        s->lose();
        ASSERT_TRUE(waitUntil([&] { return failures() == lost; })) << lost;
    }
    EXPECT_EQ(status().kind, store::AccountStatus::Kind::failed);
    EXPECT_TRUE(status().message.contains(QStringLiteral("closed the connection on port"))) << status().message.toStdString();
    ASSERT_TRUE(store->notices().lastError());
    EXPECT_TRUE(store->notices().lastError()->contains(QStringLiteral("closed the connection"))) << store->notices().lastError()->toStdString();
    EXPECT_TRUE(store->loadTrouble().connection().isTroubled("a"));

    // A star kept for the next turn, and a move still pausing between its tries.
    store->writes().writePacer().persistDelays = {};
    runTask(store->marks().setFlagged(true, {QStringLiteral("a|INBOX|2")}, false));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    store->writes().writePacer().persistDelays = {std::chrono::hours(1)};
    LogCapture log;
    const QStringList archived{QStringLiteral("a|INBOX|1")};
    const TaskHandle archiving = TaskHandle::spawn([this, archived](CancellationToken) -> QCoro::Task<void> {
        co_await store->moves().archive(archived);
    });
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("again in 3600 s")) == 1; }));
    Draft draft;
    draft.accountID = QStringLiteral("a");
    draft.subject = QStringLiteral("Written while the server was away");
    store->deviceDrafts().setDrafts({KeptDraft(draft)});
    s->folderList.append({"Projects", "Projects", MailFolder::Role::custom, "/"});

    s->changesFailure = nullptr;
    s->writeFailure = nullptr;
    s->reachAgain();
    EXPECT_TRUE(waitUntil([&] {
        return store->keptWriteQueue().writes().isEmpty() && s->appended.contains(draft.subject)
            && store->directory().folder(QStringLiteral("a|Projects")) && archiving.isFinished();
    }));
    EXPECT_EQ(s->moved, QStringList{"INBOX Archive"});
    EXPECT_EQ(status().kind, store::AccountStatus::Kind::ready);
    EXPECT_FALSE(store->notices().lastError());
    EXPECT_FALSE(store->loadTrouble().connection().isTroubled("a"));
}

// Check for New Mail, in the window or in the menu bar, sends what was kept
// for a server that was away, whenever its next turn is.
TEST_F(WatchesTest, CheckForNewMailSendsWhatWasKept)
{
    StoreTuning tuning = store->tuning();
    tuning.keptWriteDelays = {std::chrono::seconds(3600)};
    store->setTuning(tuning);
    store->listState().setGroupsConversations(false);
    const auto hangsUp = std::make_exception_ptr(std::runtime_error("The network connection was lost"));
    const struct Case {
        const char *check;
        std::function<void()> press;
    } cases[] = {
        {"the window's", [&] { runTask(store->refreshes().refresh(Mailbox::folder(QStringLiteral("a|INBOX")))); }},
        {"the menu bar's", [&] { runTask(store->inboxWatches().checkEveryInbox()); }},
    };
    store->writes().writePacer().persistDelays = {};
    quint32 uid = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.check);
        s->writeFailure = hangsUp;
        runTask(store->marks().setFlagged(true, {QStringLiteral("a|INBOX|%1").arg(uid++)}, false));
        ASSERT_FALSE(store->keptWriteQueue().writes().isEmpty());
        Draft draft;
        draft.accountID = QStringLiteral("a");
        draft.subject = QStringLiteral("Kept for %1 check").arg(QString::fromLatin1(c.check));
        store->deviceDrafts().setDrafts({KeptDraft(draft)});
        runTask(store->deviceDrafts().upload());
        ASSERT_FALSE(s->appended.contains(draft.subject));

        s->writeFailure = nullptr;
        c.press();
        EXPECT_TRUE(waitUntil([&] {
            return store->keptWriteQueue().writes().isEmpty() && s->appended.contains(draft.subject);
        }));
    }
}

// What the store's parts wait for ends with them: a store that goes leaves
// no sleep behind to run (and hold its task's memory) long after.
TEST_F(WatchesTest, AStoreThatGoesLeavesNoSleepBehind)
{
    StoreTuning tuning = store->tuning();
    tuning.secondLookDelay = 600;
    tuning.flagRingPause = 600;
    tuning.loadRetryDelays = {std::chrono::minutes(10)};
    store->setTuning(tuning);
    const std::size_t before = sleepsPending();
    // A ring that brought nothing (a second look waits), changed flags (a
    // pause waits), and a listing the network failed (its next try waits).
    s->ring();
    s->ringFlags();
    ASSERT_TRUE(waitUntil([&] { return !store->inboxWatches().secondLooks().isEmpty()
                                       && !store->inboxWatches().flagLooks().isEmpty(); }));
    s->changesFailure = std::make_exception_ptr(
        BackendError::socket(QAbstractSocket::NetworkError, QStringLiteral("Network is unreachable")));
    QCoro::Task<bool> listing = store->folderListing().reload(QStringLiteral("a|INBOX"), true, true);
    ASSERT_TRUE(waitUntil([&] { return sleepsPending() >= before + 3; })) << sleepsPending() - before;

    store.reset();
    EXPECT_LE(sleepsPending(), before);
}

// A store that goes calls off its watch's task, which stops the watch and
// ends at the loop's next turns: what runs at exit gives it those turns, so
// that no task is left suspended, holding its memory, as the process ends.
TEST_F(WatchesTest, AWatchsTaskEndsWithItsStoreOnceCalledOffTasksAreFinished)
{
    const std::weak_ptr<int> held = s->watchHolders;
    s->watchHolders.reset();
    s->watches.clear();
    store.reset();
    finishCalledOffTasks(std::chrono::seconds(5));
    EXPECT_EQ(s->watchesStopped, 1);
    EXPECT_TRUE(held.expired()) << "a copy of the watch is still held";
}

// Messages 3 to 8 came and were expunged elsewhere before they were listed:
// once the server's next UID came with nothing above the known ones, later
// listings ask only above it.
TEST_F(WatchesTest, MessagesExpungedAboveTheKnownOnesAreNotAskedForAgain)
{
    s->uidNext = 9;
    s->pages["INBOX"] = {pageOf({1, 2}), pageOf({1, 2})};
    s->sinceAsked.clear();
    s->ring();
    ASSERT_TRUE(waitUntil([&] { return s->sinceAsked.size() == 1 && store->inboxWatches().ringing().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return store->inboxWatches().secondLooks().isEmpty() && s->sinceAsked.size() >= 2; }));
    EXPECT_EQ(s->sinceAsked, (QList<quint32>{2, 8}));
}

TEST_F(WatchesTest, RingsDuringOurOwnChangesListOnceAMinuteAndAreAnsweredWhenTheChangesLand)
{
    const int before = inboxListings();
    store->underway().begin({"a|INBOX"});
    s->pages["INBOX"] = {pageOf({1, 2}), pageOf({1, 2}), pageOf({1, 2})};
    s->ring();
    ASSERT_TRUE(waitUntil([&] { return inboxListings() == before + 1; }));
    s->ring();
    // Read once the first ring's answer ended, it is held at once.
    ASSERT_TRUE(waitUntil([&] { return s->ringsTaken(); }));
    EXPECT_EQ(inboxListings(), before + 1);
    EXPECT_TRUE(store->underway().heldRings().contains("a|INBOX"));

    store->underway().drop("a|INBOX");
    const QStringList inbox = {"a|INBOX"};
    std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    runTask(store->underway().whileUnderway(inbox, nothing));
    EXPECT_TRUE(waitUntil([&] { return inboxListings() == before + 2; }));
    EXPECT_TRUE(store->underway().heldRings().isEmpty());
}

TEST_F(WatchesTest, AnEndedWatchIsListedAfterAndOpenedAgainAfterGrowingWaits)
{
    const int before = inboxListings();
    s->watchFailures = {std::make_exception_ptr(MailServiceError::timedOut()),
                        std::make_exception_ptr(MailServiceError::timedOut())};
    s->endWatch();
    ASSERT_TRUE(waitUntil([&] { return s->watches.size() == 2; }));
    EXPECT_EQ(s->watchesAsked, 4);   // the first, two failures, the second
    EXPECT_EQ(s->watchesStopped, 1);
    EXPECT_GE(inboxListings(), before + 1);   // what the watch may have missed
    EXPECT_TRUE(waitUntil([&] { return store->inboxWatches().watching().contains("a"); }));

    // The new watch rings like the first.
    s->pages["INBOX"] = {pageOf({1, 2, 9})};
    s->ring();
    EXPECT_TRUE(waitUntil([&] { return store->message("a|INBOX|9").has_value(); }));
}

TEST_F(WatchesTest, GoingAwayStopsWatchesAndAWatchThatOpensMeanwhileIsStopped)
{
    store->inboxWatches().goAway();
    EXPECT_TRUE(store->inboxWatches().isAway());
    EXPECT_EQ(store->inboxWatches().watchCount(), 0);
    EXPECT_TRUE(store->inboxWatches().watching().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return s->watchesStopped == 1; }));

    // Nothing is checked while away.
    const int before = inboxListings();
    runTask(store->inboxWatches().checkEveryInbox());
    EXPECT_FALSE(store->inboxWatches().lastCheck().has_value());
    runTask(store->inboxWatches().resume());
    EXPECT_EQ(inboxListings(), before);
    EXPECT_EQ(s->resets, 0);

    // A watch asked for before sleep that opens after it is stopped, not kept.
    store->inboxWatches().setAway(false);
    s->watchDelay = std::chrono::milliseconds(50);
    auto opening = TaskHandle::spawn([&](CancellationToken) { return store->inboxWatches().watchInbox("a"); });
    store->inboxWatches().goAway();
    runTask(opening.join());
    EXPECT_EQ(store->inboxWatches().watchCount(), 0);
    EXPECT_EQ(s->watchesStopped, 2);

    runTask(store->sessions().resetAll());
    EXPECT_EQ(s->resets, 1);
    EXPECT_EQ(s->counters->snapshot()["asked_fresh_sleep"], 1);
}

TEST_F(WatchesTest, ResumingRenewsSessionsRechecksUntilTheInboxIsBackAndArmsTheLaterTimer)
{
    store->inboxWatches().goAway();
    store->inboxWatches().setAway(false);
    s->listingFailures["INBOX"] = "no answer";
    LogCapture log;
    runTask(store->inboxWatches().resume());
    EXPECT_EQ(s->resets, 1);
    EXPECT_EQ(s->listingsAsked.count("INBOX"), 6);   // once when connected, then five rechecks
    EXPECT_FALSE(store->inboxWatches().isResuming());
    EXPECT_TRUE(store->inboxWatches().lastCheck().has_value());
    EXPECT_EQ(log.count("resume: the inboxes in"), 1);

    s->listingFailures.clear();
    s->pages["INBOX"] = {pageOf({1, 2}), pageOf({1, 2})};
    runTask(store->inboxWatches().resume());
    EXPECT_FALSE(store->inboxWatches().isResuming());
    EXPECT_EQ(s->resets, 2);

    // Asks while a resumption runs fold into one more pass.
    auto first = TaskHandle::spawn([&](CancellationToken) { return store->inboxWatches().resume(); });
    runTask(store->inboxWatches().resume());
    runTask(store->inboxWatches().resume());
    EXPECT_TRUE(store->inboxWatches().resumesAgain());
    runTask(first.join());
    EXPECT_EQ(s->resets, 4);
}

TEST_F(WatchesTest, CheckingEveryInboxSkipsPausedAccountsReconnectsFailedOnesAndRelistsMovedFolders)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com"),
                            makeAccount("c", "c@example.com")});
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    prefs->setPausedAccounts({"b"});
    store->folderSyncState().setStatus("b", MailStore::AccountStatus::failed("x"));
    store->folderSyncState().setStatus("c", MailStore::AccountStatus::failed("x"));
    savePassword("c");
    auto c = queueSession("c");
    s->serverCounts["Sent"] = FolderCounts{3, 0, 120};
    runTask(store->inboxWatches().checkEveryInbox());
    EXPECT_TRUE(store->inboxWatches().lastCheck().has_value());
    EXPECT_EQ(statusOf("c"), MailStore::AccountStatus::Kind::ready);
    EXPECT_EQ(statusOf("b"), MailStore::AccountStatus::Kind::failed);
    EXPECT_FALSE(made.contains("b"));

    // The Sent folder's next UID moved on the server: it is listed again.
    const int sentBefore = int(s->listingsAsked.count("Sent"));
    s->serverCounts["Sent"] = FolderCounts{4, 0, 121};
    const bool back = runTask(store->inboxWatches().checkInbox(*store->directory().account("a"), false, true));
    EXPECT_TRUE(back);
    EXPECT_EQ(s->listingsAsked.count("Sent"), sentBefore + 1);

    // Checked a moment ago: activation asks nothing.
    int trackerChecks = 0;
    store->inboxWatches().setCheckTracker([&] { ++trackerChecks; });
    runTask(store->inboxWatches().checkIfStale(std::chrono::seconds(60)));
    EXPECT_EQ(trackerChecks, 0);
    runTask(store->inboxWatches().checkIfStale(std::chrono::milliseconds(0)));
    EXPECT_EQ(trackerChecks, 1);
}

TEST_F(WatchesTest, FoldersToCountAndToRefresh)
{
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a|Lists", "a", MailFolder::Role::custom, "Lists");
    store->directoryChanges().setFolders(folders);
    store->listState().selectMailbox(Mailbox::folder("a|Lists"));
    EXPECT_TRUE(store->folderListing().foldersToRefresh("a").isEmpty());   // never loaded
    s->pages["Lists"] = {pageOf({1})};
    runTask(store->folderListing().reload("a|Lists"));
    EXPECT_EQ(store->folderListing().foldersToRefresh("a"), QStringList{"a|Lists"});

    const auto now = ContinuousClock::now();
    store->inboxWatches().forgetFullCounts();
    EXPECT_FALSE(store->serverCounts().foldersToCount("a", now));
    const auto some = store->serverCounts().foldersToCount("a", now + std::chrono::seconds(899));
    ASSERT_TRUE(some);
    EXPECT_EQ(QSet<QString>(some->cbegin(), some->cend()), (QSet<QString>{"a|INBOX", "a|Lists"}));
    EXPECT_FALSE(store->serverCounts().foldersToCount("a", now + std::chrono::seconds(900)));
}

TEST_F(WatchesTest, ChecksInParallelGiveTheAccountsThatCameBackAndRestartTheirWatches)
{
    const QStringList back = runTask(store->inboxWatches().checkAccountsInParallel({"a", "zz"}, true));
    EXPECT_EQ(back, QStringList{"a"});
    EXPECT_EQ(s->watches.size(), 2);   // restarted
    EXPECT_TRUE(waitUntil([&] { return s->watchesStopped == 1; }));

    s->listingFailures["INBOX"] = "no answer";
    EXPECT_TRUE(runTask(store->inboxWatches().checkAccountsInParallel({"a"}, true)).isEmpty());
    EXPECT_EQ(s->watches.size(), 2);
}

} // namespace

namespace {

// The server opens the inbox and never answers its flag read: by the third
// listing the account says it can't load the inbox, a refresh that leaves
// the inbox alone says why, and the account is ready once the inbox lists.
TEST_F(WatchesTest, AnInboxTheServerStaysSilentOnShowsOnTheAccountUntilItLists)
{
    const QString inbox = QStringLiteral("a|INBOX");
    const auto status = [&] { return store->folderSyncState().status().value("a"); };
    ASSERT_EQ(status(), store::AccountStatus::ready());
    s->changesFailure = std::make_exception_ptr(imap::ImapTimeoutError(QStringLiteral("UID FETCH")));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status(), store::AccountStatus::ready());
        EXPECT_FALSE(runTask(store->folderListing().reload(inbox, true, false)));
    }
    const QString line = QStringLiteral("Couldn't load Inbox: the server stopped answering while it sent the folder's "
                                        "messages. The app keeps trying.");
    EXPECT_EQ(status(), store::AccountStatus::failed(line));
    ASSERT_EQ(store->notices().lastError(), line);

    // The line gave way to another; a refresh that pauses the inbox puts it back.
    store->notices().setLastError(QStringLiteral("Something else"));
    const int asked = inboxListings();
    runTask(store->refreshes().refresh(Mailbox::folder(inbox)));
    EXPECT_EQ(inboxListings(), asked);
    EXPECT_EQ(store->notices().lastError(), line);

    // A fresh sign-in made the account ready; the next turn that fails says so again.
    store->folderSyncState().setStatus("a", store::AccountStatus::ready());
    EXPECT_FALSE(runTask(store->folderListing().reload(inbox, true, false)));
    EXPECT_EQ(status(), store::AccountStatus::failed(line));

    s->changesFailure = nullptr;
    s->pages["INBOX"] = {pageOf({1, 2, 3})};
    EXPECT_TRUE(runTask(store->folderListing().reload(inbox, true, false)));
    EXPECT_EQ(status(), store::AccountStatus::ready());
    EXPECT_FALSE(store->notices().lastError());
}

} // namespace
