// An account connected through the real mail service and IMAP session
// against Dovecot: mail a second client appends reaches the store through
// the inbox watch (IDLE).

#include "DovecotFixture.h"
#include "WatchFixture.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class DovecotWatchTest : public WithDovecot<> {};

// Finds a stored message by its exact subject, or gives nothing. The walk doesn't stop at a hit,
// so the last of several equal subjects wins; the tests use a different subject for each mail.
std::optional<MailMessage> withSubject(const MailStore &store, const QString &subject)
{
    std::optional<MailMessage> found;
    store.storedMessages().forEach([&](MailStore::Slot, const MailMessage &m) {
        if (m->subject == subject)
            found = m;
    });
    return found;
}

TEST_F(DovecotWatchTest, MailAppendedByAnotherClientArrivesThroughTheInboxWatch)
{
    const QString user = dovecot.addUser("watch");
    // A second connection for the same user, apart from the store, so that new mail comes from
    // outside.
    auto other = otherClient(dovecot, user);
    // Appended before the store connects, so this one has to arrive by the first listing and not
    // by the watch.
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("Before", "before@example.org")});

    MailAccount account = makeAccount("d", user + QStringLiteral("@example.org"));
    account.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
    prefs->setMailAccounts({account});
    MailStore &s = makeStore();
    auto service = std::make_shared<ImapMailService>();
    service->timeout = std::chrono::seconds(10);
    service->makers.imap = ImapMailSession::maker();
    s.sessions().setService(service);
    // connect is given the account alone, so the password must already be in the secret store
    // under the account's name.
    runTask(secrets->write(DovecotServer::password(user), SecretStore::accountPasswordName("d")));

    runTask(s.sessions().connect(account), std::chrono::seconds(30));
    ASSERT_EQ(s.folderSyncState().status().value("d").kind, MailStore::AccountStatus::Kind::ready) << s.folderSyncState().status().value("d").message.toStdString();
    EXPECT_TRUE(withSubject(s, "Before"));
    // The watch has to stand before the next mail is appended. Otherwise a listing made while
    // connecting could bring it in, and the test would show nothing about the watch.
    ASSERT_TRUE(waitUntil([&] { return s.inboxWatches().watching().contains("d"); }, std::chrono::seconds(10)));

    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("Through the watch", "watch@example.org")});
    ASSERT_TRUE(waitUntil([&] { return withSubject(s, "Through the watch").has_value(); }, std::chrono::seconds(20)));
    // The inbox is noted as having rung, which shows that the watch itself heard of the mail.
    EXPECT_TRUE(s.inboxWatches().rangAt().contains(s.directory().roleFolder(MailFolder::Role::inbox, "d")->id()));

    // Going away ends the watch; the store comes back and watches again.
    s.inboxWatches().goAway();
    // The order is that of a machine going to sleep and waking: the watches end first, then the
    // sessions are reset, and only once away is taken back does resume run.
    runTask(s.sessions().resetAll());
    s.inboxWatches().setAway(false);
    runTask(s.inboxWatches().resume(), std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return s.inboxWatches().watching().contains("d"); }, std::chrono::seconds(10)));
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("After waking", "wake@example.org")});
    EXPECT_TRUE(waitUntil([&] { return withSubject(s, "After waking").has_value(); }, std::chrono::seconds(20)));
    runTask(s.accountChanges().removeAccount("d"));
}

// Connections the server holds open for `user`, as `doveadm who` lists them.
int connectionsOf(const DovecotServer &dovecot, const QString &user)
{
    // A failed command gives -1 and not 0, so it can't pass for a user without connections in
    // either check below.
    QByteArray out;
    if (dovecot.doveadm({QStringLiteral("who"), QStringLiteral("-1"), user}, &out) != 0)
        return -1;
    int count = 0;
    // The space after the name keeps a longer name with the same beginning from being counted:
    // "watch" would otherwise match the lines of "watchend". It also passes over lines that aren't
    // about this user.
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(user.toUtf8() + ' '))
            ++count;
    return count;
}

TEST_F(DovecotWatchTest, AStoreThatGoesEndsItsInboxWatchAndLeavesNoConnectionOpen)
{
    const QString user = dovecot.addUser("watchend");
    MailAccount account = makeAccount("d", user + QStringLiteral("@example.org"));
    account.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
    prefs->setMailAccounts({account});
    MailStore &s = makeStore();
    auto service = std::make_shared<ImapMailService>();
    service->timeout = std::chrono::seconds(10);
    service->makers.imap = ImapMailSession::maker();
    s.sessions().setService(service);
    runTask(secrets->write(DovecotServer::password(user), SecretStore::accountPasswordName("d")));
    runTask(s.sessions().connect(account), std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return s.inboxWatches().watching().contains("d"); }, std::chrono::seconds(10)));
    // Without a connection seen here, the zero awaited at the end would prove nothing.
    ASSERT_GE(connectionsOf(dovecot, user), 1) << "doveadm who lists nobody";

    // Destroys the store while its watch is running. The reference s is dangling from here on, so
    // what follows asks only the server.
    store.reset();
    // The watch's IDLE connection would otherwise stay open, and reconnect, for good.
    EXPECT_TRUE(waitUntil([&] { return connectionsOf(dovecot, user) == 0; }, std::chrono::seconds(20)))
        << connectionsOf(dovecot, user) << " connections left";
}

} // namespace
