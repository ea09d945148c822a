/*
 * Checks the dictation pill and the ring drawn in it, from plain calculations up to a whole failed
 * start. Headlines, bar heights and placement are tested as static functions, without a window.
 * The tests of the panel attach a VoiceHUD to a VoiceDictation on a manual clock, and either call
 * show() and hide() themselves or let the dictation drive the display. The ring's tests read its
 * size, room and state directly and supply their own time where frames are drawn.
 */
#include "voice/VoiceTestSupport.h"

#include "ui/voice/VoiceHUD.h"
#include "ui/voice/VoiceRing.h"
#include "voice/SpeechListener.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using Phase = VoiceDictation::Phase;

namespace {

TEST(VoiceHUDView, Headlines)
{
    const QString words = QStringLiteral("some words");
    // One row per rule. A failure message wins over words already heard, heard words win over the
    // fixed text while listening or finishing, and with no words the phase decides.
    struct Case {
        Phase phase;
        QString text, headline;
    };
    const std::vector<Case> cases{
        {Phase::of(Phase::Kind::idle), {}, QStringLiteral("Listening…")},
        {Phase::of(Phase::Kind::pending), {}, QStringLiteral("Listening…")},
        {Phase::of(Phase::Kind::listening), {}, QStringLiteral("Listening…")},
        {Phase::of(Phase::Kind::listening), words, words},
        {Phase::of(Phase::Kind::preparing), {}, QStringLiteral("Getting ready…")},
        {Phase::of(Phase::Kind::finishing), {}, QStringLiteral("Writing it down…")},
        {Phase::of(Phase::Kind::finishing), words, words},
        {{Phase::Kind::failed, QStringLiteral("No microphone found.")}, words, QStringLiteral("No microphone found.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoiceHUDView::headline(c.phase, c.text), c.headline);
}

TEST(VoiceHUDView, Bars)
{
    // The middle bar shows the newest level, each step out one two older.
    const std::vector<int> index{0, 2, 4, 6, 8, 6, 4, 2, 0};
    // The index is 8 - 2 * |i - 4| for nine bars: bar 4 gets 8, bar 3 gets 6 and bar 0 gets 0.
    // Both sides mirror each other, so a sound travels outwards from the middle.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(VoiceHUDView::barLevelIndex(i, 9), index[std::size_t(i)]) << i;
    // Silence leaves each bar at 4, so the row never disappears.
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(VoiceHUDView::barHeight(i, QList<float>(9, 0.0f)), 4);
    const QList<float> full(9, 1.0f);
    // At full level the middle bar adds the whole 24 to the base of 4, which makes 28.
    EXPECT_DOUBLE_EQ(VoiceHUDView::barHeight(4, full), 28);
    // The outermost bars are lowered by 0.48 even at full level: 0.52 * 24 + 4 = 16.48, the same
    // on both ends.
    EXPECT_DOUBLE_EQ(VoiceHUDView::barHeight(0, full), (1 - 0.48) * 24 + 4);
    EXPECT_DOUBLE_EQ(VoiceHUDView::barHeight(8, full), 16.48);
}

TEST(VoiceHUD, Placement)
{
    // Centred on the visible area, 28 points above its bottom (the Dock's top).
    EXPECT_EQ(VoiceHUD::placement(QRect(0, 25, 1440, 800)), QRect(460, 25 + 800 - 28 - 64, 520, 64));
}

// The order of the members matters. The dictation's initializer uses the clock, and on the way out
// the HUD goes first, then the dictation it is attached to, then the clock.
struct Rig {
    ManualClock clock;
    VoiceDictation dictation{[this] {
        VoiceDictation::Parts p;
        p.sleep = clock.sleep();
        return p;
    }()};
    VoiceHUD hud;
    Rig() { hud.attach(&dictation); }
};

TEST(VoiceHUD, ShowsAndFadesOut)
{
    Rig rig;
    rig.hud.hide();   // no panel yet: nothing
    EXPECT_FALSE(rig.hud.panel());
    rig.hud.show(nullptr);
    ASSERT_TRUE(rig.hud.panel());
    // The dictation is told that the pill is up, so its state can be read without asking the
    // panel.
    EXPECT_TRUE(rig.dictation.isPillShown());
    EXPECT_TRUE(rig.hud.panel()->isVisible());
    // It never takes the focus or a click.
    const Qt::WindowFlags flags = rig.hud.panel()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    // Words go to the focused field, so a panel that took the focus or the clicks would get in the
    // way of the dictation it reports on.
    EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
    EXPECT_TRUE(rig.hud.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(rig.hud.panel()->size(), QSize(520, 64));
    // The orb runs only while the pill shows.
    ASSERT_TRUE(rig.hud.view()->orb());
    EXPECT_EQ(rig.hud.view()->orb()->state(), VoiceState::idle);
    rig.hud.hide();
    // hide() starts a fade, and the pill counts as shown until that is over, hence the wait before
    // the panel is checked.
    ASSERT_TRUE(waitUntil([&] { return !rig.dictation.isPillShown(); }));
    EXPECT_FALSE(rig.hud.panel()->isVisible());
    EXPECT_FALSE(rig.hud.view()->orb());
    // Shown again, the same panel.
    QWidget *panel = rig.hud.panel();
    rig.hud.show(nullptr);
    EXPECT_EQ(rig.hud.panel(), panel);
}

TEST(VoiceHUD, ReducedMotionShowsAMicrophone)
{
    Rig rig;
    // Set before the first show(), which creates the panel and its view.
    rig.hud.reducesMotion = [] { return true; };
    rig.hud.show(nullptr);
    EXPECT_TRUE(rig.hud.view()->showsMicrophone());
    EXPECT_FALSE(rig.hud.view()->orb());
    EXPECT_EQ(rig.hud.view()->microphoneTint(), 0.0);   // red only while listening
}

TEST(VoiceHUD, FollowsTheDictation)
{
    // A failed start: the message as headline and no hint.
    ManualClock clock;
    VoiceDictation::Parts parts;
    parts.sleep = clock.sleep();
    auto field = std::make_shared<FakeTarget>();
    parts.findTarget = [field](QWindow *) { return std::static_pointer_cast<DictationTarget>(field); };
    parts.candidateLocales = [](const QString &) { return QStringList{QStringLiteral("xx")}; };
    parts.makeListener = [] {
        SpeechServices s;
        // The input reports a format of zeros, and the start is expected to end with "No
        // microphone found."
        s.makeInput = [] { return std::make_unique<FakeInput>(AudioFormat{0, 0}); };
        return std::make_shared<SpeechListener>(s);
    };
    VoiceDictation dictation(parts);
    VoiceHUD hud;
    hud.attach(&dictation);
    // The link runs both ways: attach() gives the HUD its dictation to read, and setDisplay() lets
    // the dictation bring up the HUD. The test never calls show() itself.
    dictation.setDisplay(&hud);
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The key is handed over directly, with no window. The fake target is found whatever window is
    // passed.
    dictation.handleKey(nullptr, &down);
    clock.advance(VoiceDictation::holdTime);
    ASSERT_TRUE(waitUntil([&] { return dictation.phase().kind == Phase::Kind::failed; }));
    ASSERT_TRUE(hud.view());
    EXPECT_EQ(hud.view()->headline(), QStringLiteral("No microphone found."));
    EXPECT_EQ(hud.view()->hint(), QString());
    ASSERT_TRUE(hud.view()->orb());
    EXPECT_EQ(hud.view()->orb()->state(), VoiceState::idle);
    // Nobody dismisses the message: it goes when failureTime has passed, and the wait covers the
    // fade.
    clock.advance(VoiceDictation::failureTime);
    ASSERT_TRUE(waitUntil([&] { return !dictation.isPillShown(); }));
}

TEST(VoiceRing, CanvasAndRoom)
{
    VoiceStyle style;
    VoiceRing ring(VoiceRingType::ring, VoiceState::idle, VoiceSource::silence(), style, 46);
    // Infinite room: 46 + 2 x (21 + 32).
    EXPECT_EQ(ring.width(), 152);
    EXPECT_EQ(ring.height(), 46);
    VoiceStyle still = style;
    // With no lean the ring needs no room beside the orb, so the width is the orb's own 46.
    still.lean = LeanAmounts{};
    VoiceRing straight(VoiceRingType::ring, VoiceState::idle, VoiceSource::silence(), still, 46);
    EXPECT_EQ(straight.width(), 46);

    // At x 10 in a 400-wide window with a margin of 32: no room to the left.
    QWidget window;
    window.resize(400, 100);
    auto *placed = new VoiceRing(VoiceRingType::ring, VoiceState::idle, VoiceSource::silence(), style, 46,
                                 std::optional<VoiceMood>(), std::nullopt, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    placed->placeOrb(QPoint(10, 20));
    EXPECT_EQ(placed->room().left, 0);
    // The orb covers 10 to 56, so 400 - 56 - 32 = 312 is left on the right after the margin. On
    // the left, 10 - 32 is below zero and counts as 0.
    EXPECT_EQ(placed->room().right, std::floor(400 - 56 - 32.0));
    EXPECT_EQ(placed->leftSide(), 32);   // the margin still reaches that side
    // The widget begins 32 before the orb, at -22, partly outside the window, so that the orb
    // itself stays at 10.
    EXPECT_EQ(placed->x(), 10 - 32);
    const auto before = placed->room();
    // Worked out anew the room would be 311. The old 312 is kept, so tiny moves do not change the
    // layout.
    placed->placeOrb(QPoint(11, 20));   // within a point: kept
    EXPECT_EQ(placed->room().right, before.right);
}

TEST(VoiceRing, ThemeLabelAndStillness)
{
    VoiceStyle light;
    light.theme = VoiceTheme::light;
    VoiceRing ring(VoiceRingType::ring, VoiceState::processing, VoiceSource::silence(), light, 46);
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("Thinking"));
    double t = 100;
    // Time comes from a variable of the test, so the gap between two frames is exactly what the
    // test adds.
    ring.now = [&] { return t; };
    ring.reducesMotion = [] { return true; };
    ring.drawFrame();
    // A second frame 20 ms later would move a running clock. With reduced motion it stays at 0,
    // yet a picture is still drawn.
    t += 0.02;
    ring.drawFrame();
    EXPECT_EQ(ring.engine().follower.clock, 0);   // still: the clock stands
    EXPECT_FALSE(ring.picture().isNull());
    // The accessible name follows the state at once, with no frame drawn in between.
    ring.setState(VoiceState::listening);
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("Listening"));
    // The emotion form without an emotion has no mood.
    VoiceRing calm(VoiceRingType::ring, VoiceState::idle, VoiceSource::silence(), light, 46,
                   std::optional<VoiceOrbEmotion>(), std::nullopt, nullptr);
    EXPECT_FALSE(calm.mood());
    // Given an emotion, the ring turns it into the matching mood, so both constructor forms end in
    // the same kind of value.
    VoiceRing happy(VoiceRingType::ring, VoiceState::idle, VoiceSource::silence(), light, 46,
                    std::optional<VoiceOrbEmotion>(VoiceOrbEmotion::positive), std::nullopt, nullptr);
    EXPECT_EQ(happy.mood(), VoiceMood::positive());
}

} // namespace
