#pragma once

#include "ui/compose/ComposeView.h"

#include <memory>

class QWidget;

namespace qb {

class AppServices;
class Composers;
class LaterServer;
class VoiceDictation;
class WindowCommands;
struct ComposeMail;
struct LibraryMail;

// Ctrl+Z in a compose window during its send countdown: takes the send
// back. The compose windows are the owner's child (installComposers).
bool undoSendInComposeWindow(QObject &owner, const ComposeMail &mail, QWidget *window);
// What every composer of the application is lent: the AI service, the
// templates and the write box's drafting, with dictation's spoken language.
ComposeView::Tools composeTools(const AppServices &services, VoiceDictation &dictation);
// The main window's composer place: shows the inline composer of `composers`.
QWidget *makeInlineComposerHost(Composers &composers, const AppServices &services, const LibraryMail &mail,
                                VoiceDictation &dictation, QWidget *parent);
// A new message to the maker: the feedback questions, then a line of the
// application's version and the system, to the support address.
void composeFeedback(const AppServices &services, WindowCommands &windows);
// The send-later client when the maker runs the service (the build names
// its site), else none; the store uses it only while the user lets
// scheduled messages go through the service.
std::shared_ptr<LaterServer> makeLaterServer(const AppServices &services);

} // namespace qb
