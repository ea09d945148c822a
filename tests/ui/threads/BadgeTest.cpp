// Avatars and sender badges: letters and colours, and which picture a badge
// takes with its plate.

#include "mail/text/ContactNames.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Avatar.h"
#include "ui/kit/SenderBadge.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// A site icon cache that has the icons it was given.
class GivenFavicons : public Favicons {
public:
    QHash<QString, Favicon> given;   // by address
    std::optional<Favicon> icon(const QString &address) override
    {
        const auto it = given.constFind(address);
        return it == given.constEnd() ? std::nullopt : std::optional(*it);
    }
};

QImage solid(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST(Avatar, LettersAndColour)
{
    ContactNames::setNames({{"known@x.example", "Grace Hopper"}});
    struct Case {
        MailAddress address;
        QString letters;
    };
    const Case cases[] = {
        {{"", "zed@x.example"}, "Z"},
        {{"ada  augusta   lovelace", "ada@x.example"}, "AA"},
        {{"Plato", "p@x.example"}, "P"},
        {{"Written Name", "KNOWN@x.example"}, "GH"},
        {{"émile zola", "e@x.example"}, "ÉZ"},
        // Letters, not markup or signs.
        {{"<b>Evil</b>", "evil@x.example"}, "E"},
        {{"<b>Evil</b> <img src=x> <i>Twin</i>", "evil@x.example"}, "ET"},
        {{"\"Ann\" (work)", "ann@x.example"}, "AW"},
        {{"— Bob", "bob@x.example"}, "B"},
        {{"<<< >>>", "zed@x.example"}, "Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Avatar::initials(c.address), c.letters) << qPrintable(c.address.name);
    ContactNames::setNames({});

    EXPECT_EQ(Avatar::colors().size(), 7);
    EXPECT_EQ(Avatar::colorIndex("ab"), (97 + 98) % 7);
    EXPECT_EQ(Avatar::colorIndex("AB"), (65 + 66) % 7);
    EXPECT_DOUBLE_EQ(Avatar::letterSize(40), 15.6);
}

TEST(SenderBadge, PlatesAndForms)
{
    // White card: a light icon gets the dark card colour, a dark one nothing.
    EXPECT_EQ(SenderBadge::iconPlate(FaviconTone::light, ColorScheme::light, CardTint::white), QRgb(0x282828));
    EXPECT_EQ(SenderBadge::iconPlate(FaviconTone::dark, ColorScheme::light, CardTint::white), std::nullopt);
    EXPECT_EQ(SenderBadge::iconPlate(FaviconTone::dark, ColorScheme::dark, CardTint::white),
              QRgb(lightVariant(CardTint::white) & 0xffffff));
    EXPECT_EQ(SenderBadge::iconPlate(FaviconTone::mixed, ColorScheme::dark, CardTint::white), std::nullopt);
    EXPECT_DOUBLE_EQ(SenderBadge::insetFactor(FaviconFit::small), 0.25);

    GivenFavicons icons;
    icons.given.insert("news@site.example", Favicon{solid(64, Qt::red), FaviconTone::mixed, FaviconFit::fills});
    icons.given.insert("small@site.example", Favicon{solid(16, Qt::red), FaviconTone::mixed, FaviconFit::small});
    SenderBadge::Look look{ColorScheme::light, CardTint::white, false, &icons};
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    const auto draw = [&](const QString &email, const SenderBadge::Look &l) {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        return SenderBadge::paint(p, QRectF(0, 0, 40, 40), MailAddress("", email), l);
    };
    // A mixed icon that fills: edge to edge, no plate.
    EXPECT_EQ(draw("news@site.example", look), SenderBadge::Form::siteIcon);
    EXPECT_EQ(canvas.pixelColor(20, 2).red(), 255);
    // A small one sits inset by a quarter on the neutral fill.
    EXPECT_EQ(draw("small@site.example", look), SenderBadge::Form::siteIcon);
    EXPECT_EQ(canvas.pixelColor(20, 6).rgb(), Palette::pillFill.resolve(ColorScheme::light).rgb());
    EXPECT_EQ(canvas.pixelColor(20, 20).red(), 255);
    // No picture: letters, or the drawing when drawn avatars are on.
    EXPECT_EQ(draw("nobody@site.example", look), SenderBadge::Form::letterAvatar);
    auto drawn = look;
    drawn.drawsAvatars = true;
    EXPECT_EQ(draw("nobody@site.example", drawn), SenderBadge::Form::drawnAvatar);
    // A contact picture wins over everything.
    auto pictured = look;
    pictured.pictures = [](const QString &email) -> std::optional<QImage> {
        if (email == "news@site.example")
            return solid(10, Qt::green);
        return std::nullopt;
    };
    EXPECT_EQ(draw("news@site.example", pictured), SenderBadge::Form::contactPicture);
    EXPECT_EQ(canvas.pixelColor(20, 20).green(), 255);
    EXPECT_EQ(draw("news@site.example", look), SenderBadge::Form::siteIcon);

    // A badge drawn before its icon came draws again when it arrives.
    SenderBadgeView view(MailAddress("", "late@later.example"), 40, look);
    view.show();
    view.repaint();
    EXPECT_EQ(view.lastForm(), SenderBadge::Form::letterAvatar);
    icons.given.insert("late@later.example", Favicon{solid(64, Qt::blue), FaviconTone::mixed, FaviconFit::fills});
    emit icons.iconArrived("later.example");
    EXPECT_TRUE(qb::test::waitUntil([&] { return view.lastForm() == SenderBadge::Form::siteIcon; }));
}
