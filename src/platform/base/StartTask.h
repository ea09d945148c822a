#pragma once

#include <QCoro/QCoroTask>

namespace qb {

// Starts work that the caller does not keep: it runs on the event loop after
// the caller returns, and whatever failure escapes it is logged (a
// cancellation quietly). Every task nobody waits for starts here.
void startTask(QCoro::Task<void> task);

} // namespace qb
