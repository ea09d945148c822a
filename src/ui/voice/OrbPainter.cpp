/*
 * Turns one orb frame into pixels. A frame goes down one of three routes: rings shaded by a
 * turning colour wheel, tubes that erase what they cross, or flat strokes and dots batched by ink.
 * When the contact carries a lens, the same drawing is made in an image first, bent pixel by
 * pixel, and copied onto the painter. The light route shares one cached texture between calls, so
 * its painting belongs on a single thread. Erasing and adding act on whatever the target already
 * holds, which is why the target has to start out transparent.
 */
#include "ui/voice/OrbPainter.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace qb::OrbPainter {

namespace {

QColor colorOf(const Ink &ink) { return QColor::fromRgbF(float(ink.r), float(ink.g), float(ink.b), float(ink.a)); }
// Channels arrive on a 0 to 255 scale and are clamped, since QColor::fromRgbF takes values from 0
// to 1; 300 becomes 1. The overload for Ink does no clamping, so its values must already lie in
// that range.
QColor colorOf(const RGB &c, double opacity = 1)
{
    return QColor::fromRgbF(float(std::clamp(c.r / 255, 0.0, 1.0)), float(std::clamp(c.g / 255, 0.0, 1.0)),
                            float(std::clamp(c.b / 255, 0.0, 1.0)), float(std::clamp(opacity, 0.0, 1.0)));
}

QPen pen(const QBrush &brush, double width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPen p(brush, width, Qt::SolidLine, cap, Qt::RoundJoin);
    p.setMiterLimit(10);
    return p;
}

// The rings of the light painter turn by a few degrees at each point: a
// round join and a mitre join are the same there to the pixel, and the
// mitre costs no curve.
QPen ringPen(const QBrush &brush, double width)
{
    QPen p(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    p.setMiterLimit(10);
    return p;
}

struct StrokePath {
    QPainterPath path;
    // Fewer segments make the many wide strokes cheaper, and their softness hides the missing
    // corners.
    QPainterPath coarse;   // through every fourth point, for the wide soft passes
    double meanAlpha = 1;
    double width = 1;
};

// Builds both paths in one walk over the flat x, y list. The coarse one keeps points 0, 4, 8 and
// so on plus the last, so ten points leave 0, 4, 8 and 9 and an open stroke still ends where it
// should. A stroke with no points gives empty paths.
StrokePath strokePath(const Stroke &s)
{
    StrokePath out;
    out.width = s.w;
    if (s.pts.size() >= 2) {
        out.path.moveTo(s.pts[0], s.pts[1]);
        out.coarse.moveTo(s.pts[0], s.pts[1]);
        const std::size_t points = s.pts.size() / 2;
        for (std::size_t i = 1; i < points; ++i) {
            out.path.lineTo(s.pts[2 * i], s.pts[2 * i + 1]);
            if (i % 4 == 0 || i + 1 == points)
                out.coarse.lineTo(s.pts[2 * i], s.pts[2 * i + 1]);
        }
        if (s.closed) {
            out.path.closeSubpath();
            out.coarse.closeSubpath();
        }
    }
    // The light passes set one opacity for a whole stroke, so the alphas of the points are reduced
    // to their mean. Without alphas the mean stays 1, fully opaque.
    if (!s.a.empty()) {
        double sum = 0;
        for (double a : s.a)
            sum += a;
        out.meanAlpha = sum / double(s.a.size());
    }
    return out;
}

// A light box blur of a layer (two passes), for the glow.
void blur(QImage &image, int radius)
{
    if (radius <= 0 || image.isNull())
        return;
    const int w = image.width(), h = image.height();
    std::vector<quint32> line(std::size_t(std::max(w, h)));
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            // The averages are written back in place, so they are read from a copy; otherwise a
            // pixel would mix in neighbours that were already blurred.
            std::copy(row, row + w, line.begin());
            for (int x = 0; x < w; ++x) {
                int c[4] = {0, 0, 0, 0}, n = 0;
                for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k, ++n)
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] += (line[std::size_t(k)] >> (8 * ch)) & 0xff;
                row[x] = quint32(c[0] / n) | quint32(c[1] / n) << 8 | quint32(c[2] / n) << 16 | quint32(c[3] / n) << 24;
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[std::size_t(y)] = reinterpret_cast<const quint32 *>(image.constScanLine(y))[x];
            for (int y = 0; y < h; ++y) {
                int c[4] = {0, 0, 0, 0}, n = 0;
                for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k, ++n)
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] += (line[std::size_t(k)] >> (8 * ch)) & 0xff;
                reinterpret_cast<quint32 *>(image.scanLine(y))[x] =
                    quint32(c[0] / n) | quint32(c[1] / n) << 8 | quint32(c[2] / n) << 16 | quint32(c[3] / n) << 24;
            }
        }
    }
}

// The light's colour wheel around its centre as a texture: offset o of the
// wheel lies at the start angle plus a turn times o, clockwise in the
// y-down square (as SwiftUI's conic gradient runs). The angles of a
// texture's pixels are kept from frame to frame; only the colours change.
class ConicTexture {
public:
    // Covers the square `area` (in the painter's coordinates) around the light's centre.
    QBrush brush(const FrameLight &light, const std::vector<LightPlan::GradientStop> &stops, const QRectF &area, qreal ratio)
    {
        const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
        if (pixels != m_pixels || ratio != m_ratio || light.cx != m_cx || light.cy != m_cy || area.topLeft() != m_origin) {
            m_origin = area.topLeft();
            m_pixels = pixels;
            m_ratio = ratio;
            m_cx = light.cx;
            m_cy = light.cy;
            m_angles.resize(std::size_t(pixels.width()) * std::size_t(pixels.height()));
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x) {
                    const double lx = (x + 0.5) / ratio + area.left(), ly = (y + 0.5) / ratio + area.top();
                    const double turn = std::atan2(ly - light.cy, lx - light.cx) / (2 * M_PI);
                    // Taking off the floor moves atan2's half turns either way into one turn from
                    // 0: a quarter turn anticlockwise, -0.25, becomes 0.75.
                    m_angles[std::size_t(y) * std::size_t(pixels.width()) + std::size_t(x)] = float(turn - std::floor(turn));
                }
            m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        }
        // 512 colours around the wheel, linear between the stops.
        constexpr int steps = 512;
        QRgb table[steps];
        std::size_t at = 0;
        for (int i = 0; i < steps; ++i) {
            const double u = double(i) / steps;
            // `at` carries over from one step to the next. With stops at 0, 0.5 and 1, step 128
            // has u = 0.25 and lies halfway between the first two; step 384 has u = 0.75, so `at`
            // has moved to 1 and f is 0.5 again.
            while (at + 1 < stops.size() && stops[at + 1].offset < u)
                ++at;
            const auto &a = stops[std::min(at, stops.size() - 1)];
            const auto &b = stops[std::min(at + 1, stops.size() - 1)];
            const double span = b.offset - a.offset;
            // Two stops at one offset have no span to divide by, so the earlier colour is taken.
            // Past the last stop both indices meet there and its colour holds.
            const double f = span > 0 ? std::clamp((u - a.offset) / span, 0.0, 1.0) : 0.0;
            auto mix = [f](double x, double y) { return int(std::lround(std::clamp(x + (y - x) * f, 0.0, 255.0))); };
            table[i] = qRgb(mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b));
        }
        // The light's angle, in radians, becomes a part of a turn. Spinning the wheel therefore
        // changes a lookup offset and needs no new atan2: with a shift of 0.25, a pixel at 0.125
        // gives -0.125, wraps to 0.875 and reads entry 448.
        const double start = light.angle / (2 * M_PI);
        const double shift = start - std::floor(start);
        const int w = m_pixels.width();
        for (int y = 0; y < m_pixels.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            const float *angles = m_angles.data() + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x) {
                double u = angles[x] - shift;
                if (u < 0)
                    u += 1;
                // An angle just under a full turn can round up to 1 when stored as a float, which
                // would index entry 512; the minimum keeps it on the last one.
                row[x] = table[std::min(steps - 1, int(u * steps))];
            }
        }
        m_image.setDevicePixelRatio(ratio);
        QBrush brush(m_image);
        // A texture brush starts at the painter's origin and repeats, so it is moved to the corner
        // of `area` to put the wheel's middle on the light's centre.
        brush.setTransform(QTransform::fromTranslate(area.left(), area.top()));
        return brush;
    }

private:
    QSize m_pixels;
    qreal m_ratio = 0;
    double m_cx = -1, m_cy = -1;
    QPointF m_origin;
    // In turns, row by row, valid for the size, ratio, centre and origin kept above.
    std::vector<float> m_angles;
    QImage m_image;
};

// One cache serves every light. Lights of differing geometry painted in turn give the right
// picture, but each change recomputes the angles.
ConicTexture &conicTexture()
{
    static ConicTexture texture;   // the GUI thread's
    return texture;
}

} // namespace

// A batch goes out as one path in one stroke call, so translucent lines that cross within it do
// not darken at the crossing. Sub-paths must not be empty, as their first point is read unchecked.
void paintStrokes(QPainter &painter, const std::vector<Stroke> &strokes, bool dark, const std::optional<ColorRamp> &ramp)
{
    for (const auto &batch : InkBatching::strokes(strokes, dark, ramp)) {
        QPainterPath path;
        for (const auto &sub : batch.subPaths) {
            path.moveTo(sub.front().first, sub.front().second);
            for (std::size_t i = 1; i < sub.size(); ++i)
                path.lineTo(sub[i].first, sub[i].second);
        }
        painter.strokePath(path, pen(colorOf(batch.ink), batch.width));
    }
}

void paintDots(QPainter &painter, const std::vector<Dot> &dots, bool dark, const std::optional<ColorRamp> &ramp, bool square)
{
    for (const auto &batch : InkBatching::dots(dots, dark, ramp)) {
        QPainterPath path;
        // The default odd-even rule would leave holes where two marks of a batch overlap.
        path.setFillRule(Qt::WindingFill);
        for (const auto &m : batch.marks) {
            const QRectF r(m.x - m.r, m.y - m.r, 2 * m.r, 2 * m.r);
            if (square)
                path.addRect(r);
            else
                path.addEllipse(r);
        }
        painter.fillPath(path, colorOf(batch.ink));
    }
}

// Paints the runs in the order the plan gives, so a later run covers an earlier one where they
// cross. Each run is erased beneath, coloured, then given a highlight. Strokes need an alpha for
// each point, because brightness is read from it.
void paintTube(QPainter &painter, const std::vector<Stroke> &strokes, const FrameTube &tube, bool dark,
               const std::optional<PaintStyle::Glow> &rawGlow)
{
    const auto glow = TubePlan::effectiveGlow(rawGlow);
    double cx = 0, cy = 0;
    // The centre is the mean of the points of all strokes. It serves the shading below, which is
    // constant without a glow, so then the sum is skipped.
    if (glow) {
        int n = 0;
        for (const Stroke &s : strokes)
            for (int i = 0; i < s.pointCount(); ++i) {
                cx += s.pts[std::size_t(2 * i)];
                cy += s.pts[std::size_t(2 * i + 1)];
                ++n;
            }
        if (n > 0) {
            cx /= n;
            cy /= n;
        }
    }
    const double theta = (tube.gradientSpin * tube.t + tube.gradientAngle) * M_PI / 180;
    const double g = std::clamp(tube.gradient, 0.0, 1.0);
    const double h = (dark ? 0.6 : 0.45) * tube.shine;
    // Contrast spreads the alpha about 0.5: an alpha of 0.8 at contrast 1.5 becomes 0.95.
    auto brightness = [&](const Stroke &s, int k) { return std::clamp((s.a[std::size_t(k)] - 0.5) * tube.contrast + 0.5, 0.0, 1.0); };
    // Darkens by direction from the centre: 1 on the lit side, down to 1 - g opposite. Halfway
    // between, v is 0.5, and with g = 0.6 the result is 0.7.
    auto shade = [&](double x, double y) {
        if (!glow)
            return 1.0;
        const double v = std::clamp((std::sin(std::atan2(y - cy, x - cx) + theta) + 1) * 0.5, 0.0, 1.0);
        return 1 - (1 - v * v * (3 - 2 * v)) * g;
    };
    for (const TubePlan::Run &run : TubePlan::runs(strokes)) {
        const Stroke &s = strokes[std::size_t(run.s)];
        const int P = s.pointCount();
        // Runs may pass either end of a closed stroke. With ten points, index 12 wraps to 2 and -1
        // to 9; the second modulo is needed because C++ keeps the sign of a negative remainder.
        auto at = [&](int k) { return ((k % P) + P) % P; };
        QPainterPath path;
        const int first = at(run.from);
        path.moveTo(s.pts[std::size_t(2 * first)], s.pts[std::size_t(2 * first + 1)]);
        for (int k = run.from + 1; k <= run.to; ++k)
            path.lineTo(s.pts[std::size_t(2 * at(k))], s.pts[std::size_t(2 * at(k) + 1)]);
        // Depth sets how far z thins the tube: at z = 0.4 and depth 0.5 the width is 0.7 of the
        // stroke's, and at depth 0 z has no effect.
        const double W = (run.z * tube.depth + 1 - tube.depth) * s.w;
        painter.save();
        // Clears a band 1.35 times the tube's width, which leaves a transparent margin along both
        // sides where it crosses an earlier run. The flat caps keep the erasing from reaching past
        // the run's ends into its neighbours.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.strokePath(path, pen(Qt::black, 1.35 * W, Qt::FlatCap));
        painter.restore();
        const int last = at(run.to);
        const double x0 = s.pts[std::size_t(2 * first)], y0 = s.pts[std::size_t(2 * first + 1)];
        const double x1 = s.pts[std::size_t(2 * last)], y1 = s.pts[std::size_t(2 * last + 1)];
        const QColor c0 = colorOf(TubePlan::inkColour(dark, tube, glow, brightness(s, first), shade(x0, y0)));
        // The gradient runs along the chord between the ends. When they lie within half a point of
        // each other it has no useful direction, so the first end's colour fills the run.
        if (std::hypot(x1 - x0, y1 - y0) > 0.5) {
            QLinearGradient grad(x0, y0, x1, y1);
            grad.setColorAt(0, c0);
            grad.setColorAt(1, colorOf(TubePlan::inkColour(dark, tube, glow, brightness(s, last), shade(x1, y1))));
            painter.strokePath(path, pen(QBrush(grad), W, Qt::FlatCap));
        } else {
            painter.strokePath(path, pen(c0, W, Qt::FlatCap));
        }
        double m = 0;
        for (int k = run.from; k <= run.to; ++k)
            m += brightness(s, at(k));
        m /= (run.to - run.from + 1);
        // Squaring the mean brightness fades the highlight quickly on dim runs: with h = 0.6, a
        // mean of 0.5 gives 0.15, while 0.1 gives 0.006 and is skipped.
        const double H = std::clamp(h * m * m, 0.0, 1.0);
        if (H > 0.01) {
            painter.save();
            // Up and to the left by about a quarter of the width. That shift of 0.255 W plus the
            // highlight's half width of 0.16 W is 0.415 W, within the tube's half width.
            painter.translate(-0.17 * W, -0.19 * W);
            painter.strokePath(path, pen(QColor::fromRgbF(1, 1, 1, float(H)), 0.32 * W, Qt::FlatCap));
            painter.restore();
        }
    }
}

// Layers from the back: blurred halos and glows, coloured fringes, the rings, then white spots.
// Fringes and spots belong to the dark look, where overlapping passes add up to brighter light.
void paintLight(QPainter &painter, const OrbFrame &frame, const FrameLight &light, bool dark,
                const std::optional<PaintStyle::Glow> &glow)
{
    // Everything the light paints lies within the rings' reach, the widest
    // pass's half width and the blur of the light's centre.
    double widest = 0;
    for (const Stroke &s : frame.strokes)
        widest = std::max(widest, s.w);
    // The widest glow below is 16 line widths, hence 8 on either side. With r = 20 and a width of
    // 1.5 the reach is 29 + 12 + 4 = 45. A wider pass needs a larger reach here: outside `area`
    // the layer ends and the texture repeats.
    const double reach = std::ceil(light.r * 1.45 + 8 * widest + 4);
    const QRectF area(std::floor(light.cx - reach), std::floor(light.cy - reach), 2 * reach, 2 * reach);
    const qreal pixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QBrush shading = conicTexture().brush(light, LightPlan::lightStops(light.stops, dark, glow), area, pixelRatio);
    std::vector<StrokePath> paths;
    paths.reserve(frame.strokes.size());
    for (const Stroke &s : frame.strokes)
        paths.push_back(strokePath(s));
    const double N = paths.empty() ? 1 : double(paths.size());
    const double I = light.intensity;
    const auto mode = dark ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_SourceOver;

    // The glow in a layer of its own, blurred as a whole.
    // A pixel of the layer is two points whatever the screen: the glow's
    // widest passes are soft and its narrowest are four line widths.
    const qreal layerRatio = 0.5;
    QImage layer(QSize(int(std::ceil(area.width() * layerRatio)), int(std::ceil(area.height() * layerRatio))).expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) {
        layer.fill(Qt::transparent);
        QPainter glowPainter(&layer);
        glowPainter.setRenderHint(QPainter::Antialiasing);
        glowPainter.scale(layerRatio, layerRatio);
        glowPainter.translate(-area.left(), -area.top());
        glowPainter.setCompositionMode(mode);
        // Divided by the number of rings, so that adding rings does not strengthen the halo as a
        // whole.
        const double haloStrength = light.halo * I * (dark ? 1 : 0.2) / N;
        const std::pair<double, double> halos[4] = {{0.7, 0.045}, {0.42, 0.075}, {0.24, 0.11}, {0.12, 0.16}};
        for (const auto &[width, opacity] : halos)
            for (const StrokePath &p : paths) {
                glowPainter.setOpacity(std::clamp(opacity * haloStrength, 0.0, 1.0));
                glowPainter.strokePath(p.coarse, ringPen(shading, width * light.r));
            }
        const double f = (dark ? 1 : 0.6) * I;
        const std::pair<double, double> glows[3] = {{0.05, 16}, {0.11, 8}, {0.2, 4}};
        for (const auto &[opacity, width] : glows)
            for (const StrokePath &p : paths) {
                glowPainter.setOpacity(std::clamp(p.meanAlpha * opacity * f, 0.0, 1.0));
                glowPainter.strokePath(p.coarse, ringPen(shading, p.width * width));
            }
        // The painter has to let go of the layer before the blur works on its pixels directly.
        glowPainter.end();
        // One layer pixel is two points, so the two passes together spread the glow by up to four
        // points.
        blur(layer, 1);
        painter.save();
        painter.setCompositionMode(mode);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, layer);
        painter.restore();
    }

    painter.save();
    painter.setCompositionMode(mode);
    if (dark && light.fringe > 0) {
        struct Pass {
            double scale;
            RGB color;
            double opacity;
        };
        const Pass passes[2] = {{1 + light.fringe, {120, 232, 214}, 0.16}, {1 - light.fringe, {64, 72, 255}, 0.22}};
        for (const Pass &pass : passes) {
            painter.save();
            painter.translate(light.cx, light.cy);
            painter.scale(pass.scale, pass.scale);
            painter.translate(-light.cx, -light.cy);
            for (const StrokePath &p : paths) {
                painter.setOpacity(std::clamp(p.meanAlpha * pass.opacity * I, 0.0, 1.0));
                painter.strokePath(p.path, ringPen(colorOf(pass.color), p.width * 1.4 / pass.scale));
            }
            painter.restore();
        }
    }
    for (const StrokePath &p : paths) {
        // Intensity moves the rings less than the glow: at 0 they keep 0.525 of their mean alpha,
        // at 1 they have 0.7.
        painter.setOpacity(std::clamp(p.meanAlpha * 0.7 * (0.25 * I + 0.75), 0.0, 1.0));
        painter.strokePath(p.path, ringPen(shading, p.width));
    }
    if (dark)
        for (const FrameLight::Spot &spot : light.spots) {
            // The gradient is used as the pen's brush, so a spot lights just the stretch of ring
            // within its radius. The floor on the radius avoids a gradient of no size.
            QRadialGradient g(spot.x, spot.y, std::max(spot.r, 0.001));
            g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 1));
            g.setColorAt(0.35, QColor::fromRgbF(1, 1, 1, 0.45f));
            g.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
            for (const StrokePath &p : paths) {
                painter.setOpacity(std::clamp(p.meanAlpha * spot.a, 0.0, 1.0));
                painter.strokePath(p.path, ringPen(g, p.width * 2.2));
            }
        }
    painter.restore();
}

namespace {

// A light wins over tube settings when a frame has both. The colour ramp applies to plain strokes
// and dots, and zero saturation counts as no ramp.
void paintContent(QPainter &painter, const OrbFrame &frame, const PaintStyle &style)
{
    if (frame.light) {
        paintLight(painter, frame, *frame.light, style.dark, style.glow);
        return;
    }
    if (!frame.tube) {
        std::optional<ColorRamp> ramp;
        if (style.colors && style.colors->saturation > 0)
            ramp.emplace(*style.colors);
        paintStrokes(painter, frame.strokes, style.dark, ramp);
        paintDots(painter, frame.dots, style.dark, ramp, frame.square);
        return;
    }
    paintTube(painter, frame.strokes, *frame.tube, style.dark, style.glow);
}

double smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

// Turns the lens into the numbers `refract` uses. The vertical shift there is at most zone * flare
// / (flare + 1), so 1.6 times that leaves room. With zone 20, flare 1, gap 3, split 1 and blur 1,
// the limits are 8 across and 20 down. A side of 0 counts as right.
RefractFilter refractFilter(const OrbLens &lens, double side, double x)
{
    RefractFilter f;
    f.x = float(x);
    f.side = side < 0 ? -1.f : 1.f;
    f.zone = float(std::max(lens.zone, 1.0));
    f.gap = float(lens.gap);
    f.flare = float(lens.flare);
    f.split = float(lens.split);
    f.blur = float(lens.blur);
    f.cy = float(lens.cy);
    // The unclamped zone: a lens thinner than a point samples no farther.
    const double flare = std::max(lens.flare, 0.0);
    f.maxOffset = QSizeF(2 * lens.blur + lens.gap + lens.split + 2,
                         lens.zone * 1.6 * flare / (flare + 1) + lens.split + lens.blur + 2);
    return f;
}

QImage refract(const QImage &source, const RefractFilter &f, const QTransform &toDevice)
{
    const QImage layer = source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Samples come from `layer` and results go to `out`; bending in place would sample pixels that
    // were already bent.
    QImage out = layer.copy();
    const double scale = std::abs(toDevice.m11()) > 1e-9 ? toDevice.m11() : 1;
    const double dx = toDevice.dx(), dy = toDevice.dy();
    const double zone = std::max<double>(f.zone, 1);
    const double gap = std::max<double>(f.gap, 0), split = std::max<double>(f.split, 0);
    const double blur = std::max<double>(f.blur, 0), flare = std::max<double>(f.flare, 0);
    // How far from the plane the bending reaches, inside the orb and into the wall.
    const double reach = gap + 2 * blur + split + 2;
    const double maxX = f.maxOffset.width(), maxY = f.maxOffset.height();
    const int w = layer.width(), h = layer.height();
    // The band in pixels, cut to the layer. A band wholly outside it leaves an empty loop and an
    // unchanged copy.
    const int top = std::max(0, int(std::floor((f.cy - zone) * scale + dy)));
    const int bottom = std::min(h - 1, int(std::ceil((f.cy + zone) * scale + dy)));
    const int left = std::max(0, int(std::floor((f.x - reach) * scale + dx)));
    const int right = std::min(w - 1, int(std::ceil((f.x + reach) * scale + dx)));
    auto at = [&](double px, double py) -> QRgb {
        const int i = std::clamp(int(std::floor(px * scale + dx)), 0, w - 1);
        const int j = std::clamp(int(std::floor(py * scale + dy)), 0, h - 1);
        return reinterpret_cast<const QRgb *>(layer.constScanLine(j))[i];
    };
    for (int j = top; j <= bottom; ++j) {
        const double py = (j + 0.5 - dy) / scale;
        const double v = (py - f.cy) / zone;
        if (std::abs(v) >= 1)
            continue;
        // 1 on the middle row, about 0.84 halfway out and 0 at the band's edge, so the bending
        // fades without a visible seam.
        const double band = smooth(1 - v * v);
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(j));
        for (int i = left; i <= right; ++i) {
            const double px = (i + 0.5 - dx) / scale;
            // Distance from the plane into the orb: the orb lies away from its wall.
            const double d = f.side * (f.x - px);
            const double near = smooth(1 - std::abs(d) / reach) * band;
            if (near <= 0)
                continue;
            // Taken from nearer the wall (a gap opens at it), stretched up and
            // down about the band's middle, the colours pulled apart and smeared.
            const double sx = px + f.side * std::min(gap * near, maxX);
            const double stretch = 1 + flare * near;
            // With the middle at 50, flare 1 and near 1, the row at 60 reads from 55: what lay 5
            // below the middle now shows 10 below.
            const double sy = py + std::clamp((f.cy + (py - f.cy) / stretch) - py, -maxY, maxY);
            // Split and blur share what the gap leaves of maxX, in that order, so the farthest
            // sample stays within the limit.
            const double sp = std::min(split * near, std::max(0.0, maxX - gap * near));
            const double bl = std::min(blur * near, std::max(0.0, (maxX - gap * near - sp) / 2));
            int r = 0, g = 0, b = 0, a = 0;
            for (int tap = -1; tap <= 1; ++tap) {
                const double tx = sx + tap * bl;
                // Red is read nearer the wall and blue farther from it. The largest of the three
                // alphas is kept, so a colour shifted past the shape's edge still shows.
                const QRgb red = at(tx + f.side * sp, sy), mid = at(tx, sy), blue = at(tx - f.side * sp, sy);
                r += qRed(red);
                g += qGreen(mid);
                b += qBlue(blue);
                a += std::max({qAlpha(red), qAlpha(mid), qAlpha(blue)});
            }
            // Premultiplied: no colour above its alpha.
            a /= 3;
            row[i] = qRgba(std::min(r / 3, a), std::min(g / 3, a), std::min(b / 3, a), a);
        }
    }
    return out;
}

// Without a lens the content goes straight onto the painter. With one, it takes the detour through
// a layer the size of the whole device, so the painter needs an active device.
void paint(QPainter &painter, const OrbDrawing &d)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const OrbFrame &frame = d.frame;
    if (!frame.contact || !frame.contact->lens) {
        paintContent(painter, frame, d.style);
        return;
    }
    // The whole frame goes into a layer of its own, then through the lens.
    QPaintDevice *device = painter.device();
    const qreal ratio = device->devicePixelRatio();
    // A QImage reports its size in pixels already; other devices report points, which have to be
    // multiplied by the ratio.
    const QSize pixels = device->devType() == QInternal::Image
                             ? static_cast<QImage *>(device)->size()
                             : QSize(int(std::ceil(device->width() * ratio)), int(std::ceil(device->height() * ratio)));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setWorldTransform(painter.worldTransform());
        paintContent(lp, frame, d.style);
    }
    const OrbContact &contact = *frame.contact;
    QImage bent = refract(layer, refractFilter(*contact.lens, contact.side, contact.x), painter.deviceTransform());
    bent.setDevicePixelRatio(ratio);
    painter.save();
    // The layer was drawn with the painter's own transform, so drawing it back under that
    // transform would apply it twice.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), bent);
    painter.restore();
}

} // namespace qb::OrbPainter
