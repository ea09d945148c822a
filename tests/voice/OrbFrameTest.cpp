/*
 * Checks the numbers behind the voice orb without drawing anything. ringFrame and monoFrame turn a
 * size, a time, a voice input and named options into strokes; preset chooses such options from the
 * size and two dot settings; applyLean shifts the points of a finished frame toward a wall, and
 * EdgeBounce gives the overshoot of a spring. Stroke points lie as x, y pairs in one flat list, so
 * point j is at 2j and 2j + 1. Where a value has a limit, the tests go beyond it and expect the
 * result that belongs to the limit.
 */
#include "voice/OrbBuilders.h"
#include "voice/OrbFrame.h"
#include "voice/OrbLean.h"
#include "voice/VoiceStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qb;

namespace {

const double inf = std::numeric_limits<double>::infinity();

TEST(OrbFrame, MakeKeepsVisibleDotsFarToNear)
{
    std::vector<Dot> dots{{1, 0, 0.5, 0.1, 0, 0.5}, {2, 0, -0.2, 2, 0, 0.5}, {3, 0, 0.5, 0.2, 0, 0.02}, {4, 0, -1, 1, 0, 0.019}};
    // The 0.3 is a floor for the fourth number of a dot: 0.1 rises to it, 2 stays.
    const OrbFrame f = OrbFrame::make(dots, {}, 0.3);
    ASSERT_EQ(f.dots.size(), 3u);   // 0.019 goes, 0.02 stays
    EXPECT_EQ(f.dots[0].x, 2);      // -0.2 first, then the two at 0.5 in their order
    EXPECT_EQ(f.dots[1].x, 1);
    EXPECT_EQ(f.dots[2].x, 3);
    EXPECT_EQ(f.dots[1].r, 0.3);    // raised to the minimum
    EXPECT_EQ(f.dots[0].r, 2);
    EXPECT_FALSE(f.light || f.tube || f.contact || f.square);
    ASSERT_EQ(FrameLight::wheel().size(), 9u);
    EXPECT_EQ(FrameLight::wheel().front().r, FrameLight::wheel().back().r);
}

TEST(RingFrame, Defaults)
{
    const double S = 200;
    const OrbFrame f = ringFrame(S, 0, VoiceInput{}, {});
    ASSERT_EQ(f.strokes.size(), 6u);
    // R is 0.56 of half the size: 56 for a size of 200, whose centre is at 100, 100.
    const double R = 0.56 * 100;
    for (int i = 0; i < 6; ++i) {
        const Stroke &s = f.strokes[std::size_t(i)];
        EXPECT_EQ(s.pointCount(), 140);
        EXPECT_TRUE(s.closed);
        EXPECT_FALSE(s.z);
        EXPECT_DOUBLE_EQ(s.w, std::max(std::sqrt(S / 200) * 1.85, 0.6));
        // Each ring's reach (its projection's long axis) steps by 2 % of R;
        // the deformation at rest is a few per cent.
        double reach = 0;
        for (int j = 0; j < s.pointCount(); ++j)
            reach = std::max(reach, std::hypot(s.pts[std::size_t(2 * j)] - 100, s.pts[std::size_t(2 * j + 1)] - 100));
        // Ring 0 reaches about 0.95 x 56 = 53.2 and ring 5 about 1.05 x 56 = 58.8, each within
        // 2.24.
        EXPECT_NEAR(reach, (1 + (i - 2.5) * 0.02) * R, 0.04 * R) << i;
        for (double a : s.a) {
            EXPECT_GE(a, 0.62);
            EXPECT_LE(a, 1.0);
        }
    }
    ASSERT_TRUE(f.light);
    // All-zero input at time 0.
    EXPECT_DOUBLE_EQ(f.light->angle, -M_PI / 2 - 0.35);
    EXPECT_DOUBLE_EQ(f.light->intensity, 0.62);
    EXPECT_DOUBLE_EQ(f.light->halo, 0.5);
    EXPECT_DOUBLE_EQ(f.light->fringe, 0.016);
    ASSERT_EQ(f.light->spots.size(), 1u);
    EXPECT_DOUBLE_EQ(f.light->spots[0].r, 0.5 * R);
    EXPECT_DOUBLE_EQ(f.light->spots[0].a, 0.5);
    EXPECT_DOUBLE_EQ(f.light->spots[0].x, 100 + R * std::cos(2.3));
    EXPECT_DOUBLE_EQ(f.light->spots[0].y, 100 + R * std::sin(2.3));
    EXPECT_EQ(f.light->stops.size(), 9u);
    // With zero input the first two arguments shrink to their constants, 0.02 and 0.01, so a
    // little deformation is left at rest.
    const OrbMath::DeformField field((0.0) * 1.45 + 0.02, 0 * 1.45 + 0.01, 0, 1.75);
    EXPECT_DOUBLE_EQ(field.A, 0.02);
    EXPECT_DOUBLE_EQ(field.B, 0.01);
}

TEST(RingFrame, CountOptions)
{
    struct Case {
        OrbOptions opts;
        std::size_t rings;
        int points;
    };
    // Ring counts are rounded and kept at 1 or more; segs has a floor of 24, and a NaN falls back
    // to the default of 140.
    const std::vector<Case> cases{
        {{{QStringLiteral("rings"), 1.4}}, 1, 140},
        {{{QStringLiteral("rings"), 0}}, 1, 140},
        {{{QStringLiteral("rings"), 2.5}}, 3, 140},   // halves away from zero
        {{{QStringLiteral("segs"), 10}}, 6, 24},
        {{{QStringLiteral("segs"), std::nan("")}}, 6, 140},
    };
    for (const Case &c : cases) {
        const OrbFrame f = ringFrame(120, 1, VoiceInput{}, c.opts);
        ASSERT_EQ(f.strokes.size(), c.rings);
        EXPECT_EQ(f.strokes[0].pointCount(), c.points);
    }
    // One ring sits at radius R.
    const OrbFrame one = ringFrame(200, 0, VoiceInput{}, {{QStringLiteral("rings"), 1}});
    double reach = 0;
    for (int j = 0; j < 140; ++j)
        reach = std::max(reach, std::hypot(one.strokes[0].pts[std::size_t(2 * j)] - 100,
                                           one.strokes[0].pts[std::size_t(2 * j + 1)] - 100));
    EXPECT_NEAR(reach, 56, 0.04 * 56);
    // The line width has a floor.
    EXPECT_DOUBLE_EQ(ringFrame(50, 0, VoiceInput{}, {{QStringLiteral("lineW"), 1.0}}).strokes[0].w, 0.6);
}

TEST(RingFrame, FieldMeanIsTheSphereMean)
{
    // The closed-form mean matches a numeric average of the field over the sphere.
    for (double drive : {0.0, 0.7, 3.1}) {
        OrbMath::DeformField f(0.3, 0.2, drive, 1.1);
        const double mean = f.mean;
        double sum = 0;
        int n = 0;
        for (int i = 0; i < 200; ++i) {
            // Equal steps in z cut the sphere into bands of equal area, so a plain average needs
            // no weights. The steps are taken at their middles: the first z is -0.995.
            const double z = -1 + (i + 0.5) * 2 / 200.0;
            for (int j = 0; j < 200; ++j) {
                const double phi = 2 * M_PI * j / 200.0, r = std::sqrt(1 - z * z);
                // Calling the field gives its value with the mean already taken off, so the mean
                // is added back before averaging.
                sum += f(r * std::cos(phi), r * std::sin(phi), z) + mean;
                ++n;
            }
        }
        EXPECT_NEAR(sum / n, mean, 2e-4) << drive;
    }
}

TEST(MonoFrame, Defaults)
{
    const double S = 120;
    const OrbFrame f = monoFrame(S, 2.5, VoiceInput{}, {});
    ASSERT_EQ(f.strokes.size(), 2u);
    EXPECT_FALSE(f.light);
    ASSERT_TRUE(f.tube);
    const FrameTube &t = *f.tube;
    // In the order of want below; the last entry is the time passed in, 2.5, handed through
    // unchanged.
    const std::vector<double> got{t.shine, t.contrast, t.depth, t.saturation, t.gradient, t.gradientAngle,
                                  t.gradientSpin, t.colorBrightness, t.positiveBrightness, t.negativeBrightness,
                                  t.calmBrightness, t.t};
    const std::vector<double> want{1, 0, 0, 2, 0.69, 0, 0, 0.9, 0.93, 1, 1, 2.5};
    EXPECT_EQ(got, want);
    for (const Stroke &s : f.strokes) {
        EXPECT_EQ(s.pointCount(), 180);
        EXPECT_TRUE(s.closed);
        ASSERT_TRUE(s.z);
        EXPECT_EQ(s.z->size(), 180u);
        // For a size of 120 this is 1.7 x 0.6^0.6, about 1.25, well above the floor of 0.5.
        EXPECT_DOUBLE_EQ(s.w, std::max(1.7 * std::pow(S / 200, 0.6), 0.5));
        for (double z : *s.z) {
            EXPECT_GE(z, -1);
            EXPECT_LE(z, 1);
        }
        for (double a : s.a) {
            EXPECT_TRUE(std::isfinite(a));
            EXPECT_GE(a, 0);
            EXPECT_LE(a, 1);
        }
    }
    // The second loop is 3.5 % smaller: the farthest point from the (drifting) centre.
    auto reach = [](const Stroke &s) {
        double cx = 0, cy = 0;
        for (int j = 0; j < s.pointCount(); ++j) {
            cx += s.pts[std::size_t(2 * j)];
            cy += s.pts[std::size_t(2 * j + 1)];
        }
        cx /= s.pointCount();
        cy /= s.pointCount();
        double m = 0;
        for (int j = 0; j < s.pointCount(); ++j)
            m = std::max(m, std::hypot(s.pts[std::size_t(2 * j)] - cx, s.pts[std::size_t(2 * j + 1)] - cy));
        return m;
    };
    EXPECT_LT(reach(f.strokes[1]), reach(f.strokes[0]));
}

TEST(MonoFrame, OptionsAndQuiet)
{
    const VoiceInput quiet;
    EXPECT_EQ(monoFrame(100, 0, quiet, {{QStringLiteral("segs"), 20}}).strokes[0].pointCount(), 48);
    // A perspective below the floor behaves as the floor; a bend above 1 as 1.
    EXPECT_EQ(monoFrame(100, 1, quiet, {{QStringLiteral("persp"), 0.001}}).strokes[0].pts,
              monoFrame(100, 1, quiet, {{QStringLiteral("persp"), 0.02}}).strokes[0].pts);
    EXPECT_EQ(monoFrame(100, 1, quiet, {{QStringLiteral("restBend"), 3}}).strokes[0].pts,
              monoFrame(100, 1, quiet, {{QStringLiteral("restBend"), 1}}).strokes[0].pts);
    // At soft 0.5 and above the idle motions vanish: time alone changes nothing.
    VoiceInput loud;
    loud.soft = 0.6;
    EXPECT_EQ(monoFrame(100, 1, loud, {}).strokes[0].pts, monoFrame(100, 7, loud, {}).strokes[0].pts);
    EXPECT_NE(monoFrame(100, 1, quiet, {}).strokes[0].pts, monoFrame(100, 7, quiet, {}).strokes[0].pts);
}

TEST(Presets, ResolveBySize)
{
    struct Case {
        double size, dots, dotSize;
        double segs;
        std::optional<double> rMul;
    };
    // segs is sqrt(size / 200) x 140, rounded, with the ratio held between 0.2 and about 1.4: size
    // 280 gives 165.7, so 166, and 400 gives the same. The dots setting counts under the root as
    // at least 0.1. A dotSize of 1 leaves rMul out, and 0.05 is raised to 0.1.
    const std::vector<Case> cases{
        {46, 1, 1, 67, std::nullopt},   // round(sqrt(0.23) x 140)
        {200, 1, 1, 140, std::nullopt},
        {280, 1, 1, 166, std::nullopt},
        {400, 1, 1, 166, std::nullopt},
        {20, 1, 1, std::round(std::sqrt(0.2) * 140), std::nullopt},
        {200, 0, 1, std::round(std::sqrt(0.1) * 140), std::nullopt},
        {200, -3, 1, std::round(std::sqrt(0.1) * 140), std::nullopt},
        {200, 1, 0.05, 140, 0.1},
        {200, 1, 2, 140, 2},
    };
    for (const Case &c : cases) {
        const ResolvedPreset p = preset(VoiceRingType::ring, c.size, c.dots, c.dotSize);
        EXPECT_EQ(p.opts.value(QStringLiteral("segs")), c.segs) << c.size << " " << c.dots;
        EXPECT_EQ(p.opts.value(QStringLiteral("rings")), 6);   // never scaled
        EXPECT_EQ(p.opts.contains(QStringLiteral("rMul")), c.rMul.has_value());
        if (c.rMul) {
            EXPECT_EQ(p.opts.value(QStringLiteral("rMul")), *c.rMul);
        }
    }
    // A scaled option never falls below 1.
    const ResolvedPreset tiny = ResolvedPreset::build(ringFrame, 1, 1, 1, 0.06, 1, {}, 32, {{QStringLiteral("n"), 1}},
                                                      {{QStringLiteral("n"), 3}}, 1, 0.1, 1);
    EXPECT_EQ(tiny.opts.value(QStringLiteral("n")), 1);
    const ResolvedPreset mono = preset(VoiceRingType::mono, 200, 1, 1);
    EXPECT_EQ(mono.opts.value(QStringLiteral("segs")), 180);
    EXPECT_EQ(mono.driveGain, 4.0);
    EXPECT_EQ(mono.lean.move, 0.55);
    EXPECT_EQ(label(VoiceState::processing), QStringLiteral("Thinking"));
    EXPECT_EQ(label(VoiceState::idle), QStringLiteral("Waiting"));
}

TEST(Lean, ReachAndBounce)
{
    EXPECT_EQ((LeanAmounts{0.2, 0, 0.1}).reach(200), 31);
    EXPECT_EQ((LeanAmounts{}).reach(200), 0);
    EXPECT_EQ((LeanAmounts{0.21, 0.36, 0.28}).reach(46), 21);

    EdgeBounce b;
    EXPECT_EQ(b.step(1, 0.02), 0);
    EXPECT_NEAR(b.x, 0.0510, 0.0005);
    // Nothing until the spring first reaches the target, then its overshoot.
    double out = 0;
    int steps = 0;
    // The step limit ends the loop if the spring never gets there; the check on landed then fails
    // instead of the test hanging.
    while (b.x < 1 && steps < 1000) {
        out = b.step(1, 0.004);
        if (b.x < 1) {
            EXPECT_EQ(out, 0);
        }
        ++steps;
    }
    EXPECT_TRUE(b.landed);
    EXPECT_GE(out, 0);
    bool undershot = false;
    for (int i = 0; i < 200; ++i)
        undershot |= b.step(1, 0.004) < 0;
    EXPECT_TRUE(undershot);   // once landed, undershoot passes through too
    // Going back to a target of 0 clears landed, so the next lean is silent again until it
    // arrives.
    b.step(0, 0.004);
    EXPECT_FALSE(b.landed);
}

OrbFrame dotFrame(std::vector<Dot> dots)
{
    OrbFrame f;
    f.dots = std::move(dots);
    return f;
}

TEST(Lean, ApplyLean)
{
    const LeanAmounts L{0.2, 0.3, 0.25, 1, 1, 1, 1, 1, 1};
    {
        OrbFrame f = dotFrame({{150, 100, 0, 2, 0, 1}});
        // A lean of 0.0019 is small enough to be ignored altogether: the dot stays where it was.
        applyLean(f, L, 0.0019, 200, inf, inf, 0);
        EXPECT_EQ(f.dots[0].x, 150);
        EXPECT_FALSE(f.contact);
    }
    {
        // Infinite room: the point moves by D, no contact.
        OrbFrame f = dotFrame({{150, 100, 0, 2, 0, 1}});
        applyLean(f, L, 0.5, 200, inf, inf, 0);
        // w is 0.36 of the size, and u places the dot relative to the centre at 100: 50 / 72,
        // about 0.69. D comes to about 0.536 x 0.5 x 72 = 19.3, so the dot ends near 169.3.
        const double w = 72, u = 50 / w;
        const double D = (0.25 * u * u + 0.3 * std::pow((u + 1) / 2, 2) + 0.2) * 0.5 * w;
        EXPECT_NEAR(f.dots[0].x, 150 + D, 1e-9);
        EXPECT_FALSE(f.contact);
    }
    {
        // A dot already over the wall: k 0, full press, half the depth toward the wall.
        const LeanAmounts squash{0.2, 0, 0, 1, 0, 0, 0, 0, 0};
        OrbFrame f = dotFrame({{199, 90, 0, 2, 0, 1}, {199, 110, 0, 2, 0, 1}, {100, 100, 0, 1, 0, 1}});
        applyLean(f, squash, 0.5, 200, 0, 0, 0);
        ASSERT_TRUE(f.contact);
        EXPECT_EQ(f.contact->press, 1);
        EXPECT_EQ(f.contact->side, 1);
        EXPECT_NEAR(f.contact->depth, 0.55 * 72, 1e-9);
        EXPECT_FALSE(f.contact->lens);   // no lens amount
        // The depth is 39.6, so the dot at the centre moves by 19.8 to 119.8; none of the 0.2
        // shift is added, as there is no room for it.
        EXPECT_NEAR(f.dots[2].x, 100 + 0.5 * 0.55 * 72, 1e-9);
        EXPECT_LT(f.contact->y0, f.contact->y1);
        // The 2 is the dot's own extent: its edge, not its middle, stays inside the wall at 200.
        EXPECT_LE(f.dots[0].x, 200 - 2 + 1e-9);   // softly limited at the plane
    }
    {
        // A lens amount of 5 behaves as 2; a negative one gives no lens.
        const LeanAmounts big{0.2, 0, 0, 1, 5, 1, 1, 1, 0}, two{0.2, 0, 0, 1, 2, 1, 1, 1, 0}, none{0.2, 0, 0, 1, -1, 1, 1, 1, 0};
        // Gives nothing both for no contact and for a contact without a lens, so a lens found also
        // proves a contact.
        auto lensOf = [](const LeanAmounts &l) {
            OrbFrame f = dotFrame({{199, 90, 0, 2, 0, 1}, {199, 110, 0, 2, 0, 1}});
            applyLean(f, l, 0.5, 200, 0, 0, 0);
            return f.contact ? f.contact->lens : std::nullopt;
        };
        ASSERT_TRUE(lensOf(big));
        EXPECT_DOUBLE_EQ(lensOf(big)->blur, lensOf(two)->blur);
        EXPECT_FALSE(lensOf(none));
    }
}

} // namespace
