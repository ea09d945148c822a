#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <future>
#include <utility>

namespace qb::test {

// Keeps every thread of a pool busy until opened (or gone), so that work
// started on it meanwhile waits: what a test does then comes before it.
// Each thread waits on a copy of one shared future: one semaphore released
// many at once has been seen to leave one asleep.
class PoolHold {
public:
    explicit PoolHold(QThreadPool &pool) : m_count(pool.maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i)
            pool.start([this, held = m_held] {
                m_started.release();
                held.wait();
            });
        m_started.acquire(m_count);
    }
    ~PoolHold() { open(); }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;
    void open()
    {
        if (!std::exchange(m_opened, true))
            m_open.set_value();
    }

private:
    int m_count;
    // A member, not the constructor's own: a thread may still be inside
    // release() when the constructor's acquire returns.
    QSemaphore m_started;
    std::promise<void> m_open;
    std::shared_future<void> m_held = m_open.get_future().share();
    bool m_opened = false;
};

} // namespace qb::test
