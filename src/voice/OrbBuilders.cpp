/*
 * Computes the line drawings of two voice orbs from a size, a time and the current voice input.
 * Nothing is kept between calls: the same arguments give the same frame, and apparent randomness
 * comes from a fixed hash. ringFrame() tilts circles in space, pushes their points in or out by a
 * DeformField, takes out the common swelling and sideways shift, and adds a light. monoFrame()
 * bends a few loops with sine waves, projects them with perspective and adds tube settings. Both
 * read their tunable values from the options, with a default for each missing key.
 */
#include "voice/OrbBuilders.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace OrbMath {

double hash(double n, double k)
{
    // The fractional part of a large sine: scattered, yet the same for the same n and k, so a ring
    // keeps its character from frame to frame. Subtracting the floor also lifts negative values,
    // -3.25 becoming 0.75.
    const double v = std::sin(12.9898 * n + 78.233 * k) * 43758.5453;
    return v - std::floor(v);
}

// The limit at 0 is 1, returned directly to avoid 0 / 0. Anything negative would also give 1, so
// arguments must not be negative; the calls here pass positive ones.
double sinc(double u) { return u < 1e-6 ? 1.0 : std::sin(u) / u; }

double option(const OrbOptions &opts, const QString &key, double fallback)
{
    const auto it = opts.constFind(key);
    return it == opts.constEnd() ? fallback : it.value();
}

int countOption(const OrbOptions &opts, const QString &key, double fallback)
{
    double v = option(opts, key, fallback);
    // Converting NaN or an out-of-range double to int is undefined, hence this check and the clamp
    // below. Halves round away from zero, so 5.5 gives 6. Negative counts can still come out, and
    // callers set their own minimum.
    if (!std::isfinite(v))
        v = fallback;
    v = std::round(v);
    // Far beyond any sensible count: keep the arithmetic in range.
    return int(std::clamp(v, -1e6, 1e6));
}

DeformField::DeformField(double a, double b, double drive, double deformRadius)
    : A(a), B(b), d(1.0 / std::max(deformRadius, 0.05)), p1(0.9 * drive), p2(1.3 - 0.7 * drive), p3(2.1 * drive),
      p4(-1.6 * drive)
{
    // Each l is the length of a wave vector used in operator(). The product of two sines there
    // splits into half the difference of two cosines, with vectors (1.4, -3.7, -3.1) and (7.2,
    // 3.7, -3.1), whose lengths are l3 and l4.
    static const double l1 = std::hypot(2.1, 1.3);
    static const double l2 = std::hypot(1.9, 1.7);
    static const double l3 = 5.025932749251625;
    static const double l4 = 8.668333173107733;
    // The average of sin(k·x + p) over the unit sphere is sin(p) * sinc(|k|), which gives the
    // field's exact mean without sampling. The factors and phases must match operator(), or the
    // subtraction there leaves an offset that varies with drive.
    mean = A * (0.55 * std::sin(p1) * sinc(l1 * d) + 0.45 * std::sin(p2) * sinc(l2 * d))
        + 0.5 * B * (std::cos(3.7 * drive) * sinc(l3 * d) - std::cos(0.5 * drive) * sinc(l4 * d));
}

double DeformField::operator()(double x, double y, double z) const
{
    const double xs = d * x, ys = d * y, zs = d * z;
    return A * (0.55 * std::sin(2.1 * xs + 1.3 * ys + p1) + 0.45 * std::sin(-1.9 * ys + 1.7 * zs + p2))
        + B * std::sin(4.3 * xs - 3.1 * zs + p3) * std::sin(2.9 * xs + 3.7 * ys + p4) - mean;
}

} // namespace OrbMath

using namespace OrbMath;

namespace {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// One ring's samples between the two passes of ringFrame(): dirs holds x and y in turn, two
// entries per point, while f (displacement) and a (opacity) hold one each. rk is the ring's radius
// in pixels.
struct RingPoints {
    std::vector<double> dirs;
    std::vector<double> f;
    std::vector<double> a;
    double rk = 0;
};

} // namespace

OrbFrame ringFrame(double S, double t, const VoiceInput &in, const OrbOptions &opts)
{
    const double radius = option(opts, QStringLiteral("radius"), 0.56);
    const double zoom = option(opts, QStringLiteral("zoom"), 0.17);
    const double deform = option(opts, QStringLiteral("deform"), 1.45);
    const double deformRadius = option(opts, QStringLiteral("deformRadius"), 1.75);
    const double lineW = option(opts, QStringLiteral("lineW"), 1.85);
    const double lean = option(opts, QStringLiteral("lean"), 0.91);
    const double ringGap = option(opts, QStringLiteral("ringGap"), 0.02);
    const double haloOption = option(opts, QStringLiteral("halo"), 0.5);

    const double b3 = in.bands[2], s1 = in.softBands[0], s2 = in.softBands[1];
    // The added constants keep the rings slightly uneven in silence: with zero input A is 0.02 and
    // B is 0.01.
    const double A = (0.06 * in.level + 0.14 * s1) * deform + 0.02;
    const double B = (0.03 * b3 + 0.07 * s2) * deform + 0.01;
    const DeformField field(A, B, in.drive, deformRadius);

    const double h = 0.5 * S;
    // Line width grows with the square root of the size: at the default 1.85 for S = 200, a
    // quarter of the size gives 0.925, and it never falls below 0.6.
    const double w = std::max(std::sqrt(S / 200.0) * lineW, 0.6);
    const double R = (1 - 0.06 * in.processing) * (zoom * in.soft + 1) * radius * h;
    int n = countOption(opts, QStringLiteral("rings"), 6);
    // Zero, negative and single counts all become one ring; with at least 24 segments, the
    // averages below always have points to divide by.
    if (n < 2)
        n = 1;
    const int m = std::max(countOption(opts, QStringLiteral("segs"), 140), 24);

    std::vector<RingPoints> rings(static_cast<std::size_t>(n));
    double sumF = 0;
    for (int i = 0; i < n; ++i) {
        const double s = i % 2 == 0 ? -1.0 : 1.0;
        const double q = (hash(i, 2.1) + 0.5) * 0.16 * s;
        // The floor of 0.02 keeps the tilt above zero, since the opacity below divides by its
        // sine.
        const double alpha = std::max((hash(i, 3.1) * 0.8 + 0.2) * lean + 0.03 * std::sin(1.3 * i + 0.27 * t)
                                          + 0.08 * std::sin(1.7 * i + 0.35 * in.drive),
                                      0.02);
        const double beta = 2 * M_PI * hash(i, 7.7) + s * 0.05 * t + q * in.drive;
        const Vec3 N{std::cos(beta) * std::sin(alpha), std::sin(beta) * std::sin(alpha), std::cos(alpha)};
        const double G = std::hypot(N.x, N.z);
        // u and v are unit vectors at right angles to each other and to the normal N, so
        // cos(theta) * u + sin(theta) * v runs round a circle in the tilted plane.
        const Vec3 u{N.z / G, 0, -N.x / G};
        const Vec3 v{-N.x * N.y / G, G, -N.y * N.z / G};
        const double sinAlpha = std::sin(alpha);
        RingPoints &ring = rings[std::size_t(i)];
        ring.dirs.reserve(std::size_t(2 * m));
        ring.f.reserve(std::size_t(m));
        ring.a.reserve(std::size_t(m));
        for (int j = 0; j < m; ++j) {
            const double theta = 2 * M_PI * j / m;
            const double c = std::cos(theta), sn = std::sin(theta);
            const Vec3 p{c * u.x + sn * v.x, c * u.y + sn * v.y, c * u.z + sn * v.z};
            ring.dirs.push_back(p.x);
            ring.dirs.push_back(p.y);
            const double f = field(p.x, p.y, p.z);
            ring.f.push_back(f);
            sumF += f;
            // A circle tilted by alpha reaches a depth of at most sinAlpha either way, so the
            // division maps it to -1..1. The nearest point gets opacity 1, the middle 0.81 and the
            // farthest 0.62.
            ring.a.push_back(0.62 + 0.38 * clamp01((p.z / sinAlpha + 1) / 2));
        }
        // Rings are spaced evenly about R: six with a gap of 0.02 run from 0.95 R to 1.05 R.
        ring.rk = (1 + (i - (n - 1) / 2.0) * ringGap) * R;
    }

    // A second pass is needed because the mean and the shift depend on the points of all rings.
    // Both are removed before drawing, so the orb changes shape without pulsing or sliding as a
    // whole.
    const double count = double(n) * m;
    const double mean = count > 0 ? sumF / count : 0;
    double cx = 0, cy = 0;
    for (const RingPoints &ring : rings)
        for (int j = 0; j < m; ++j) {
            const double dx = ring.dirs[std::size_t(2 * j)], dy = ring.dirs[std::size_t(2 * j + 1)];
            const double L = std::max(std::hypot(dx, dy), 1e-9);
            const double e = ring.f[std::size_t(j)] - mean;
            cx += e * dx / L;
            cy += e * dy / L;
        }
    if (count > 0) {
        // Averaging c * cos² over a circle gives c / 2, so the factor 2 restores the shift's full
        // amplitude.
        cx *= 2 / count;
        cy *= 2 / count;
    }

    std::vector<Stroke> strokes;
    strokes.reserve(rings.size());
    for (const RingPoints &ring : rings) {
        Stroke st;
        st.pts.reserve(std::size_t(2 * m));
        for (int j = 0; j < m; ++j) {
            const double dx = ring.dirs[std::size_t(2 * j)], dy = ring.dirs[std::size_t(2 * j + 1)];
            const double L = std::max(std::hypot(dx, dy), 1e-9);
            // The direction keeps its foreshortened length, so a tilted ring still looks like an
            // ellipse; only the shift correction uses the unit direction dx / L, dy / L. The minus
            // in the y coordinate turns upward y into downward pixels.
            const double k = (ring.f[std::size_t(j)] + 1 - mean - (dx / L) * cx - (dy / L) * cy) * ring.rk;
            st.pts.push_back(h + dx * k);
            st.pts.push_back(h - dy * k);
        }
        st.a = ring.a;
        st.white = 0;
        st.w = w;
        st.closed = true;
        strokes.push_back(std::move(st));
    }

    OrbFrame frame = OrbFrame::make({}, std::move(strokes), 0.3);
    const double e = 0.5 * (in.level + in.soft);
    FrameLight light;
    light.cx = light.cy = h;
    light.r = R;
    light.stops = FrameLight::wheel();
    light.angle = in.spin + 0.4 * std::sin(0.2 * in.drive) + 0.5 * std::sin(0.07 * t) - 1.9207963267948966;
    // From 0.62 at rest to 1.17 at full level and softness, and 0.5 more at full processing.
    light.intensity = 0.62 + 0.55 * e + 0.5 * in.processing;
    light.halo = (1 + 0.6 * in.processing) * haloOption;
    const double gamma = 2.3 + 0.25 * std::sin(0.21 * t) + 2 * in.spin;
    light.spots.push_back({h + R * std::cos(gamma), h + R * std::sin(gamma), (0.5 + 0.25 * in.processing) * R,
                          0.5 + 0.35 * e + 0.4 * in.processing});
    light.fringe = 0.016 + 0.012 * e;
    frame.light = light;
    return frame;
}

OrbFrame monoFrame(double S, double t, const VoiceInput &in, const OrbOptions &opts)
{
    auto opt = [&](const char *key, double fallback) { return option(opts, QString::fromLatin1(key), fallback); };
    const double radius = opt("radius", 0.44), zoom = opt("zoom", 0.08), deform = opt("deform", 1.85);
    const double lineW = opt("lineW", 1.7), tilt = opt("tilt", 0.22), open = opt("open", 0.75);
    const double restBend = std::clamp(opt("restBend", 0.12), 0.0, 1.0), twist = opt("twist", 1.69);
    const double wobble = opt("wobble", 0.31), pace = opt("pace", 2.1), persp = std::max(opt("persp", 0.02), 0.02);
    const double idleSway = opt("idleSway", 0.18), idleDeform = opt("idleDeform", 0.05);
    const double idleDrift = opt("idleDrift", 0.03), ringGap = opt("ringGap", 0.035);

    int n = countOption(opts, QStringLiteral("rings"), 2);
    if (n < 2)
        n = 1;
    const int m = std::max(countOption(opts, QStringLiteral("segs"), 180), 48);
    const double lw = std::max(lineW * std::pow(S / 200.0, 0.6), 0.5);

    auto smoothstep = [](double x) {
        x = clamp01(x);
        return x * x * (3 - 2 * x);
    };
    const double soft = in.soft, s2 = in.softBands[1];
    // Moves from restBend to 1 as the voice rises: with the defaults, soft = 0.2 gives 0.12 + 0.88
    // * 0.37, about 0.45.
    const double b = restBend + (1 - restBend) * clamp01(soft * deform);
    const double tau = tilt + open * soft;
    // Weight of the idle motions: 1 up to soft = 0.1, 0.5 at 0.3 and 0 from 0.5 on, eased so that
    // sway, drift and idle bending fade without a jump.
    const double Q = 1 - smoothstep((soft - 0.1) / 0.4);
    const double sigma = idleSway * Q;
    const double iota = idleDeform * Q;
    const double R = (1 - 0.06 * in.processing) * (zoom * soft + 1) * radius * S / 2;
    const double cx = S / 2 + std::sin(0.9 * t + 0.6) * Q * idleDrift * R;
    const double cy = S / 2 + std::sin(0.7 * t + 2.1) * Q * idleDrift * R;
    // Terms in w advance with the voice's drive, those in t with the clock, so the idle motion
    // goes on when drive stands still.
    const double w = in.drive * pace;
    const double P = 1 / persp;

    std::vector<Stroke> strokes;
    strokes.reserve(std::size_t(n));
    std::vector<Vec3> loop(static_cast<std::size_t>(m));
    for (int g = 0; g < n; ++g) {
        const double phi = 2.399 * g;
        const double alpha = (1 + 0.25 * std::sin(0.17 * w + phi)) * tau + sigma * std::sin(1.3 * phi + 1.3 * t);
        const double beta = 2 * M_PI * g / n + (g % 2 == 0 ? 0.23 * w : -0.23 * w) + 0.4 * std::sin(0.11 * w + phi)
            + in.spin;
        const Vec3 N{std::cos(beta) * std::sin(alpha), std::sin(beta) * std::sin(alpha), std::cos(alpha)};
        double G = std::hypot(N.x, N.z);
        // G is 0 when the normal points straight along y; dividing by 1 instead keeps NaN out of
        // the points.
        if (G == 0)
            G = 1;
        const Vec3 u{N.z / G, 0, -N.x / G};
        const Vec3 v{-N.x * N.y / G, G, -N.y * N.z / G};
        const double k = 1 - g * ringGap;
        const double A3 = 0.04 * b * wobble * std::sin(0.27 * w + 1 + phi);
        const double A2 = 0.07 * b * wobble * std::sin(0.33 * w + 0.4 + phi);
        const double A4 = 0.04 * deform * s2;
        const double I2 = iota * std::sin(1.1 * t + 0.7 + phi);
        const double I3 = 0.6 * iota * std::sin(1.5 * t + 1.9 + phi);
        const double H2 = 0.2 * twist * b * std::sin(0.29 * w + 1.3 + phi);
        const double H3 = 0.07 * twist * b * std::sin(0.23 * w + 0.4 + phi);
        for (int j = 0; j < m; ++j) {
            const double th = 2 * M_PI * j / m;
            // rho is the radius within the ring's plane and eta, below, the offset along its
            // normal. Both use whole multiples of th, so the last point meets the first without a
            // seam.
            const double rho = k
                * (1 + A2 * std::cos(2 * th + 0.41 * w + phi) + A3 * std::cos(3 * th - 0.35 * w + 0.8 + phi)
                   + A4 * std::cos(4 * th + 0.5 * w + phi) + I2 * std::cos(2 * th + 0.7 * t + phi)
                   + I3 * std::cos(3 * th + phi - 0.5 * t));
            const double eta = k * (H2 * std::sin(2 * th + 0.37 * w + phi) + H3 * std::sin(3 * th - 0.31 * w + 2.1 + phi));
            const double c = std::cos(th), sn = std::sin(th);
            loop[std::size_t(j)] = {eta * N.x + rho * (c * u.x + sn * v.x), eta * N.y + rho * (c * u.y + sn * v.y),
                                    eta * N.z + rho * (c * u.z + sn * v.z)};
        }
        Stroke st;
        st.pts.reserve(std::size_t(2 * m));
        st.a.reserve(std::size_t(m));
        std::vector<double> depth;
        depth.reserve(std::size_t(m));
        for (int j = 0; j < m; ++j) {
            const Vec3 &p = loop[std::size_t(j)];
            const Vec3 &next = loop[std::size_t((j + 1) % m)];
            // Adding m first keeps the index from going negative: point 0 takes m - 1 as its
            // predecessor, as the loop is closed.
            const Vec3 &prev = loop[std::size_t((j + m - 1) % m)];
            // Perspective: nearer points are enlarged. With persp 0.02, P is 50, so z = 1 scales
            // by 50 / 49 and z = -1 by 50 / 51.
            const double f = P / (P - p.z);
            st.pts.push_back(cx + p.x * R * f);
            st.pts.push_back(cy - p.y * R * f);
            const double d = clamp01((p.z + 1) / 2);
            const Vec3 T{next.x - prev.x, next.y - prev.y, next.z - prev.z};
            const double len = std::sqrt(T.x * T.x + T.y * T.y + T.z * T.z);
            // Cosine of the angle between the strand's tangent and a fixed direction, whose length
            // is the 0.9975 divided out. The opacity uses the sine, so strands crossing that
            // direction are strongest; the max() there guards the root against a cosine rounded
            // just past 1.
            const double cosine = (-0.45 * T.x + 0.55 * T.y + 0.7 * T.z) / (std::max(len, 1e-9) * 0.9974968671630002);
            st.a.push_back(clamp01(0.28 * d + (0.45 * d + 0.55) * 0.6 * std::sqrt(std::max(0.0, 1 - cosine * cosine))
                                   + 0.12 + 0.08 * soft));
            // Depth of the point clamped to -1..1, one value for each pair in pts.
            depth.push_back(2 * d - 1);
        }
        st.white = 0;
        st.w = lw;
        st.closed = true;
        st.z = std::move(depth);
        strokes.push_back(std::move(st));
    }

    OrbFrame frame;
    frame.strokes = std::move(strokes);
    FrameTube tube;
    tube.shine = opt("shine", 1);
    tube.contrast = opt("contrast", 0);
    tube.depth = opt("depthWidth", 0);
    tube.saturation = opt("colorSaturation", 2);
    tube.gradient = opt("colorGradient", 0.69);
    tube.gradientAngle = opt("gradientAngle", 0);
    tube.gradientSpin = opt("gradientSpin", 0);
    tube.colorBrightness = opt("colorBrightness", 0.9);
    tube.positiveBrightness = opt("positiveBrightness", 0.93);
    tube.negativeBrightness = opt("negativeBrightness", 1);
    tube.calmBrightness = opt("calmBrightness", 1);
    tube.t = t;
    frame.tube = tube;
    return frame;
}

} // namespace qb
