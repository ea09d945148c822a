// The feedback form and window over a scripted request: when Send is
// possible, the sentence of each failure, the thanks that close the window
// by themselves, and which ways of closing keep the typed text.
#include "system/Feedback.h"
#include "support/TestSupport.h"
#include "ui/feedback/FeedbackWindow.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCoro/QCoroSignal>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace qb;
using namespace qb::test;

namespace {

// A request that waits until the test lets it end, with the outcome chosen.
struct ScriptedService {
    QTimer gate;
    std::function<void()> outcome = [] {};
    QStringList messages;
    QStringList emails;

    ScriptedService() { gate.setSingleShot(true), gate.setInterval(0); }
    FeedbackForm::Post post()
    {
        // Not a coroutine itself: a dropped window takes the function with
        // it while the request still runs.
        return [this](QString message, QString email) { return request(this, std::move(message), std::move(email)); };
    }
    static QCoro::Task<void> request(ScriptedService *self, QString message, QString email)
    {
        self->messages << message;
        self->emails << email;
        co_await qCoro(&self->gate, &QTimer::timeout);
        self->outcome();
    }
    // Ends the request under way and lets its outcome land.
    void answer(std::function<void()> how)
    {
        outcome = std::move(how);
        gate.start();
        QTRY_VERIFY_WITH_TIMEOUT(!gate.isActive(), 10000);
        QCoreApplication::processEvents();
    }
};

TEST(FeedbackForm, SendWantsWordsAndEachFailureShowsItsSentenceWithTheTextKept)
{
    ScriptedService service;
    FeedbackForm form(service.post());
    EXPECT_FALSE(form.canSend());
    form.setMessage(" \n\t ");
    EXPECT_FALSE(form.canSend()) << "only spaces and newlines";
    form.send();
    EXPECT_TRUE(service.messages.isEmpty());

    form.setMessage("The search is slow\n");
    form.setEmail("  ann@example.com ");
    const struct {
        std::function<void()> how;
        const char *sentence;
    } rows[] = {
        {[] { throw FeedbackError(FeedbackError::Kind::notConfigured); }, "Feedback isn't set up for this build yet."},
        {[] { throw FeedbackError(FeedbackError::Kind::unreachable); }, "Couldn't reach the server. Check your connection."},
        {[] { throw FeedbackError(FeedbackError::Kind::rejected); }, "Couldn't send right now. Please try again."},
        {[] { throw std::runtime_error("other"); }, "Couldn't send right now. Please try again."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sentence);
        form.send();
        EXPECT_EQ(form.state(), FeedbackForm::State::sending);
        EXPECT_TRUE(form.failure().isEmpty()) << "the last sentence goes as sending starts";
        EXPECT_FALSE(form.canSend());
        form.send(); // a second Send while one is under way does nothing
        service.answer(row.how);
        EXPECT_EQ(form.state(), FeedbackForm::State::failed);
        EXPECT_EQ(form.failure(), row.sentence);
        EXPECT_EQ(form.message(), "The search is slow\n");
        EXPECT_TRUE(form.canSend());
    }
    EXPECT_EQ(service.messages.size(), 4);
    EXPECT_EQ(service.messages.first(), "The search is slow\n") << "as typed";
    EXPECT_EQ(service.emails.first(), "  ann@example.com ") << "the request trims it";
}

// From typing to sending to a failure, nothing on the form moves: the
// failure has its line kept free, and Send is as wide as "Sending…".
TEST(FeedbackWindow, TheFormKeepsItsPlacesFromStateToState)
{
    ScriptedService service;
    FeedbackForm form(service.post());
    FeedbackView view(&form, {});
    view.show();
    view.editor()->setPlainText("The search is slow");
    const auto places = [&] {
        QCoreApplication::processEvents();
        return QList<QRect>{view.editor()->geometry(), view.emailField()->geometry(), view.cancelButton()->geometry(),
                            view.sendButton()->geometry()};
    };
    const QList<QRect> typing = places();
    form.send();
    ASSERT_EQ(form.state(), FeedbackForm::State::sending);
    EXPECT_EQ(places(), typing) << "sending";
    service.answer([] { throw FeedbackError(FeedbackError::Kind::unreachable); });
    ASSERT_EQ(form.state(), FeedbackForm::State::failed);
    EXPECT_EQ(places(), typing) << "failed";
}

TEST(FeedbackWindow, OneWindowWhoseCloseButtonKeepsTheTextWhileCancelDropsIt)
{
    ScriptedService service;
    FeedbackWindowController controller(service.post());
    controller.show();
    QPointer<FeedbackView> first = controller.window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(420, 300));
    EXPECT_EQ(first->windowTitle(), "Send Feedback");
    EXPECT_FALSE(first->sendButton()->isEnabled());

    // Return in the address field with nothing to say sends nothing.
    QTest::keyClicks(first->emailField(), "bo@example.com");
    QTest::keyClick(first->emailField(), Qt::Key_Return);
    EXPECT_TRUE(service.messages.isEmpty());
    QTest::keyClicks(first->editor(), "Hello");
    EXPECT_TRUE(first->sendButton()->isEnabled());

    first->close(); // the title bar's button
    EXPECT_FALSE(first->isVisible());
    controller.show();
    EXPECT_EQ(controller.window(), first.data());
    EXPECT_EQ(first->editor()->toPlainText(), "Hello");
    EXPECT_EQ(first->emailField()->text(), "bo@example.com");
    controller.show(); // already up: brought forward only
    EXPECT_EQ(controller.window(), first.data());

    // Cancel while sending drops the window at once; the request ends unseen.
    first->sendButton()->click();
    EXPECT_EQ(first->sendButton()->text(), "Sending…");
    EXPECT_TRUE(first->cancelButton()->isEnabled());
    first->cancelButton()->click();
    EXPECT_FALSE(controller.window());
    QTRY_VERIFY_WITH_TIMEOUT(!first, 10000);
    service.answer([] {});
    EXPECT_EQ(service.messages, QStringList{"Hello"});

    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(controller.window()->editor()->toPlainText().isEmpty());
}

TEST(FeedbackWindow, ThanksCloseTheWindowByThemselvesAndTheNextShowIsEmpty)
{
    ScriptedService service;
    FeedbackWindowController controller(service.post());
    controller.show();
    QPointer<FeedbackView> view = controller.window();
    QTest::keyClicks(view->editor(), "Thank you");
    // Ctrl+Return sends from the editor, where Return starts a line.
    QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(service.messages, QStringList{"Thank you"});
    service.answer([] {});
    EXPECT_TRUE(view->showsThanks());
    QTRY_VERIFY_WITH_TIMEOUT(!controller.window(), 15000);
    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_FALSE(controller.window()->showsThanks());
    EXPECT_TRUE(controller.window()->editor()->toPlainText().isEmpty());
}

} // namespace
