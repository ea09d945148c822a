/*
 * Checks the look the kit's widgets share: text scale, motion, the spinner and loading bar that
 * depend on motion, and the object that installs one set of these settings for its lifetime. Tests
 * about stored values build UserDefaults on a JSON file under the fixture's root, so two of them
 * on one path act as two processes. Results of a direct call are checked at once, while those that
 * come through the event loop or a delay are polled with waitUntil. Widgets read the installed
 * settings through current(), so a test that changes those settings changes what later calls in it
 * see.
 */
#include "KitTestSupport.h"
#include "core/PaletteChoices.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLook.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"

#include <QSignalSpy>
#include <QTimer>

using namespace qb;

namespace {
class AppTextSizeTest : public test::KitTest {};
class MotionTest : public test::KitTest {};
} // namespace

TEST_F(AppTextSizeTest, LoadsOnlyValuesNearAStep)
{
    UserDefaults defaults(root() + "/d.json");
    EXPECT_EQ(AppTextSize(&defaults).scale(), 1.0);
    // 1.25 lies between two steps and falls back to 1.0. 1.3500001 is close enough to 1.35 to load
    // and comes back as stored: EXPECT_DOUBLE_EQ allows only a few units in the last place, so
    // rounding to the step would fail. A number held as a string or an integer is converted first.
    const std::pair<QVariant, double> cases[] = {
        {1.35, 1.35}, {1.3500001, 1.3500001}, {1.25, 1.0}, {2.0, 1.0}, {QString("1.2"), 1.2}, {qint64(1), 1.0},
    };
    for (const auto &[stored, expected] : cases) {
        // Each value is read by a newly built AppTextSize, so every case goes through the load and
        // not through setScale().
        defaults.set("appTextScale", stored);
        EXPECT_DOUBLE_EQ(AppTextSize(&defaults).scale(), expected) << stored.toString().toStdString();
    }
    EXPECT_EQ(AppTextSize::steps().size(), 5);
    // Index 3 is the fourth of five steps, so one more step follows "Largest".
    EXPECT_EQ(AppTextSize::steps()[3].label, "Largest");
}

TEST_F(AppTextSizeTest, WritesEveryTimeAndTellsOnlyChanges)
{
    UserDefaults defaults(root() + "/d.json");
    AppTextSize size(&defaults);
    QSignalSpy changed(&size, &AppTextSize::scaleChanged);
    size.setScale(1.2);
    EXPECT_EQ(changed.size(), 1);
    // The same value again must not raise the count, which stays at 1.
    size.setScale(1.2);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(defaults.realStrict("appTextScale"), 1.2);
    // Another process's change is taken in.
    UserDefaults other(root() + "/d.json");
    other.set("appTextScale", 1.5);
    // reload() takes in what `other` wrote to the same file, and `size` follows through `defaults`
    // without being rebuilt.
    defaults.reload();
    EXPECT_EQ(size.scale(), 1.5);
}

TEST_F(AppTextSizeTest, KitFontsFollowTheScale)
{
    // Fonts take the scale from current(), not from an argument, so it is set there. 11 x 1.2
    // gives 13.2, a false third argument keeps 11, and 15 x 1.2 gives 18.
    AppTextSize::current().setScale(1.2);
    EXPECT_NEAR(kitFontPixels(kitFont(11)), 13.2, 0.01);
    EXPECT_NEAR(kitFontPixels(kitFont(11, QFont::Normal, false)), 11.0, 0.01);
    EXPECT_NEAR(scaled(15), 18.0, 1e-9);
}

TEST_F(MotionTest, GatedTimerRunsOnlyWhileShownInTheActiveWindow)
{
    auto *hints = new QWidget;
    // Declared before the window, so it is destroyed after it; the gate is given its address.
    QTimer timer;
    timer.setInterval(2400);
    auto window = showIn(hints);
    // Nothing in this test calls timer.start(): the gate alone starts and stops it.
    new TimerGate(hints, &timer);
    QApplication::setActiveWindow(window.get());
    // Activation may arrive through the event loop, so it is awaited; without it the checks below
    // would say nothing about the gate.
    ASSERT_TRUE(test::waitUntil([&] { return hints->isActiveWindow(); }));
    EXPECT_TRUE(timer.isActive());
    // hide() and show() deliver their events within the call, so the timer can be checked without
    // waiting.
    hints->hide();
    EXPECT_FALSE(timer.isActive());
    hints->show();
    EXPECT_TRUE(timer.isActive());
    // Another window takes the keyboard: nobody is looking.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(test::waitUntil([&] { return !timer.isActive(); }));
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(test::waitUntil([&] { return timer.isActive(); }));
    // Hiding the window hides its children too, so the gate must react although `hints` itself was
    // not told to hide.
    window->hide();
    EXPECT_FALSE(timer.isActive());
}

TEST_F(MotionTest, SpinnerTurnsOnlyWhileShownAndMotionIsOn)
{
    auto *spinner = new Spinner;
    auto window = showIn(spinner);
    EXPECT_TRUE(spinner->isTurning());
    spinner->hide();
    EXPECT_FALSE(spinner->isTurning());
    spinner->show();
    EXPECT_TRUE(spinner->isTurning());
    // Unlike hide() and show(), a change of the motion setting is given time to reach the spinner.
    setReducesAnimations(true);
    EXPECT_TRUE(test::waitUntil([&] { return !spinner->isTurning(); }));
    setReducesAnimations(false);
    EXPECT_TRUE(test::waitUntil([&] { return spinner->isTurning(); }));
    window->showMinimized();
    QApplication::processEvents();
    // Whether a window can be minimised depends on the platform, so the check is made only where
    // the window reports that state.
    if (window->isMinimized()) {
        EXPECT_FALSE(spinner->isTurning());
    }
}

TEST_F(MotionTest, SpinnerSidesAndPictures)
{
    EXPECT_EQ(Spinner::side(ControlSize::mini), 10);
    EXPECT_EQ(Spinner::side(ControlSize::small), 16);
    EXPECT_EQ(Spinner::side(ControlSize::regular), 20);
    EXPECT_EQ(Spinner::side(ControlSize::large), 32);
    EXPECT_EQ(Spinner::side(ControlSize::extraLarge), 32);

    // The cache outlives a single test, so growth is measured from here. The +1 and +2 below hold
    // only if neither colour was drawn at this size and scale earlier in the process.
    const int before = SpinnerPicture::cachedCount();
    const QImage a = SpinnerPicture::picture(QColor(0x3f86f7), 20, 2);
    const QImage b = SpinnerPicture::picture(QColor(0x3f86f7), 20, 2);
    // Equal cache keys mean that both images share the same data, so the second call drew nothing
    // new.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(SpinnerPicture::cachedCount(), before + 1);
    SpinnerPicture::picture(QColor(0x30a46c), 20, 2);
    EXPECT_EQ(SpinnerPicture::cachedCount(), before + 2);
    EXPECT_EQ(a.width(), 64); // 1.6 x 20 points at 2 pixels a point
    // A scale below 1 counts as 1: 1.6 x 20 x 1 is 32, where 0.5 would have given 16.
    EXPECT_EQ(SpinnerPicture::picture(QColor(0x3f86f7), 20, 0.5).width(), 32);
    EXPECT_TRUE(SpinnerPicture::picture(QColor(0x3f86f7), 0, 2).isNull());
    // The head is opaque and the tail fades to nothing.
    const QImage img = a;
    // The centre of the 64 pixel picture, and a radius of (10 - 1.2) x 2 = 17.6 pixels. The two
    // samples then fall on pixel (29, 14), just left of the top, and on (46, 42), at the lower
    // right.
    const qreal c = 32, r = (20 / 2.0 - 1.2) * 2;
    EXPECT_GT(qAlpha(img.pixel(int(c - 0.156 * r), int(c - 0.988 * r))), 200);
    EXPECT_LT(qAlpha(img.pixel(int(c + 0.81 * r), int(c + 0.59 * r))), 40); // t = 0.35, the tail
}

TEST_F(MotionTest, LoadingBarAppearsAfterTheDelayAndHidesAtTheLimit)
{
    LoadingBarModel model;
    model.setActive(true);
    EXPECT_FALSE(model.isShown());
    EXPECT_TRUE(model.isAppearing());
    // Work that ends within the delay never shows.
    model.setActive(false);
    EXPECT_FALSE(model.isAppearing());
    EXPECT_FALSE(model.isShown());

    model.setImmediate(true);
    // With no delay the bar shows at once, and the limit of 30 ms hides it again although the
    // model is still active.
    model.setLimit(std::chrono::milliseconds(30));
    model.setActive(true);
    EXPECT_TRUE(model.isShown());
    EXPECT_TRUE(model.isLimiting());
    EXPECT_TRUE(test::waitUntil([&] { return !model.isShown(); }));
    // A new restart value re-arms; the same one, or any while inactive, does not.
    model.setRestart(1);
    EXPECT_TRUE(model.isShown());
    EXPECT_TRUE(test::waitUntil([&] { return !model.isShown(); }));
    // The model is still active here, so it is the unchanged value alone that keeps the bar
    // hidden.
    model.setRestart(1);
    EXPECT_FALSE(model.isShown());
    model.setActive(false);
    model.setRestart(2);
    EXPECT_FALSE(model.isShown());

    // A new model keeps the default delay, which shows that the bar does come up by itself when
    // the work goes on.
    LoadingBarModel delayed;
    delayed.setActive(true);
    EXPECT_TRUE(test::waitUntil([&] { return delayed.isShown(); }));
}

TEST_F(MotionTest, LoadingLineBandAndFlow)
{
    EXPECT_EQ(LoadingLine::tilesFor(700), 3);
    EXPECT_EQ(LoadingLine::tilesFor(1), 1);
    // 1536 is 4 x 384, so a period is 384 pixels at scale 1 and column 383 is its last.
    EXPECT_EQ(LoadingLine::bandImage(4).width(), 1536);
    EXPECT_EQ(LoadingLine::bandImage(4).cacheKey(), LoadingLine::bandImage(4).cacheKey());
    // The period starts and ends on the first colour, so tiles join without a seam.
    const QImage band = LoadingLine::bandImage(1);
    // The mask drops the alpha byte. The last column is one pixel short of the full period, so its
    // red is only near the first colour's 0xf2, within 12.
    EXPECT_EQ(band.pixel(0, 0) & 0xffffff, 0xf259dbu);
    EXPECT_LT(std::abs(qRed(band.pixel(383, 0)) - 0xf2), 12);

    auto *bar = new LoadingBar;
    auto window = showIn(bar);
    EXPECT_FALSE(bar->isFlowing());
    bar->model().setImmediate(true);
    bar->model().setActive(true);
    EXPECT_TRUE(bar->isFlowing());
    EXPECT_EQ(bar->targetOpacity(), 1.0);
    setReducesAnimations(true);
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isFlowing(); }));
    EXPECT_EQ(bar->targetOpacity(), 1.0); // still shown, standing still
    bar->model().setActive(false);
    // This is the opacity aimed at, not the one on screen, so there is no fade to wait for.
    EXPECT_EQ(bar->targetOpacity(), 0.0);
}

TEST_F(AppTextSizeTest, AWriteOffTheStepsIsKeptUntilTheNextLoad)
{
    UserDefaults defaults(root() + "/d.json");
    AppTextSize size(&defaults);
    // setScale() does not check against the steps. The same stored 1.25 is turned down when a new
    // object loads it, and reads as 1.0.
    size.setScale(1.25);
    EXPECT_EQ(size.scale(), 1.25);
    EXPECT_EQ(AppTextSize(&defaults).scale(), 1.0);
}

namespace {
class KitLookTest : public test::KitTest {};
} // namespace

// A look puts its own in for its life and the one before back after; one
// made over given defaults follows them, not the standard ones.
TEST_F(KitLookTest, InstallsItsOwnForItsLifeOverItsDefaults)
{
    AppTextSize *sizeBefore = AppTextSize::installed();
    MotionSettings *motionBefore = MotionSettings::installed();
    PaletteChoices *paletteBefore = PaletteChoices::installed();
    // installed() may return null, where current() would end the program. Without this check, "the
    // one before is back" could pass by comparing null with null.
    ASSERT_TRUE(sizeBefore && motionBefore && paletteBefore);
    UserDefaults defaults(root() + "/look.json");
    {
        KitLook look(&defaults);
        EXPECT_EQ(&AppTextSize::current(), &look.textSize());
        EXPECT_EQ(&MotionSettings::current(), &look.motion());
        EXPECT_EQ(&PaletteChoices::current(), &look.palette());
        QSignalSpy scaled(&look.textSize(), &AppTextSize::scaleChanged);
        QSignalSpy moved(&look.motion(), &MotionSettings::changed);
        ASSERT_FALSE(look.motion().reducesAnimations());
        // Written to the defaults and not through the look, so the two signals show that its
        // settings listen to their store.
        defaults.set("appTextScale", 1.2);
        defaults.set("reducesAnimations", true);
        EXPECT_EQ(scaled.size(), 1);
        EXPECT_EQ(moved.size(), 1);
        EXPECT_NEAR(kitFontPixels(kitFont(10)), 12.0, 0.01);
        EXPECT_TRUE(MotionSettings::current().reducesAnimations());
        // The standard defaults are another program's business now.
        setReducesAnimations(false);
        EXPECT_TRUE(MotionSettings::current().reducesAnimations());
        EXPECT_FALSE(motionBefore->reducesAnimations());
        {
            // One inside another, gone first, leaves the outer one.
            KitLook inner;
            // Made without defaults of its own choice, the inner look still takes the place of the
            // outer one until the end of this block.
            EXPECT_EQ(&AppTextSize::current(), &inner.textSize());
        }
        EXPECT_EQ(&AppTextSize::current(), &look.textSize());
        EXPECT_EQ(&PaletteChoices::current(), &look.palette());
    }
    EXPECT_EQ(AppTextSize::installed(), sizeBefore);
    EXPECT_EQ(MotionSettings::installed(), motionBefore);
    EXPECT_EQ(PaletteChoices::installed(), paletteBefore);
    // 10 x 1.0: fonts use the earlier text size again, not the 1.2 of the look that is gone.
    EXPECT_NEAR(kitFontPixels(kitFont(10)), 10.0, 0.01);
}

// With none installed, a read of the look ends the program saying which:
// a view made without its root's look is a fault, never drawn with a look
// of its own.
TEST_F(KitLookTest, AReadWithNoneInstalledEndsTheProgram)
{
    const struct {
        const char *name;
        void (*read)();
        const char *says;
    } cases[] = {
        {"a font", [] { AppTextSize::install(nullptr); kitFont(11); }, "no text size installed"},
        {"a view", [] { AppTextSize::install(nullptr); ErrorBanner banner; }, "no text size installed"},
        {"the motion switch", [] { MotionSettings::install(nullptr); Spinner spinner; },
         "no motion settings installed"},
        {"a colour", [] { PaletteChoices::install(nullptr); ChoiceColors::accentColor(); }, "no palette installed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_DEATH runs the call in a child process, so install(nullptr) leaves this process
        // untouched and each case starts with all settings installed. The text is matched against
        // what the child writes to stderr.
        EXPECT_DEATH(c.read(), c.says);
    }
}
