#pragma once

class QWidget;

namespace qb {

// Paints `window` once, before it first shows, into a small image that
// keeps nothing: what a first paint makes only once (the fonts its text
// needs, found through fontconfig, and their glyphs; the icons drawn at the
// window's pixel ratio) is made then, and the first frame on screen only
// draws. Qt keeps fonts and their glyphs per thread, so this is the GUI
// thread's work; done while nothing is on screen, it holds no window.
// Does nothing for a window already shown or with no size.
void paintAhead(QWidget *window);

} // namespace qb
