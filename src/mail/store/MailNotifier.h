#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailMessage.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

namespace qb {

// The system notifications of new mail.
class MailNotifier {
public:
    virtual ~MailNotifier() = default;
    // Takes back the delivered notifications of `folders` whose message is not
    // in `unread` (message id -> folder id) for that folder.
    virtual void withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders) = 0;
    // Asks for permission to notify when it has not been decided yet.
    virtual QCoro::Task<void> requestPermission() = 0;
    // Tells the user of new messages of the account.
    virtual void notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account)
    {
        Q_UNUSED(messages)
        Q_UNUSED(account)
    }
};

} // namespace qb
