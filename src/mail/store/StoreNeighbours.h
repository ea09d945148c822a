#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailMessage.h"
#include "platform/base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qb {

// Work the store's state and selection call on, done by the store's other
// parts (listing and bodies, message actions, sending, watching). Each
// operation here does nothing until the application installs the part that
// does it.
class StoreNeighbours {
public:
    virtual ~StoreNeighbours() = default;

    // Deletes the messages as the Delete action does, with its notice and undo.
    virtual QCoro::Task<void> deleteMessages(QStringList ids);
    // Lists the account's folders from its session and replaces them in the store.
    virtual QCoro::Task<void> reloadFolders(QString accountID);
    // Writes the seen flag of the messages to their servers, keeping failed writes.
    virtual QCoro::Task<void> writeSeenFlags(QList<MailMessage> messages);
    // Loads the bodies of the messages (database, then server).
    virtual QCoro::Task<void> loadBodies(QStringList ids, bool waitedFor);
    // Signs the account in and opens its inbox watch.
    virtual QCoro::Task<void> openWatch(MailAccount account);
    // Arms the timer of the next later item (scheduled sends, snoozes, follow-ups).
    virtual void armLaterTimer();
    // Checks every account's inbox once.
    virtual QCoro::Task<void> checkEveryInbox();
    // Hands scheduled sends without a server id to the send-later server.
    virtual QCoro::Task<void> handOverScheduledSends();
    // Walks folders back in time until cancelled.
    virtual QCoro::Task<void> backfillHistory(CancellationToken token);
};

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
