/*
 * Draws two small mouse-transparent widgets for a message being sent. The countdown takes its
 * state from set(), works out the ring's share from the clock at each paint, and runs its frame
 * timer only while the ring can be seen moving. The plane has a single progress value from 0 to 1,
 * driven by an animation, from which its paint derives fading, shift and tilt.
 */
#include "ui/compose/SendCountdown.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"

#include <QEasingCurve>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace qb {

SendCountdown::SendCountdown(QWidget *parent) : QWidget(parent), m_frames(new QTimer(this))
{
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // About 60 frames a second.
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SendCountdown::set(int left, int seconds, double wait, std::optional<Date> began)
{
    m_left = left;
    m_seconds = seconds;
    m_wait = wait;
    m_began = began;
    // The new values must be stored first, as they decide whether the timer runs. The update()
    // after it repaints a ring that has no running timer.
    refreshFrames();
    update();
}

void SendCountdown::refreshFrames()
{
    // Only a running ring in sight costs frames.
    if (m_began && m_wait > 0 && isVisible())
        m_frames->start();
    else
        m_frames->stop();
}

bool SendCountdown::isRunning() const { return m_frames->isActive(); }

void SendCountdown::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A countdown set while the widget was hidden starts its frames here.
    refreshFrames();
}

void SendCountdown::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    refreshFrames();
}

double SendCountdown::fraction(int left, int seconds, double wait, std::optional<Date> began, Date at)
{
    if (began && wait > 0) {
        // With a wait of 10 seconds, 4 seconds after the start give (10 - 4) / 10 = 0.6. Past the
        // end the value goes below 0, and with a clock set back it goes above 1, hence the clamp.
        const double f = (wait - at.secondsSince(*began)) / wait;
        // An infinite wait gives infinity divided by infinity, which clamp would pass on as not a
        // number.
        if (std::isnan(f))
            return 0;
        return std::clamp(f, 0.0, 1.0);
    }
    // Without a start time the ring moves in whole ticks: 3 left of 5 gives 0.6. A total of zero
    // is taken as 1 to avoid dividing by it.
    return double(left) / double(std::max(seconds, 1));
}

double SendCountdown::fraction(Date at) const { return fraction(m_left, m_seconds, m_wait, m_began, at); }

void SendCountdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(foregroundRole());
    // Inset by half the pen's width of 1.5, so the stroke stays inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPen track(QColor(255, 255, 255, 77), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(track);
    p.drawEllipse(ring);
    const double f = fraction(Date::now());
    if (f > 0) {
        QPen progress(QColor(Qt::white), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        // Angles are in sixteenths of a degree and negative spans run clockwise: a share of 0.25
        // gives a span of -1440.
        p.setPen(progress);
        // From the top, clockwise.
        p.drawArc(ring, 90 * 16, -int(std::round(f * 360 * 16)));
    }
    QFont font = kitFont(10, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    p.setFont(font);
    p.setPen(ink);
    // The number is the one last passed to set(); only the ring follows the clock between calls.
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_left));
}

FlyingPlane::FlyingPlane(QWidget *parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_flight.setStartValue(0.0);
    m_flight.setEndValue(1.0);
    m_flight.setDuration(550);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts slowly and speeds up; its last point must be (1, 1) for the flight to end
    // at full progress.
    curve.addCubicBezierSegment(QPointF(0.5, 0), QPointF(0.7, 0.2), QPointF(1, 1));
    m_flight.setEasingCurve(curve);
    connect(&m_flight, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

void FlyingPlane::fly(bool reducesMotion)
{
    // Stopped and reset first, so a call during a flight starts over from rest.
    m_flight.stop();
    m_progress = 0;
    if (!reducesMotion && isVisible())
        m_flight.start();
    update();
}

void FlyingPlane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half way, the plane is half transparent, 8 to the right, 6 up and tilted by 4 degrees. At
    // the end it is fully transparent and stays so until fly() resets it.
    p.setOpacity(1 - m_progress);
    const double side = 16 * AppTextSize::current().scale();
    // The origin moves to the plane's centre before the rotation, so it tilts about its own
    // middle.
    p.translate(width() / 2.0 + 16 * m_progress, height() / 2.0 - 12 * m_progress);
    p.rotate(-8 * m_progress);
    IconSet::paint(p, QRectF(-side / 2, -side / 2, side, side), HugeIcon::sent, palette().color(foregroundRole()));
}

} // namespace qb
