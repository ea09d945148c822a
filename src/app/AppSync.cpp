#include "app/AppInstall.h"

#include "app/AppState.h"

#include "ai/AISettings.h"
#include "mail/store/MailStore.h"
#include "app/StartTask.h"
#include "mail/settings/MailPreferences.h"
#include "organizer/Organizer.h"
#include "platform/userdefaults/UserDefaults.h"
#include "sync/AppSyncSource.h"
#include "sync/SyncEngine.h"
#include "tracking/MailTracker.h"
#include "ui/sync/PhoneTransferWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSysInfo>
#include <QWindow>

namespace qb {

InstalledSync installSync(const AppInstall &in)
{
    AppServices &services = in.services;
    QPointer<AppState> weak(&in.state);
    AppSyncSource::Options so;
    so.preferences = services.preferences.get();
    so.organizer = services.organizer.get();
    so.instructions = [weak] { return weak ? weak->aiInstructions() : QString(); };
    so.setInstructions = [settings = services.aiSettings](const QString &text) { settings->setInstructions(text); };
    so.mail = &in.state.mailStore();
    so.secrets = services.secrets.get();
    so.tracker = &in.state.tracker();
    InstalledSync sync;
    sync.source = std::make_unique<AppSyncSource>(std::move(so));

    SyncEngine::Options o;
    o.source = sync.source.get();
    o.secrets = services.secrets.get();
    o.defaults = &services.preferences->defaults();
    if (!services.config.siteHost.isEmpty())
        o.endpoint = QUrl(QStringLiteral("https://") + services.config.siteHost + QStringLiteral("/api/sync"));
    const QString host = QSysInfo::machineHostName();
    o.deviceName = host.isEmpty() ? QStringLiteral("Computer") : host;
    sync.engine = std::make_unique<SyncEngine>(std::move(o));
    sync.engine->setInFront([] {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            return true;
        const auto windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isExposed(); });
    });
    QPointer<SyncEngine> engine(sync.engine.get());
    startTask([](QPointer<SyncEngine> engine) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        co_await engine->load();
        if (engine)
            engine->startLoop();
    }(engine));
    // The tracker tells the tracking service the sync group's activity
    // channel, and polls faster while the program is in front.
    MailTracker &tracker = in.state.tracker();
    tracker.channel = [engine]() -> std::optional<QString> {
        return engine ? engine->activityChannel() : std::nullopt;
    };
    tracker.isInFront = [] {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            return true;
        const auto windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isExposed(); });
    };
    return sync;
}

bool AppState::openPhoneTransfer()
{
    if (!m_phoneTransfer) {
        PhoneTransferWindowController::Options o;
        o.accounts = &m_store->accountChanges();
        o.directory = &m_store->directory();
        o.storeSignals = &m_store->storeSignals();
        o.siteHost = m_services->config.siteHost;
        o.http = m_services->http;
        o.owner = m_ownerCheck.get();
        m_phoneTransfer = std::make_unique<PhoneTransferWindowController>(std::move(o));
    }
    return m_phoneTransfer->open();
}

} // namespace qb
