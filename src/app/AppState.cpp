#include "app/AppState.h"
#include "platform/base/WorkPools.h"

#include "ai/assistant/QuillAISession.h"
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
#include "system/Feedback.h"
#include "system/NewMailAlerts.h"
#include "platform/desktop/LauncherEntry.h"
#include "system/SystemMailNotifier.h"
#include "notch/NotchAlerts.h"
#include "ui/quickreply/QuickReply.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/HeldReplies.h"
#include "notch/NotchRecords.h"
#include "mail/store/FolderArrival.h"
#include "mail/store/FolderSyncState.h"
#include "mail/codes/LoginCodeArrival.h"
#include "ui/kit/Palette.h"
#include "ui/notch/DesktopNotes.h"
#include "core/AppLock.h"
#include "core/AppearanceController.h"
#include "core/FinishedWithin.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/gmail/GmailSession.h"
#include "mail/graph/GraphSession.h"
#include "mail/imap/ImapMailSession.h"
#include "mail/service/ImapMailService.h"
#include "mail/compose/AppIdentity.h"
#include "mail/store/MailStore.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/ReadState.h"
#include "mail/store/MessageActions.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/MailboxRefresh.h"
#include "platform/addressbook/AddressBook.h"
#include "ui/quickreply/QuickReplyModel.h"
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

// Observed fields tell their observers only of a real change.
template<typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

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

// ---- navigation state ----

void AppState::showScreen(Screen screen)
{
    if (screen == m_navigation->screen())
        return;
    // A screen without views of its own would show an empty column.
    const FrameViews *views = m_frame ? m_frame->context().views : nullptr;
    if (views && !views->buildsScreen(screen)) {
        const char *names[] = {QT_TRANSLATE_NOOP("AppState", "The Mail screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Contacts screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Notes screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Templates screen"),
                               QT_TRANSLATE_NOOP("AppState", "The Calendar screen")};
        tellNotAvailable(QCoreApplication::translate("AppState", names[int(screen)]));
        return;
    }
    m_navigation->setScreen(screen);
}

void AppState::setComposing(Composer *composer)
{
    if (composer == m_composing)
        return;
    m_composing = composer;
    emit composingChanged();
}

QList<Composer *> AppState::composeWindows() const
{
    QList<Composer *> list;
    for (const auto &c : m_composeWindows)
        if (c)
            list.append(c);
    return list;
}

void AppState::whenComposingChanged(QObject *context, std::function<void()> changed)
{
    connect(this, &AppState::composingChanged, context, std::move(changed));
}

void AppState::backToAssistant()
{
    const std::optional<QUuid> card = m_composerFromQuillAI;
    Composer *composer = m_composing;
    if (!card || !composer)
        return;
    const Draft draft = composer->draft();
    // Back to the card, not discarded: the card takes the draft as it stands.
    m_composerFromQuillAI.reset();
    closeInlineComposer(false);
    if (QuillAISession *session = m_assistant->session())
        session->emailReturned(*card, draft);
    showQuillAI();
}

void AppState::composeForAssistant(const Draft &draft, const QUuid &card)
{
    compose(draft, true);
    m_composerFromQuillAI = card;
}

void AppState::addComposeWindow(Composer *composer)
{
    m_composeWindows.append(composer);
}

QList<Composer *> AppState::openComposers() const
{
    auto list = composeWindows();
    if (m_composing)
        list.append(m_composing);
    return list;
}

// ---- actions ----

void AppState::showMainWindow()
{
    if (!m_surfaces.isEmpty())
        return;
    // The environment's window, else the placeholder, in place of the frame's.
    const auto made = [this]() -> QWidget * {
        if (QWidget *window = m_mainWindowMaker(*this))
            return window;
        return makePlaceholderMainWindow(config().name);
    };
    auto *surface = m_mainWindowMaker ? new MainWindowSurface(QStringLiteral("Window"), this, made)
                                      : new MainWindowSurface(QStringLiteral("Window"), this, m_frame.get());
    connect(surface, &MainWindowSurface::windowMade, this, &AppState::mainWindowMade);
    m_surfaces.append(surface);
    surface->present();
}

void AppState::startFrame()
{
    m_frame->start();
}

void AppState::stopFrame()
{
    m_frame->stop();
}

void AppState::quit()
{
    if (m_quit)
        m_quit();
}

QWidget *AppState::mainWindow() const
{
    return m_frame ? static_cast<QWidget *>(m_frame->mainWindow()) : nullptr;
}

void AppState::whenMainWindowMade(QObject *context, std::function<void(QWidget *window)> made)
{
    connect(this, &AppState::mainWindowMade, context, std::move(made));
}

void AppState::presentMainWindow()
{
    if (!m_surfaces.isEmpty())
        m_surfaces.first()->present();
}

void AppState::closeAllSurfaces()
{
    for (auto *s : std::as_const(m_surfaces)) {
        s->close();
        delete s;
    }
    m_surfaces.clear();
}

bool AppState::entryGate(bool hasItems) const
{
    return m_services->preferences->hasCompletedOnboarding() && hasItems;
}

bool AppState::hasPalette(FrameViews::Palette palette) const
{
    const FrameViews *views = m_frame->context().views;
    return views && views->presentsPalette(palette);
}

void AppState::tellNotAvailable(const QString &what)
{
    qCInfo(lcApp).noquote() << QStringLiteral("app: %1 isn't available yet").arg(what);
    presentMainWindow();
    showNotice(QCoreApplication::translate("AppState", "%1 isn't available yet").arg(what), NoticeKind::failed);
}

void AppState::goToAllInboxes()
{
    if (accounts().isEmpty())
        return;
    presentMainWindow();
    showScreen(Screen::mail);
    m_store->listState().openFirstInAllInboxes();
}

void AppState::toggleSearchPalette()
{
    if (!entryGate(!accounts().isEmpty()))
        return;
    if (!hasPalette(FrameViews::Palette::search)) {
        // Nothing would show: the message commands would stay blocked by a palette nobody sees.
        tellNotAvailable(QCoreApplication::translate("AppState", "Search Everywhere"));
        return;
    }
    presentMainWindow();
    m_navigation->setShowsSearchPalette(true);
    trackUsage(QStringLiteral("command_palette"));
}

void AppState::openCommandPalette()
{
    if (!hasPalette(FrameViews::Palette::search)) {
        if (entryGate(!accounts().isEmpty()))
            tellNotAvailable(QCoreApplication::translate("AppState", "The command palette"));
        return;
    }
    m_navigation->setPaletteOpensCommands(true);
    if (m_navigation->showsSearchPalette())
        m_navigation->setShowsSearchPalette(false);
    // The palette must see itself close before it opens again.
    QPointer<AppState> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (weak)
            weak->toggleSearchPalette();
    });
}

void AppState::openMovePalette(const QStringList &ids)
{
    if (!entryGate(!ids.isEmpty()) || m_navigation->showsSearchPalette())
        return;
    if (!hasPalette(FrameViews::Palette::move)) {
        tellNotAvailable(QCoreApplication::translate("AppState", "Moving to a folder"));
        return;
    }
    presentMainWindow();
    m_navigation->setMovePaletteMessages(ids);
}

void AppState::openLabelPalette()
{
    const QSet<QString> selection = m_store->listState().selection();
    if (!entryGate(!selection.isEmpty()) || m_navigation->showsSearchPalette() || m_navigation->movePaletteMessages())
        return;
    if (!hasPalette(FrameViews::Palette::label)) {
        tellNotAvailable(QCoreApplication::translate("AppState", "Labelling"));
        return;
    }
    presentMainWindow();
    m_navigation->setLabelPaletteMessages(QStringList(selection.cbegin(), selection.cend()));
}

void AppState::editSidebar()
{
    if (!entryGate(!accounts().isEmpty()))
        return;
    presentMainWindow();
    m_navigation->setEditsSidebar(true);
}

void AppState::editWorkspace(const WorkspaceEditing &editing)
{
    if (!entryGate(!accounts().isEmpty()))
        return;
    presentMainWindow();
    m_navigation->setWorkspaceEditing(editing);
}

void AppState::showQuillAI()
{
    if (!m_services->preferences->usesAI())
        return;
    presentMainWindow();
    showScreen(Screen::mail);
    closeInlineComposer(true);
    m_store->listState().setSelection({});
    m_assistant->show();
}

void AppState::showActivity()
{
    presentMainWindow();
    showScreen(Screen::mail);
    m_navigation->requestActivity();
}

void AppState::openSettings(const QString &tab)
{
    m_navigation->setSettingsTab(tab);
    m_navigation->requestSettings();
    if (m_openSettingsWindow)
        m_openSettingsWindow();
    else
        tellNotAvailable(QCoreApplication::translate("AppState", "Settings"));
}

void AppState::openFeedback()
{
    // A build without the maker's service takes feedback as a mail to the
    // support address; with neither (or no account to send from) there is
    // no way to reach the maker.
    if (m_services->config.siteHost.isEmpty()) {
        if (m_services->config.supportEmail.isEmpty() || accounts().isEmpty()) {
            tellNotAvailable(QCoreApplication::translate("AppState", "Sending feedback"));
            return;
        }
        composeFeedback(*m_services, *this);
        return;
    }
    if (!m_feedback) {
        const FeedbackSender sender{m_services->config.name, m_services->config.version, m_services->config.build, m_services->config.siteHost};
        std::shared_ptr<HTTPClient> http = m_services->http;
        m_feedback = std::make_unique<FeedbackWindowController>(
            // Not a coroutine itself: the request keeps its own copies, so a
            // window dropped mid-send leaves nothing dangling.
            [sender, http](QString message, QString email) {
                return postFeedback(std::move(message), std::move(email), sender, *http);
            });
    }
    m_feedback->show();
}

Composer *AppState::composerHolding(const Draft &draft) const
{
    if (!draft.savedAs)
        return nullptr;
    for (Composer *c : openComposers())
        if (!c->isSent() && isSameCopy(c->draft().savedAs, draft.savedAs))
            return c;
    return nullptr;
}

void AppState::bringForward(Composer *composer, bool withKeyboard)
{
    if (composer == m_composing) {
        presentMainWindow();
        return;
    }
    // A compose window's composer is its window's child.
    auto *window = qobject_cast<QWidget *>(composer->parent());
    if (!window)
        return;
    window = window->window();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    if (withKeyboard)
        window->activateWindow();
}

void AppState::compose(const Draft &draft, bool startsUnsaved)
{
    // One draft, one composer: the one already holding it comes forward.
    if (Composer *open = composerHolding(draft)) {
        bringForward(open, true);
        return;
    }
    if (m_services->preferences->composesInWindow()) {
        openComposeWindow(draft, startsUnsaved);
        return;
    }
    // A reply begun in a message window never replaces the main window's content.
    QWidget *key = QApplication::activeWindow();
    if (key && key->inherits("qb::MailWindow") && key->objectName() != QLatin1String("MainWindow")) {
        openComposeWindow(draft, startsUnsaved);
        return;
    }
    // The calendar screen has no detail column: an inline composer would go
    // unseen there (an invitation to the guests among them), and be dropped
    // untouched as soon as the screen changes.
    if (m_navigation->screen() == Screen::calendar) {
        openComposeWindow(draft, startsUnsaved);
        return;
    }
    closeInlineComposer(true);
    presentMainWindow();
    if (!m_makeInlineComposer) {
        tellNotAvailable(QCoreApplication::translate("AppState", "Writing mail"));
        return;
    }
    Composer *composer = m_makeInlineComposer(draft, startsUnsaved);
    if (!composer)
        return;
    composer->setParent(this);
    setComposing(composer);
}

void AppState::popOutComposer()
{
    if (!m_composing)
        return;
    QPointer<Composer> model = m_composing;
    setComposing(nullptr);
    openComposeWindow(model->draft(), model->needsSaving());
    if (model->parent() == this)
        model->deleteLater();
}

void AppState::closeInlineComposer(bool save)
{
    if (!m_composing)
        return;
    QPointer<Composer> model = m_composing;
    setComposing(nullptr);
    // The assistant's card follows what became of its mail here.
    if (const std::optional<QUuid> card = std::exchange(m_composerFromQuillAI, std::nullopt))
        if (QuillAISession *session = m_assistant ? m_assistant->session() : nullptr) {
            using Stage = QuillAISession::Email::Stage;
            if (model->isSending())
                session->emailLeftComposer(*card, Stage::sent);
            else if (!save)
                session->emailLeftComposer(*card, Stage::discarded);
            else if (model->needsSaving())
                session->emailLeftComposer(*card, Stage::saved);
            else
                session->emailReturned(*card, model->draft());
        }
    const bool owned = model->parent() == this;
    if (!save || !model->needsSaving() || model->isSending()) {
        if (owned)
            model->deleteLater();
        return;
    }
    const auto list = accounts();
    if (model->draft().accountID.isEmpty() && !list.isEmpty())
        model->setDraftAccount(list.first().id);
    auto saveAndForget = [](QPointer<AppState> self, QPointer<Composer> model, bool owned) -> QCoro::Task<void> {
        if (self)
            co_await self->saveInlineDraft(model);
        if (owned && model)
            model->deleteLater();
    };
    startTask(saveAndForget(this, model, owned));
}

std::optional<QString> AppState::selectedDraftID() const
{
    if (m_services->preferences->composesInWindow())
        return std::nullopt;
    const QSet<QString> selection = m_store->listState().selection();
    if (selection.isEmpty())
        return std::nullopt;
    std::optional<MailMessage> newest;
    QSet<MailFolder::Role> roles;
    for (const auto &id : selection) {
        const auto message = m_store->message(id);
        if (!message)
            continue;
        if (const auto folder = m_store->directory().folder((*message)->folderID))
            roles.insert(folder->role);
        if (!newest || (*newest)->date < (*message)->date)
            newest = message;
    }
    // One conversation: its copies in other accounts count as its members.
    if (roles != QSet<MailFolder::Role>{MailFolder::Role::drafts}
        || m_store->reads().expandToConversations(QStringList(selection.cbegin(), selection.cend())).size() != 1)
        return std::nullopt;
    return newest ? std::optional<QString>((*newest)->id()) : std::nullopt;
}

bool AppState::opensSelectedDraft() const
{
    if (m_composing)
        return false;
    const auto id = selectedDraftID();
    return id && id != m_openedDraft;
}

void AppState::whenOpenedDraftChanged(QObject *context, std::function<void()> changed)
{
    connect(this, &AppState::openedDraftChanged, context, std::move(changed));
}

void AppState::openSelectedDraft()
{
    const auto id = selectedDraftID();
    if (!id || id == m_openedDraft)
        return;
    startTask(openDraft(*id));
}

QCoro::Task<void> AppState::openDraft(QString id)
{
    QPointer<AppState> self(this);
    QPointer<MailStore> store = m_store;
    const auto draft = co_await store->drafting().draftFromMessage(id);
    if (!self)
        co_return;
    // The user may have moved on while the draft loaded.
    if (draft && self->m_store->listState().selection().contains(id) && !self->m_composing) {
        // Held by a window already: it shows, and the keyboard stays in the list.
        if (Composer *open = self->composerHolding(*draft))
            self->bringForward(open, false);
        else
            self->compose(*draft, false);
    }
    if (assignChanged(self->m_openedDraft, std::optional<QString>(id)))
        emit self->openedDraftChanged();
}

void AppState::openComposeWindow(const Draft &draft, bool startsUnsaved)
{
    if (m_openComposeWindow)
        m_openComposeWindow(draft, startsUnsaved);
    else
        tellNotAvailable(QCoreApplication::translate("AppState", "Writing mail"));
}

QCoro::Task<void> AppState::saveInlineDraft(QPointer<Composer> composer)
{
    if (!composer)
        co_return;
    QPointer<AppState> self(this);
    const bool saved = co_await composer->save();
    if (saved && self)
        self->showNotice(QCoreApplication::translate("AppState", "Saved to Drafts"), NoticeKind::done);
}

QCoro::Task<void> AppState::saveComposers(QList<QPointer<Composer>> composers)
{
    QPointer<AppState> self(this);
    for (const auto &composer : composers) {
        if (!composer || !composer->needsSaving())
            continue;
        if (composer->draft().accountID.isEmpty() && self) {
            const auto list = self->accounts();
            if (!list.isEmpty())
                composer->setDraftAccount(list.first().id);
        }
        QPointer<Composer> current = composer;
        co_await current->save();
    }
}

QStringList AppState::keepQuickReplies()
{
    // Gathered first: a reply's disappearing may delete widgets the list
    // of all widgets still names.
    QList<QPointer<QuickReply>> replies;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *reply = qobject_cast<QuickReply *>(w))
            replies.append(reply);
    QStringList ids;
    for (const QPointer<QuickReply> &reply : replies) {
        QuickReplyModel *model = reply ? reply->model() : nullptr;
        if (!model || (model->content().text.trimmed().isEmpty() && model->attachments().isEmpty()))
            continue;
        model->disappear();
        ids.append(model->message().id());
    }
    return ids;
}

QCoro::Task<void> AppState::quickRepliesKept(QStringList messageIDs)
{
    QPointer<AppState> self(this);
    QVariantList folders;
    for (const QString &id : messageIDs) {
        if (!self || !self->m_store)
            co_return;
        co_await self->m_store->heldReplies().kept(id);
        if (!self || !self->m_store)
            co_return;
        const auto held = self->m_store->heldReplies().held(id);
        if (!held || !held->saved || !held->saved->savedAs || keptReference(held->saved->savedAs))
            continue;
        const QString folder = held->saved->savedAs->folderID;
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (!folders.isEmpty())
        m_services->defaults->set(QString::fromLatin1(quickReplyDraftsKey), folders);
}

QCoro::Task<void> AppState::listKeptReplyDrafts()
{
    const QString key = QString::fromLatin1(quickReplyDraftsKey);
    const QVariant stored = m_services->defaults->object(key);
    if (stored.typeId() != QMetaType::QVariantList)
        co_return;
    QStringList folders;
    for (const QVariant &item : stored.toList())
        if (item.typeId() == QMetaType::QString && !folders.contains(item.toString()))
            folders.append(item.toString());
    QPointer<AppState> self(this);
    for (const QString &folder : std::as_const(folders)) {
        // However late its account signs in: the reminder stays until then.
        QPointer<MailStore> store = self->m_store;
        const bool arrived = co_await FolderArrival::wait(store->storeSignals(), store->directory(), folder,
                                                          FolderArrival::Needs::session);
        if (!self || !store)
            co_return;
        if (!arrived)
            continue;
        co_await store->folderListing().reload(folder, true, true);
        if (!self || !store)
            co_return;
    }
    self->m_services->defaults->remove(key);
}

QCoro::Task<void> AppState::keepOpenComposers(std::chrono::milliseconds limit)
{
    QList<QPointer<Composer>> kept;
    for (auto *c : openComposers())
        if (!c->isSent() && !c->isSending())
            kept.append(c);
    if (kept.isEmpty())
        co_return;
    // First, before any network: every unsaved draft goes to the device, so a
    // slow server can't cost the user what they typed.
    for (const auto &c : std::as_const(kept)) {
        if (c && c->needsSaving() && !c->keepOnDevice())
            qCWarning(lcApp) << "quit: an open draft could not be kept on this device";
    }
    QPointer<AppState> self(this);
    auto saving = [self, kept]() -> QCoro::Task<void> {
        if (self)
            co_await self->saveComposers(kept);
    };
    co_await finishedWithin(limit, std::move(saving));
    if (!self)
        co_return;
    QVariantList entries;
    for (const auto &c : std::as_const(kept)) {
        if (!c)
            continue;
        const Draft draft = c->draft();
        const auto &saved = draft.savedAs;
        if (saved && saved->uid)
            entries.append(QVariantMap{{QStringLiteral("folder"), saved->folderID},
                                       {QStringLiteral("uid"), qint64(*saved->uid)}});
        else if (const auto onDevice = keptReference(draft.savedAs))
            // No server copy yet: the copy kept on this device reopens it.
            entries.append(QVariantMap{{QStringLiteral("kept"), onDevice->toString(QUuid::WithoutBraces)}});
    }
    self->m_services->defaults->set(QString::fromLatin1(draftsToReopenKey), entries);
}

std::optional<QList<AppState::ReopenEntry>> AppState::readDraftsToReopen(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const auto list = stored.toList();
    if (list.isEmpty())
        return std::nullopt;
    QList<ReopenEntry> entries;
    for (const auto &item : list) {
        if (item.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const auto map = item.toMap();
        if (const auto kept = map.value(QStringLiteral("kept")); kept.typeId() == QMetaType::QString) {
            const QUuid id(kept.toString());
            if (!id.isNull())
                entries.append(ReopenEntry{QString(), 0, id});
            continue;
        }
        const auto folder = map.value(QStringLiteral("folder"));
        const auto uid = map.value(QStringLiteral("uid"));
        if (folder.typeId() != QMetaType::QString || uid.typeId() != QMetaType::LongLong)
            continue;
        const qint64 number = uid.toLongLong();
        if (number < 0 || number > qint64(4294967295LL))
            continue;
        entries.append(ReopenEntry{folder.toString(), quint32(number)});
    }
    return entries;
}

QCoro::Task<void> AppState::reopenDrafts()
{
    const QString key = QString::fromLatin1(draftsToReopenKey);
    const auto entries = readDraftsToReopen(m_services->defaults->object(key));
    if (!entries)
        co_return;
    m_services->defaults->remove(key);
    QPointer<AppState> self(this);
    for (auto entry : *entries) {
        if (entry.kept) {
            // Kept on this device: opened from there, or from its Drafts
            // folder once it went up.
            // The kept drafts are read back with the restore: however long
            // that takes on this machine, the reopening waits for its end.
            try {
                co_await self->m_storeLink->untilRestored();
            } catch (const CancelledError &) {
                co_return; // the link went with the state
            }
            if (!self)
                co_return;
            if (!self->m_store->isRestored())
                continue;
            // Still on this device (the draft as its composer holds it), or
            // gone up to its account's Drafts folder; else gone.
            if (const auto draft = self->m_store->deviceDrafts().composerDraft(*entry.kept)) {
                self->openComposeWindow(*draft, false);
                continue;
            }
            const auto &uploaded = self->m_store->deviceDrafts().uploaded();
            const auto up = uploaded.constFind(*entry.kept);
            if (up == uploaded.cend() || !up->uid)
                continue;
            entry = ReopenEntry{up->folderID, *up->uid, std::nullopt};
        }
        QPointer<MailStore> store = self->m_store;
        const bool arrived = co_await FolderArrival::wait(store->storeSignals(), store->directory(), entry.folder,
                                                          FolderArrival::Needs::folder);
        if (!self || !store)
            co_return;
        if (!arrived)
            continue;
        co_await store->folderListing().reload(entry.folder);
        if (!self || !store)
            co_return;
        const auto id = storedMessage(*store, entry.folder, entry.uid);
        if (!id)
            continue;
        const auto draft = co_await store->drafting().draftFromMessage(*id);
        if (!self)
            co_return;
        if (draft)
            self->openComposeWindow(*draft, false);
    }
}

QCoro::Task<void> AppState::reopenInterruptedDrafts()
{
    QPointer<AppState> self(this);
    try {
        co_await m_storeLink->untilRestored();
    } catch (const CancelledError &) {
        co_return; // the link went with the state
    }
    if (!self || !self->m_store->isRestored())
        co_return;
    KeptDrafts &kept = self->m_store->deviceDrafts();
    for (const QUuid &id : kept.takeInterrupted())
        if (const auto draft = kept.composerDraft(id))
            self->openComposeWindow(*draft, false);
}

std::optional<QString> AppState::storedMessage(const MailStore &store, const QString &folderID, quint32 uid)
{
    const StoredMessages &stored = store.storedMessages();
    for (const auto slot : stored.inFolder(folderID))
        if (stored.at(slot)->uid == uid)
            return stored.at(slot).id();
    return std::nullopt;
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
