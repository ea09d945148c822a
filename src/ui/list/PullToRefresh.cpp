/*
 * Turns wheel travel into a pull distance and paints the icon that shows it. feed() adds each
 * event's travel to the pull; a gesture's end, told by its phase or by the quiet timer, goes to
 * release(), which springs the gap shut and calls onRefresh if the pull was armed. Changes of the
 * pull are told through changed(), also while the animation writes them.
 */
#include "ui/list/PullToRefresh.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <algorithm>

namespace qb {

PullToRefresh::PullToRefresh(QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &PullToRefresh::endQuietGesture);
    m_springBack.setDuration(180);
    m_springBack.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_springBack, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setPull(v.toReal()); });
}

void PullToRefresh::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        // The animation stops before the pull is cleared; its next step would otherwise open the
        // gap again.
        m_springBack.stop();
        m_armed = false;
        setPull(0);
    }
}

void PullToRefresh::setPull(qreal pull)
{
    pull = std::max<qreal>(pull, 0);
    // qFuzzyCompare is relative and of no use against zero, so both sides are moved up by 1.
    if (qFuzzyCompare(pull + 1, m_pull + 1))
        return;
    m_pull = pull;
    if (m_pull <= 0)
        m_armed = false;
    emit changed();
}

bool PullToRefresh::feed(Qt::ScrollPhase phase, qreal dy, bool atTop)
{
    if (!m_enabled)
        return false;
    switch (phase) {
    case Qt::ScrollBegin:
        m_springBack.stop();
        m_pulling = true;
        m_quietGesture = false;
        // A gap still closing from the last gesture is caught here, and the new gesture goes on
        // from that height.
        return m_pull > 0;
    case Qt::ScrollEnd: {
        m_pulling = false;
        const bool pulled = m_pull > 0;
        if (pulled || m_armed)
            release();
        return pulled;
    }
    case Qt::ScrollMomentum:
        // The gap may show, but momentum never arms.
        if (m_pull > 0 || (atTop && dy > 0)) {
            // Travel is swallowed while the gap is open; the spring is started only if neither a
            // gesture nor a running spring has charge of the pull.
            if (!m_pulling && m_springBack.state() != QAbstractAnimation::Running)
                release();
            return true;
        }
        return false;
    case Qt::NoScrollPhase:
        // A wheel without phases: a run of events is one gesture, and a run
        // that reached the top from below only scrolled there.
        if (m_pull <= 0 && (!atTop || m_fromBelow)) {
            m_fromBelow = m_fromBelow || !atTop;
            m_quiet.start();
            return false;
        }
        if (!(atTop && dy > 0) && m_pull <= 0)
            return false;
        m_springBack.stop();
        m_pulling = true;
        m_quietGesture = true;
        m_quiet.start();
        break;
    case Qt::ScrollUpdate:
        if (!m_pulling) {
            m_springBack.stop();
            m_pulling = true;
        }
        if (!(atTop && dy > 0) && m_pull <= 0)
            return false;
        break;
    }
    const bool wasArmed = m_armed;
    const qreal before = m_pull;
    // Downward travel shrinks the pull and can disarm it: 50 + 20 = 70 arms, then -10 gives 60 and
    // disarms; crossing 64 again runs onArm again.
    m_pull = std::max<qreal>(m_pull + dy, 0);
    m_armed = m_pull >= threshold;
    if (m_armed && !wasArmed && onArm)
        onArm();
    if (m_pull != before || m_armed != wasArmed)
        emit changed();
    return true;
}

void PullToRefresh::endQuietGesture()
{
    // Cleared first, as the timer also runs for events that never became a pull.
    m_fromBelow = false;
    if (!m_quietGesture)
        return;
    m_quietGesture = false;
    m_pulling = false;
    release();
}

void PullToRefresh::release()
{
    m_quiet.stop();
    // Kept aside and cleared before the callback, so one armed pull refreshes once.
    const bool refreshes = m_armed;
    m_armed = false;
    if (m_pull > 0) {
        m_springBack.stop();
        m_springBack.setStartValue(m_pull);
        m_springBack.setEndValue(0.0);
        m_springBack.start();
    }
    emit changed();
    if (refreshes && onRefresh)
        onRefresh();
}

PullIndicator::PullIndicator(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void PullIndicator::show(qreal progress, bool armed)
{
    if (progress != m_progress || armed != m_armed) {
        m_progress = progress;
        m_armed = armed;
        update();
    }
    QWidget::show();
    raise();
}

void PullIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    const QColor tint = m_armed ? ChoiceColors::accentColor() : Palette::secondaryText.resolve(this);
    // 22 points below the gap's top: a short pull shows none of it.
    const QRectF icon(width() / 2.0 - 10, 22, 20, 20);
    // At progress 0.5 the icon has opacity 0.8 and is turned by 135 degrees; the two translations
    // make it turn about its own centre.
    p.setOpacity(std::min<qreal>(m_progress + 0.3, 1.0));
    p.translate(icon.center());
    p.rotate(m_progress * 270.0);
    p.translate(-icon.center());
    IconSet::paint(p, icon, HugeIcon::refresh, tint);
}

} // namespace qb
