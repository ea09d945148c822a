#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace qb {

// The audio features of one drawn frame, made by the voice follower.
struct VoiceInput {
    double level = 0;
    std::array<double, 3> bands{};
    double soft = 0;
    std::array<double, 3> softBands{};
    std::vector<double> spectrum = std::vector<double>(16, 0.0);
    double drive = 0;
    double processing = 0;
    double spin = 0;
    double pan = 0;
};

// A single mark: centre, depth (-1 far to +1 near), radius, whiteness, opacity.
struct Dot {
    double x = 0, y = 0, z = 0, r = 0, white = 0, a = 0;
};

// A polyline: points as x0, y0, x1, y1, ...; one opacity per point.
struct Stroke {
    std::vector<double> pts;
    std::vector<double> a;
    double white = 0;
    double w = 1;
    bool closed = false;
    std::optional<std::vector<double>> z;

    int pointCount() const { return int(pts.size() / 2); }
};

struct FrameLight {
    struct Stop {
        double offset = 0, r = 0, g = 0, b = 0;
    };
    struct Spot {
        double x = 0, y = 0, r = 0, a = 0;
    };
    double cx = 0, cy = 0, r = 0;
    std::vector<Stop> stops;
    double angle = 0;
    double intensity = 0;
    double halo = 0;
    std::vector<Spot> spots;
    double fringe = 0;

    // The colour wheel of the orb's light: nine stops, the last repeating the first.
    static const std::vector<Stop> &wheel();
};

struct FrameTube {
    double shine = 0, contrast = 0, depth = 0, saturation = 0, gradient = 0, gradientAngle = 0, gradientSpin = 0,
           colorBrightness = 0, positiveBrightness = 0, negativeBrightness = 0, calmBrightness = 0, t = 0;
};

struct OrbLens {
    double zone = 0, gap = 0, flare = 0, split = 0, blur = 0, cy = 0;
};

struct OrbContact {
    double side = 1;
    double x = 0, y0 = 0, y1 = 0, depth = 0, press = 0;
    std::optional<OrbLens> lens;
};

// One drawable frame between a frame builder and the painters.
struct OrbFrame {
    std::vector<Dot> dots;
    std::vector<Stroke> strokes;
    std::optional<FrameLight> light;
    std::optional<FrameTube> tube;
    bool square = false;
    std::optional<OrbContact> contact;

    // Keeps the dots of opacity 0.02 and more, raises their radius to at
    // least `minRadius` and sorts them far to near (stable).
    static OrbFrame make(std::vector<Dot> dots, std::vector<Stroke> strokes, double minRadius);
};

// The options a frame builder reads, by key.
using OrbOptions = QMap<QString, double>;

// A frame builder: size, time, input, options.
using FrameBuilder = std::function<OrbFrame(double size, double time, const VoiceInput &input, const OrbOptions &opts)>;

// Rounds halves away from zero.
inline double roundHalfAway(double x) { return std::round(x); }

} // namespace qb
