/*
 * Builds the settings window's context and opens the window on request. The install function
 * creates one object, parented to the owner, that packs services and callbacks into a context. It
 * hands back a closure that creates the window on its first call and afterwards brings the same
 * one forward. The selected tab lives in the window navigation, which the window follows by
 * signal. Most callbacks watch their target through a guarded pointer, because parts of the state
 * can go before this object does. Updates and sync must be installed earlier, since both are
 * passed in here.
 */
#include "app/AppInstall.h"

#include "ai/AIService.h"
#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "app/DesktopIntegration.h"
#include "platform/base/StartTask.h"
#include "contacts/ContactBook.h"
#include "mail/store/MailStore.h"
#include "mcp/MCPApprovals.h"
#include "notch/NotchAlerts.h"
#include "sync/SyncEngine.h"
#include "sync/SyncKey.h"
#include "mail/codes/LoginCodeArrival.h"
#include "ui/window/DockIcon.h"
#include "ui/window/MenuBarItem.h"
#include "ui/onboarding/SurveySending.h"
#include "ui/updates/UpdateManager.h"
#include "core/SoundChoice.h"
#include "ui/kit/TransientScrollBars.h"
#include "ui/palette/SoundPlayer.h"
#include "ui/settings/AppearancePane.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/window/WindowNavigation.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace qb {

namespace {

// Wraps a plain synchronous call as a task, so the pane can await it like its other long actions.
// The ID is taken by value because a coroutine's frame copies value parameters but would keep only
// a reference to a caller's string.
QCoro::Task<void> makeDefaultMailApp(QString bundleID)
{
    DefaultMailApp::makeDefault(bundleID);
    co_return;
}

// The contact book's address-book switch: false when there is no book or
// the address book said no.
QCoro::Task<bool> switchAddressBook(QPointer<ContactBook> book, bool on)
{
    // The book is checked when the switch is used, not when the callback was made, so a book that
    // has since gone reads as a refusal.
    if (!book)
        co_return false;
    QCoro::Task<bool> switching = book->setUsesAppleContacts(on);
    co_return co_await switching;
}

// The Notifications pane's examples in the top panel: a pretend message, a
// code, a sign-in link, a confirmation link and an open.
void showPanelExample(NotchAlerts &panel, int which, const QString &siteHost)
{
    // The number picks the example: 0 a message, 1 a code, 2 a sign-in link, 4 an open. 3 and any
    // other value fall through to the confirmation link.
    if (which == 0) {
        panel.showExample();
        return;
    }
    if (which == 4) {
        NotchActivity open;
        open.kind = NotchActivity::Kind::open;
        open.who = MailAddress(QStringLiteral("Maya Lindqvist"), QStringLiteral("maya@lindqvist.example"));
        open.line = QCoreApplication::translate("Settings", "%1 opened \u201CProposal for Q4\u201D")
                        .arg(QStringLiteral("Maya Lindqvist"));
        panel.showActivity(open);
        return;
    }
    LoginCodeArrival arrival;
    // The ID depends on the kind alone: asking for example 1 twice gives "example-code-1" both
    // times.
    arrival.id = QStringLiteral("example-code-%1").arg(which);
    arrival.date = Date::now();
    const QUrl site(QStringLiteral("https://") + (siteHost.isEmpty() ? QStringLiteral("quillbox.app") : siteHost) +
                    QStringLiteral("/"));
    switch (which) {
    case 1:
        arrival.code.code = QStringLiteral("482913");
        arrival.sender = QStringLiteral("Vercel");
        arrival.senderAddress = QStringLiteral("notifications@vercel.com");
        break;
    case 2:
        arrival.code.link = site;
        arrival.sender = QStringLiteral("Notion");
        arrival.senderAddress = QStringLiteral("notify@notion.so");
        break;
    default:
        arrival.code.link = site;
        arrival.code.confirms = true;
        arrival.sender = QStringLiteral("Linear");
        arrival.senderAddress = QStringLiteral("notifications@linear.app");
        break;
    }
    panel.showLoginCode(arrival);
}

// The Sync pane's view of the one sync engine.
class AppSyncLink : public SyncLink {
public:
    // Three engine signals become one that doesn't say what changed, so a listener has to read
    // status, peers and key again.
    AppSyncLink(SyncEngine *engine, QObject *parent) : SyncLink(parent), m_engine(engine)
    {
        connect(engine, &SyncEngine::statusChanged, this, &SyncLink::changed);
        connect(engine, &SyncEngine::peersChanged, this, &SyncLink::changed);
        connect(engine, &SyncEngine::keyChanged, this, &SyncLink::changed);
    }
    bool isOn() const override { return m_engine && m_engine->isOn(); }
    Status status() const override
    {
        // With the engine gone, the pane gets a default status instead of an error.
        Status s;
        if (!m_engine)
            return s;
        const SyncEngine::Status &now = m_engine->status();
        // The sync time is filled in only for synced and the message only for failed; in the other
        // states both keep their defaults. There is no default case, so a kind added to the engine
        // needs its own line here.
        switch (now.kind) {
        case SyncEngine::Status::Kind::off: s.state = State::off; break;
        case SyncEngine::Status::Kind::syncing: s.state = State::syncing; break;
        case SyncEngine::Status::Kind::synced:
            s.state = State::synced;
            s.syncedAt = now.at.secondsSince1970();
            break;
        case SyncEngine::Status::Kind::failed:
            s.state = State::failed;
            s.message = now.text;
            break;
        }
        return s;
    }
    QList<Peer> peers() const override
    {
        QList<Peer> out;
        if (m_engine)
            for (const SyncEngine::Peer &p : m_engine->peers())
                out.append({p.id, p.name, p.platform, p.updated.secondsSince1970()});
        return out;
    }
    std::optional<QByteArray> key() const override
    {
        // No engine and an engine without a key give the same empty answer, so callers can't tell
        // the two apart.
        if (!m_engine || !m_engine->key())
            return std::nullopt;
        return m_engine->key()->data;
    }
    QString deviceName() const override { return m_engine ? m_engine->deviceName() : QString(); }
    void adoptKey(const QByteArray &key) override
    {
        // Adopting is started and not awaited, unlike joining below: the caller gets no completion
        // to wait for.
        if (m_engine)
            startTask(m_engine->adopt(SyncKey{key}, false));
    }
    QCoro::Task<void> syncNow() override
    {
        if (!m_engine)
            co_return;
        // The engine is checked only before the call. After the await this link touches no member,
        // and the task itself is held in the coroutine's frame until it finishes. join and turnOff
        // follow the same pattern.
        QCoro::Task<void> round = m_engine->syncNow();
        co_await round;
    }
    QCoro::Task<void> join(QByteArray key) override
    {
        if (!m_engine)
            co_return;
        QCoro::Task<void> joining = m_engine->join(SyncKey{key});
        co_await joining;
    }
    QCoro::Task<void> turnOff() override
    {
        if (!m_engine)
            co_return;
        QCoro::Task<void> off = m_engine->turnOff();
        co_await off;
    }

private:
    // Guarded because the state resets the engine in its destructor, while child objects such as
    // this link's parent are deleted later, by QObject.
    QPointer<SyncEngine> m_engine;
};

// The one settings window, made on first use and kept while the state lives.
class AppSettings : public QObject {
public:
    AppSettings(const AppInstall &in, UpdateManager &updates, SyncEngine *sync) : QObject(&in.owner)
    {
        const AppServices &services = in.services;
        const AppConfig &config = services.config;
        SettingsContext &c = m_context;
        c.preferences = services.preferences.get();
        c.defaults = services.defaults;
        c.mail = in.mail.settings;
        c.aiSettings = services.aiSettings;
        c.aiService = services.aiService;
        // Read once, here: the context holds the mode as it was at installation, and off when
        // there is no AI service.
        c.aiMode = services.aiService ? services.aiService->mode() : AIMode::off;
        c.lock = services.lock.get();
        c.translationLanguages = services.translationLanguages.get();
        c.appearance = &in.appearance;
        c.appName = config.name;
        c.version = config.version;
        c.build = config.build;
        c.supportEmail = config.supportEmail;
        c.siteHost = config.siteHost;
        c.executablePath = QCoreApplication::applicationFilePath();
        const WindowCommands::Held windows = in.windows.held();
        c.openFeedback = windows.command(&WindowCommands::openFeedback);
        c.showWhatsNew = windows.command(&WindowCommands::showWhatsNew);
        c.editSidebar = windows.command(&WindowCommands::editSidebar);
        // The callbacks below capture their own copy of the ID, so none of them depends on a
        // reference into the configuration.
        const QString id = config.bundleID;
        c.launchesAtLogin = [id] { return LoginItem::isEnabled(id); };
        c.setLaunchesAtLogin = [id](bool on) { LoginItem::setEnabled(id, on, QCoreApplication::applicationFilePath()); };
        c.canHideFromTaskbar = [] { return DockIcon::desktopCanHide(); };
        // trayAvailable() returns a check, which is run at once, so the question is asked anew on
        // every call.
        c.hasSystemTray = [] { return MenuBarItem::trayAvailable()(); };
        c.isDefaultMailApp = [id] { return DefaultMailApp::isDefault(id); };
        c.makeDefaultMailApp = [id] { return makeDefaultMailApp(id); };
        // Updates only where this build has its feed: else the panes say there are none.
        if (updates.isConfigured()) {
            // The state destroys the manager before its child objects, so a late call finds a null
            // pointer and answers false, an empty title or nothing at all.
            const QPointer<UpdateManager> manager(&updates);
            c.installsUpdates = [manager] { return manager && manager->installsByItself(); };
            c.setInstallsUpdates = [manager](bool on) {
                if (manager)
                    manager->setInstallsByItself(on);
            };
            c.updateMenuTitle = [manager] { return manager ? manager->menuTitle() : QString(); };
            c.checkForUpdates = [manager] {
                if (manager)
                    manager->checkForUpdates();
            };
        }
        c.setUsesAppleContacts = [book = QPointer<ContactBook>(services.contacts.get())](bool on) {
            return switchAddressBook(book, on);
        };
        // The pane's Play buttons sound through the app's one player, made
        // with the palettes as a child of the same owner.
        const QPointer<QObject> owner(&in.owner);
        // The player is looked up at the moment of playing because the palettes are installed
        // after the settings; a search made here would come too early. Without a player the button
        // stays silent.
        c.playSound = [owner](const QString &storedChoice, double volume) {
            if (auto *player = owner ? owner->findChild<SoundPlayer *>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
                player->play(SoundChoice::parse(storedChoice), volume);
        };
        // The Privacy switch does what the first run's choice does: consent, or its withdrawal.
        c.applyUsageData = [survey = surveyContext(services)](bool on) { UsageData::apply(on, survey); };
        if (NotchAlerts *notch = services.notch.get())
            c.showNotchExample = [panel = QPointer<NotchAlerts>(notch), host = config.siteHost](int which) {
                if (panel)
                    showPanelExample(*panel, which, host);
            };
        // Without the maker's service there is nothing to sync with: the pane says so.
        if (!config.siteHost.isEmpty() && sync)
            c.sync = new AppSyncLink(sync, this);
        c.mcpAccessTurnedOn = [owner] {
            // Requests refused while access was off are answered; the others are looked at now.
            if (auto *approvals = owner ? owner->findChild<MCPApprovals *>() : nullptr)
                approvals->handle();
        };
        // The state's navigation goes before its children, this window among them.
        const QPointer<WindowNavigation> navigation(&in.navigation);
        // The navigation stores the tab in raw form. A raw value that matches no tab, or a
        // navigation that has gone, opens General.
        c.tab = [navigation] {
            return navigation ? settingsTab::fromRaw(navigation->settingsTab()).value_or(SettingsTab::general)
                              : SettingsTab::general;
        };
        c.setTab = [navigation](SettingsTab tab) {
            if (navigation)
                navigation->setSettingsTab(settingsTab::rawValue(tab));
        };
        connect(navigation, &WindowNavigation::settingsTabChanged, this, [this] {
            // Before the window exists there is nothing to switch; show() reads the stored tab
            // when it opens.
            if (m_window)
                m_window->showTab(m_context.tab());
        });
    }
    // The window goes first, in the destructor's body. Members are destroyed after that, and child
    // objects last, so the context and the sync link it points to are still there while the window
    // shuts down.
    ~AppSettings() override { delete m_window; }

    void show()
    {
        // Also true again if the window was deleted elsewhere, since the pointer clears itself; a
        // new one is then built from the same context.
        if (!m_window) {
            m_window = new SettingsWindow(m_context);
            // Centred only when created, so a reopened window stays where the user left it. On a
            // 1920×1040 free area at the origin, an 800×600 window moves to (959, 519) − (399,
            // 299) = (560, 220).
            if (auto *screen = QGuiApplication::primaryScreen())
                m_window->move(screen->availableGeometry().center() - m_window->rect().center());
        }
        m_window->showTab(m_context.tab());
        m_window->show();
        // show() alone does nothing for a window that is already visible, so one hidden behind
        // others has to be raised and given focus.
        m_window->raise();
        m_window->activateWindow();
    }

private:
    SettingsContext m_context;
    QPointer<SettingsWindow> m_window;
};

} // namespace

std::function<void()> installSettingsWindow(const AppInstall &in, UpdateManager &updates, SyncEngine *sync)
{
    // The scroll bars follow the Appearance pane's switch from the start and
    // the moment it changes.
    UserDefaults *defaults = in.services.defaults;
    TransientScrollBars::install(AppearancePane::showsScrollBarsWhileScrolling(*defaults));
    // The owner is the connection's context, so the handler is dropped when the owner goes. The
    // signal reports other keys too, hence the comparison.
    QObject::connect(defaults, &UserDefaults::valueChanged, &in.owner, [defaults](const QString &key) {
        if (key == AppearancePane::scrollBarsKey())
            TransientScrollBars::install(AppearancePane::showsScrollBarsWhileScrolling(*defaults));
    });
    // The owner deletes the settings object as its child. The closure only watches it, so calling
    // the closure after the owner has gone does nothing.
    QPointer<AppSettings> settings(new AppSettings(in, updates, sync));
    return [settings] {
        if (settings)
            settings->show();
    };
}

} // namespace qb
