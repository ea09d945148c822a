#pragma once

#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

namespace qb::TextWork {

// Longer texts than this are never worked on the GUI thread.
constexpr qsizetype kOffThreadCharacters = 64 * 1024;

// Runs `work()` at once for a short text and on the long-job pool for a long
// one; either way the caller awaits the result. `work` must own (capture by
// value) what it reads.
template<typename F>
QCoro::Task<std::invoke_result_t<F &>> run(qsizetype size, F work)
{
    if (size <= kOffThreadCharacters)
        co_return work();
    auto future = QtConcurrent::run(&longJobs(), std::move(work));
    co_return co_await future;
}

} // namespace qb::TextWork
