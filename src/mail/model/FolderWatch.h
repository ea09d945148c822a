#pragma once

#include "platform/base/AsyncChannel.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <variant>

namespace qb {

// A running push watch of one folder. Not compared or hashed.
struct FolderWatch {
    using Signal = std::monostate;

    // One value each time the server reports that the folder changed.
    AsyncChannel<Signal> changes{BufferPolicy::Unbounded};
    // Ends the watch.
    std::function<QCoro::Task<void>()> stop;
    // Flag changes, when the back-end reports them apart from `changes`.
    std::optional<AsyncChannel<Signal>> flagChanges;
};

} // namespace qb
