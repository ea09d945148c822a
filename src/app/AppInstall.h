#pragma once

#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace qb {

class DesktopNotes;
class LauncherEntry;
class MainFrame;
class UpdateDialogs;
class UpdateManager;
class WhatsNewController;
class AppServices;
class AppearanceController;
class AppSyncSource;
struct LibraryMail;
struct SurveyContext;
class MailStore;
class MailTracker;
class NewMailAlerts;
class NotchAlerts;
class NotificationCenter;
class RegisteredViews;
class ReminderStore;
class ScreenshotWindows;
class SyncEngine;
class SystemMailNotifier;
class VoiceDictation;
class VoiceHUD;
class WindowCommands;
class WindowNavigation;
class MessageWindows;
class AppCalendar;
class Composer;
class Composers;
struct Draft;
class AppOrganizer;
struct ViewMakers;
struct QuickReplyHooks;

// What a part of the application is installed with: what the part asks of
// the windows (composing, a screen, a palette, a notice) and the window's
// navigation, the object its own objects go with, the services that show
// nothing, what each library over the mail store is handed of it, the
// registry of the frame's views (none when the environment brings its own),
// the makers of the views one interface library shows in another's, what
// every quick reply is handed, and the light or dark look the views follow;
// never the state itself. Each part has one install in its file (app/AppX.cpp),
// declared here in the order the state calls them in one block of its
// constructor; the reading side's, AppReading::install, comes after the
// organiser's and is declared with the rest of that file's.
struct AppInstall {
    WindowCommands &windows;
    // The screen, the palettes, the editors and the settings pane shown.
    WindowNavigation &navigation;
    // What the parts make as children of one object go with it: the state,
    // after its members.
    QObject &owner;
    AppServices &services;
    const LibraryMail &mail;
    RegisteredViews *views;
    ViewMakers &makers;
    // The makers as the views hold them, which may outlive the state.
    std::weak_ptr<const ViewMakers> heldMakers;
    // Filled by the parts and copied into each quick reply the makers make.
    std::shared_ptr<QuickReplyHooks> quickReplyHooks;
    AppearanceController &appearance;
};

// The software updates (AppUpdates.cpp): the updater's dialogs over the main
// window, the manager the menus, the frame and the settings read, and What's
// New. The frame's shell follows the manager: updates come before the frame.
struct InstalledUpdates {
    std::unique_ptr<UpdateDialogs> dialogs;
    std::unique_ptr<UpdateManager> manager;
    std::unique_ptr<WhatsNewController> whatsNew;
};
InstalledUpdates installUpdates(const AppInstall &in);

// Usage analytics, error reports and the crash trail over the mail store
// and the windows (AppTelemetry.cpp); configured and started at launch.
void installTelemetry(const AppInstall &in);
// What the survey and the usage-data choice send with, over the services.
SurveyContext surveyContext(const AppServices &services);

// The panel at the top of the screen and what routes new mail between it and
// the notifications (AppNotch.cpp). The services make both before the mail
// store, which tells new mail through the alerts; they are wired here with
// the desktop's notifications, whose clicks open what they name as the
// panel's do.
struct NotchParts {
    NotchAlerts &notch;
    NewMailAlerts &alerts;
    SystemMailNotifier &notifier;
};
void installNotch(const AppInstall &in, const NotchParts &parts);

// The tracker of sent mail in the application (AppTracking.cpp): its events
// told through `center` and routed where new mail goes, the store's send path
// preparing tracked mail through it and arriving mail read for receipts; it
// polls from here on. Sync, which tells it the activity channel, comes after.
void installTracking(const AppInstall &in, NotificationCenter &center, NewMailAlerts &alerts);
// The activity bell of the window frame (AppTracking.cpp), opened by the
// navigation's request; its rows open their sent message in a window.
QWidget *makeActivityButton(MailTracker &tracker, MailStore &store, WindowNavigation &navigation, MessageWindows &messages,
                            WindowCommands &windows);

// Messages and notes pinned to the desktop (AppDesktopNotes.cpp): back where
// they were once the loop runs, hidden while the app is locked, opening their
// message on a click.
std::unique_ptr<DesktopNotes> installDesktopNotes(const AppInstall &in);

// The organiser in the windows (AppOrganizer.cpp): the Notes and Templates
// screens, notes pinned to `desktopNotes` (none: no desktop notes), the
// templates of the quick reply and the reminders told through `center` and
// the window's notice, and where reminders go: the task lists
// `openReminderStore` opens (none: the desktop's), else the to-dos.
std::unique_ptr<AppOrganizer> installOrganizer(const AppInstall &in, NotificationCenter &center, DesktopNotes *desktopNotes,
                                               std::function<std::unique_ptr<ReminderStore>()> openReminderStore);

// The contact book's pictures on every badge and the contacts screen's
// columns (AppContacts.cpp); the book is the services'.
void installContacts(const AppInstall &in);

// The quick reply under a single message and under a conversation, with the
// hooks every quick reply is handed (AppQuickReply.cpp).
void installQuickReply(const AppInstall &in);

// Hold-Space dictation with its display, and the screenshot windows over
// the mail store with the screenshot button after a message's date
// (AppVoice.cpp). Dictation's key watch starts after launch.
struct InstalledVoice {
    std::unique_ptr<VoiceHUD> hud;
    std::unique_ptr<VoiceDictation> dictation;
    std::unique_ptr<ScreenshotWindows> screenshots;
};
InstalledVoice installVoiceAndScreenshots(const AppInstall &in);

// The compose windows, their composers kept in `composers`, the composer
// inside the main window and its place there, lent the AI tools with
// `dictation`'s spoken language, and the send-later client
// (AppCompose.cpp). Answers what opens a compose window and what makes the
// inline composer.
struct InstalledComposers {
    std::function<void(const Draft &draft, bool startsUnsaved)> openWindow;
    std::function<Composer *(const Draft &draft, bool startsUnsaved)> makeInline;
};
InstalledComposers installComposers(const AppInstall &in, Composers &composers, VoiceDictation &dictation);

// Sync between the user's devices (AppSync.cpp): the source over the
// accounts, settings and organiser, and the engine over it, loaded and
// looping once the event loop runs; the tracker takes its activity channel.
struct InstalledSync {
    std::unique_ptr<AppSyncSource> source;
    std::unique_ptr<SyncEngine> engine;
};
InstalledSync installSync(const AppInstall &in);

// The settings window, which Settings… and every pane the application opens
// show (AppSettings.cpp), with its update panes over `updates`. Its sync pane
// reads the engine (none: no sync): sync comes first. Answers what shows it
// at the navigation's settings tab.
std::function<void()> installSettingsWindow(const AppInstall &in, UpdateManager &updates, SyncEngine *sync);

// The calendar in the windows (AppCalendar.cpp): the invitation card under
// a message, the calendar screen and the editor sheet of an event, over
// the one calendar.
std::unique_ptr<AppCalendar> installCalendar(const AppInstall &in);

// The palettes over the main window (the search and command palette, the
// move and label palettes), whose rows open messages in `messages`, and the
// one sound player: the store's events, new mail's sound and every undo of
// the store's history through it (AppPalettes.cpp).
void installPalettes(const AppInstall &in, MessageWindows &messages);

// Over the frame, once it is made (AppWorkspaces.cpp): the workspace tabs of
// the title strip with the assistant, update and activity buttons, the
// workspaces' focus and pictures, and the editor sheet of a workspace.
void installWorkspaceTabs(const AppInstall &in, MainFrame &frame, UpdateManager &updates, MessageWindows &messages);

// The unread count of the inboxes on the program's launcher (AppLauncherCount.cpp),
// over the frame's counts once the frame is made; the state drops the frame,
// and its counts with it, before the entry.
std::unique_ptr<LauncherEntry> installLauncherCount(const AppInstall &in, MainFrame &frame);

} // namespace qb
