#include "app/AppState.h"

#include "ai/AISettings.h"
#include "app/StartTask.h"
#include "settings/PreferencesStore.h"
#include "organizer/Organizer.h"
#include "platform/userdefaults/UserDefaults.h"
#include "sync/AppSyncSource.h"
#include "sync/SyncEngine.h"
#include "ui/sync/PhoneTransferWindow.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <QWindow>

namespace qb {

// The one sync engine of the process, over the accounts, labels, pins,
// snoozes and tracked mail, the settings and the organiser; it runs only
// with a stored pairing key and a configured service host.
void AppState::installSync()
{
    AppSyncSource::Options so;
    so.preferences = m_services->preferences.get();
    so.organizer = m_services->organizer.get();
    so.instructions = [this] { return aiInstructions(); };
    so.setInstructions = [this](const QString &text) { m_services->aiSettings->setInstructions(text); };
    so.mail = m_store.get();
    so.secrets = m_services->secrets.get();
    so.tracker = m_tracker.get();
    m_syncSource = std::make_unique<AppSyncSource>(std::move(so));

    SyncEngine::Options o;
    o.source = m_syncSource.get();
    o.secrets = m_services->secrets.get();
    o.defaults = &m_services->preferences->defaults();
    if (!m_services->config.siteHost.isEmpty())
        o.endpoint = QUrl(QStringLiteral("https://") + m_services->config.siteHost + QStringLiteral("/api/sync"));
    const QString host = QSysInfo::machineHostName();
    o.deviceName = host.isEmpty() ? QStringLiteral("Computer") : host;
    m_syncEngine = std::make_unique<SyncEngine>(std::move(o));
    m_syncEngine->setInFront([] {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            return true;
        const auto windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isExposed(); });
    });
    QPointer<SyncEngine> engine(m_syncEngine.get());
    startTask([](QPointer<SyncEngine> engine) -> QCoro::Task<void> {
        if (!engine)
            co_return;
        co_await engine->load();
        if (engine)
            engine->startLoop();
    }(engine));
}

bool AppState::openPhoneTransfer()
{
    if (!m_phoneTransfer) {
        PhoneTransferWindowController::Options o;
        o.mail = m_store.get();
        o.siteHost = m_services->config.siteHost;
        o.http = m_services->http;
        o.owner = m_ownerCheck.get();
        m_phoneTransfer = std::make_unique<PhoneTransferWindowController>(std::move(o));
    }
    return m_phoneTransfer->open();
}

} // namespace qb
