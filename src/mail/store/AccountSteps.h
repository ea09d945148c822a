#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace qb {

class MailStore;

// After a connection or an add: the inbox watch, the Sent history and the
// Archive, one after another; nothing once the store is gone.
QCoro::Task<void> watchAndFillIn(QPointer<MailStore> store, QString accountID);

} // namespace qb
