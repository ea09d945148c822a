#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace qb {

// The clock of a settled value: after a computation, the first observed
// change arms one refresh at 0.35 s after that computation (at least 0.02 s
// ahead); further changes before it need nothing.
class SettleClock : public QObject {
    Q_OBJECT
public:
    explicit SettleClock(QObject *parent = nullptr);

    static constexpr int windowMs = 350;
    static constexpr int leastMs = 20;

    // The wait before the refresh, a change coming `sinceWorkedMs` after the last computation.
    static int delay(qint64 sinceWorkedMs);
    // A computation finished now.
    void worked();
    // Something the computation read changed; nothing when no value is kept.
    void observe(bool hasValue);
    void cancel();
    bool isArmed() const { return m_timer.isActive(); }
    int version() const { return m_version; }

signals:
    // The kept value was dropped: read it again.
    void fired();

private:
    QTimer m_timer;
    QElapsedTimer m_lastWorked;
    int m_version = 0;
};

// A value computed under a key: a new key computes at once, a change of
// what the computation read only after the settle window.
template<typename Key, typename Value>
class Settled {
public:
    SettleClock clock;

    const Value &value(const Key &key, const std::function<Value()> &compute)
    {
        if (m_cached && m_key && *m_key == key)
            return *m_cached;
        clock.cancel();
        m_key = key;
        m_cached = compute();
        clock.worked();
        return *m_cached;
    }
    // Something the computation read changed.
    void observe() { clock.observe(m_cached.has_value()); }
    // Drops the kept value (the clock fired).
    void drop() { m_cached.reset(); }
    const std::optional<Value> &cached() const { return m_cached; }
    // The kept value, for a computation that lets go of parts it no longer needs.
    std::optional<Value> &held() { return m_cached; }
    const std::optional<Key> &key() const { return m_key; }

private:
    std::optional<Key> m_key;
    std::optional<Value> m_cached;
};

} // namespace qb
