#pragma once

#include "mail/store/StoreProperties.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <initializer_list>

namespace qb {

class StoreSignals;

// Lets a started main-thread task run to its end without anyone waiting for
// it (a command chosen from a menu); a failure that escapes it is logged,
// since the operations report to the user themselves.
void detach(QCoro::Task<void> task);

// Calls `changed` on `receiver`'s thread whenever the store reports a change
// of one of `properties`, for as long as `receiver` lives.
void followStore(StoreSignals &store, QObject *receiver, std::initializer_list<StoreProperties::Property> properties,
                 std::function<void()> changed);

} // namespace qb
