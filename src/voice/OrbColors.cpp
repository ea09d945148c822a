/*
 * Converts colours between sRGB, OKLab and HSL and, on top of that, prepares the tint gradient and
 * the mood glow. ColorRamp's constructor condenses the settings into one adjusted colour, 32
 * mixing weights along the gradient and the axis to project points on. RGB channels run from 0 to
 * 255, while the arithmetic inside works on 0 ... 1. Nothing is kept between calls except the mood
 * anchors, which are converted once.
 */
#include "voice/OrbColors.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {

double fmodPositive(double x, double m) { return std::fmod(std::fmod(x, m) + m, m); }

double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double fromLinear(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

} // namespace

ColorRamp::ColorRamp(const OrbColors &colors)
{
    const double s = std::clamp(colors.saturation, 0.0, 1.0);
    const double n = std::clamp(colors.neutral, 0.0, 1.0);
    // The floor keeps the division below finite when the width is zero or negative.
    const double wd = std::max(colors.width, 0.05);
    // Weights follow a smoothstep that begins at start and takes width to finish; neutral sets how
    // far the weight drops before it. With saturation 1 and neutral 0.6 the weight climbs from 0.4
    // to 1, and with neutral 0 it is 1 throughout.
    for (int i = 0; i < 32; ++i) {
        const double p = i / 31.0;
        const double h = std::clamp((p - colors.start) / wd, 0.0, 1.0);
        const double e = h * h * (3 - 2 * h);
        mix[std::size_t(i)] = (1 - (1 - e) * n) * s;
    }
    rgb = OrbColor::adjustedColor(colors.accent.r, colors.accent.g, colors.accent.b, colors.hue,
                                  std::clamp(colors.vivid, 0.0, 1.0), colors.brightness);
    ca = std::cos(colors.angle * M_PI / 180);
    sa = std::sin(colors.angle * M_PI / 180);
    half = 0.5 * colors.size;
    span = 0.8 * colors.size;
}

namespace OrbColor {

// Works in HSL: vivid pulls lightness toward 0.5 and raises saturation up to twofold, then
// brightness scales the lightness. Lightness 0.8 at vivid 1 and brightness 1 becomes 0.3 x 0.4 +
// 0.5 = 0.62.
RGB adjustedColor(double r, double g, double b, double hueTurn, double vivid, double brightness)
{
    r /= 255;
    g /= 255;
    b /= 255;
    const double M = std::max({r, g, b}), m = std::min({r, g, b});
    const double L = (M + m) / 2;
    double hue = 0, S = 0;
    if (M != m) {
        const double delta = M - m;
        S = delta / (1 - std::abs(2 * L - 1));
        if (M == r)
            hue = 60 * std::fmod((g - b) / delta, 6.0);
        else if (M == g)
            hue = 60 * ((b - r) / delta + 2);
        else
            hue = 60 * ((r - g) / delta + 4);
    }
    const double Lp = brightness * ((L - 0.5) * (1 - 0.6 * vivid) + 0.5);
    if (Lp >= 1)
        return {255, 255, 255};
    if (Lp < 0)
        return {0, 0, 0};
    const double Sp = std::min(S * (1 + vivid), 1.0);
    const double c = Sp * std::min(Lp, 1 - Lp);
    // Hues between magenta and red come out negative above, and hueTurn may have either sign, so
    // the sum is wrapped into 0 ... 360.
    const double H = std::fmod(std::fmod(hue + hueTurn, 360.0) + 360, 360.0);
    auto channel = [&](double n) {
        const double k = std::fmod(n + H / 30, 12.0);
        return std::round((Lp - c * std::clamp(std::min(k - 3, 9 - k), -1.0, 1.0)) * 255);
    };
    return {channel(0), channel(8), channel(4)};
}

OKLab rgbToOKLab(const RGB &c)
{
    const double r = toLinear(c.r / 255), g = toLinear(c.g / 255), b = toLinear(c.b / 255);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

RGB okLabToRGB(const OKLab &c)
{
    const double l_ = c.L + 0.3963377774 * c.a + 0.2158037573 * c.b;
    const double m_ = c.L - 0.1055613458 * c.a - 0.0638541728 * c.b;
    const double s_ = c.L - 0.0894841775 * c.a - 1.2914855480 * c.b;
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    // Mixing in OKLab can leave the RGB range, so the linear value is cut to 0 ... 1 before the
    // gamma step.
    auto out = [](double v) { return fromLinear(std::clamp(v, 0.0, 1.0)) * 255; };
    return {out(r), out(g), out(b)};
}

HSL rgbToHSL(const RGB &c)
{
    const double r = c.r / 255, g = c.g / 255, b = c.b / 255;
    const double M = std::max({r, g, b}), m = std::min({r, g, b});
    const double l = (M + m) / 2;
    // Grey has no hue, and the divisions by d below would be by zero.
    if (M == m)
        return {0, 0, l};
    const double d = M - m;
    const double s = l > 0.5 ? d / (2 - M - m) : d / (M + m);
    double h;
    if (M == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (M == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return {h / 6, s, l};
}

RGB hslToRGB(const HSL &c)
{
    if (c.s == 0)
        return {c.l * 255, c.l * 255, c.l * 255};
    auto hue = [](double p, double q, double t) {
        // The hue arrives shifted by a third either way, so t may lie outside 0 ... 1.
        t = fmodPositive(t, 1.0);
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double p = 2 * c.l - q;
    return {hue(p, q, c.h + 1.0 / 3) * 255, hue(p, q, c.h) * 255, hue(p, q, c.h - 1.0 / 3) * 255};
}

RGB moodColor(double valence, double arousal)
{
    static const OKLab a1 = rgbToOKLab({255, 104, 104});
    static const OKLab a2 = rgbToOKLab({92, 224, 150});
    static const OKLab a3 = rgbToOKLab({230, 92, 112});
    static const OKLab a4 = rgbToOKLab({104, 162, 255});
    // Valence saturates at -0.35 and 0.35, with a smoothstep between; valence 0 gives an even
    // blend. Arousal is not clamped, so values outside 0 ... 1 extrapolate past the anchors.
    const double t = std::clamp((valence + 0.35) / 0.7, 0.0, 1.0);
    const double s = t * t * (3 - 2 * t);
    auto mix = [](const OKLab &x, const OKLab &y, double f) {
        return OKLab{x.L + (y.L - x.L) * f, x.a + (y.a - x.a) * f, x.b + (y.b - x.b) * f};
    };
    const OKLab high = mix(a1, a2, s);
    const OKLab low = mix(a3, a4, s);
    return okLabToRGB(mix(low, high, arousal));
}

} // namespace OrbColor

} // namespace qb
