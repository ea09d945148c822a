// An inbox whose newest page is all unread, with one old unread message far
// below it, over the real Dovecot: the unread catch-up takes that message
// in, and older mail still comes a page at a time below the listed window,
// with the server's total standing, also after a restart.

#include "DovecotFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FolderWide.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/OlderMail.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

constexpr int inboxSize = 200;

class UnreadInboxDovecotTest : public WithDovecot<> {
protected:
    void SetUp() override
    {
        WithDovecot::SetUp();
        if (HasFatalFailure())
            return;
        prefs->setSmartInbox(false);
    }
    void start()
    {
        store.reset();
        makeStore(true);
        const MailAccount account = makeAccount(QStringLiteral("a"), user + QStringLiteral("@example.org"));
        prefs->setMailAccounts({account});
        store->directoryChanges().setAccounts({account});
        store->directoryChanges().setFolders({makeFolder(inbox, QStringLiteral("a"), MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        store->sessions().put(QStringLiteral("a"), session);
    }
    bool holds(quint32 uid) const { return store->message(inbox + QStringLiteral("|%1").arg(uid)).has_value(); }
    qint64 total() const { return store->folderSyncState().totals().value(inbox, -1); }

    const QString inbox = QStringLiteral("a/INBOX");
    QString user;
    std::shared_ptr<ImapMailSession> session;
};

TEST_F(UnreadInboxDovecotTest, OlderMailComesBelowTheListedWindowNotBelowTheUnreadTakenInFromFarBelow)
{
    // UID 1 and the newest 100 unread; 2..100 read and starred, kept in
    // view whatever their age once they are stored.
    QList<QByteArray> mail;
    for (int i = 1; i <= inboxSize; ++i)
        mail.append(plainMessage("mail " + QByteArray::number(i), "inbox." + QByteArray::number(i) + "@example.org"));
    const DovecotAccount a = dovecotUser(QStringLiteral("unread"), mail);
    ASSERT_EQ(a.uids.size(), inboxSize);
    ASSERT_EQ(a.uids.last(), quint32(inboxSize));
    runTask(a.client->main()->select(QStringLiteral("INBOX")));
    runTask(a.client->main()->store(imap::MessageIdentifierSet::uidRange(2, 100), imap::ImapStoreMode::Add,
                                    imap::ImapFlags{imap::ImapFlag::seen(), imap::ImapFlag::flagged()}));
    user = a.user;
    session = a.session;
    start();

    // The newest page, and the catch-up of the unread mail below it.
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    EXPECT_TRUE(holds(200));
    // The window, not what is held: the catch-up may take 150 in already.
    const auto window = store->folderSyncState().listedWindow(inbox);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->top, quint32(inboxSize));
    EXPECT_GT(window->floor, 150u);
    ASSERT_TRUE(waitUntil([&] { return holds(1) && holds(101); }, 20s));
    EXPECT_EQ(total(), inboxSize);

    // Older pages start below the newest page: the unread ones stored
    // already move the start on, the next page brings the read ones.
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_EQ(total(), inboxSize);
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_TRUE(holds(51));
    EXPECT_FALSE(holds(50));
    EXPECT_EQ(total(), inboxSize);
    EXPECT_FALSE(store->folderSyncState().olderBottomReached(inbox));

    // After a restart the walk goes on from where it reached, before any
    // listing, and the total is the server's.
    store->saveToCache();
    cache->waitForQueue();
    start();
    runTask(store->restore());
    ASSERT_TRUE(holds(51));
    EXPECT_EQ(total(), inboxSize);
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_TRUE(holds(2));
    EXPECT_EQ(total(), inboxSize);

    // The bottom: nothing below 1 ends the list, the total still the server's.
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_TRUE(store->folderSyncState().olderBottomReached(inbox));
    EXPECT_EQ(total(), inboxSize);
    EXPECT_EQ(store->storedMessages().inFolder(inbox).size(), std::size_t(inboxSize));
}

// Mark All as Read of All Inboxes with the Smart Inbox on, and its Undo:
// the sidebar's count follows the server's, none and then the two again.
TEST_F(UnreadInboxDovecotTest, MarkingAllInboxesReadAndUndoingItCountsWhatTheServerHolds)
{
    QList<QByteArray> mail;
    for (int i = 1; i <= 80; ++i)
        mail.append(plainMessage("mail " + QByteArray::number(i), "count." + QByteArray::number(i) + "@example.org"));
    const DovecotAccount a = dovecotUser(QStringLiteral("counts"), mail);
    runTask(a.client->main()->select(QStringLiteral("INBOX")));
    runTask(a.client->main()->store(imap::MessageIdentifierSet::uidRange(1, 78), imap::ImapStoreMode::Add,
                                    imap::ImapFlags{imap::ImapFlag::seen()}));
    user = a.user;
    session = a.session;
    prefs->setSmartInbox(true);
    start();
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    const Mailbox all = Mailbox::allInboxes();
    MailboxCounts &counts = store->mailboxCounts();
    ASSERT_TRUE(waitUntil([&] { return counts.unreadCount(all) == 2; })) << counts.unreadCount(all);

    runTask(store->folderWide().markAllRead(all));
    EXPECT_EQ(counts.unreadCount(all), 0);
    EXPECT_EQ(counts.unreadCount(Mailbox::folder(inbox)), 0);
    EXPECT_FALSE(counts.mailboxBadge(all, false));
    // The watch lists the inbox again when the server tells of the flags.
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    EXPECT_EQ(counts.unreadCount(all), 0);

    store->writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return (*store->message(inbox + "|79"))->isUnread && (*store->message(inbox + "|80"))->isUnread; }));
    EXPECT_EQ(counts.unreadCount(all), 2);
    EXPECT_EQ(counts.unreadCount(Mailbox::folder(inbox)), 2);
    EXPECT_EQ(counts.mailboxBadge(all, false), QStringLiteral("2"));
    ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    EXPECT_EQ(counts.unreadCount(all), 2);
}

} // namespace
} // namespace qb::test
