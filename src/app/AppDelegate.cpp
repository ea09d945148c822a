#include "app/AppDelegate.h"
#include "system/NewMailAlerts.h"
#include "organizer/Organizer.h"
#include "organizer/ReminderClock.h"

#include "app/AppMenus.h"
#include "app/AppOrganizer.h"
#include "app/AppReading.h"
#include "app/Links.h"
#include "app/MainWindowSurface.h"
#include "platform/base/StartTask.h"
#include "app/StoreLink.h"
#include "app/SystemEvents.h"
#include "app/TerminationSignal.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/QuickTip.h"
#include "core/AppLock.h"
#include "notch/NotchAlerts.h"
#include "ui/reading/RawSourceWindow.h"
#include "core/AppearanceController.h"
#include "core/FinishedWithin.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "platform/base/Logging.h"
#include "platform/network/NetworkWatcher.h"
#include "platform/userdefaults/UserDefaults.h"
#include "sync/SyncEngine.h"
#include "ui/calendar/CalendarEditor.h"
#include "ui/calendar/CalendarEditorModel.h"
#include "ui/kit/AppIconChoice.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/ListDates.h"
#include "ui/updates/WhatsNew.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/window/MainFrame.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace qb {

AppMenus::Parts menuPartsOf(AppState &state)
{
    AppState *s = &state;
    // The state outlives the menus: the delegate drops its menus first.
    return {state, state.services(), state.updates(), state.libraryMail().workspaces,
            [s] { return s->desktopNotes() && !s->lock().isLocked() && s->selectionPinTarget().has_value(); },
            [s] { s->pinSelectionToDesktop(); }};
}

AppDelegate::AppDelegate(AppState::Environment environment, std::unique_ptr<SystemEventSource> events,
                         std::unique_ptr<NetworkPathSource> network, QObject *parent)
    : QObject(parent), m_events(std::move(events)), m_networkSource(std::move(network))
{
    m_state = std::make_unique<AppState>(std::move(environment));
    if (!m_events)
        m_events = std::make_unique<LogindSystemEvents>();
    m_exit = [] { QCoreApplication::quit(); };
    m_startWebEngine = [] { AppReading::startWebEngine(); };
    m_menus = new AppMenus(menuPartsOf(*m_state), [this] { requestQuit(); }, this);
    m_state->setQuitHandler([this] { requestQuit(); });
    // A sheet such as the event editor blocks the main window's Quit shortcut.
    qApp->installEventFilter(this);
    // Tips are for what the pointer rests on: a menu opening takes them away.
    QuickTipPanel::guardPopups();
    connect(m_state.get(), &AppState::mainWindowMade, this, [this](QWidget *window) {
        if (auto *main = qobject_cast<QMainWindow *>(window))
            m_menus->install(main->menuBar());
        MessageWebViewPool::shared().warmWebViewWhenIdle(window);
    });
}

AppDelegate::~AppDelegate()
{
    m_networkWatcher.reset();
    AppReading::releaseWebViews();
    delete m_menus;
    m_menus = nullptr;
    m_state.reset();
}

void AppDelegate::launch()
{
    if (m_launched)
        return;
    m_launched = true;
    // The name and version are logged, and another running copy is looked
    // for, before this object exists (see the entry), so a second start
    // never opens the mail database.
    watchTermination();
    // Keeping mail arriving in the background needs nothing on Linux: the
    // desktop does not suspend or end a running program on its own.

    auto &state = *m_state;
    auto &prefs = state.preferences();
    state.appearance().setPreferences(&prefs);
    state.appearance().apply();

    AppIcons::showInDock(AppIcons::fromSetting(prefs.appIcon()));
    QPointer<AppState> weakState(m_state.get());
    QTimer::singleShot(3000, m_state.get(), [weakState] {
        if (!weakState)
            return;
        const auto choice = AppIcons::fromSetting(weakState->preferences().appIcon());
        if (!AppIcons::writeOntoApp(choice, weakState->defaults(), AppIcons::defaultIconFile()))
            qCWarning(lcApp) << "app: the chosen icon could not be written for the desktop";
    });

    // The line icons are read on a worker while the web engine starts: the
    // window's first paint then only draws them.
    IconSet::readIconsAhead();
    readDateFormatAhead();
    // The web engine starts before the window shows: its start holds the
    // GUI thread for a tenth of a second, which a shown window would not
    // answer or paint in. The mail is read on its own threads meanwhile.
    if (m_startWebEngine)
        m_startWebEngine();
    // The newest mail, read meanwhile, is taken in before the window shows:
    // its first frame shows the list, not an empty one filled a frame later.
    state.mailStore().takeInFirstPageIfRead();
    state.showMainWindow();
    // The status item, the service-status watch and the shortcut dispatcher
    // start with the frame; then dictation and the warm message web views.
    // The launcher's unread count and the focus hand-back are the state's
    // from its construction (AppState.cpp).
    state.startFrame();
    state.startDictation();
    AppReading::warmWebViews(m_state.get(),
                             state.surfaces().isEmpty() ? nullptr : state.surfaces().first()->window());

    watchSystemEvents();
    // The desktop notes are wired by the state and restored on its first
    // turn of the loop (AppState.cpp).
    watchScreenLock();

    startTask(state.reopenDrafts());
    startTask(state.reopenInterruptedDrafts());
    startTask(state.listKeptReplyDrafts());
    // Requests that came while Quillbox was closed name messages it knows
    // only once its mail is back from the database: the queue starts then.
    if (state.storeLink().isRestored()) {
        state.startApprovals();
    } else {
        QPointer<AppState> approvalsState(m_state.get());
        connect(&state.storeLink(), &StoreLink::restored, this, [approvalsState] {
            if (approvalsState)
                approvalsState->startApprovals();
        }, Qt::SingleShotConnection);
    }
    // Usage analytics, the user survey's schedule and crash diagnostics.
    state.startTelemetry();
    // The maker's one announcement, when this build names its site.
    startTask(state.announceAfterLaunch());
    // The to-dos kept while no task-list service ran (or synced from a
    // computer without one) go to the desktop's task list.
    startTask(state.organizing().moveTodosToReminders());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        m_state->noteActive(s == Qt::ApplicationActive);
    });

    QPointer<AppDelegate> self(this);
    QTimer::singleShot(250, this, [self] {
        if (!self)
            return;
        // What's New once the first run is done; before, the main window
        // comes forward again.
        if (self->m_state->preferences().hasCompletedOnboarding())
            startTask(self->m_state->whatsNew().checkAfterLaunch());
        else
            self->m_state->presentMainWindow();
    });
    emit launched();
}

void AppDelegate::watchTermination()
{
    m_termination = std::make_unique<TerminationSignal>();
    connect(m_termination.get(), &TerminationSignal::received, this, [this] {
        qCInfo(lcApp) << "app: SIGTERM or SIGHUP: quitting as the Quit command does";
        requestQuit(QuitCause::signal);
    }, Qt::QueuedConnection);
}

void AppDelegate::watchSystemEvents()
{
    // The notifier is wired by the state (AppState.cpp), the top panel and
    // the store's send hooks by the panel's install (AppNotch.cpp), the
    // sounds by the palettes' (AppPalettes.cpp); the outside agents'
    // approvals start at launch once the mail is back.

    // Each login code that arrives in mail is announced once, by the frame.
    auto announced = std::make_shared<QSet<QString>>();
    for (const auto &arrival : m_state->mailStore().folderSyncState().loginCodeArrivals())
        announced->insert(arrival.id);
    connect(&m_state->mailStore().storeSignals(), &StoreSignals::changed, this, [this, announced](MailStore::Property p) {
        if (p != MailStore::Property::loginCodeArrivals)
            return;
        for (const auto &arrival : m_state->mailStore().folderSyncState().loginCodeArrivals()) {
            if (announced->contains(arrival.id))
                continue;
            announced->insert(arrival.id);
            // In the background the top panel takes the code when it may;
            // the banner shows what it did not take.
            const bool active = m_state->services().isInFront();
            bool taken = false;
            if (!active && !m_state->lock().isLocked() && m_state->preferences().announcesLoginCodes()
                && m_state->newMailAlerts())
                taken = m_state->newMailAlerts()->showLoginCode(arrival);
            m_state->frame().announceLoginCode(arrival, active, taken);
        }
    });

    // The start task, after the launch returns: the mail store's checks and
    // watches, then the reminders. Sync starts its loop once it has loaded
    // (AppSync.cpp), the service-status watch with the frame.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (StoreWaking *waking = self->m_state->waking())
            startTask(waking->start());
        // Reminders that fell due while Quillbox was closed are told now.
        self->m_state->organizer().reminders().recheck();
    });

    connect(m_events.get(), &SystemEventSource::willSleep, this, [this](const SleepHold &hold) { onWillSleep(hold); });
    connect(m_events.get(), &SystemEventSource::didWake, this, &AppDelegate::onDidWake);

    auto onChange = [self] {
        if (StoreWaking *waking = self ? self->m_state->waking() : nullptr)
            startTask(waking->resume());
    };
    m_networkWatcher = std::make_unique<NetworkWatcher>(onChange, std::move(m_networkSource));

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            onBecameActive();
    });
    connect(m_events.get(), &SystemEventSource::sessionBecameActive, this, &AppDelegate::onBecameActive);

    m_events->start();
    m_networkWatcher->start();
}

void AppDelegate::onWillSleep(std::shared_ptr<void> hold)
{
    StoreWaking *waking = m_state->waking();
    if (!waking)
        return;
    m_state->mailStore().inboxWatches().goAway();
    // The system waits for the sessions to be put away (up to its own limit).
    auto reset = [](StoreWaking *waking, std::shared_ptr<void> hold) -> QCoro::Task<void> {
        co_await waking->resetSessionsForSleep();
        hold.reset();
    };
    startTask(reset(waking, std::move(hold)));
}

void AppDelegate::onDidWake()
{
    if (StoreWaking *waking = m_state->waking()) {
        m_state->storeCameBack();
        startTask(waking->resume());
    }
    // The continuous clock counted on through the sleep; a reminder due
    // meanwhile is told now.
    m_state->organizer().reminders().recheck();
    startTask(m_state->syncEngine().syncNow());
}

void AppDelegate::onBecameActive()
{
    if (StoreWaking *waking = m_state->waking()) {
        if (m_state->mailStore().inboxWatches().isAway()) {
            m_state->storeCameBack();
            startTask(waking->resume());
        } else {
            startTask(waking->checkIfStale(std::chrono::seconds(60)));
        }
    }
    m_state->syncEngine().syncIfStale(std::chrono::seconds(15));
}

void AppDelegate::watchScreenLock()
{
    auto *events = m_events.get();
    connect(events, &SystemEventSource::willSleep, this, &AppDelegate::lockApp);
    connect(events, &SystemEventSource::sessionResignedActive, this, &AppDelegate::lockApp);
    connect(events, &SystemEventSource::screenLocked, this, [this] {
        m_screenLocked = true;
        lockApp();
    });
    connect(events, &SystemEventSource::screenUnlocked, this, [this] {
        m_screenLocked = false;
        unlockPrompt();
    });
    connect(events, &SystemEventSource::sessionBecameActive, this, [this] {
        m_screenLocked = false;
        unlockPrompt();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            unlockPrompt();
    });
    // The new-mail alerts read the lock themselves (AppNotch.cpp).
    watchLock();
    // A locked app asks right after launch.
    QMetaObject::invokeMethod(this, &AppDelegate::unlockPrompt, Qt::QueuedConnection);
}

void AppDelegate::lockApp()
{
    m_state->lock().lockIfNeeded();
}

void AppDelegate::unlockPrompt()
{
    auto &lock = m_state->lock();
    if (!lock.isLocked() || !m_state->services().isInFront() || m_screenLocked)
        return;
    QPointer<AppLock> weak(&lock);
    auto ask = [](QPointer<AppLock> lock) -> QCoro::Task<void> {
        if (lock)
            co_await lock->askIfLocked();
    };
    startTask(ask(weak));
}

void AppDelegate::watchLock()
{
    connect(&m_state->lock(), &AppLock::isLockedChanged, this, [this] {
        if (!m_state->lock().isLocked())
            return;
        // The desktop notes hide with the lock (AppState.cpp); the top panel
        // and the raw-source windows close, and typing stops in every window.
        if (NotchAlerts *notch = m_state->notch())
            notch->close();
        for (auto *window : QApplication::topLevelWidgets()) {
            if (auto *source = qobject_cast<RawSourceWindow *>(window)) {
                source->close();
                continue;
            }
            QWidget *focus = window->focusWidget();
            if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
                || qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus)
                || qobject_cast<QComboBox *>(focus))
                focus->clearFocus();
        }
    });
}

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    auto &state = *m_state;
    const QString scheme = state.config().urlScheme;
    for (const auto &url : urls) {
        if (const auto link = DeepLink::parse(url, scheme)) {
            startTask(state.openSharedItems(link->shareID));
            continue;
        }
        if (const auto message = parseMessageLink(url, scheme)) {
            state.openMessageLink(*message);
            continue;
        }
        if (const auto mailto = Mailto::parse(url)) {
            startTask(state.composeMailto(*mailto));
            continue;
        }
    }
}

void AppDelegate::reopen()
{
    m_state->presentMainWindow();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (QKeySequence(key->keyCombination()) != AppMenus::quitShortcut())
        return false;
    // Only a key the Quit action never saw: one that reached an event editor.
    if (!qobject_cast<CalendarEditor *>(static_cast<QWidget *>(watched)->window()))
        return false;
    requestQuit();
    return true;
}

void AppDelegate::requestQuit(QuitCause cause)
{
    if (m_quitting)
        return;
    if (!settleEventEditors(cause))
        return;
    m_quitting = true;
    if (shouldTerminate() == TerminateReply::now)
        finishTermination();
}

bool AppDelegate::settleEventEditors(QuitCause cause)
{
    QList<QPointer<CalendarEditor>> editing;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *editor = qobject_cast<CalendarEditor *>(window); editor && editor->isVisible() && editor->model()->hasChanges())
            editing.append(editor);
    if (editing.isEmpty())
        return true;
    if (cause == QuitCause::signal) {
        for (const auto &editor : editing)
            if (editor && !editor->model()->keep())
                qCWarning(lcApp) << "app: an event being edited couldn't be kept at quit";
        return true;
    }
    if (m_eventQuestion) {
        m_eventQuestion->raise();
        return false;
    }
    CalendarEditor *front = editing.first();
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quillbox"),
                                editing.size() == 1 ? QStringLiteral("Save the event you're editing before quitting?")
                                                    : QStringLiteral("Save the events you're editing before quitting?"),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, front);
    box->setInformativeText(QStringLiteral("If you don't save, your changes are lost."));
    plainMessageBox(box);
    box->button(QMessageBox::Discard)->setText(QStringLiteral("Don't Save"));
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_eventQuestion = box;
    QPointer<AppDelegate> self(this);
    connect(box, &QMessageBox::finished, this, [self, box, editing] {
        if (!self)
            return;
        self->m_eventQuestion = nullptr;
        const auto answer = box->standardButton(box->clickedButton());
        // Acted on once the box's click has returned: keeping, dropping and
        // quitting close the editor and the window the box lives in.
        QMetaObject::invokeMethod(self, [self, editing, answer] {
            if (self)
                self->actOnEventQuestion(answer, editing);
        }, Qt::QueuedConnection);
    });
    box->open();
    return false;
}

void AppDelegate::actOnEventQuestion(QMessageBox::StandardButton answer, const QList<QPointer<CalendarEditor>> &editing)
{
    if (answer == QMessageBox::Save) {
        for (const auto &editor : editing)
            if (editor && !editor->model()->keep())
                return; // the editor shows why; quitting waits
    } else if (answer == QMessageBox::Discard) {
        for (const auto &editor : editing)
            if (editor)
                editor->model()->cancel();
    } else {
        return;
    }
    requestQuit();
}

AppDelegate::TerminateReply AppDelegate::shouldTerminate()
{
    const bool composerOpen = !m_state->openComposers().isEmpty();
    // A half-written quick reply is kept as an open draft is.
    const QStringList replies = m_state->keepQuickReplies();
    QuitSends *quitSends = m_state->quitSends();
    const bool sends = quitSends && quitSends->hasPendingOrGoingSends();
    if (!composerOpen && replies.isEmpty() && !sends)
        return TerminateReply::now;
    startTask(quitTask(composerOpen, replies));
    return TerminateReply::later;
}

QCoro::Task<void> AppDelegate::quitTask(bool composerOpen, QStringList replies)
{
    QPointer<AppDelegate> self(this);
    if (!replies.isEmpty()) {
        QPointer<AppState> state(m_state.get());
        auto keeping = [state, replies]() -> QCoro::Task<void> {
            if (state)
                co_await state->quickRepliesKept(replies);
        };
        co_await finishedWithin(m_limits.composers, std::move(keeping));
        if (!self)
            co_return;
    }
    if (composerOpen)
        co_await m_state->keepOpenComposers(m_limits.composers);
    if (!self)
        co_return;
    QuitSends *quitSends = m_state->quitSends();
    if (quitSends && quitSends->hasPendingOrGoingSends()) {
        auto flush = [quitSends]() -> QCoro::Task<void> { co_await quitSends->flushPendingSends(); };
        const bool flushed = co_await finishedWithin(m_limits.flush, std::move(flush));
        if (!self)
            co_return;
        if (!flushed)
            quitSends->keepUnflushedSends();
    }
    finishTermination();
}

void AppDelegate::finishTermination()
{
    willTerminate();
    m_exit();
}

void AppDelegate::willTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    // The desktop notes are saved as they change; the notes, to-dos and
    // templates go before the mail.
    m_state->organizer().saveAll();
    if (QuitSends *quitSends = m_state->quitSends())
        quitSends->saveToCache();
    m_networkWatcher.reset();
    m_state->endTelemetry();
    // The shortcut dispatcher and the status item go with the frame.
    m_state->stopFrame();
    m_state->closeAllSurfaces();
}

} // namespace qb
