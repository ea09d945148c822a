// Listing one folder on its own, over a scripted store side: one listing per
// folder runs at a time and a second ask is served once more when it ends,
// other folders list meanwhile, a failed attempt ends like a good one, and a
// listing that outlives its owner touches nothing.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Wakeup.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// A listing the test lets answer when it says so.
struct HeldPage {
    QString folderID;
    bool retries = false;
    std::shared_ptr<Wakeup> answer = Wakeup::create();
    std::optional<FolderPage> page;   // none: the listing fails
};

struct ListingScene {
    QList<MailFolder> folders{makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                              makeFolder("a/Archive", "a", MailFolder::Role::archive, QStringLiteral("Archive"))};
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    StoredMessages messages;
    QList<std::shared_ptr<HeldPage>> asked;
    QStringList log;   // what the store side saw, in order
    BackgroundTasks background;
    StoreTuning tuning;
    FolderSyncState state{{}};
    StoreDirectory directory;
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    ShownNotices notices{directory};
    // No moves under way, no reads or writes waiting: a listing takes the server's word.
    QuietKeptWrites kept{directory, tuning};
    MoveUndo undo;
    FlagWrites flags{directory, state, kept, undo.owner, tuning};
    MoveWrites moves{{}, directory, state, messages, kept, undo.owner, tuning};
    store::StoreHooks hooks;
    ReadState reads{{}, background, directory, notices.owner, chosen.owner, undo.owner, hooks, messages, flags, tuning};
    // No watch rang; bodies are kept nowhere.
    InboxWatches watches{{}, background, directory, state, notices.owner, tuning};
    BodyLoader bodies{{}, background, directory, messages, tuning, nullptr, nullptr, notices.owner, chosen.owner, watches};
    // No labels, so no folder keeps label keywords.
    MailLabels labels;
    KeywordLabels keywords{background, directory, labels, messages};
    std::unique_ptr<FolderListing> listing;

    ListingScene()
    {
        directory.setFolders(folders);
        directory.putSession("a", session);
        FolderListing::Host host;
        host.changeMessages = [this](store::ChangeHints, const std::function<void(StoredMessages &)> &change) {
            change(messages);
        };
        host.holdTells = [] { return std::optional<int>(); };
        host.releaseTells = [](int) {};
        host.listPage = [this](MailFolder folder, std::shared_ptr<MailSession>, bool retries) -> QCoro::Task<FolderPage> {
            auto held = std::make_shared<HeldPage>();
            held->folderID = folder.id();
            held->retries = retries;
            asked.append(held);
            co_await held->answer->wait();
            if (!held->page)
                throw std::runtime_error("connection lost");
            co_return *held->page;
        };
        host.watchListing = [this](const QString &id, ContinuousClock::time_point) { log.append("watch " + id); };
        host.listingStarted = [this](const QString &id, ContinuousClock::time_point) { log.append("start " + id); };
        host.listingEnded = [this](const QString &id) { log.append("end " + id); };
        host.waitOutOpening = []() -> QCoro::Task<void> { co_return; };
        host.takeFailure = [this](std::exception_ptr, MailFolder f, bool quietly,
                                  ContinuousClock::time_point) -> QCoro::Task<void> {
            log.append(QStringLiteral("failed %1%2").arg(f.id(), quietly ? " quietly" : ""));
            co_return;
        };
        host.cameThrough = [this](const MailFolder &f) { log.append("through " + f.id()); };
        host.noteArrivedElsewhere = [](const QStringList &, const QString &) {};
        host.dropAnsweredFollowUps = [] {};
        host.askTraits = [](const MailFolder &) {};
        host.refreshCounts = [this](const QString &, const QStringList &ids) { log.append("counts " + ids.join(",")); };
        listing = std::make_unique<FolderListing>(std::move(host), background, directory, chosen.owner, state, messages,
                                                  kept, moves, flags, reads, bodies, watches, keywords, nullptr,
                                                  tuning);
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
    void answer(int index, std::optional<FolderPage> page)
    {
        asked[index]->page = std::move(page);
        asked[index]->answer->wake();
    }
};

TEST(FolderListingTest, OneListingPerFolderAndASecondAskServedOnceMore)
{
    ListingScene scene;
    FolderListing &listing = *scene.listing;
    QCoro::Task<bool> first = listing.reload("a/INBOX");
    ASSERT_EQ(scene.asked.size(), 1);
    EXPECT_EQ(scene.state.loadingFolders(), QSet<QString>{"a/INBOX"});

    // Asked twice more while it runs: noted once, answered at once.
    EXPECT_TRUE(runTask(listing.reload("a/INBOX")));
    EXPECT_TRUE(runTask(listing.reload("a/INBOX", true)));
    EXPECT_EQ(listing.pendingReloads(), QSet<QString>{"a/INBOX"});
    EXPECT_EQ(scene.asked.size(), 1);

    // Another folder is not held up.
    QCoro::Task<bool> other = listing.reload("a/Archive");
    ASSERT_EQ(scene.asked.size(), 2);
    EXPECT_EQ(scene.state.loadingFolders(), (QSet<QString>{"a/INBOX", "a/Archive"}));

    scene.answer(0, ListingScene::page({1, 2}));
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(listing.pendingReloads().isEmpty());
    EXPECT_EQ(listing.folderListings().value("a/INBOX"), 1);
    EXPECT_TRUE(scene.messages.contains("a/INBOX|1") && scene.messages.contains("a/INBOX|2"));

    // The second ask is served by one more listing, with retries.
    ASSERT_TRUE(waitUntil([&] { return scene.asked.size() == 3; }));
    EXPECT_EQ(scene.asked[2]->folderID, "a/INBOX");
    EXPECT_TRUE(scene.asked[2]->retries);
    EXPECT_TRUE(scene.state.loadingFolders().contains("a/INBOX"));
    scene.answer(2, ListingScene::page({1, 2, 3}));
    ASSERT_TRUE(waitUntil([&] { return !scene.state.loadingFolders().contains("a/INBOX"); }));
    EXPECT_EQ(listing.folderListings().value("a/INBOX"), 2);
    EXPECT_TRUE(scene.messages.contains("a/INBOX|3"));
    EXPECT_EQ(scene.asked.size(), 3);   // served once, not once per ask

    scene.answer(1, ListingScene::page({9}));
    EXPECT_TRUE(runTask(std::move(other)));
    EXPECT_TRUE(scene.state.loadingFolders().isEmpty());
    EXPECT_EQ(listing.listedThisLaunch(), (QSet<QString>{"a/INBOX", "a/Archive"}));
}

// Good or failed, an attempt ends the same way: the folder stops loading
// before `listed` runs, and only a good one counts and is recorded.
TEST(FolderListingTest, AnAttemptEndsBeforeListedRunsWhateverCameOfIt)
{
    struct Case {
        const char *name;
        bool succeeds;
        bool quietly;
        QStringList log;
    };
    const QList<Case> cases = {
        {"listed", true, false,
         {"start a/Archive", "watch a/Archive", "through a/Archive", "end a/Archive", "listed loading=0",
          "counts a/Archive"}},
        {"failed", false, true,
         {"start a/Archive", "watch a/Archive", "failed a/Archive quietly", "end a/Archive", "listed loading=0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListingScene scene;
        QCoro::Task<bool> run = scene.listing->reload("a/Archive", c.quietly, false, [&] {
            scene.log.append(QStringLiteral("listed loading=%1").arg(scene.state.loadingFolders().size()));
        });
        ASSERT_EQ(scene.asked.size(), 1);
        scene.answer(0, c.succeeds ? std::optional(ListingScene::page({4})) : std::nullopt);
        EXPECT_EQ(runTask(std::move(run)), c.succeeds);
        EXPECT_EQ(scene.log, c.log);
        EXPECT_EQ(scene.listing->folderListings().value("a/Archive"), c.succeeds ? 1 : 0);
        EXPECT_EQ(scene.state.loadedFolders().contains("a/Archive"), c.succeeds);
        EXPECT_EQ(scene.state.uidValidity("a/Archive"), c.succeeds ? std::optional<quint32>(7) : std::nullopt);
        EXPECT_EQ(scene.state.listedAt().contains("a/Archive"), c.succeeds);
    }
}

TEST(FolderListingTest, AnUnknownFolderOrOneWithoutSessionIsNotListed)
{
    ListingScene scene;
    scene.folders.append(makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX")));
    scene.directory.setFolders(scene.folders);
    EXPECT_FALSE(runTask(scene.listing->reload("a/Gone")));
    EXPECT_FALSE(runTask(scene.listing->reload("b/INBOX")));   // no session
    EXPECT_TRUE(scene.asked.isEmpty());
    EXPECT_TRUE(scene.state.loadingFolders().isEmpty());
    EXPECT_TRUE(scene.log.isEmpty());
}

// The owner goes while its listing waits for the server: the run ends
// without merging, and without writing into what outlived it.
TEST(FolderListingTest, AListingThatOutlivesItsOwnerTouchesNothing)
{
    ListingScene scene;
    QCoro::Task<bool> run = scene.listing->reload("a/INBOX");
    ASSERT_EQ(scene.asked.size(), 1);
    scene.listing.reset();
    scene.answer(0, ListingScene::page({1}));
    EXPECT_FALSE(runTask(std::move(run)));
    EXPECT_TRUE(scene.messages.isEmpty());
    EXPECT_EQ(scene.state.loadingFolders(), QSet<QString>{"a/INBOX"});   // left as the owner left it
    EXPECT_FALSE(scene.log.contains("end a/INBOX"));
}

} // namespace
} // namespace qb::test
