/*
 * Checks the numbers behind a voice-driven orb, from sound samples to paint instructions, without
 * drawing anything. Sample windows go through a spectrum analyser, whose analysis feeds a follower
 * that turns it into a level, bands, spin and pan. Mood, glow and colour ramps are checked beside
 * it, then the batching of strokes, dots, tube runs and light stops. The engine tests at the end
 * join these parts behind one step call. Analyser, follower, glow and engine carry state from call
 * to call, so the order of calls within a test matters, and a new object marks a fresh start.
 */
#include "voice/OrbColors.h"
#include "voice/OrbEngine.h"
#include "voice/OrbPaintPlan.h"
#include "voice/SpectrumAnalyser.h"
#include "voice/VoiceFollower.h"
#include "voice/VoiceMeter.h"
#include "voice/VoiceMood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace qb;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// A whole number of cycles per window puts the tone exactly on the bin of that number: 40 cycles
// in 1024 samples is bin 40. A fraction would spread it over neighbouring bins and upset the exact
// magnitudes expected below.
std::vector<float> sine(int n, double amplitude, double cyclesPerWindow, double phase = 0)
{
    std::vector<float> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[std::size_t(i)] = float(amplitude * std::sin(2 * M_PI * cyclesPerWindow * i / n + phase));
    return s;
}

// The seed makes the samples repeat from run to run, but the standard leaves the distribution's
// exact output to the library. Tests should therefore rely on relations between channels, not on
// particular sample values.
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> s(static_cast<std::size_t>(n));
    for (float &v : s)
        v = d(gen);
    return s;
}

TEST(SpectrumAnalyser, ScaleAndSmoothing)
{
    SpectrumAnalyser a(1024);
    // A constant 1 gives the window's mean, 0.42, at DC.
    const std::vector<float> ones(1024, 1.0f);
    EXPECT_NEAR(a.complexSpectrum(ones.data()).first[0], 0.42, 1e-6);

    const std::vector<float> silence(1024, 0.0f);
    // Digital silence has to give exact zeros, although the scale is logarithmic and the logarithm
    // of 0 is minus infinity.
    const MeterAnalysis quiet = a.analyse(silence.data(), 48000);
    EXPECT_EQ(quiet.level, 0);
    // A window of 1024 samples yields half as many bins, each 48000 / 1024 = 46.875 Hz wide.
    EXPECT_EQ(quiet.spectrum.size(), 512u);
    EXPECT_TRUE(std::all_of(quiet.spectrum.begin(), quiet.spectrum.end(), [](float v) { return v == 0; }));
    EXPECT_EQ(quiet.binWidth, 48000.0 / 1024);

    // A sine of 0.01 on bin 40: magnitude 0.0021; 0.577 at first, toward 0.663.
    const std::vector<float> tone = sine(1024, 0.01, 40);
    // Half the amplitude times the window's mean: 0.01 / 2 * 0.42 = 0.0021.
    EXPECT_NEAR(a.magnitudes(tone.data())[40], 0.0021, 1e-6);
    // A second analyser, because analyse() smooths over successive calls and the first one has
    // already taken in a silent frame.
    SpectrumAnalyser b(1024);
    const double first = b.analyse(tone.data(), 48000).spectrum[40];
    // Smoothing starts from zero, so the first frame shows half the magnitude, 0.00105. That is
    // -59.6 dB, and (-59.6 + 100) / 70 gives 0.577.
    EXPECT_NEAR(first, (20 * std::log10(0.00105) + 100) / 70, 1e-4);
    EXPECT_NEAR(first, 0.577, 0.001);
    double last = first;
    // Each repeat closes part of the remaining gap. After 30 more frames the value has settled at
    // the full 0.0021, or -53.6 dB, which maps to 0.663.
    for (int i = 0; i < 30; ++i)
        last = b.analyse(tone.data(), 48000).spectrum[40];
    EXPECT_NEAR(last, 0.663, 0.001);
    // The level is the root mean square of the samples: a sine of 0.01 gives 0.01 / sqrt(2), about
    // 0.00707.
    EXPECT_NEAR(b.analyse(tone.data(), 48000).level, 0.01 / std::sqrt(2), 1e-5);
    // 1000 is not a power of two, so the constructor refuses it.
    EXPECT_THROW(SpectrumAnalyser(1000), std::invalid_argument);
}

TEST(SpectrumAnalyser, Stereo)
{
    SpectrumAnalyser a(1024);
    const std::vector<float> n = noise(1024, 7);
    const StereoFrame same = a.analyseStereo(n.data(), n.data(), 48000);
    EXPECT_NEAR(same.cues.level, 0, 1e-9);
    EXPECT_NEAR(same.cues.phase, 0, 1e-9);
    // The first 13 features hold one value per band, which is 0 when both channels are equal.
    // Coherence is then 1, as the channels agree completely.
    for (int b = 0; b < 13; ++b) {
        EXPECT_NEAR(same.features[std::size_t(b)], 0, 1e-9);
        EXPECT_NEAR(same.coherence[std::size_t(b)], 1, 1e-6);
    }
    // After the 13 band values come six pairs at 13 + 2k and 14 + 2k, the last one ending at index
    // 24. Equal channels make each pair (1, 0).
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(same.features[std::size_t(13 + 2 * k)], 1, 1e-6);
        EXPECT_NEAR(same.features[std::size_t(14 + 2 * k)], 0, 1e-6);
    }
    const std::vector<float> silence(1024, 0.0f);
    const StereoFrame quiet = a.analyseStereo(silence.data(), silence.data(), 48000);
    EXPECT_EQ(quiet.cues.level, 0);
    EXPECT_EQ(quiet.cues.phase, 0);
    // Power stops at a floor of -240 for silence instead of running to minus infinity.
    EXPECT_NEAR(quiet.power, -240, 1e-6);
    // Silence also zeroes the pairs, which would read (1, 0) for equal channels that carry sound.
    // A consumer can thus tell no signal from a centred one.
    for (double f : quiet.features)
        EXPECT_EQ(f, 0);

    // The right channel louder: a positive level difference; mirroring negates it.
    std::vector<float> half(n);
    for (float &v : half)
        v *= 0.5f;
    const StereoFrame louder = a.analyseStereo(half.data(), n.data(), 48000);
    // Twice the amplitude on the right is 20 * log10(2), about 6.02 dB.
    EXPECT_NEAR(louder.cues.level, 20 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(louder.mirrored().cues.level, -louder.cues.level, 1e-12);
    // Mirroring changes direction but not loudness, and doing it twice must restore the frame
    // exactly, hence the equality without a tolerance.
    EXPECT_EQ(louder.mirrored().mirrored(), louder);
    EXPECT_EQ(louder.mirrored().power, louder.power);

    // At 48 kHz the pass ends at 9,000 Hz: bin 191 counts, a tone well above adds nothing.
    const std::vector<float> at191 = sine(1024, 0.5, 191), at200 = sine(1024, 0.5, 200);
    const StereoFrame in = a.analyseStereo(at191.data(), at191.data(), 48000);
    const StereoFrame out = a.analyseStereo(at200.data(), at200.data(), 48000);
    EXPECT_GT(in.bandPower[12], -40);
    EXPECT_LT(out.bandPower[12], -100);
    const DirectionCues cues{1.5, -30};
    EXPECT_EQ(DirectionCues::fromJson(cues.toJson()), cues);
}

TEST(VoiceFollower, BandAverages)
{
    const std::vector<float> s{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_DOUBLE_EQ(VoiceFollower::bandAverage(s, 10, 20, 40), 3.0);    // bins 2 ... 4
    EXPECT_DOUBLE_EQ(VoiceFollower::bandAverage(s, 10, 55, 1000), 6.0);  // bins 5 ... 7
    EXPECT_DOUBLE_EQ(VoiceFollower::bandAverage(s, 10, 72, 74), 7.0);    // last raised to first
    // An 8 kHz headset: the spectrum ends at 4 kHz, below the top bands.
    EXPECT_EQ(VoiceFollower::bandAverage(s, 500, 5300, 7000), 0.0);
    EXPECT_EQ(VoiceFollower::bandAverage({}, 10, 0, 100), 0.0);

    SpectrumAnalyser low(1024);
    const std::vector<float> tone = sine(1024, 0.2, 100);
    // At 8 kHz the 512 bins reach up to 4000 Hz, while some of the follower's 16 spectrum bands
    // start above that. Those bands must read exactly 0 and not be averaged over no bins, which
    // would give NaN.
    const MeterAnalysis narrow = low.analyse(tone.data(), 8000);
    VoiceFollower f;
    EXPECT_NO_THROW(f.feedAnalysis(narrow, 1, 1.0 / 60));
    for (int c = 0; c < 16; ++c) {
        EXPECT_TRUE(std::isfinite(f.rawSpectrum[std::size_t(c)]));
        if (VoiceFollower::spectrumEdges()[std::size_t(c)].first >= 4000) {
            EXPECT_EQ(f.rawSpectrum[std::size_t(c)], 0) << c;
        }
    }
}

FollowerConfig config(double threshold, double idle)
{
    FollowerConfig c;
    c.threshold = threshold;
    c.idle = idle;
    return c;
}

// Each loop pairs feedSilence with step: the feed sets the raw target and the step moves the
// smoothed output toward it. 600 steps of 0.05 s are 30 s, long enough for the level of 0.8 and
// the bands of 0.5 to die away.
TEST(VoiceFollower, SilenceAndBreathing)
{
    VoiceFollower f;
    f.level = 0.8;
    f.bands = {0.5, 0.5, 0.5};
    for (int i = 0; i < 600; ++i) {
        f.feedSilence();
        f.step(config(0.1, 0), false, 0.05);
    }
    EXPECT_NEAR(f.out.level, 0, 1e-6);
    EXPECT_NEAR(f.bands[0], 0, 1e-6);

    VoiceFollower breath;
    double lo = 1, hi = 0;
    for (int i = 0; i < 240; ++i) {   // 12 s
        breath.feedSilence();
        const VoiceInput in = breath.step(config(0.04, 1), false, 0.05);
        // The first 6 s are left out, so the extremes are taken after the breathing has settled.
        // With idle at 1 it then sweeps the whole range from 0 to 1.
        if (i > 120) {
            lo = std::min(lo, in.level);
            hi = std::max(hi, in.level);
        }
    }
    EXPECT_NEAR(lo, 0, 0.01);
    EXPECT_NEAR(hi, 1, 0.01);
    VoiceFollower still;
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(still.step(config(0.04, 1), true, 0.05).level, 0.5);

    // The knee maps the threshold itself to 0 and full level to 1, so there is no jump where sound
    // begins to count.
    EXPECT_EQ(VoiceFollower::knee(0.1, 0.1), 0);
    EXPECT_DOUBLE_EQ(VoiceFollower::knee(1, 0.1), 1);
}

TEST(VoiceFollower, FloorFollowsASteadySound)
{
    MeterAnalysis steady;
    steady.level = 0.1;
    steady.binWidth = 46.875;
    steady.spectrum.assign(512, 0.6f);
    VoiceFollower f;
    // The first analysis sets the floor to the spectrum it brings, here 0.6. Bands measure what
    // rises above the floor, so a sound that is steady from the start gives 0 everywhere.
    f.feedAnalysis(steady, 1, 0.05);
    for (double b : f.rawBands)
        EXPECT_EQ(b, 0);
    for (double s : f.rawSpectrum)
        EXPECT_EQ(s, 0);
    EXPECT_FLOAT_EQ(float(f.floor[0]), 0.6f);
    MeterAnalysis louder = steady;
    louder.spectrum.assign(512, 0.8f);
    // A rise from 0.6 to 0.8 stands out at once, because the floor climbs slowly. The 800 further
    // frames of 0.05 s amount to 40 s, after which the same 0.8 counts as background.
    f.feedAnalysis(louder, 1, 0.05);
    EXPECT_GT(f.rawBands[1], 0.5);
    for (int i = 0; i < 800; ++i)
        f.feedAnalysis(louder, 1, 0.05);
    EXPECT_LT(f.rawBands[1], 0.05);   // the floor caught up
}

TEST(VoiceFollower, SpinAndPan)
{
    VoiceFollower f;
    FollowerConfig c = config(0.04, 0);
    c.processing = true;
    // Setting proc to its full value skips the fade-in, so a single step turns at full speed: 2.1
    // * rate * 0.02.
    f.proc = 1;
    const double before = f.spin;
    f.step(c, false, 0.02);
    EXPECT_NEAR(f.spin - before, 2.1 * c.rate * 0.02, 1e-9);
    c.processing = false;
    // When processing ends the spin does not stop where it is. It runs on to the end of the
    // current full turn and rests there, and the 40 s simulated here are ample for that.
    for (int i = 0; i < 2000; ++i)
        f.step(c, false, 0.02);
    // The small 1e-6 keeps a spin that rests a hair above a full turn from being rounded up to the
    // next one, which would make the target wrong by 2 pi.
    const double turn = 2 * M_PI * std::ceil(f.spin / (2 * M_PI) - 1e-6);
    EXPECT_LE(f.spin, turn + 1e-9);
    EXPECT_NEAR(f.spin, turn, 1e-3);

    VoiceFollower p;
    FollowerConfig d = config(0.04, 0);
    d.direction = 2;
    for (int i = 0; i < 300; ++i) {
        // Written before each step so that every step starts from the same value. A direction of 2
        // with clearly heard sound settles at a pan of 1.
        p.heard = 0.5;
        p.step(d, false, 0.02);
    }
    EXPECT_NEAR(p.pan, 1, 0.01);
    for (int i = 0; i < 600; ++i) {
        // 0.01 lies under the threshold of 0.04. The pan then drifts back to the centre even
        // though the direction still says 2.
        p.heard = 0.01;
        p.step(d, false, 0.02);
    }
    EXPECT_NEAR(p.pan, 0, 0.01);
}

TEST(VoiceMood, MoodsAndGlow)
{
    // Values outside the range are clamped on construction: 2 becomes 1, -1 becomes 0 for the
    // second value, and 5 becomes 1.
    EXPECT_EQ(VoiceMood(2, -1, 5), VoiceMood(1, 0, 1));
    // Raw values match by exact case, so an unknown spelling gives an empty optional and not a
    // default accent.
    EXPECT_FALSE(voiceAccentFromRawValue(QStringLiteral("Green")));
    EXPECT_EQ(voiceAccentFromRawValue(QStringLiteral("green")), VoiceAccent::green);
    EXPECT_EQ(moodOf(VoiceOrbEmotion::calm), VoiceMood(0.6, 0.15, 1));

    GlowFollower g;
    const RGB red{255, 104, 104};
    g.update(red, 1, false, 0.01);
    EXPECT_EQ(g.color, red);   // too faint to see the jump
    // The amount rises exponentially with a time constant of 0.7 s: one step of 0.01 s gives about
    // 0.0142.
    EXPECT_NEAR(g.amount, 1 - std::exp(-0.01 / 0.7), 1e-12);
    const double amount = g.amount;
    // Without a colour the amount falls with a slower constant of 1.1 s, to about 0.0130 after 0.1
    // s. The last colour stays, so the glow fades out in its own hue.
    g.update(std::nullopt, 0, false, 0.1);
    EXPECT_NEAR(g.amount, amount * std::exp(-0.1 / 1.1), 1e-12);
    EXPECT_EQ(g.color, red);
    GlowFollower s;
    // With the third argument true, colour and amount take their targets in one step and no easing
    // takes place.
    s.update(RGB{1, 2, 3}, 0.7, true, 0.01);
    EXPECT_EQ(s.color, (RGB{1, 2, 3}));
    EXPECT_EQ(s.amount, 0.7);
}

TEST(OrbColors, RampAndAdjustments)
{
    OrbColors c;
    c.saturation = 0.6;
    c.neutral = 0;
    c.start = 0.3;
    c.width = 0.2;
    c.size = 100;
    // With neutral at 0 nothing is held back from colour, so each step of the ramp carries the
    // full saturation, whatever start and width say.
    for (double m : ColorRamp(c).mix)
        EXPECT_DOUBLE_EQ(m, 0.6);
    c.saturation = 1;
    c.neutral = 1;
    c.start = 0.5;
    c.width = 0.25;
    const ColorRamp r(c);
    // Steps 0 to 15 fall before the start at 0.5, and steps 24 to 31 past the end at 0.5 + 0.25 =
    // 0.75. The steps between carry the transition and are not pinned down here.
    for (int i = 0; i <= 15; ++i)
        EXPECT_EQ(r.mix[std::size_t(i)], 0) << i;
    for (int i = 24; i <= 31; ++i)
        EXPECT_DOUBLE_EQ(r.mix[std::size_t(i)], 1) << i;
    c.width = 0;
    OrbColors w = c;
    w.width = 0.05;
    // A width of 0 acts like 0.05, so the transition keeps a minimum width and does not divide by
    // zero.
    EXPECT_EQ(ColorRamp(c).mix, ColorRamp(w).mix);
    EXPECT_EQ(r.half, 50);
    EXPECT_EQ(r.span, 80);

    // Grey has no hue, so turning the hue must leave it alone at any angle.
    for (double turn : {0.0, 90.0, 200.0})
        EXPECT_EQ(OrbColor::adjustedColor(128, 128, 128, turn, 0, 1), (RGB{128, 128, 128}));
    // Doubling the brightness of 191 would pass 255; the result stops at white.
    EXPECT_EQ(OrbColor::adjustedColor(191, 191, 191, 0, 0, 2), (RGB{255, 255, 255}));
    const RGB same = OrbColor::adjustedColor(200, 80, 40, 0, 0, 1);
    EXPECT_NEAR(same.r, 200, 1);
    EXPECT_NEAR(same.g, 80, 1);
    EXPECT_NEAR(same.b, 40, 1);

    const RGB unhappy = OrbColor::moodColor(-1, 1), calm = OrbColor::moodColor(1, 0);
    EXPECT_NEAR(unhappy.r, 255, 0.5);
    EXPECT_NEAR(unhappy.g, 104, 0.5);
    EXPECT_NEAR(unhappy.b, 104, 0.5);
    EXPECT_NEAR(calm.r, 104, 0.5);
    EXPECT_NEAR(calm.g, 162, 0.5);
    EXPECT_NEAR(calm.b, 255, 0.5);
    // Conversion to OKLab and back has to return the same colour, because mixing passes through
    // that space.
    const RGB round = OrbColor::okLabToRGB(OrbColor::rgbToOKLab({12, 200, 99}));
    EXPECT_NEAR(round.g, 200, 0.01);
    const HSL hsl = OrbColor::rgbToHSL({255, 0, 0});
    EXPECT_EQ(hsl.h, 0);
    // Hue counts in whole turns from 0 to 1, not in degrees: 1/3 is pure green.
    EXPECT_EQ(OrbColor::hslToRGB({1.0 / 3, 1, 0.5}).g, 255);
}

// Points are a flat list of x, y pairs, so there should be half as many opacities as coordinates.
// One test below breaks that rule on purpose.
Stroke stroke(std::vector<double> pts, std::vector<double> a, bool closed = false, double w = 1)
{
    Stroke s;
    s.pts = std::move(pts);
    s.a = std::move(a);
    s.closed = closed;
    s.w = w;
    return s;
}

TEST(InkBatching, Strokes)
{
    using namespace InkBatching;
    {
        const auto b = strokes({stroke({0, 0, 1, 0, 2, 0}, {1, 1, 1})}, true, std::nullopt);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(b[0].subPaths.size(), 1u);
        EXPECT_EQ(b[0].subPaths[0].size(), 3u);
        EXPECT_EQ(b[0].ink, (Ink{1, 1, 1, 1}));   // white in the dark appearance
        EXPECT_EQ(strokes({stroke({0, 0, 1, 0}, {1, 1})}, false, std::nullopt)[0].ink, (Ink{0, 0, 0, 1}));
    }
    {
        const auto b = strokes({stroke({0, 0, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1}, true)}, true, std::nullopt);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(b[0].subPaths[0].size(), 5u);   // back to point 0
        EXPECT_EQ(b[0].subPaths[0].back(), std::make_pair(0.0, 0.0));
    }
    {
        // A segment below 1/48 is not drawn and breaks the line.
        const auto b = strokes({stroke({0, 0, 1, 0, 2, 0, 3, 0}, {1, 1, 0, 0.01})}, true, std::nullopt);
        ASSERT_FALSE(b.empty());
        // Full opacity has key 24, which makes 1/48 half of one such step. Both ends of segment
        // 2-3, 0 and 0.01, lie under 1/48 = 0.0208, so it is dropped.
        EXPECT_EQ(b[0].key.q, 24);
        std::size_t subPaths = 0;
        for (const auto &batch : b)
            subPaths += batch.subPaths.size();
        EXPECT_EQ(subPaths, 2u);   // 0-1 alone, and 1-2 in its own ink; 2-3 skipped
    }
    {
        const auto b = strokes({stroke({0, 0, 1, 0}, {1, 1}, false, 1.23)}, true, std::nullopt);
        // Widths are rounded, here 1.23 to 1.25, which lets strokes of nearly equal width share a
        // batch.
        EXPECT_DOUBLE_EQ(b[0].width, 1.25);
    }
    // Fewer opacities than points: the stroke is left out, nothing read past.
    EXPECT_TRUE(strokes({stroke({0, 0, 1, 0, 2, 0}, {1})}, true, std::nullopt).empty());
}

TEST(InkBatching, DotsAndRamps)
{
    using namespace InkBatching;
    const std::vector<Dot> dots{{1, 1, 0, 2, 1, 1}, {5, 5, 0, 2, 1, 1}, {5, 5, 0, 2, 0, 0.5}};
    // The namespace is spelled out because the local variable dots hides the function of the same
    // name. The first two dots share whiteness and opacity and so form one batch; the third needs
    // its own.
    const auto dark = InkBatching::dots(dots, true, std::nullopt);
    ASSERT_EQ(dark.size(), 2u);
    EXPECT_EQ(dark[0].marks.size(), 2u);
    EXPECT_EQ(dark[0].ink, (Ink{0, 0, 0, 1}));   // whiteness 1 is black in the dark
    EXPECT_EQ(InkBatching::dots(dots, false, std::nullopt)[0].ink, (Ink{1, 1, 1, 1}));
    OrbColors c;
    c.saturation = 1;
    c.neutral = 0;
    c.accent = {255, 0, 0};
    c.size = 100;
    c.brightness = 1;
    const ColorRamp ramp(c);
    EXPECT_EQ(colourIndex(std::nullopt, 3, 4), 0);
    // The ramp has 32 steps across the size of 100. The centre falls on step 16, and points far
    // outside are clamped to 0 or 31, so the index stays valid for the table.
    EXPECT_EQ(colourIndex(ramp, 50, 50), 16);
    EXPECT_EQ(colourIndex(ramp, -1000, 50), 0);
    EXPECT_EQ(colourIndex(ramp, 1000, 50), 31);
    const Ink red = inkColour(true, ramp, 1, 0, 16);
    EXPECT_NEAR(red.r, 1, 0.01);
    EXPECT_NEAR(red.g, 0, 0.01);
}

TEST(TubePlan, Runs)
{
    using namespace TubePlan;
    auto open = [](int n) {
        Stroke s;
        for (int i = 0; i < n; ++i) {
            s.pts.push_back(i);
            s.pts.push_back(0);
            s.a.push_back(1);
        }
        return s;
    };
    // The qualifier is needed: inside a TEST body the plain name Run finds testing::Test's own
    // method first. Seven points fit one run from 0 to 6; the eighth opens a second run at 5,
    // which overlaps the first by one segment so that no gap shows.
    EXPECT_EQ(runs({open(7)}), (std::vector<TubePlan::Run>{{0, 0, 6, 0}}));
    EXPECT_EQ(runs({open(8)}), (std::vector<TubePlan::Run>{{0, 0, 6, 0}, {0, 5, 7, 0}}));
    Stroke closed = open(6);
    closed.closed = true;
    // A closed stroke of six points runs from -1 to 6, one step beyond its points at each end.
    // Index -1 wraps to point 5 and 6 to point 0, which closes the seam.
    EXPECT_EQ(runs({closed}), (std::vector<TubePlan::Run>{{0, -1, 6, 0}}));
    EXPECT_TRUE(runs({open(1)}).empty());
    // Depths sort far to near; equal depths keep stroke order.
    Stroke near = open(3), far = open(3);
    near.z = std::vector<double>{0.5, 0.5, 0.5};
    far.z = std::vector<double>{-0.5, -0.5, -0.5};
    // The third stroke has no depths and sorts as if at 0, between -0.5 and 0.5.
    const auto sorted = runs({near, far, open(3)});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].s, 1);
    EXPECT_EQ(sorted[1].s, 2);
    EXPECT_EQ(sorted[2].s, 0);
    // Short brightness or depth arrays: the stroke is left out.
    Stroke shortA = open(4);
    shortA.a.resize(2);
    Stroke shortZ = open(4);
    shortZ.z = std::vector<double>{0};
    EXPECT_TRUE(runs({shortA, shortZ}).empty());
}

TEST(TubePlan, Ink)
{
    using namespace TubePlan;
    FrameTube tube;
    tube.saturation = 0;
    tube.colorBrightness = 1;
    tube.positiveBrightness = tube.negativeBrightness = tube.calmBrightness = 1;
    // A glow of 0.005 is too weak to matter and is treated as none, while 0.006 counts.
    EXPECT_FALSE(effectiveGlow(PaintStyle::Glow{{255, 0, 0}, 0.005}));
    EXPECT_TRUE(effectiveGlow(PaintStyle::Glow{{255, 0, 0}, 0.006}));
    const Ink grey = inkColour(true, tube, std::nullopt, 1, 1);
    EXPECT_NEAR(grey.r, 1.0, 1e-9);
    EXPECT_EQ(grey.r, grey.g);
    // With a glow and saturation 0: grey at the mean of the mixed channels.
    const Ink mixed = inkColour(true, tube, PaintStyle::Glow{{255, 0, 0}, 1}, 0.5, 1);
    EXPECT_EQ(mixed.r, mixed.g);
    EXPECT_EQ(mixed.g, mixed.b);
    // With the three mood brightnesses equal, the colour passed in cannot change the result.
    EXPECT_DOUBLE_EQ(tubeBrightness(tube, 92, 224, 150), 1);
}

TEST(LightPlan, Stops)
{
    using namespace LightPlan;
    const auto dark = lightStops(FrameLight::wheel(), true, std::nullopt);
    // 36 steps need 37 stops, because the last repeats the first colour and so closes the wheel
    // without a visible edge.
    ASSERT_EQ(dark.size(), 37u);
    for (int j = 0; j <= 36; ++j)
        EXPECT_DOUBLE_EQ(dark[std::size_t(j)].offset, j / 36.0);
    for (const auto &s : {dark.front(), dark.back()}) {
        EXPECT_NEAR(s.color.r, 255, 0.5);
        EXPECT_NEAR(s.color.g, 150, 0.5);
        EXPECT_NEAR(s.color.b, 90, 0.5);
    }
    const auto light = lightStops(FrameLight::wheel(), false, std::nullopt);
    // The light appearance darkens the colours by 0.82: 150 becomes 123.
    EXPECT_NEAR(light.front().color.g, 150 * 0.82, 0.5);
    const std::vector<FrameLight::Stop> two{{0, 1, 2, 3}, {0.5, 4, 5, 6}, {1, 1, 2, 3}};
    const auto passed = resampleStops(two, 36);
    // This short wheel comes back with its own three stops, although 36 steps are asked for.
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[1].g, 5);
    // A glow near green pulls the wheel toward it.
    const auto green = lightStops(FrameLight::wheel(), true, PaintStyle::Glow{{92, 224, 150}, 1});
    // Stop 18 of 36 lies half way round the wheel, at offset 0.5.
    EXPECT_GT(green[18].color.g, dark[18].color.g);
}

// Infinite bounds leave the engine's drawing area without a limit. The resolve callback builds the
// preset, and the engine counts how often it needs one.
OrbEngine::Input ringInput()
{
    OrbEngine::Input in;
    in.resolve = [](double size) { return preset(VoiceRingType::ring, size, 1, 1); };
    in.bounds = {inf, inf};
    return in;
}

TEST(OrbEngine, TimeStepsAndCache)
{
    OrbEngine e;
    OrbEngine::Input in = ringInput();
    e.step(in, 1000);
    // The first step has no earlier time to compare with, so it counts as one frame of 1/60 s,
    // however large the time value is.
    EXPECT_NEAR(e.follower.clock, 1.0 / 60, 1e-12);
    e.step(in, 1000.2);
    // A gap of 0.2 s is cut to 0.05 s, so a stalled program does not make the orb leap.
    EXPECT_NEAR(e.follower.clock, 1.0 / 60 + 0.05, 1e-12);
    e.step(in, 999);   // backwards: no time passes
    EXPECT_NEAR(e.follower.clock, 1.0 / 60 + 0.05, 1e-12);
    EXPECT_EQ(e.resolutions(), 1);
    // Release affects motion and not shape, so the cached preset is kept. A change of dots alters
    // the shape and forces a second resolve.
    in.style.release = 0.9;
    e.step(in, 999.01);
    EXPECT_EQ(e.resolutions(), 1);
    in.style.dots = 2;
    e.step(in, 999.02);
    EXPECT_EQ(e.resolutions(), 2);
    in.style.opts.insert(QStringLiteral("segs"), 10);
    // Asking for 10 segs yields 24 points here, so the option does not set the point count
    // directly.
    EXPECT_EQ(e.step(in, 999.03).frame.strokes[0].pointCount(), 24);
}

TEST(OrbEngine, Sources)
{
    OrbEngine e;
    OrbEngine::Input in = ringInput();
    int calls = 0;
    in.source = VoiceSource::fromLevel([&] {
        ++calls;
        return 0.8;
    });
    in.state = VoiceState::idle;
    e.step(in, 10);
    in.state = VoiceState::processing;
    e.step(in, 10.01);
    // The level source is polled in the listening state; idle and processing leave it alone, so
    // the counter is still 0.
    EXPECT_EQ(calls, 0);
    in.state = VoiceState::listening;
    e.step(in, 10.02);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(e.follower.rawLevel, 0);

    OrbEngine m;
    OrbEngine::Input meterInput = ringInput();
    meterInput.state = VoiceState::listening;
    meterInput.source = VoiceSource::fromMeter(std::make_shared<VoiceMeter>());
    // Set beforehand so that the next check proves the step writes silence, and does not just find
    // a value that was 0 all along.
    m.follower.rawLevel = 0.5;
    m.step(meterInput, 1);
    EXPECT_EQ(m.follower.rawLevel, 0);   // no samples yet: silence
    const OrbDrawing d = m.step(meterInput, 1.01);
    ASSERT_TRUE(d.style.glow);
    EXPECT_FALSE(d.style.colors);
    EXPECT_TRUE(d.frame.light);
}

TEST(OrbEngine, MoodGlowAndStillness)
{
    OrbEngine e;
    OrbEngine::Input in = ringInput();
    in.mood = VoiceMood::positive();
    // 100 steps of 0.02 s end at 2.98, so the next step at 3.02 is still under the cap of 0.05 s.
    for (int i = 0; i < 100; ++i)
        e.step(in, 1 + i * 0.02);
    const RGB colour = e.glow.color;
    const double amount = e.glow.amount;
    EXPECT_GT(amount, 0.5);
    in.mood = VoiceMood(0.8, 0.75, 0.001);   // too unsure: the glow fades, keeping its colour
    e.step(in, 3.02);
    EXPECT_LT(e.glow.amount, amount);
    EXPECT_EQ(e.glow.color, colour);

    OrbEngine s;
    in.still = true;
    in.mood = VoiceMood::negative();
    s.bounce.x = 0.3;
    s.bounce.v = 2;
    s.step(in, 1);
    // Stillness takes the glow to its full amount at once, and the bounce is left untouched:
    // position 0.3 and speed 2 survive the step.
    EXPECT_EQ(s.glow.amount, 1);
    EXPECT_EQ(s.glow.color, OrbColor::moodColor(-0.75, 0.85));
    EXPECT_EQ(s.bounce.x, 0.3);
    EXPECT_EQ(s.bounce.v, 2);

    // Colourful painting takes colours instead of the glow.
    OrbEngine c;
    OrbEngine::Input colourful = ringInput();
    colourful.colourful = true;
    colourful.style.accent = VoiceAccent::blue;
    const OrbDrawing d = c.step(colourful, 1);
    ASSERT_TRUE(d.style.colors);
    EXPECT_FALSE(d.style.glow);
    EXPECT_EQ(d.style.colors->accent, rgbOf(VoiceAccent::blue));
    EXPECT_EQ(d.style.colors->saturation, 1);
}

} // namespace
