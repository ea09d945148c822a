// The body loader on its own, over a table of stored messages it reads and a
// scripted store side (folders, sessions, the pacing), real notices and a
// real list state for the shown messages:
// server fetches go through the pacing newest first, what a passing failure
// left is tried again while shown and not otherwise, a message the server
// lost leaves the stored messages and its folder is listed again, read-ahead takes the account's request budget and
// waits while new mail rings, and a fetch that outlives the loader touches
// nothing.

#include "BodySession.h"
#include "SmallOwners.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class BodyLoaderTest : public ::testing::Test, public MessageCommits {
public:
    void changeMessages(store::ChangeHints, const Change &change) override
    {
        ++commits;
        change(table);
    }
    void removeStored(const QSet<QString> &ids) override
    {
        gone.append(ids.values());
        table.removeIDs(ids);
    }

    StoreTuning tuning = [] {
        StoreTuning t;
        t.bodyRetryDelays = {0.02, 0.02};
        t.readAheadDelay = 0;
        return t;
    }();
    StoredMessages table;
    MailAccount account = makeAccount("a", "me@example.com");
    MailFolder inboxFolder = makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX");
    std::shared_ptr<BodySession> session = std::make_shared<BodySession>();
    int pacedBefore = 0;               // the fetches through the pacing before the last look
    int commits = 0;
    QStringList gone;                  // taken out of the stored messages
    ListedAgain listing;               // the folders listed again
    QStringList failures;              // operations
    BackgroundTasks background;
    StoreDirectory directory;
    ShownNotices notices{directory};
    ChosenMailbox chosen{directory, Mailbox::allInboxes(), table};   // the shown messages are the selection
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, table, state, tuning, notices.owner, underway}, later};
    MoveUndo writes;   // the pacing, without retries of its own
    std::unique_ptr<BodyLoader> loader = make();

    // The fetches for the account run through the pacing since the last look.
    int paced() { return writes.owner.writePacer().loadsPaced("a") - pacedBefore; }
    void lookAgain() { pacedBefore = writes.owner.writePacer().loadsPaced("a"); }

    std::unique_ptr<BodyLoader> make()
    {
        directory.setAccounts({account});
        directory.setFolders({inboxFolder});
        directory.putSession("a", session);
        notices.hooks.onErrorReport = [this](const store::ErrorReport &report) { failures.append(report.operation); };
        auto made = std::make_unique<BodyLoader>(
            *this, StoreGround{background, directory, table, state, tuning, notices.owner, underway}, nullptr, nullptr,
            chosen.owner, watches, unpaused(writes));
        made->setReloads(&listing);
        return made;
    }

    // `count` messages in the inbox, uid 1 the oldest; the server holds a body for each.
    QStringList inbox(int count)
    {
        QStringList out;
        for (int uid = 1; uid <= count; ++uid) {
            const MailMessage m = makeMessage(inboxFolder.id(), quint32(uid), "a", count - uid);
            table.append(m);
            out.append(m.id());
            session->stored["INBOX"].insert(quint32(uid), textBody(QStringLiteral("body %1").arg(uid)));
        }
        return out;
    }
    bool loaded(const QString &id) const { return table.find(id) && (*table.find(id))->isBodyLoaded; }
};

TEST_F(BodyLoaderTest, ServerFetchesRunThroughThePacingNewestFirstAndWhatOneLeftOutComesAlone)
{
    const QStringList all = inbox(14);
    session->stored["INBOX"].remove(3);
    session->stored["INBOX"].insert(5, RemoteBody{QString("  "), std::nullopt, {}});   // blank: asked alone
    runTask(loader->loadBodies(all, false));
    ASSERT_EQ(session->bodiesAsked.size(), 2);
    EXPECT_EQ(session->bodiesAsked[0], (QList<quint32>{14, 13, 12, 11}));
    EXPECT_EQ(session->bodiesAsked[1].size(), 10);
    EXPECT_EQ(session->bodyAsked, (QList<quint32>{5, 3}));
    // Two pieces and two single fetches, every one through the pacing.
    EXPECT_EQ(paced(), 4);
    EXPECT_TRUE(loaded(all[0]));
    EXPECT_TRUE(loaded(all[13]));
    EXPECT_EQ(gone, QStringList{all[2]});   // the server lost uid 3
    EXPECT_EQ(listing.asked, QStringList{"a/INBOX quietly"});   // and its folder is listed again
    EXPECT_TRUE(failures.isEmpty());

    // Loaded ones (and the one that went) are not asked again.
    lookAgain();
    runTask(loader->loadBodies(all, true));
    EXPECT_EQ(session->bodiesAsked.size(), 2);
    EXPECT_EQ(paced(), 0);
}

TEST_F(BodyLoaderTest, APassingFailureIsTriedAgainWhileShownAndAPermanentOneNot)
{
    const QStringList all = inbox(3);
    session->bodiesFailures = {BodySession::dropped()};
    chosen.owner.setSelection({all[0]});
    runTask(loader->loadBodies(all, false));
    EXPECT_EQ(failures, QStringList{"loadBodies(of:waitedFor:)"});
    EXPECT_EQ(loader->retries(), QSet<QString>(all.begin(), all.end()));
    // The shown one comes on the retry, through the pacing again; the others are let go.
    EXPECT_TRUE(waitUntil([&] { return loader->retries().isEmpty(); }));
    EXPECT_TRUE(loaded(all[0]));
    EXPECT_FALSE(loaded(all[1]));
    EXPECT_EQ(paced(), 2);
    // Each id waits once.
    loader->scheduleRetry({all[1], all[1]});
    loader->scheduleRetry({all[1]});
    EXPECT_EQ(background.keptCount(), 2);
    EXPECT_TRUE(waitUntil([&] { return loader->retries().isEmpty(); }));

    failures.clear();
    session->bodyFailures = {BodySession::permanent()};
    runTask(loader->loadBody(all[2], false));
    EXPECT_EQ(failures, QStringList{"loadBody(_:ignoringCache:)"});
    EXPECT_TRUE(loader->retries().isEmpty());
}

TEST_F(BodyLoaderTest, ReadAheadTakesTheAccountsBudgetAndWaitsWhileNewMailRings)
{
    const QStringList all = inbox(60);
    // A Gmail account signed in with a password takes thirty in a row.
    account.server.host = "imap.gmail.com";
    directory.setAccounts({account});
    ASSERT_EQ(AccountSessions::requestBudget(account), 30);
    watches.setRinging("a", true);   // new mail of the account is being handled
    loader->readAhead(inboxFolder);
    ASSERT_TRUE(loader->isReadingAhead(inboxFolder.id()));
    // Several looks at the ringing account, each of which stood aside.
    ASSERT_TRUE(waitUntil([&] { return loader->readAheadPauses() >= 3; }, 60s));
    EXPECT_TRUE(session->prefetchAsked.isEmpty());
    watches.setRinging("a", false);
    EXPECT_TRUE(waitUntil([&] { return !loader->isReadingAhead(inboxFolder.id()); }));
    qsizetype asked = 0;
    for (const auto &uids : session->prefetchAsked)
        asked += uids.size();
    EXPECT_EQ(asked, 30);
    EXPECT_EQ(session->prefetchAsked.first().first(), 60u);   // newest first
    EXPECT_EQ(loader->readAheadTried().size(), 30);
    EXPECT_TRUE(loaded(all[59]));
    EXPECT_FALSE(loaded(all[0]));
    // Read-ahead never goes through the pacing.
    EXPECT_EQ(paced(), 0);

    // A folder neither inbox nor Sent nor in view is not read ahead; once
    // its mailbox is the one shown, it is.
    const MailFolder other = makeFolder("a/Old", "a", MailFolder::Role::custom, "Old");
    table.append(makeMessage(other.id(), 1, "a", 90));
    session->stored["Old"].insert(1, textBody(QStringLiteral("old body")));
    loader->readAhead(other);
    EXPECT_FALSE(loader->isReadingAhead(other.id()));
    chosen.owner.setSelectedMailbox(Mailbox::folder(other.id()));
    loader->readAhead(other);
    EXPECT_TRUE(loader->isReadingAhead(other.id()));
    EXPECT_TRUE(waitUntil([&] { return !loader->isReadingAhead(other.id()); }));
    EXPECT_TRUE(loaded(other.id() + "|1"));
}

TEST_F(BodyLoaderTest, AFetchThatOutlivesTheLoaderTouchesNothing)
{
    const QStringList all = inbox(2);
    session->bodiesDelay = 100ms;
    TaskHandle task = TaskHandle::spawn([this, all](CancellationToken) -> QCoro::Task<void> {
        co_await loader->loadBodies(all, false);
    });
    ASSERT_TRUE(waitUntil([&] { return session->bodiesAsked.size() == 1; }));
    loader.reset();
    runTask(task.join());
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(loaded(all[0]));
}

} // namespace
} // namespace qb::test
