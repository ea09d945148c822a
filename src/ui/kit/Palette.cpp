/*
 * Turns the user's palette choices into colours. The functions in ChoiceColors read the current
 * choices afresh on each call and, apart from a few fixed greys, find their colour by adding the
 * option's number to the first row of its block in one table. Option order, row constants and
 * table must therefore change together. Card tints take one more step: their brightness decides
 * which appearance they serve, and a neutral fills in for the other.
 */
#include "ui/kit/Palette.h"

#include "core/PaletteChoices.h"

#include <QCoreApplication>

namespace qb {

namespace ColorTable {

const std::array<quint32, 80> words{
    // Card tints.
    0xffffff, 0xfaf6ee, 0xf2f5fb, 0xf1f7f2, 0xf6f2fb, 0xfbf2f3, 0x282828, 0x222a3a, 0x212e27, 0x2a2438, 0x33262a,
    0x262a31,
    // Accents.
    0x3f86f7, 0x5b5bd6, 0x8e5cd9, 0xe0559a, 0xe5484d, 0xf0883e, 0x30a46c, 0x12a594,
    // Sidebar base.
    0x282828, 0x1f2b46, 0x1f3329, 0x2d2449, 0x3b2329, 0x3a2b1e, 0x1c3437, 0xffffff, 0xf2f5fa, 0xf1f6f1, 0xf5f2fa,
    0xfaf2f3, 0xf8f4ec, 0xf3f3f4, 0x171717,
    // Sidebar dim.
    0x202020, 0x18223a, 0x182a21, 0x251d3d, 0x311c21, 0x302318, 0x162b2e, 0xf3f3f4, 0xe7ecf4, 0xe5eee6, 0xebe5f4,
    0xf3e6e8, 0xf0e9dc, 0xf3f3f4, 0x171717,
    // Sidebar highlight.
    0x3a3a3a, 0x334262, 0x324a3c, 0x443863, 0x55363e, 0x53402f, 0x2f4c50, 0xeaeaec, 0xdce3ee, 0xd9e6db, 0xe0d8ee,
    0xedd9dc, 0xe7decc, 0xe3e3e6, 0x2c2c2c,
    // Sidebar hairline.
    0x383838, 0x2c3a56, 0x2b4235, 0x3c3157, 0x4b3038, 0x4a382a, 0x294447, 0xe6e6e8, 0xdde3ec, 0xdae4dc, 0xe1daec,
    0xebdbde, 0xe6decf, 0xe2e2e5, 0x282828,
};

// A row outside 0 to 79 makes at() throw. fromRgb ignores the alpha byte, so the table's words,
// whose top byte is zero, come out opaque.
QColor color(int row)
{
    return QColor::fromRgb(words.at(size_t(row)));
}

} // namespace ColorTable

double luma(QRgb rgb)
{
    return (0.299 * qRed(rgb) + 0.587 * qGreen(rgb) + 0.114 * qBlue(rgb)) / 255.0;
}

// The tint's number serves directly as the row, which holds while cardRow is 0. A dark tint gives
// way to white: 0x282828 has a luma of 40 / 255, about 0.16. darkVariant uses the opposite test,
// so exactly one of the two keeps the tint.
QRgb lightVariant(CardTint tint)
{
    const QRgb c = ColorTable::words[size_t(tint)];
    return luma(c) >= 0.5 ? c : 0xffffff;
}

QRgb darkVariant(CardTint tint)
{
    const QRgb c = ColorTable::words[size_t(tint)];
    return luma(c) < 0.5 ? c : 0x282828;
}

const QList<SidebarTint> &choosableSidebarTints()
{
    static const QList<SidebarTint> tints = [] {
        QList<SidebarTint> all;
        // Relies on sand being the last choosable tint in the enum.
        for (int i = 0; i <= int(SidebarTint::sand); ++i)
            all.append(SidebarTint(i));
        return all;
    }();
    return tints;
}

bool isAutomatic(SidebarTint tint)
{
    return tint == SidebarTint::daylight || tint == SidebarTint::night;
}

namespace {

// The disambiguation is part of the translation key, so an entry for a colour name must carry it
// too.
QString colourTitle(const char *text)
{
    return QCoreApplication::translate("Palette", text, "A colour");
}

} // namespace

QString title(AccentChoice choice)
{
    static const char *const names[] = {"Blue", "Indigo", "Purple", "Pink", "Red", "Orange", "Green", "Teal"};
    return colourTitle(names[int(choice)]);
}

QString title(SidebarTint tint)
{
    // The automatic tints are answered before the array is indexed, as its names end at sand.
    if (tint == SidebarTint::daylight)
        return QCoreApplication::translate("Palette", "Light");
    if (tint == SidebarTint::night)
        return QCoreApplication::translate("Palette", "Dark");
    static const char *const names[] = {"Graphite", "Blue", "Green", "Purple", "Rose", "Brown", "Teal",
                                        "White",    "Mist", "Sage",  "Lilac",  "Blush", "Sand"};
    return colourTitle(names[int(tint)]);
}

QString title(CardTint tint)
{
    static const char *const names[] = {"White",    "Cream", "Mist",   "Sage", "Lilac",  "Blush",
                                        "Graphite", "Navy",  "Forest", "Plum", "Maroon", "Slate"};
    return colourTitle(names[int(tint)]);
}

namespace ChoiceColors {

namespace {
const PaletteChoices &choices()
{
    return PaletteChoices::current();
}
// Purple is tint 3, so its base shade is row 20 + 3 = 23, 0x2d2449, and its dim shade row 35 + 3 =
// 38, 0x251d3d.
QColor sidebarColumn(int start)
{
    return ColorTable::color(start + int(choices().sidebarTint()));
}
} // namespace

QColor accentColor()
{
    return ColorTable::color(ColorTable::accentRow + int(choices().accent()));
}

DynamicColor cardColor()
{
    // DynamicColor takes the dark value first.
    return DynamicColor{darkVariant(choices().card()), lightVariant(choices().card())};
}

QColor sidebarColor() { return sidebarColumn(ColorTable::baseRow); }
QColor sidebarDimColor() { return sidebarColumn(ColorTable::dimRow); }
QColor sidebarHighlightColor() { return sidebarColumn(ColorTable::highlightRow); }
QColor sidebarHairlineColor() { return sidebarColumn(ColorTable::hairlineRow); }

QColor sidebarBaseColor()
{
    const SidebarTint tint = choices().sidebarTint();
    // Night has to be caught here, or it would end at the grey below.
    if (tint == SidebarTint::night)
        return QColor::fromRgb(0x171717);
    if (int(tint) <= int(SidebarTint::teal))
        return ColorTable::color(ColorTable::baseRow + int(tint));
    return QColor::fromRgb(0x282828);
}

// With an automatic sidebar tint the frame matches the card. Otherwise the dark value is fixed,
// and lightFrame() decides only the light one.
DynamicColor frameColor()
{
    if (isAutomatic(choices().sidebarTint()))
        return cardColor();
    return DynamicColor{0x3a3a3a, choices().lightFrame() ? QRgb(0xe3e3e5) : lightVariant(choices().card())};
}

} // namespace ChoiceColors

} // namespace qb
