#pragma once

#include "app/AppConfig.h"
#include "app/AppFrameShell.h"
#include "app/AppInstall.h"
#include "app/AppServices.h"
#include "app/Composer.h"
#include "app/StoreLifeLinks.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "app/ReplyDrafting.h"
#include "app/MainWindowSurface.h"
#include "core/Workspace.h"
#include "mail/model/Draft.h"
#include "mail/text/Mailto.h"
#include "ui/window/FrameViews.h"
#include "ui/window/WindowNavigation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class AppLock;
class Analytics;
class CrashTrail;
class ErrorReports;
class FeedUpdater;
class HangWatch;
class UpdateDialogs;
class UpdateManager;
class Updater;
class WhatsNewController;
class FeedbackWindowController;
struct SurveyContext;
struct Announcement;
class AppearanceController;
class AppAssistant;
class AppCalendar;
class AppOrganizer;
class MailMessage;
class CoverPasswordPrompt;
class MailStore;
class MainFrame;
class Organizer;
class NotificationCenter;
class NotificationServer;
class SystemMailNotifier;
class NewMailAlerts;
class NotchAlerts;
class LauncherEntry;
class DesktopNotes;
class ReminderStore;
class StoreLink;
struct MessageLink;
class DesktopAppearance;
class FrameViews;
class AIService;
class ReplySuggestions;
class AddressBook;
class ContactBook;
class AISettings;
class HTTPClient;
class ImapMailService;
class MailCache;
class MailTracker;
class PhoneTransferWindowController;
class MessageWindows;
struct ViewMakers;
struct QuickReplyHooks;
class OwnerAuthenticator;
class MailPreferences;
class RemoteIDStore;
class SecretStore;
class UserDefaults;

// Hands a Microsoft account that should sign in again for Graph to the
// application's state, which exists only after the mail service was made.
class GraphConsentRelay {
public:
    std::function<void(const QString &accountID)> onMissing;
};

// The root object of the interactive application: over the services that
// show nothing (AppServices), it makes the mail store and the window
// controllers of the process in one fixed order, owns them for the life of
// the process, wires them with closures and holds the navigation state that
// several windows and commands share. GUI thread only.
class AppState : public QObject, public WindowCommands, public Composers, public AppFrameShell::Commands {
    Q_OBJECT
public:
    // What the surroundings give: the program passes the real ones, tests fakes.
    struct Environment {
        AppConfig config;
        // The user defaults; must outlive the state.
        UserDefaults *defaults = nullptr;
        // None: a keychain store under "<bundle id>.secrets".
        std::shared_ptr<SecretStore> secrets;
        std::shared_ptr<HTTPClient> http;
        // Checks the password the owner types on the lock covers; none: the
        // login password through PAM.
        std::shared_ptr<OwnerAuthenticator> ownerCheck;
        // The desktop's light or dark preference; none: the desktop portal's.
        DesktopAppearance *desktopAppearance = nullptr;
        // The desktop's address book; none: Evolution Data Server's where
        // its service is, else a vCard file the user picks.
        std::function<std::unique_ptr<AddressBook>()> makeAddressBook;
        // Whether the program is in front; none: the desktop's answer.
        std::function<bool()> isInFront;
        // The desktop's task lists, opened on the reminders' own thread when
        // first needed; none: Evolution Data Server's where its service runs,
        // else reminders stay the application's own to-dos.
        std::function<std::unique_ptr<ReminderStore>()> makeReminderStore;
        // The local mail database; none: the program's own (with its search index).
        std::function<std::unique_ptr<MailCache>()> makeMailCache;
        // The main window; none: the main window frame's.
        MainWindowMaker mainWindow;
        // The screens and palettes the main window hosts; none: the frame's
        // stand-ins. Must outlive the state.
        FrameViews *views = nullptr;
        // The usage-analytics client; none: the process's one.
        Analytics *analytics = nullptr;
        // The software updater; none: the signed feed on the maker's site
        // when this build has an update key (never under a test runner).
        Updater *updater = nullptr;
        // Whether this process records its crashes and hangs (the program
        // does; a test's process keeps its own signal handlers).
        bool recordsCrashes = false;
    };

    explicit AppState(Environment environment, QObject *parent = nullptr);
    ~AppState() override;

    // ---- what it owns ----
    // The services that show nothing, made first and gone last.
    AppServices &services() const { return *m_services; }
    const AppConfig &config() const { return m_services->config; }
    UserDefaults &defaults() const { return *m_services->defaults; }
    MailPreferences &preferences() const { return *m_services->preferences; }
    AppLock &lock() const { return *m_services->lock; }
    // What routes new mail, codes and sends to the top panel.
    NewMailAlerts *newMailAlerts() const { return m_services->newMailAlerts.get(); }
    NotchAlerts *notch() const { return m_services->notch.get(); }
    DesktopNotes *desktopNotes() const { return m_desktopNotes.get(); }
    // The inboxes' unread count on the program's launcher.
    LauncherEntry *launcherEntry() const { return m_launcherEntry.get(); }
    // Pins a message to the desktop as a note window; a message the store no
    // longer holds, or pinning while there are no desktop notes, says so.
    void pinMessageToDesktop(const QString &messageID) override;
    // The message of the selection that Add to Desktop pins: the chosen one
    // of a conversation (the one a reply goes to), the one message, else the
    // newest; none when nothing stored is selected.
    std::optional<QString> selectionPinTarget();
    void pinSelectionToDesktop();
    AppearanceController &appearance() const { return *m_appearance; }
    const std::shared_ptr<SecretStore> &secrets() const { return m_services->secrets; }
    const std::shared_ptr<HTTPClient> &http() const { return m_services->http; }
    ImapMailService &mailService() const { return *m_services->mailService; }
    MailCache &mailCache() const { return *m_services->mailCache; }
    GraphConsentRelay &graphConsentRelay() { return m_graphConsentRelay; }
    QString templateFiles() const { return m_services->templateFiles; }
    // The notes, templates and to-dos, and the clock of the to-dos' reminders.
    Organizer &organizer() const { return *m_services->organizer; }
    SyncEngine &syncEngine() const { return *m_sync.engine; }
    MailTracker &tracker() const { return *m_services->tracker; }
    // The windows of messages opened from the list, and a message's raw source.
    MessageWindows &messageWindows() const { return *m_messageWindows; }
    // The makers of the views one interface library shows in another's: the
    // parts register theirs here, and the frame and the message windows hand
    // them to the views they make.
    ViewMakers &viewMakers() const { return *m_viewMakers; }
    std::shared_ptr<const ViewMakers> sharedViewMakers() const { return m_viewMakers; }
    // What every quick reply asks of the application, filled by the parts'
    // installs and handed to each quick reply the makers make.
    QuickReplyHooks &quickReplyHooks() const { return *m_quickReplyHooks; }
    // Hold-Space dictation with its display, and the screenshot windows (AppVoice.cpp).
    VoiceDictation &dictation() const { return *m_voice.dictation; }
    VoiceHUD &voiceHUD() const { return *m_voice.hud; }
    ScreenshotWindows &screenshotWindows() const { return *m_voice.screenshots; }
    // Opens a screenshot window of a stored message; none when it is gone.
    void openScreenshot(const QString &messageID, std::optional<bool> allowsRemoteContent);
    // Installs the key watch of dictation, after launch.
    void startDictation();

    // The mail store's hook for AI reply drafts to arriving mail: the reply
    // text, or none (AI off, the model failed, the application gone).
    using ReplyWriter = std::function<QCoro::Task<std::optional<QString>>(MailMessage message)>;
    const ReplyWriter &writesReply() const { return m_writesReply; }
    // The user's standing instructions to the language model.
    QString aiInstructions() const;
    // The AI settings and the service that makes a client from them afresh
    // for every request; shared, as requests under way hold them.
    const std::shared_ptr<AISettings> &aiSettings() const { return m_services->aiSettings; }
    const std::shared_ptr<AIService> &aiService() const { return m_services->aiService; }
    // The suggested replies the quick replies and the composers show; each
    // load that starts is one use. Shared, as the views hold it.
    const std::shared_ptr<ReplySuggestions> &replySuggestions() const { return m_services->replySuggestions; }
    // The one contact book over the system's address book and the store.
    ContactBook &contacts() const { return *m_services->contacts; }

    // The mail store, restored from the mail database once the event loop runs.
    MailStore &mailStore() const { return *m_store; }
    // What each library over the store is handed of it.
    const LibraryMail &libraryMail() const { return m_libraryMail; }
    // The store's restore from the mail database, its start, sleep and wake,
    // and its sends at quitting.
    StoreLink &storeLink() const { return *m_storeLink; }
    // What the delegate asks of the store as the program starts, sleeps,
    // wakes and quits: the store's link unless others were set (tests).
    StoreWaking *waking() const { return m_waking; }
    QuitSends *quitSends() const { return m_quitSends; }
    // Marks the store back from away: not away, the moment it came back, its
    // load troubles forgotten.
    void storeCameBack();
    void setStoreLinks(StoreWaking *waking, QuitSends *sends)
    {
        m_waking = waking;
        m_quitSends = sends;
    }
    // The main window frame over the mail store.
    MainFrame &frame() const { return *m_frame; }
    // The frame, none until the constructor made it.
    MainFrame *madeFrame() const { return m_frame.get(); }
    CoverPasswordPrompt &passwordPrompt() const { return *m_services->passwordPrompt; }
    QList<MailAccount> accounts() const;
    void showNotice(const QString &text, NoticeKind kind, std::chrono::milliseconds duration = standardNoticeDuration) override;
    // Tells the user, once per run and account, to sign in again for Graph.
    void askGraphConsent(const QString &accountID);

    // ---- updates and What's New (AppUpdates.cpp) ----
    UpdateManager &updates() const { return *m_updates.manager; }
    WhatsNewController &whatsNew() const { return *m_updates.whatsNew; }

    // ---- the first run, usage data and reports (AppOnboarding.cpp, AppTelemetry.cpp) ----
    Analytics &analytics() const { return *m_services->analytics; }
    // A usage event a view names by its word; nothing while sharing is off.
    void trackUsage(const QString &event, const QVariantMap &properties = {});
    ErrorReports &errorReports() const { return *m_services->errorReports; }
    CrashTrail &crashTrail() const { return *m_services->crashTrail; }
    SurveyContext surveyContext() const;
    // The first-run window, in the main window's place for it.
    QWidget *makeOnboarding(QWidget *parent);
    // The survey sheet over the main window.
    void presentSurvey();
    // At launch: analytics configured, the day's "app_opened", the survey's
    // schedule; outside a test runner also the crash trail, crash handler
    // and hang watch, and the reports of what earlier runs left.
    void startTelemetry();
    // The maker's announcement, when one is due: fetched once, shown over the
    // first mail window a second after the first run is done and the app is
    // unlocked, and marked seen as it shows.
    QCoro::Task<void> announceAfterLaunch();
    void presentAnnouncement(const Announcement &announcement);
    // The application came to the front, or went.
    void noteActive(bool active);
    // At quit: what waits for the analytics service goes.
    void endTelemetry();

    // ---- navigation state and the window commands (AppWindowCommands.cpp) ----
    // The window's navigation: the screen, the palettes, the editors and
    // the settings pane, with their signals.
    WindowNavigation &navigation() const { return *m_navigation; }
    // Leaving the mail screen clears the message selection.
    void showScreen(Screen screen) override;
    const QList<MainWindowSurface *> &surfaces() const { return m_surfaces; }
    // Shows the settings window at the navigation's settings tab; the
    // settings window plugs in here. Until it does, asking for it says so.
    void setSettingsWindowOpener(std::function<void()> open) { m_openSettingsWindow = std::move(open); }
    // Makes the main window's surface and shows it, once.
    void showMainWindow();
    // The frame's status item, service-status watch and Settings rule (at
    // launch), and their end (at quit).
    void startFrame();
    void stopFrame();
    // Quits the way the Quit command does; the delegate plugs in here.
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }
    void quit() override;
    QWidget *mainWindow() const override;
    void whenMainWindowMade(QObject *context, std::function<void(QWidget *window)> made) override;
    void presentMainWindow() override;
    void closeAllSurfaces();
    void goToAllInboxes() override;
    void toggleSearchPalette() override;
    void openCommandPalette() override;
    void openMovePalette(const QStringList &ids) override;
    void openLabelPalette() override;
    void editSidebar() override;
    void editWorkspace(const WorkspaceEditing &editing) override;
    void showQuillAI() override;
    void showActivity() override;
    // Opens the phone-transfer window (a new transfer each time it was
    // closed); false without the maker's site host, when there is none.
    bool openPhoneTransfer() override;
    void openSettings(const QString &tab) override;
    void openFeedback() override;
    void showWhatsNew() override;
    // Tells the user, in the main window's notice, that `what` ("Printing",
    // "Settings"...) isn't available yet: the answer of every command whose
    // part is not built.
    void tellNotAvailable(const QString &what) override;
    // Starts the queue of outside agents' requests and its window (AppApprovals.cpp).
    void startApprovals();

    // ---- the composers (AppComposers.cpp) ----
    std::optional<QString> openedDraft() const { return m_openedDraft; }
    std::optional<QUuid> composerFromQuillAI() const { return m_composerFromQuillAI; }
    void setComposerFromQuillAI(const std::optional<QUuid> &id) { m_composerFromQuillAI = id; }
    // The composer inside the main window, if any.
    Composer *composing() const override { return m_composing; }
    void whenComposingChanged(QObject *context, std::function<void()> changed) override;
    bool composesForAssistant() const override { return m_composerFromQuillAI.has_value(); }
    // The assistant's email card gets the inline composer's draft as it
    // stands now, and the assistant shows.
    void backToAssistant() override;
    void composeForAssistant(const Draft &draft, const QUuid &card) override;
    void setComposing(Composer *composer);
    // The compose windows' composers, in the order they were opened.
    QList<Composer *> composeWindows() const;
    void addComposeWindow(Composer *composer) override;
    // The open composers as quitting lists them: windows first, then the inline one.
    QList<Composer *> openComposers() const;
    // Opens a compose window; the compose windows plug in here.
    using ComposeWindowOpener = std::function<void(const Draft &draft, bool startsUnsaved)>;
    void setComposeWindowOpener(ComposeWindowOpener opener) { m_openComposeWindow = std::move(opener); }
    // Makes the composer shown inside the main window; the compose model plugs in here.
    using InlineComposerMaker = std::function<Composer *(const Draft &draft, bool startsUnsaved)>;
    void setInlineComposerMaker(InlineComposerMaker maker) { m_makeInlineComposer = std::move(maker); }
    // Shows a composer for the draft: in a window of its own when the user
    // composes in windows or a message window is in front, else inside the
    // main window in place of the inline composer (which is saved first).
    void compose(const Draft &draft, bool startsUnsaved) override;
    // Moves the inline composer into a window of its own, unsaved state and all.
    void popOutComposer() override;
    // The saved draft the selection stands for: one stored message of a
    // Drafts folder, alone in its conversation (the newest when several ids
    // name it); none while the user composes in windows.
    std::optional<QString> selectedDraftID() const;
    // Whether openSelectedDraft would open something now.
    bool opensSelectedDraft() const override;
    // Opens the selected draft in the inline composer, once per selection.
    void openSelectedDraft() override;
    void whenOpenedDraftChanged(QObject *context, std::function<void()> changed) override;
    // Continues a stored draft inline when it is still selected and nothing
    // is composed inline; the id is remembered either way.
    QCoro::Task<void> openDraft(QString id);
    // Removes the inline composer, saving its draft in a task when asked.
    void closeInlineComposer(bool save) override;
    void openComposeWindow(const Draft &draft, bool startsUnsaved);
    // Saves the closed inline composer; "Saved to Drafts" when it was saved.
    QCoro::Task<void> saveInlineDraft(QPointer<Composer> composer);
    // Saves, one after another, each composer that needs it.
    QCoro::Task<void> saveComposers(QList<QPointer<Composer>> composers);

    // ---- what is typed outlives the run (AppDraftsToReopen.cpp) ----
    // Hands every quick reply with something typed to the held replies, as
    // leaving it does; answers the messages they reply to.
    QStringList keepQuickReplies();
    // Ends once the held replies of those messages are kept, and notes the
    // Drafts folders that took them under "quickReplyDraftsToList": the
    // listing that follows a save may not end before the program does.
    QCoro::Task<void> quickRepliesKept(QStringList messageIDs);
    // At launch: lists the Drafts folders noted at the last quit, so that the
    // replies kept there are offered again under their messages.
    QCoro::Task<void> listKeptReplyDrafts();
    static constexpr const char *quickReplyDraftsKey = "quickReplyDraftsToList";
    // At quit: keeps the open composers' drafts and lists those with a
    // numbered server copy, or else a copy kept on this device, under
    // "draftsToReopen".
    QCoro::Task<void> keepOpenComposers(std::chrono::milliseconds limit);
    // At launch: reopens the drafts listed at the last quit in compose windows.
    QCoro::Task<void> reopenDrafts();
    // At launch: opens again the drafts whose composers the last run ended
    // under (kept on this device as they were typed).
    QCoro::Task<void> reopenInterruptedDrafts();
    static constexpr const char *draftsToReopenKey = "draftsToReopen";
    // A server copy by folder and number ({"folder", "uid"}), or a copy kept
    // on this device by its id ({"kept"}).
    struct ReopenEntry {
        QString folder;
        quint32 uid = 0;
        std::optional<QUuid> kept;
        bool operator==(const ReopenEntry &) const = default;
    };
    // The stored list: none when absent, not an array of dictionaries, or
    // empty; entries with a missing or mistyped field are left out.
    static std::optional<QList<ReopenEntry>> readDraftsToReopen(const QVariant &stored);
    // The first stored message in that folder with that number.
    static std::optional<QString> storedMessage(const MailStore &store, const QString &folderID, quint32 uid);

    // ---- the organiser (AppOrganizer.cpp) ----
    // The organiser and its wiring: the Notes and Templates screens, keeping
    // a message's text, the reminders and their notifications.
    AppOrganizer &organizing() const { return *m_organizer; }

    // ---- the calendar (AppCalendar.cpp) ----
    // The calendar and its wiring: its screen, the invitation card, "Add to
    // Calendar…" and the editor sheet, invitations and the assistant's tools.
    AppCalendar &calendar() const { return *m_calendar; }

    // ---- the assistant (AppAssistant.cpp) ----
    // The assistant and its wiring: its tools and session, the panel in the
    // detail pane and the QuillAI window, and the toolbar's summaries.
    AppAssistant &assistant() const { return *m_assistant; }

    // ---- links, shared items and new messages (AppStateLinks.cpp) ----
    QCoro::Task<void> composeNew(std::function<void(Draft &)> fill) override;
    // Reads, removes and composes one item the share hand-over left.
    QCoro::Task<void> openSharedItems(QUuid id);
    // A composer for the draft the mail store makes: of that kind for a
    // stored message, or a new message when no message is given.
    QCoro::Task<void> composeFor(Draft::Kind kind, std::optional<QString> messageID) override;
    // A new message with the files attached (those that can be read and fit
    // the attachment limit); it counts as unsaved from the start.
    QCoro::Task<void> composeWithFiles(QStringList paths) override;
    // A new message to the person, when one is given, with the files.
    QCoro::Task<void> composeFilesTo(std::optional<MailAddress> person, QStringList paths) override;
    // A new message from a mailto: link; with no account, the main window comes forward.
    QCoro::Task<void> composeMailto(Mailto mailto);
    // Shows the message a link of the application's scheme names.
    void openMessageLink(const MessageLink &link) override;

signals:
    void composingChanged();
    void openedDraftChanged();
    // A main window was made (the delegate puts the menus on it).
    void mainWindowMade(QWidget *window);

private:
    bool entryGate(bool hasItems) const;
    // The open composer holding the draft's saved copy, if any, and
    // showing it in front (a window with the keyboard when asked).
    Composer *composerHolding(const Draft &draft) const;
    void bringForward(Composer *composer, bool withKeyboard);
    // Whether the main window has real palettes, not stand-ins.
    bool hasPalette(FrameViews::Palette palette) const;
    // A new message on the account the mail store proposes; none without accounts.
    QCoro::Task<std::optional<Draft>> newMessageDraft();
    QCoro::Task<void> composeNewWithFiles(std::optional<MailAddress> person, QStringList paths, bool startsUnsaved);
    // Files left out for the attachment limit are named in a notice.
    void tellFilesTooLarge(const QStringList &names);
    void onSecretRotated(const QString &accountID, const QString &secret);

    // In the order they are made; the services first, as all below read them.
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<WindowNavigation> m_navigation = std::make_unique<WindowNavigation>();
    QList<QPointer<Composer>> m_composeWindows;
    GraphConsentRelay m_graphConsentRelay;
    QSet<QString> m_graphConsentNoted;
    std::unique_ptr<DesktopAppearance> m_ownDesktopAppearance;
    AppearanceController *m_appearance = nullptr;
    QList<MainWindowSurface *> m_surfaces;
    QPointer<Composer> m_composing;
    std::optional<QString> m_openedDraft;
    std::optional<QUuid> m_composerFromQuillAI;
    std::unique_ptr<LauncherEntry> m_launcherEntry;
    std::unique_ptr<DesktopNotes> m_desktopNotes;
    // The services' store and its link; none once they went, late in the state's end.
    MailStore *m_store = nullptr;
    StoreLink *m_storeLink = nullptr;
    LibraryMail m_libraryMail;
    StoreWaking *m_waking = nullptr;
    QuitSends *m_quitSends = nullptr;
    // The organiser's screens and its reminders' notifications (AppOrganizer.cpp).
    std::unique_ptr<AppOrganizer> m_organizer;
    std::unique_ptr<AppCalendar> m_calendar;
    std::unique_ptr<AppAssistant> m_assistant;
    // Sync between the user's devices (AppSync.cpp).
    InstalledSync m_sync;
    std::unique_ptr<PhoneTransferWindowController> m_phoneTransfer;
    std::unique_ptr<AppFrameShell> m_frameShell;
    std::unique_ptr<RegisteredViews> m_views;   // the views the interface libraries registered, when the environment gives none
    std::unique_ptr<MainFrame> m_frame;
    std::function<void()> m_quit;

    MainWindowMaker m_mainWindowMaker;
    ComposeWindowOpener m_openComposeWindow;
    InlineComposerMaker m_makeInlineComposer;
    std::function<void()> m_openSettingsWindow;
    std::shared_ptr<ViewMakers> m_viewMakers;
    std::shared_ptr<QuickReplyHooks> m_quickReplyHooks;
    std::unique_ptr<MessageWindows> m_messageWindows;
    ReplyWriter m_writesReply;
    InstalledVoice m_voice;
    // Made at launch, when this process records its crashes and hangs.
    std::unique_ptr<HangWatch> m_hangWatch;
    bool m_recordsCrashes = false;
    // The software updates and What's New (AppUpdates.cpp).
    InstalledUpdates m_updates;
    std::unique_ptr<FeedbackWindowController> m_feedback;
};

} // namespace qb
