#pragma once

#include "platform/base/Error.h"

#include <QString>
#include <exception>
#include <optional>

namespace qb {
class Notices;
class StoreDirectory;
} // namespace qb

namespace qb::store {

struct StoreHooks;

// A write given up that put its local change back: a failure that is the
// user's goes on the error line as `what` with the account's name, is
// reported and plays the error sound; one that may pass is reported quietly
// and logged. A cancellation is neither.
void reportUndoneWrite(Notices &notices, const StoreDirectory &directory, const StoreHooks &hooks, const QString &what,
                       const std::exception &error, const std::optional<QString> &accountID, const QString &function);

// A failure a task hands back instead of throwing it; null when the work
// went through. (A QCoro task cannot have std::exception_ptr as its result.)
struct HeldFailure {
    std::exception_ptr error;
    operator std::exception_ptr() const { return error; }
};

// Hands the failure held in `failure` to `look` as a std::exception; a
// failure of another kind is seen as an unnamed error.
template<typename F>
auto withFailure(const std::exception_ptr &failure, F &&look)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return look(e);
    } catch (...) {
        return look(Error(QString(), QStringLiteral("unknown failure")));
    }
}

} // namespace qb::store
