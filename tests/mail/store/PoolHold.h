#pragma once

#include "mail/store/MailStore.h"

#include <QSemaphore>
#include <QThreadPool>

namespace qb {

// What a test reaches inside the store for (the store's friend).
class MailStoreTest {
public:
    // The pool the store's restore steps take their listings in on.
    static QThreadPool &cacheWork(MailStore &store) { return store.m_cacheWork; }
};

} // namespace qb

namespace qb::test {

// Keeps every thread of a pool busy until opened (or gone), so that work
// started on it meanwhile waits: what a test does then comes before it.
class PoolHold {
public:
    explicit PoolHold(QThreadPool &pool) : m_count(pool.maxThreadCount())
    {
        QSemaphore started;
        for (int i = 0; i < m_count; ++i)
            pool.start([this, &started] {
                started.release();
                m_open.acquire();
            });
        started.acquire(m_count);
    }
    ~PoolHold() { open(); }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;
    void open()
    {
        if (!m_opened)
            m_open.release(m_count);
        m_opened = true;
    }

private:
    QSemaphore m_open;
    int m_count;
    bool m_opened = false;
};

} // namespace qb::test
