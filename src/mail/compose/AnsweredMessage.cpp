#include "mail/compose/AnsweredMessage.h"

#include "mail/store/MailStore.h"
#include "mail/store/BodyLoader.h"
#include "mail/text/TextAsync.h"

namespace qb::Compose {

QCoro::Task<MailMessage> withBody(QPointer<MailStore> store, MailMessage message)
{
    if (!store)
        co_return message;
    const QStringList ids{message.id()};
    QCoro::Task<void> loading = store->bodies().loadBodies(ids);
    co_await loading;
    if (store)
        if (const auto stored = store->message(ids.first()))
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
