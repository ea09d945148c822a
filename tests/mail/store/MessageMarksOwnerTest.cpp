// Stars, pins and labels on their own, over a scripted store side: unpinning
// any message of a conversation unpins its pinned members, and the undo each
// mark registers puts exactly that change back.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Builds the marks over real helper owners, with the conversations scripted by hand. Members are
// destroyed in reverse order of declaration, so the marks go before the owners they were
// constructed with.
class MessageMarksOwnerTest : public StoreTest {
protected:
    StoredMessages messages;
    TableCommits commits{messages};
    StoreAnswers answers;
    // The list's conversations.
    struct Listed final : NothingShown {
        // Both queries ignore the mailbox they are asked for and return the same rows, so grouping
        // depends only on what a test puts there.
        QList<Conversation> conversations(const Mailbox &) override { return rows; }
        QList<Conversation> listedConversations(const Mailbox &) override { return rows; }
        QList<Conversation> rows;
    };
    Listed lists;
    // An alias for the rows inside lists, so assigning to it changes what the next query returns.
    // It has to stay declared after lists, which it binds to.
    QList<Conversation> &listed = lists.rows;
    QStringList notices;
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ChosenMailbox> chosen;
    std::unique_ptr<ShownNotices> shown;
    BackgroundTasks background;
    MoveUndo undo;
    StoreTuning tuning;
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    ChangesUnderway underway;   // none of our own changes landing
    std::unique_ptr<QuietKeptWrites> kept;
    std::unique_ptr<FlagWrites> flags;
    MailLabels labels;
    std::unique_ptr<KeywordLabels> keywords;
    std::unique_ptr<MessageMarks> marks;
    QList<MailMessage> mail;

    void SetUp() override
    {
        // Runs first because the directory below is built from prefs.
        StoreTest::SetUp();
        directory = std::make_unique<StoreDirectory>(prefs.get());
        chosen = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes(), lists);
        // An empty optional carries no text, so only actual notices are recorded.
        shown = std::make_unique<ShownNotices>(*directory, [this](const std::optional<store::Notice> &notice) {
            if (notice)
                notices.append(notice->text);
        });
        kept = std::make_unique<QuietKeptWrites>(*directory, tuning);
        flags = std::make_unique<FlagWrites>(*directory, listing, messages, *kept, undo.owner, tuning);
        keywords = std::make_unique<KeywordLabels>(background, *directory, labels, messages);
        marks = std::make_unique<MessageMarks>(
            commits, answers, StoreGround{background, *directory, messages, listing, tuning, shown->owner, underway},
            chosen->owner, undo.owner, *flags, labels, *keywords);
        // UIDs start at 1 and the list at 0, so mail[0] has UID 1 and mail[3] has UID 4. Each
        // message goes into both the table and the list.
        for (quint32 uid = 1; uid <= 4; ++uid) {
            mail.append(makeMessage("a/INBOX", uid, "a"));
            messages.append(mail.last());
        }
        // Two conversations: 1, 2, 3 and 4 alone.
        Conversation first, second;
        first.messages = {mail[0], mail[1], mail[2]};
        second.messages = {mail[3]};
        listed = {first, second};
    }

    const QStringList &pins() const { return chosen->owner.pins(); }
    bool canUndo() { return undo.owner.undoManager().canUndo(); }
    void undoLast() { undo.owner.undoManager().undo(); }
    QString key(int i) const { return messageKey(mail[i]); }
};

TEST_F(MessageMarksOwnerTest, UnpinningAConversationMemberUnpinsItsPinnedMembersAndUndoPinsThemAgain)
{
    // Pins two of the three messages in the first conversation and the lone one in the second,
    // leaving mail[1] without a pin of its own.
    marks->setPinned(true, {mail[0].id(), mail[2].id(), mail[3].id()}, false);
    ASSERT_EQ(pins(), (QStringList{key(0), key(2), key(3)}));
    EXPECT_FALSE(marks->offersPin({mail[1].id()}));   // its conversation has a pin
    // The id given is the unpinned member: the pins of mail[0] and mail[2] go through their shared
    // conversation, while mail[3] belongs to another and keeps its pin.
    marks->togglePin(false, {mail[1].id()});
    EXPECT_EQ(pins(), QStringList{key(3)});
    ASSERT_TRUE(canUndo());
    undoLast();
    EXPECT_EQ(pins(), (QStringList{key(3), key(0), key(2)}));   // pinned again: after the ones kept
    // Without grouping each message stands alone.
    chosen->owner.setGroupsConversations(false);
    // The same call now reaches mail[1] alone, which has no pin, so the list stays as the undo
    // left it.
    marks->togglePin(false, {mail[1].id()});
    EXPECT_EQ(pins(), (QStringList{key(3), key(0), key(2)}));
    EXPECT_TRUE(marks->offersPin({mail[1].id()}));
}

TEST_F(MessageMarksOwnerTest, AnUndoThatRunsAfterTheOwnerIsGoneChangesNothing)
{
    marks->setPinned(true, {mail[0].id()}, true);
    ASSERT_TRUE(canUndo());
    // Destroys the marks while the undo manager, held by the fixture, still has their registered
    // step to run.
    marks.reset();
    undoLast();
    // The pins are read from the chosen mailbox's owner, which outlives the marks, so the pin is
    // still there to check.
    EXPECT_EQ(pins(), QStringList{key(0)});
}

} // namespace
} // namespace qb::test
