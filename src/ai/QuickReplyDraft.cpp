/*
 * Drafts a one-line reply to a message. request() joins the system prompt, the standing
 * instructions and the user message; read() then gathers the streamed pieces and folds them into
 * one line. An AIFailure met while reading becomes text in the Outcome, so callers look there
 * instead of catching it.
 */
#include "ai/QuickReplyDraft.h"

#include "ai/AISummaryRequest.h"
#include "ai/AITextHelpers.h"
#include "ai/FallbackAIClient.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"

namespace qb::QuickReplyDraft {

namespace {

constexpr qsizetype longestMessageText = 8000;

} // namespace

QString userMessage(const MailMessage &message, const QString &ask)
{
    QString text = AISummaryText::messageText(message);
    // Counts UTF-16 units: 8,000 pass whole, while 8,001 are cut to 8,000 and marked with an
    // ellipsis.
    if (text.size() > longestMessageText)
        text = text.left(longestMessageText) + QStringLiteral("…");
    return QStringLiteral("The message being answered, from ") + mailboxText(message->from)
        + QStringLiteral(" (subject: ") + message->subject + QStringLiteral("):\n\n") + text
        + QStringLiteral("\n\n---\n\nRequest (what the one-line reply should say): ") + ask;
}

AIRequest request(const MailMessage &message, const QString &ask, const QString &instructions)
{
    static const QString prompt = draftSystemPrompt(false, false);
    AIRequest r;
    r.system = instructionsAhead(prompt, instructions);
    r.onDeviceSystem = instructionsAfter(prompt, instructions);
    r.messages = {AIMessage{AIMessage::Role::user, userMessage(message, ask)}};
    // Cut at the same length as in userMessage, so the language check judges the text the model is
    // given.
    const QString answered = AISummaryText::messageText(message).left(longestMessageText);
    r.suitsOnDevice = answersInRequestLanguage(ask, instructions, answered);
    return r;
}

QCoro::Task<Outcome> read(std::shared_ptr<AIStream> answer, std::function<void(const QString &)> progress)
{
    Outcome outcome;
    QString whole;
    try {
        while (true) {
            auto next = answer->next();
            const std::optional<QString> piece = co_await next;
            if (!piece)
                break;
            whole += *piece;
            // Folds everything received so far again, since a line break may fall between two
            // pieces.
            if (progress)
                progress(oneLine(whole));
        }
    } catch (const AIFailure &failure) {
        // Text already shown through progress isn't kept: a failed outcome has no text.
        outcome.failure = failureText(failure.error());
        co_return outcome;
    }
    // A cancelled stream ends like a finished one; only the stream knows which.
    if (answer->isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }
    outcome.text = oneLine(whole);
    // An answer that folds to nothing counts as a failure, so a finished read sets either text or
    // failure, not both.
    if (outcome.text.isEmpty())
        outcome.failure = emptyAnswerText();
    co_return outcome;
}

QString emptyAnswerText()
{
    return localized("The AI sent nothing back. Try again, or say it another way.");
}

QString failureText(const AIError &error)
{
    return localized("Couldn't draft the reply: %1").arg(error.description());
}

} // namespace qb::QuickReplyDraft
