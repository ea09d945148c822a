/*
 * Builds the sync source over the application's services and the engine that runs on it, then
 * connects the mail tracker to that engine. The engine holds a plain pointer to the source, so
 * both are returned together and the source must outlive the engine. Loading runs as a task of its
 * own, so the caller gets the engine before it is loaded, and the loop starts only after that. The
 * phone transfer window is separate: it is made on first opening, over the store and the services,
 * and kept.
 */
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/AppState.h"

#include "ai/AISettings.h"
#include "mail/store/MailStore.h"
#include "platform/base/StartTask.h"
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
    AppSyncSource::Options so;
    so.preferences = services.preferences.get();
    so.organizer = services.organizer.get();
    so.instructions = [settings = services.aiSettings] { return settings->instructions(); };
    so.setInstructions = [settings = services.aiSettings](const QString &text) { settings->setInstructions(text); };
    so.mail = services.store.get();
    so.secrets = services.secrets.get();
    so.tracker = services.tracker.get();
    InstalledSync sync;
    sync.source = std::make_unique<AppSyncSource>(std::move(so));

    SyncEngine::Options o;
    o.source = sync.source.get();
    o.secrets = services.secrets.get();
    o.defaults = &services.preferences->defaults();
    // Without a site host the endpoint keeps the default value of the options.
    if (!services.config.siteHost.isEmpty())
        o.endpoint = QUrl(QStringLiteral("https://") + services.config.siteHost + QStringLiteral("/api/sync"));
    const QString host = QSysInfo::machineHostName();
    o.deviceName = host.isEmpty() ? QStringLiteral("Computer") : host;
    sync.engine = std::make_unique<SyncEngine>(std::move(o));
    // In front, or a window of ours showing behind another program's.
    const auto inSight = [isInFront = services.isInFront] {
        if (isInFront())
            return true;
        // With no top-level window the search finds nothing and the answer is no.
        const auto windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isExposed(); });
    };
    sync.engine->setInFront(inSight);
    QPointer<SyncEngine> engine(sync.engine.get());
    // The pointer is passed as a parameter, not captured: the coroutine frame copies parameters,
    // while captures would die with this temporary lambda at the first suspension.
    startTask([](QPointer<SyncEngine> engine) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        co_await engine->load();
        // The engine may have been destroyed during the load, so it is tested again.
        if (engine)
            engine->startLoop();
    }(engine));
    // The tracker tells the tracking service the sync group's activity
    // channel, and polls faster while the program is in front.
    MailTracker &tracker = *services.tracker;
    // The tracker may ask after the engine is gone, and then gets no channel.
    tracker.channel = [engine]() -> std::optional<QString> {
        return engine ? engine->activityChannel() : std::nullopt;
    };
    tracker.isInFront = inSight;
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
        o.owner = m_services->ownerCheck.get();
        m_phoneTransfer = std::make_unique<PhoneTransferWindowController>(std::move(o));
    }
    return m_phoneTransfer->open();
}

} // namespace qb
