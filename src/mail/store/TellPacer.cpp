/*
 * Counts changes for views to watch, delivering background ones in batches. A quiet `tell` arms a
 * one-shot timer, and `fired` either retries while a hold or the user's hand is in the way or ends
 * in `flush`. An immediate `tell` goes straight to `flush`, which also delivers the quiet changes
 * still waiting.
 */
#include "mail/store/TellPacer.h"

#include <chrono>

namespace qb {

TellPacer::TellPacer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TellPacer::fired);
}

void TellPacer::tell(bool quietly, bool membersChanged)
{
    if (quietly && m_quietWindow > 0) {
        if (membersChanged)
            m_membersChangedQuietly = true;
        // Later changes join the running window without restarting it, so a steady stream can't
        // put delivery off.
        if (!m_timer.isActive())
            arm(m_quietWindow);
        return;
    }
    setUrgentTick(m_urgentTick + 1);
    setReadingTick(m_readingTick + 1);
    flush();
}

void TellPacer::flush()
{
    m_timer.stop();
    // Delivery ends the cap set by the first hold, so the next hold starts a new one.
    m_heldUntil.reset();
    setMessagesTick(m_messagesTick + 1);
    if (m_membersChangedQuietly) {
        m_membersChangedQuietly = false;
        setReadingTick(m_readingTick + 1);
    }
}

void TellPacer::arm(double s)
{
    m_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(s)));
}

void TellPacer::fired()
{
    if (isHeld() || (isTracking && isTracking())) {
        arm(heldRetry);
        return;
    }
    flush();
}

std::optional<int> TellPacer::holdTells()
{
    if (m_quietWindow <= 0)
        return std::nullopt;
    const int token = ++m_lastHold;
    const auto until = ContinuousClock::now() + secondsOf(holdLength);
    m_holds[token] = until;
    // Only the first hold sets the cap: with holds at 0 s and 1.0 s, quiet tells wait until 1.2 s,
    // not 2.2 s.
    if (!m_heldUntil)
        m_heldUntil = until;
    return token;
}

bool TellPacer::isHeld()
{
    const auto now = ContinuousClock::now();
    std::erase_if(m_holds, [&](const auto &hold) { return hold.second <= now; });
    return !m_holds.empty() && m_heldUntil && *m_heldUntil > now;
}

void TellPacer::setMessagesTick(qint64 v)
{
    if (v == m_messagesTick)
        return;
    m_messagesTick = v;
    emit messagesTickChanged();
}

void TellPacer::setUrgentTick(qint64 v)
{
    if (v == m_urgentTick)
        return;
    m_urgentTick = v;
    emit urgentTickChanged();
}

void TellPacer::setReadingTick(qint64 v)
{
    if (v == m_readingTick)
        return;
    m_readingTick = v;
    emit readingTickChanged();
}

} // namespace qb
