// The badge look, label chips, Gmail label chips and label dots.

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/BadgeLook.h"
#include "ui/labels/LabelChips.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// QColor::rgb() drops the alpha, so a translucent colour is compared as if it were opaque.
double lightness(const QColor &c)
{
    return luma(c.rgb());
}

// The last section of the path is passed as the name: Work/Clients gives the name Clients, next to
// an id of g/Work/Clients.
MailFolder label(const QString &path, MailFolder::Role role = MailFolder::Role::custom)
{
    return MailFolder("g/" + path, "g", path.section('/', -1), role, path, QStringLiteral("/"));
}

} // namespace

TEST(BadgeLookTest, LightAndDarkSchemesDifferInFillGlossBorderAndText)
{
    const QColor tint = tintColour(MailLabel::Tint::blue);
    struct Case {
        ColorScheme scheme;
        double fill;
        bool gloss;
        double border;
        bool lighterText;
    };
    const Case cases[] = {{ColorScheme::light, 0.13, true, 0.6, false}, {ColorScheme::dark, 0.22, false, 0.55, true}};
    for (const Case &c : cases) {
        const BadgeLook look{tint, 10, c.scheme};
        // The tolerance of 0.005 is a little wider than one step of an 8-bit alpha (1/255, about
        // 0.0039), so a rounded alpha still passes.
        EXPECT_NEAR(look.fill().alphaF(), c.fill, 0.005);
        // Both sides go through rgb(), which leaves out the alpha, so the fill must keep the exact
        // channels of the tint.
        EXPECT_EQ(look.fill().rgb(), tint.rgb());
        EXPECT_EQ(look.hasGloss(), c.gloss);
        EXPECT_NEAR(look.border().alphaF(), c.border, 0.005);
        // In dark the text must be strictly lighter than the tint; in light it must be no lighter,
        // and equal would pass.
        EXPECT_EQ(lightness(look.foreground()) > lightness(tint), c.lighterText);
        EXPECT_EQ(look.padding(), QMarginsF(5.5, 1.6, 5.5, 1.6));
        EXPECT_DOUBLE_EQ(look.radius(), 6);
        EXPECT_DOUBLE_EQ(BadgeLook::lineWidth, 0.75);
        EXPECT_EQ(look.font(1.0).weight(), QFont::Medium);
        EXPECT_NEAR(kitFontPixels(look.font(1.0)), 10, 1e-6);
    }
}

TEST(BadgeLookTest, TheTextScaleGrowsTheFontButNotThePaddingOrRadius)
{
    // The text scale goes to font() and chipSize(), not to the look. At 1.2 the font and the icon
    // grow from 10 to 12, which is the 2 in the width difference below; padding and gap cancel out
    // in the subtraction.
    const BadgeLook look{Qt::red, 10, ColorScheme::light};
    EXPECT_NEAR(kitFontPixels(look.font(1.2)), 12, 1e-6);
    EXPECT_EQ(look.padding(), QMarginsF(5.5, 1.6, 5.5, 1.6));
    EXPECT_DOUBLE_EQ(look.radius(), 6);
    // The icon grows with the font.
    EXPECT_NEAR(chipSize("Work", 10, 1.2).width() - chipSize("Work", 10, 1.0).width(),
                2 + QFontMetricsF(look.font(1.2)).horizontalAdvance("Work") - QFontMetricsF(look.font(1.0)).horizontalAdvance("Work"),
                1e-6);
}

TEST(BadgeLookTest, PerceptualMixingEndsAtEitherColour)
{
    const QColor tint(0, 122, 255);
    EXPECT_EQ(mixPerceptual(tint, Qt::white, 0).rgb(), tint.rgb());
    EXPECT_EQ(mixPerceptual(tint, Qt::white, 1).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(mixPerceptual(tint, Qt::black, 1).rgb(), QColor(Qt::black).rgb());
}

TEST(ChipsTest, AChipIsNeverShortenedAndTheRowGrowsWithIt)
{
    const QString longName = "Quarterly reports from the regional offices, all of them";
    const BadgeLook look{Qt::red, 10, ColorScheme::light};
    const qreal text = QFontMetricsF(look.font(1.0)).horizontalAdvance(longName);
    const QSizeF chip = chipSize(longName, 10, 1.0);
    // Left padding, icon, gap, name, right padding. The name counts with its full advance, so an
    // elided text would make the chip too narrow here.
    EXPECT_NEAR(chip.width(), 5.5 + 10 + 3 + text + 5.5, 1e-6);

    LabelChips chips(10);
    chips.setLabels({MailLabel{"1", longName, MailLabel::Tint::red}, MailLabel{"2", "Work", MailLabel::Tint::blue}});
    // The 4 is the gap between two chips. int() cuts the fraction off the bound, because a QSize
    // holds whole numbers.
    EXPECT_GE(chips.sizeHint().width(), int(chip.width() + 4 + chipSize("Work", 10, 1.0).width()));
}

TEST(ChipsTest, LabelChipsTakeNoRoomWithoutLabelsAndSpeakTheirNames)
{
    LabelChips chips(10);
    chips.setLabels({});
    // Exactly zero, unlike the invalid size (-1, -1) that a plain QWidget without a layout hints.
    EXPECT_EQ(chips.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(chips.accessibleName().isEmpty());
    chips.setLabels({MailLabel{"1", "Work", MailLabel::Tint::red}, MailLabel{"2", "Clients", MailLabel::Tint::blue}});
    EXPECT_EQ(chips.accessibleName(), "Labels: Work, Clients");
    EXPECT_GT(chips.sizeHint().width(), 0);
}

TEST(ChipsTest, GmailChipsSpeakPathsAndDrawUntintedLabelsInTheMutedGrey)
{
    GmailLabelChips chips(11);
    const MailFolder clients = label("Work/Clients");
    const MailFolder receipts = label("Receipts");
    // The second argument maps folder ids to tints. Only Receipts has an entry, so Work/Clients
    // falls back to a grey that differs between the schemes.
    chips.setLabels({clients, receipts}, {{receipts.id(), MailLabel::Tint::teal}});
    EXPECT_EQ(chips.accessibleName(), "Gmail labels: Work / Clients, Receipts");
    // Asserted, because the lines below index into the list.
    ASSERT_EQ(chips.chips().size(), 2);
    EXPECT_EQ(chips.chips()[0].text, "Work / Clients");
    EXPECT_EQ(chips.chips()[0].resolved(ColorScheme::light), QColor(115, 115, 115));
    EXPECT_EQ(chips.chips()[0].resolved(ColorScheme::dark), QColor(163, 163, 163));
    EXPECT_EQ(chips.chips()[1].resolved(ColorScheme::light), tintColour(MailLabel::Tint::teal));

    // Size 11 at scale 1: an 11-point icon, 3.3 points before the name, 4 between chips.
    const BadgeLook look{Qt::gray, 11, ColorScheme::light};
    const QFontMetricsF metrics(look.font(1.0));
    // Padding 2 * 6.05, icon 11 and gap 3.3 make 26.4 before the text is added.
    const qreal first = 2 * 0.55 * 11 + 11 + 3.3 + metrics.horizontalAdvance("Work / Clients");
    const qreal second = 2 * 0.55 * 11 + 11 + 3.3 + metrics.horizontalAdvance("Receipts");
    EXPECT_NEAR(chipRowSize(chips.chips(), 11, 1.0).width(), first + 4 + second, 1e-6);
}

TEST(ChipsTest, SpokenNamesOfStandardFoldersAreTheirRoleTitles)
{
    struct Case {
        MailFolder folder;
        QString spoken;
    };
    // The last two folders share the archive role and yet are spoken differently, so the role
    // alone does not settle the name.
    const Case cases[] = {
        {label("Entw&APw-rfe/Alt"), "Entwürfe / Alt"},
        {label("[Gmail]/Sent Mail", MailFolder::Role::sent), "Sent"},
        {label("[Gmail]/All Mail", MailFolder::Role::archive), "All Mail"},
        {label("Archive", MailFolder::Role::archive), "Archive"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spokenGmailLabelName(c.folder), c.spoken) << c.folder.path.toStdString();
}

TEST(ChipsTest, ALabelDotIsFiftySixHundredthsOfItsSquareAndCentred)
{
    // 0.56 * 16 = 8.96, which leaves 3.52 on each side.
    const QRectF dot = labelDotRect(QRectF(0, 0, 16, 16));
    EXPECT_NEAR(dot.width(), 8.96, 1e-9);
    EXPECT_NEAR(dot.height(), 8.96, 1e-9);
    EXPECT_EQ(dot.center(), QPointF(8, 8));

    // A new QImage holds undefined pixels, so it is cleared before the alpha is tested.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintLabelDot(p, QRectF(0, 0, 16, 16), Qt::green);
    p.end();
    // The dot spans 3.52 to 12.48, so pixel 8 lies well inside and pixel 1 well outside, both
    // clear of the soft edge.
    EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(1, 8).alpha(), 0);
}
