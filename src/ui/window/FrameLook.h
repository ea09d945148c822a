#pragma once

#include "platform/appearance/DesktopAppearance.h"

#include <QColor>

class QWidget;

namespace qb::FrameLook {

// The rail, its foot and the sidebar follow the palette's light-frame
// choice, whatever the window's own appearance.
bool lightFrame();
ColorScheme frameScheme();
// Text on the frame: (29, 29, 31) on a light frame, (237, 237, 237) on a dark one.
QColor frameText();
// Counts, chevrons, icons at rest: (118, 118, 123) or (140, 140, 140).
QColor frameDim();
// Gives `widget` the light or dark application palette of the frame, so
// that plain controls inside it read well on it, now and whenever the
// frame turns light or dark (a palette set once would keep the old one).
void applyFrameScheme(QWidget *widget);

// The card look of the list column, the detail pane and the calendar.
inline constexpr qreal cardRadius = 13;

} // namespace qb::FrameLook
