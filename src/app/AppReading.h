#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace qb {

class AppOrganizer;
struct AppInstall;
class MailStore;
class WindowCommands;

// The reading side of the application: what message windows show, the
// warm web views of the first message read, and a message's raw source.
namespace AppReading {

// Message windows show one message as the reading pane's card and several
// as a conversation; the conversation views and the action bar under a
// message compose, move and say what isn't there yet through the window
// commands, and keep a page's text through the organiser.
void install(const AppInstall &in, AppOrganizer &organizer);

// Starts the web engine (its profile): a tenth of a second on the GUI
// thread, forking the engine's helper processes and waiting for them to
// boot. Called before the main window is first shown, so that no window a
// person sees is held by it; the mail database is read on its own threads
// meanwhile.
void startWebEngine();
// Two warm message web views, so that the first message opened does not wait
// for the web engine; nothing after `context` is gone. Begun a moment after
// `window`'s first paint (on the next turn when it isn't shown, two seconds
// on when it never comes on screen), the second a moment after the first:
// each its own hold.
void warmWebViews(QObject *context, QWidget *window);
// Ends the waiting web views while the application still stands: web views
// must never outlive it.
void releaseWebViews();

// Fetches the message's source from its server and shows it in its window;
// a notice when it can't be had.
QCoro::Task<void> showRawSource(QPointer<MailStore> store, QString messageID);

// The drafts made of a stored message: the saved draft itself, the user's
// own message to send again, a received one to pass on as it came (no
// recipients, no threading). Opens a composer with the draft; nothing when
// the store makes none (the message gone, no account).
enum class StoredDraft { continuing, sendingAgain, asOriginal };
QCoro::Task<void> composeStored(WindowCommands &windows, MailStore &store, QString messageID, StoredDraft which);

// Puts a stored message's link of the application's scheme on the
// clipboard, "Link copied"; nothing for a message the store doesn't hold.
void copyMessageLink(const MailStore &store, const QString &scheme, WindowCommands &windows, const QString &messageID);

// Prints the messages (a conversation, or one message) with the print
// preview over the active window; one id prints that message alone.
QCoro::Task<void> printMessages(QPointer<MailStore> store, QStringList messageIDs);

} // namespace AppReading

} // namespace qb
