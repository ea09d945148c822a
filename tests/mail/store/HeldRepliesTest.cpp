// Held replies on their own, over a scripted store side: saves run one at
// a time per message and each replaces the copy before it, an emptied
// reply lets go of its saved copy, and a sent answer ends the held replies
// of every copy of its message.

#include "StoreFixture.h"

#include "mail/store/HeldReplies.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

struct RepliesScene {
    StoredMessages messages;
    std::chrono::milliseconds saveTakes{0};
    QList<Draft> saves;        // as asked
    QList<Draft> discarded;
    QStringList failures;      // each save that failed, by its body's first line
    QList<std::exception_ptr> saveFailures;
    int told = 0;
    quint32 nextUID = 100;
    std::unique_ptr<HeldReplies> replies;

    RepliesScene()
    {
        HeldReplies::Host host;
        host.makeReply = [](bool, QString id) -> QCoro::Task<std::optional<Draft>> {
            Draft d;
            d.accountID = QStringLiteral("a");
            d.body = QStringLiteral("> quoted ") + id;
            co_return d;
        };
        host.saveDraft = [this](Draft draft) -> QCoro::Task<Draft> {
            saves.append(draft);
            if (saveTakes.count() > 0)
                co_await sleepFor(saveTakes);
            if (!saveFailures.isEmpty())
                std::rethrow_exception(saveFailures.takeFirst());
            draft.savedAs = SavedDraft{QStringLiteral("a/Drafts"), nextUID++};
            co_return draft;
        };
        host.discardSavedDraft = [this](Draft saved) -> QCoro::Task<void> {
            discarded.append(saved);
            co_return;
        };
        host.saveFailed = [this](const Draft &draft, const std::exception &) {
            failures.append(draft.body.section(u'\n', 0, 0));
        };
        host.tellRestored = [this] { ++told; };
        replies = std::make_unique<HeldReplies>(std::move(host), messages);
    }
    QCoro::Task<void> keep(const QString &text, const QString &id = QStringLiteral("a/INBOX|1"))
    {
        return replies->keep(text, std::nullopt, {}, false, id);
    }
};

TEST(HeldRepliesTest, SavesRunOneAtATimeAndEachReplacesTheCopyBeforeIt)
{
    RepliesScene scene;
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
    EXPECT_EQ(scene.saves[0].body, QStringLiteral("Thanks\n> quoted a/INBOX|1"));
    EXPECT_FALSE(scene.saves[0].savedAs);
    EXPECT_EQ(scene.saves[1].savedAs, (SavedDraft{QStringLiteral("a/Drafts"), 100u}));
    EXPECT_EQ(scene.replies->held(id)->saved->savedAs, (SavedDraft{QStringLiteral("a/Drafts"), 101u}));

    // The same content again saves nothing; a failed save keeps the copy before it.
    runTask(scene.keep(QStringLiteral("Thanks, Ann")));
    EXPECT_EQ(scene.saves.size(), 2);
    scene.saveFailures = {std::make_exception_ptr(MailServiceError::timedOut())};
    runTask(scene.keep(QStringLiteral("Thanks, Ann!")));
    EXPECT_EQ(scene.failures, QStringList{QStringLiteral("Thanks, Ann!")});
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
    scene.replies->dropAnswered(sent);
    EXPECT_EQ(scene.replies->all().keys(), QStringList{QStringLiteral("a/INBOX|2")});

    undo();
    EXPECT_EQ(scene.told, 1);
    EXPECT_EQ(scene.replies->restored()->text, QStringLiteral("Yes"));
    EXPECT_EQ(scene.replies->held(QStringLiteral("a/INBOX|1")), held);
    // Gone with the replies: the undo does nothing.
    const std::function<void()> late =
        scene.replies->restorer(QStringLiteral("a/INBOX|2"), QStringLiteral("No"), std::nullopt, {}, std::nullopt);
    scene.replies.reset();
    late();
    EXPECT_EQ(scene.told, 1);
}

} // namespace
} // namespace qb::test
