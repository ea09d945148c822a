#include "platform/base/StallProbe.h"

#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <algorithm>

namespace qb {

StallProbe::StallProbe(std::chrono::milliseconds threshold, QObject *parent)
    : QObject(parent), m_threshold(qMax<qint64>(1, threshold.count()))
{
    // Fine enough to tell a quiet loop from a stalled one, and precise so the
    // timer's own slack isn't counted as a stall.
    m_heartbeat.setTimerType(Qt::PreciseTimer);
    m_heartbeat.setInterval(int(std::clamp<qint64>(m_threshold / 4, 2, 10)));
    connect(&m_heartbeat, &QTimer::timeout, this, &StallProbe::beat);
}

StallProbe::~StallProbe()
{
    stop();
}

StallProbe *StallProbe::fromEnvironment(QCoreApplication *app)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUILLBOX_STALL_MS", &ok);
    if (!ok || ms <= 0 || !app)
        return nullptr;
    auto *probe = new StallProbe(std::chrono::milliseconds(ms), app);
    probe->start();
    qCInfo(lcApp) << "stall probe on: logging event-loop stalls over" << ms << "ms";
    return probe;
}

void StallProbe::start()
{
    if (m_running || !QCoreApplication::instance())
        return;
    m_running = true;
    m_clock.start();
    m_lastBeat = m_lastEventAt = 0;
    m_resetAt = -1;
    m_lastReceiver = nullptr;
    m_worstSinceBeat = 0;
    m_worstWhat.clear();
    QCoreApplication::instance()->installEventFilter(this);
    m_heartbeat.start();
}

void StallProbe::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_heartbeat.stop();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void StallProbe::resetLongest()
{
    m_longest = {};
    // Measures from now: what held the loop up to the reset (a benchmark's
    // own checks, run on this thread) belongs to no later stall.
    if (m_running) {
        m_lastBeat = m_lastEventAt = m_clock.elapsed();
        // A beat's lateness reads a hold short by the part of the interval
        // before the beat was due; a step measured from here starts its work
        // at once, so the first late beat counts from the reset instead.
        m_resetAt = m_lastBeat;
        m_dueAfterReset = m_lastBeat + std::max(0, m_heartbeat.remainingTime());
        m_worstSinceBeat = 0;
        m_worstWhat.clear();
    }
}

QString StallProbe::describe(QObject *receiver, QEvent *event)
{
    static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char *name = types.valueToKey(event->type());
    QString text = name ? QString::fromLatin1(name) : QStringLiteral("event %1").arg(int(event->type()));
    if (receiver) {
        text += QStringLiteral(" to ") + QString::fromLatin1(receiver->metaObject()->className());
        // Object names are the developers' own, never mail content.
        if (!receiver->objectName().isEmpty())
            text += QStringLiteral(" \"") + receiver->objectName() + QLatin1Char('"');
    }
    return text;
}

bool StallProbe::eventFilter(QObject *watched, QEvent *event)
{
    // Only the loop's own thread: other threads' objects have their own.
    if (watched->thread() != thread())
        return false;
    const qint64 now = m_clock.elapsed();
    // The time from the previous event's start to this one is charged to the
    // previous event; nested sends split it, which is close enough to point
    // at the culprit.
    if (m_lastEventAt > 0) {
        const qint64 held = now - m_lastEventAt;
        if (held > m_worstSinceBeat) {
            m_worstSinceBeat = held;
            m_worstWhat = m_lastReceiverClass;
        }
    }
    m_lastEventAt = now;
    if (watched != m_lastReceiver || int(event->type()) != m_lastType) {
        m_lastReceiver = watched;
        m_lastType = int(event->type());
        m_lastReceiverClass = describe(watched, event);
    }
    return false;
}

void StallProbe::beat()
{
    const qint64 now = m_clock.elapsed();
    qint64 gap = m_lastBeat > 0 ? now - m_lastBeat - m_heartbeat.interval() : 0;
    if (m_resetAt >= 0) {
        // Late by more than a precise timer's slack: held since the reset.
        gap = now > m_dueAfterReset + 1 ? now - m_resetAt : 0;
        m_resetAt = -1;
    }
    m_lastBeat = now;
    if (gap > 0) {
        Stall stall{gap, m_worstWhat, m_worstSinceBeat};
        if (gap > m_longest.milliseconds)
            m_longest = stall;
        if (gap >= m_threshold) {
            qCWarning(lcApp).noquote() << QStringLiteral("stall: the event loop was held %1 ms, most by %2 (%3 ms)")
                                              .arg(gap)
                                              .arg(stall.what.isEmpty() ? QStringLiteral("unknown work") : stall.what)
                                              .arg(stall.whatMilliseconds);
            if (m_onStall)
                m_onStall(stall);
        }
    }
    m_worstSinceBeat = 0;
    m_worstWhat.clear();
}

} // namespace qb
