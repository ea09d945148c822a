/*
 * Runs a task nobody awaits: runToEnd() awaits it and turns failures into log lines, while a
 * cancellation ends it silently.
 */
#include "platform/base/StartTask.h"

#include "platform/base/Error.h"
#include "platform/base/Logging.h"

#include <exception>

namespace qb {

namespace {

QCoro::Task<void> runToEnd(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError &) {
    } catch (const Error &e) {
        qCWarning(lcApp).noquote() << "task: a started task failed:" << e.detail();
    } catch (const std::exception &e) {
        qCWarning(lcApp).noquote() << "task: a started task failed:" << e.what();
    } catch (...) {
        qCWarning(lcApp) << "task: a started task failed with an unknown error";
    }
}

} // namespace

void startTask(QCoro::Task<void> task)
{
    // The returned task can be dropped: a QCoro coroutine starts at once and lives on until it
    // finishes.
    runToEnd(std::move(task));
}

} // namespace qb
