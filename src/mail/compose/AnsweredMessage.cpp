/*
 * Loads a message's body, takes the store's copy of it, and draws the new text out of a message
 * with an awaited text job.
 */
#include "mail/compose/AnsweredMessage.h"

#include "mail/store/BodyLoader.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/TextAsync.h"

namespace qb::Compose {

QCoro::Task<MailMessage> withBody(ComposeMail mail, MailMessage message)
{
    if (!mail)
        co_return message;
    const QStringList ids{message.id()};
    QCoro::Task<void> loading = mail.bodies->loadBodies(ids);
    co_await loading;
    // The coroutine was suspended meanwhile, so `mail` is tested again before its store is read.
    if (mail)
        if (const MailMessage *stored = mail.stored->find(ids.first()))
            message = *stored;
    co_return message;
}

QCoro::Task<QString> newTextOf(MailMessage message)
{
    QString plain = message->body;
    if (plain.isEmpty())
        plain = message->displaySnippet();
    QCoro::Task<QString> newText = TextAsync::messageNewText(message->html, plain);
    QString text = co_await newText;
    co_return text;
}

} // namespace qb::Compose
