// Listing one folder on its own, over the real server's part and load
// trouble and a session the test answers: one listing per folder runs at a
// time and a second ask is served once more (with retries) when it ends,
// other folders list meanwhile, a failed attempt ends like a good one, and a
// listing that outlives its owner touches nothing.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/ReadState.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/ServerListing.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Wakeup.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

MailServiceError noAnswer()
{
    return MailServiceError::unreachable(QStringLiteral("mail.example.com"), 993,
                                         MailServiceError::Unreachable::noAnswer);
}

// A listing the test lets answer when it says so.
struct HeldPage {
    QString path;
    std::shared_ptr<Wakeup> answer = Wakeup::create();
    std::optional<FolderPage> page;   // none: the failure
    std::exception_ptr failure = std::make_exception_ptr(noAnswer());
};

// A session whose newest pages wait for the test's answer.
class HeldSession : public FakeSession {
public:
    QList<std::shared_ptr<HeldPage>> asked;
    int resets = 0;

    QCoro::Task<FolderPage> recentMessages(QString path, int) override
    {
        auto held = std::make_shared<HeldPage>();
        held->path = path;
        asked.append(held);
        co_await held->answer->wait();
        if (!held->page)
            std::rethrow_exception(held->failure);
        co_return *held->page;
    }
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }
};

struct ListingScene {
    QList<MailFolder> folders{makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                              makeFolder("a/Lists", "a", MailFolder::Role::custom, QStringLiteral("Lists"))};
    std::shared_ptr<HeldSession> session = std::make_shared<HeldSession>();
    StoredMessages messages;
    BackgroundTasks background;
    StoreTuning tuning = [] {
        StoreTuning t;
        t.loadRetryDelays = {std::chrono::milliseconds(1)};
        return t;
    }();
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};
    StoreDirectory directory;
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    ShownNotices notices{directory};
    // No moves under way, no reads or writes waiting: a listing takes the server's word.
    QuietKeptWrites kept{directory, tuning};
    MoveUndo undo;
    FlagWrites flags{directory, state, messages, kept, undo.owner, tuning};
    ReadFolders folderReads{directory, chosen.owner};   // a folder gone on its server reads them again
    TableCommits commits{messages};
    ChangesUnderway underway;   // none of our own changes landing
    MoveWrites moves{commits, StoreGround{background, directory, messages, state, tuning, notices.owner, underway}, kept,
                     undo.owner, notices.hooks, folderReads.owner};
    store::StoreHooks hooks;
    StoreAnswers answers;
    ReadState reads{commits, answers, StoreGround{background, directory, messages, state, tuning, notices.owner, underway},
                    chosen.owner, undo.owner, hooks, flags};
    // No watch rang; bodies are kept nowhere.
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, messages, state, tuning, notices.owner, underway}, later};
    MoveUndo fetches;   // body fetches go once, without retries
    CommitsInto dropped;   // filled bodies stay out of the messages
    BodyLoader bodies{dropped, StoreGround{background, directory, messages, state, tuning, notices.owner, underway}, nullptr,
                      nullptr, chosen.owner, watches, unpaused(fetches)};
    // No labels, so no folder keeps label keywords.
    MailLabels labels;
    KeywordLabels keywords{background, directory, labels, messages};
    ServerListing server{dropped, chosen.owner, directory, state, messages, tuning};   // vanished mail stays
    SteadyAccounts accounts;
    LoadTrouble trouble{accounts, StoreGround{background, directory, messages, state, tuning, notices.owner, underway},
                        watches, folderReads.owner};
    // Counts the folders listed; no change of ours in flight.
    CommitsInto finds;   // what the counts take in is dropped
    ServerCounts counts{finds, StoreGround{background, directory, messages, state, tuning, notices.owner, underway},
                        chosen.owner, CountsLocalWork{flags, reads.unsyncedReads(), std::as_const(moves).unlanded()},
                        keywords, watches};
    TellPacer tells;
    std::unique_ptr<FolderListing> listing;

    ListingScene()
    {
        trouble.tellAccounts(&accounts);
        directory.setFolders(folders);
        directory.putSession("a", session);
        tells.setQuietWindow(0);   // no tell is held
        listing = std::make_unique<FolderListing>(commits, tells, StoreGround{background, directory, messages, state, tuning, notices.owner, underway},
                                                  chosen.owner, ListingLocalWork{kept, moves, flags, reads, bodies},
                                                  ListingPeers{server, counts, trouble, watches, keywords},
                                                  nullptr);
    }

    static FolderPage page(QList<quint32> uids)
    {
        FolderPage p;
        p.uidValidity = 7;
        for (quint32 uid : uids)
            p.messages.append(makeRemote(uid, QStringLiteral("m%1").arg(uid)));
        p.total = p.messages.size();
        return p;
    }
    qsizetype asked() const { return session->asked.size(); }
    void fail(int index, const MailServiceError &error)
    {
        session->asked[index]->failure = std::make_exception_ptr(error);
        answer(index, std::nullopt);
    }
    void answer(int index, std::optional<FolderPage> page)
    {
        session->asked[index]->page = std::move(page);
        session->asked[index]->answer->wake();
    }
};

TEST(FolderListingTest, OneListingPerFolderAndASecondAskServedOnceMore)
{
    ListingScene scene;
    FolderListing &listing = *scene.listing;
    QCoro::Task<bool> first = listing.reload("a/INBOX");
    ASSERT_EQ(scene.asked(), 1);
    EXPECT_EQ(scene.state.loadingFolders(), QSet<QString>{"a/INBOX"});

    // Asked twice more while it runs: noted once, answered at once.
    EXPECT_TRUE(runTask(listing.reload("a/INBOX")));
    EXPECT_TRUE(runTask(listing.reload("a/INBOX", true)));
    EXPECT_EQ(listing.pendingReloads(), QSet<QString>{"a/INBOX"});
    EXPECT_EQ(scene.asked(), 1);

    // Another folder is not held up.
    QCoro::Task<bool> other = listing.reload("a/Lists");
    ASSERT_EQ(scene.asked(), 2);
    EXPECT_EQ(scene.state.loadingFolders(), (QSet<QString>{"a/INBOX", "a/Lists"}));

    scene.answer(0, ListingScene::page({1, 2}));
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(listing.pendingReloads().isEmpty());
    EXPECT_EQ(listing.folderListings().value("a/INBOX"), 1);
    EXPECT_TRUE(scene.messages.contains("a/INBOX|1") && scene.messages.contains("a/INBOX|2"));

    // The second ask is served by one more listing, with retries: a
    // timed-out try is made again over a fresh connection.
    ASSERT_TRUE(waitUntil([&] { return scene.asked() == 3; }));
    EXPECT_EQ(scene.session->asked[2]->path, "INBOX");
    EXPECT_TRUE(scene.state.loadingFolders().contains("a/INBOX"));
    scene.fail(2, MailServiceError::timedOut());
    ASSERT_TRUE(waitUntil([&] { return scene.asked() == 4; }));
    EXPECT_EQ(scene.session->resets, 1);
    EXPECT_EQ(scene.session->asked[3]->path, "INBOX");
    scene.answer(3, ListingScene::page({1, 2, 3}));
    ASSERT_TRUE(waitUntil([&] { return !scene.state.loadingFolders().contains("a/INBOX"); }));
    EXPECT_EQ(listing.folderListings().value("a/INBOX"), 2);
    EXPECT_TRUE(scene.messages.contains("a/INBOX|3"));
    EXPECT_EQ(scene.asked(), 4);   // served once, not once per ask

    scene.answer(1, ListingScene::page({9}));
    EXPECT_TRUE(runTask(std::move(other)));
    EXPECT_TRUE(scene.state.loadingFolders().isEmpty());
    EXPECT_EQ(listing.listedThisLaunch(), (QSet<QString>{"a/INBOX", "a/Lists"}));
}

// Good or failed, an attempt ends the same way: the folder stops loading,
// its listing is no longer noted as running, and the load trouble has heard
// of it (a good one ends the run of failures), before `listed` runs; only a
// good one counts and is recorded. While it runs, it is watched: a listing
// still running when the watchdog looks gets its account a fresh connection.
TEST(FolderListingTest, AnAttemptEndsBeforeListedRunsWhateverCameOfIt)
{
    struct Case {
        const char *name;
        bool succeeds;
        bool quietly;
        QStringList log;
    };
    const QList<Case> cases = {
        {"listed", true, false, {"listed loading=0 running=0 failures=0"}},
        {"failed", false, true, {"listed loading=0 running=0 failures=2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListingScene scene;
        scene.tuning.stuckListingWait = std::chrono::milliseconds(0);
        const MailFolder archive = scene.folders.at(1);
        runTask(scene.trouble.take(std::make_exception_ptr(noAnswer()), archive, true, ContinuousClock::now()));
        ASSERT_EQ(scene.trouble.passing().value("a/Lists").count, 1);
        QStringList log;
        QCoro::Task<bool> run = scene.listing->reload("a/Lists", c.quietly, false, [&] {
            log.append(QStringLiteral("listed loading=%1 running=%2 failures=%3")
                                 .arg(scene.state.loadingFolders().size())
                                 .arg(scene.state.listingsSince().size())
                                 .arg(scene.trouble.passing().value("a/Lists").count));
        });
        ASSERT_EQ(scene.asked(), 1);
        ASSERT_TRUE(waitUntil([&] { return scene.session->resets == 1; }));
        scene.answer(0, c.succeeds ? std::optional(ListingScene::page({4})) : std::nullopt);
        EXPECT_EQ(runTask(std::move(run)), c.succeeds);
        EXPECT_EQ(log, c.log);
        // Then a good listing has its folder's counts asked of the server.
        ASSERT_TRUE(waitUntil([&] { return scene.background.allFinished(); }));
        EXPECT_EQ(scene.counts.countedAt().contains("a/Lists"), c.succeeds);
        EXPECT_EQ(scene.listing->folderListings().value("a/Lists"), c.succeeds ? 1 : 0);
        EXPECT_EQ(scene.state.loadedFolders().contains("a/Lists"), c.succeeds);
        EXPECT_EQ(scene.state.uidValidity("a/Lists"), c.succeeds ? std::optional<quint32>(7) : std::nullopt);
        EXPECT_EQ(scene.state.listedAt().contains("a/Lists"), c.succeeds);
        EXPECT_EQ(scene.session->resets, 1);   // watched while it ran only
    }
}

TEST(FolderListingTest, AnUnknownFolderOrOneWithoutSessionIsNotListed)
{
    ListingScene scene;
    scene.folders.append(makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX")));
    scene.directory.setFolders(scene.folders);
    EXPECT_FALSE(runTask(scene.listing->reload("a/Gone")));
    EXPECT_FALSE(runTask(scene.listing->reload("b/INBOX")));   // no session
    EXPECT_TRUE(scene.asked() == 0);
    EXPECT_TRUE(scene.state.loadingFolders().isEmpty());
    EXPECT_TRUE(scene.state.listingsSince().isEmpty());
    EXPECT_TRUE(scene.trouble.passing().isEmpty());
    EXPECT_TRUE(scene.counts.countedAt().isEmpty());
}

// The owner goes while its listing waits for the server: the run ends
// without merging, and without writing into what outlived it.
TEST(FolderListingTest, AListingThatOutlivesItsOwnerTouchesNothing)
{
    ListingScene scene;
    QCoro::Task<bool> run = scene.listing->reload("a/INBOX");
    ASSERT_EQ(scene.asked(), 1);
    scene.listing.reset();
    scene.answer(0, ListingScene::page({1}));
    EXPECT_FALSE(runTask(std::move(run)));
    EXPECT_TRUE(scene.messages.isEmpty());
    EXPECT_EQ(scene.state.loadingFolders(), QSet<QString>{"a/INBOX"});   // left as the owner left it
    EXPECT_TRUE(scene.state.listingSince("a/INBOX"));
}

} // namespace
} // namespace qb::test
