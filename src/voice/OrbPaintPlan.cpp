/*
 * Plans how a frame is painted, without painting it. Dots and strokes are rounded to coarse ink
 * keys and gathered into batches that share one ink; tube strokes are cut into short runs sorted
 * by depth; the light's stops are tinted and resampled into a smooth wheel. Tints come from a
 * ColorRamp for the batches and from the glow for tube and light.
 */
#include "voice/OrbPaintPlan.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace qb {

namespace InkBatching {

namespace {

size_t keyHash(const InkKey &k)
{
    return qHashMulti(0, k.q, k.white, k.width, k.ci);
}

// Finds or creates the batch for a key. Positions are stored, not pointers, as the batch vector
// may reallocate; one table belongs to one vector. Keys with equal hashes are told apart by
// comparison, so a collision merges nothing.
struct KeyTable {
    QHash<quint64, std::vector<std::size_t>> index;   // hash -> positions in the order list
    template<typename Batch>
    std::size_t find(std::vector<Batch> &batches, const InkKey &key)
    {
        auto &slotList = index[quint64(keyHash(key))];
        for (std::size_t at : slotList)
            if (batches[at].key == key)
                return at;
        // New batches go to the end, so their order is that of first use. A later mark whose key
        // is known joins the earlier batch.
        batches.push_back(Batch{});
        batches.back().key = key;
        slotList.push_back(batches.size() - 1);
        return batches.size() - 1;
    }
};

} // namespace

int colourIndex(const std::optional<ColorRamp> &ramp, double x, double y)
{
    if (!ramp)
        return 0;
    // Projects the point on the gradient axis through the centre. At size 100 and angle 0, x = 10
    // gives 0, x = 50 gives 16 (15.5 rounded) and x = 90 gives 31; points beyond take the end
    // values.
    const double v = std::round((((x - ramp->half) * ramp->ca + (y - ramp->half) * ramp->sa) / ramp->span + 0.5) * 31);
    return int(std::clamp(v, 0.0, 31.0));
}

Ink inkColour(bool dark, const std::optional<ColorRamp> &ramp, double o, double w, int ci)
{
    o = std::clamp(o, 0.0, 1.0);
    w = std::clamp(w, 0.0, 1.0);
    // w moves the ink toward black on dark and toward white on light: on dark, w = 0 is full white
    // and w = 0.2 is 204.
    const double g = dark ? 255 * (1 - w) : 255 * w;
    double ch[3] = {g, g, g};
    if (ramp) {
        const double t = ramp->mix[std::size_t(std::clamp(ci, 0, 31))];
        if (t > 0) {
            const double rgb[3] = {ramp->rgb.r, ramp->rgb.g, ramp->rgb.b};
            for (int i = 0; i < 3; ++i) {
                const double tinted = dark ? rgb[i] * (1 - w) : rgb[i] + (255 - rgb[i]) * w;
                ch[i] = g + (tinted - g) * t;
            }
        }
    }
    return {ch[0] / 255, ch[1] / 255, ch[2] / 255, o};
}

std::vector<StrokeBatch> strokes(const std::vector<Stroke> &list, bool dark, const std::optional<ColorRamp> &ramp)
{
    std::vector<StrokeBatch> batches;
    KeyTable table;
    for (const Stroke &s : list) {
        const int P = s.pointCount();
        if (P < 2)
            continue;
        // Opacities are read per point: a stroke short of them is no mark.
        if (int(s.a.size()) < P)
            continue;
        // Rounding to steps of 0.05 lets near-equal strokes share a batch: a width of 1.37 becomes
        // 27 and is drawn as 1.35.
        const qint64 white = qint64(std::round(s.white * 20));
        const qint64 width = qint64(std::round(s.w * 20));
        bool joined = false;   // the previous segment was drawn
        InkKey previous;
        const int segments = s.closed ? P : P - 1;
        for (int seg = 0; seg < segments; ++seg) {
            const int j = seg, k = (seg + 1) % P;
            const double m = (s.a.at(std::size_t(j)) + s.a.at(std::size_t(k))) / 2;
            // A segment takes the mean opacity of its ends in 24 levels; 0.5 and 0.6 give 13.
            // Level 0 draws nothing and breaks the path.
            const qint64 q = m < 0 ? 0 : qint64(std::round(std::min(m, 1.0) * 24));
            if (q == 0) {
                joined = false;
                continue;
            }
            const double xj = s.pts[std::size_t(2 * j)], yj = s.pts[std::size_t(2 * j + 1)];
            const double xk = s.pts[std::size_t(2 * k)], yk = s.pts[std::size_t(2 * k + 1)];
            const InkKey key{q, white, width, colourIndex(ramp, (xj + xk) / 2, (yj + yk) / 2)};
            // The reference is valid only until the next find, which may grow the vector.
            StrokeBatch &batch = batches[table.find(batches, key)];
            // Successive segments with one key continue a single sub-path; a gap or a new key
            // starts another at this segment's first point.
            if (!joined || !(previous == key))
                batch.subPaths.push_back({{xj, yj}});
            batch.subPaths.back().push_back({xk, yk});
            previous = key;
            joined = true;
        }
    }
    for (StrokeBatch &b : batches) {
        b.ink = inkColour(dark, ramp, b.key.q / 24.0, b.key.white / 20.0, int(b.key.ci));
        b.width = b.key.width / 20.0;
    }
    return batches;
}

std::vector<DotBatch> dots(const std::vector<Dot> &list, bool dark, const std::optional<ColorRamp> &ramp)
{
    std::vector<DotBatch> batches;
    KeyTable table;
    for (const Dot &d : list) {
        // The 0.02 floor in OrbFrame::make still rounds to level 1 (0.02 x 32 = 0.64). Level 0 is
        // not skipped here, unlike for strokes.
        const qint64 q = d.a < 0 ? 0 : qint64(std::round(std::min(d.a, 1.0) * 32));
        const qint64 white = d.white < 0 ? 0 : qint64(std::round(std::min(d.white, 1.0) * 48));
        const InkKey key{q, white, 0, colourIndex(ramp, d.x, d.y)};
        batches[table.find(batches, key)].marks.push_back({d.x, d.y, d.r});
    }
    for (DotBatch &b : batches)
        b.ink = inkColour(dark, ramp, b.key.q / 32.0, b.key.white / 48.0, int(b.key.ci));
    return batches;
}

} // namespace InkBatching

namespace TubePlan {

std::vector<Run> runs(const std::vector<Stroke> &strokes)
{
    std::vector<Run> out;
    for (int s = 0; s < int(strokes.size()); ++s) {
        const Stroke &st = strokes[std::size_t(s)];
        const int P = st.pointCount();
        if (P < 2)
            continue;
        // Brightness and depth are read per point; a stroke short of them is left out.
        if (int(st.a.size()) < P || (st.z && int(st.z->size()) < P))
            continue;
        const int S = st.closed ? P : P - 1;
        for (int B = 0; B < S; B += 6) {
            Run r;
            r.s = s;
            r.to = std::min(B + 6, S);
            // Each run but an open stroke's first starts one point early, overlapping its
            // predecessor. A closed stroke of 10 points gives -1 ... 6 and 5 ... 10, so from and
            // to need wrapping by the point count.
            r.from = (B == 0 && !st.closed) ? 0 : B - 1;
            double z = 0;
            if (st.z) {
                for (int j = B; j <= r.to; ++j)
                    z += st.z->at(std::size_t(j % P));
                z /= (r.to - B + 1);
            }
            r.z = z;
            out.push_back(r);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Run &a, const Run &b) { return a.z < b.z; });
    return out;
}

std::optional<PaintStyle::Glow> effectiveGlow(const std::optional<PaintStyle::Glow> &glow)
{
    if (glow && glow->amount > 0.005)
        return glow;
    return std::nullopt;
}

// Blends the three brightness settings by closeness to three of moodColor's anchors, so both sets
// of constants belong together. A colour far from all of them leaves the sum near zero and gets 1.
double tubeBrightness(const FrameTube &tube, double r, double g, double b)
{
    auto weight = [&](double x, double y, double z) {
        const double d2 = (r - x) * (r - x) + (g - y) * (g - y) + (b - z) * (b - z);
        return std::exp(-d2 / 6000);
    };
    const double wp = weight(92, 224, 150), wn = weight(255, 104, 104), wc = weight(104, 162, 255);
    const double sum = wp + wn + wc;
    if (sum > 1e-6)
        return (wp * tube.positiveBrightness + wn * tube.negativeBrightness + wc * tube.calmBrightness) / sum;
    return 1;
}

Ink inkColour(bool dark, const FrameTube &tube, const std::optional<PaintStyle::Glow> &glow, double b, double s)
{
    // Brightness b lightens the tube on dark (41 up to 255) and darkens it on light (178.5 down to
    // 25.5).
    const double c = dark ? 255 * (0.84 * b + 0.16) : 255 * (0.6 * (1 - b) + 0.1);
    double ch[3] = {c, c, c};
    if (glow) {
        const double rgb[3] = {glow->color.r, glow->color.g, glow->color.b};
        const double e = tube.colorBrightness * tubeBrightness(tube, rgb[0], rgb[1], rgb[2]);
        double target[3];
        if (dark) {
            const double o = 90 * b * b * b * b, k = 0.9 * b + 0.3;
            for (int i = 0; i < 3; ++i)
                target[i] = std::min(o + e * k * rgb[i], 255.0);
        } else {
            const double k = 0.55 * (1 - b) + 0.45;
            for (int i = 0; i < 3; ++i)
                target[i] = std::min(e * k * rgb[i], 255.0);
        }
        for (int i = 0; i < 3; ++i)
            ch[i] += (target[i] - ch[i]) * s * glow->amount;
        if (tube.saturation != 1) {
            const double m = (ch[0] + ch[1] + ch[2]) / 3;
            for (double &v : ch)
                v = m + (v - m) * tube.saturation;
        }
    }
    return {std::clamp(ch[0] / 255, 0.0, 1.0), std::clamp(ch[1] / 255, 0.0, 1.0), std::clamp(ch[2] / 255, 0.0, 1.0), 1};
}

} // namespace TubePlan

namespace LightPlan {

namespace {

double fract(double x) { return x - std::floor(x); }

} // namespace

std::vector<FrameLight::Stop> resampleStops(const std::vector<FrameLight::Stop> &stops, int steps)
{
    std::vector<FrameLight::Stop> kept;
    for (const auto &s : stops)
        if (s.offset < 1)
            kept.push_back(s);
    const int n = int(kept.size());
    if (n < 3)
        return stops;
    std::vector<OKLab> lab;
    lab.reserve(std::size_t(n));
    for (const auto &s : kept)
        lab.push_back(OrbColor::rgbToOKLab({s.r, s.g, s.b}));
    auto mod = [n](int i) { return ((i % n) + n) % n; };
    auto floorDiv = [n](int i) { return int(std::floor(double(i) / n)); };
    // Indexes run past both ends by whole turns: with the eight kept wheel stops, key(-1) is 0.93
    // - 1 = -0.07 and key(8) is 1.
    auto key = [&](int i) { return floorDiv(i) + kept[std::size_t(mod(i))].offset; };
    auto colour = [&](int i) { return lab[std::size_t(mod(i))]; };
    std::vector<FrameLight::Stop> out;
    out.reserve(std::size_t(steps + 1));
    for (int j = 0; j <= steps; ++j) {
        const double u = double(j) / steps;
        int i = n - 1;
        for (int x = 0; x < n; ++x)
            if (key(x) > u) {
                i = x - 1;
                break;
            }
        const double delta = key(i + 1) - key(i);
        const double v = (u - key(i)) / delta;
        const double v2 = v * v, v3 = v2 * v;
        const double h00 = 2 * v3 - 3 * v2 + 1, h01 = 3 * v2 - 2 * v3;
        const double h10 = (v3 - 2 * v2 + v) * delta, h11 = (v3 - v2) * delta;
        // Tangents are slopes per unit of offset between both neighbours; h10 and h11 multiply
        // them by delta, so uneven stop spacing leaves no kink.
        auto tangent = [&](int at) {
            const double span = key(at + 1) - key(at - 1);
            const OKLab a = colour(at + 1), b = colour(at - 1);
            return OKLab{(a.L - b.L) / span, (a.a - b.a) / span, (a.b - b.b) / span};
        };
        const OKLab c0 = colour(i), c1 = colour(i + 1), m0 = tangent(i), m1 = tangent(i + 1);
        const OKLab c{h00 * c0.L + h10 * m0.L + h01 * c1.L + h11 * m1.L, h00 * c0.a + h10 * m0.a + h01 * c1.a + h11 * m1.a,
                      h00 * c0.b + h10 * m0.b + h01 * c1.b + h11 * m1.b};
        const RGB rgb = OrbColor::okLabToRGB(c);
        out.push_back({u, rgb.r, rgb.g, rgb.b});
    }
    return out;
}

std::vector<GradientStop> lightStops(const std::vector<FrameLight::Stop> &stops, bool dark,
                                     const std::optional<PaintStyle::Glow> &glow)
{
    const double beta = dark ? 1.0 : 0.82;
    const bool applies = glow && glow->amount > 0.005;
    std::vector<FrameLight::Stop> tinted;
    tinted.reserve(stops.size());
    const double g = applies ? OrbColor::rgbToHSL(glow->color).h : 0;
    for (const auto &stop : stops) {
        RGB C{stop.r, stop.g, stop.b};
        if (applies) {
            const HSL hsl = OrbColor::rgbToHSL(C);
            // F is 1 when the glow hue is 0.4056 and falls to 0 at a distance of 0.1111; adding
            // 1.5 before fract measures that distance around the hue circle.
            const double F = std::max(0.0, 1 - std::abs(fract(g - 0.40555555555555556 + 1.5) - 0.5) / 0.1111111111111111);
            // Hue g is drawn toward 0.3014 by F, so g = 0.4611 with F = 0.5 gives 0.3813. The sine
            // then spreads hues around the wheel and is zero at offsets 0 and 1, where the ends
            // must match.
            const double H = fract(g + F * (0.3013888888888889 - g)
                                   + std::sin(2 * M_PI * stop.offset) * (0.1 - 0.02361111111111111 * F) + 1);
            const RGB T = OrbColor::hslToRGB({H, hsl.s, hsl.l});
            const OKLab a = OrbColor::rgbToOKLab(C), b = OrbColor::rgbToOKLab(T);
            const double k = glow->amount;
            C = OrbColor::okLabToRGB({a.L + (b.L - a.L) * k, a.a + (b.a - a.a) * k, a.b + (b.b - a.b) * k});
        }
        tinted.push_back({stop.offset, C.r * beta, C.g * beta, C.b * beta});
    }
    std::vector<GradientStop> out;
    for (const auto &s : resampleStops(tinted, 36))
        out.push_back({s.offset, {s.r, s.g, s.b}});
    return out;
}

} // namespace LightPlan

} // namespace qb
