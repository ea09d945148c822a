#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace qb {

// Asks for the user's login password to unlock the app; none when cancelled.
QCoro::Task<std::optional<QString>> askOwnerPassword(QString reason);

} // namespace qb
