/*
 * Turns measured sound, a single level or silence into smoothly moving values. The feed methods
 * only store raw targets; step, given the time passed, eases the state towards them and fills out.
 * Raw values stay until the next feed, so a step without a new one goes on towards the last
 * targets.
 */
#include "voice/VoiceFollower.h"

#include "voice/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {

// Eases v towards g by a share that depends on elapsed time, not on the number of steps: with dt
// equal to tau it covers about 63% of the gap. The lower bound on tau avoids a division by zero.
double follow(double v, double g, double dt, double tau) { return v + (1 - std::exp(-dt / std::max(tau, 0.001))) * (g - v); }

} // namespace

VoiceFollower::VoiceFollower()
{
    floor.fill(1.0);
    out.spectrum.assign(16, 0.0);
}

const std::array<std::pair<double, double>, 3> &VoiceFollower::bandEdges()
{
    static const std::array<std::pair<double, double>, 3> edges{{{80, 300}, {300, 2000}, {2000, 6000}}};
    return edges;
}

const std::array<std::pair<double, double>, 16> &VoiceFollower::spectrumEdges()
{
    static const std::array<std::pair<double, double>, 16> edges = [] {
        std::array<std::pair<double, double>, 16> e{};
        // Equal steps on a logarithmic scale: each band's top is about 1.31 times its bottom, so
        // the first runs from 90 to about 118.
        for (int c = 0; c < 16; ++c)
            e[std::size_t(c)] = {90 * std::pow(7000.0 / 90, c / 16.0), 90 * std::pow(7000.0 / 90, (c + 1) / 16.0)};
        return e;
    }();
    return edges;
}

double VoiceFollower::knee(double x, double t)
{
    if (x <= t)
        return 0;
    // The divisor is 1 - e^-3, which brings x = 1 to 1. With t = 0.2, x = 0.6 gives about 0.82, so
    // the curve climbs steeply just above the threshold.
    const double k = (1 - std::exp(-3 * (x - t) / std::max(1 - t, 0.001))) / 0.950212931632136;
    return std::clamp(k, 0.0, 1.0);
}

double VoiceFollower::bandAverage(const std::vector<float> &spectrum, double w, double lo, double hi)
{
    const qsizetype count = qsizetype(spectrum.size());
    if (count == 0 || !(w > 0) || !std::isfinite(w))
        return 0;
    const double firstBin = std::max(std::floor(lo / w), 0.0);
    // A low sample rate (an 8 kHz headset) ends the spectrum below the band.
    if (firstBin >= double(count))
        return 0;
    // Both end bins count: with bins 50 wide, the band from 80 to 300 averages bins 1 to 6.
    const qsizetype first = qsizetype(firstBin);
    qsizetype last = std::min<qsizetype>(count - 1, qsizetype(std::ceil(hi / w)));
    if (last < first)
        last = first;
    float sum = 0;
    for (qsizetype i = first; i <= last; ++i)
        sum += spectrum.at(std::size_t(i));
    return sum / float(last - first + 1);
}

double VoiceFollower::aboveFloor(int k, double a, double dt)
{
    double &f = floor[std::size_t(k)];
    // The floor drops at once to a quieter reading but climbs with a time constant of 8 seconds,
    // so steady noise fades out while short sounds stand out. A reading of 0.6 over a floor of 0.2
    // gives about 0.5.
    if (a < f)
        f = a;
    else
        f += (1 - std::exp(-dt / 8)) * (a - f);
    return std::max(a - f, 0.0) / std::max(1 - f, 0.05);
}

void VoiceFollower::feedAnalysis(const MeterAnalysis &analysis, double gain, double dt)
{
    rawLevel = analysis.level * 5 * gain;
    for (int j = 0; j < 3; ++j) {
        const auto [lo, hi] = bandEdges()[std::size_t(j)];
        const double a = bandAverage(analysis.spectrum, analysis.binWidth, lo, hi);
        rawBands[std::size_t(j)] = aboveFloor(j, a, dt) * 2.2 * gain;
    }
    for (int c = 0; c < 16; ++c) {
        const auto [lo, hi] = spectrumEdges()[std::size_t(c)];
        const double a = bandAverage(analysis.spectrum, analysis.binWidth, lo, hi);
        // Floors 0 to 2 belong to the three wide bands, so the sixteen narrow ones start at 3.
        rawSpectrum[std::size_t(c)] = aboveFloor(c + 3, a, dt) * 2.2 * gain;
    }
}

void VoiceFollower::feedLevel(double value, double gain)
{
    const double L = std::clamp(value, 0.0, 1.0) * gain;
    const double c = clock;
    rawLevel = L;
    // With just one level known, sines of different rates make the bands move apart; the third
    // swings between 0.2 and 1 times L.
    rawBands = {L, L * (0.72 + 0.28 * std::sin(2.3 * c)), L * (0.6 + 0.4 * std::sin(3.7 * c + 2))};
    const double p1 = 0.28 + 0.1 * std::sin(2.3 * c) + 0.05 * std::sin(5.1 * c);
    const double p2 = 0.64 + 0.1 * std::sin(1.7 * c + 1);
    for (int i = 0; i < 16; ++i) {
        const double x = i / 15.0;
        const double g1 = std::exp(-(x - p1) * (x - p1) / 0.012);
        const double g2 = 0.6 * std::exp(-(x - p2) * (x - p2) / 0.008);
        rawSpectrum[std::size_t(i)] = ((g1 + g2) * 0.75 + 0.25) * L * (1 - 0.4 * x);
    }
}

void VoiceFollower::feedSilence()
{
    rawLevel = 0;
    rawBands = {};
    rawSpectrum = {};
}

VoiceInput VoiceFollower::step(const FollowerConfig &C, bool still, double dt)
{
    const double procTarget = C.processing ? 1.0 : 0.0;
    proc = follow(proc, procTarget, dt, procTarget > proc ? 0.35 : 0.5);
    const double A = C.calm + (1 - C.calm) * std::min(std::max(proc, 2.5 * heard), 1.0);
    if (!still) {
        clock += dt;
        t += C.rate * dt * A * (1 + 0.5 * proc);
    }
    const double levelTarget = rawLevel > C.threshold ? knee(rawLevel, C.threshold) : 0.0;
    level = follow(level, levelTarget, dt, level < levelTarget ? C.attack : C.release);
    heard = follow(heard, level, dt, level > heard ? 0.35 : 0.9);
    const double T = 0.6 * C.threshold;
    for (std::size_t j = 0; j < 3; ++j) {
        const double target = rawBands[j] > T ? knee(rawBands[j], T) : 0.0;
        bands[j] = follow(bands[j], target, dt, target > bands[j] ? C.attack : 1.15 * C.release);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        const double target = rawSpectrum[i] > T ? knee(rawSpectrum[i], T) : 0.0;
        spectrum[i] = follow(spectrum[i], target, dt, target > spectrum[i] ? C.attack : C.release);
    }
    const double B = still ? 0.5 : 0.5 + 0.5 * std::sin(2 * M_PI * clock / 6);
    // The idle swell fills part of the gap up to 1, so it shrinks as the level rises: level 0.5
    // and W 0.1 give 0.55. Processing fades it out.
    const double W = B * C.idle * (1 - proc);
    out.level = level + (1 - level) * W;
    for (std::size_t j = 0; j < 3; ++j)
        out.bands[j] = bands[j] + 0.6 * W * (1 - bands[j]);
    out.soft = follow(out.soft, out.level, dt, out.level > out.soft ? 0.35 : 0.9);
    for (std::size_t j = 0; j < 3; ++j)
        out.softBands[j] = follow(out.softBands[j], out.bands[j], dt, out.bands[j] > out.softBands[j] ? 0.35 : 0.9);
    out.spectrum.assign(spectrum.begin(), spectrum.end());
    if (!still) {
        drive += (A + C.driveGain * level + 1.3 * proc) * dt * C.rate;
        const double turn = 2 * M_PI;
        // Without processing, the spin runs on to the next whole turn, slowing over the last half
        // radian. The 1e-6 keeps a spin a hair past a turn from starting another.
        const double r = 0.6 * (turn * std::ceil(spin / turn - 1e-6) - spin);
        spin += ((1 - proc) * std::min(r, 0.3) + 2.1 * C.rate * proc) * dt;
    }
    out.drive = drive;
    out.processing = proc;
    out.spin = spin;
    double d = C.direction ? std::clamp(*C.direction, -1.0, 1.0) : 0.0;
    if (still)
        d = 0;
    const double target = heard > 0.06 ? d : 0.0;
    const double omega = C.panSpeed * (std::abs(target) > std::abs(pan) ? 2.5 : 1.6);
    // A critically damped spring, stiffer on the way out than on the way back. The velocity is
    // updated first and then moves pan.
    panVel += ((target - pan) * omega * omega - 2 * omega * panVel) * dt;
    pan += panVel * dt;
    out.pan = pan;
    return out;
}

} // namespace qb
