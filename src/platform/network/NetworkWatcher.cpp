/*
 * Turns a stream of network paths into one delayed callback. Each path arrives through the queued
 * connection made in start, updates the process-wide flags at once and then goes to take, which
 * compares signatures and restarts the timer whose expiry runs m_onChange. The flags can therefore
 * change without a callback, and they are already new while one is pending.
 */
#include "platform/network/NetworkWatcher.h"

#include "platform/base/Clocks.h"

#include <QPointer>
#include <QTimer>

namespace qb {

namespace {
bool s_online = true;
bool s_expensive = false;
} // namespace

NetworkWatcher::NetworkWatcher(std::function<void()> onChange, std::unique_ptr<NetworkPathSource> source,
                               QObject *parent)
    : QObject(parent), m_source(source ? std::move(source) : std::make_unique<SystemNetworkPathSource>()),
      m_onChange(std::move(onChange))
{
    qRegisterMetaType<NetworkPath>();
    m_pending = new ClockTimer(ClockKind::Continuous, this);
    connect(m_pending, &ClockTimer::timeout, this, [this] {
        if (m_onChange)
            m_onChange();
    });
}

NetworkWatcher::~NetworkWatcher() = default;

void NetworkWatcher::start()
{
    // The source may report from another thread; hand each path to ours.
    QPointer<NetworkWatcher> self(this);
    connect(m_source.get(), &NetworkPathSource::pathChanged, this, [self](const NetworkPath &path) {
        // The flags follow every path, even one that changes no signature.
        s_online = path.status == NetworkPath::Status::satisfied;
        s_expensive = path.isExpensive || path.isConstrained;
        if (self)
            self->take(path);
    }, Qt::QueuedConnection);
    // Started only after the connection exists, so a report made from within start is not lost.
    m_source->start();
}

void NetworkWatcher::take(const NetworkPath &path)
{
    const QString signature = path.signature();
    // Each path is compared with the one before it, not with the last one announced. With A as
    // baseline, B at 0 s and C at 1 s give one callback at 3 s; going from B back to A within the
    // delay still ends in a callback.
    const auto old = std::exchange(m_signature, signature);
    if (!old || *old == signature)
        return;
    m_pending->stop();
    m_pending->start(m_debounce);
}

bool NetworkWatcher::hasPendingChange() const { return m_pending->isActive(); }

bool NetworkWatcher::isOnline() { return s_online; }
bool NetworkWatcher::isExpensive() { return s_expensive; }
void NetworkWatcher::resetFlags()
{
    s_online = true;
    s_expensive = false;
}

} // namespace qb
