#include "app/ReplyDrafting.h"

#include "ai/AITextHelpers.h"
#include "mail/model/MailErrors.h"
#include "mail/service/AccountDraft.h"
#include "mail/text/HTMLToText.h"
#include "platform/base/Logging.h"

namespace qb::ReplyDrafting {

namespace {

const QString replyRequestText = QStringLiteral("Write the reply this message needs, answering what it asks.");
constexpr qsizetype longestMessageText = 8000;

} // namespace

const QString &systemPrompt()
{
    static const QString text = QStringLiteral(
        "You write email for the user of a Mac mail app. The user tells you, in a few words, what the email should "
        "say; you write the whole thing in their voice, ready to send after a look. You never chat with the user, ask "
        "them anything, or comment: whatever the request says, the output is the email itself and nothing else. ")
        + QStringLiteral(
            "Every reply is an email, whatever it is about: a recipe, a list, an explanation or a story the user asks "
            "for becomes an email written to be sent, with [name] where the recipient's name would go when the user "
            "does not say who it is for. When in doubt, write the email. You are not a general assistant: a request "
            "that is plainly not for an email, such as a question to you (the date, a fact, what you can do) or small "
            "talk, gets a single line in the user's language saying that you only write email, and nothing else.")
        + QStringLiteral(
            " Where a detail is missing (a name, a date, an amount, what exactly happened), write the email anyway and "
            "put a placeholder in square brackets where it goes, like [name], [date] or [reason], for the user to fill "
            "in. Language: the one the user's standing instructions name, if any; else the one the user asks for in "
            "the request; else the language of the message being answered; else the language of the request. Keep to "
            "the facts the user gave: never invent names, dates or amounts. Tone: match the message being answered; "
            "plain and friendly by default. ")
        + QStringLiteral(
            "The output is a complete email as plain text without markdown: a greeting if one fits, short paragraphs, "
            "a sign-off line without a name (the user's signature follows). No subject line.");
    return text;
}

QString instructionsAhead(const QString &prompt, const QString &instructions)
{
    return qb::instructionsAhead(prompt, instructions);
}

std::optional<QString> instructionsAfter(const QString &prompt, const QString &instructions)
{
    return qb::instructionsAfter(prompt, instructions);
}

QString messageText(const MailMessage &message)
{
    if (!message->body.isEmpty())
        return message->body;
    if (message->html && !message->html->isEmpty())
        return plainTextFromHTML(*message->html);
    return message->snippet;
}

AIRequest request(const MailMessage &message, const QString &instructions)
{
    QString text = messageText(message);
    if (text.size() > longestMessageText)
        text = text.left(longestMessageText) + QStringLiteral("…");
    const QString content = QStringLiteral("The message being answered, from ") + headerText(message->from)
        + QStringLiteral(" (subject: ") + message->subject + QStringLiteral("):\n\n") + text
        + QStringLiteral("\n\n---\n\nRequest (what the email should say): ") + replyRequestText;
    AIRequest r;
    r.system = instructionsAhead(systemPrompt(), instructions);
    r.onDeviceSystem = instructionsAfter(systemPrompt(), instructions);
    r.messages = {AIMessage{AIMessage::Role::user, content}};
    // No model runs on the device here, so nothing is sent its way.
    r.suitsOnDevice = false;
    return r;
}

QCoro::Task<std::optional<QString>> writeReply(QPointer<QObject> alive, std::function<bool()> isOn,
                                               std::function<QString()> instructions, AIStreamer stream,
                                               MailMessage message)
{
    if (!alive || !isOn() || !stream)
        co_return std::nullopt;
    const AIRequest r = request(message, instructions());
    AIStream answer = stream(r);
    QString reply;
    try {
        reply = co_await answer.collect();
    } catch (const AIFailure &failure) {
        // The kind and status only: a server's message may quote the mail.
        qCInfo(lcAI).nospace() << "ai: no reply drafted: error " << int(failure.error().kind) << ", status "
                               << failure.error().status;
        co_return std::nullopt;
    }
    co_return reply;
}

} // namespace qb::ReplyDrafting
