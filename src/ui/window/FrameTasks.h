#pragma once

#include <QCoro/QCoroTask>

namespace qb {

// Lets a started main-thread task run to its end without anyone waiting for
// it (a command chosen from a menu); a failure that escapes it is logged,
// since the operations report to the user themselves.
void detach(QCoro::Task<void> task);

} // namespace qb
