#pragma once

// What the directory answers its users beside what they read of it: the
// mail service's send, from the service it holds.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace qb {

struct MailAccount;
struct OutgoingMessage;

// The mail service's send: throws what the server refused with.
using SendTransmit = std::function<QCoro::Task<void>(OutgoingMessage message, MailAccount account, QString secret)>;

// The mail service's send as it is when a send begins; empty without a
// service (the application hands it the directory after the owners were
// built). Sending asks it.
class SendTransmitters {
public:
    virtual SendTransmit transmitter() = 0;

protected:
    ~SendTransmitters() = default;
};

} // namespace qb
