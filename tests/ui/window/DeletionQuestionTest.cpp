// "Delete permanently?": the window asks once for each question the mail
// side raises and hands back the answer.
#include "FrameStore.h"
#include "platform/base/StartTask.h"

#include "mail/store/MessageActions.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/WindowRequests.h"

#include "ui/window/MailView.h"
#include "ui/window/MessageCommands.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace qb;
using namespace qb::test;

namespace {

// One account without Trash holds one message, m1, under a MailView that answers the store's
// requests. Tests put their answer into the shared deletionAnswer(), so no dialog opens and waits
// for a click.
class DeletionQuestionTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        withAccounts(1);
        // Without Trash, deleting asks first.
        stored.emplace(*store);
        stored->addAccount("acct0", true, false);
        stored->put("m1", "acct0", false, false);
        view = std::make_unique<MailView>(context);
    }
    // The answer is shared by all tests and captures locals of the one that set it, so it is
    // cleared here. The view goes before the base fixture takes down what it was built on.
    void TearDown() override
    {
        MessageCommands::deletionAnswer() = {};
        view.reset();
        FrameTest::TearDown();
    }
    bool held(const QString &id) const { return store->message(id).has_value(); }

    // Optional because it wraps the store, which exists only after the base SetUp has run.
    std::optional<FrameStore> stored;
    std::unique_ptr<MailView> view;
};

TEST_F(DeletionQuestionTest, TheWindowAsksOnceAndAnswersEachWay)
{
    QList<frame::PermanentDeletionQuestion> asked;
    // No comes first, since it leaves m1 in place for the round that says yes.
    for (bool answer : {false, true}) {
        MessageCommands::deletionAnswer() = [&, answer](const frame::PermanentDeletionQuestion &q) {
            asked.append(q);
            return answer;
        };
        startTask(store->actions().perform(MessageAction::delete_, {"m1"}));
        // Checked without waiting: the question is already raised when startTask returns.
        ASSERT_TRUE(store->moves().permanentDeletion());
        // Other requests arriving meanwhile don't ask twice.
        store->requests().requestNewLabel({});
        store->requests().requestNewLabel({});
        const qsizetype round = answer ? 2 : 1;
        // Waits for the answer to be counted and the question cleared, so the next round starts
        // with none pending.
        ASSERT_TRUE(waitUntil([&] { return asked.size() == round && !store->moves().permanentDeletion(); }));
        // Gives a second, queued asking its chance to run; the final count of two would then show
        // it.
        QApplication::processEvents();
        // No keeps the message; yes deletes it.
        if (!answer)
            EXPECT_TRUE(held("m1"));
        else
            EXPECT_TRUE(waitUntil([&] { return !held("m1"); }));
    }
    QApplication::processEvents();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].question, QString("Delete permanently?"));
    EXPECT_EQ(asked[0].count, 1);
}

TEST_F(DeletionQuestionTest, NothingIsAskedWithoutAQuestion)
{
    int asked = 0;
    MessageCommands::deletionAnswer() = [&](const frame::PermanentDeletionQuestion &) {
        ++asked;
        return true;
    };
    // A request of another kind wakes the same window, which must not take it for a deletion to
    // confirm.
    store->requests().requestNewLabel({});
    QApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(held("m1"));
}

TEST_F(DeletionQuestionTest, TheQuestionSaysWhyAndCancelIsTheDefault)
{
    const frame::PermanentDeletionQuestion q{"Delete permanently?",
                                             "Its account has no Trash folder, so the message can't be restored.", 1};
    const auto box = MessageCommands::deletionBox(nullptr, q);
    EXPECT_EQ(box->text(), q.question);
    EXPECT_EQ(box->informativeText(), q.explanation);
    ASSERT_TRUE(box->defaultButton());
    // Return and Escape both land on the rejecting button, so a stray key keeps the message.
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    EXPECT_FALSE(renderToGallery(box.get(), "delete-permanently-question").isEmpty());
}

// A folder's or label's name comes from its server: the questions show it
// letter for letter, never as markup that could draw or read a file.
TEST_F(DeletionQuestionTest, TheQuestionsShowAServersNamesAsTheyAre)
{
    // Tags like these would be taken as rich text by a label left to guess its format, and the
    // image would be loaded from disk.
    const QString hostile = QStringLiteral("<img src=\"file:///etc/hosts\"><b>Work</b>");
    const frame::PermanentDeletionQuestion q{QStringLiteral("Delete “%1” permanently?").arg(hostile), hostile, 1};
    const struct {
        const char *what;
        std::unique_ptr<QMessageBox> box;
    } cases[] = {
        {"mark all read", MessageCommands::markAllReadBox(nullptr, hostile, 3)},
        {"empty", MessageCommands::emptyBox(nullptr, hostile, 3)},
        {"delete for good", MessageCommands::deletionBox(nullptr, q)},
    };
    for (const auto &c : cases) {
        bool shown = false;
        for (const QLabel *label : c.box->findChildren<QLabel *>()) {
            // Labels without text, such as one that holds an icon, have no format worth checking.
            if (label->text().isEmpty())
                continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.what << ": " << label->text().toStdString();
            // At least one label must carry the whole name; otherwise a box that left the name out
            // would pass the format check.
            shown = shown || label->text().contains(hostile);
        }
        EXPECT_TRUE(shown) << c.what;
    }
}

TEST_F(DeletionQuestionTest, EmptyingAFolderDefaultsToCancelToo)
{
    // The box is built and inspected without being run, so nothing blocks.
    const auto box = MessageCommands::emptyBox(nullptr, "Trash", 12);
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
}

} // namespace
