#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace qb {

namespace detail {
struct CancelState;
}

class CancellationRegistration;

// Read side of a cancellation: passed down to coroutines, which check it or
// register to be woken. A default token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    bool canBeCancelled() const { return bool(m_state); }
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;
    // Runs `callback` once on cancellation, on the cancelling thread; at once
    // when already cancelled. Dropping the registration unregisters it and,
    // when the callback is running on another thread, waits for it to return
    // (so the callback must not wait for the thread that drops it).
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancelState> s) : m_state(std::move(s)) {}
    std::shared_ptr<detail::CancelState> m_state;
};

class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();
    void reset();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<detail::CancelState> s, quint64 id) : m_state(std::move(s)), m_id(id) {}
    std::weak_ptr<detail::CancelState> m_state;
    quint64 m_id = 0;
};

// Write side. A source made from a parent token is cancelled with its parent.
class CancellationSource {
public:
    CancellationSource();
    explicit CancellationSource(const CancellationToken &parent);

    CancellationToken token() const { return CancellationToken(m_state); }
    void cancel() const;
    bool isCancelled() const;

private:
    static void cancelState(const std::shared_ptr<detail::CancelState> &s);
    std::shared_ptr<detail::CancelState> m_state;
    std::shared_ptr<CancellationRegistration> m_parentLink;
};

// A source cancelled when its owner goes: the waits an owner starts take its
// token, so that none of them outlives it.
class OwnerLifetime {
public:
    OwnerLifetime() = default;
    ~OwnerLifetime() { m_source.cancel(); }
    OwnerLifetime(const OwnerLifetime &) = delete;
    OwnerLifetime &operator=(const OwnerLifetime &) = delete;

    CancellationToken token() const { return m_source.token(); }

private:
    CancellationSource m_source;
};

// Throws CancelledError when `token` is cancelled.
inline void checkCancellation(const CancellationToken &token) { token.throwIfCancelled(); }

} // namespace qb
