/*
 * Draws the spinner once as a still picture and then turns that picture in each paint. A paint
 * asks SpinnerPicture for the image of its colour, side and pixel ratio, which comes from a cache
 * shared by the whole process or is drawn and stored. The widget itself holds only its size, an
 * optional colour and the running angle. The cache has no lock, so pictures should be asked for on
 * one thread.
 */
#include "ui/kit/Spinner.h"

#include "core/PaletteChoices.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QEasingCurve>
#include <QHash>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace qb {

namespace {

// Entries are not removed, so each new combination of side, scale and colour stays for the life of
// the process.
QHash<QString, QImage> &cache()
{
    static QHash<QString, QImage> pictures;
    return pictures;
}

QPointF arcPoint(qreal c, qreal r, qreal t)
{
    // `t` counts turns clockwise from the top, with y growing downwards: 0 is straight above the
    // centre, 0.25 straight to its right.
    return {c + r * std::sin(2 * M_PI * t), c - r * std::cos(2 * M_PI * t)};
}

} // namespace

QImage SpinnerPicture::picture(const QColor &colour, qreal side, qreal scale)
{
    // Clamped before the key is built, so that a scale of 0.5 and one of 1 share an entry.
    scale = std::max(scale, 1.0);
    const QString key = QStringLiteral("%1-%2-%3,%4,%5,%6")
                            .arg(side)
                            .arg(scale)
                            .arg(colour.redF())
                            .arg(colour.greenF())
                            .arg(colour.blueF())
                            .arg(colour.alphaF());
    const auto it = cache().constFind(key);
    if (it != cache().constEnd())
        return *it;
    QImage image = draw(colour, side, scale);
    if (!image.isNull())
        cache().insert(key, image);
    return image;
}

int SpinnerPicture::cachedCount()
{
    return int(cache().size());
}

QImage SpinnerPicture::draw(const QColor &colour, qreal side, qreal scale)
{
    // The picture is larger than the spinner to leave 0.3 of the side around it for the glow. Side
    // 20 at scale 2 gives a box of 32 points and 64 pixels.
    const qreal box = 1.6 * side;
    const int pixels = int(std::ceil(box * scale));
    if (pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // The radius is pulled in by half the stroke, so the outer edge lies at half the side: for
        // side 20 the stroke is 2.4, the radius 8.8 and the edge at 10.
        const qreal c = box / 2, w = 0.12 * side, r = side / 2 - w / 2;
        for (int i = 0; i < 90; ++i) {
            // The 90 segments of 2.5 degrees run from 0.35 to 0.975 of a turn. One path has one
            // pen colour, so the fade needs many short pieces.
            const qreal t0 = 0.35 + 0.625 * i / 90, t1 = 0.35 + 0.625 * (i + 1) / 90;
            const qreal m = (t0 + t1) / 2;
            // Two straight ramps that meet at 0.6: from 0 to 0.18 on the tail, then from 0.18 to 1
            // at the head. A middle of 0.475 gives 0.09, one of 0.7875 gives 0.59.
            qreal opacity = m < 0.6 ? 0.18 * (m - 0.35) / 0.25 : 0.18 + 0.82 * (m - 0.6) / 0.375;
            opacity = std::clamp(opacity, 0.0, 1.0);
            QColor segment = colour;
            segment.setAlphaF(colour.alphaF() * opacity);
            // The later points are pushed on by 0.0005 of a turn, so each piece overlaps the next
            // and no antialiased seam shows between the flat ends.
            QPainterPath path(arcPoint(c, r, t0));
            for (int k = 1; k <= 4; ++k)
                path.lineTo(arcPoint(c, r, t0 + k * (t1 - t0) / 4 + 0.0005));
            p.setPen(QPen(segment, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.drawPath(path);
        }
    }
    // The head dot, with a glow of its own colour.
    QImage dot(image.size(), QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    const qreal c = box / 2, w = 0.12 * side, r = side / 2 - w / 2;
    // The point at 0.975 of a turn, where the arc ends: the factors are the sine and cosine of
    // that angle.
    const QPointF head(c - 0.15643446504023112 * r, c - 0.9876883405951377 * r);
    {
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(head, w / 2, w / 2);
    }
    const QImage glow = shadowOf(dot, 0.22 * side, colour);
    QPainter p(&image);
    p.drawImage(0, 0, glow);
    p.drawImage(0, 0, dot);
    p.end();
    // Set last: a painter opened on an image that already had the ratio would apply it on top of
    // the explicit scaling above.
    image.setDevicePixelRatio(scale);
    return image;
}

Spinner::Spinner(QWidget *parent, ControlSize size, std::optional<QColor> colour)
    : QWidget(parent), m_size(size), m_colour(colour), m_turn(loopingAnimation(this, 900, 360.0))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Loading…"));
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Each turn starts and ends slowly and is fastest midway. The last segment of the curve has to
    // end at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.5, 0.1), QPointF(0.4, 0.9), QPointF(1, 1));
    m_turn->setEasingCurve(curve);
    // Without a colour of its own the spinner reads the accent while painting, so a new accent
    // needs a repaint.
    connect(&PaletteChoices::current(), &PaletteChoices::accentChanged, this, qOverload<>(&QWidget::update));
    m_gate = new MotionGate(this, m_turn);
}

qreal Spinner::side(ControlSize size)
{
    switch (size) {
    case ControlSize::mini: return 10;
    case ControlSize::small: return 16;
    case ControlSize::regular: return 20;
    case ControlSize::large:
    case ControlSize::extraLarge: return 32;
    }
    return 20;
}

void Spinner::setControlSize(ControlSize size)
{
    if (size == m_size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

void Spinner::setColour(std::optional<QColor> colour)
{
    m_colour = colour;
    update();
}

QColor Spinner::effectiveColour() const
{
    return m_colour.value_or(ChoiceColors::accentColor());
}

bool Spinner::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    const int s = int(std::ceil(side(m_size)));
    return {s, s};
}

void Spinner::paintEvent(QPaintEvent *)
{
    const qreal s = side(m_size);
    const QImage image = SpinnerPicture::picture(effectiveColour(), s, devicePixelRatioF());
    if (image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre first, so that the rotation below turns the picture about its
    // own middle.
    p.translate(centre);
    if (!MotionSettings::current().reducesAnimations())
        p.rotate(m_turn->currentValue().toReal());
    // The box is wider than the size hint. The arc fits the hint exactly, and only the margin kept
    // for the glow lies beyond it.
    const qreal box = 1.6 * s;
    p.drawImage(QRectF(-box / 2, -box / 2, box, box), image);
}

} // namespace qb
