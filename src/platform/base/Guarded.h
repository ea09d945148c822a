#pragma once

#include <QMutex>
#include <utility>

namespace qb {

// A value any thread may read or replace whole (a process-wide setting such
// as a service's address), behind a lock.
template<typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial) : m_value(std::move(initial)) {}

    T get() const
    {
        QMutexLocker locker(&m_lock);
        return m_value;
    }
    void set(T value)
    {
        QMutexLocker locker(&m_lock);
        m_value = std::move(value);
    }

private:
    mutable QMutex m_lock;
    T m_value{};
};

} // namespace qb
