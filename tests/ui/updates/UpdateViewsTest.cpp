// The update button's faces, its running line and words, and the update
// sign: widths, clicks, paces.
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/updates/UpdateButton.h"
#include "ui/updates/UpdateDialogs.h"
#include "ui/updates/UpdateSignal.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace qb;
using namespace qb::test;
using Stage = UpdateManager::ButtonStage;

// The size hint is taken once, in the first stage, and compared again in each stage. A hint that
// followed the current words would change here, and with it whatever is laid out beside the
// button.
TEST(UpdateButton, OneWidthInEveryStageAndClicksOnlyWhereTheyAct)
{
    UpdateManager manager(false, nullptr, false, nullptr, {});
    UpdateButton button(&manager, Stage::available);
    button.resize(button.sizeHint());
    button.show();
    const QSize size = button.sizeHint();
    EXPECT_EQ(size.height(), 28);
    // Available comes last although the button starts there, so the way back to the first stage is
    // checked as well as the way out of it.
    for (const Stage s : {Stage::installing, Stage::ready, Stage::available}) {
        button.setStage(s);
        EXPECT_EQ(button.sizeHint(), size);
        EXPECT_EQ(button.accessibleName(), UpdateButton::words(s));
    }
    // Installing shows the line and ready shows the running words. The two checks on loadingLine()
    // before and after setStage(ready) make sure the line is hidden again and not left lying under
    // the words.
    button.setStage(Stage::installing);
    EXPECT_TRUE(button.loadingLine()->isVisible());
    EXPECT_GE(button.loadingLine()->width(), 40);
    EXPECT_TRUE(button.loadingLine()->isRunning());
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setStage(Stage::ready);
    EXPECT_FALSE(button.loadingLine()->isVisible());
    EXPECT_TRUE(button.marquee()->isRunning()) << "the words run even when they would fit";
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST(UpdateButton, TheRunningLineAndWordsSlowDownWhenAnimationsAreReduced)
{
    UpdateLoadingLine line;
    line.resize(60, 6);
    line.setLook(Qt::black, Qt::white, false);
    line.show();
    // One sweep takes 500 ms at the normal pace and 1600 ms when reduced, so reduced motion slows
    // the line but does not stop it.
    EXPECT_EQ(line.sweepMilliseconds(), 500);
    line.setLook(Qt::red, Qt::white, false);
    EXPECT_TRUE(line.isRunning()) << "a colour change restarts nothing";
    line.setLook(Qt::black, Qt::white, true);
    EXPECT_EQ(line.sweepMilliseconds(), 1600);
    const QRectF pill = line.pillRect();
    // The pill's width follows the line's: 0.27 of 60 is 16.2. Its height is 3, half of the 6
    // given to the line.
    EXPECT_NEAR(pill.width(), 0.27 * 60, 0.01);
    EXPECT_NEAR(pill.height(), 3, 0.01);

    UpdateMarquee words;
    words.resize(120, 28);
    words.show();
    const QFont font = kitFont(12.5, QFont::Medium, false);
    words.setWords(QStringLiteral("Update installed · Click to restart"), Qt::black, font, false);
    // The pace grows with the font size: 12.5 * 19 / 9 is about 26.4. Reduced, the divisor is 27,
    // which gives about 8.8, a third of that.
    EXPECT_NEAR(words.speed(), 12.5 * 19 / 9, 0.01);
    words.setWords(QStringLiteral("Update installed · Click to restart"), Qt::black, font, true);
    EXPECT_NEAR(words.speed(), 12.5 * 19 / 27, 0.01);
    // Out of view nothing runs.
    UpdateLoadingLine hidden;
    // This line gets a size and a look like the first one but is never shown, so setLook alone
    // must not start it.
    hidden.resize(60, 6);
    hidden.setLook(Qt::black, Qt::white, false);
    EXPECT_FALSE(hidden.isRunning());
}

TEST(UpdateSignal, ItsCycleAndItsStillFace)
{
    using F = UpdateSignal::Frame;
    // Compares the four values with a tolerance, since turns that are multiples of pi are not to
    // be tested for exact equality.
    const auto near = [](const F &a, const F &b) {
        return std::abs(a.gearTurn - b.gearTurn) < 1e-6 && std::abs(a.gearOpacity - b.gearOpacity) < 1e-6 &&
               std::abs(a.arrowRise - b.arrowRise) < 1e-6 && std::abs(a.arrowOpacity - b.arrowOpacity) < 1e-6;
    };
    EXPECT_TRUE(near(UpdateSignal::frameAt(0), F{0, 1, 6, 0}));
    // Only the gear is pinned at 0.24: half a turn done and faded out. The arrow's values are
    // taken from the same frame, so they match by construction.
    EXPECT_TRUE(near(UpdateSignal::frameAt(0.24), F{-M_PI, 0, UpdateSignal::frameAt(0.24).arrowRise, UpdateSignal::frameAt(0.24).arrowOpacity}));
    EXPECT_TRUE(near(UpdateSignal::frameAt(0.5), F{-M_PI, 0, -3, 1}));
    // The end joins the start without a visible jump. A turn of -2 pi looks like 0, and the arrow,
    // which goes from -6 back to 6, has opacity 0 at both ends.
    EXPECT_TRUE(near(UpdateSignal::frameAt(1), F{-2 * M_PI, 1, -6, 0}));
    UpdateSignal sign;
    EXPECT_EQ(sign.sizeHint(), QSize(13, 13));
    EXPECT_FALSE(sign.isAnimating()) << "out of a window it stands";
    sign.show();
    EXPECT_TRUE(sign.isAnimating());
    sign.hide();
    EXPECT_FALSE(sign.isAnimating());
    // The sign lies on top of other widgets, so a click on it has to reach what is beneath.
    EXPECT_TRUE(sign.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(UpdateDialogs, WhatTheUpdateSiteSaysShowsAsWritten)
{
    // Markup that rich text would act on: a larger font and an image read from a local file.
    const QString hostile = QStringLiteral("<b style=\"font-size:30pt\">9.9</b><img src=\"file:///etc/hostname\">");
    UpdateDialogs dialogs([] { return nullptr; });
    const QList<std::function<void()>> shows{
        [&] { dialogs.offer(hostile, [](bool) {}); },
        [&] { dialogs.failed(hostile); },
    };
    for (const auto &show : shows) {
        show();
        ASSERT_TRUE(dialogs.last);
        int seen = 0;
        // text() returns the source string whatever the format, so the search finds the label
        // either way and the format has to be checked by itself. QLabel's default guesses the
        // format from the text and would take this for rich text.
        for (auto *label : dialogs.last->findChildren<QLabel *>())
            if (label->text().contains(QLatin1String("<img"))) {
                ++seen;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        // Without the count, a dialog that dropped the text would pass, as the loop would have
        // checked nothing.
        EXPECT_EQ(seen, 1);
        // Each round frees its dialog, so the next one looks only at what its own call opened.
        delete dialogs.last.data();
    }
}
