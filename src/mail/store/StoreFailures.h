#pragma once

#include "platform/base/Error.h"

#include <QString>
#include <exception>

namespace qb::store {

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
