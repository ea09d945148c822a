// Drafted-email cards sending through the real SMTP test server: each card
// shows the outcome of its own send.

#include "AssistantFixture.h"
#include "SendingFixture.h"

#include "app/mail/LibraryMail.h"
#include "ui/assistant/QuillAIViews.h"

using namespace qb;
using namespace qb::test;

namespace {

class QuillAICardSendTest : public SendingTest {};

TEST_F(QuillAICardSendTest, TwoCardsSentTogetherEachShowTheirOwnOutcome)
{
    sendingStore();
    auto toolbox = std::make_shared<QuillAIToolbox>(LibraryMail(store.get()).assistant, prefs.get());
    auto agent = std::make_shared<ScriptedAgent>();
    // The refused card goes first: its refusal is the store's notice while
    // the other mail is still on its way.
    agent->turns = {{AgentEvent::finished(
        {toolCall("c1", "compose_email",
                  {{"body", "Refused"}, {"subject", "To nobody"}, {"to", QJsonArray{"refuse-me@example.org"}}}),
         toolCall("c2", "compose_email",
                  {{"body", "Taken"}, {"subject", "To Bea"}, {"to", QJsonArray{"bea@example.org"}}})},
        std::nullopt)}};
    QuillAISession session(
        toolbox, [agent]() -> QCoro::Task<std::shared_ptr<const AgentClient>> { co_return agent; }, [] { return QString(); });
    QuillAIView view(&session, LibraryMail(store.get()).assistant);
    session.setInput("Write both");
    session.send();
    ASSERT_TRUE(waitUntil([&] { return !session.isRunning(); }));
    QList<QUuid> cards;
    for (const auto &item : session.items())
        if (item.kind == QuillAISession::Kind::email)
            cards.append(item.id);
    ASSERT_EQ(cards.size(), 2);
    const auto email = [&](const QUuid &id) { return session.items()[*session.indexOf(id)].email; };
    ASSERT_EQ(email(cards[0]).draft.accountID, "a");

    for (const QUuid &card : cards)
        static_cast<QuillAIEmailCard *>(view.rowWidget(card))->sendConfirmed();
    using Stage = QuillAISession::Email::Stage;
    ASSERT_TRUE(waitUntil([&] { return email(cards[0]).stage != Stage::sending && email(cards[1]).stage != Stage::sending; },
                          20s));
    ASSERT_TRUE(s_smtp->waitForMessages(int(receivedBefore) + 1));

    const auto refused = email(cards[0]);
    EXPECT_EQ(refused.stage, Stage::ready);
    ASSERT_TRUE(refused.problem);
    EXPECT_TRUE(refused.problem->contains("No such user")) << refused.problem->toStdString();
    const auto taken = email(cards[1]);
    EXPECT_EQ(taken.stage, Stage::sent);
    EXPECT_FALSE(taken.problem);
    // The refused draft stays on its card: no composer opens with it.
    EXPECT_TRUE(reopened.isEmpty());
    const auto got = received().mid(receivedBefore);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].to, QStringList{"bea@example.org"});
}

} // namespace
