#pragma once

#include "ui/compose/ComposeView.h"

#include <memory>

class QWidget;

namespace qb {

class AppState;
class LaterServer;

// Ctrl+Z in a compose window during its send countdown: takes the send back.
bool undoSendInComposeWindow(AppState &state, QWidget *window);
// What every composer of the application is lent: the AI service, the
// templates and the write box's drafting.
ComposeView::Tools composeTools(AppState &state);
// The main window's composer place: shows the state's inline composer.
QWidget *makeInlineComposerHost(AppState &state, QWidget *parent);
// A new message to the maker: the feedback questions, then a line of the
// application's version and the system, to the support address.
void composeFeedback(AppState &state);
// The send-later client when the maker runs the service (the build names
// its site), else none; the store uses it only while the user lets
// scheduled messages go through the service.
std::shared_ptr<LaterServer> makeLaterServer(AppState &state);

} // namespace qb
