// Refreshing on its own, over real settings, labels, list state and server
// counts and a scripted listing: the progress of a run,
// a young run left alone, a stuck listing's account given a fresh
// connection first, and what opening a mailbox lists.

#include "QuietKeptWrites.h"
#include "RefreshFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"

#include <QTemporaryDir>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The store side of one refresh owner, over two accounts (All Inboxes holds
// both inboxes); it lists folders as a listing that answers after
// `listingTakes` would.
struct RefreshScene : FolderReloads, ListingSteps, SmartFolderFinds {
    StoreTuning tuning;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    MailPreferences prefs{defaults};   // snoozed mail not shown in the inbox
    MailLabels labels;
    StoredMessages messages;
    TableCommits commits{messages};
    std::shared_ptr<RefreshSession> session = std::make_shared<RefreshSession>();
    std::shared_ptr<RefreshSession> sessionB = std::make_shared<RefreshSession>();
    QList<std::optional<store::RefreshProgress>> progressSeen;
    std::chrono::milliseconds listingTakes{0};
    QStringList reloads;   // "a/INBOX" or "a/INBOX quietly"
    BackgroundTasks background;
    StoreDirectory directory{&prefs};
    // Which folders are listed and when, and the progress as each change of it is told.
    void syncStateChanged(FolderSyncState::Change change)
    {
        if (change == FolderSyncState::Change::refreshProgress)
            progressSeen.append(listing.refreshProgress());
    }
    StoreSignals syncSignals;   // what listing's state announces, heard above
    QMetaObject::Connection syncHeard = QObject::connect(
        &syncSignals, &StoreSignals::changed, [this](FolderSyncState::Change change) { syncStateChanged(change); });
    FolderSyncState listing{syncSignals};
    // No folder paused for its failures.
    ShownNotices notices{directory};
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, messages, listing, tuning, notices.owner, underway}, later};
    // The folders behind a mailbox, of both accounts; All Inboxes shown.
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    // The folders read again when one is gone on its server.
    ReadFolders folderReads{directory, chosen.owner};
    SteadyAccounts accounts;
    LoadTrouble trouble{accounts, StoreGround{background, directory, messages, listing, tuning, notices.owner, underway},
                        watches, folderReads.owner};
    // The servers' counts, asked of the session; no write of ours unseen, no label keywords.
    QuietFlagWrites flags{directory, tuning};
    QSet<QString> unsyncedReads;
    QSet<QString> unlanded;
    KeywordLabels keywords{background, directory, labels, messages};
    CommitsInto finds;   // what the counts take in is dropped
    ServerCounts counts{finds,
                        StoreGround{background, directory, messages, listing, tuning, notices.owner, underway},
                        chosen.owner, CountsLocalWork{flags.owner, unsyncedReads, unlanded}, keywords, watches};
    std::unique_ptr<MailboxRefresh> owner;

    RefreshScene()
    {
        trouble.tellAccounts(&accounts);
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                            makeFolder("a/Sent", "a", MailFolder::Role::sent, QStringLiteral("Sent")),
                            makeFolder("a/Snoozed", "a", MailFolder::Role::custom, QStringLiteral("Snoozed")),
                            makeFolder("a/Lists", "a", MailFolder::Role::custom, QStringLiteral("Lists")),
                            makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        directory.setAccounts({makeAccount("a", "ann@example.com"), makeAccount("b", "bob@example.com")});
        directory.putSession("a", session);
        directory.putSession("b", sessionB);
        owner = std::make_unique<MailboxRefresh>(commits, StoreGround{background, directory, messages, listing, tuning, notices.owner, underway},
                                                 chosen.owner, RefreshListing{*this, *this, *this},
                                                 RefreshPeers{trouble, labels, counts, folderReads.owner});
    }

    QCoro::Task<bool> reload(QString id, bool quietly, bool, std::function<void()> done) override
    {
        reloads.append(quietly ? id + " quietly" : id);
        if (listingTakes.count() > 0)
            co_await sleepFor(listingTakes);
        if (done)
            done();
        co_return true;
    }
    QCoro::Task<void> loadPreviewsUntimed(QList<MailMessage>, MailFolder) override { co_return; }
    // Nothing follows a listing.
    QCoro::Task<void> loadLabels(QStringList, bool) override { co_return; }
    void readAhead(const MailFolder &) override {}
    QCoro::Task<void> findSmartFolderOnServer(QString) override { co_return; }

    const std::optional<store::RefreshProgress> &progress() const { return listing.refreshProgress(); }

    // Listed just now, unless told otherwise.
    void markListed(const QString &id, Date at = Date::now())
    {
        listing.markLoaded(id);
        listing.setListedAt(id, at);
    }

    QList<QSet<QString>> waitingSeen() const
    {
        QList<QSet<QString>> out;
        for (const auto &p : progressSeen)
            out.append(p ? p->waiting : QSet<QString>{QStringLiteral("(none)")});
        return out;
    }
};

TEST(MailboxRefreshTest, ARunListsEveryFolderAndItsProgressEndsWithTheLast)
{
    RefreshScene s;
    runTask(s.owner->refresh(Mailbox::allInboxes()));
    EXPECT_EQ(QSet<QString>(s.reloads.cbegin(), s.reloads.cend()), (QSet<QString>{"a/INBOX", "b/INBOX"}));
    EXPECT_FALSE(s.progress());
    ASSERT_GE(s.progressSeen.size(), 3);
    EXPECT_EQ(s.progressSeen.first()->total, 2);
    EXPECT_EQ(s.waitingSeen().first(), (QSet<QString>{"a/INBOX", "b/INBOX"}));
    EXPECT_EQ(s.waitingSeen().at(1).size(), 1);
}

// A run younger than the overlap is left alone; an older one is replaced
// and can no longer move the newer run's progress.
TEST(MailboxRefreshTest, AYoungRunIsLeftAloneAndAReplacedOneLeavesTheNewProgressAlone)
{
    RefreshScene s;
    s.tuning.refreshOverlap = 50ms;
    s.listingTakes = 150ms;
    auto first = s.owner->refresh(Mailbox::folder("a/INBOX"));
    runTask(s.owner->refresh(Mailbox::folder("a/Lists")));
    EXPECT_EQ(s.reloads, QStringList{"a/INBOX"});
    // Past the overlap on the clock the refresh reads.
    ASSERT_TRUE(waitPastClock(ClockKind::Continuous, 70ms));
    s.listingTakes = 400ms;
    auto second = s.owner->refresh(Mailbox::folder("a/Lists"));
    ASSERT_TRUE(s.progress());
    const auto secondRun = *s.progress();
    runTask(std::move(first));
    EXPECT_EQ(s.progress(), secondRun);
    runTask(std::move(second));
    EXPECT_FALSE(s.progress());
}

TEST(MailboxRefreshTest, AStuckListingGivesItsAccountAFreshConnectionFirst)
{
    RefreshScene s;
    s.tuning.listingStuckAfter = 1s;
    s.listing.noteListingStarted("b/INBOX", ContinuousClock::now() - 2s);
    runTask(s.owner->refresh(Mailbox::allInboxes()));
    EXPECT_EQ(s.sessionB->resets, 1);
    EXPECT_EQ(s.session->resets, 0);   // the other account's listing was not stuck
    s.listing.noteListingEnded("b/INBOX");
    runTask(s.owner->refresh(Mailbox::allInboxes()));
    EXPECT_EQ(s.sessionB->resets, 1);
}

// Opening a mailbox lists the folders not listed yet and again, quietly,
// those whose counted total disagrees; an inbox takes the snoozed folder
// along when snoozed mail shows there.
TEST(MailboxRefreshTest, OpeningAMailboxListsWhatItLacks)
{
    const struct {
        const char *name;
        Mailbox mailbox;
        bool snoozedInInbox;
        QStringList reloads;
    } cases[] = {
        {"nothing listed", Mailbox::allInboxes(), false, {"a/INBOX", "b/INBOX"}},
        {"snoozed shown in the inbox", Mailbox::folder("a/INBOX"), true, {"a/INBOX", "a/Snoozed"}},
        {"a listed folder whose counts disagree", Mailbox::folder("a/Sent"), false, {"a/Sent quietly"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RefreshScene s;
        s.prefs.setShowsSnoozedInInbox(c.snoozedInInbox);
        if (c.mailbox.id() == "a/Sent") {
            s.markListed("a/Sent");
            s.listing.setTotal("a/Sent", 3);   // the server counts 5
            store::CountedFolder counted;
            counted.server.total = 5;
            s.listing.setFolderCounts({{"a/Sent", counted}});
        }
        runTask(s.owner->loadMailbox(c.mailbox));
        EXPECT_EQ(s.reloads, c.reloads);
    }
}

// Mail changed by another client shows when its folder opens: a listed
// folder other than the watched inbox is looked at again once its listing is
// a minute old (at once when its server tells changes by mod-sequence), and
// the opened folders' server counts are asked, whatever their role.
TEST(MailboxRefreshTest, OpeningAFolderListedAWhileAgoLooksAgainAndAsksItsCounts)
{
    const struct {
        const char *name;
        QString folder;
        double listedSecondsAgo;
        QStringList reloads;
        std::optional<quint64> modSeq = std::nullopt;
    } cases[] = {
        {"a folder listed two minutes ago", "a/Lists", 120, {"a/Lists quietly"}},
        {"a folder listed just now", "a/Lists", 1, {}},
        {"a folder listed just now, changes by mod-sequence", "a/Lists", 1, {"a/Lists quietly"}, 42},
        {"Sent listed two minutes ago", "a/Sent", 120, {"a/Sent quietly"}},
        {"the inbox, which its watch keeps", "a/INBOX", 120, {}},
        {"the inbox, changes by mod-sequence", "a/INBOX", 1, {}, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RefreshScene s;
        const Date now = Date::now();
        s.tuning.clock.wall = [now] { return now; };
        s.markListed(c.folder, now.addingSeconds(-c.listedSecondsAgo));
        s.listing.setModSeq(c.folder, c.modSeq);
        runTask(s.owner->loadMailbox(Mailbox::folder(c.folder)));
        EXPECT_EQ(s.reloads, c.reloads);
        // The folder's counts are asked of its server.
        const QString path = c.folder.section('/', 1);
        EXPECT_EQ(s.session->countsAsked, QList<QStringList>{{path}});
    }
}

TEST(MailboxRefreshTest, TheOwnerGoingMidRunEndsItQuietly)
{
    RefreshScene s;
    s.listingTakes = 30ms;
    auto running = s.owner->refresh(Mailbox::allInboxes());
    s.owner.reset();
    const qsizetype seen = s.progressSeen.size();
    runTask(std::move(running));
    EXPECT_EQ(s.progressSeen.size(), seen) << "no progress moved after the owner went";
}

} // namespace
} // namespace qb::test
