#include "app/AppState.h"
#include "platform/base/WorkPools.h"

#include "app/AppAssistant.h"
#include "app/AppCalendar.h"
#include "app/AppContacts.h"
#include "app/AppPalettes.h"
#include "ui/later/LaterTimeSheet.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "ai/ReplySuggestions.h"
#include "app/AppCompose.h"
#include "app/AppInstall.h"
#include "app/AppFocusHandBack.h"
#include "app/AppFrameShell.h"
#include "app/AppReading.h"
#include "app/Links.h"
#include "app/StoreLink.h"
#include "platform/base/StartTask.h"
#include "app/crash/CrashTrail.h"
#include "app/crash/HangWatch.h"
#include "app/AppOrganizer.h"
#include "organizer/MessageReminders.h"
#include "organizer/Organizer.h"
#include "ui/organizer/OrganizerViews.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationServer.h"
#include "system/NewMailAlerts.h"
#include "platform/desktop/LauncherEntry.h"
#include "system/SystemMailNotifier.h"
#include "notch/NotchAlerts.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "mail/store/AccountSessions.h"
#include "notch/NotchRecords.h"
#include "mail/store/FolderSyncState.h"
#include "mail/codes/LoginCodeArrival.h"
#include "ui/kit/Palette.h"
#include "ui/notch/DesktopNotes.h"
#include "core/AppLock.h"
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/text/ReadingChoices.h"
#include "mail/database/MailCache.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/StoreDirectory.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/gmail/GmailSession.h"
#include "mail/graph/GraphSession.h"
#include "mail/imap/ImapMailSession.h"
#include "mail/service/ImapMailService.h"
#include "mail/compose/AppIdentity.h"
#include "mail/store/MailStore.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "mail/store/MessageActions.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/MailboxRefresh.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "sync/AppSyncSource.h"
#include "sync/SyncEngine.h"
#include "ui/sync/PhoneTransferWindow.h"
#include "telemetry/ErrorReports.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/accounts/AccountsViews.h"
#include "ui/labels/LabelMenus.h"
#include "ui/list/ListViews.h"
#include "ui/workspaces/WaitingNotice.h"
#include "ui/list/MessageListRows.h"
#include "ui/reading/MessageWindows.h"
#include "ui/window/ViewMakers.h"
#include "ui/screenshots/ScreenshotWindows.h"
#include "ui/voice/VoiceHUD.h"
#include "voice/VoiceDictation.h"
#include "ui/reading/ReadingViews.h"
#include "ui/sidebar/SidebarViews.h"
#include "ui/feedback/FeedbackWindow.h"
#include "ui/updates/UpdateDialogs.h"
#include "ui/updates/UpdateManager.h"
#include "ui/updates/UpdateSignal.h"
#include "ui/updates/WhatsNew.h"
#include "ui/window/FrameViews.h"
#include "ui/window/RegisteredViews.h"
#include "ui/window/LockCover.h"
#include "ui/window/MailWindow.h"
#include "ui/window/FrameCounts.h"
#include "ui/window/MainFrame.h"
#include "ui/window/ShortcutDispatcher.h"

#include <QPointer>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTimer>
#include <QWindow>

namespace qb {

namespace {

// The snooze sheet picks its time on the later-time sheet.
bool presentSnoozeSheet(QWidget *window, std::function<void(const SheetResult &)> &done)
{
    auto result = std::make_shared<SheetResult>();
    auto *later = new LaterTimeSheet(QObject::tr("Snooze Until"), QObject::tr("Snooze"),
                                     [result](Date when) { result->snoozeUntil = when; }, window);
    later->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(later, &QDialog::finished, later, [done, result] {
        if (done)
            done(*result);
    });
    later->open();
    return true;
}

} // namespace

AppState::AppState(Environment env, QObject *parent) : QObject(parent), WindowCommands(this)
{
    Q_ASSERT(env.defaults);
    // Before the mail is read on lowered threads: the pools that work at
    // the window's priority start their threads here, at its nice.
    keepUnloweredThreads();
    // The services first: everything below reads them. The mail store is
    // theirs, restored from the mail database once the event loop runs.
    AppServices::Environment services{env.config, env.defaults, std::move(env.secrets), std::move(env.http),
                                      std::move(env.makeMailCache), env.analytics, env.updater};
    services.ownerCheck = std::move(env.ownerCheck);
    services.makeAddressBook = std::move(env.makeAddressBook);
    services.isInFront = std::move(env.isInFront);
    m_services = std::make_unique<AppServices>(std::move(services));
    m_store = m_services->store.get();
    m_storeLink = m_services->storeLink.get();
    m_libraryMail = LibraryMail(m_store);
    m_mainWindowMaker = std::move(env.mainWindow);

    // Opening at login is the desktop integration's (DesktopIntegration.cpp).
    // Navigation state: the mail screen, no palette, no editor. Leaving the
    // mail screen clears the selection before the screen's change is told.
    WindowNavigation *nav = m_navigation.get();
    connect(nav, &WindowNavigation::screenChanged, this, [this] {
        if (m_navigation->screen() != Screen::mail && m_store)
            m_store->listState().setSelection({});
    });
    // Made below, in order: the notifier, the top panel and the new-mail
    // alerts with the notifications, the message windows after the frame's
    // undo, then the parts, each by its install (AppInstall.h); the outside
    // agents' approvals start at launch (AppApprovals.cpp). The compose
    // windows start empty.
    m_graphConsentRelay.onMissing = nullptr;
    // The makers of the views the parts show in one another's, filled as the parts are installed.
    m_viewMakers = std::make_shared<ViewMakers>();
    // What every message view shares for the run, before any is made.
    m_viewMakers->reading = m_services->reading->services();
    // Appearance: light until the launch hands it the preferences.
    if (!env.desktopAppearance) {
        m_ownDesktopAppearance = std::make_unique<PortalDesktopAppearance>();
        env.desktopAppearance = m_ownDesktopAppearance.get();
    }
    m_appearance = new AppearanceController(env.desktopAppearance, this);
    // The focus hand-back, desktop notes, dictation and the launcher entry
    // (after the frame) are made below; the feedback window when first
    // opened, the phone-transfer window with sync (AppSync.cpp). The
    // settings pane: "general". No surfaces, no composer, counters at 0.

    m_recordsCrashes = env.recordsCrashes;

    // The mail service's hooks into this state.
    QPointer<AppState> weak(this);
    m_services->mailService->secretRotated = [weak](const QString &accountID, const QString &secret) {
        // Called from the sessions' code: the write runs later, on the GUI thread.
        QMetaObject::invokeMethod(qApp, [weak, accountID, secret] {
            if (weak)
                weak->onSecretRotated(accountID, secret);
        }, Qt::QueuedConnection);
    };
    PreferencesStore *preferences = m_services->preferences.get();
    GraphConsentRelay *relay = &m_graphConsentRelay;
    m_services->mailService->graphConsentMissing = [weak, relay](const QString &accountID) {
        QMetaObject::invokeMethod(qApp, [weak, relay, accountID] {
            if (weak && relay->onMissing)
                relay->onMissing(accountID);
        }, Qt::QueuedConnection);
    };
    // The top panel, the new-mail alerts and the clicks on their
    // notifications are wired with the parts below (AppNotch.cpp).
    installFocusHandBack(this, m_services->isInFront);
    setStoreLinks(m_storeLink, m_storeLink);
    QTimer::singleShot(0, m_storeLink, [link = m_storeLink] { startTask(link->restore()); });

    // The sync source and engine come with the other parts below
    // (AppSync.cpp), the assistant after the calendar its tools read
    // (AppAssistant.cpp).

    // The hooks, in their order. A draft given back (an undone or refused
    // send) opens in a composer that counts as unsaved.
    m_store->hooks().reopenDraft = [weak](const Draft &draft) {
        if (!weak)
            return;
        // With no composer to open it in, the store's notice (why the send
        // failed) stays in view rather than a notice about composers.
        if (!weak->m_makeInlineComposer && !weak->m_openComposeWindow) {
            qCWarning(lcApp) << "app: a draft was given back, but there is no composer to open it in";
            return;
        }
        weak->compose(draft, true);
    };
    m_store->hooks().undoSendSetting = [preferences] { return int(preferences->undoSendSeconds()); };
    m_store->hooks().archivesRepliedOnSend = [preferences] {
        return preferences->sendButton() == SendButtonChoice::sendAndArchive;
    };
    m_writesReply = [weak, preferences](MailMessage message) {
        auto isOn = [preferences] { return preferences->usesAI(); };
        auto instructions = [weak] { return weak ? weak->aiInstructions() : QString(); };
        AIStreamer stream;
        if (weak)
            stream = [service = weak->m_services->aiService](const AIRequest &request) { return service->stream(request); };
        return ReplyDrafting::writeReply(QPointer<QObject>(weak.data()), std::move(isOn), std::move(instructions),
                                         std::move(stream), std::move(message));
    };
    m_store->hooks().writesReply = m_writesReply;
    // The assistant's hooks are its own (AppAssistant.cpp). The send-later
    // client comes with the maker's device sign-in; until then scheduled
    // mail waits on this computer.
    m_graphConsentRelay.onMissing = [weak](const QString &accountID) {
        if (weak)
            weak->askGraphConsent(accountID);
    };

    // The labels' menu items and the workspaces' notice under the user's own
    // messages, which the list, the sidebar and the reading pane show over
    // the one store, as the libraries are handed it.
    const LabelMail labels = m_libraryMail.labels;
    m_viewMakers->labelItems = [labels](QMenu *menu, const QStringList &ids) { addLabelItems(menu, labels, ids); };
    m_viewMakers->waitingNotice = [workspaces = m_libraryMail.workspaces](const QString &messageID) -> QWidget * {
        return new WaitingNotice(workspaces, messageID);
    };

    // The main window frame over the store and this state.
    m_quickReplyHooks = std::make_shared<QuickReplyHooks>();
    m_messageWindows = std::make_unique<MessageWindows>(*m_store, m_viewMakers);
    // The frame's views: the interface libraries' first; the parts below add
    // their own as they are installed, and the state's come last.
    if (!env.views) {
        m_views = std::make_unique<RegisteredViews>();
        MailStore *store = m_store;
        addSidebarViews(*m_views, store);
        ListViewHooks listHooks;
        listHooks.openWindow = [this](const QStringList &ids) { m_messageWindows->open(ids); };
        listHooks.answerSurvey = [this] { presentSurvey(); };
        listHooks.labelItems = m_viewMakers->labelItems;
        listHooks.compose = [this](const Draft &draft, bool startsUnsaved) { compose(draft, startsUnsaved); };
        addListViews(*m_views, store, std::move(listHooks));
        // The toolbar's and the menu bar's label menus.
        m_views->setLabelMenu([labels](QMenu *menu, const QStringList &ids, FrameContext &) {
            addLabelItems(menu, labels, ids);
        });
        addAccountsViews(*m_views, m_libraryMail.accounts, accountSheetConfig(m_services->config));
        addReadingViews(*m_views, store, m_viewMakers);
    }

    // The parts, in their order: the updates (the menus, the settings and
    // the frame's shell read them), usage data and reports, the top panel,
    // the tracker (routed as new mail is), the desktop notes, the organiser
    // (its notes pinned there, a page's text kept in it), the contacts'
    // pictures, the reading side, the quick reply, dictation and the
    // screenshot windows, the composers, sync (the settings window's sync
    // pane reads its engine), the settings window, the calendar, the
    // assistant (its tools read the calendar), the palettes and the sounds;
    // the workspace tabs once the frame is made.
    const AppInstall in{*this,         *m_navigation, *this,           *m_services,   m_libraryMail, m_views.get(),
                        *m_viewMakers, m_viewMakers,  m_quickReplyHooks, *m_appearance};
    m_updates = installUpdates(in);
    installTelemetry(in);
    installNotch(in, {*m_services->notch, *m_services->newMailAlerts, *m_services->systemNotifier});
    installTracking(in, *m_services->notificationCenter, *m_services->newMailAlerts);
    m_desktopNotes = installDesktopNotes(in);
    m_organizer = installOrganizer(in, *m_services->notificationCenter, m_desktopNotes.get(), env.makeReminderStore);
    installContacts(in);
    AppReading::install(in, *m_organizer);
    installQuickReply(in);
    m_voice = installVoiceAndScreenshots(in);
    {
        InstalledComposers composers = installComposers(in, *this, *m_voice.dictation);
        setComposeWindowOpener(std::move(composers.openWindow));
        setInlineComposerMaker(std::move(composers.makeInline));
    }
    m_sync = installSync(in);
    setSettingsWindowOpener(installSettingsWindow(in, *m_updates.manager, m_sync.engine.get()));
    m_calendar = installCalendar(in);
    m_assistant = installAssistant(in, *this, *m_calendar);
    installPalettes(in, *m_messageWindows);

    // The state's own views: the first run, the snooze sheet and the
    // screens besides mail.
    if (m_views) {
        using Slot = FrameViews::Slot;
        m_views->addView(Slot::onboarding, std::nullopt, [this](FrameContext &, QWidget *parent) { return makeOnboarding(parent); });
        for (const qb::Screen screen : {qb::Screen::calendar, qb::Screen::contacts, qb::Screen::notes, qb::Screen::templates})
            m_views->addScreen(screen);
        m_views->addSheet(FrameSheet::Kind::snooze, [](const FrameSheet &, FrameContext &, QWidget *window,
                                                       std::function<void(const SheetResult &)> &done) {
            return presentSnoozeSheet(window, done);
        });
    }
    m_frameShell = std::make_unique<AppFrameShell>(AppFrameShell::Parts{*this, *this, *this, *m_navigation, *m_services, *m_calendar,
                                                                        *m_organizer, *m_updates.manager, *m_voice.screenshots});
    MainFrame::Parts parts;
    parts.store = m_store;
    parts.storeSignals = &m_store->storeSignals();
    parts.directory = &m_store->directory();
    parts.shell = m_frameShell.get();
    parts.preferences = m_services->preferences.get();
    parts.defaults = m_services->defaults;
    parts.appearance = m_appearance;
    parts.lock = m_services->lock.get();
    parts.passwordPrompt = m_services->passwordPrompt.get();
    parts.http = m_services->http.get();
    parts.siteHost = m_services->config.siteHost;
    parts.views = env.views ? env.views : m_views.get();
    m_frame = std::make_unique<MainFrame>(parts);
    m_frame->shortcuts().openQuillAI = [this] { showQuillAI(); };
    m_frame->shortcuts().undoSendInComposer = [this](QWidget *window) {
        return undoSendInComposeWindow(*this, m_libraryMail.compose, window);
    };
    m_frame->context().makeUpdateSign = [](QWidget *parent) { return new UpdateSignal(parent); };
    m_frame->context().labelColorMenu = [labels](QMenu *menu, const MailFolder &folder) {
        addGmailLabelColorMenu(menu, labels, folder);
    };
    installWorkspaceTabs(in, *m_frame, *m_updates.manager, *m_messageWindows);
    m_launcherEntry = installLauncherCount(in, *m_frame);
}

AppState::~AppState()
{
    // The transfer window reads the store; the engine reads the source,
    // which reads the store, the settings and the organiser.
    m_phoneTransfer.reset();
    m_sync.engine.reset();
    m_sync.source.reset();
    qDeleteAll(m_surfaces);
    m_surfaces.clear();
    // The frame reads the store, its adapters and the lock to the end.
    m_frame.reset();
    // The shell acts through the screenshot windows and the parts below.
    m_frameShell.reset();
    m_voice.screenshots.reset();
    m_messageWindows.reset();
    // The assistant's tools reach the calendar, the organiser's notes and the services.
    m_assistant.reset();
    // The organiser's hooks reach the desktop notes, and theirs its views.
    m_organizer.reset();
    m_desktopNotes.reset();
    m_launcherEntry.reset();
    setStoreLinks(nullptr, nullptr);
    m_calendar.reset();
    // What reads the services to its end goes before them; the services go
    // last, the store and its link among the first of them.
    m_feedback.reset();
    m_updates.whatsNew.reset();
    m_updates.manager.reset();
    m_updates.dialogs.reset();
    m_hangWatch.reset();
    m_voice.dictation.reset();
    m_voice.hud.reset();
    m_views.reset();
    m_store = nullptr;
    m_storeLink = nullptr;
    m_services.reset();
}

void AppState::onSecretRotated(const QString &accountID, const QString &secret)
{
    auto secrets = m_services->secrets;
    QPointer<AppState> weak(this);
    startTask([](std::shared_ptr<SecretStore> secrets, QPointer<AppState> weak, QString accountID,
                 QString secret) -> QCoro::Task<void> {
        try {
            co_await secrets->write(secret, SecretStore::accountPasswordName(accountID));
        } catch (const std::exception &e) {
            // The new sign-in would be gone at the next start: the user must know now.
            qCWarning(lcApp) << "app: the renewed sign-in of an account could not be stored:" << e.what();
            if (weak && weak->m_store) {
                const QString text = QCoreApplication::translate(
                    "AppState", "The renewed sign-in couldn't be saved in the keyring, so you'll be asked to sign in "
                                "again after a restart. Unlock the keyring or sign in again in Settings → Accounts.");
                // The account's error line, named by its address.
                const auto account = weak->m_store->directory().account(accountID);
                weak->m_store->notices().setError(account ? account->address + QStringLiteral(": ") + text : text,
                                                  store::ErrorKind::problem);
            }
        }
    }(std::move(secrets), weak, accountID, secret));
}

QString AppState::aiInstructions() const
{
    return m_services->aiSettings->instructions();
}

QList<MailAccount> AppState::accounts() const
{
    // None once the store went, late in the state's end.
    return m_store ? m_store->directory().accounts() : QList<MailAccount>();
}

static_assert(int(AppState::NoticeKind::failed) == int(store::Notice::Kind::failed)
              && int(AppState::NoticeKind::info) == int(store::Notice::Kind::info)
              && int(AppState::NoticeKind::done) == int(store::Notice::Kind::done));

void AppState::storeCameBack()
{
    m_store->inboxWatches().comeBack();
    m_store->loadTrouble().clear();
}

void AppState::showNotice(const QString &text, NoticeKind kind, std::chrono::milliseconds duration)
{
    if (!m_store)
        return;
    store::Notice notice;
    notice.text = text;
    notice.kind = store::Notice::Kind(int(kind));
    notice.duration = double(duration.count()) / 1000.0;
    m_store->notices().setNotice(notice);
}

void AppState::askGraphConsent(const QString &accountID)
{
    if (m_graphConsentNoted.contains(accountID))
        return;
    const std::optional<MailAccount> account = m_store->directory().account(accountID);
    if (!account)
        return;
    m_graphConsentNoted.insert(accountID);
    showNotice(QCoreApplication::translate("AppState",
                                           "Sign in again to %1 (Settings → Accounts) for Microsoft's faster connection.")
                   .arg(account->name),
               NoticeKind::info, std::chrono::seconds(8));
}

} // namespace qb
