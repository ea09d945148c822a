// The folder reload end to end: the store lists a real Dovecot mailbox
// through the IMAP session, a second client changes it, and the next reload
// takes the changes by the incremental road.

#include "DovecotFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/AccountSessions.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

class ReloadImapTest : public WithDovecot<> {};

TEST_F(ReloadImapTest, AReloadAfterAnotherClientsChangesTakesThemIncrementally)
{
    makeStore(true);
    standardAccounts();
    MailStore &s = *store;
    // The standard account "a" on a Dovecot user of its own.
    const DovecotAccount a = dovecotUser(QStringLiteral("reload"),
                                         {plainMessage("one", "one@example.org"), plainMessage("two", "two@example.org"),
                                          plainMessage("three", "three@example.org")});
    const QList<quint32> &uids = a.uids;
    const auto &client = a.client;
    const auto &session = a.session;
    s.sessions().put("a", session);

    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX", false, true)));
    const auto idOf = [](quint32 uid) { return QStringLiteral("a/INBOX|%1").arg(uid); };
    ASSERT_TRUE(s.message(idOf(uids[0])));
    EXPECT_EQ(s.message(idOf(uids[1])).value()->subject, "two");
    EXPECT_TRUE(s.message(idOf(uids[0])).value()->isUnread);
    ASSERT_TRUE(s.folderSyncState().uidValidity("a/INBOX"));
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 3);

    // Elsewhere: the first is read and starred, the second deleted, a fourth arrives.
    runTask(client->main()->select(QStringLiteral("INBOX")));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[0]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::flagged(), imap::ImapFlag::seen()}));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[1]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::deleted()}));
    runTask(client->main()->uidExpunge(imap::MessageIdentifierSet::uids({uids[1]})));
    const auto added = appendAll(*client, QStringLiteral("INBOX"), {plainMessage("four", "four@example.org")});

    const qint64 listedBefore = usageOf(*session, QStringLiteral("recentMessages(in:limit:)"));
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX", false, true)));
    EXPECT_EQ(usageOf(*session, QStringLiteral("recentMessages(in:limit:)")), listedBefore);   // no fresh listing
    EXPECT_GE(usageOf(*session, QStringLiteral("changes(in:since:known:uidValidity:modSeq:limit:)")), 1);
    const MailMessage first = *s.message(idOf(uids[0]));
    EXPECT_FALSE(first->isUnread);
    EXPECT_TRUE(first->isFlagged);
    EXPECT_FALSE(s.message(idOf(uids[1])));
    ASSERT_TRUE(s.message(idOf(added[0])));
    EXPECT_EQ(s.message(idOf(added[0])).value()->subject, "four");
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 3);
    // The first listing set the new-mail mark, so the arrival counts as new mail.
    EXPECT_EQ(s.folderListing().newMailMarks().at("a/INBOX").highestUID, added[0]);
}
