/*
 * Pins the colours of the interface and the rules that choose them. Fixed colours sit in one
 * table, where a row is the start of its section plus the number of an enum case; greys come as
 * pairs resolved by light or dark scheme. The user's choices go from MailPreferences through
 * PaletteChoices::update into one shared object, and ChoiceColors answers from it. A changed
 * preference is therefore followed by an update before any colour is read.
 */
#include "core/PaletteChoices.h"
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QWidget>

using namespace qb;

namespace {

// Gives each test preferences of its own, stored in the temporary folder, so no choice carries
// over from another test's settings.
class PaletteTest : public test::TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        // The preferences are built over the defaults, so the defaults come first here and go last
        // in TearDown.
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
    }
    // The shared choices are put back while `prefs` still exists, because the update reads from
    // it.
    void TearDown() override
    {
        // The shared choices outlive the test: put them back as they start.
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
};

QRgb rgb(const QColor &c)
{
    // QColor::rgb() sets the top byte to opaque, so 0xff33262a becomes 0x33262a and can be
    // compared with a plain six-digit colour.
    return c.rgb() & 0xffffff;
}

} // namespace

TEST(PaletteTable, RowsFollowTheCaseOrderOfEachChoice)
{
    // Fixes the table's length; a case added to an enum without its row, or the reverse, would
    // shift the rows after it.
    EXPECT_EQ(ColorTable::words.size(), 80u);
    // Each check below picks one case from a different section, so a section start that is off by
    // one shows up as a wrong colour.
    EXPECT_EQ(rgb(ColorTable::color(ColorTable::cardRow + int(CardTint::maroon))), 0x33262au);
    EXPECT_EQ(rgb(ColorTable::color(ColorTable::accentRow + int(AccentChoice::teal))), 0x12a594u);
    EXPECT_EQ(rgb(ColorTable::color(ColorTable::baseRow + int(SidebarTint::rose))), 0x3b2329u);
    EXPECT_EQ(rgb(ColorTable::color(ColorTable::dimRow + int(SidebarTint::sand))), 0xf0e9dcu);
    EXPECT_EQ(rgb(ColorTable::color(ColorTable::highlightRow + int(SidebarTint::daylight))), 0xe3e3e6u);
    EXPECT_EQ(rgb(ColorTable::color(ColorTable::hairlineRow + int(SidebarTint::night))), 0x282828u);
    // The base column agrees with the core's colour of each sidebar tint.
    for (int i = 0; i <= int(SidebarTint::night); ++i)
        EXPECT_EQ(rgb(ColorTable::color(ColorTable::baseRow + i)), rgb(PaletteChoices::color(SidebarTint(i)))) << i;
}

TEST(PaletteTable, CardVariantsSplitAtHalfLuma)
{
    // Cream is light, so it is its own light variant and falls back to 0x282828 for dark.
    EXPECT_EQ(lightVariant(CardTint::cream), 0xfaf6eeu);
    EXPECT_EQ(darkVariant(CardTint::cream), 0x282828u);
    // Navy is the mirror image: it keeps its own colour for dark and falls back to white for
    // light.
    EXPECT_EQ(lightVariant(CardTint::navy), 0xffffffu);
    EXPECT_EQ(darkVariant(CardTint::navy), 0x222a3au);
    EXPECT_EQ(darkVariant(CardTint::white), 0x282828u);
}

TEST(PaletteTable, ChoosableTintsLeaveOutTheAutomaticOnes)
{
    const auto &tints = choosableSidebarTints();
    // The two automatic tints follow the scheme and are not offered for choosing, though they
    // still have titles and table rows.
    EXPECT_EQ(tints.size(), 13);
    EXPECT_FALSE(tints.contains(SidebarTint::daylight));
    EXPECT_FALSE(tints.contains(SidebarTint::night));
    EXPECT_TRUE(isAutomatic(SidebarTint::night));
    EXPECT_FALSE(isAutomatic(SidebarTint::sand));
    EXPECT_EQ(title(SidebarTint::daylight), "Light");
    EXPECT_EQ(title(SidebarTint::night), "Dark");
    EXPECT_EQ(title(CardTint::maroon), "Maroon");
    EXPECT_EQ(title(AccentChoice::indigo), "Indigo");
}

TEST(PaletteTable, GreysResolvePerAppearance)
{
    // Dark comes before light, and one number stands for red, green and blue alike, so only pure
    // greys fit in this table.
    struct Case {
        DynamicColor color;
        int dark, light;
    };
    const Case cases[] = {
        {Palette::text, 237, 23},         {Palette::secondaryText, 163, 115}, {Palette::tertiaryText, 140, 138},
        {Palette::line, 56, 237},         {Palette::border, 68, 227},         {Palette::pillFill, 58, 243},
        {Palette::pillText, 180, 110},    {Palette::selectedFill, 52, 233},   {Palette::highlightFill, 58, 244},
        {Palette::tableSelection, 62, 240}, {Palette::hoverFill, 49, 249},  {Palette::contrastFill, 232, 40},
        {Palette::surface, 23, 255},      {Palette::toolSurface, 23, 255},    {Palette::darkFill, 63, 40},
        {Palette::lightText, 237, 255},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.color.resolve(ColorScheme::dark), QColor(c.dark, c.dark, c.dark));
        EXPECT_EQ(c.color.resolve(ColorScheme::light), QColor(c.light, c.light, c.light));
    }
    EXPECT_EQ(Palette::danger(), QColor(220, 38, 38));
    // Checked apart from the table because its blue differs from its red and green.
    EXPECT_EQ(Palette::bubble.resolve(ColorScheme::light), QColor(233, 233, 235));
}

TEST(PaletteTable, AWidgetResolvesByItsPalette)
{
    QWidget w;
    QPalette dark;
    // The scheme is read from the window colour of the widget's own palette: 0x1e counts as dark
    // and 0xef as light, whatever the application uses.
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    w.setPalette(dark);
    EXPECT_EQ(schemeOf(&w), ColorScheme::dark);
    EXPECT_EQ(Palette::text.resolve(&w), QColor(237, 237, 237));
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    w.setPalette(light);
    EXPECT_EQ(schemeOf(&w), ColorScheme::light);
}

TEST_F(PaletteTest, AutomaticColoursFollowTheScheme)
{
    auto &choices = PaletteChoices::current();
    choices.update(*prefs, ColorScheme::light);
    EXPECT_EQ(choices.sidebarTint(), SidebarTint::daylight);
    EXPECT_TRUE(choices.lightFrame());
    // Under the automatic light scheme the frame is the card's colour; a light tint chosen by hand
    // gives it greys of its own, as the custom test shows.
    EXPECT_EQ(ChoiceColors::frameColor(), ChoiceColors::cardColor());
    EXPECT_EQ(rgb(ChoiceColors::frameColor().resolve(ColorScheme::light)), 0xffffffu);
    EXPECT_EQ(rgb(ChoiceColors::accentColor()), 0x3f86f7u);

    choices.update(*prefs, ColorScheme::dark);
    EXPECT_EQ(choices.sidebarTint(), SidebarTint::night);
    // In automatic dark the sidebar, its dimmed form and its base share one colour.
    EXPECT_EQ(rgb(ChoiceColors::sidebarColor()), 0x171717u);
    EXPECT_EQ(rgb(ChoiceColors::sidebarDimColor()), 0x171717u);
    EXPECT_EQ(rgb(ChoiceColors::sidebarBaseColor()), 0x171717u);
    EXPECT_EQ(rgb(ChoiceColors::frameColor().resolve(ColorScheme::dark)), 0x282828u);
}

TEST_F(PaletteTest, CustomChoicesPickTheirRows)
{
    // Turns on the custom choices; without it the tint follows the scheme, as in the test above.
    prefs->setUsesCustomColors(true);
    prefs->setCardTint(CardTint::navy);
    prefs->setSidebarTint(SidebarTint::sand);
    prefs->setAccent(AccentChoice::orange);
    // The setters change only the preferences, so the shared choices must be updated before the
    // colours are read.
    PaletteChoices::current().update(*prefs, ColorScheme::dark);
    EXPECT_EQ(rgb(ChoiceColors::accentColor()), 0xf0883eu);
    EXPECT_EQ(rgb(ChoiceColors::sidebarHighlightColor()), 0xe7deccu);
    EXPECT_EQ(rgb(ChoiceColors::sidebarHairlineColor()), 0xe6decfu);
    // A light tint grounds the window with graphite.
    EXPECT_EQ(rgb(ChoiceColors::sidebarBaseColor()), 0x282828u);
    // Neither value comes from the navy card: a light sidebar tint gives the frame a neutral grey
    // for each scheme.
    const DynamicColor frame = ChoiceColors::frameColor();
    EXPECT_EQ(rgb(frame.resolve(ColorScheme::light)), 0xe3e3e5u);
    EXPECT_EQ(rgb(frame.resolve(ColorScheme::dark)), 0x3a3a3au);

    // Graphite with a dark sidebar tint covers the other branch, in which the frame follows the
    // card again.
    prefs->setCardTint(CardTint::graphite);
    prefs->setSidebarTint(SidebarTint::blue);
    PaletteChoices::current().update(*prefs, ColorScheme::dark);
    // Graphite is dark enough to be its own dark variant, while its light variant falls back to
    // white as navy's does.
    EXPECT_EQ(rgb(ChoiceColors::cardColor().resolve(ColorScheme::dark)), 0x282828u);
    EXPECT_EQ(rgb(ChoiceColors::cardColor().resolve(ColorScheme::light)), 0xffffffu);
    // Not a light frame: the light value is the card's light variant.
    EXPECT_EQ(rgb(ChoiceColors::frameColor().resolve(ColorScheme::light)), 0xffffffu);
    // Blue is a dark tint, so the base keeps the tint's own row instead of the graphite that sand
    // was given.
    EXPECT_EQ(rgb(ChoiceColors::sidebarBaseColor()), 0x1f2b46u);
}
