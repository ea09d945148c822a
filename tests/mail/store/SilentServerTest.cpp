// The store over a real IMAP session against the scripted server, for what
// Dovecot can't be made to do on cue: take every command but FETCH, which it
// never answers.

#include "StoreFixture.h"
#include "mail/imap/SessionTestSupport.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

using namespace std::chrono_literals;

class SilentServerTest : public StoreTest {
protected:
    // Account "a" on the scripted server, its inbox known, signed in.
    void SetUp() override
    {
        StoreTest::SetUp();
        MailStore &s = makeStore();
        StoreTuning tuning = s.tuning();
        tuning.loadTimeout = 3s;
        tuning.loadRetryDelays = {10ms, 20ms, 30ms};
        s.setTuning(tuning);
        s.directoryChanges().setAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"))});
        s.directoryChanges().setFolders({makeFolder(inbox, QStringLiteral("a"), MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        ImapSessionParts p;
        p.username = QStringLiteral("u");
        p.host = QStringLiteral("127.0.0.1");
        p.signIn = MailSignIn::withPassword(QStringLiteral("p"));
        p.hasSignedIn = true;
        p.settings.host = QStringLiteral("127.0.0.1");
        p.settings.port = script.port();
        p.settings.trustedCertificates = {ImapTestCertificate::get().certificate};
        p.settings.commandTimeout = 3s;
        p.settings.connectTimeout = 2s;
        p.usage = std::make_shared<MailUsage>();
        ImapMailSession::Limits limits;
        limits.infoFetch = 300ms;
        limits.retire = 3s;
        limits.retirePoll = 20ms;
        session = ImapMailSession::create(std::move(p), limits);
        runTask(session->connectAndSignIn());
        s.sessions().put(QStringLiteral("a"), session);
        s.folderSyncState().setStatus(QStringLiteral("a"), store::AccountStatus::ready());
    }
    void TearDown() override
    {
        if (session)
            runTask(session->close());
        StoreTest::TearDown();
    }
    int fetches() const
    {
        int n = 0;
        for (const QByteArray &line : script.received)
            n += line.contains(" FETCH ");
        return n;
    }

    ImapScriptedServer script;
    std::shared_ptr<ImapMailSession> session;
    const QString inbox = QStringLiteral("a/INBOX");
};

TEST_F(SilentServerTest, AnInboxWhoseFetchesGoUnansweredIsSaidByTheThirdFailedListing)
{
    const ImapScriptedServer::Handler silent = [](ImapScriptedServer::Session &, const QByteArray &, const QByteArray &) {};
    script.handlers["FETCH"] = silent;
    script.handlers["UID FETCH"] = silent;
    int failed = 0;
    while (store->folderSyncState().status().value(QStringLiteral("a")).kind == store::AccountStatus::Kind::ready
           && failed < 6) {
        // As rings and checks ask it: quietly, with the listing's own retries.
        EXPECT_FALSE(runTask(store->folderListing().reload(inbox, true, true), 60s));
        ++failed;
    }
    EXPECT_LE(failed, 3) << "failed listings before it was said";
    EXPECT_TRUE(store->folderSyncState().status().value(QStringLiteral("a")).message.contains(
        QStringLiteral("stopped answering")))
        << store->folderSyncState().status().value(QStringLiteral("a")).message.toStdString();
    ASSERT_TRUE(store->loadTrouble().pausedUntil(inbox));

    // Rings meanwhile send no FETCH to wait on, and the line stands.
    const store::AccountStatus said = store->folderSyncState().status().value(QStringLiteral("a"));
    const int before = fetches();
    for (int ring = 0; ring < 3; ++ring)
        runTask(store->inboxWatches().answerRing(QStringLiteral("a"), inbox), 60s);
    EXPECT_EQ(fetches(), before);
    EXPECT_EQ(store->folderSyncState().status().value(QStringLiteral("a")), said);
}

TEST_F(SilentServerTest, EachUnansweredFetchCountsSoTheFirstFailedListingSaysItAndThePauseGrows)
{
    const ImapScriptedServer::Handler silent = [](ImapScriptedServer::Session &, const QByteArray &, const QByteArray &) {};
    script.handlers["FETCH"] = silent;
    script.handlers["UID FETCH"] = silent;
    const auto status = [&] { return store->folderSyncState().status().value(QStringLiteral("a")); };
    const auto pause = [&] {
        const auto until = store->loadTrouble().pausedUntil(inbox);
        return until ? *until - store->loadTrouble().passing().value(inbox).last : ContinuousClock::duration{0};
    };

    // One listing, as a ring asks it: the session's tries each count.
    EXPECT_FALSE(runTask(store->folderListing().reload(inbox, true, true), 60s));
    // The batch and the few single messages the session tries before it gives up.
    EXPECT_LE(fetches(), 4) << "FETCHes left unanswered before it was said";
    EXPECT_TRUE(status().message.contains(QStringLiteral("stopped answering"))) << status().message.toStdString();
    const auto first = pause();
    EXPECT_GT(first, ContinuousClock::duration{0});

    // Failing again, the folder is left alone longer.
    EXPECT_FALSE(runTask(store->folderListing().reload(inbox, true, true), 60s));
    EXPECT_GT(pause(), first);
}

// Listings that don't wait for the store's pause (one asked while another
// ran, a ring held while our changes landed, the watch back on its server)
// send the silent folder no FETCH either while the session's pause lasts.
TEST_F(SilentServerTest, ListingsOfAFolderLeftSilentWaitOutThePauseWhoeverAsks)
{
    const ImapScriptedServer::Handler silent = [](ImapScriptedServer::Session &, const QByteArray &, const QByteArray &) {};
    script.handlers["FETCH"] = silent;
    script.handlers["UID FETCH"] = silent;
    EXPECT_FALSE(runTask(store->folderListing().reload(inbox, true, true), 60s));
    const int asked = fetches();
    EXPECT_LE(asked, 4);
    ASSERT_TRUE(store->loadTrouble().pausedUntil(inbox));
    EXPECT_FALSE(runTask(store->folderListing().reload(inbox, false, true), 60s));
    EXPECT_FALSE(runTask(store->folderListing().listOnceBack(inbox), 60s));
    EXPECT_EQ(fetches(), asked);
}

} // namespace
