// The store follows a folder's changes made by another client, end to end
// through the IMAP session against the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/DirectoryChanges.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class FolderChangesDovecotTest : public WithDovecot<> {};

TEST_F(FolderChangesDovecotTest, NewFlaggedAndExpungedMessagesReachTheStoreThroughChanges)
{
    QList<QByteArray> notes;
    for (int i = 1; i <= 4; ++i)
        notes.append(plainMessage("note " + QByteArray::number(i), "note" + QByteArray::number(i) + "@example.org"));
    MailStore &s = makeStore();
    const DovecotAccount a = dovecotAccount("a", QStringLiteral("storechanges"), notes);
    const QList<quint32> &uids = a.uids;
    const auto &client = a.client;
    const auto &session = a.session;
    s.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"))});

    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    ASSERT_EQ(s.mailboxCounts().loadedInFolder("a/INBOX").total, 4);
    // A stored message's id is its folder's id, a bar and its UID. The UIDs come from the server,
    // so they are not assumed to run from 1.
    const QString id0 = QStringLiteral("a/INBOX|%1").arg(uids[0]);
    const QString id2 = QStringLiteral("a/INBOX|%1").arg(uids[2]);
    EXPECT_TRUE(s.message(id0).value()->isUnread);
    // The first reload lists afresh and has already counted here, so the check further down
    // compares with this number and not with zero.
    const qint64 recentAsked = usageOf(*session, QStringLiteral("recentMessages(in:limit:)"));

    // The flag and expunge commands act on the mailbox selected on their connection, so the other
    // client must select the inbox first.
    runTask(client->main()->select(QStringLiteral("INBOX")));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[0]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::seen(), imap::ImapFlag::flagged()}));
    // UID EXPUNGE removes only messages that already carry \Deleted, so the flag has to be stored
    // before it.
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[2]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::deleted()}));
    runTask(client->main()->uidExpunge(imap::MessageIdentifierSet::uids({uids[2]})));
    const auto added = appendAll(*client, QStringLiteral("INBOX"), {plainMessage("late", "late@example.org")});

    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_EQ(usageOf(*session, QStringLiteral("changes(in:since:known:uidValidity:modSeq:limit:)")), 1);
    EXPECT_EQ(usageOf(*session, QStringLiteral("recentMessages(in:limit:)")), recentAsked);   // no fresh listing
    // One message left and one came: 4 - 1 + 1 is 4 again. The total alone would look the same had
    // nothing been merged, so the checks that follow go by id.
    EXPECT_EQ(s.mailboxCounts().loadedInFolder("a/INBOX").total, 4);
    EXPECT_FALSE(s.message(id2));
    EXPECT_FALSE(s.message(id0).value()->isUnread);
    EXPECT_TRUE(s.message(id0).value()->isFlagged);
    const auto late = s.message(QStringLiteral("a/INBOX|%1").arg(added.first()));
    ASSERT_TRUE(late);
    EXPECT_EQ(late.value()->subject, "late");
    // This is the total kept with the folder's sync state, apart from the count of loaded messages
    // above.
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 4);
}

} // namespace
