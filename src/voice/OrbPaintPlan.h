#pragma once

#include "voice/OrbColors.h"
#include "voice/OrbFrame.h"

#include <optional>
#include <vector>

namespace qb {

// How a frame is painted: the appearance, the colours of colourful painting
// or the eased mood glow.
struct PaintStyle {
    struct Glow {
        RGB color;
        double amount = 0;
    };
    bool dark = true;
    std::optional<OrbColors> colors;
    std::optional<Glow> glow;
};

// An sRGB colour with opacity, channels 0 ... 1.
struct Ink {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Ink &, const Ink &) = default;
};

// The plain painters' marks batched by ink: one path per distinct
// (opacity, whiteness, width, colour index). Pure.
namespace InkBatching {

struct InkKey {
    qint64 q = 0, white = 0, width = 0, ci = 0;
    friend bool operator==(const InkKey &, const InkKey &) = default;
};

// Sub-paths of one stroke ink: each a run of points joined by lines.
struct StrokeBatch {
    InkKey key;
    std::vector<std::vector<std::pair<double, double>>> subPaths;
    Ink ink;
    double width = 0;
};

struct DotBatch {
    InkKey key;
    struct Mark {
        double x = 0, y = 0, r = 0;
    };
    std::vector<Mark> marks;
    Ink ink;
};

// The colour index of a point along the ramp; 0 without one.
int colourIndex(const std::optional<ColorRamp> &ramp, double x, double y);
Ink inkColour(bool dark, const std::optional<ColorRamp> &ramp, double opacity, double whiteness, int ci);
// Batches in first-use order. A stroke with fewer opacities than points is
// left out.
std::vector<StrokeBatch> strokes(const std::vector<Stroke> &strokes, bool dark, const std::optional<ColorRamp> &ramp);
std::vector<DotBatch> dots(const std::vector<Dot> &dots, bool dark, const std::optional<ColorRamp> &ramp);

} // namespace InkBatching

// The tube painter's runs and colours. Pure.
namespace TubePlan {

struct Run {
    int s = 0;
    int from = 0;
    int to = 0;
    double z = 0;
    friend bool operator==(const Run &, const Run &) = default;
};

// Every stroke cut into runs of six segments, sorted far to near (stable).
// A stroke with fewer opacities (or depths) than points is left out.
std::vector<Run> runs(const std::vector<Stroke> &strokes);
// A glow of amount 0.005 or less paints as none.
std::optional<PaintStyle::Glow> effectiveGlow(const std::optional<PaintStyle::Glow> &glow);
Ink inkColour(bool dark, const FrameTube &tube, const std::optional<PaintStyle::Glow> &glow, double brightness,
              double shade);
double tubeBrightness(const FrameTube &tube, double r, double g, double b);

} // namespace TubePlan

// The light painter's colour stops. Pure.
namespace LightPlan {

struct GradientStop {
    double offset = 0;
    RGB color;
};

std::vector<GradientStop> lightStops(const std::vector<FrameLight::Stop> &stops, bool dark,
                                     const std::optional<PaintStyle::Glow> &glow);
std::vector<FrameLight::Stop> resampleStops(const std::vector<FrameLight::Stop> &stops, int steps);

} // namespace LightPlan

} // namespace qb
