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
    // Whether the watch reaches its server: false each time it lost its
    // connection or could not open it again (it keeps trying), true once it
    // is back (what came or went meanwhile was told to nobody). None where
    // the back-end doesn't tell.
    std::optional<AsyncChannel<bool>> reach;
    // Ends the server's watch and starts it again at once, as its periodic
    // renewal does; none where there is nothing to renew. After a mass change
    // of our own some servers (Courier) tell an idling connection nothing more.
    std::function<void()> renew;
};

} // namespace qb
