/*
 * Shares one CancelState between a source and its tokens, and runs the registered callbacks when
 * the source is cancelled. The flag flips under the same mutex that onCancel takes to check it, so
 * a callback is either stored in time to be drained or run at once by the registering thread.
 * Registrations hold the state only weakly and do not prolong its life.
 */
#include "platform/base/Cancellation.h"

#include "platform/base/Error.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace qb {
namespace detail {

struct CancelState {
    std::mutex mutex;
    std::condition_variable callbackDone;
    std::atomic<bool> cancelled{false};
    // Ids start at 1 because 0 means "no registration" in m_id and "nothing running" in `running`.
    quint64 nextID = 1;
    std::map<quint64, std::function<void()>> callbacks;
    // The callback being run by the cancelling thread, so that dropping its
    // registration elsewhere can wait for it to return.
    quint64 running = 0;
    std::thread::id runningThread;
};

} // namespace detail

bool CancellationToken::isCancelled() const { return m_state && m_state->cancelled.load(); }

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const auto id = m_state->nextID++;
            m_state->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(m_state, id);
        }
    }
    // Called after the lock is released: the mutex is not recursive, so a callback that registers
    // again would deadlock under it.
    callback();
    return {};
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() { reset(); }

void CancellationRegistration::reset()
{
    if (auto s = m_state.lock(); s && m_id) {
        std::unique_lock lock(s->mutex);
        // Once this returns the callback is neither pending nor running on
        // another thread, so what it captured may be freed. (From inside the
        // callback itself there is nothing to wait for.)
        if (!s->callbacks.erase(m_id) && s->running == m_id && s->runningThread != std::this_thread::get_id())
            s->callbackDone.wait(lock, [&] { return s->running != m_id; });
    }
    m_state.reset();
    m_id = 0;
}

CancellationSource::CancellationSource() : m_state(std::make_shared<detail::CancelState>()) {}

// With an already cancelled parent, onCancel runs the lambda at once and the new source starts out
// cancelled. Copies share m_parentLink, so the link lasts until the last copy goes.
CancellationSource::CancellationSource(const CancellationToken &parent) : CancellationSource()
{
    std::weak_ptr<detail::CancelState> weak = m_state;
    auto reg = parent.onCancel([weak] {
        if (auto s = weak.lock())
            CancellationSource::cancelState(s);
    });
    m_parentLink = std::make_shared<CancellationRegistration>(std::move(reg));
}

void CancellationSource::cancelState(const std::shared_ptr<detail::CancelState> &s)
{
    {
        std::lock_guard lock(s->mutex);
        // Only the first caller drains the callbacks; a later one returns at once, even while they
        // are still running.
        if (s->cancelled.exchange(true))
            return;
    }
    // Takes one callback per round and calls it unlocked, so a callback may drop other
    // registrations: if 1 resets 2, the next round finds 3.
    for (;;) {
        std::function<void()> callback;
        {
            std::lock_guard lock(s->mutex);
            if (s->callbacks.empty())
                break;
            auto it = s->callbacks.begin();
            s->running = it->first;
            s->runningThread = std::this_thread::get_id();
            callback = std::move(it->second);
            s->callbacks.erase(it);
        }
        // Clears `running` even when the callback throws; otherwise a thread waiting in reset()
        // would never wake.
        struct Done {
            detail::CancelState &s;
            ~Done()
            {
                {
                    std::lock_guard lock(s.mutex);
                    s.running = 0;
                }
                s.callbackDone.notify_all();
            }
        } done{*s};
        callback();
    }
}

void CancellationSource::cancel() const { cancelState(m_state); }

bool CancellationSource::isCancelled() const { return m_state->cancelled.load(); }

} // namespace qb
