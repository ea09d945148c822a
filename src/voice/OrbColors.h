#pragma once

#include "voice/VoiceMood.h"

#include <array>

namespace qb {

// The orb's colour settings for colourful painting.
struct OrbColors {
    double saturation = 0;
    RGB accent;
    double angle = 0, neutral = 0, size = 0, vivid = 0, brightness = 1, hue = 0, start = 0, width = 0;
};

// The tint of the plain painters along the gradient axis.
struct ColorRamp {
    RGB rgb;
    std::array<double, 32> mix{};
    double ca = 1, sa = 0, half = 0, span = 1;

    explicit ColorRamp(const OrbColors &colors);
};

struct OKLab {
    double L = 0, a = 0, b = 0;
};
struct HSL {
    double h = 0, s = 0, l = 0;   // hue 0 ... 1
};

namespace OrbColor {

// The colour with its hue turned, made more vivid and its lightness scaled.
RGB adjustedColor(double r, double g, double b, double hueTurn, double vivid, double brightness);
// The glow colour of a mood, mixed in OKLab between four anchors.
RGB moodColor(double valence, double arousal);

OKLab rgbToOKLab(const RGB &c);
// Clamps each channel to 0 ... 255.
RGB okLabToRGB(const OKLab &c);
HSL rgbToHSL(const RGB &c);
// Channels 0 ... 255, not rounded.
RGB hslToRGB(const HSL &c);

} // namespace OrbColor

} // namespace qb
