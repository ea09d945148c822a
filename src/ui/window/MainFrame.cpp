#include "ui/window/MainFrame.h"

#include "core/AppLock.h"
#include "settings/PreferencesStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/window/DockIcon.h"
#include "ui/window/FrameCounts.h"
#include "ui/window/LockCover.h"
#include "ui/window/LoginCodeBanner.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MenuBarItem.h"
#include "ui/window/MessageCommands.h"
#include "ui/window/PlaceholderViews.h"
#include "ui/window/ServiceStatus.h"
#include "ui/window/ShortcutDispatcher.h"
#include "ui/window/WindowWatchers.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qb {

MainFrame::MainFrame(Parts parts, QObject *parent) : QObject(parent), m_defaults(parts.defaults)
{
    // These five must be given; the assertion checks them in debug builds only. The remaining
    // parts are tested for null where they are used here.
    Q_ASSERT(parts.store && parts.storeSignals && parts.directory && parts.shell && parts.preferences);
    m_context.store = parts.store;
    m_context.storeSignals = parts.storeSignals;
    m_context.directory = parts.directory;
    m_counts = std::make_unique<FrameCounts>(*parts.store);
    m_context.counts = m_counts.get();
    m_context.shell = parts.shell;
    m_context.preferences = parts.preferences;
    m_context.appearance = parts.appearance;
    m_context.lock = parts.lock;
    m_context.passwordPrompt = parts.passwordPrompt;
    if (!m_context.passwordPrompt) {
        m_ownPrompt = std::make_unique<CoverPasswordPrompt>();
        m_context.passwordPrompt = m_ownPrompt.get();
    }
    m_context.views = parts.views;
    if (!m_context.views) {
        m_placeholders = std::make_unique<PlaceholderViews>();
        m_context.views = m_placeholders.get();
    }
    m_context.keyWindow = new KeyWindowWatcher(this);
    if (parts.http) {
        const auto address = m_defaults ? ServiceStatusMonitor::address(*m_defaults, parts.siteHost) : std::nullopt;
        m_monitor = std::make_unique<ServiceStatusMonitor>(address, *parts.http);
        m_context.serviceStatus = m_monitor.get();
    }
    m_surface = std::make_unique<WindowSurface>(QLatin1String(mainWindowName), m_defaults);
    // Without the context present() would return without making a window.
    m_surface->attach(&m_context);
    m_statusItem = new MenuBarItem(m_context, this);
    m_dockIcon = new DockIcon(this);
    m_banner = new LoginCodeBanner(this);
    QPointer<PreferencesStore> prefs(parts.preferences);
    m_banner->showsInCaptures = [prefs] { return prefs && prefs->alertsShowInCaptures(); };
    // The commands are asked for at each use, since they do not exist until the window is made.
    m_shortcuts = new ShortcutDispatcher(m_context, [this] { return messageCommands(); }, this);
}

MainFrame::~MainFrame()
{
    // Closes the window while the context it was built on is still whole.
    stop();
    // They read the context, which goes before the children would.
    delete m_statusItem;
    delete m_banner;
}

void MainFrame::showMainWindow()
{
    m_surface->present();
}

MailWindow *MainFrame::mainWindow() const
{
    return m_surface->window();
}

MessageCommands *MainFrame::messageCommands() const
{
    return m_surface->messageCommands();
}

void MainFrame::start()
{
    SettingsStaysInFront::install();
    m_statusItem->installSoon();
    m_dockIcon->start(m_context.preferences);
    m_shortcuts->install();
    if (m_monitor)
        m_monitor->start();
}

void MainFrame::stop()
{
    m_shortcuts->uninstall();
    m_statusItem->remove();
    m_banner->hide();
    m_surface->close();
}

// A locked app neither copies nor shows the code.
void MainFrame::announceLoginCode(const store::LoginCodeArrival &arrival, bool applicationIsActive, bool takenElsewhere)
{
    if (m_context.lock && m_context.lock->isLocked())
        return;
    PreferencesStore &prefs = *m_context.preferences;
    // Copying does not depend on the app being in front: with both preferences on and the app
    // active, the code is copied and no banner appears.
    if (prefs.copiesCodesOnArrival() && arrival.code.code)
        QGuiApplication::clipboard()->setText(*arrival.code.code);
    if (prefs.announcesLoginCodes() && !applicationIsActive && !takenElsewhere)
        m_banner->show(arrival);
}

} // namespace qb
