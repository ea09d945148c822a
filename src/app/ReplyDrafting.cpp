/*
 * Turns one mail message into a request to a language model and collects the answer as a reply
 * draft. writeReply checks that it may run, then has request join the sender, subject, shortened
 * text and a fixed task into a single user message, with the standing instructions in the system
 * text. A failure of the model ends as no reply.
 */
#include "app/ReplyDrafting.h"

#include "ai/AITextHelpers.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailMessage.h"
#include "mail/service/AccountDraft.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Logging.h"

namespace qb::ReplyDrafting {

namespace {

const QString replyRequestText = QStringLiteral("Write the reply this message needs, answering what it asks.");
constexpr qsizetype longestMessageText = 8000;

} // namespace

const QString &systemPrompt()
{
    // The composer's prompt for a whole email, without a subject line.
    static const QString text = draftSystemPrompt(true, false);
    return text;
}

QString instructionsAhead(const QString &prompt, const QString &instructions)
{
    // The qb:: is needed: without it the name finds this very function, which would call itself
    // without end.
    return qb::instructionsAhead(prompt, instructions);
}

std::optional<QString> instructionsAfter(const QString &prompt, const QString &instructions)
{
    return qb::instructionsAfter(prompt, instructions);
}

QString messageText(const MailMessage &message)
{
    // Only an empty body falls through to the HTML; one of blanks alone still counts as the text.
    if (!message->body.isEmpty())
        return message->body;
    if (message->html && !message->html->isEmpty())
        return plainTextFromHTML(*message->html);
    return message->snippet;
}

AIRequest request(const MailMessage &message, const QString &instructions)
{
    QString text = messageText(message);
    // A text of 9000 characters is cut to its first 8000 plus the ellipsis, 8001 in all; one of
    // exactly 8000 goes in whole.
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
    // The order counts: isOn isn't called once the application object is gone. The parameters are
    // taken by value so that they live in the coroutine while it waits.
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
        // Text received before the failure is dropped, so a half-written reply is not returned.
        co_return std::nullopt;
    }
    co_return reply;
}

} // namespace qb::ReplyDrafting
