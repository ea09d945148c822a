// The inbox watches on their own, with a scripted listing (listings and
// new-mail marks), the real changes underway, later timer and flag writes,
// and scripted sessions whose
// watches the tests ring: rings list the inbox, a ring before its message
// gets a second look, watches open again when they end, going away ends them,
// and a task that resumes after the watches are gone touches nothing.

#include "WatchFixture.h"
#include "QuietKeptWrites.h"
#include "SmallOwners.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class InboxWatchesTest : public ::testing::Test, public WatchedListing, public AwayListener {
public:
    StoreTuning tuning = [] {
        StoreTuning t;
        t.rewatchDelays = {0.01};
        t.flagRingPause = 0.01;
        t.secondLookDelay = 0.02;
        t.retryDelays = {0.01};
        return t;
    }();
    std::shared_ptr<WatchedSession> session = std::make_shared<WatchedSession>();
    MailAccount account = makeAccount("a", "me@example.com");
    MailFolder inbox = makeFolder("a|INBOX", "a", MailFolder::Role::inbox, "INBOX");
    QStringList listings;                  // "folder quietly retries"
    std::optional<NewMailMark> mark;       // the inbox's mark
    bool newMailOnListing = false;         // a listing moves the mark on
    ChangesUnderway underway;
    bool away = false;                     // told of going away, as an owner registered on the watches
    int resumedCount = 0;
    int laterArmed = 0;                    // times the later items were armed
    LaterTimer later;
    BackgroundTasks background;
    StoreDirectory directory;
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};   // the account is ready
    ShownNotices notices{directory};
    // Our own flag writes, of a message of each account.
    StoredMessages messages;
    QuietKeptWrites kept{directory, tuning};
    MoveUndo undo;
    FlagWrites flags{directory, listing, messages, kept, undo.owner, tuning};
    std::unique_ptr<InboxWatches> watches = make();

    // The watches' tasks end before what their host reads goes: a listing
    // in flight resumes after its server's wait.
    InboxWatchesTest()
    {
        // Arming reads the next moment of every source: nothing is due.
        later.addSource({[this]() -> std::optional<Date> {
                             ++laterArmed;
                             return std::nullopt;
                         },
                         [](Date) -> QCoro::Task<bool> { co_return true; }});
    }
    ~InboxWatchesTest() override
    {
        watches.reset();
        waitUntil([&] { return backgroundDone(); }, 1s);
        runTask(sleepFor(5ms));
    }

    QCoro::Task<bool> listAgain(QString folderID, bool quietly, bool retries) override
    {
        listings.append(QStringLiteral("%1 %2 %3").arg(folderID).arg(int(quietly)).arg(int(retries)));
        co_await sleepFor(1ms);   // a listing waits for its server
        if (newMailOnListing)
            mark = NewMailMark{mark ? mark->highestUID + 1 : 1};
        co_return true;
    }
    QCoro::Task<bool> listOnceBack(QString folderID) override
    {
        listings.append(QStringLiteral("%1 back").arg(folderID));
        co_return true;
    }
    std::optional<NewMailMark> inboxMark(const QString &) override { return mark; }
    // An inbox's check goes no further than the inbox.
    QCoro::Task<void> checkBeyondInbox(QString) override { co_return; }
    void wentAway() override { away = true; }
    QCoro::Task<void> resumed() override
    {
        ++resumedCount;
        co_return;
    }

    std::unique_ptr<InboxWatches> make()
    {
        directory.setAccounts({account});
        directory.setFolders({inbox});
        directory.putSession("a", session);
        listing.setStatus("a", store::AccountStatus::ready());
        auto made = std::make_unique<InboxWatches>(
            StoreGround{background, directory, messages, listing, tuning, notices.owner, underway}, later);
        made->listThrough(this);
        made->tellAway(this);
        return made;
    }

    bool backgroundDone() const
    {
        return background.allFinished();
    }

    void watch()
    {
        runTask(watches->watchInbox("a"));
        ASSERT_TRUE(watches->watching().contains("a"));
    }
};

TEST_F(InboxWatchesTest, ARingListsTheInboxAndARingBeforeItsMessageGetsOneSecondLook)
{
    struct Case {
        const char *name;
        bool newMail;
        QStringList listed;
    };
    const QList<Case> cases = {
        {"new mail", true, {"a|INBOX 0 1"}},
        {"nothing yet", false, {"a|INBOX 0 1", "a|INBOX 1 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listings.clear();
        newMailOnListing = c.newMail;
        watches = make();
        watch();
        session->ring();
        ASSERT_TRUE(waitUntil([&] { return !listings.isEmpty() && watches->ringing().isEmpty(); }));
        EXPECT_TRUE(watches->rangAt().contains("a|INBOX"));
        ASSERT_TRUE(waitUntil([&] { return watches->secondLooks().isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return backgroundDone(); }));
        EXPECT_EQ(listings, c.listed);
        watches->goAway();
    }
}

// Held, a ring is listed quietly at most once a minute. The watch's end,
// sent after the second ring, is answered after it: one quiet listing, and
// the watch opens again.
TEST_F(InboxWatchesTest, ARingWhileOurChangesLandIsHeldAndListedOnlyWhenAllowed)
{
    watch();
    underway.begin({"a|INBOX"});
    session->ring();
    ASSERT_TRUE(waitUntil([&] { return listings.size() == 1; }));
    EXPECT_EQ(listings, QStringList{"a|INBOX 1 1"});
    EXPECT_EQ(underway.heldRings(), QSet<QString>{"a|INBOX"});
    session->ring();   // within the minute: held, not listed
    session->endWatch();
    ASSERT_TRUE(waitUntil([&] { return session->watches.size() == 2 && watches->watching().contains("a"); }));
    EXPECT_EQ(listings, (QStringList{"a|INBOX 1 1", "a|INBOX 1 1"}));
}

// A write of ours lately is listed too: the listing keeps our writes per
// message, and another's change beside them must show.
TEST_F(InboxWatchesTest, FlagChangesElsewhereListOnceUnlessLandingOrAway)
{
    struct Case {
        const char *name;
        std::function<void()> set;
        qsizetype listed;
    };
    messages.append(makeMessage("a|INBOX", 1, "a"));
    messages.append(makeMessage("b|INBOX", 2, "b"));
    const QStringList ours{"a|INBOX|1"};
    const auto trust = [&](const QStringList &ids, double seconds) { flags.trust(ids, false, std::nullopt, seconds); };
    const QList<Case> cases = {
        {"elsewhere", [] {}, 1},
        {"our own write", [&] { trust(ours, 3600); }, 1},
        {"our write of another account", [&] { trust({"b|INBOX|2"}, 3600); }, 1},
        {"our write no longer trusted", [&] { trust(ours, 0); }, 1},
        {"underway", [&] { underway.begin({"a|INBOX"}); }, 0},
        {"away", [&] { watches->setAway(true); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listings.clear();
        flags.forget({"a|INBOX|1", "b|INBOX|2"}, true, true);
        underway.clear();
        watches = make();
        c.set();
        // Several changes at once make one look.
        auto first = watches->flagsChangedElsewhere("a", "a|INBOX");
        auto second = watches->flagsChangedElsewhere("a", "a|INBOX");
        runTask(std::move(second));
        runTask(std::move(first));
        EXPECT_TRUE(watches->flagLooks().isEmpty());
        EXPECT_EQ(listings.size(), c.listed);
    }
}

TEST_F(InboxWatchesTest, AnEndedWatchOpensAgainAndGoingAwayEndsEveryWatch)
{
    watch();
    session->endWatch();
    ASSERT_TRUE(waitUntil([&] { return session->watches.size() == 2 && watches->watching().contains("a"); }));
    EXPECT_EQ(listings, QStringList{"a|INBOX 1 1"});   // what came while it was closed
    EXPECT_EQ(session->watchesStopped, 1);

    watches->goAway();
    EXPECT_TRUE(away);
    EXPECT_TRUE(watches->isAway());
    EXPECT_EQ(watches->watchCount(), 0);
    EXPECT_TRUE(watches->watching().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return session->watchesStopped == 2; }));

    // A watch that opens while the store is away is stopped, not kept.
    runTask(watches->watchInbox("a"));
    EXPECT_EQ(watches->watchCount(), 0);
    EXPECT_EQ(session->watchesStopped, 3);
    watches->comeBack();
    EXPECT_FALSE(watches->isAway());
    EXPECT_TRUE(watches->cameBack().has_value());
}

// The watches register with the notices: a crowded server ends the account's watch.
TEST_F(InboxWatchesTest, ACrowdedServerEndsItsAccountsWatch)
{
    watch();
    notices.owner.noteCrowded("a", MailServiceError::sendFailed("Too many simultaneous connections"));
    EXPECT_FALSE(watches->watching().contains("a"));
    EXPECT_EQ(watches->watchCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return session->watchesStopped == 1; }));
}

// Owners registered on the watches hear of going away; coming back is
// awaited of each in turn, in the order they registered, and one taken off
// hears nothing more.
TEST_F(InboxWatchesTest, ComingBackIsAwaitedOfEachRegisteredOwnerInTurn)
{
    struct Owner final : AwayListener {
        Owner(QString name, QStringList &heard, std::chrono::milliseconds takes)
            : name(std::move(name)), heard(heard), takes(takes)
        {
        }
        void wentAway() override { heard.append(name + " away"); }
        QCoro::Task<void> resumed() override
        {
            heard.append(name + " resuming");
            co_await sleepFor(takes);
            heard.append(name + " resumed");
        }
        QString name;
        QStringList &heard;
        std::chrono::milliseconds takes;
    };
    QStringList heard;
    Owner writes(QStringLiteral("writes"), heard, 20ms);
    Owner bodies(QStringLiteral("bodies"), heard, 0ms);
    Owner gone(QStringLiteral("gone"), heard, 0ms);
    watches->tellAway(&writes);
    watches->tellAway(&gone);
    watches->tellAway(&bodies);
    watches->tellAway(&writes);   // once only
    watches->stopTellingAway(&gone);

    watches->goAway();
    EXPECT_TRUE(away);
    EXPECT_EQ(heard, (QStringList{"writes away", "bodies away"}));
    heard.clear();
    watches->comeBack();
    runTask(watches->resume());
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard, (QStringList{"writes resuming", "writes resumed", "bodies resuming", "bodies resumed"}));
    EXPECT_EQ(resumedCount, 1);
    watches->stopTellingAway(&writes);
    watches->stopTellingAway(&bodies);
}

// Work that waited for the servers is told once every inbox was checked,
// each registered owner in turn; away, nothing is checked and none is told.
TEST_F(InboxWatchesTest, CheckingEveryInboxEndsWithTheWorkThatWaitedForItInTurn)
{
    struct Owner final : InboxesChecked {
        Owner(QString name, QStringList &heard, const QStringList &listings, std::chrono::milliseconds takes)
            : name(std::move(name)), heard(heard), listings(listings), takes(takes)
        {
        }
        QCoro::Task<void> everyInboxChecked() override
        {
            heard.append(name + (listings.isEmpty() ? " before" : " after") + " the inbox was listed");
            co_await sleepFor(takes);
            heard.append(name + " done");
        }
        QString name;
        QStringList &heard;
        const QStringList &listings;
        std::chrono::milliseconds takes;
    };
    QStringList heard;
    Owner drafts(QStringLiteral("drafts"), heard, listings, 20ms);
    Owner gone(QStringLiteral("gone"), heard, listings, 0ms);
    Owner sent(QStringLiteral("sent"), heard, listings, 0ms);
    watches->tellChecked(&drafts);
    watches->tellChecked(&gone);
    watches->tellChecked(&sent);
    watches->tellChecked(&drafts);   // once only
    watches->stopTellingChecked(&gone);

    runTask(watches->checkEveryInbox());
    EXPECT_EQ(heard, (QStringList{"drafts after the inbox was listed", "drafts done", "sent after the inbox was listed",
                                  "sent done"}));
    heard.clear();
    watches->goAway();
    runTask(watches->checkEveryInbox());
    EXPECT_TRUE(heard.isEmpty());
    watches->stopTellingChecked(&drafts);
    watches->stopTellingChecked(&sent);
}

TEST_F(InboxWatchesTest, AResumeDuringAResumeRunsOnceMoreAndEndsWithTheLaterTimerArmed)
{
    auto first = watches->resume();
    auto second = watches->resume();
    runTask(std::move(second));
    EXPECT_TRUE(watches->isResuming());
    EXPECT_TRUE(watches->resumesAgain());
    runTask(std::move(first));
    EXPECT_FALSE(watches->isResuming());
    EXPECT_EQ(session->resets, 2);
    EXPECT_EQ(laterArmed, 2);
    EXPECT_EQ(resumedCount, 1);
    EXPECT_TRUE(watches->lastCheck().has_value());
    EXPECT_TRUE(waitUntil([&] { return watches->watching().contains("a"); }));
}

TEST_F(InboxWatchesTest, ALookThatWakesAfterTheWatchesAreGoneTouchesNothing)
{
    watch();
    session->ring();
    ASSERT_TRUE(waitUntil([&] { return listings.size() == 1 && !watches->secondLooks().isEmpty(); }));
    watches.reset();
    ASSERT_TRUE(waitUntil([&] { return backgroundDone(); }));
    EXPECT_EQ(listings.size(), 1);
}

} // namespace
} // namespace qb::test
