// Older mail on its own, over a scripted store side and a gated session:
// one older page per folder at a time, where the next page starts, and a
// page that answered nothing below its start ends the folder's list while
// a failed one does not.

#include "QuietKeptWrites.h"
#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Wakeup.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Answers older pages from `olderOf`; a folder's question waits at its gate while one is set.
class PagedSession : public FakeSession {
public:
    QHash<QString, QList<quint32>> olderOf;                 // folder path -> UIDs it holds
    QHash<QString, std::shared_ptr<Wakeup>> gates;          // folder path -> gate
    QSet<QString> failing;                                  // folder paths
    QStringList asked;                                      // "path < uid"

    QCoro::Task<QList<RemoteMessage>> olderMessages(QString path, UID before, int limit) override
    {
        asked.append(path + QStringLiteral(" < ") + QString::number(before));
        if (const auto gate = gates.value(path))
            co_await gate->wait();
        if (failing.contains(path))
            throw MailServiceError::signInRefused(QStringLiteral("Refused"));
        QList<quint32> below;
        for (quint32 uid : olderOf.value(path))
            if (uid < before)
                below.append(uid);
        std::sort(below.begin(), below.end(), std::greater<>());
        QList<RemoteMessage> page;
        for (quint32 uid : below.mid(0, limit))
            page.append(makeRemote(uid, QStringLiteral("Message %1").arg(uid)));
        co_return page;
    }
};

// The listing's steps after a page: previews already there, no work after it.
class OlderMailOwnerTest : public StoreTest, public ListingSteps {
protected:
    StoredMessages messages;
    TableCommits commits{messages};
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    QList<MailFolder> folders;
    std::shared_ptr<PagedSession> session = std::make_shared<PagedSession>();
    StoreDirectory directory;
    ShownNotices shown{directory};
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    LoadedBodies bodies{directory, messages};
    // No folder keeps label keywords.
    BackgroundTasks background;
    MailLabels labels;
    KeywordLabels keywords{background, directory, labels, messages};
    // The traits and list headers are asked of the real counts; no write of ours unseen.
    QuietFlagWrites flags{directory, bodies.tuning};
    QSet<QString> unsyncedReads;
    QSet<QString> unlanded;
    CommitsInto finds;   // what the counts take in is dropped
    ServerCounts counts{finds,
                        StoreGround{background, directory, messages, listing, bodies.tuning, shown.owner, bodies.underway},
                        chosen.owner, CountsLocalWork{flags.owner, unsyncedReads, unlanded}, keywords, bodies.watches};
    std::unique_ptr<OlderMail> older;

    const QString inbox = QStringLiteral("a/INBOX");
    const QString archive = QStringLiteral("a/Archive");

    void SetUp() override
    {
        StoreTest::SetUp();
        folders = {makeFolder(inbox, "a", MailFolder::Role::inbox), makeFolder(archive, "a", MailFolder::Role::archive)};
        directory.setFolders(folders);
        directory.putSession("a", session);
        older = std::make_unique<OlderMail>(
            commits, StoreGround{background, directory, messages, listing, bodies.tuning, shown.owner, bodies.underway},
            chosen.owner, bodies.owner, keywords, counts, *this);
    }

    QCoro::Task<void> loadPreviewsUntimed(QList<MailMessage>, MailFolder) override { co_return; }
    QCoro::Task<void> loadLabels(QStringList, bool) override { co_return; }
    void readAhead(const MailFolder &) override {}

    void store(const QString &folderID, quint32 uid, bool unread = false, bool flagged = false)
    {
        messages.append(makeMessage(folderID, uid, "a", 0, [&](MailMessageFields &f) {
            f.isUnread = unread;
            f.isFlagged = flagged;
        }));
    }
    qint64 stored(const QString &folderID) const { return messages.tally(folderID).total; }
};

TEST_F(OlderMailOwnerTest, OneOlderPagePerFolderAtATimeWhileOtherFoldersGoOn)
{
    store(inbox, 100);
    store(archive, 100);
    session->olderOf["INBOX"] = {10, 20, 30};
    session->olderOf["Archive"] = {40, 50};
    const auto gate = Wakeup::create();
    session->gates["INBOX"] = gate;

    auto first = older->loadOlder(inbox, 50, false);
    EXPECT_TRUE(listing.loadingOlder().contains(inbox));
    // The same folder again while its page is out: not asked a second time.
    EXPECT_FALSE(runTask(older->loadOlder(inbox, 50, false)));
    EXPECT_EQ(session->asked, QStringList{"INBOX < 100"});
    // Another folder's page is not held up by it.
    EXPECT_TRUE(runTask(older->loadOlder(archive, 50, false)));
    EXPECT_EQ(stored(archive), 3);
    EXPECT_EQ(stored(inbox), 1);

    gate->wake();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(stored(inbox), 4);
    EXPECT_TRUE(listing.loadingOlder().isEmpty());
}

TEST_F(OlderMailOwnerTest, APageStartsBelowTheWindowNotBelowKeptMessages)
{
    // Unread, starred, pinned and selected messages stay whatever their age:
    // the window's oldest is the lowest of the others.
    store(inbox, 10, true);
    store(inbox, 20, false, true);
    store(inbox, 30);
    store(inbox, 40);
    store(inbox, 50);
    chosen.owner.setPins({inbox + "|30"});
    chosen.owner.setSelection({inbox + "|40"});
    runTask(older->loadOlder(inbox, 50, false));
    EXPECT_EQ(session->asked, QStringList{"INBOX < 50"});
    // Nothing below 50, so nothing below 10 either: not asked again.
    session->asked.clear();
    messages.removeIDs({inbox + "|50"});
    EXPECT_FALSE(runTask(older->loadOlder(inbox, 50, false)));
    EXPECT_TRUE(session->asked.isEmpty());
    // Only kept messages (in a folder not asked yet): the lowest of all.
    store(archive, 10, true);
    store(archive, 20, false, true);
    runTask(older->loadOlder(archive, 50, false));
    EXPECT_EQ(session->asked, QStringList{"Archive < 10"});
}

TEST_F(OlderMailOwnerTest, APageOfStoredMessagesMovesTheNextStartDown)
{
    listing.setUIDValidity(inbox, 7);
    store(inbox, 100);
    store(inbox, 60, true);   // unread, below the window
    session->olderOf["INBOX"] = {60, 20};
    // The page answers 60 (stored already) and 20; limit 1 brings only 60.
    EXPECT_TRUE(runTask(older->loadOlder(inbox, 1, false)));
    EXPECT_EQ(stored(inbox), 2);
    EXPECT_TRUE(runTask(older->loadOlder(inbox, 1, false)));
    EXPECT_EQ(session->asked, (QStringList{"INBOX < 100", "INBOX < 60"}));
    EXPECT_EQ(stored(inbox), 3);
}

TEST_F(OlderMailOwnerTest, APageThatAnsweredNothingEndsTheListAndAFailedOneDoesNot)
{
    store(inbox, 100);
    listing.setTotal(inbox, 500);
    session->failing.insert("INBOX");
    EXPECT_FALSE(runTask(older->loadOlder(inbox, 50, false)));
    ASSERT_TRUE(shown.owner.lastError());
    EXPECT_TRUE(shown.owner.lastError()->startsWith("Couldn't load older messages: "))
        << shown.owner.lastError()->toStdString();
    EXPECT_EQ(listing.totals().value(inbox), 500);
    EXPECT_TRUE(listing.loadingOlder().isEmpty());

    // Answered, with nothing below: the end of the list stops asking, and
    // the total stays the server's.
    session->failing.clear();
    EXPECT_FALSE(runTask(older->loadOlder(inbox, 50, false)));
    EXPECT_EQ(listing.totals().value(inbox), 500);
    EXPECT_TRUE(listing.olderBottomReached(inbox));
    const qsizetype asked = session->asked.size();
    runTask(older->extendList(Mailbox::folder(inbox)));
    EXPECT_EQ(session->asked.size(), asked);
    // A backfill's failure is only logged.
    listing.setTotal(inbox, 500);
    session->failing.insert("INBOX");
    shown.owner.setLastError(std::nullopt);
    EXPECT_FALSE(runTask(older->loadOlder(inbox, 50, true)));
    EXPECT_FALSE(shown.owner.lastError());
}

} // namespace
} // namespace qb::test
