#pragma once

class QWidget;

namespace qb {

// Repaints and re-lays out `widget` whenever the app text scale changes.
void followTextScale(QWidget *widget);
// Repaints `widget` whenever the user's colour choices change.
void followPaletteChoices(QWidget *widget);

} // namespace qb
