// Loading older mail end to end: the store over the IMAP session against
// the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

namespace {

class OlderMailImapTest : public WithDovecot<> {
protected:
    // The account's INBOX as the store's inbox, its newest page `pageSize` messages; its id.
    QString useInbox(int pageSize)
    {
        store->directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox,
                                      QStringLiteral("INBOX"))});
        StoreTuning tuning = store->tuning();
        tuning.recentPageSize = pageSize;
        store->setTuning(tuning);
        return QStringLiteral("a/INBOX");
    }
};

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
    const QString inbox = useInbox(10);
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

// With the Smart Inbox on, the walk down the inbox stores each page with
// what the list shows and asks the list header fields after it: a
// newsletter is never in Primary meanwhile, and once they are in every
// message is where its fields say.
TEST_F(OlderMailImapTest, AWalkWithTheSmartInboxShowsNoNewsletterInPrimaryAndSortsEachOnceItsFieldsCome)
{
    prefs->setSmartInbox(true);
    QList<QByteArray> messages;
    for (int i = 1; i <= 30; ++i) {
        const QByteArray n = QByteArray::number(i);
        messages.append(i % 3 == 0 ? plainMessage("News " + n, "news" + n + "@example.org", "Offers.\r\n",
                                                  "List-Unsubscribe: <https://news.example.com/leave>\r\n")
                                   : plainMessage("Note " + n, "note" + n + "@example.org"));
    }
    makeStore();
    const DovecotAccount a = dovecotAccount(QStringLiteral("a"), QStringLiteral("smartwalk"), messages);
    ASSERT_EQ(a.uids.size(), 30);
    const QString inbox = useInbox(5);
    const Mailbox box = Mailbox::folder(inbox);
    const auto inCategory = [&](MailCategory c, QStringView prefix) {
        qsizetype n = 0;
        for (const MailMessage &m : store->lists().orderedInCategory(box, c))
            n += QString(m->subject).startsWith(prefix) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    EXPECT_EQ(inCategory(MailCategory::primary, u"News"), 0);
    int pages = 0;
    while (runTask(store->olderMail().loadOlder(inbox, 5, true))) {
        ++pages;
        EXPECT_EQ(inCategory(MailCategory::primary, u"News"), 0) << pages;
    }
    EXPECT_EQ(store->mailboxCounts().loadedInFolder(inbox).total, 30);
    ASSERT_TRUE(waitUntil([&] {
        for (const MailMessage &m : store->lists().orderedMessages(box))
            if (!m->traits)
                return false;
        return store->lists().orderedMessages(box).size() == 30;
    }, 20s));
    EXPECT_EQ(inCategory(MailCategory::primary, u"News"), 0);
    EXPECT_EQ(inCategory(MailCategory::promotions, u"News"), 10);
    EXPECT_EQ(inCategory(MailCategory::primary, u"Note"), 20);
}

} // namespace
