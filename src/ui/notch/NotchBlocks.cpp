/*
 * Supplies the drawing and motion pieces the notch views share: button colours, a rolling swap
 * between two faces, the round sender picture and keyed animated values. A view asks NotchMotion
 * for a value under a key at layout and passes the number on to painting, for example as the
 * progress of a roll. The tweens are the only state kept between calls; the rest works from its
 * arguments. The `now` given to NotchMotion must come from one clock, in seconds, since elapsed
 * times are plain differences.
 */
#include "ui/notch/NotchBlocks.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qb {

bool NotchButtonStyle::isTinted(bool pressed) const
{
    if (!tint)
        return false;
    return look == Look::done || (look == Look::normal && pressed);
}

QColor NotchButtonStyle::textColor(bool pressed) const
{
    // Black text goes only on the near-white prominent fill. A tint wins over prominence, so a
    // prominent button with a tint gets white text once it is done.
    return prominent && !isTinted(pressed) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor NotchButtonStyle::fill(bool pressed) const
{
    if (isTinted(pressed))
        return *tint;
    QColor white(Qt::white);
    white.setAlphaF(prominent ? (pressed ? 0.75 : 0.92) : (pressed ? 0.28 : 0.14));
    return white;
}

void NotchRoll::paint(QPainter &p, const QRectF &rect, double progress,
                      const std::function<void(QPainter &, const QRectF &)> &shown,
                      const std::function<void(QPainter &, const QRectF &)> &done)
{
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    const double opacity = p.opacity();
    if (progress < 1) {
        p.setOpacity(opacity * (1 - progress));
        // At progress 0.25 this face is 4.5 px up at 75% opacity and the other 13.5 px low at 25%.
        // A spring may overshoot 1: then this face is skipped and the other rides slightly high,
        // its opacity capped.
        shown(p, rect.translated(0, -offset * progress));
    }
    if (progress > 0) {
        p.setOpacity(opacity * std::min(1.0, progress));
        done(p, rect.translated(0, offset * (1 - progress)));
    }
    p.restore();
}

NotchSenderPicture::Form NotchSenderPicture::form(const NotchViewContext &context, bool isPerson, bool isRow)
{
    if (isPerson || context.showsAvatars())
        return Form::picture;
    return isRow ? Form::dot : Form::nothing;
}

namespace {

QColor accent(const NotchViewContext &c)
{
    return c.accentColor ? c.accentColor() : QColor(59, 130, 246);
}

void letterAvatar(QPainter &p, const QRectF &r, const MailAddress &a)
{
    const QString source = a.name.isEmpty() ? a.email : a.name;
    const QString letter = source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
    // Lower-casing first gives spellings of an address that differ only in case the same hue.
    const uint hue = qHash(a.email.toLower()) % 360;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsl(int(hue), 110, 96));
    p.drawEllipse(r);
    QFont f = kitFont(r.height() * 0.42, QFont::DemiBold, false);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, letter);
}

} // namespace

void NotchSenderPicture::paint(QPainter &p, const QRectF &r, const NotchViewContext &c, const MailAddress &address,
                               bool unread, bool isRow, bool isPerson)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (form(c, isPerson, isRow)) {
    case Form::nothing:
        break;
    case Form::dot: {
        // Keeps the row's alignment; lit only for unread mail.
        const QRectF dot(r.center() - QPointF(4, 4), QSizeF(8, 8));
        if (unread) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent(c));
            p.drawEllipse(dot);
        }
        break;
    }
    case Form::picture: {
        QPainterPath circle;
        circle.addEllipse(r);
        p.save();
        p.setClipPath(circle, Qt::IntersectClip);
        if (c.paintPicture)
            c.paintPicture(p, r, address);
        else
            letterAvatar(p, r, address);
        // Ends the circular clip, which would otherwise cut the unread dot where it sticks out 1
        // px at the top right.
        p.restore();
        QColor ring(Qt::white);
        ring.setAlphaF(0.18);
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        if (unread) {
            const QRectF dot(r.right() - 8 + 1, r.top() - 1, 8, 8);
            p.setBrush(accent(c));
            p.setPen(QPen(Qt::black, 1.5));
            p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        break;
    }
    }
    p.restore();
}

double NotchMotion::springAt(double t, double response, double damping)
{
    if (t <= 0)
        return 0;
    const double w0 = 2 * M_PI / std::max(0.01, response);
    // Critical damping has its own formula: at damping 1 the wd below would be 0 and end up as a
    // divisor.
    if (damping >= 1)
        return 1 - (1 + w0 * t) * std::exp(-w0 * t);
    const double wd = w0 * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-damping * w0 * t) * (std::cos(wd * t) + damping * w0 / wd * std::sin(wd * t));
}

double NotchMotion::settleTime(const Timing &t)
{
    if (t.curve != Curve::spring)
        return t.delay + t.duration;
    const double w0 = 2 * M_PI / std::max(0.01, t.response);
    // Time for the decay exp(-damping * w0 * t) to reach 1/1000. Response 0.34 and damping 0.86
    // give a w0 of about 18.5 and 0.43 s.
    return t.delay + std::log(1000.0) / (std::max(0.05, t.damping) * w0);
}

double NotchMotion::progress(const Tween &tw, double now)
{
    const Timing &t = tw.timing;
    const double elapsed = now - tw.start - t.delay;
    if (elapsed <= 0)
        return 0;
    // settleTime counts the delay and `elapsed` does not, so it is taken off again. Past that time
    // the result is exactly 1, which ends the spring's long tail.
    if (t.curve == Curve::spring)
        return elapsed >= settleTime(t) - t.delay ? 1 : springAt(elapsed, t.response, t.damping);
    if (t.duration <= 0 || elapsed >= t.duration)
        return 1;
    const double x = elapsed / t.duration;
    switch (t.curve) {
    case Curve::linear:
        return x;
    case Curve::easeOut:
        return 1 - (1 - x) * (1 - x);
    case Curve::easeIn:
        return x * x;
    case Curve::easeInOut:
        return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
    case Curve::spring:
        break;
    }
    return 1;
}

double NotchMotion::value(const QString &key, double target, const Timing &timing, double now,
                          std::optional<double> initial)
{
    auto it = m_tweens.find(key);
    if (it == m_tweens.end()) {
        Tween tw;
        tw.from = reduced ? target : initial.value_or(target);
        tw.to = target;
        tw.start = now;
        tw.timing = timing;
        it = m_tweens.insert(key, tw);
    } else if (it->to != target) {
        // Reads the position under the old timing before anything is overwritten, so a change of
        // target midway starts from where the value stands: half way from 0 to 1, a return to 0
        // starts at 0.5. While the target stays the same, a different `timing` or `initial` has no
        // effect.
        const double p = progress(*it, now);
        const double current = it->from + (it->to - it->from) * p;
        it->from = reduced ? target : current;
        it->to = target;
        it->start = now;
        it->timing = timing;
    }
    it->used = true;
    return it->from + (it->to - it->from) * progress(*it, now);
}

bool NotchMotion::isRunning(double now) const
{
    for (const Tween &tw : m_tweens)
        if (tw.from != tw.to && now - tw.start < settleTime(tw.timing))
            return true;
    return false;
}

void NotchMotion::prune()
{
    for (auto it = m_tweens.begin(); it != m_tweens.end();) {
        // A value survives only if value() asked for it since the last prune; clearing the flag
        // starts the next round.
        if (!it->used) {
            it = m_tweens.erase(it);
        } else {
            it->used = false;
            ++it;
        }
    }
}

} // namespace qb
