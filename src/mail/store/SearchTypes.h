#pragma once

// What a search hands on: a deletion of one sender's mail, and the asks and
// answers of a server search.

#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"
#include "mail/model/RemoteMessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

namespace qb {

class MailSession;

namespace store {

// A pending deletion of everything one sender sent.
struct SenderDeletion {
    QString sender;   // lower case
    Mailbox mailbox = Mailbox::allInboxes();
    QStringList ids;
};

// One folder of a server search.
struct ServerAsk {
    MailFolder folder;
    std::shared_ptr<MailSession> session;
    QString query;
};

// One folder's answer to a server search.
struct ServerAnswer {
    MailFolder folder;
    QList<RemoteMessage> messages;   // a part
    std::exception_ptr error;         // or a failure
    bool failed() const { return bool(error); }
};

} // namespace store
} // namespace qb
