/*
 * Checks the badge that marks smart mail: its tint and icon, how it sizes itself, and how a
 * badge's text colour is made from its tint. The colour test changes preferences, applies them
 * through the fixture's controller and reads the same widgets again, so they must follow without
 * being rebuilt. The size test changes the text scale held by AppTextSize::current() and compares
 * the hints before and after. The last test needs no widget and works on the colour functions
 * directly.
 */
#include "SmartViewsTestSupport.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/BadgeLook.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/smart/SmartChipView.h"

#include <QFontMetricsF>

using namespace qb;
using namespace qb::test;

namespace {

class SmartChipViewTest : public SmartViewsTest {};

// QColor::rgb() returns a fully opaque alpha in the top byte. Masking it off lets a tint be
// compared with a plain six-digit hex value.
QRgb rgb(const QColor &c) { return c.rgb() & 0xffffff; }

} // namespace

TEST_F(SmartChipViewTest, TintsFollowTheAccentAndTheAppearance)
{
    SmartChipView needsReply(SmartChip::needsReply(), 10);
    SmartChipView noReply(SmartChip::noReply(Date::now().addingSeconds(-3 * 3600)), 10);
    SmartChipView waiting(SmartChip::waiting(Date::now().addingSeconds(86400)), 10);
    SmartChipView draft(SmartChip::draft(), 10);
    for (QWidget *w : std::initializer_list<QWidget *>{&needsReply, &noReply, &waiting, &draft})
        w->show();

    EXPECT_EQ(needsReply.tint(), ChoiceColors::accentColor());
    // The custom accent only takes effect after apply(). Orange is checked by its number, purple
    // by matching the shared accent and by no longer being orange.
    prefs->setUsesCustomColors(true);
    prefs->setAccent(AccentChoice::orange);
    controller->apply();
    EXPECT_EQ(rgb(needsReply.tint()), 0xf0883eu) << "the accent the user picked";
    prefs->setAccent(AccentChoice::purple);
    controller->apply();
    EXPECT_EQ(needsReply.tint(), ChoiceColors::accentColor());
    EXPECT_NE(rgb(needsReply.tint()), 0xf0883eu);

    EXPECT_EQ(rgb(noReply.tint()), 0xea580cu);
    EXPECT_EQ(rgb(waiting.tint()), 0x737373u) << "grey 115 in light appearance";
    EXPECT_EQ(rgb(draft.tint()), 0xdc2626u);
    // With custom colours the card picks the appearance; go back to a plain dark one.
    prefs->setUsesCustomColors(false);
    // Of the two tints read again, only the grey changes with the appearance: 115 becomes 163,
    // while the no-reply orange stays.
    setScheme(ColorScheme::dark);
    EXPECT_EQ(rgb(noReply.tint()), 0xea580cu) << "the same orange in dark";
    EXPECT_EQ(rgb(waiting.tint()), 0xa3a3a3u) << "grey 163 in dark appearance";

    // The waiting, no-reply and back-from-snooze chips share one icon.
    EXPECT_EQ(waiting.chip().icon(), "alarm-clock");
    EXPECT_EQ(noReply.chip().icon(), "alarm-clock");
    EXPECT_EQ(SmartChip::backFromSnooze().icon(), "alarm-clock");
}

TEST_F(SmartChipViewTest, IconFollowsTheTextScaleAndTheTextStaysOnOneLine)
{
    SmartChipView chip(SmartChip::waiting(Date::now().addingSeconds(4 * 86400)), 10);
    EXPECT_DOUBLE_EQ(chip.iconSide(), 10);
    const QSize before = chip.sizeHint();
    AppTextSize::current().setScale(1.2);
    // The icon side is the base size times the scale: 10 × 1.2 = 12.
    EXPECT_DOUBLE_EQ(chip.iconSide(), 12);
    EXPECT_DOUBLE_EQ(chip.spacing(), 3) << "the spacing does not scale";
    EXPECT_GT(chip.sizeHint().width(), before.width());

    // One line of text however narrow the row: the badge is as high as a
    // line, and it gives up its text before its icon.
    const BadgeLook look{chip.tint(), 10, ColorScheme::light};
    const qreal line = QFontMetricsF(look.font(AppTextSize::current().scale())).height();
    // Less than two line heights leaves room for the badge's padding but not for a second line of
    // text.
    EXPECT_LT(chip.sizeHint().height(), 2 * line);
    // The minimum width is under half the full one because the text may shrink away, while the
    // height stays the same and the vertical policy is fixed.
    EXPECT_LT(chip.minimumSizeHint().width(), chip.sizeHint().width() / 2);
    EXPECT_EQ(chip.minimumSizeHint().height(), chip.sizeHint().height());
    EXPECT_EQ(chip.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST(BadgeLookTest, TextIsTheTintDeepenedOrLightened)
{
    const QColor tint(234, 88, 12);
    const QColor light = BadgeLook{tint, 10, ColorScheme::light}.foreground();
    const QColor dark = BadgeLook{tint, 10, ColorScheme::dark}.foreground();
    EXPECT_LT(light.lightnessF(), tint.lightnessF());
    EXPECT_GT(dark.lightnessF(), tint.lightnessF());
    // hueF() runs from 0 to 1 around the colour circle, so 0.03 allows about 11 degrees of drift.
    EXPECT_NEAR(light.hueF(), tint.hueF(), 0.03) << "a perceptual mix keeps the hue";
    // The ends of the mix are exact: 0 returns the tint and 1 returns the other colour.
    EXPECT_EQ(mixPerceptual(tint, Qt::black, 0).rgb(), tint.rgb());
    EXPECT_EQ(mixPerceptual(tint, Qt::white, 1).rgb(), QColor(Qt::white).rgb());
}
