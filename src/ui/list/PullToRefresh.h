#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <functional>

class QWheelEvent;

namespace qb {

// Pulling the list down past its top refreshes it. Qt has no elastic
// scrolling, so the pull is the upward wheel travel taken while the list
// stands at its top: a trackpad gesture (begin, updates, end) or, from a
// wheel that sends no phases, a run of events ended by a short quiet. The
// pull arms at `threshold` points during the gesture and refreshes when the
// gesture ends armed; momentum shows the gap but never arms or refreshes.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr qreal threshold = 64;
    // A wheel without phases ends its gesture after this quiet.
    static constexpr int quietMs = 220;

    explicit PullToRefresh(QObject *parent = nullptr);

    // Takes one wheel event's vertical travel (positive: towards the top),
    // with its phase and whether the list stands at its top. True when the
    // event went into the pull and the list must not scroll with it.
    bool feed(Qt::ScrollPhase phase, qreal dy, bool atTop);
    // Ends a wheel gesture without phases (its quiet ran out).
    void endQuietGesture();

    qreal pull() const { return m_pull; }
    bool isPulling() const { return m_pulling; }
    bool isArmed() const { return m_armed; }
    // Pull ÷ threshold, at most 1.
    qreal progress() const { return std::min<qreal>(m_pull / threshold, 1.0); }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    std::function<void()> onRefresh;
    // Runs when the pull arms (the tick a trackpad would give).
    std::function<void()> onArm;

signals:
    void changed();

private:
    void setPull(qreal pull);
    void release();

    qreal m_pull = 0;
    bool m_pulling = false;
    bool m_armed = false;
    bool m_enabled = true;
    bool m_quietGesture = false;
    bool m_fromBelow = false;
    QTimer m_quiet;
    QVariantAnimation m_springBack;
};

// The refresh icon in the gap above the rows: it fades in and turns as the
// pull grows and takes the accent colour once armed. Never takes a click.
class PullIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PullIndicator(QWidget *parent = nullptr);
    void show(qreal progress, bool armed);
    qreal progress() const { return m_progress; }
    bool isArmed() const { return m_armed; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_progress = 0;
    bool m_armed = false;
};

} // namespace qb
