// Refreshing a mailbox, starred mail and labels across accounts, loading a
// mailbox on demand, mailbox names and pausing, and server search runs.

#include "RefreshFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailLabels.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/FolderListing.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "mail/store/ListState.h"

using namespace qb;
using namespace qb::test;

namespace {

// Holds two scripted sessions registered in the store under accounts "a" and "b", so a test can
// script either account on its own and read back exactly what that account was asked.
class RefreshTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base set-up and the standard accounts come first, because the lines after them
        // already work on `store`.
        StoreTest::SetUp();
        standardAccounts();
        a = std::make_shared<RefreshSession>();
        b = std::make_shared<RefreshSession>();
        store->sessions().put(QStringLiteral("a"), a);
        store->sessions().put(QStringLiteral("b"), b);
    }
    // These point to the same objects that were handed to the store, so pages, gates and delays a
    // test sets later still reach the next request.
    std::shared_ptr<RefreshSession> a;
    std::shared_ptr<RefreshSession> b;
};

TEST_F(RefreshTest, RefreshListsEveryFolderAndClearsItsProgress)
{
    MailStore &s = *store;
    a->pages[QStringLiteral("INBOX")].append(pageOf(remoteRange(1, 2), 2));
    // Holding b back lets a finish first. Without the gap, the state in which only b is waiting
    // might never be seen.
    b->listingDelay = 40ms;
    QList<std::optional<MailStore::RefreshProgress>> seen;
    // Progress is sampled at each change signal, because it has been cleared again by the time
    // `runTask` returns.
    QObject::connect(&s.storeSignals(), &StoreSignals::changed, &s, [&](MailStore::Property p) {
        if (p == MailStore::Property::refreshProgress)
            seen.append(s.folderSyncState().refreshProgress());
    });
    LogCapture log;
    runTask(s.refreshes().refresh(Mailbox::allInboxes()));
    EXPECT_FALSE(s.folderSyncState().refreshProgress().has_value());
    // The first sample holds both inboxes and the second only b's. The assertion also guards the
    // `first()` and `at(1)` reads below.
    ASSERT_GE(seen.size(), 2);
    ASSERT_TRUE(seen.first().has_value());
    EXPECT_EQ(seen.first()->total, 2);
    EXPECT_EQ(seen.first()->waiting, (QSet<QString>{"a/INBOX", "b/INBOX"}));
    // a's inbox left `waiting` while b's was still listing.
    ASSERT_TRUE(seen.at(1).has_value());
    EXPECT_EQ(seen.at(1)->waiting, QSet<QString>{"b/INBOX"});
    EXPECT_EQ(a->listingsAsked, QStringList{"INBOX"});
    EXPECT_EQ(b->listingsAsked, QStringList{"INBOX"});
    EXPECT_EQ(s.mailboxCounts().loadedInFolder(QStringLiteral("a/INBOX")).total, 2);
    // The run covers two inboxes and logs its closing line once for the whole run, not once per
    // folder.
    EXPECT_EQ(log.count(QStringLiteral("refresh: 2 folders in")), 1);
}

TEST_F(RefreshTest, AYoungRunIsLeftAloneAnOldOneIsReplacedAndCannotTouchTheNewProgress)
{
    MailStore &s = *store;
    const auto overlap = [&](std::chrono::milliseconds ms) {
        StoreTuning tuning = s.tuning();
        tuning.refreshOverlap = ms;
        s.setTuning(tuning);
    };
    // The listings wait at gates, and the run's age is set by the overlap
    // rather than by how long the machine takes.
    const auto firstListing = Wakeup::create();
    const auto secondListing = Wakeup::create();
    a->listingGates.insert(QStringLiteral("INBOX"), firstListing);
    b->listingGates.insert(QStringLiteral("INBOX"), secondListing);
    // With an hour of overlap the first run counts as young, however slowly the machine gets here.
    overlap(std::chrono::hours(1));
    // The task is kept rather than run to its end. It has already published its progress when the
    // call returns, which is why the next line can read it without waiting.
    auto first = s.refreshes().refresh(Mailbox::folder(QStringLiteral("a/INBOX")));
    const auto firstRun = s.folderSyncState().refreshProgress();
    ASSERT_TRUE(firstRun.has_value());
    runTask(s.refreshes().refresh(Mailbox::folder(QStringLiteral("b/INBOX"))));   // within the overlap: nothing at all
    EXPECT_TRUE(b->listingsAsked.isEmpty());
    // The whole progress value is compared, so a skipped refresh may neither replace the run nor
    // add b's inbox to it.
    EXPECT_EQ(s.folderSyncState().refreshProgress(), firstRun);

    // A zero overlap makes the run still held at its gate old at once, so the next refresh
    // replaces it.
    overlap(0ms);
    LogCapture log;
    auto second = s.refreshes().refresh(Mailbox::folder(QStringLiteral("b/INBOX")));
    EXPECT_EQ(log.count(QStringLiteral("a fresh one")), 1);
    ASSERT_TRUE(s.folderSyncState().refreshProgress().has_value());
    // Copied out of the optional, so the state after the older run ends can be compared with it in
    // full.
    const auto secondRun = *s.folderSyncState().refreshProgress();
    EXPECT_NE(secondRun.id, firstRun->id);
    // Now both sessions have been asked once and both gates are still shut, which means two runs
    // are under way at the same time.
    ASSERT_TRUE(waitUntil([&] { return a->listingsAsked.size() == 1 && b->listingsAsked.size() == 1; }));
    // The older run has to end first. If its ending cleared the progress without regard to whose
    // it was, the comparison below would find none.
    firstListing->wake();
    runTask(std::move(first));
    EXPECT_EQ(s.folderSyncState().refreshProgress(), secondRun) << "the older run ended without touching the newer one";
    secondListing->wake();
    runTask(std::move(second));
    EXPECT_FALSE(s.folderSyncState().refreshProgress().has_value());
}

TEST_F(RefreshTest, StuckListingsResetTheirAccountOnce)
{
    MailStore &s = *store;
    {
        StoreTuning tuning = s.tuning();
        // Pairs with the 60 ms wait below: a listing under way for 60 ms is past a limit of 50 ms.
        tuning.listingStuckAfter = 50ms;
        s.setTuning(tuning);
    }
    // The listings wait at gates: under way however long the machine takes.
    const auto inboxGate = Wakeup::create();
    const auto spamGate = Wakeup::create();
    a->listingGates.insert(QStringLiteral("INBOX"), inboxGate);
    a->listingGates.insert(QStringLiteral("Spam"), spamGate);
    // Two folders of the same account hang together, so that a reset per folder (2) can be told
    // from a reset per account (1).
    auto hanging1 = s.folderListing().reload(QStringLiteral("a/INBOX"));
    auto hanging2 = s.folderListing().reload(QStringLiteral("a/Spam"));
    ASSERT_TRUE(waitUntil([&] { return a->listingsAsked.contains(QStringLiteral("INBOX")); }));
    // Past the stuck limit on the clock the refresh reads.
    ASSERT_TRUE(waitPastClock(ClockKind::Continuous, 60ms));
    {
        StoreTuning tuning = s.tuning();
        // Zero keeps the overlap rule from turning the refresh below into a no-op.
        tuning.refreshOverlap = 0ms;
        s.setTuning(tuning);
    }
    s.directoryChanges().setFolders(s.directory().folders());
    runTask(s.refreshes().refresh(Mailbox::all(MailFolder::Role::inbox)));
    // Two stuck listings give one reset for a, and b, which has nothing hanging, gets none. The
    // session's counter agrees with that.
    EXPECT_EQ(a->resets, 1);
    EXPECT_EQ(b->resets, 0);
    EXPECT_EQ(a->counters->snapshot()["asked_fresh_refresh"], 1);
    // The gates open only after the checks, so the listings were still hanging throughout the
    // refresh.
    inboxGate->wake();
    spamGate->wake();
    // Both tasks are run to their end here, because the gates and tasks are locals of this test.
    runTask(std::move(hanging1));
    runTask(std::move(hanging2));
    // Asked again while it hung: listed once more afterwards.
    EXPECT_TRUE(waitUntil([&] { return a->listingsAsked.count(QStringLiteral("INBOX")) == 2; }));
}

// A session whose listings of the folders named get no answer in time.
class SilentListings : public RefreshSession {
public:
    // Holds the server's paths, such as "INBOX", not store ids such as "a/INBOX".
    QSet<QString> silent;
    // The method is a coroutine, so the time-out reaches the caller when the task is awaited, as a
    // real one would. Folders outside `silent` take the base session's path with its pages and
    // delays.
    QCoro::Task<FolderPage> recentMessages(QString path, int limit) override
    {
        if (silent.contains(path)) {
            // The ask is noted before the throw, since the base method is not reached. The counts
            // in the test below rely on failed tries being included.
            listingsAsked.append(path);
            throw MailServiceError::timedOut();
        }
        co_return co_await RefreshSession::recentMessages(path, limit);
    }
};

TEST_F(RefreshTest, AFolderThatFailsTheSameWayIsToldAndRefreshesLeaveItAloneForAWhile)
{
    MailStore &s = *store;
    // Hides the fixture's `a` and takes its place in the store. `b` remains the fixture's session,
    // so its count below still works.
    auto a = std::make_shared<SilentListings>();
    s.sessions().put(QStringLiteral("a"), a);
    StoreTuning tuning = s.tuning();
    // With 3 as the count, two failures stay silent and the third is told. The hours keep the
    // pause in force until the test sets them to zero.
    tuning.sameFailure = {3, 1h, 1h};
    tuning.loadRetryDelays = {};   // one try per listing
    s.setTuning(tuning);
    const Mailbox inbox = Mailbox::folder(QStringLiteral("a/INBOX"));
    // The server takes the question and never answers it in time.
    a->silent.insert(QStringLiteral("INBOX"));
    // Failures one and two must not show anything; the loop index is printed to tell which of them
    // did.
    for (int i = 1; i <= 2; ++i) {
        runTask(s.refreshes().refresh(inbox));
        EXPECT_FALSE(s.notices().lastError()) << i;
    }
    runTask(s.refreshes().refresh(inbox));
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith(QStringLiteral("Couldn't load Inbox")))
        << s.notices().lastError()->toStdString();
    EXPECT_EQ(s.notices().lastErrorKind(), store::ErrorKind::notice);
    // Three refreshes and three asks: with no retry delays, each refresh made a single try.
    EXPECT_EQ(a->listingsAsked.count(QStringLiteral("INBOX")), 3);

    // The next refreshes leave it alone while the pause lasts, and the other folders not.
    runTask(s.refreshes().refresh(inbox));
    runTask(s.refreshes().refresh(Mailbox::allInboxes()));
    // Still 3 after two more refreshes, one naming the folder and one covering all inboxes. The
    // latter did ask b, so the pause belongs to the folder and not to the run.
    EXPECT_EQ(a->listingsAsked.count(QStringLiteral("INBOX")), 3);
    EXPECT_EQ(b->listingsAsked.count(QStringLiteral("INBOX")), 1);

    // Once it is over the folder is asked again; a good listing ends it all.
    tuning.sameFailure = {3, 0ms, 0ms};
    // `tuning` is a local copy, so the zero durations count only once they are set. They also end
    // the pause that was already running.
    s.setTuning(tuning);
    a->silent.clear();
    a->pages[QStringLiteral("INBOX")].append(pageOf(remoteRange(1, 2), 2));
    runTask(s.refreshes().refresh(inbox));
    EXPECT_EQ(a->listingsAsked.count(QStringLiteral("INBOX")), 4);
    // One good listing takes back the notice and the pause together, so nothing has to be
    // dismissed by hand.
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_FALSE(s.loadTrouble().pausedUntil(QStringLiteral("a/INBOX")));
}

TEST_F(RefreshTest, EmptyMailboxAndStarred)
{
    MailStore &s = *store;
    LogCapture log;
    // No label has this id, so the run has no folders. It still ends normally, with its log line
    // and without progress left behind.
    runTask(s.refreshes().refresh(Mailbox::label(QStringLiteral("none"))));
    EXPECT_FALSE(s.folderSyncState().refreshProgress().has_value());
    EXPECT_EQ(log.count(QStringLiteral("refresh: 0 folders in")), 1);

    a->flaggedOf[QStringLiteral("INBOX")] = {makeRemote(5, QStringLiteral("starred"))};
    std::optional<MailStore::RefreshProgress> during;
    // The progress exists only while the load runs, so it is caught at the signal that says
    // starred loading has begun.
    QObject::connect(&s.storeSignals(), &StoreSignals::changed, &s, [&](MailStore::Property p) {
        if (p == MailStore::Property::isLoadingStarred && s.folderSyncState().isLoadingStarred())
            during = s.folderSyncState().refreshProgress();
    });
    runTask(s.refreshes().refresh(Mailbox::starred()));
    ASSERT_TRUE(during.has_value());
    // The whole starred load counts as a single entry named "starred", not as one per folder,
    // hence a total of 1.
    EXPECT_EQ(during->waiting, QSet<QString>{"starred"});
    EXPECT_EQ(during->total, 1);
    EXPECT_FALSE(s.folderSyncState().refreshProgress().has_value());
    EXPECT_TRUE(s.message(QStringLiteral("a/INBOX|5")).has_value());
    // The one line is still the label run's: refreshing Starred writes no folder summary of its
    // own.
    EXPECT_EQ(log.count(QStringLiteral("refresh: ")), 1);
}

TEST_F(RefreshTest, StarredMailIsAskedPerFolderAndFailuresAreHandledPerFolder)
{
    MailStore &s = *store;
    // Replaces the account list: b becomes a Gmail account and c joins, to be the one whose folder
    // has vanished.
    s.directoryChanges().setAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com")),
                   makeAccount(QStringLiteral("b"), QStringLiteral("b@example.com"), MailAccount::Kind::gmail),
                   makeAccount(QStringLiteral("c"), QStringLiteral("c@example.com"))});
    // With Work and Old, a has six folders besides Spam and Trash, which is the number of asks
    // expected below.
    addFolders(s, {makeFolder(QStringLiteral("a/Work"), QStringLiteral("a")), makeFolder(QStringLiteral("a/Old"), QStringLiteral("a")),
                   makeFolder(QStringLiteral("c/Gone"), QStringLiteral("c"))});
    auto c = std::make_shared<RefreshSession>();
    // The server's list for c holds only Other. Reading it again therefore drops c/Gone and brings
    // in c|Other.
    c->folderList = {RemoteFolder{QStringLiteral("Other"), QStringLiteral("Other"), MailFolder::Role::custom, QStringLiteral("/")}};
    s.sessions().put(QStringLiteral("c"), c);
    // UID 7 is stored already under another subject, which shows whether the server's copy
    // overwrites it. UID 8 is new to the store.
    put({makeMessage(QStringLiteral("a/INBOX"), 7, QStringLiteral("a"), 0,
                     [](MailMessageFields &f) { f.subject = QStringLiteral("kept"); })});
    a->flaggedOf[QStringLiteral("INBOX")] = {makeRemote(7, QStringLiteral("server")), makeRemote(8, QStringLiteral("new"))};
    // One refused folder must not end the account's run: the count of six asks below includes this
    // one.
    a->flaggedFailures.insert(QStringLiteral("Old"), MailServiceError::sendFailed(QStringLiteral("refused")));
    // The text says that the mailbox is missing, and this is what leads to c's folder list being
    // read again.
    c->flaggedFailures.insert(QStringLiteral("Gone"), MailServiceError::sendFailed(QStringLiteral("Mailbox doesn't exist: Gone")));
    runTask(s.refreshes().loadStarred());
    // Every folder but Spam and Trash, in folder order, limit 100.
    EXPECT_EQ(a->flaggedAsked.size(), 6);
    EXPECT_TRUE(a->flaggedAsked.contains(QStringLiteral("INBOX 100")));
    EXPECT_FALSE(a->flaggedAsked.contains(QStringLiteral("Spam 100")));
    EXPECT_EQ(b->flaggedAsked, QStringList{QStringLiteral("Archive 100")});   // Gmail: All Mail only
    EXPECT_EQ(s.message(QStringLiteral("a/INBOX|7")).value()->subject, QStringLiteral("kept"));
    EXPECT_TRUE(s.message(QStringLiteral("a/INBOX|8")).has_value());
    // The folder gone on the server made the account's folders be read again.
    EXPECT_FALSE(s.directory().folder(QStringLiteral("c/Gone")).has_value());
    EXPECT_TRUE(s.directory().folder(QStringLiteral("c|Other")).has_value());
    // Starred counts as loaded although two folders failed, so a failing folder does not cause a
    // new round at every opening.
    EXPECT_TRUE(s.refreshes().isStarredLoaded());
    EXPECT_FALSE(s.folderSyncState().isLoadingStarred());

    // A second open of the Starred mailbox asks nothing.
    a->flaggedAsked.clear();
    runTask(s.refreshes().loadMailbox(Mailbox::starred()));
    EXPECT_TRUE(a->flaggedAsked.isEmpty());
}

TEST_F(RefreshTest, ALabelIsLookedForOnceAndItsKeywordsBecomeAssignments)
{
    MailStore &s = *store;
    const MailLabel label = s.labels().addLabel(QStringLiteral("Work"), MailLabel::Tint::blue);
    // The server knows the label only by this keyword, so the remote messages must carry it to be
    // matched to the label.
    const QString keyword = *s.labels().keyword(label.id);
    RemoteMessage tagged = makeRemote(9, QStringLiteral("tagged"));
    tagged.keywords = {keyword};
    RemoteMessage stored = makeRemote(3, QStringLiteral("stored"));
    stored.keywords = {keyword};
    // Stored beforehand with the same UID and message ID as `stored`. The label must reach this
    // copy as well as mail the search brings in.
    put({makeMessage(QStringLiteral("a/INBOX"), 3, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.messageID = QStringLiteral("<remote.3@example.com>");
    })});
    a->keywordOf[QStringLiteral("INBOX")] = {tagged, stored};
    runTask(s.refreshes().loadMailbox(Mailbox::label(label.id)));
    // Inbox, Sent, Archive; not Drafts, Spam or Trash.
    EXPECT_EQ(a->keywordAsked.size(), 3);
    EXPECT_TRUE(s.message(QStringLiteral("a/INBOX|9")).has_value());
    EXPECT_TRUE(s.labels().hasLabel(*s.message(QStringLiteral("a/INBOX|9")), label.id));
    EXPECT_TRUE(s.labels().hasLabel(*s.message(QStringLiteral("a/INBOX|3")), label.id));
    // The second load finds the label already looked for, so the count stays at three.
    runTask(s.refreshes().loadMailbox(Mailbox::label(label.id)));
    EXPECT_EQ(a->keywordAsked.size(), 3);
    // An unknown id is not noted as loaded; otherwise a label arriving later under that id would
    // never be looked for.
    runTask(s.refreshes().loadLabel(QStringLiteral("no such label")));
    EXPECT_FALSE(s.refreshes().loadedLabels().contains(QStringLiteral("no such label")));
}

TEST_F(RefreshTest, LoadingAMailboxListsWhatItLacksAndSnoozedFoldersOfItsInboxes)
{
    MailStore &s = *store;
    // The first two count as snoozed folders of their accounts, despite the different prefix and
    // letter case. The one nested under Archive does not, and the exact listings below would show
    // it.
    addFolders(s, {makeFolder(QStringLiteral("a/Snoozed"), QStringLiteral("a")), makeFolder(QStringLiteral("b/[Gmail]/quillbox snoozed"), QStringLiteral("b")), makeFolder(QStringLiteral("a/Archive/Snoozed"), QStringLiteral("a"))});
    prefs->setShowsSnoozedInInbox(true);
    runTask(s.refreshes().loadMailbox(Mailbox::allInboxes()));
    EXPECT_EQ(a->listingsAsked, (QStringList{"INBOX", "Snoozed"}));
    EXPECT_EQ(b->listingsAsked, (QStringList{"INBOX", "[Gmail]/quillbox snoozed"}));
    // Only the last listing is checked, because the entries from the load before are still in the
    // list.
    runTask(s.refreshes().loadMailbox(Mailbox::all(MailFolder::Role::sent)));
    EXPECT_EQ(a->listingsAsked.last(), QStringLiteral("Sent"));

    // Loaded folders are listed again only when a non-inbox count disagrees.
    a->listingsAsked.clear();
    // Both folders report 120 messages while the totals set below say 118. The mismatch is the
    // same, so only the folder's role can explain the different outcome.
    s.folderSyncState().setFolderCounts({{QStringLiteral("a/INBOX"), {FolderCounts{120, 0, {}}, Date::now(), {}, 0}},
                       {QStringLiteral("a/Sent"), {FolderCounts{120, 0, {}}, Date::now(), {}, 0}}});
    s.folderSyncState().setTotal(QStringLiteral("a/INBOX"), 118);
    s.folderSyncState().setTotal(QStringLiteral("a/Sent"), 118);
    runTask(s.refreshes().loadMailbox(Mailbox::folder(QStringLiteral("a/INBOX"))));
    EXPECT_TRUE(a->listingsAsked.isEmpty()) << "an inbox is never listed again for its counts";
    a->listingsAsked.clear();
    runTask(s.refreshes().loadMailbox(Mailbox::folder(QStringLiteral("a/Sent"))));
    EXPECT_EQ(a->listingsAsked, QStringList{"Sent"});
}

TEST_F(RefreshTest, NamesTitlesAndLoading)
{
    MailStore &s = *store;
    // A label that is gone gives an empty name rather than a placeholder or a failure.
    EXPECT_EQ(s.mailboxCounts().mailboxName(Mailbox::label(QStringLiteral("gone"))), QString());
    // The name says "All" where the title leaves it out: "All Sent" against "Sent". Custom folders
    // are the exception, with "All Folders" as their title.
    EXPECT_EQ(s.mailboxCounts().mailboxName(Mailbox::all(MailFolder::Role::sent)), QStringLiteral("All Sent"));
    EXPECT_EQ(s.mailboxCounts().mailboxTitle(Mailbox::all(MailFolder::Role::sent)), QStringLiteral("Sent"));
    EXPECT_EQ(s.mailboxCounts().mailboxTitle(Mailbox::allInboxes()), QStringLiteral("Inbox"));
    EXPECT_EQ(s.mailboxCounts().mailboxName(Mailbox::allInboxes()), QStringLiteral("All Inboxes"));
    EXPECT_EQ(s.mailboxCounts().mailboxTitle(Mailbox::all(MailFolder::Role::custom)), QStringLiteral("All Folders"));
    EXPECT_EQ(s.mailboxCounts().mailboxName(Mailbox::vip()), QStringLiteral("VIPs"));
    EXPECT_FALSE(s.mailboxCounts().isLoading(Mailbox::allInboxes()));
    // One connecting account makes All Inboxes count as loading, since it spans b. The inbox of a
    // stays unaffected until its own folder is marked below.
    s.folderSyncState().setStatus(QStringLiteral("b"), MailStore::AccountStatus::connecting());
    EXPECT_TRUE(s.mailboxCounts().isLoading(Mailbox::allInboxes()));
    EXPECT_FALSE(s.mailboxCounts().isLoading(Mailbox::folder(QStringLiteral("a/INBOX"))));
    s.folderSyncState().setLoadingFolders({QStringLiteral("a/INBOX")});
    EXPECT_TRUE(s.mailboxCounts().isLoading(Mailbox::folder(QStringLiteral("a/INBOX"))));
}

TEST_F(RefreshTest, PausingAnAccountDropsItsSessionSelectionAndSelectedFolder)
{
    MailStore &s = *store;
    put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a")),
         makeMessage(QStringLiteral("b/INBOX"), 1, QStringLiteral("b"))});
    s.listState().setSelectedMailbox(Mailbox::folder(QStringLiteral("a/INBOX")));
    // Holds a message of each account and an id that is not stored. Pausing a removes only its own
    // message, so "gone|1" must survive.
    s.listState().setSelection({QStringLiteral("a/INBOX|1"), QStringLiteral("b/INBOX|1"), QStringLiteral("gone|1")});
    s.listState().setAccountScope(MailStore::AccountScope::ofAccount(QStringLiteral("a")));
    runTask(s.accountChanges().setAccountPaused(QStringLiteral("a"), true));
    EXPECT_EQ(prefs->pausedAccounts(), QStringList{"a"});
    // The selected folder belonged to the paused account, so the selection falls back to All
    // Inboxes. The account scope is cleared for the same reason.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_EQ(s.listState().selection(), (QSet<QString>{"b/INBOX|1", "gone|1"}));
    EXPECT_FALSE(s.listState().accountScope().has_value());
    EXPECT_FALSE(s.directory().session(QStringLiteral("a")));
    // Pausing twice must not enter the account twice, or resuming once would leave it paused.
    runTask(s.accountChanges().setAccountPaused(QStringLiteral("a"), true));
    EXPECT_EQ(prefs->pausedAccounts(), QStringList{"a"});
    runTask(s.accountChanges().setAccountPaused(QStringLiteral("a"), false));
    EXPECT_TRUE(prefs->pausedAccounts().isEmpty());
}

TEST_F(RefreshTest, ServerSearchGroupsPerAccountInSearchOrder)
{
    MailStore &s = *store;
    a->searchDelay = 20ms;
    b->imap = false;   // searched folder by folder at once
    QList<Searches::ServerAsk> asks;
    // Given out of order on purpose, with Trash first. The run has to sort a's folders into Inbox,
    // Sent, Archive, Trash by itself.
    for (const char *id : {"a/Trash", "a/Archive", "a/INBOX", "a/Sent", "b/Trash", "b/INBOX"})
        asks.append({*s.directory().folder(QString::fromLatin1(id)), QString::fromLatin1(id).startsWith('a') ? std::shared_ptr<MailSession>(a) : b,
                     QStringLiteral("hello")});
    a->searchHits[QStringLiteral("Sent")] = {makeRemote(4, QStringLiteral("hit"))};
    // Archive comes third in that order, so the ask for Trash after it proves that a failure does
    // not stop the account's remaining folders.
    a->searchFailures[QStringLiteral("Archive")] = QStringLiteral("refused");
    QStringList answers;
    // The callback gets one folder's answer at a time and notes whether it failed, so a hit and a
    // failure can be told apart by folder.
    runTask(s.search().runServerSearch(asks, 100, 30s, [&](const Searches::ServerAnswer &answer) {
        answers.append((answer.failed() ? QStringLiteral("failed ") : QStringLiteral("part ")) + answer.folder.id());
    }));
    EXPECT_EQ(a->searchesAsked, (QStringList{"hello @ INBOX", "hello @ Sent", "hello @ Archive", "hello @ Trash"}));
    EXPECT_EQ(b->searchesAsked.size(), 2);
    EXPECT_TRUE(answers.contains(QStringLiteral("part a/Sent")));
    EXPECT_TRUE(answers.contains(QStringLiteral("failed a/Archive")));
}

TEST_F(RefreshTest, AnAccountPastItsGroupCapGetsTimeOutsWithoutAsking)
{
    MailStore &s = *store;
    {
        StoreTuning tuning = s.tuning();
        // Timers only fire late: the cap sits just before the fifth ask, so
        // the fourth may start up to 400 ms late on a loaded machine.
        tuning.searchGroupFloor = 1900ms;
        s.setTuning(tuning);
    }
    // Run one after another, the searches start at 0, 500, 1000, 1500 and 2000 ms. The cap of 1900
    // ms lies between the fourth and the fifth.
    a->searchDelay = 500ms;
    addFolders(s, {makeFolder(QStringLiteral("a/One"), QStringLiteral("a")), makeFolder(QStringLiteral("a/Two"), QStringLiteral("a"))});
    QList<Searches::ServerAsk> asks;
    for (const char *id : {"a/INBOX", "a/Sent", "a/Archive", "a/One", "a/Two", "a/Trash"})
        asks.append({*s.directory().folder(QString::fromLatin1(id)), a, QStringLiteral("x")});
    int timedOut = 0;
    // The 30 ms given here are shorter than a single search, yet four are asked: the floor set
    // above decides the cap.
    runTask(s.search().runServerSearch(asks, 100, 30ms, [&](const Searches::ServerAnswer &answer) {
        if (!answer.failed())
            return;
        // An exception pointer can only be examined by throwing it again. Just time-outs are
        // counted, so a failure of another kind would leave the sum short.
        try {
            std::rethrow_exception(answer.error);
        } catch (const MailServiceError &e) {
            timedOut += e.errorCase() == MailServiceError::Case::timedOut ? 1 : 0;
        } catch (...) {
        }
    }));
    // Four asked and two timed out make up the six folders: those past the cap are still answered,
    // but never reach the session.
    EXPECT_EQ(a->searchesAsked.size(), 4);
    EXPECT_EQ(timedOut, 2);
}

TEST_F(RefreshTest, SearchFieldAnswersOfAnOlderTextAreDropped)
{
    MailStore &s = *store;
    s.listState().setSelectedMailbox(Mailbox::folder(QStringLiteral("a/INBOX")));
    put({makeMessage(QStringLiteral("a/INBOX"), 2, QStringLiteral("a"))});
    // UID 2 is stored and UID 3 is not. Both count as matches, but only 3 as added by the search.
    a->searchHits[QStringLiteral("INBOX")] = {makeRemote(2, QStringLiteral("stored")), makeRemote(3, QStringLiteral("new"))};
    a->previewsOf[QStringLiteral("INBOX")][3] = RemotePreview{QStringLiteral("found it"), false};
    s.search().setSearchText(QStringLiteral("hello"));
    runTask(s.search().searchServer(100, 30s));
    EXPECT_EQ(s.search().serverMatches(), (QSet<QString>{"a/INBOX|2", "a/INBOX|3"}));
    EXPECT_EQ(s.search().addedBySearch(), QSet<QString>{"a/INBOX|3"});
    // Waited for, because the preview may arrive after the search task has ended.
    EXPECT_TRUE(waitUntil([&] { return s.message(QStringLiteral("a/INBOX|3")).value()->snippet == "found it"; }));

    // The delay keeps the search under way while the text changes. An instant answer would arrive
    // before there was anything to drop.
    a->searchDelay = 30ms;
    auto running = s.search().searchServer(100, 30s);
    // From here the hits still to come belong to "hello", and taking them would show them as
    // matches for "other".
    s.search().setSearchText(QStringLiteral("other"));
    runTask(std::move(running));
    EXPECT_TRUE(s.search().serverMatches().isEmpty());
}

TEST_F(RefreshTest, SearchEverywhereCountsFailuresButNotCancellations)
{
    MailStore &s = *store;
    const MailFolder inbox = *s.directory().folder(QStringLiteral("a/INBOX"));
    int failures = 0;
    LogCapture log;
    // A cancelled search is no failure of the server, so it must leave the count alone.
    s.search().takeEverywhereAnswer({inbox, {}, std::make_exception_ptr(CancelledError())}, &failures);
    EXPECT_EQ(failures, 0);
    s.search().takeEverywhereAnswer({inbox, {}, std::make_exception_ptr(MailServiceError::timedOut())}, &failures);
    EXPECT_EQ(failures, 1);
    // Two lines for two failed answers: the cancellation is logged although it is not counted.
    EXPECT_EQ(log.count(QStringLiteral("search everywhere:")), 2);
    EXPECT_TRUE(s.search().takeEverywhereAnswer({inbox, {}, nullptr}, &failures).isEmpty());
    put({makeMessage(QStringLiteral("a/INBOX"), 4, QStringLiteral("a"))});
    // The message is already stored, so the call returns its id and the store still holds one
    // message, not a second copy.
    const QStringList ids = s.search().takeEverywhereAnswer({inbox, {makeRemote(4, QStringLiteral("x"))}, nullptr}, &failures);
    EXPECT_EQ(ids, QStringList{"a/INBOX|4"});
    EXPECT_EQ(s.storedMessages().size(), 1);
}

TEST_F(RefreshTest, RefreshingASmartFolderSearchesItAndListsItsSources)
{
    MailStore &s = *store;
    prefs->setSmartFolders({SmartFolder{"smart", "From Ann", true, {SmartRule{"f", SmartRule::Field::from, false, "ann"}}}});
    // Long enough for the refresh to finish while searches are still to come. One after another,
    // the fifth starts only after about 1200 ms.
    a->searchDelay = 300ms;
    auto running = s.refreshes().refresh(Mailbox::smartFolder(QStringLiteral("smart")));
    // The server search has started; the refresh does not wait for it.
    EXPECT_FALSE(a->searchesAsked.isEmpty());
    runTask(std::move(running));
    // Fewer than five proves that the refresh returned early; the wait below proves that the
    // search went on to its end regardless.
    EXPECT_LT(a->searchesAsked.size(), 5);
    EXPECT_TRUE(waitUntil([&] { return a->searchesAsked.size() == 5; }));
}

} // namespace
