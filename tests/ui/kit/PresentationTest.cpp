/*
 * Checks the toast, its pacing and shadow, the "Updated" line, sender avatars and the AI glow by
 * driving each widget or helper and reading back its state or pixels. Widgets are mostly put in a
 * small host, given a notice, style or size, and then either read at once or waited for through
 * the event loop when a timer, motion or repaint has to run first. Drawing is checked by making
 * the same picture two ways and comparing pixels, exactly or within a small tolerance. The order
 * of calls inside a test matters, since pacing keys, build counts, read counters and the pixmap
 * cache carry over from one step to the next.
 */
#include "KitTestSupport.h"
#include "platform/base/WorkPools.h"
#include "ui/kit/AIGlow.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/NotionistAvatar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/UpdatedLine.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPaintEvent>
#include <QTest>

using namespace qb;
using namespace std::chrono_literals;

namespace {
// Adds nothing to the kit fixture but a name to group tests by. The "Updated" line's listing test
// runs under it too, for showIn().
class ToastTest : public test::KitTest {};
// Groups the glow tests that need a real widget. The GlowGeometryTest ones work on AIGlowLights
// alone and need no fixture.
class GlowTest : public test::KitTest {};
} // namespace

TEST(ToastPaceTest, QuickSwapsStayInPlace)
{
    // The pace remembers what it was last given, so the calls below form one sequence and can't be
    // reordered. The time is passed in, which lets the test cover three seconds without waiting. A
    // key equal to the previous one means "swap in place", a new key means "animate".
    ToastPace pace;
    const auto t0 = ToastPace::Clock::now();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    EXPECT_EQ(pace.animationKey(std::nullopt, t0), 0); // nothing to nothing
    EXPECT_EQ(pace.animationKey(a, t0), 1);            // the first notice enters
    EXPECT_EQ(pace.animationKey(a, t0 + 100ms), 1);    // the same notice again
    EXPECT_EQ(pace.animationKey(b, t0 + 500ms), 1);    // swapped in place
    // Half a second after b, so still a quick swap: the key stays 1 through a, b and c.
    EXPECT_EQ(pace.animationKey(c, t0 + 1000ms), 1);
    // The notice a was shown before, but what counts is the change from c and the 2 s since it
    // came.
    EXPECT_EQ(pace.animationKey(a, t0 + 3000ms), 2);   // 2 s later: animated
    EXPECT_EQ(pace.animationKey(std::nullopt, t0 + 3100ms), 3); // clearing animates
    // Only 200 ms after the clearing, yet the key goes from 3 to 4: the quick-swap rule holds
    // between two notices, not between none and one.
    EXPECT_EQ(pace.animationKey(b, t0 + 3300ms), 4);   // and so does a notice after none
}

TEST_F(ToastTest, DismissesOnceAfterItsDurationAndOnlyTheNoticeShown)
{
    QWidget host;
    host.resize(500, 200);
    auto *toast = new ToastView(&host);
    host.show();
    QList<QUuid> dismissed;
    toast->setDismiss([&](const ToastNotice &n) { dismissed << n.id; });
    // The first notice would be due after 20 ms, well before the second one's 60 ms. Were its
    // timer left running, the wait below could end on the wrong notice.
    ToastNotice first{QUuid::createUuid(), "Archived", ToastNotice::Kind::done, std::nullopt, 20ms};
    toast->setNotice(first);
    ToastNotice second{QUuid::createUuid(), "Moved", ToastNotice::Kind::info, std::nullopt, 60ms};
    toast->setNotice(second); // cancels the first one's timer
    EXPECT_TRUE(test::waitUntil([&] { return !dismissed.isEmpty(); }));
    // Comparing the whole list catches a wrong id as well as a second dismissal.
    EXPECT_EQ(dismissed, QList<QUuid>{second.id});
    // The owner did not clear it: it stays, and is not dismissed again.
    EXPECT_TRUE(toast->notice().has_value());
    EXPECT_FALSE(toast->isDismissPending());
    // The same notice given again does not restart the timer.
    toast->setNotice(second);
    EXPECT_FALSE(toast->isDismissPending());
}

TEST_F(ToastTest, TakesClicksOnlyForItsAction)
{
    QWidget host;
    host.resize(500, 200);
    auto *toast = new ToastView(&host);
    host.show();
    int actions = 0;
    toast->setAction([&] { ++actions; });
    // Ten seconds is far longer than the test runs, so no dismissal can come in between the
    // checks.
    toast->setNotice(ToastNotice{QUuid::createUuid(), "Deleted", ToastNotice::Kind::done, std::nullopt, 10s});
    EXPECT_FALSE(toast->takesClicks());
    // Without an action the view lets the mouse through to whatever lies beneath it. Giving a
    // notice with an action must take the attribute off again, as the second half checks.
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(toast->actionRect().isEmpty());
    toast->setNotice(ToastNotice{QUuid::createUuid(), "Deleted", ToastNotice::Kind::done, QString("Undo"), 10s});
    EXPECT_TRUE(toast->takesClicks());
    EXPECT_FALSE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPointF at = toast->actionRect().center();
    // Events sent straight to the widget skip the search for the widget under the mouse, which is
    // why the transparency attribute is checked on its own above. The press lists the left button
    // as held; the release names it as the button but no longer as held.
    QMouseEvent press(QEvent::MouseButtonPress, at, toast->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, toast->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(toast, &press);
    QApplication::sendEvent(toast, &release);
    EXPECT_EQ(actions, 1);
    // The card sits 22 points above the host's bottom, centred.
    const QRectF inHost = toast->cardRect().translated(toast->pos());
    // cardRect() is in the toast's own coordinates, so it was moved by the toast's position first.
    // In a host 200 high the card must end at 178, and in one 500 wide its centre must be at 250.
    EXPECT_NEAR(inHost.bottom(), 200 - 22, 0.5);
    EXPECT_NEAR(inHost.center().x(), 250, 0.5);
    EXPECT_EQ(ToastView::iconName(ToastNotice::Kind::failed), "cancel-01");
    EXPECT_EQ(ToastView::iconName(ToastNotice::Kind::info), "information-circle");
}

// Notices of other sizes shown in turn (one with an action, one without,
// one wider) each draw the shadow of their own card, as a view that showed
// only that notice does.
TEST_F(ToastTest, EachNoticeShownInTurnDrawsItsOwnCardsShadow)
{
    // With motion off, a grab shows the notice in its resting place and not somewhere along its
    // way in, so two views can be compared pixel by pixel.
    setReducesAnimations(true);
    const QList<ToastNotice> notices{
        {QUuid::createUuid(), "Archived 1,000 messages", ToastNotice::Kind::done, QString("Undo"), 10s},
        {QUuid::createUuid(), "Moved back", ToastNotice::Kind::info, std::nullopt, 10s},
        {QUuid::createUuid(), "Couldn't reach the server: kept in Outbox", ToastNotice::Kind::failed, std::nullopt, 10s}};
    // Images of different formats never compare equal, so both grabs are brought to one format
    // first.
    const auto shown = [](QWidget &host) { return host.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    QWidget host;
    host.resize(500, 200);
    auto *toast = new ToastView(&host);
    host.show();
    // Notices 0 and 1 both come back after another one was shown, so a shadow kept from the
    // previous card, or stored under the wrong size, would show as a difference.
    for (const int i : {0, 1, 0, 2, 1}) {
        SCOPED_TRACE(notices[i].text.toStdString());
        toast->setNotice(notices[i]);
        // A new host for each step, so its toast has never shown any other notice. The toast is a
        // child and goes with the host at the end of the step.
        QWidget alone;
        alone.resize(500, 200);
        (new ToastView(&alone))->setNotice(notices[i]);
        alone.show();
        EXPECT_EQ(shown(host), shown(alone));
    }
    setReducesAnimations(false);
}

namespace {
// Keeps the region of every paint it takes.
class PaintRecorder : public QWidget {
public:
    using QWidget::QWidget;
    // Grows until a test empties it. The region is in the recorder's own coordinates, which match
    // the host's only because the recorder is laid over the host's whole rect.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent *event) override { painted += event->region(); }
};
} // namespace

// The toast is an overlay of the window's content: it takes only the room of
// its card, so its repaints leave the rest of the window alone, and it is not
// there at all while it shows nothing.
TEST_F(ToastTest, CoversOnlyItsCardAndRepaintsNothingElse)
{
    QWidget host;
    host.resize(700, 480);
    // Made before the toast, so it lies beneath it and is repainted wherever the see-through toast
    // needs its background again.
    auto *under = new PaintRecorder(&host);
    under->setGeometry(host.rect());
    auto *toast = new ToastView(&host);
    host.show();
    // Paint events reach only an exposed window, and the rest of the test depends on them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_FALSE(toast->isVisible());

    toast->setNotice(ToastNotice{QUuid::createUuid(), "Moved to Trash", ToastNotice::Kind::done, QString("Undo"), 10s});
    EXPECT_TRUE(toast->isVisible());
    // The card is measured at rest, after its entering motion has ended.
    ASSERT_TRUE(test::waitUntil([&] { return !toast->isAnimating(); }));
    const QRect area = toast->geometry();
    // toAlignedRect() rounds outwards, so even a card edge at a fraction of a pixel has to lie
    // inside the view.
    EXPECT_TRUE(area.contains(toast->cardRect().translated(toast->pos()).toAlignedRect()));
    EXPECT_LT(area.width(), host.width() / 2);
    EXPECT_LT(area.height(), 120);
    // QRect's bottom is its last row, 479 for a host 480 high. Equal values mean that the view
    // reaches the host's edge without passing it.
    EXPECT_EQ(area.bottom(), host.rect().bottom()) << "its shadow and entering motion stay inside the host";
    // The repaints the motion's end asked for are in.
    ASSERT_TRUE(test::waitPastPostedEvents());

    // Emptied only now, after the earlier repaints were delivered, so that what is recorded next
    // comes from the single update() below.
    under->painted = QRegion();
    toast->update();
    // Updating the toast repaints the widget beneath it as well; without that there would be
    // nothing to measure here.
    ASSERT_TRUE(test::waitUntil([&] { return !under->painted.isEmpty(); }));
    EXPECT_TRUE(area.contains(under->painted.boundingRect()));

    // Clicks still reach the action, in the view's own coordinates.
    int actions = 0;
    toast->setAction([&] { ++actions; });
    const QPoint at = toast->actionRect().center().toPoint();
    // Clicking through the window makes Qt look for the widget under the mouse, unlike an event
    // sent straight to the toast. It therefore also shows that the recorder doesn't get the click.
    // The point has to be in the host's coordinates, hence mapToParent().
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, toast->mapToParent(at));
    EXPECT_EQ(actions, 1);

    // Leaving, it stays until its card has gone, then goes away.
    toast->setNotice(std::nullopt);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return !toast->isVisible(); }));
    // Without motion, at once.
    setReducesAnimations(true);
    toast->setNotice(ToastNotice{QUuid::createUuid(), "Archived", ToastNotice::Kind::done, std::nullopt, 10s});
    EXPECT_TRUE(toast->isVisible());
    toast->setNotice(std::nullopt);
    // Checked with no event loop in between: with motion off the view must be hidden by the time
    // setNotice() returns.
    EXPECT_FALSE(toast->isVisible());
}

TEST_F(ToastTest, LongTextKeepsItsActionWhole)
{
    QWidget host;
    host.resize(400, 200);
    auto *toast = new ToastView(&host);
    // 300 characters, far more than fit in a host 400 wide, so the text has to give way and the
    // action's label must not.
    toast->setNotice(ToastNotice{QUuid::createUuid(), QString("word ").repeated(60), ToastNotice::Kind::info,
                                 QString("Show in Folder"), 10s});
    // The card leaves 40 of the host's width free, so 360 at most, with 1 of slack.
    EXPECT_LE(toast->cardRect().width(), 400 - 40 + 1);
    EXPECT_GT(toast->actionRect().width(), 60);
    EXPECT_LE(toast->actionRect().right(), toast->cardRect().right());
}

TEST(UpdatedLineTest, Wordings)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        qint64 ago;
        bool shortForm;
        const char *text;
    };
    // Ages are in seconds. A listing 5 s in the future, as after a clock change, counts as just
    // now. Counts are rounded down: 15 days are two weeks and a day and read "2 wk. ago".
    const Case cases[] = {
        {20, false, "Updated just now"},     {20, true, "Just now"},
        {-5, false, "Updated just now"},     {60, false, "Updated 1 minute ago"},
        {60, true, "1 min. ago"},            {40 * 60, false, "Updated 40 minutes ago"},
        {3 * 3600, true, "3 hr. ago"},       {2 * 86400, false, "Updated 2 days ago"},
        {86400, false, "Updated 1 day ago"}, {15 * 86400, true, "2 wk. ago"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdatedLine::wording(now.addSecs(-c.ago), now, c.shortForm), c.text) << c.ago;
}

TEST_F(ToastTest, UpdatedLineShowsNothingWithoutAListing)
{
    // Captured by reference: the line asks for the time through the callback, so setting this
    // variable and calling refresh() is enough to give it a listing.
    std::optional<QDateTime> listed;
    UpdatedLine line([&] { return listed; }, 11);
    EXPECT_TRUE(line.shownText().isEmpty());
    listed = QDateTime::currentDateTimeUtc().addSecs(-600);
    line.resize(400, 20);
    line.refresh();
    EXPECT_EQ(line.shownText(), "Updated 10 minutes ago");
    // Too narrow for the full sentence, so the same ten minutes take the short wording.
    line.resize(40, 20);
    line.refresh();
    EXPECT_EQ(line.shownText(), "10 min. ago");
    // The line's clock runs only once the line is shown, so a hidden one costs no wake-ups.
    EXPECT_FALSE(line.isTicking());
    auto window = showIn(&line);
    EXPECT_TRUE(line.isTicking());
    // The line lives on the stack but was put in the window, which is destroyed first and would
    // delete its children. Taking it out beforehand prevents a delete of a stack object.
    line.setParent(nullptr);
}

TEST(NotionistAvatarTest, PicksFromTheTrimmedLowerCasedAddress)
{
    EXPECT_EQ(NotionistAvatar::fnv1a(""), 0xcbf29ce484222325ULL);
    // Fixed hash values guard the choice of face: with any other hash, the same address would get
    // another picture.
    EXPECT_EQ(NotionistAvatar::fnv1a("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(NotionistAvatar::pick(""), std::pair(37, 0));
    // Surrounding spaces and line ends are trimmed and capitals lowered before hashing, so however
    // an address is written it keeps one face.
    EXPECT_EQ(NotionistAvatar::pick("  Ada@Example.COM \n"), NotionistAvatar::pick("ada@example.com"));
    const quint64 h = NotionistAvatar::fnv1a("ada@example.com");
    // The last two decimal digits of the hash give the artwork, 0 to 99, and the third from the
    // end gives the ground, 0 to 9. The hash of "a" above ends in 996, which would give artwork 96
    // on ground 9.
    EXPECT_EQ(NotionistAvatar::pick("ada@example.com"), std::pair(int(h % 100), int((h / 100) % 10)));
    EXPECT_EQ(NotionistAvatar::artworkName(7), "notionist-007");
    // 99 is the highest artwork number pick() can return, and 9 below is the highest ground.
    EXPECT_FALSE(NotionistAvatar::artwork(99, 40, 1).isNull());
    EXPECT_EQ(NotionistAvatar::grounds()[9], 0xe8f0d8u);
}

TEST(GlowGeometryTest, LoopsAndDots)
{
    struct Case {
        QSizeF size;
        qreal corner, radius, loop;
        int dots[3];
    };
    // The figures fit a path 3 inside the edge, its radius 3 less than the corner's and capped at
    // half the shorter side. For 300 by 120 with corner 23 that is a 294 by 114 rectangle with
    // radius 20: 816 - 160 + 125.66 = 781.66. At 40 by 20 the radius is held at 14 / 2 = 7, and a
    // corner of 0 gives radius 0, not -3.
    const Case cases[] = {
        {{300, 120}, 23, 20, 781.66, {15, 12, 15}},
        {{40, 20}, 23, 7, 83.98, {8, 8, 8}},
        {{100, 100}, 0, 0, 376, {8, 8, 8}},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(AIGlowLights::pathRadius(c.size, c.corner), c.radius, 1e-9);
        const qreal loop = AIGlowLights::loopLength(c.size, c.corner);
        EXPECT_NEAR(loop, c.loop, 0.01);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(AIGlowLights::dotCount(loop, AIGlowLights::lights()[size_t(i)].span), c.dots[i]);
    }
    // A spot twice as wide as high, full at its centre.
    const QImage dot = AIGlowLights::dotImage(0xff0000);
    EXPECT_EQ(dot.size(), QSize(96, 48));
    // With even sides no pixel lies exactly at the centre, so one of the four nearest is read and
    // may fall just short of 255.
    EXPECT_GT(qAlpha(dot.pixel(47, 23)), 250);
    // A bell curve measured at pixel centres, with a spread of 16 pixels across and 8 down. At
    // (63, 23) dx is 15.5 / 16 = 0.969 and dy is -0.0625, which gives 0.624 of 255, cut to 159.
    const auto spot = [](int x, int y) {
        const double dx = (x + 0.5 - 48) * 0.0625, dy = (y + 0.5 - 24) * 0.125;
        return int(std::exp(-(dx * dx + dy * dy) / 2) * 255);
    };
    for (const auto &[x, y] : {std::pair(63, 23), std::pair(47, 31), std::pair(0, 0), std::pair(95, 47)})
        EXPECT_EQ(qAlpha(dot.pixel(x, y)), spot(x, y)) << x << "," << y;
    // Equal cache keys mean that both calls returned the same shared image and the second did not
    // draw it again.
    EXPECT_EQ(dot.cacheKey(), AIGlowLights::dotImage(0xff0000).cacheKey());
    EXPECT_EQ(AIGlowLights::dotColour(AIGlowLights::lights()[0], 0.5), qRgb(201, 104, 237));
}

TEST(GlowGeometryTest, RebuildsOnlyWhenTheLookChanges)
{
    AIGlowLights lights;
    // A size with no width has no path to put lights on. The call is refused and doesn't count as
    // a build.
    EXPECT_FALSE(lights.rebuild(QSizeF(0, 50)));
    EXPECT_TRUE(lights.rebuild(QSizeF(300, 120)));
    // The three bands of the 300 by 120 case together: 15 + 12 + 15.
    EXPECT_EQ(lights.dots().size(), 42);
    EXPECT_FALSE(lights.rebuild(QSizeF(300, 120)));
    auto style = lights.style();
    style.isWorking = true;
    EXPECT_TRUE(lights.setStyle(style)); // brighter, no rebuild
    // Still the first build: neither the refused size, the repeated size nor the change of
    // brightness added one.
    EXPECT_EQ(lights.buildCount(), 1);
    EXPECT_EQ(lights.brightness(), 1.0);
    EXPECT_FALSE(lights.setStyle(style));
    style.isStill = true;
    lights.setStyle(style);
    // Standing still is part of what gets built, unlike the working state, so this change does
    // cost a second build.
    EXPECT_EQ(lights.buildCount(), 2);
    // Standing still, the bands stay where the clock stood at the build.
    EXPECT_EQ(lights.loopPosition(1.0), lights.loopPosition(7.0));
    style.isStill = false;
    lights.setStyle(style);
    EXPECT_NE(lights.loopPosition(1.0), lights.loopPosition(7.0));
}

TEST_F(GlowTest, DrawsItsMaskOnlyOnceOn)
{
    // Every quick reply carries a glow, off until the AI is asked: its
    // blurred mask is made when it first shows, never for a glow left off.
    auto *box = new QWidget;
    auto window = showIn(box, QSize(300, 120));
    // Declared after the window and so destroyed before it, which keeps the box from ever deleting
    // a glow that lives on the stack.
    AIGlow glow(box, 23);
    box->resize(320, 140);
    glow.setCornerRadius(18);
    glow.setWorking(true);
    glow.setWorking(false);
    // Gives any paint the changes above may have asked for its chance to run, so that a count of 0
    // means something.
    QApplication::processEvents();
    EXPECT_EQ(glow.lights().buildCount(), 0);
    glow.setOn(true);
    EXPECT_TRUE(test::waitUntil([&] { return glow.lights().buildCount() == 1; }));
    box->resize(300, 120);
    // Once the glow is on, a new size is built right away, with no wait for events.
    EXPECT_EQ(glow.lights().buildCount(), 2);
}

TEST_F(GlowTest, MovesOnlyWhileOnShownAndActive)
{
    auto *box = new QWidget;
    auto window = showIn(box, QSize(300, 120));
    box->resize(300, 120);
    AIGlow glow(box, 23);
    EXPECT_FALSE(glow.isVisible());
    glow.setWorking(true);
    glow.setOn(true);
    EXPECT_TRUE(glow.isVisible());
    EXPECT_TRUE(glow.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(glow.isMoving());
    EXPECT_EQ(glow.geometry(), box->rect());
    setReducesAnimations(true);
    // The glow may take up the changed setting a little later, so both directions are waited for,
    // while hiding the box below must stop the motion at once.
    EXPECT_TRUE(test::waitUntil([&] { return !glow.isMoving(); }));
    EXPECT_TRUE(glow.lights().style().isStill);
    setReducesAnimations(false);
    EXPECT_TRUE(test::waitUntil([&] { return glow.isMoving(); }));
    box->hide();
    EXPECT_FALSE(glow.isMoving());
    box->show();
    glow.setOn(false);
    // Switching off need not hide the glow immediately, but once it is hidden it must no longer be
    // moving.
    EXPECT_TRUE(test::waitUntil([&] { return !glow.isVisible(); }));
    EXPECT_FALSE(glow.isMoving());
}

// A toast's shadow is blurred once per card height and widened for each
// card: every width and pixel ratio gets what blurring its own shape gives,
// and the shape is blurred where it is at a doubled pixel ratio too.
TEST(ToastShadow, AWidenedShadowIsTheBlurOfTheWiderCapsule)
{
    const QColor colour(0, 0, 0, int(0.18 * 255));
    // Four cards share the height 44, so the blur made for one is widened for the others, with
    // another height in between. The card 40 wide is narrower than it is high and has no straight
    // middle to stretch; 63.5 brings in a height that has to be rounded.
    for (const qreal dpr : {1.0, 2.0})
        for (const QSizeF card : {QSizeF(120, 44), QSizeF(333, 44), QSizeF(610, 63.5), QSizeF(40, 44), QSizeF(250, 44)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 @%3").arg(card.width()).arg(card.height()).arg(dpr).toStdString());
            // A margin of 16 on each side leaves room for the blur. A card of 120 by 44 at ratio 2
            // needs 304 by 152 pixels.
            QImage shape(((card + QSizeF(32, 32)) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            QPainter sp(&shape);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.scale(dpr, dpr);
            sp.fillPath(capsulePath(QRectF(QPointF(16, 16), card)), Qt::black);
            sp.end();
            // Set only after painting: a painter on an image that already has a ratio scales by
            // itself, and the explicit scale() would then apply twice.
            shape.setDevicePixelRatio(dpr);
            // shadowOf() gets its blur radius in pixels, so the 10 points are multiplied here;
            // capsuleShadow() is given the points and the ratio separately.
            const QImage direct = shadowOf(shape, 10 * dpr, colour);
            const QImage widened = capsuleShadow(card, 16, QPointF(16, 16), 10, colour, dpr);
            // Has to hold before the loops below, which read both images at the same coordinates.
            ASSERT_EQ(widened.size(), direct.size());
            EXPECT_EQ(widened.devicePixelRatio(), dpr);
            int worst = 0;
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x)
                    worst = std::max(worst, std::abs(qAlpha(direct.pixel(x, y)) - qAlpha(widened.pixel(x, y))));
            EXPECT_LE(worst, 2);
            // The shadow lies under the whole card at every pixel ratio.
            const int middleRow = int((16 + card.height() / 2) * dpr);
            // Two points 4 inside the card's ends must be about equally dark. For 120 by 44 at
            // ratio 2 these are columns 40 and 264 of 304, in row 76. A shape blurred at the wrong
            // scale would leave the right one empty or much lighter.
            const int alphaLeft = qAlpha(direct.pixel(int((16 + 4) * dpr), middleRow));
            const int alphaRight = qAlpha(direct.pixel(int((16 + card.width() - 4) * dpr), middleRow));
            EXPECT_GT(alphaLeft, 0);
            EXPECT_NEAR(alphaRight, alphaLeft, 6);
        }
}

// Faces made ahead on a worker are the very pictures made on the spot, and
// taking one reads no drawing from its file.
TEST(NotionistFace, FacesMadeAheadMatchOnesMadeAtOnceAndReadNoDrawing)
{
    const QStringList emails{"ada@example.org", "grace@example.com", "linus@example.net", "ken@example.edu"};
    for (const auto &[side, dpr] : {std::pair(22, 1.0), std::pair(18, 2.0)}) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(side).arg(dpr).toStdString());
        const QSize size(side, side);
        // Emptied so that no face made by an earlier round or test is found and each one below is
        // really made on the spot.
        QPixmapCache::clear();
        QList<QImage> atOnce;
        // The counter is a running total, so only its change between two points says anything.
        const int before = IconSet::avatarReads();
        for (const QString &email : emails) {
            EXPECT_FALSE(NotionistAvatar::hasFace(email, size, dpr, nullptr));
            atOnce.append(NotionistAvatar::face(email, size, dpr, nullptr).toImage());
        }
        EXPECT_GT(IconSet::avatarReads(), before);

        QPixmapCache::clear();
        // The fourth address is left out on purpose: it shows that hasFace() reports what was
        // prepared and doesn't just answer yes.
        NotionistAvatar::prepareFaces(emails.mid(0, 3), size, dpr, nullptr);
        longJobs().waitForDone();
        // Waiting for the pool covers the workers only. What they posted to this thread must be
        // delivered too before the faces can be found.
        QCoreApplication::sendPostedEvents();
        for (qsizetype i = 0; i < emails.size(); ++i)
            EXPECT_EQ(NotionistAvatar::hasFace(emails[i], size, dpr, nullptr), i < 3) << emails[i].toStdString();
        // Even with the pixmap cache emptied, the three prepared faces must still come without
        // reading a drawing.
        QPixmapCache::clear();
        const int reads = IconSet::avatarReads();
        for (qsizetype i = 0; i < 3; ++i) {
            const QImage made = NotionistAvatar::face(emails[i], size, dpr, nullptr).toImage();
            EXPECT_EQ(made.devicePixelRatio(), dpr);
            EXPECT_TRUE(made == atOnce[i]) << emails[i].toStdString();
        }
        EXPECT_EQ(IconSet::avatarReads(), reads);
    }
}

// A row's avatar is a picture at the row's size and pixel ratio: drawn as it
// is, it gives what drawing the avatar itself gives.
TEST(NotionistFace, APictureAtTheRowsSizeLooksAsTheAvatarDrawn)
{
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QPixmap face = NotionistAvatar::face(QStringLiteral("ada@example.org"), QSize(24, 24), dpr, nullptr);
        // The picture is 24 points wide at both ratios, but 48 pixels at ratio 2.
        EXPECT_EQ(face.size(), QSize(int(24 * dpr), int(24 * dpr)));
        EXPECT_EQ(face.devicePixelRatio(), dpr);
        const auto drawn = [&](const std::function<void(QPainter &)> &draw) {
            QImage image(QSize(int(24 * dpr), int(24 * dpr)), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            // On an opaque white ground every result pixel is opaque too, so comparing red, green
            // and blue below is enough.
            image.fill(Qt::white);
            QPainter p(&image);
            draw(p);
            p.end();
            return image;
        };
        const QImage fromFace = drawn([&](QPainter &p) { p.drawPixmap(QPointF(0, 0), face); });
        const QImage direct = drawn([&](QPainter &p) {
            NotionistAvatar::paint(p, QRectF(0, 0, 24, 24), QStringLiteral("ada@example.org"), nullptr);
        });
        int worst = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb a = direct.pixel(x, y), b = fromFace.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // The largest difference in any one channel, out of 255. The two ways of drawing need only
        // look alike, where faces made ahead must match exactly.
        EXPECT_LE(worst, 8);
    }
}
