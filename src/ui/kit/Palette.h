#pragma once

#include "core/SettingOptions.h"
#include "ui/kit/Appearance.h"

#include <QColor>
#include <QList>
#include <QString>
#include <array>

namespace qb {

// The one table of the colours the user can choose, 0xRRGGBB: rows 0-11 the
// card tints, 12-19 the accents, then four columns of fifteen sidebar shades
// (base, dim, highlight, hairline), each in sidebar-tint order.
namespace ColorTable {
inline constexpr int cardRow = 0;
inline constexpr int accentRow = 12;
inline constexpr int baseRow = 20;
inline constexpr int dimRow = 35;
inline constexpr int highlightRow = 50;
inline constexpr int hairlineRow = 65;
extern const std::array<quint32, 80> words;
QColor color(int row);
} // namespace ColorTable

// (0.299 R + 0.587 G + 0.114 B) / 255 over the bytes.
double luma(QRgb rgb);

// Card tints as drawn in light and dark appearance.
QRgb lightVariant(CardTint tint);
QRgb darkVariant(CardTint tint);

// The sidebar tints the user may pick (all but the two automatic ones).
const QList<SidebarTint> &choosableSidebarTints();
bool isAutomatic(SidebarTint tint);

QString title(AccentChoice choice);
QString title(SidebarTint tint);
QString title(CardTint tint);

// The fixed colours: greys that differ by appearance, and three signals.
namespace Palette {
inline constexpr DynamicColor text = dynamicGrey(237, 23);
inline constexpr DynamicColor secondaryText = dynamicGrey(163, 115);
inline constexpr DynamicColor tertiaryText = dynamicGrey(140, 138);
inline constexpr DynamicColor line = dynamicGrey(56, 237);
inline constexpr DynamicColor border = dynamicGrey(68, 227);
inline constexpr DynamicColor pillFill = dynamicGrey(58, 243);
inline constexpr DynamicColor pillText = dynamicGrey(180, 110);
inline constexpr DynamicColor selectedFill = dynamicGrey(52, 233);
inline constexpr DynamicColor highlightFill = dynamicGrey(58, 244);
inline constexpr DynamicColor tableSelection = dynamicGrey(62, 240);
inline constexpr DynamicColor hoverFill = dynamicGrey(49, 249);
inline constexpr DynamicColor contrastFill = dynamicGrey(232, 40);
inline constexpr DynamicColor surface = dynamicGrey(23, 255);
inline constexpr DynamicColor toolSurface = dynamicGrey(23, 255);
inline constexpr DynamicColor darkFill = dynamicGrey(63, 40);
inline constexpr DynamicColor lightText = dynamicGrey(237, 255);
// The grey bubble of the conversation view.
inline constexpr DynamicColor bubble{qRgb(58, 58, 60), qRgb(233, 233, 235)};

inline constexpr QRgb successRgb = 0x16a34a;
inline constexpr QRgb dangerRgb = 0xdc2626;
inline constexpr QRgb warningRgb = 0xf59e0b;
inline QColor success() { return QColor::fromRgb(successRgb); }
inline QColor danger() { return QColor::fromRgb(dangerRgb); }
inline QColor warning() { return QColor::fromRgb(warningRgb); }
} // namespace Palette

// The names some controls use for three of the greys above.
namespace DesignColor {
inline constexpr DynamicColor border = Palette::border;
inline constexpr DynamicColor ink = Palette::text;
inline constexpr DynamicColor muted = Palette::tertiaryText;
} // namespace DesignColor

// The colours of the user's current choices (PaletteChoices::current()).
// Views call these while they paint and repaint on PaletteChoices' signals.
namespace ChoiceColors {
QColor accentColor();
// The card: its light variant in light appearance, its dark one in dark.
DynamicColor cardColor();
QColor sidebarColor();
QColor sidebarDimColor();
QColor sidebarHighlightColor();
QColor sidebarHairlineColor();
// The ground of the main window with a dark sidebar.
QColor sidebarBaseColor();
// The frame around the cards.
DynamicColor frameColor();
} // namespace ChoiceColors

} // namespace qb
