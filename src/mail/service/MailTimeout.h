#pragma once

#include "mail/model/MailServiceError.h"
#include "platform/base/Async.h"

#include <typeinfo>

namespace qb {

// Runs `make()` beside a timer and ends the wait with the first of the two:
// the operation's outcome, or MailServiceError::timedOut when `limit` passes
// first. The late outcome is dropped; the operation is not cancelled.
template<typename F>
QCoro::Task<TaskResult<F>> withMailTimeout(std::chrono::milliseconds limit, F make)
{
    static const QString name = QStringLiteral("mail service time limit");
    using T = TaskResult<F>;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await withTimeout(name, limit, std::move(make));
            co_return;
        } else {
            co_return co_await withTimeout(name, limit, std::move(make));
        }
    } catch (const TimeoutError &e) {
        // Only our own timer's error: a library's time-out inside the
        // operation is its own failure.
        if (typeid(e) != typeid(TimeoutError) || e.operation() != name)
            throw;
    }
    throw MailServiceError::timedOut();
}

} // namespace qb
