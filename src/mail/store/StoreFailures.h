#pragma once

#include "platform/base/Error.h"

#include <QString>
#include <exception>

namespace qb::store {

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
