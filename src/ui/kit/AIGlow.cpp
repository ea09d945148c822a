/*
 * Draws a soft light running round the edge of a widget and fades it with on/off and working
 * state. AIGlow gathers corner radius, scheme, activity and pixel scale into a Style in restyle,
 * hands it to AIGlowLights::setStyle, and multiplies two animated values for its opacity.
 * AIGlowLights turns size and Style into a mask, a path and a dot list in rebuild, and paint
 * places those dots by the shared clock. A build must exist before paint draws anything, so
 * paintEvent calls rebuild first; it returns early when nothing relevant changed.
 */
#include "ui/kit/AIGlow.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace qb {

const std::array<AIGlowLights::Light, 3> &AIGlowLights::lights()
{
    static const std::array<Light, 3> table{{
        {0.0, 0.26, 0xf259db, 0xa076ff},
        {0.36, 0.22, 0xff9e5c, 0xffd452},
        {0.68, 0.26, 0x6b9eff, 0x6bf2eb},
    }};
    return table;
}

// The path runs 3 inside the edge, so its corners shrink by 3 too. For 200 x 46 with corner 23
// that is min(100, 23, 23) - 3 = 20; a tiny size stops at 0 instead of going negative.
qreal AIGlowLights::pathRadius(QSizeF size, qreal cornerRadius)
{
    return std::max(0.0, std::min({size.width() / 2, size.height() / 2, cornerRadius}) - 3);
}

// Each corner swaps 2r of straight edge for a quarter circle, so the rectangle's perimeter loses
// 8r and gains 2πr. For 200 x 46 with corner 23: 2 * (194 + 40) + 20 * (2π - 8), about 434. The 6
// and the radius must match the path built in rebuild.
qreal AIGlowLights::loopLength(QSizeF size, qreal cornerRadius)
{
    const qreal r = pathRadius(size, cornerRadius);
    const qreal w = size.width() - 6, h = size.height() - 6;
    return 2 * (w + h) + r * (2 * M_PI - 8);
}

int AIGlowLights::dotCount(qreal length, qreal span)
{
    // Spaces dots about 14 apart along the band, with a floor of 8. A length of 434 and a span of
    // 0.26 give 8; a length of 1634 gives 30.
    const int n = int(std::round(length * span / 14));
    return n < 9 ? 8 : n;
}

QRgb AIGlowLights::dotColour(const Light &light, qreal t)
{
    const auto mix = [t](int a, int b) { return int(std::round(a + t * (b - a))); };
    return qRgb(mix(qRed(light.from), qRed(light.to)), mix(qGreen(light.from), qGreen(light.to)),
                mix(qBlue(light.from), qBlue(light.to)));
}

QImage AIGlowLights::dotImage(QRgb colour)
{
    static QHash<QRgb, QImage> cache;
    const QRgb key = colour & 0xffffff;
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QImage image(96, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 48; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 96; ++x) {
            const double dy = (y + 0.5 - 24) * 0.125, dx = (x + 0.5 - 48) * 0.0625;
            const double g = std::exp(-(dx * dx + dy * dy) / 2);
            // The format is premultiplied, so the colour channels carry the same factor g as
            // alpha.
            row[x] = qRgba(int(g * qRed(key)), int(g * qGreen(key)), int(g * qBlue(key)), int(g * 255));
        }
    }
    cache.insert(key, image);
    return image;
}

QImage AIGlowLights::maskImage(bool isDark, qreal width, qreal height, qreal cornerRadius, qreal scale)
{
    const int pw = int(std::ceil(width * scale)), ph = int(std::ceil(height * scale));
    // Gives a null image for an empty size; paint tests for that and draws nothing.
    if (pw <= 0 || ph <= 0)
        return {};
    const QRectF bounds(0, 0, width, height);
    // Paints one outline on its own layer and blurs it there, so the two outlines can have
    // different blurs. With inset 4 and width 8 the line covers the outer 8 units; with 0.9 and
    // 1.8, the outer 1.8. The colour is irrelevant, since the mask is used for its alpha alone.
    const auto stroke = [&](qreal inset, qreal lineWidth, qreal blur, qreal alpha) {
        QImage layer(pw, ph, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        const QRectF r = bounds.adjusted(inset, inset, -inset, -inset);
        const qreal radius = std::max(0.0, cornerRadius - inset);
        p.setPen(QPen(QColor(0, 0, 0, int(alpha * 255)), lineWidth));
        p.drawRoundedRect(r, radius, radius);
        // The painter must let go of the layer before the blur works on its pixels.
        p.end();
        gaussianBlur(layer, blur * scale / 2);
        return layer;
    };
    QImage mask(pw, ph, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    p.drawImage(0, 0, stroke(4, 8, 7, isDark ? 0.34 : 0.26));
    p.drawImage(0, 0, stroke(0.9, 1.8, 1.8, isDark ? 0.55 : 0.46));
    // Cut to the rounded rectangle.
    QImage shape(pw, ph, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter sp(&shape);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.scale(scale, scale);
        sp.setPen(Qt::NoPen);
        sp.setBrush(Qt::black);
        sp.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    // Multiplies the mask's alpha by the shape's, which removes what the blur spilled past the
    // round corners.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, shape);
    p.end();
    // Set last: the layers above are combined pixel for pixel, while paint draws the finished mask
    // in logical units.
    mask.setDevicePixelRatio(scale);
    return mask;
}

double AIGlowLights::clock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1e9;
}

// Rebuilds at the last built size if there is one; before the first build it just stores the
// style. The style has to be stored first, because rebuild reads m_style.
bool AIGlowLights::setStyle(const Style &style)
{
    if (style == m_style)
        return false;
    const bool brighter = style.isWorking != m_style.isWorking;
    m_style = style;
    if (m_built)
        rebuild(m_built->first);
    return brighter;
}

bool AIGlowLights::rebuild(QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    if (m_built && m_built->first == size) {
        // isWorking is not compared, as it changes brightness and none of the built parts. isStill
        // is, because going still needs a fresh m_builtAt to freeze at.
        const Style &b = m_built->second;
        if (b.cornerRadius == m_style.cornerRadius && b.isDark == m_style.isDark && b.isStill == m_style.isStill
            && b.scale == m_style.scale)
            return false;
    }
    m_built = std::pair(size, m_style);
    ++m_builds;
    m_mask = maskImage(m_style.isDark, size.width(), size.height(), m_style.cornerRadius, m_style.scale);
    const qreal r = pathRadius(size, m_style.cornerRadius);
    m_path = QPainterPath();
    m_path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(3, 3, -3, -3), r, r);
    m_builtAt = clock();
    m_dots.clear();
    const qreal length = loopLength(size, m_style.cornerRadius);
    for (const Light &light : lights()) {
        const int n = dotCount(length, light.span);
        for (int i = 0; i < n; ++i) {
            // Samples the middle of each of n equal steps, so no dot sits at the very end of a
            // band, where the sine is zero. With n = 8 the first dot has t = 0.0625 and opacity
            // about 0.07, and the ones near the middle about 0.34.
            const qreal t = (i + 0.5) / n;
            m_dots.append(Dot{dotColour(light, t), std::sin(t * M_PI) * 0.35,
                              std::fmod(t * light.span + light.phase, 1.0)});
        }
    }
    return true;
}

// Maps seconds to a fraction of a lap: 16.25 s is 3.25 s into the second lap, so 0.25. When
// stillness ends, the dots take up the running clock's position again.
qreal AIGlowLights::loopPosition(double seconds) const
{
    const double at = m_style.isStill ? m_builtAt : seconds;
    return std::fmod(at, loopSeconds) / loopSeconds;
}

void AIGlowLights::paint(QPainter &painter, double seconds)
{
    if (!m_built || m_mask.isNull())
        return;
    const QSizeF size = m_built->first;
    const qreal dpr = m_style.scale;
    // The dots go to a separate layer because the mask step below erases whatever lies under it;
    // done straight on the given painter, it would cut into what is already there.
    QImage layer((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(dpr);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal base = loopPosition(seconds);
        for (const Dot &dot : m_dots) {
            const qreal f = std::fmod(dot.start + base, 1.0);
            const QPointF at = m_path.pointAtPercent(f);
            p.save();
            // Moving before turning makes the spot rotate about its own centre. The angle is
            // negated because a path's angles run counter-clockwise and a painter's rotation
            // clockwise.
            p.translate(at);
            // The spot turns with the direction of travel.
            p.rotate(-m_path.angleAtPercent(f));
            p.setOpacity(dot.opacity);
            p.drawImage(QRectF(-36, -18, 72, 36), dotImage(dot.colour));
            p.restore();
        }
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), m_mask);
    }
    painter.drawImage(QPointF(0, 0), layer);
}

AIGlow::AIGlow(QWidget *target, qreal cornerRadius)
    : QWidget(target),
      m_cornerRadius(cornerRadius),
      m_frames(loopingAnimation(this, int(AIGlowLights::loopSeconds * 1000))),
      m_fade(new QVariantAnimation(this)),
      m_bright(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    target->installEventFilter(this);
    setGeometry(target->rect());
    m_fade->setDuration(400);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fadeValue = v.toReal();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (!m_on)
            hide();
    });
    m_bright->setDuration(800);
    m_bright->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_bright, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_brightValue = v.toReal();
        update();
    });
    // Frames are wanted while the glow is on and not still. The gate must exist before restyle
    // runs, which refreshes it.
    m_gate = new MotionGate(this, m_frames, [this] { return m_on && !m_lights.style().isStill; });
    connect(&MotionSettings::current(), &MotionSettings::changed, this, &AIGlow::restyle);
    // An explicit hide keeps the glow down when its parent is shown, until setOn(true).
    hide();
    restyle();
}

void AIGlow::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    m_fade->stop();
    const bool animated = !MotionSettings::current().reducesAnimations();
    // Shown before the visibility test, so a glow under a visible parent can fade in. Under a
    // hidden parent it takes its end value at once.
    if (on)
        show();
    if (animated && isVisible()) {
        // Starts from the present value, so turning off at 0.4 fades from 0.4 and does not jump.
        m_fade->setStartValue(m_fadeValue);
        m_fade->setEndValue(on ? 1.0 : 0.0);
        m_fade->start();
    } else {
        m_fadeValue = on ? 1.0 : 0.0;
        if (!on)
            hide();
    }
    restyle();
}

void AIGlow::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    restyle();
}

void AIGlow::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    restyle();
}

bool AIGlow::isMoving() const
{
    return m_frames->state() == QAbstractAnimation::Running;
}

qreal AIGlow::opacityNow() const
{
    return m_fadeValue * m_brightValue;
}

void AIGlow::restyle()
{
    AIGlowLights::Style style;
    style.cornerRadius = m_cornerRadius;
    style.isDark = schemeOf(this) == ColorScheme::dark;
    style.isWorking = m_working;
    // While working, the lights keep moving even in an inactive window; reduced animations
    // override that.
    style.isStill = MotionSettings::current().reducesAnimations() || (!m_working && !isActiveWindow());
    style.scale = std::max(1.0, devicePixelRatioF());
    if (m_lights.setStyle(style)) {
        // A running change of brightness must stop first, or its next tick would overwrite a value
        // set directly.
        m_bright->stop();
        if (MotionSettings::current().reducesAnimations() || !isVisible()) {
            m_brightValue = m_lights.brightness();
        } else {
            m_bright->setStartValue(m_brightValue);
            m_bright->setEndValue(m_lights.brightness());
            m_bright->start();
        }
    }
    // Off or hidden it draws nothing: the mask waits for the first paint.
    if (m_on && isVisible())
        m_lights.rebuild(QSizeF(size()));
    m_gate->refresh();
    update();
}

bool AIGlow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The glow is no part of a layout, so it copies the target's size here.
        setGeometry(parentWidget()->rect());
        if (m_on && isVisible())
            m_lights.rebuild(QSizeF(size()));
    }
    return QWidget::eventFilter(watched, event);
}

bool AIGlow::event(QEvent *event)
{
    // Activation feeds isStill and the palette feeds isDark, so either one calls for a new Style.
    if (isWindowActivation(event) || event->type() == QEvent::PaletteChange)
        restyle();
    return QWidget::event(event);
}

void AIGlow::paintEvent(QPaintEvent *)
{
    if (opacityNow() <= 0)
        return;
    m_lights.rebuild(QSizeF(size()));
    QPainter p(this);
    p.setOpacity(opacityNow());
    m_lights.paint(p, AIGlowLights::clock());
}

} // namespace qb
