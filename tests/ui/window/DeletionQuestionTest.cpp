// "Delete permanently?": the window asks once for each question the mail
// side raises and hands back the answer.
#include "FrameFakes.h"

#include "ui/window/MailView.h"
#include "ui/window/MessageCommands.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

using namespace qb;
using namespace qb::test;

namespace {

class DeletionQuestionTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        withAccounts(1);
        view = std::make_unique<MailView>(context);
    }
    void TearDown() override
    {
        MessageCommands::deletionAnswer() = {};
        view.reset();
        FrameTest::TearDown();
    }
    std::unique_ptr<MailView> view;
};

TEST_F(DeletionQuestionTest, TheWindowAsksOnceAndAnswersEachWay)
{
    QList<frame::PermanentDeletionQuestion> asked;
    for (bool answer : {false, true}) {
        MessageCommands::deletionAnswer() = [&, answer](const frame::PermanentDeletionQuestion &q) {
            asked.append(q);
            return answer;
        };
        mail.deletionQuestion = frame::PermanentDeletionQuestion{"Delete permanently?", "It can't be restored.", 1};
        // Other requests arriving meanwhile don't ask twice.
        emit mail.requestsChanged();
        emit mail.requestsChanged();
        ASSERT_TRUE(waitUntil([&] { return mail.deletionAnswers.size() == asked.size() && !asked.isEmpty()
                                           && !mail.deletionQuestion; }));
    }
    QApplication::processEvents();
    EXPECT_EQ(mail.deletionAnswers, (QList<bool>{false, true}));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].question, QString("Delete permanently?"));
}

TEST_F(DeletionQuestionTest, NothingIsAskedWithoutAQuestion)
{
    int asked = 0;
    MessageCommands::deletionAnswer() = [&](const frame::PermanentDeletionQuestion &) {
        ++asked;
        return true;
    };
    emit mail.requestsChanged();
    QApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(mail.deletionAnswers.isEmpty());
}

TEST_F(DeletionQuestionTest, TheQuestionSaysWhyAndCancelIsTheDefault)
{
    const frame::PermanentDeletionQuestion q{"Delete permanently?",
                                             "Its account has no Trash folder, so the message can't be restored.", 1};
    const auto box = MessageCommands::deletionBox(nullptr, q);
    EXPECT_EQ(box->text(), q.question);
    EXPECT_EQ(box->informativeText(), q.explanation);
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    EXPECT_FALSE(renderToGallery(box.get(), "delete-permanently-question").isEmpty());
}

TEST_F(DeletionQuestionTest, EmptyingAFolderDefaultsToCancelToo)
{
    const auto box = MessageCommands::emptyBox(nullptr, "Trash", 12);
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
}

} // namespace
