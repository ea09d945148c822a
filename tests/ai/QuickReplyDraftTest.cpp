// The quick reply's AI draft: the request from the message and the user's
// few words, and the answer read as one growing line.
#include "AITestSupport.h"
#include "ai/AITextHelpers.h"
#include "ai/QuickReplyDraft.h"
#include "mail/model/MailMessage.h"
#include "support/TestSupport.h"

#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

// Id, account and subject are fixed here, so the expected request texts can spell out the
// "subject: Lunch?" line; only the sender and the body vary by case.
MailMessage answered(const MailAddress &from, const QString &body)
{
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a1"));
    f.from = from;
    f.subject = QStringLiteral("Lunch?");
    f.body = body;
    return MailMessage(std::move(f));
}

// Runs the reading to its end and returns the outcome. The callback keeps the bare pointer, so the
// list must outlive the call; with null the growing lines are dropped.
QuickReplyDraft::Outcome readDraft(const std::shared_ptr<AIStream> &answer, QStringList *progress = nullptr)
{
    return runTask(QuickReplyDraft::read(answer, [progress](const QString &line) {
        if (progress)
            progress->append(line);
    }));
}

} // namespace

TEST(QuickReplyDraft, TheRequestHoldsTheMessageTheWordsAndTheOneSentencePrompt)
{
    struct Case {
        MailAddress from;
        QString body;
        QString expected;
    };
    // Both cases end the same way, so only what comes before the user's words differs between
    // them.
    const QString tail = QStringLiteral("\n\n---\n\nRequest (what the one-line reply should say): yes, Friday");
    // An empty name leaves the bare address, while a name with a comma is put in quotes. The
    // 9000-character body is cut to 8000 and gets an ellipsis.
    const QList<Case> cases{
        {MailAddress({}, "ann@example.com"), "Friday?",
         "The message being answered, from ann@example.com (subject: Lunch?):\n\nFriday?" + tail},
        {MailAddress("Lee, Ann", "ann@example.com"), QString(9000, 'x'),
         "The message being answered, from \"Lee, Ann\" <ann@example.com> (subject: Lunch?):\n\n" + QString(8000, 'x')
             + QStringLiteral("…") + tail},
    };
    for (const Case &c : cases) {
        const AIRequest r = QuickReplyDraft::request(answered(c.from, c.body), "yes, Friday", {});
        // Stops the test here if the list is empty, before first() is called on it.
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_EQ(r.messages.first().role, AIMessage::Role::user);
        EXPECT_EQ(r.messages.first().content, c.expected);
        EXPECT_EQ(r.system, draftSystemPrompt(false, false));
        // Pins the prompt's length, so a change to its wording has to be made knowingly here too.
        EXPECT_EQ(r.system->size(), 1518);
        EXPECT_FALSE(r.onDeviceSystem);
        EXPECT_FALSE(r.maxTokens);
    }
    // The spaces around the rules are trimmed. The rules stand before the prompt, with a blank
    // line between, and close the on-device version, which is unset when there are none.
    const AIRequest withRules =
        QuickReplyDraft::request(answered(MailAddress({}, "ann@example.com"), "Friday?"), "yes", " Answer in French. ");
    EXPECT_TRUE(withRules.system->endsWith("Answer in French.\n\n" + draftSystemPrompt(false, false)));
    EXPECT_TRUE(withRules.onDeviceSystem->endsWith(":\nAnswer in French."));
    EXPECT_FALSE(withRules.suitsOnDevice) << "another language is named";
}

TEST(QuickReplyDraft, TheAnswerGrowsAsOneLineAndAFailureSaysWhy)
{
    // Lines joined, quotes off, shown as they come.
    auto client = std::make_shared<ScriptedClient>(QStringList{"\u201CYes, ", "Friday\n\n works", " for me.\u201D\n"});
    QStringList progress;
    auto outcome = readDraft(std::make_shared<AIStream>(client->stream({})), &progress);
    EXPECT_EQ(outcome.text, "Yes, Friday works for me.");
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(outcome.cancelled);
    // The first piece loses its opening quote and trailing space, giving "Yes,". In the second the
    // line breaks and the space become one space. The last loses the closing quote and the line
    // break.
    EXPECT_EQ(progress, (QStringList{"Yes,", "Yes, Friday works", "Yes, Friday works for me."}));

    struct Case {
        QStringList pieces;
        std::optional<AIError> error;
        QString failure;
    };
    // An answer of blanks alone counts as empty. In the second case "Yes" had already come, yet
    // the outcome's text must be empty once the stream fails.
    const QList<Case> cases{
        {{"  \n", "\n"}, {}, "The AI sent nothing back. Try again, or say it another way."},
        {{"Yes"}, AIError::server(500, "overloaded"), "Couldn't draft the reply: " + AIError::server(500, "overloaded").description()},
        {{}, AIError::notConfigured(), "Couldn't draft the reply: AI isn't set up yet. Add an API key in Settings."},
    };
    for (const Case &c : cases) {
        auto failing = std::make_shared<ScriptedClient>(c.pieces, c.error);
        outcome = readDraft(std::make_shared<AIStream>(failing->stream({})));
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_TRUE(outcome.text.isEmpty());
    }

    // Closing the message mid-draft: the transfer stops, nothing is reported.
    auto slow = std::make_shared<ScriptedClient>(QStringList{"Yes", " Friday", " works"}, std::nullopt, 100);
    // Shared, because the timer's callback and the reader both need the same stream.
    auto answer = std::make_shared<AIStream>(slow->stream({}));
    // The cancel has to land after the first piece and before the second, which is why progress
    // holds "Yes" alone.
    QTimer::singleShot(150, [answer] { answer->cancel(); });
    progress.clear();
    outcome = readDraft(answer, &progress);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(progress, QStringList{"Yes"});
    EXPECT_EQ(slow->cancels, 1);
}
