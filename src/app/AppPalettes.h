#pragma once

class QWidget;

namespace qb {

class AppState;
struct FrameContext;

// The palettes over the main window in the application: the search and
// command palette, the move palette and the label palette, with the
// application's workspace editor and message windows behind their rows.
namespace AppPalettes {

QWidget *make(AppState &state, FrameContext &context, QWidget *parent);
// The search bar button and the keyboard shortcuts button, before the assistant's.
void addToTabStrip(AppState &state, QWidget *tabs);

} // namespace AppPalettes

} // namespace qb
