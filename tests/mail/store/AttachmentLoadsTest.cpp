// Attachment downloads on their own, over real stored messages, sync
// state, body loader and pacing: a failure
// that got no further reaches every caller that joined the download and
// ends it, and a message that can't be fetched starts none.

#include "BodySession.h"
#include "SmallOwners.h"

#include "mail/model/MailErrors.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

struct LoadsScene {
    std::shared_ptr<BodySession> session = std::make_shared<BodySession>();
    int told = 0;
    HeardTells tells;
    QList<qsizetype> shownWhenTold;
    StoredMessages messages;
    UntoldSyncState syncTells;
    FolderSyncState syncState{syncTells};
    StoreDirectory directory;
    // Where a message is fetched, and the pacing (no retries: a failure comes straight back).
    LoadedBodies bodies{directory, messages};
    std::unique_ptr<AttachmentLoads> loads;

    LoadsScene()
    {
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        directory.putSession("a", session);
        messages.append(makeMessage("a/INBOX", 1, "a"));
        tells.heard = [this] {
            ++told;
            shownWhenTold.append(loads->downloads().size());
        };
        syncState.setUIDValidity(QStringLiteral("a/INBOX"), 3);
        loads = std::make_unique<AttachmentLoads>(tells.storeSignals, bodies.owner, bodies.writes.owner, messages, syncState);
        session->attachmentData["INBOX|1|2"] = QByteArray(1000, 'x');
    }
};

MailAttachment part()
{
    return MailAttachment{QStringLiteral("2"), QStringLiteral("report.pdf"), QStringLiteral("application/pdf"),
                          std::nullopt, 1000};
}

TEST(AttachmentLoadsTest, AFailureThatGotNoFurtherReachesEveryJoinedCallerAndEndsTheDownload)
{
    LoadsScene scene;
    scene.session->attachmentDelay = std::chrono::milliseconds(20);
    scene.session->attachmentBreaks = {0};   // nothing arrived before the trouble
    int failed = 0;
    auto caller = [&]() -> QCoro::Task<void> {
        try {
            co_await scene.loads->download(part(), QStringLiteral("a/INBOX|1"));
        } catch (const std::exception &) {
            ++failed;
        }
    };
    auto first = TaskHandle::spawn([&](CancellationToken) { return caller(); });
    auto second = TaskHandle::spawn([&](CancellationToken) { return caller(); });
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(scene.session->attachmentStarts.size(), 1);
    EXPECT_TRUE(scene.loads->downloads().isEmpty());
    EXPECT_EQ(scene.shownWhenTold, (QList<qsizetype>{1, 0}));

    // The next ask starts afresh and gets the bytes.
    EXPECT_EQ(runTask(scene.loads->download(part(), QStringLiteral("a/INBOX|1"))).size(), 1000);
}

TEST(AttachmentLoadsTest, AMessageThatCannotBeFetchedStartsNoDownload)
{
    LoadsScene scene;
    EXPECT_THROW(runTask(scene.loads->download(part(), QStringLiteral("a/INBOX|9"))), MailServiceError);
    EXPECT_EQ(scene.told, 0);
    EXPECT_TRUE(scene.session->attachmentStarts.isEmpty());
}

} // namespace
} // namespace qb::test
