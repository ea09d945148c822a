// The store against Dovecot behind a port that can be shut: started while
// the server can't be reached, it signs in within seconds once it can, and
// sends the changes kept meanwhile; a server that hangs up is not said to be
// the computer's trouble.

#include "DovecotFixture.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/ListState.h"
#include "mail/store/ReadState.h"
#include "support/servers/TcpForwarder.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

using namespace std::chrono_literals;

class ReconnectDovecotTest : public WithDovecot<> {
protected:
    // The store of account "d", reached through the forwarder, over the database.
    MailStore &storeThroughForwarder()
    {
        MailStore &s = makeStore(true);
        auto service = std::make_shared<ImapMailService>();
        service->timeout = 10s;
        service->makers.imap = ImapMailSession::maker();
        s.sessions().setService(service);
        return s;
    }
    // Account "d" of the Dovecot user, reached through a forwarder of its own.
    MailAccount accountBehindForwarder(const DovecotAccount &a)
    {
        user = a.user;
        port = std::make_unique<TcpForwarder>(dovecot.tlsPort());
        EXPECT_TRUE(port->open());
        MailAccount account = makeAccount("d", user + QStringLiteral("@example.org"));
        account.server = {dovecot.host(), port->port(), MailAccount::Security::tls, user};
        prefs->setMailAccounts({account});
        runTask(secrets->write(DovecotServer::password(user), SecretStore::accountPasswordName("d")));
        return account;
    }
    MailStore::AccountStatus statusOf(const QString &id) const
    {
        return store->folderSyncState().status().value(id);
    }

    QString user;
    std::unique_ptr<TcpForwarder> port;
};

TEST_F(ReconnectDovecotTest, AStoreStartedWhileItsServerIsAwaySignsInWithinSecondsOfItsReturnAndSendsWhatWasKept)
{
    const DovecotAccount a = dovecotUser(QStringLiteral("away"), {plainMessage("Kept unread", "kept@example.org")});
    const MailAccount account = accountBehindForwarder(a);
    ASSERT_FALSE(HasFailure());

    // A first run lists the inbox, then quits.
    storeThroughForwarder();
    runTask(store->restore());
    runTask(store->sessions().connect(account), 30s);
    ASSERT_EQ(statusOf("d").kind, MailStore::AccountStatus::Kind::ready) << statusOf("d").message.toStdString();
    QString id;
    store->storedMessages().forEach([&](MailStore::Slot, const MailMessage &m) {
        if (m->subject == QStringLiteral("Kept unread"))
            id = m.id();
    });
    ASSERT_FALSE(id.isEmpty());
    store->saveToCache();
    store.reset();
    cache.reset();

    // The next run starts while the server hangs up on every connection,
    // and the message is read meanwhile.
    port->close();
    ASSERT_TRUE(port->open(TcpForwarder::Mode::hangUp));
    storeThroughForwarder();
    runTask(store->restore());
    ASSERT_TRUE(store->message(id)) << "not restored";
    store->listState().setGroupsConversations(false);
    runTask(store->reads().setUnread(false, {id}, false));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    runTask(store->start(), 30s);
    ASSERT_EQ(statusOf("d").kind, MailStore::AccountStatus::Kind::failed);
    // The server closing the connection is the server's doing.
    EXPECT_FALSE(statusOf("d").message.contains(QStringLiteral("offline"))) << statusOf("d").message.toStdString();

    // Tried again on a short, growing timer while it hangs up.
    const int before = port->accepted();
    EXPECT_TRUE(waitUntil([&] { return port->accepted() >= before + 2; }, 10s)) << port->accepted() - before;

    // Back: signed in within seconds, and the kept change goes up.
    ASSERT_TRUE(port->open(TcpForwarder::Mode::forward));
    EXPECT_TRUE(waitUntil([&] { return statusOf("d").kind == MailStore::AccountStatus::Kind::ready; }, 20s))
        << statusOf("d").message.toStdString();
    EXPECT_TRUE(waitUntil([&] { return store->keptWriteQueue().writes().isEmpty(); }, 20s));
    const auto readThere = [&] {
        for (const RemoteMessage &r : runTask(a.session->recentMessages(QStringLiteral("INBOX"), 10)).messages)
            if (r.uid == a.uids.first())
                return !r.isUnread;
        return false;
    };
    EXPECT_TRUE(readThere());
}

// The server hangs up on every connection while the account runs (a proxy
// that drops, a restart): the watch that lost it has the inbox listed, and
// the failed listings say it as a start does. A move made meanwhile is still
// between its tries when the server is back; it goes once the watch is back,
// not at the end of its pause (an hour here, so nothing else could send it).
TEST_F(ReconnectDovecotTest, AServerThatHangsUpWhileTheAccountRunsIsSaidAndAMoveMadeMeanwhileGoesOnceItIsBack)
{
    const DovecotAccount a = dovecotUser(QStringLiteral("hangs"), {plainMessage("Archived while away", "away@example.org")});
    const MailAccount account = accountBehindForwarder(a);
    ASSERT_FALSE(HasFailure());
    storeThroughForwarder();
    StoreTuning tuning = store->tuning();
    tuning.keptWriteDelays = {std::chrono::seconds(3600)};
    store->setTuning(tuning);
    store->writes().writePacer().persistDelays = {std::chrono::hours(1)};
    store->listState().setGroupsConversations(false);
    runTask(store->restore());
    runTask(store->sessions().connect(account), 30s);
    ASSERT_EQ(statusOf("d").kind, MailStore::AccountStatus::Kind::ready) << statusOf("d").message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return store->inboxWatches().watching().contains(QStringLiteral("d")); }));
    QString id;
    store->storedMessages().forEach([&](MailStore::Slot, const MailMessage &m) {
        if (m->subject == QStringLiteral("Archived while away"))
            id = m.id();
    });
    ASSERT_FALSE(id.isEmpty());

    port->close();
    ASSERT_TRUE(port->open(TcpForwarder::Mode::hangUp));
    EXPECT_TRUE(waitUntil([&] { return statusOf("d").kind == MailStore::AccountStatus::Kind::failed; }))
        << "nothing said while the server hangs up";
    EXPECT_TRUE(statusOf("d").message.contains(QStringLiteral("closed the connection on port")))
        << statusOf("d").message.toStdString();
    const QStringList archived{id};
    const TaskHandle archiving = TaskHandle::spawn([this, archived](CancellationToken) -> QCoro::Task<void> {
        co_await store->moves().archive(archived);
    });
    LogCapture log;
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("again in 3600 s")) >= 1; }));

    ASSERT_TRUE(port->open(TcpForwarder::Mode::forward));
    const auto inArchive = [&] {
        for (const RemoteMessage &r : runTask(a.session->recentMessages(QStringLiteral("Archive"), 10)).messages)
            if (r.subject == QStringLiteral("Archived while away"))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return archiving.isFinished() && inArchive(); })) << "the move waits for its pause";
    EXPECT_TRUE(waitUntil([&] { return statusOf("d").kind == MailStore::AccountStatus::Kind::ready; }))
        << statusOf("d").message.toStdString();
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

} // namespace
