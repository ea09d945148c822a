#pragma once

class QWidget;

namespace qb {

class AppServices;
class MessageWindows;
class WindowCommands;
class WindowNavigation;
struct FrameContext;
struct LibraryMail;
struct ViewMakers;

// The palettes over the main window in the application: the search and
// command palette, the move palette and the label palette, with the
// application's workspace editor and message windows behind their rows.
namespace AppPalettes {

// What the palettes are made over; all of it outlives the frame's views.
struct Parts {
    WindowCommands &windows;
    WindowNavigation &navigation;
    const LibraryMail &mail;
    const ViewMakers &makers;
    MessageWindows &messages;
};
QWidget *make(const Parts &parts, FrameContext &context, QWidget *parent);
// The search bar button and the keyboard shortcuts button, before the assistant's.
void addToTabStrip(WindowCommands &windows, WindowNavigation &navigation, const AppServices &services, QWidget *tabs);

} // namespace AppPalettes

} // namespace qb
