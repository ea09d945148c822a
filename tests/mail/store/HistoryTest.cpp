// History backfill: folders walked back to the chosen date, their text
// fetched in adaptive batches, and old bodies pruned.

#include "HistoryFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/HistoryBackfill.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

constexpr double day = 86400;

// Runs the backfill inside a whole store, with three months chosen unless a test says otherwise.
// Most tests call step() by hand, so what one step asked can be counted exactly.
class HistoryTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailHistory("3m");
    }

    // Accounts a and b ready with sessions; their inboxes listed.
    void ready()
    {
        standardAccounts();
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
            auto session = std::make_shared<HistorySession>();
            sessions.insert(id, session);
            store->sessions().put(id, session);
            store->folderSyncState().setStatus(id, MailStore::AccountStatus::ready());
        }
        // All six folders count as listed, so step() has nothing to reload and goes straight to
        // older mail or text. Tests that want a reload take a folder out again.
        store->folderSyncState().setLoadedFolders({"a/INBOX", "a/Sent", "a/Archive", "b/INBOX", "b/Sent", "b/Archive"});
    }

    // A read message `daysAgo` old.
    MailMessage old(const QString &folderID, quint32 uid, double daysAgo)
    {
        // The account is the part of the folder ID before the slash: "a/INBOX" belongs to "a".
        const QString account = folderID.section('/', 0, 0);
        return makeMessage(folderID, uid, account, 0, [&](MailMessageFields &f) {
            f.date = Date::now().addingSeconds(-daysAgo * day);
            f.isUnread = false;
        });
    }

    // The same objects the store holds, kept here so that tests can script them and read their
    // records, even after the store has let one go.
    QHash<QString, std::shared_ptr<HistorySession>> sessions;
};

// A changed choice is followed by start() each time: the same call begins the loop when there is a
// history to fetch and ends it when the choice is empty.
TEST_F(HistoryTest, TheChoiceStartsAndStopsTheBackfill)
{
    prefs->setMailHistory("");
    MailStore &s = makeStore();
    s.history().start();
    EXPECT_FALSE(s.history().isRunning());
    prefs->setMailHistory("1m");
    s.history().start();
    EXPECT_TRUE(s.history().isRunning());
    prefs->setMailHistory("");
    s.history().start();
    EXPECT_FALSE(s.history().isRunning());

    struct Case {
        const char *choice;
        std::optional<double> days;
    };
    // Taken once and passed in, so the cutoffs can be compared exactly; a second reading of the
    // clock would differ.
    const Date now = Date::now();
    // An unknown choice such as "odd" gives no cutoff, just like the empty one.
    for (const Case c : {Case{"", std::nullopt}, Case{"1m", 31}, Case{"3m", 92}, Case{"6m", 183}, Case{"1y", 366},
                         Case{"odd", std::nullopt}}) {
        prefs->setMailHistory(c.choice);
        const auto cutoff = s.history().cutoff(now);
        // Has to stop the test on a mismatch, since the line below reads the cutoff without a
        // check.
        ASSERT_EQ(bool(cutoff), bool(c.days)) << c.choice;
        if (c.days) {
            EXPECT_EQ(*cutoff, now.addingSeconds(-*c.days * day)) << c.choice;
        }
    }
    prefs->setMailHistory("all");
    // "all" is a real cutoff in the distant past, not a missing one, so it stays distinct from
    // having no history chosen.
    EXPECT_EQ(s.history().cutoff(now), Date::distantPast());
}

TEST_F(HistoryTest, TheLoopStepsAndTheFirstActionOfAnUnlistedInboxIsItsReload)
{
    ready();
    MailStore &s = *store;
    // a/INBOX is left out, which makes it the folder that needs listing.
    s.folderSyncState().setLoadedFolders({"a/Sent", "b/INBOX", "b/Sent", "b/Archive"});
    put({old("a/Sent", 5, 1)});
    s.folderSyncState().setTotal("a/Sent", 100);   // Sent would want older pages too
    FolderPage page;
    page.uidValidity = 1;
    // One message in all, and the page brings it: once listed, the inbox wants nothing older, so
    // the first older ask has to be for Sent.
    page.total = 1;
    page.messages = {makeRemote(1, "one")};
    sessions["a"]->pages["INBOX"] = {page};
    StoreTuning tuning = s.tuning();
    // Both waits are cut to a millisecond so that the loop gets through several steps while
    // waitUntil() is polling.
    tuning.backfillPause = std::chrono::milliseconds(1);
    tuning.backfillRest = std::chrono::milliseconds(1);
    s.setTuning(tuning);
    s.history().start();
    ASSERT_TRUE(waitUntil([&] { return s.folderSyncState().loadedFolders().contains("a/INBOX"); }));
    EXPECT_EQ(sessions["a"]->listingsAsked.first(), "INBOX");
    ASSERT_TRUE(waitUntil([&] { return !sessions["a"]->olderAsked.isEmpty(); }));
    EXPECT_EQ(sessions["a"]->olderAsked.first().first, "Sent");
    // The loop is still running here, with Sent far from complete, so it is ended by clearing the
    // choice.
    prefs->setMailHistory("");
    s.history().start();
    EXPECT_FALSE(s.history().isRunning());
}

// One step asks for one older page and then one batch of text; the second half moves the dates and
// the total to show what makes needsOlder() change its answer.
TEST_F(HistoryTest, OlderPagesUntilTheCutoffThenTextBatches)
{
    ready();
    MailStore &s = *store;
    put({old("a/INBOX", 50, 2), old("a/INBOX", 51, 1)});
    // Only 2 of 400 are stored, and the oldest is 2 days old against a window of 92, so older mail
    // is wanted.
    s.folderSyncState().setTotal("a/INBOX", 400);
    QList<RemoteMessage> page;
    for (quint32 uid = 40; uid < 50; ++uid) {
        RemoteMessage r = makeRemote(uid, "older");
        r.date = Date::now().addingSeconds(-(100 - double(uid)) * day);   // 60 down to 51 days ago
        r.isUnread = false;
        page.append(r);
    }
    sessions["a"]->olderPages["INBOX"] = {page};
    sessions["a"]->serverBodies["INBOX"] = {{51, textBody("fifty-one")}};

    EXPECT_TRUE(runTask(s.history().step()));
    ASSERT_EQ(sessions["a"]->olderAsked.size(), 1);
    // Older mail is asked for below 50, the lowest stored UID.
    EXPECT_EQ(sessions["a"]->olderAsked.first(), (QPair<QString, quint32>{"INBOX", 50}));
    // The two stored at first and the ten of the page.
    EXPECT_EQ(s.mailboxCounts().loadedInFolder("a/INBOX").total, 12);
    // The text candidates found before the page followed it at once.
    ASSERT_EQ(sessions["a"]->prefetchAsked.size(), 1);
    // Newest first. UIDs 40 to 49 are missing because the candidates were gathered before their
    // page came.
    EXPECT_EQ(sessions["a"]->prefetchAsked.first(), (MailSession::UIDs{51, 50}));
    EXPECT_TRUE(s.history().textSettled().contains("a/INBOX|51"));

    // The oldest message is now 60 days old, within 92: still older mail wanted.
    EXPECT_TRUE(s.history().needsOlder("a/INBOX", *s.history().cutoff(Date::now())));
    // Past the cutoff: no more older pages, only text.
    put({old("a/INBOX", 30, 100)});
    EXPECT_FALSE(s.history().needsOlder("a/INBOX", *s.history().cutoff(Date::now())));
    // As many stored as the server holds: no older pages, whatever the dates.
    s.folderSyncState().setTotal("a/INBOX", 13);
    // With everything wanted, the date no longer limits the walk and only the count decides: 2 +
    // 10 + 1 = 13 are stored, so a total of 13 ends it and 14 leaves one to fetch.
    prefs->setMailHistory("all");
    EXPECT_FALSE(s.history().needsOlder("a/INBOX", Date::distantPast()));
    s.folderSyncState().setTotal("a/INBOX", 14);
    EXPECT_TRUE(s.history().needsOlder("a/INBOX", Date::distantPast()));
}

// Walks three pages down: one that brings nothing new, one that brings a deeper message, and an
// empty one. The walk has to go on from the lowest UID the server gave, not from what was newly
// stored.
TEST_F(HistoryTest, APageOfStoredUnreadMailKeepsTheWalkGoingAndAnEmptyAnswerEndsIt)
{
    ready();
    MailStore &s = *store;
    // Below the window's edge (100) lie unread messages the store keeps.
    QList<MailMessage> kept;
    for (quint32 uid = 90; uid < 100; ++uid)
        kept.append(makeMessage("a/INBOX", uid, "a", 1));
    put(kept);
    put({old("a/INBOX", 100, 1)});
    s.folderSyncState().setTotal("a/INBOX", 500);
    s.folderSyncState().setUIDValidity("a/INBOX", 42);   // listed: where a page reached is kept for its UIDVALIDITY
    QList<RemoteMessage> same;
    for (quint32 uid = 90; uid < 100; ++uid)
        same.append(makeRemote(uid, "kept"));
    RemoteMessage deeper = makeRemote(80, "deeper");
    deeper.date = Date::now().addingSeconds(-day);
    // Each step takes one of these pages, so their order is the order of the three steps below.
    sessions["a"]->olderPages["INBOX"] = {same, {deeper}, {}};

    EXPECT_TRUE(runTask(s.history().step()));
    EXPECT_FALSE(s.history().rests().contains("a/INBOX"));   // nothing new, yet no failure
    EXPECT_TRUE(runTask(s.history().step()));
    ASSERT_EQ(sessions["a"]->olderAsked.size(), 2);
    // The first page held UIDs 90 to 99, all stored already. Asking below 100 again would bring
    // the same mail each time.
    EXPECT_EQ(sessions["a"]->olderAsked.at(1).second, 90u);   // on below what the server gave
    EXPECT_TRUE(s.message("a/INBOX|80"));
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 500);   // not pinned while pages go lower

    EXPECT_TRUE(runTask(s.history().step()));
    ASSERT_EQ(sessions["a"]->olderAsked.size(), 3);
    EXPECT_EQ(sessions["a"]->olderAsked.at(2).second, 80u);
    EXPECT_FALSE(s.history().rests().contains("a/INBOX"));
    // The empty answer ends the walk; the total stays the server's.
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 500);
    EXPECT_TRUE(s.folderSyncState().olderBottomReached("a/INBOX"));
    // Just 12 of 500 are stored and the cutoff is the distant past, yet reaching the bottom
    // outweighs both.
    EXPECT_FALSE(s.history().needsOlder("a/INBOX", Date::distantPast()));
    // The folder's loading mark is gone as well, so nothing still shows it as busy.
    EXPECT_TRUE(s.folderSyncState().loadingOlder().isEmpty());
}

TEST_F(HistoryTest, AFailedActionRestsItsAccountWhileOthersGoOn)
{
    ready();
    MailStore &s = *store;
    put({old("a/INBOX", 10, 1), old("b/INBOX", 10, 1)});
    s.folderSyncState().setTotal("a/INBOX", 50);
    s.folderSyncState().setTotal("b/INBOX", 50);
    sessions["a"]->olderFailures["INBOX"] = "down";
    // An empty page is a good answer, so b does not rest, while a's refusal does make its folder
    // rest.
    sessions["b"]->olderPages["INBOX"] = {{}};

    // A single step serves both accounts, and a's failure does not keep b from being asked.
    EXPECT_TRUE(runTask(s.history().step()));
    EXPECT_TRUE(s.history().rests().contains("a/INBOX"));
    EXPECT_FALSE(s.history().rests().contains("b/INBOX"));
    EXPECT_EQ(sessions["b"]->olderAsked.size(), 1);
    // Resting: the account is skipped, yet the step found work.
    EXPECT_TRUE(runTask(s.history().step()));
    EXPECT_EQ(sessions["a"]->olderAsked.size(), 1);
    // Counted over both steps: once its batch is answered, the message is settled and not asked
    // for again, though no body came.
    EXPECT_EQ(sessions["b"]->prefetchAsked.size(), 1);   // b went on to its text
}

// Every case starts from the same waiting work and differs in one condition, which is undone
// before the next.
TEST_F(HistoryTest, ThrottledPausedAndUnreadyAccountsAndAwayOrCostlyStepsAskNothing)
{
    ready();
    MailStore &s = *store;
    put({old("a/INBOX", 10, 1)});
    s.folderSyncState().setTotal("a/INBOX", 50);
    // Without a session b can do nothing, so the result of each step depends on a alone.
    s.sessions().take("b");
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<void()> unset;
        bool worked;
    };
    // A throttled account still has work, so its step answers true though it asks for nothing; the
    // other conditions answer false.
    const QList<Case> cases = {
        {"throttled", [&] { sessions["a"]->throttled = true; }, [&] { sessions["a"]->throttled = false; }, true},
        {"paused", [&] { prefs->setPausedAccounts({"a"}); }, [&] { prefs->setPausedAccounts({}); }, false},
        {"not ready", [&] { s.folderSyncState().setStatus("a", MailStore::AccountStatus::connecting()); },
         [&] { s.folderSyncState().setStatus("a", MailStore::AccountStatus::ready()); }, false},
        {"away", [&] { s.inboxWatches().setAway(true); }, [&] { s.inboxWatches().setAway(false); }, false},
        {"costly", [&] { s.hooks().isNetworkCostly = [] { return true; }; },
         [&] { s.hooks().isNetworkCostly = {}; }, false},
    };
    for (const Case &c : cases) {
        c.set();
        EXPECT_EQ(runTask(s.history().step()), c.worked) << c.name;
        c.unset();
        EXPECT_TRUE(sessions["a"]->olderAsked.isEmpty()) << c.name;
    }
    // With every condition undone the same step does ask, which shows that the silence above came
    // from the conditions and not from a lack of work.
    EXPECT_TRUE(runTask(s.history().step()));
    EXPECT_EQ(sessions["a"]->olderAsked.size(), 1);
}

TEST_F(HistoryTest, TextBatchesSettleWhatTheCacheOrTheServerAnswered)
{
    // Has to come before ready(), which puts the sessions and folder states into the store that
    // exists at that moment.
    makeStore(true);
    ready();
    MailStore &t = *store;
    MailCache *c = cache.get();
    QList<MailMessage> messages;
    // Ages run from 39 days for UID 1 to 10 days for UID 30, all inside the window.
    for (quint32 uid = 1; uid <= 30; ++uid)
        messages.append(old("a/INBOX", uid, 40 - double(uid)));   // uid 30 is the newest
    put(messages);
    // The newest five already have their text on disk.
    for (quint32 uid = 26; uid <= 30; ++uid)
        c->saveBody(textBody("kept"), *t.message(QStringLiteral("a/INBOX|%1").arg(uid)), Date::now());
    // The saves have to be finished before fetchText() looks for them, or it would ask the server
    // for those five too.
    runTask(c->flush());
    const MailFolder inbox = *t.directory().folder("a/INBOX");
    const Date cutoff = *t.history().cutoff(Date::now());
    QList<MailMessage> candidates = t.history().textCandidates(inbox, cutoff);
    // All 30 are candidates, the five on disk included: textCandidates() does not look in the
    // database, and fetchText() settles those later.
    ASSERT_EQ(candidates.size(), 30);
    EXPECT_EQ(candidates.first().id(), "a/INBOX|30");

    // Only UID 25 has a body; the other 19 of its batch are answered without one and settle all
    // the same.
    sessions["a"]->serverBodies["INBOX"] = {{25, textBody("twenty-five")}};
    EXPECT_TRUE(runTask(t.history().fetchText(candidates, inbox)));
    ASSERT_EQ(sessions["a"]->prefetchAsked.size(), 1);
    EXPECT_EQ(sessions["a"]->prefetchAsked.first().size(), 20);
    // UIDs 30 to 26 come from the database, so the batch of 20 runs from 25 down to 6.
    EXPECT_EQ(sessions["a"]->prefetchAsked.first().first(), 25u);
    EXPECT_EQ(t.history().textSettled().size(), 25);   // 5 from the cache, 20 answered (with a body or not)
    EXPECT_EQ(t.history().textBatches().value("a/INBOX"), 20);
    runTask(c->flush());
    EXPECT_TRUE(c->body(*t.message("a/INBOX|25")));

    // A refused batch settles nothing and says so.
    candidates = t.history().textCandidates(inbox, cutoff);
    // 30 less the 25 settled leaves UIDs 1 to 5.
    EXPECT_EQ(candidates.size(), 5);
    sessions["a"]->prefetchFailures["INBOX"] = "refused";
    EXPECT_FALSE(runTask(t.history().fetchText(candidates, inbox)));
    // They are still candidates, so a later step can try them again.
    EXPECT_EQ(t.history().textCandidates(inbox, cutoff).size(), 5);
    // No session: false without asking.
    t.sessions().take("b");
    EXPECT_FALSE(runTask(t.history().fetchText(candidates, *t.directory().folder("b/INBOX"))));
    EXPECT_TRUE(sessions["b"]->prefetchAsked.isEmpty());
}

TEST_F(HistoryTest, CandidatesKeepToTheWindowAndLeaveGmailAllMailCopiesOut)
{
    standardAccounts();
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("a/all", "a", MailFolder::Role::archive, "[Gmail]/All Mail");
    s.directoryChanges().setFolders(folders);
    // Handed straight to textCandidates(), so the chosen three months play no part here.
    const Date cutoff = Date::now().addingSeconds(-10 * day);
    put({makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) { f.messageID = "<both>"; }),
         makeMessage("a/all", 11, "a", 0,
                     [&](MailMessageFields &f) {
                         f.messageID = "<both>";
                         f.date = cutoff.addingSeconds(5);
                     }),
         makeMessage("a/all", 12, "a", 0, [&](MailMessageFields &f) { f.date = cutoff; }),
         makeMessage("a/all", 13, "a", 0, [&](MailMessageFields &f) { f.date = cutoff.addingSeconds(-1); }),
         makeMessage("a/all", 14, "a", 0,
                     [&](MailMessageFields &f) {
                         f.date = cutoff.addingSeconds(9);
                         f.isBodyLoaded = true;
                     }),
         makeMessage("a/all", 15, "a", 0,
                     [&](MailMessageFields &f) {
                         f.date = cutoff.addingSeconds(9);
                         f.uid.reset();
                     })});
    // UID 12 lies exactly on the cutoff and still counts. 11 is a copy of the inbox message with
    // the same Message-ID, 13 is a second too old, 14 has its body already, and 15 has no UID to
    // fetch it by.
    EXPECT_EQ(ids(s.history().textCandidates(*s.directory().folder("a/all"), cutoff)), QStringList{"a/all|12"});
}

TEST_F(HistoryTest, BatchSizesFollowTheServersPace)
{
    using namespace std::chrono;
    struct Case {
        int size;
        seconds took;
        int next;
    };
    // A quick answer doubles the batch up to 20, so 16 becomes 20 and not 32. A slow one halves
    // it, rounding down but not below 2: 5 gives 2, and 3 gives 2 rather than 1. At 4 seconds the
    // size stays as it is.
    for (const Case c : {Case{20, 1s, 20}, Case{2, 1s, 4}, Case{16, 1s, 20}, Case{20, 7s, 10}, Case{5, 7s, 2},
                         Case{3, 7s, 2}, Case{2, 7s, 2}, Case{8, 4s, 8}})
        EXPECT_EQ(HistoryBackfill::batchAfter(c.size, c.took), c.next) << c.size << " " << c.took.count();
}

TEST_F(HistoryTest, YahooAndAOLGetTextOnlyOnceTheUserChose)
{
    MailAccount yahoo = makeAccount("y", "someone@yahoo.com");
    yahoo.server.host = "imap.mail.yahoo.com";
    prefs->setMailAccounts({yahoo});
    MailStore &s = makeStore();
    s.directoryChanges().setAccounts(prefs->mailAccounts());
    s.directoryChanges().setFolders({makeFolder("y/INBOX", "y", MailFolder::Role::inbox)});
    auto session = std::make_shared<HistorySession>();
    s.sessions().put("y", session);
    s.folderSyncState().setStatus("y", MailStore::AccountStatus::ready());
    s.folderSyncState().setLoadedFolders({"y/INBOX"});
    put({old("y/INBOX", 1, 1)});
    // SetUp() has stored a choice, so the key itself has to go for the account to count as not
    // chosen.
    defaults->remove("mailHistory");   // never chosen: the default applies
    EXPECT_FALSE(runTask(s.history().step()));
    EXPECT_TRUE(session->prefetchAsked.isEmpty());
    prefs->setMailHistory("3m");
    EXPECT_TRUE(runTask(s.history().step()));
    // Nothing but the choice has changed since the silent step, so the choice alone let the text
    // be fetched.
    EXPECT_EQ(session->prefetchAsked.size(), 1);
}

// UIDs 1 to 3 are 200 days old, outside the window. Each body that survives has its own reason to,
// and UID 1 has none.
TEST_F(HistoryTest, PruningDropsOldBodiesButKeepsSelectedAndRecentlySavedOnes)
{
    MailStore &s = makeStore(true);
    standardAccounts();
    put({old("a/INBOX", 1, 200), old("a/INBOX", 2, 200), old("a/INBOX", 3, 200), old("a/INBOX", 4, 1)});
    // An old save date, so that a recent save does not protect these bodies from pruning.
    const Date longAgo = Date::now().addingSeconds(-30 * day);
    for (const char *id : {"a/INBOX|1", "a/INBOX|2", "a/INBOX|4"})
        cache->saveBody(textBody("x"), *s.message(id), longAgo);
    cache->saveBody(textBody("x"), *s.message("a/INBOX|3"), Date::now());
    s.listState().setSelection({"a/INBOX|2"});
    runTask(s.history().prune(Date::now()));
    runTask(cache->flush());
    EXPECT_FALSE(cache->body(*s.message("a/INBOX|1")));
    EXPECT_TRUE(cache->body(*s.message("a/INBOX|2")));   // selected
    EXPECT_TRUE(cache->body(*s.message("a/INBOX|3")));   // saved this week
    EXPECT_TRUE(cache->body(*s.message("a/INBOX|4")));   // inside the window

    prefs->setMailHistory("all");
    // Saved again with the old date: UID 3 is now neither recently saved nor selected nor within
    // three months, so only the choice of "all" can keep it.
    cache->saveBody(textBody("x"), *s.message("a/INBOX|3"), longAgo);
    runTask(s.history().prune(Date::now()));
    runTask(cache->flush());
    EXPECT_TRUE(cache->body(*s.message("a/INBOX|3")));   // everything is kept
}

} // namespace
