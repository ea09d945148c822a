#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailMessage.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace qb {

// The one interface through which the store tells the user about mail: new
// messages, a message back from snooze, a sent message nobody answered, and
// the withdrawal of announcements gone stale. GUI thread; none of the
// operations but the permission question waits.
class MailNotifier {
public:
    virtual ~MailNotifier() = default;
    // Asks for permission to notify when it has never been decided; cheap
    // and harmless when asked again.
    virtual QCoro::Task<void> requestPermission() = 0;
    // Tells the user of new messages of one account (never an empty list).
    virtual void notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account)
    {
        Q_UNUSED(messages)
        Q_UNUSED(account)
    }
    // Takes back the announcements of `folders` whose message is not in
    // `unread` (message id -> folder id) for that same folder; those of other
    // folders, and those that name no folder, stay.
    virtual void withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders) = 0;
    // A message that came back into view (a snooze ended): new mail unless
    // the notifier says otherwise.
    virtual void notifyMessage(const MailMessage &message, const MailAccount &account)
    {
        notifyNewMail({message}, account);
    }
    // Nobody answered the sent message.
    virtual void remindNoReply(const MailMessage &message, const QList<MailAddress> &recipients,
                               const MailAccount &account)
    {
        Q_UNUSED(message)
        Q_UNUSED(recipients)
        Q_UNUSED(account)
    }
};

} // namespace qb
