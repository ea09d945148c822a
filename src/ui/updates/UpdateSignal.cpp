/*
 * Paints a small looping sign in which a gear and an arrow swap places. The running animation
 * yields a fraction of the cycle, each change of it asks for a repaint, and painting reads the
 * pose for that fraction from four keyframe tracks. Showing the widget starts the loop, hiding it
 * stops it, and a change of the reduced-motion setting restarts or freezes it.
 */
#include "ui/updates/UpdateSignal.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/Motion.h"

#include <QEasingCurve>
#include <QPainter>
#include <cmath>

namespace qb {

namespace {

// A value is reached at the time with the same index, so both lists have the same length, aren't
// empty, and the times ascend.
struct Track {
    QList<qreal> values;
    QList<qreal> times;
};

// Between neighbouring keyframes, eased in and out.
qreal along(const Track &track, qreal t)
{
    if (t <= track.times.first())
        return track.values.first();
    for (qsizetype i = 1; i < track.times.size(); ++i) {
        if (t <= track.times[i]) {
            const qreal span = track.times[i] - track.times[i - 1];
            const qreal local = span > 0 ? (t - track.times[i - 1]) / span : 1;
            // Halfway through a stretch the easing also gives half: the gear's turn at 0.18,
            // between 0.12 and 0.24, is a quarter turn.
            const qreal eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(local);
            return track.values[i - 1] + (track.values[i] - track.values[i - 1]) * eased;
        }
    }
    return track.values.last();
}

} // namespace

UpdateSignal::UpdateSignal(QWidget *parent) : QWidget(parent)
{
    setFixedSize(13, 13);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cycle.setStartValue(0.0);
    m_cycle.setEndValue(1.0);
    m_cycle.setDuration(5000);
    m_cycle.setLoopCount(-1);
    connect(&m_cycle, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&MotionSettings::current(), &MotionSettings::changed, this, [this] {
        const bool still = MotionSettings::current().reducesAnimations();
        if (still != m_still) {
            m_still = still;
            restart();
        }
    });
    m_still = MotionSettings::current().reducesAnimations();
}

UpdateSignal::Frame UpdateSignal::frameAt(qreal t)
{
    // The last keyframe has to join the first: a full turn looks like none, and the arrow's jump
    // from -6 back to 6 happens at zero opacity.
    static const Track gearTurn{{0, 0, -M_PI, -M_PI, -2 * M_PI}, {0, 0.12, 0.24, 0.88, 1}};
    static const Track gearOpacity{{1, 1, 0, 0, 1}, {0, 0.12, 0.24, 0.88, 1}};
    static const Track arrowRise{{6, 6, 0, 0, -3, 0, 0, -3, 0, 0, -6}, {0, 0.14, 0.26, 0.44, 0.5, 0.56, 0.66, 0.72, 0.78, 0.88, 1}};
    static const Track arrowOpacity{{0, 0, 1, 1, 0}, {0, 0.14, 0.26, 0.88, 1}};
    return Frame{along(gearTurn, t), along(gearOpacity, t), along(arrowRise, t), along(arrowOpacity, t)};
}

UpdateSignal::Frame UpdateSignal::frame() const
{
    if (isAnimating())
        return frameAt(m_cycle.currentValue().toReal());
    // Still: the arrow alone; out of a window: the gear.
    return m_still ? Frame{0, 0, 0, 1} : Frame{0, 1, 0, 0};
}

void UpdateSignal::restart()
{
    // Stopping first makes start() begin again at 0. The update() at the end repaints the still
    // pose, for which no animation value arrives.
    m_cycle.stop();
    if (isVisible() && !m_still)
        m_cycle.start();
    update();
}

void UpdateSignal::showEvent(QShowEvent *)
{
    restart();
}

void UpdateSignal::hideEvent(QHideEvent *)
{
    m_cycle.stop();
}

void UpdateSignal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Frame f = frame();
    const QRectF box(0, 0, 13, 13);
    if (f.gearOpacity > 0) {
        p.save();
        p.setOpacity(f.gearOpacity);
        p.translate(box.center());
        // Negative turns clockwise, as the rotation of the other platform's layers.
        p.rotate(-f.gearTurn * 180 / M_PI);
        p.translate(-box.center());
        IconSet::paint(p, box, IconSet::named("settings-02"), Qt::white);
        p.restore();
    }
    if (f.arrowOpacity > 0) {
        p.save();
        p.setOpacity(f.arrowOpacity);
        // Widget y grows downward, so a rise of 6 becomes a shift of -6.
        p.translate(0, -f.arrowRise);
        IconSet::paint(p, box, IconSet::named("arrow-down-02"), Qt::white);
        p.restore();
    }
}

} // namespace qb
