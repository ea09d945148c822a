#pragma once

#include <QCoro/QCoroTask>

namespace qb {

// Starts work that the caller does not keep: it runs on after the caller
// returns, and an error it ends with is logged.
void startTask(QCoro::Task<void> task);

} // namespace qb
