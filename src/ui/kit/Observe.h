#pragma once

class QEvent;
class QWidget;

namespace qb {

// Repaints and re-lays out `widget` whenever the app text scale changes.
void followTextScale(QWidget *widget);
// Repaints `widget` whenever the user's colour choices change.
void followPaletteChoices(QWidget *widget);
// Whether `event` tells a widget that its window became active or inactive
// (children hear it as window activation, the window as activation change).
bool isWindowActivation(const QEvent *event);

} // namespace qb
