/*
 * Runs a coroutine whose caller doesn't wait for it, and logs a standard exception it ends with.
 */
#include "app/StartTask.h"

#include "platform/base/Logging.h"

namespace qb {

void startTask(QCoro::Task<void> task)
{
    // The task is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would go with the lambda.
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qCWarning(lcApp) << "app: a task ended with an error:" << e.what();
        }
    }(std::move(task));
}

} // namespace qb
