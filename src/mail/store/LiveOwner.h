#pragma once

#include <memory>

namespace qb {

// The owner a liveness token stands for, or null once it is gone. Take it
// anew after every co_await and never hold the token's lock across one: a
// shared_ptr from lock() kept alive over a suspension keeps the token from
// expiring while its owner is destroyed, so the check after the await
// passes and the coroutine writes into freed memory.
template<typename T>
T *liveOwner(const std::weak_ptr<T *> &alive)
{
    const std::shared_ptr<T *> held = alive.lock();
    return held ? *held : nullptr;
}

} // namespace qb
