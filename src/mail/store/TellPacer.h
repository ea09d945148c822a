#pragma once

#include "platform/base/Clocks.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

namespace qb {

// A change the window shows at once rather than after the quiet window
// (a mark, a snooze, a reminder): the urgent tick moves on.
class UrgentTicks {
public:
    virtual void bumpUrgentTick() = 0;

protected:
    ~UrgentTicks() = default;
};

// Tells views that the stored messages changed: at once, or for background
// ("quiet") changes once at the end of a short quiet window, so that a burst
// of changes costs one list rebuild. A listing merge may hold quiet tells
// for a while so that no rebuild lands in its middle.
//
// Keeps the three counters views watch: `messagesTick` (lists),
// `urgentTick` (a change told at once) and `readingTick` (open messages).
class TellPacer : public QObject, public UrgentTicks {
    Q_OBJECT
public:
    static constexpr double standardQuietWindow = 0.35;
    static constexpr double holdLength = 1.2;
    static constexpr double heldRetry = 0.05;

    explicit TellPacer(QObject *parent = nullptr);

    // Seconds; 0 or less tells every change at once and refuses holds.
    double quietWindow() const { return m_quietWindow; }
    void setQuietWindow(double seconds) { m_quietWindow = seconds; }

    // Tells a change. `membersChanged`: messages were added, removed or moved.
    void tell(bool quietly, bool membersChanged);
    // Delivers what is pending now.
    void flush();
    bool isPending() const { return m_timer.isActive(); }

    // A hold on quiet tells (none while the window is off). It ends when
    // released, or by itself after `holdLength` seconds; quiet tells wait at
    // most that long after the first hold since the last delivery.
    std::optional<int> holdTells();
    void releaseHold(int token) { m_holds.erase(token); }
    bool isHeld();

    qint64 messagesTick() const { return m_messagesTick; }
    qint64 urgentTick() const { return m_urgentTick; }
    qint64 readingTick() const { return m_readingTick; }
    void setMessagesTick(qint64 v);
    void setUrgentTick(qint64 v);
    void setReadingTick(qint64 v);
    void bumpUrgentTick() override { setUrgentTick(m_urgentTick + 1); }

    // True while the user drags, scrolls or has a menu open: a due quiet
    // tell then waits a little longer, so a list never changes under the hand.
    std::function<bool()> isTracking;

signals:
    void messagesTickChanged();
    void urgentTickChanged();
    void readingTickChanged();

private:
    void arm(double seconds);
    void fired();

    double m_quietWindow = standardQuietWindow;
    QTimer m_timer;
    bool m_membersChangedQuietly = false;
    std::map<int, ContinuousClock::time_point> m_holds;
    int m_lastHold = 0;
    std::optional<ContinuousClock::time_point> m_heldUntil;
    qint64 m_messagesTick = 0;
    qint64 m_urgentTick = 0;
    qint64 m_readingTick = 0;
};

} // namespace qb
