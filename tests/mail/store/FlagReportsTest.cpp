// Another client's change of a message whose flags the store wrote moments
// ago: told by a listing asked after the server answered our write (here
// the one a scripted IMAP server's untagged FETCH starts through the
// store's watch), it shows once the write's trust ends, unless a later
// listing showed our write again.

#include "ServerLikeSession.h"
#include "mail/imap/KeptFolders.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FolderWide.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

const QString inbox = QStringLiteral("a/INBOX");

class FlagReportsTest : public StoreTest {
protected:
    MailStore &inboxStore()
    {
        prefs->setSmartInbox(false);
        MailStore &s = makeStore();
        s.directoryChanges().setAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"))});
        s.directoryChanges().setFolders(
            {makeFolder(inbox, QStringLiteral("a"), MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        s.listState().setGroupsConversations(false);
        StoreTuning tuning = s.tuning();
        tuning.flagRingPause = 0;
        s.setTuning(tuning);
        return s;
    }
    bool unread(const QString &id) const { return store->message(id) && (*store->message(id))->isUnread; }
};

TEST_F(FlagReportsTest, AnotherClientsReadToldAfterOurUnreadWasAnsweredShowsWhenTheTrustEnds)
{
    ImapScriptedServer script;
    script.capabilities = "IMAP4rev1 LITERAL+ IDLE UIDPLUS MOVE ID ENABLE";
    KeptFolders server(script);
    for (quint32 uid = 1; uid <= 2; ++uid)
        server.folders["INBOX"].messages[uid] = {"<m" + QByteArray::number(uid) + "@example.org>", {"\\Seen"}};
    server.folders["INBOX"].uidNext = 3;
    MailStore &s = inboxStore();
    ImapSessionParts p;
    p.username = QStringLiteral("u");
    p.host = QStringLiteral("127.0.0.1");
    p.signIn = MailSignIn::withPassword(QStringLiteral("p"));
    p.hasSignedIn = true;
    p.settings.host = QStringLiteral("127.0.0.1");
    p.settings.port = script.port();
    p.settings.trustedCertificates = {ImapTestCertificate::get().certificate};
    p.settings.commandTimeout = 5s;
    p.settings.connectTimeout = 2s;
    p.usage = std::make_shared<MailUsage>();
    auto session = ImapMailSession::create(std::move(p));
    runTask(session->connectAndSignIn());
    runTask(s.sessions().adopt(session, std::nullopt, QStringLiteral("a")));
    auto ahead = std::make_shared<std::chrono::seconds>(0);
    s.flagWrites().clock = [ahead] { return ContinuousClock::now() + *ahead; };
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    const QString id = inbox + QStringLiteral("|1");
    ASSERT_FALSE(unread(id));

    // Marked unread here, and the server answered it.
    runTask(s.reads().setUnread(true, {id}, false));
    ASSERT_FALSE(server.folders["INBOX"].messages[1].flags.contains("\\Seen"));
    ASSERT_TRUE(s.flagWrites().recent().contains(id));

    // Another client reads it, and the store's watch hears of it: the
    // listing that follows shows it read.
    runTask(s.inboxWatches().watchInbox(QStringLiteral("a")));
    ASSERT_TRUE(waitUntil([&] { return server.tellIdling({}) > 0; }, 20s));
    server.folders["INBOX"].messages[1].flags.insert("\\Seen");
    ASSERT_EQ(server.tellIdling("* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n"), 1);
    ASSERT_TRUE(waitUntil([&] { return s.flagWrites().recent().value(id).reportedUnread == false; }, 20s))
        << "no listing after the server's report";
    // Ours is trusted for its time; after it the server's read shows.
    EXPECT_TRUE(unread(id));
    *ahead = std::chrono::seconds(31);
    s.flagWrites().handOverReports();
    EXPECT_FALSE(unread(id)) << "the other client's read never showed";
    EXPECT_FALSE(unread(inbox + QStringLiteral("|2")));
    s.inboxWatches().stopWatching(QStringLiteral("a"));
    runTask(session->close());
}

TEST_F(FlagReportsTest, AChangeListedOverOurTrustedWriteShowsWhenTheTrustEndsUnlessListedUndone)
{
    MailStore &s = inboxStore();
    auto session = std::make_shared<ServerLikeSession>();
    session->fill(QStringLiteral("INBOX"), 3);
    for (auto &[uid, r] : session->boxes[QStringLiteral("INBOX")].messages)
        r.isUnread = false;
    s.sessions().put(QStringLiteral("a"), session);
    s.folderSyncState().setStatus(QStringLiteral("a"), store::AccountStatus::ready());
    auto ahead = std::make_shared<std::chrono::seconds>(0);
    s.flagWrites().clock = [ahead] { return ContinuousClock::now() + *ahead; };
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    const QString reread = inbox + QStringLiteral("|1");   // read again elsewhere
    const QString back = inbox + QStringLiteral("|2");     // read elsewhere, then unread again
    const QString mine = inbox + QStringLiteral("|3");     // only our mark
    runTask(s.reads().setUnread(true, {reread, back, mine}, false));
    auto &messages = session->boxes[QStringLiteral("INBOX")].messages;
    ASSERT_TRUE(messages[1].isUnread && messages[2].isUnread && messages[3].isUnread);

    messages[1].isUnread = false;
    messages[2].isUnread = false;
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    // Trusted meanwhile: the listing may not show our write yet.
    EXPECT_TRUE(unread(reread));
    EXPECT_TRUE(unread(back));
    messages[2].isUnread = true;
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));

    *ahead = std::chrono::seconds(31);
    s.flagWrites().handOverReports();
    EXPECT_FALSE(unread(reread)) << "the read told during the trust never showed";
    EXPECT_TRUE(unread(back));
    EXPECT_TRUE(unread(mine));
    EXPECT_FALSE(s.flagWrites().recent().contains(reread));
}

// Read, then unread again (the undo), then Mark All as Read: the message
// is read with the rest, whatever listing comes in the unread's trust.
TEST_F(FlagReportsTest, MarkAllAsReadRightAfterAnUnreadOfOursLeavesEveryMessageRead)
{
    MailStore &s = inboxStore();
    auto session = std::make_shared<ServerLikeSession>();
    session->fill(QStringLiteral("INBOX"), 2);
    auto &messages = session->boxes[QStringLiteral("INBOX")].messages;
    for (auto &[uid, r] : messages)
        r.isUnread = false;
    s.sessions().put(QStringLiteral("a"), session);
    s.folderSyncState().setStatus(QStringLiteral("a"), store::AccountStatus::ready());
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    const QString id = inbox + QStringLiteral("|1");
    runTask(s.reads().setUnread(true, {id}, false));
    ASSERT_TRUE(messages[1].isUnread);
    runTask(s.folderWide().markAllRead(Mailbox::folder(inbox)));
    messages[1].isUnread = false;   // as the server took the whole folder's mark
    ASSERT_FALSE(unread(id));
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    EXPECT_FALSE(unread(id)) << "our earlier unread won over Mark All as Read";
}

} // namespace
} // namespace qb::test
