#pragma once

#include "platform/base/Error.h"

#include <QCoreApplication>

namespace qb {

// Thrown by the IMAP session for a command it abandons because the command's
// connection was replaced by a fresh one. Passing trouble: the caller retries.
class TurnGivenUp : public Error {
public:
    TurnGivenUp()
        : Error(QCoreApplication::translate("Error", "The connection to the server was renewed. Try again."),
                QStringLiteral("turn given up"))
    {
    }
};

} // namespace qb
