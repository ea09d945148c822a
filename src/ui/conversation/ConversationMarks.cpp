/*
 * Builds the Star and Pin menu entries of a message: each pairs a title drawn from the present
 * state with a callback that sets the opposite state. The star is read from the message itself,
 * while the pin is looked up in the list's pins. Both go through one helper, which starts a task
 * that asks the store's actions to set the mark.
 */
#include "ui/conversation/ConversationMarks.h"

#include "mail/model/MailMessage.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageActions.h"
#include "platform/base/StartTask.h"

#include <QCoreApplication>
#include <QStringList>

namespace qb {

namespace {

// The toggle clears the mark the message has, or sets the one it lacks.
MarkToggle markToggle(const ConversationMail &mail, const QString &id, MessageMark mark, bool marked, QString title)
{
    // The state is fixed when the toggle is made: for a starred message marked is true, so each
    // call sends false, also a second one.
    return {std::move(title), [mail, id, mark, marked] {
                if (mail)
                    startTask([](ConversationMail mail, QString id, MessageMark mark, bool on) -> QCoro::Task<void> {
                        if (!mail)
                            co_return;
                        const QStringList ids{id};
                        co_await mail.actions->mark(mark, on, ids);
                    }(mail, id, mark, !marked));
            }};
}

} // namespace

MarkToggle starToggle(const ConversationMail &mail, const MailMessage &message)
{
    const bool starred = message->isFlagged;
    const QString title = starred ? QCoreApplication::translate("ConversationMarks", "Remove Star")
                                  : QCoreApplication::translate("ConversationMarks", "Star");
    return markToggle(mail, message.id(), MessageMark::star, starred, title);
}

MarkToggle pinToggle(const ConversationMail &mail, const MailMessage &message)
{
    const bool pinned = isPinned(mail, message);
    const QString title = pinned ? QCoreApplication::translate("ConversationMarks", "Unpin")
                                 : QCoreApplication::translate("ConversationMarks", "Pin");
    return markToggle(mail, message.id(), MessageMark::pin, pinned, title);
}

bool isPinned(const ConversationMail &mail, const MailMessage &message)
{
    // The key the list pins by: the account and the Message-ID, else the id.
    const QString key = message.accountID() + u'|' + message->messageID.value_or(message.id());
    // Without the store mail.list can't be read, so the check comes first.
    return mail && mail.list->pins().contains(key);
}

} // namespace qb
