#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/OutgoingMessage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

namespace qb {

class MailMessage;

// What the store sees of the tracker of sent mail: it prepares outgoing
// messages, is asked to check and keep polling after the store's checks,
// and is handed every arrival of new mail to look for read receipts. The
// store holds it weakly (QPointer).
class OutgoingTracker : public QObject {
public:
    using QObject::QObject;

    // The message to send; never fails (a failure sends it untracked).
    virtual QCoro::Task<OutgoingMessage> prepare(OutgoingMessage message, MailAccount account) = 0;
    virtual void startPolling() = 0;
    virtual QCoro::Task<void> checkNow() = 0;
    virtual void noticeReceipts(const QList<MailMessage> &messages) = 0;
};

} // namespace qb
