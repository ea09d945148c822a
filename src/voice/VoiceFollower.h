#pragma once

#include "voice/OrbFrame.h"

#include <array>
#include <optional>
#include <vector>

namespace qb {

struct MeterAnalysis;

struct FollowerConfig {
    double sensitivity = 1;
    double threshold = 0.04;
    double attack = 0.06;
    double release = 0.32;
    double idle = 0.1;
    double driveGain = 1;
    double calm = 0.4;
    double rate = 1;
    bool processing = false;
    std::optional<double> direction;
    double panSpeed = 1;
};

// Raw voice measurements to the smooth values that animate the orb: an
// adaptive noise floor per band, attack and release, idle breathing, a spin
// while processing and a spring toward a direction. GUI thread.
class VoiceFollower {
public:
    double clock = 0;
    double t = 0;
    double drive = 0;
    double level = 0;
    std::array<double, 3> bands{};
    std::array<double, 16> spectrum{};
    std::array<double, 19> floor;
    double heard = 0;
    double proc = 0;
    double spin = 0;
    double pan = 0;
    double panVel = 0;
    double rawLevel = 0;
    std::array<double, 3> rawBands{};
    std::array<double, 16> rawSpectrum{};
    VoiceInput out;

    VoiceFollower();

    void feedAnalysis(const MeterAnalysis &analysis, double gain, double dt);
    void feedLevel(double level, double gain);
    void feedSilence();
    VoiceInput step(const FollowerConfig &config, bool still, double dt);

    // The mean of the bins from lo to hi Hz of a spectrum with bins of
    // `binWidth` Hz; 0 where that stretch lies past the spectrum's end.
    static double bandAverage(const std::vector<float> &spectrum, double binWidth, double lo, double hi);
    // The knee K(x, t): 0 at t, 1 at 1.
    static double knee(double x, double t);

    static const std::array<std::pair<double, double>, 3> &bandEdges();
    static const std::array<std::pair<double, double>, 16> &spectrumEdges();

private:
    double aboveFloor(int k, double a, double dt);
};

} // namespace qb
