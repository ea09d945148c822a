#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace qb {

// Starts work that the caller does not keep: it runs on the event loop after
// the caller returns, and whatever failure escapes it is logged (a
// cancellation quietly). Every task nobody waits for starts here.
void startTask(QCoro::Task<void> task);

namespace detail {

template <typename T>
QCoro::Task<void> ignoringResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

template <typename T, typename Then>
QCoro::Task<void> thenWhileAlive(QCoro::Task<T> task, QPointer<const QObject> context, Then then)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        if (context)
            then();
    } else {
        T result = co_await std::move(task);
        if (context)
            then(std::move(result));
    }
}

} // namespace detail

// A task whose result nobody reads, started as above.
template <typename T>
    requires(!std::is_void_v<T>)
void startTask(QCoro::Task<T> task)
{
    startTask(detail::ignoringResult(std::move(task)));
}

// Started as above; once the task has finished, `then` is called (with its
// result, if it has one) while `context` still exists. After a failure,
// which is logged, it is not called.
template <typename T, typename Then>
void startTask(QCoro::Task<T> task, const QObject *context, Then then)
{
    startTask(detail::thenWhileAlive(std::move(task), QPointer<const QObject>(context), std::move(then)));
}

} // namespace qb
