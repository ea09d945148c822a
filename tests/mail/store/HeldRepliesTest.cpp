// Held replies on their own, over the real reply of each message, real
// notices and a scripted Drafts folder: saves run one at
// a time per message and each replaces the copy before it, an emptied
// reply lets go of its saved copy, and a sent answer ends the held replies
// of every copy of its message.

#include "StoreFixture.h"

#include "SmallOwners.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The Drafts folder's side of the saves, as asked.
struct RepliesScene : DraftCopies {
    StoredMessages messages;
    StoreDirectory directory;
    MadeDrafts drafting{directory, messages};   // the real reply of each message
    QStringList failures;   // each save that failed, by its body's first line, as the error line shows it
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &) {}};
    std::chrono::milliseconds saveTakes{0};
    QList<Draft> saves;        // as asked
    QList<Draft> discarded;
    QList<std::exception_ptr> saveFailures;
    int told = 0;
    HeardTells tells;
    quint32 nextUID = 100;
    std::unique_ptr<HeldReplies> replies;

    RepliesScene()
    {
        directory.setAccounts({makeAccount("a", "ann@example.com")});
        shown.hooks.onErrorReport = [this](const store::ErrorReport &report) {
            if (report.operation == QStringLiteral("keepQuickReply(_:formatted:attachments:all:to:)"))
                failures.append(lastSaved.body.section(u'\n', 0, 0));
        };
        tells.heard = [this] { ++told; };
        replies = std::make_unique<HeldReplies>(tells.storeSignals, messages, directory, drafting.owner, shown.owner);
        replies->setCopies(this);
    }
    QCoro::Task<Draft> saveDraft(Draft draft) override
    {
        saves.append(draft);
        lastSaved = draft;
        if (saveTakes.count() > 0)
            co_await sleepFor(saveTakes);
        if (!saveFailures.isEmpty())
            std::rethrow_exception(saveFailures.takeFirst());
        draft.savedAs = SavedDraft{QStringLiteral("a/Drafts"), nextUID++};
        co_return draft;
    }
    QCoro::Task<void> discardSavedDraft(Draft saved) override
    {
        discarded.append(saved);
        co_return;
    }
    QCoro::Task<MailFolder> draftsFolder(MailAccount, std::shared_ptr<MailSession>) override
    {
        co_return makeFolder("a/Drafts", "a", MailFolder::Role::drafts, QStringLiteral("Drafts"));
    }
    QCoro::Task<void> keep(const QString &text, const QString &id = QStringLiteral("a/INBOX|1"))
    {
        return replies->keep(text, std::nullopt, {}, false, id);
    }
    // The reply the message's account makes.
    Draft reply(const QString &id) const
    {
        return Compose::reply(*messages.find(id), false, *directory.account("a"), drafting.owner.addsSignature(), {});
    }

private:
    Draft lastSaved;
};

TEST(HeldRepliesTest, SavesRunOneAtATimeAndEachReplacesTheCopyBeforeIt)
{
    RepliesScene scene;
    scene.messages.append(makeMessage("a/INBOX", 1, "a"));
    scene.saveTakes = 30ms;
    const QString id = QStringLiteral("a/INBOX|1");
    auto first = TaskHandle::spawn([&](CancellationToken) { return scene.keep(QStringLiteral("Thanks")); });
    auto second = TaskHandle::spawn([&](CancellationToken) { return scene.keep(QStringLiteral("Thanks, Ann")); });
    EXPECT_TRUE(scene.replies->isKeeping(id));
    EXPECT_EQ(scene.saves.size(), 1);   // the second waits for the first
    runTask(scene.replies->kept(id));
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_FALSE(scene.replies->isKeeping(id));
    ASSERT_EQ(scene.saves.size(), 2);
    EXPECT_EQ(scene.saves[0].body, QStringLiteral("Thanks\n") + scene.reply(id).body);
    EXPECT_FALSE(scene.saves[0].savedAs);
    EXPECT_EQ(scene.saves[1].savedAs, (SavedDraft{QStringLiteral("a/Drafts"), 100u}));
    EXPECT_EQ(scene.replies->held(id)->saved->savedAs, (SavedDraft{QStringLiteral("a/Drafts"), 101u}));

    // The same content again saves nothing; a failed save keeps the copy before it.
    runTask(scene.keep(QStringLiteral("Thanks, Ann")));
    EXPECT_EQ(scene.saves.size(), 2);
    scene.saveFailures = {std::make_exception_ptr(MailServiceError::signInRefused(QStringLiteral("Invalid credentials")))};
    runTask(scene.keep(QStringLiteral("Thanks, Ann!")));
    EXPECT_EQ(scene.failures, QStringList{QStringLiteral("Thanks, Ann!")});
    ASSERT_TRUE(scene.shown.owner.lastError());
    EXPECT_TRUE(scene.shown.owner.lastError()->startsWith(QStringLiteral("Couldn't save the reply to Drafts")));
    EXPECT_EQ(scene.replies->held(id)->text, QStringLiteral("Thanks, Ann!"));
    EXPECT_EQ(scene.replies->held(id)->saved->savedAs, (SavedDraft{QStringLiteral("a/Drafts"), 101u}));

    // Emptied: the reply goes, and its saved copy with it.
    runTask(scene.keep(QStringLiteral("  \n")));
    EXPECT_FALSE(scene.replies->held(id));
    ASSERT_EQ(scene.discarded.size(), 1);
    EXPECT_EQ(scene.discarded[0].savedAs, (SavedDraft{QStringLiteral("a/Drafts"), 101u}));
}

TEST(HeldRepliesTest, ASentAnswerEndsTheHeldRepliesOfEveryCopyOfItsMessageAndUndoPutsOneBack)
{
    RepliesScene scene;
    const auto withID = [](MailMessageFields &f) { f.messageID = QStringLiteral("<one@example.com>"); };
    scene.messages.append(makeMessage("a/INBOX", 1, "a", 0, withID));
    scene.messages.append(makeMessage("a/Archive", 7, "a", 0, withID));
    scene.messages.append(makeMessage("a/INBOX", 2, "a"));
    for (const QString id : {"a/INBOX|1", "a/Archive|7", "a/INBOX|2"})
        runTask(scene.keep(QStringLiteral("Yes"), id));
    ASSERT_EQ(scene.replies->all().size(), 3);
    const auto held = scene.replies->held(QStringLiteral("a/INBOX|1"));
    const std::function<void()> undo =
        scene.replies->restorer(QStringLiteral("a/INBOX|1"), QStringLiteral("Yes"), std::nullopt, {}, held);

    Draft sent;
    sent.inReplyTo = QStringLiteral("<one@example.com>");
    sent.savedAs = scene.replies->held(QStringLiteral("a/Archive|7"))->saved->savedAs;
    const QList<Draft> ended = scene.replies->takeAnswered(sent);
    EXPECT_EQ(scene.replies->all().keys(), QStringList{QStringLiteral("a/INBOX|2")});
    // Their saved copies go, but the one the sent draft was saved as goes with the send.
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].savedAs, held->saved->savedAs);
    // Kept again (a field still holding them), the words answered save nothing.
    const qsizetype saves = scene.saves.size();
    runTask(scene.keep(QStringLiteral("Yes")));
    EXPECT_FALSE(scene.replies->held(QStringLiteral("a/INBOX|1")));
    EXPECT_EQ(scene.saves.size(), saves);

    const int told = scene.told;   // the answered replies were told
    EXPECT_GE(told, 1);
    undo();
    EXPECT_EQ(scene.told, told + 1);
    EXPECT_EQ(scene.replies->restored()->text, QStringLiteral("Yes"));
    EXPECT_EQ(scene.replies->held(QStringLiteral("a/INBOX|1")), held);
    // Gone with the replies: the undo does nothing.
    const std::function<void()> late =
        scene.replies->restorer(QStringLiteral("a/INBOX|2"), QStringLiteral("No"), std::nullopt, {}, std::nullopt);
    scene.replies.reset();
    late();
    EXPECT_EQ(scene.told, told + 1);
}

} // namespace
} // namespace qb::test
