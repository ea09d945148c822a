// Loading older mail end to end: the store over the IMAP session against
// the real Dovecot.

#include "StoreFixture.h"

#include "mail/imap/SessionTestSupport.h"

using namespace qb;
using namespace qb::test;

namespace {

class OlderMailImapTest : public StoreTest {
protected:
    DovecotServer &dovecot = DovecotServer::shared();
};

// Unread mail kept below the window makes the page under it one of stored
// messages only; loading goes on below it until the server has no more.
TEST_F(OlderMailImapTest, WalksDownPastAPageOfStoredMessagesToTheFirstMessage)
{
    if (!dovecot.isRunning())
        GTEST_FAIL() << "Dovecot did not start: " << dovecot.error().toStdString();
    const QString user = dovecot.addUser(QStringLiteral("older"));
    auto client = otherClient(dovecot, user);
    QList<QByteArray> messages;
    for (int i = 1; i <= 40; ++i)
        messages.append(plainMessage("Note " + QByteArray::number(i), "note" + QByteArray::number(i) + "@example.org"));
    const QList<quint32> uids = appendAll(*client, QStringLiteral("INBOX"), messages);
    ASSERT_EQ(uids.size(), 40);
    auto session = openSession(dovecot, user);
    // Read: 1-20 and 31-40; unread: 21-30.
    runTask(session->setSeen(true, uids.mid(0, 20) + uids.mid(30, 10), QStringLiteral("INBOX")));

    prefs->setMailAccounts({makeAccount(QStringLiteral("a"), user + QStringLiteral("@example.org"))});
    makeStore();
    store->setAccounts(prefs->mailAccounts());
    store->setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox,
                                  QStringLiteral("INBOX"))});
    store->setSession(QStringLiteral("a"), session);
    store->recentPageSize = 10;
    const QString inbox = QStringLiteral("a/INBOX");
    ASSERT_TRUE(runTask(store->reload(inbox)));
    EXPECT_EQ(store->totals().value(inbox), 40);
    // The newest page, then the unread mail below it: the count refresh may
    // already be taking that in; either way it comes.
    runTask(store->takeInUnread(*store->folder(inbox), 10));
    ASSERT_TRUE(waitUntil([&] { return store->loadedInFolder(inbox).total == 20; }, 10s));

    // The page below the window (31) is 21-30: stored already.
    EXPECT_TRUE(runTask(store->loadOlder(inbox, 10, false)));
    EXPECT_EQ(store->loadedInFolder(inbox).total, 20);
    EXPECT_EQ(store->totals().value(inbox), 40);
    EXPECT_TRUE(runTask(store->loadOlder(inbox, 10, false)));
    EXPECT_EQ(store->loadedInFolder(inbox).total, 30);
    runTask(store->extendList(Mailbox::folder(inbox)));
    EXPECT_EQ(store->loadedInFolder(inbox).total, 40);
    const auto first = store->message(inbox + QLatin1Char('|') + QString::number(uids.first()));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)->subject, QStringLiteral("Note 1"));
    EXPECT_FALSE((*first)->isUnread);
    EXPECT_FALSE((*first)->snippet.isEmpty());
    // Nothing older: the end of the list stops asking.
    EXPECT_FALSE(runTask(store->loadOlder(inbox, 10, false)));
    EXPECT_EQ(store->totals().value(inbox), 40);
    runTask(session->close());
}

} // namespace
