// Asking a folder's listing on its own, over a scripted store side: when
// the account gets a fresh connection before the next try, and the
// watchdog that acts only on the very listing it watches.

#include "SmallOwners.h"
#include "StoreFixture.h"

#include "mail/model/MailErrors.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ServerListing.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// A session whose newest pages fail in turn as scripted, then answer.
class FailingListSession : public FakeSession {
public:
    QList<std::exception_ptr> failures;
    int asked = 0;
    int resets = 0;
    QCoro::Task<FolderPage> recentMessages(QString, int) override
    {
        ++asked;
        if (!failures.isEmpty())
            std::rethrow_exception(failures.takeFirst());
        FolderPage page;
        page.uidValidity = 1;
        page.messages = {makeRemote(1, QStringLiteral("Hello"))};
        co_return page;
    }
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }
};

struct ListingScene {
    StoreTuning tuning;
    StoredMessages messages;
    CommitsInto commits{&messages};   // vanished messages leave the table
    std::shared_ptr<FailingListSession> session = std::make_shared<FailingListSession>();
    MailFolder inbox = makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"));
    StoreDirectory directory;
    ChosenMailbox list{directory, Mailbox::allInboxes(), messages};
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};   // older mail loads in the folders set here
    std::unique_ptr<ServerListing> listing;

    ListingScene()
    {
        tuning.loadRetryDelays = {1ms, 1ms, 1ms};
        tuning.stuckListingWait = 5ms;
        directory.setFolders({inbox});
        directory.putSession("a", session);
        listing = std::make_unique<ServerListing>(commits, list.owner, directory, state, messages, tuning);
    }
};

template<typename E>
QList<std::exception_ptr> times(const E &error, int n)
{
    QList<std::exception_ptr> out;
    for (int i = 0; i < n; ++i)
        out.append(std::make_exception_ptr(error));
    return out;
}

// (Which failures are tried again is shown through the store's reload in
// ReloadTest; here, what only this part decides.)
TEST(ServerListingTest, ATimedOutTryTakesAFreshConnectionUnlessOlderMailLoadsOverIt)
{
    const MailServiceError notConnected = MailServiceError::sendFailed("authenticated but not connected");
    const struct {
        const char *name;
        QList<std::exception_ptr> failures;
        bool olderLoading;
        int asked;
        int resets;
    } cases[] = {
        {"timed out", times(MailServiceError::timedOut(), 1), false, 2, 1},
        {"timed out while older mail loads", times(MailServiceError::timedOut(), 1), true, 2, 0},
        {"not connected while older mail loads", times(notConnected, 1), true, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ListingScene scene;
        scene.session->failures = c.failures;
        if (c.olderLoading)
            scene.state.setLoadingOlder({scene.inbox.id()});
        const FolderPage page = runTask(scene.listing->listFolderPage(scene.inbox, scene.session, true));
        EXPECT_EQ(page.messages.size(), 1);
        EXPECT_EQ(scene.session->asked, c.asked);
        EXPECT_EQ(scene.session->resets, c.resets);
    }
}

TEST(ServerListingTest, TheWatchdogFreshensOnlyTheListingItWatches)
{
    const auto began = ContinuousClock::now();
    const struct {
        const char *name;
        std::optional<ContinuousClock::time_point> running;
        int resets;
    } cases[] = {
        {"still running", began, 1},
        {"ended", std::nullopt, 0},
        {"a later listing runs", began + 1s, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ListingScene scene;
        if (c.running)
            scene.state.noteListingStarted(scene.inbox.id(), *c.running);
        runTask(scene.listing->guardListing(scene.inbox.id(), began));
        EXPECT_EQ(scene.session->resets, c.resets);
    }
    // Cancelled (the store goes away): nothing is asked.
    ListingScene scene;
    scene.state.noteListingStarted(scene.inbox.id(), began);
    CancellationSource cancel;
    cancel.cancel();
    runTask(scene.listing->guardListing(scene.inbox.id(), began, cancel.token()));
    EXPECT_EQ(scene.session->resets, 0);
}

} // namespace
} // namespace qb::test
