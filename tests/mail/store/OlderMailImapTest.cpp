// Loading older mail end to end: the store over the IMAP session against
// the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

using namespace qb;
using namespace qb::test;

namespace {

class OlderMailImapTest : public WithDovecot<> {};

// Unread mail kept below the window makes the page under it one of stored
// messages only; loading goes on below it until the server has no more.
TEST_F(OlderMailImapTest, WalksDownPastAPageOfStoredMessagesToTheFirstMessage)
{
    QList<QByteArray> messages;
    for (int i = 1; i <= 40; ++i)
        messages.append(plainMessage("Note " + QByteArray::number(i), "note" + QByteArray::number(i) + "@example.org"));
    makeStore();
    const DovecotAccount a = dovecotAccount(QStringLiteral("a"), QStringLiteral("older"), messages);
    const QList<quint32> &uids = a.uids;
    ASSERT_EQ(uids.size(), 40);
    // Read: 1-20 and 31-40; unread: 21-30.
    runTask(a.session->setSeen(true, uids.mid(0, 20) + uids.mid(30, 10), QStringLiteral("INBOX")));
    store->directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox,
                                  QStringLiteral("INBOX"))});
    StoreTuning tuning = store->tuning();
    tuning.recentPageSize = 10;
    store->setTuning(tuning);
    const QString inbox = QStringLiteral("a/INBOX");
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 40);
    // The newest page, then the unread mail below it: the count refresh may
    // already be taking that in; either way it comes.
    runTask(store->serverCounts().takeInUnread(*store->directory().folder(inbox), 10));
    ASSERT_TRUE(waitUntil([&] { return store->mailboxCounts().loadedInFolder(inbox).total == 20; }, 10s));

    // The page below the window (31) is 21-30: stored already.
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 10, false)));
    EXPECT_EQ(store->mailboxCounts().loadedInFolder(inbox).total, 20);
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 40);
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 10, false)));
    EXPECT_EQ(store->mailboxCounts().loadedInFolder(inbox).total, 30);
    runTask(store->olderMail().extendList(Mailbox::folder(inbox)));
    EXPECT_EQ(store->mailboxCounts().loadedInFolder(inbox).total, 40);
    const auto first = store->message(inbox + QLatin1Char('|') + QString::number(uids.first()));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)->subject, QStringLiteral("Note 1"));
    EXPECT_FALSE((*first)->isUnread);
    EXPECT_FALSE((*first)->snippet.isEmpty());
    // Nothing older: the end of the list stops asking.
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 10, false)));
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 40);
}

} // namespace
