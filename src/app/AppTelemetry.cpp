// Usage analytics, error reports, the crash trail and the crash and hang
// diagnostics in the application: the services' own, wired to the mail store
// and the windows, configured and started at launch.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/AppState.h"

#include "app/crash/CrashHandler.h"
#include "app/crash/CrashTrail.h"
#include "app/crash/DiagnosticFiles.h"
#include "app/StoreLink.h"
#include "app/crash/HangWatch.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsEvents.h"
#include "telemetry/CrashReports.h"
#include "telemetry/ErrorReports.h"
#include "ui/onboarding/SurveySending.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace qb {

void installTelemetry(const AppInstall &in)
{
    AppServices &services = in.services;
    PreferencesStore *preferences = services.preferences.get();
    // The crash trail's "mail": the main window with its mail view, once the
    // first run is done, whether it was done before the window was made or in it.
    in.windows.whenMainWindowMade(preferences, [preferences](QWidget *window) {
        if (preferences->hasCompletedOnboarding()) {
            CrashTrail::enter(QStringLiteral("mail"));
            return;
        }
        QObject::connect(preferences, &PreferencesStore::settingChanged, window, [preferences](const QString &name) {
            if (name == QLatin1String("hasCompletedOnboarding") && preferences->hasCompletedOnboarding())
                CrashTrail::enter(QStringLiteral("mail"));
        });
    });
    MailStore *store = services.store.get();
    // Besides its own, every report scrubs what could name the user: each
    // account's names and hosts, and the folders of their own making.
    services.errorReports->commonNames = [store] {
        QStringList names;
        for (const MailAccount &a : store->directory().accounts())
            names += ErrorReports::accountNames(a);
        for (const MailFolder &f : store->directory().folders())
            if (f.role == MailFolder::Role::custom)
                names << f.title() << f.path;
        return names;
    };
    Analytics *analytics = services.analytics;
    store->hooks().onAnalytics = [analytics](const QString &event, const QVariantMap &properties) {
        analytics::trackNamed(*analytics, event, properties);
    };
    store->hooks().onAnalyticsError = [analytics](const std::exception &error) { analytics::trackError(*analytics, error); };
    store->hooks().onErrorReport = [reports = services.errorReports.get()](const store::ErrorReport &report) {
        if (!report.error)
            return;
        QVariantMap extra = report.extras;
        reports->report(*report.error, report.operation, report.account, report.shown, extra, report.privateWords, report.date);
    };
}

void AppState::trackUsage(const QString &event, const QVariantMap &properties)
{
    analytics::trackNamed(*m_services->analytics, event, properties);
}

SurveyContext surveyContext(const AppServices &services)
{
    SurveyContext c;
    c.preferences = services.preferences.get();
    c.defaults = services.defaults;
    c.siteHost = services.config.siteHost;
    c.version = services.config.version;
    c.http = services.http;
    c.analytics = services.analytics;
    c.accounts = [store = QPointer<const MailStore>(services.store.get())] {
        return store ? store->directory().accounts() : QList<MailAccount>();
    };
    return c;
}

SurveyContext AppState::surveyContext() const
{
    return qb::surveyContext(*m_services);
}

void AppState::startTelemetry()
{
    Analytics &client = *m_services->analytics;
    PreferencesStore *prefs = m_services->preferences.get();
    QPointer<PreferencesStore> weakPrefs(prefs);
    client.isAllowed = [weakPrefs] { return weakPrefs && weakPrefs->sharesUsageData() == true; };
    client.installID = [weakPrefs] { return weakPrefs ? weakPrefs->installID() : QString(); };
    client.appVersion = m_services->config.version;
    client.osVersion = UserSurvey::systemName();
    client.serviceAddress = m_services->config.analyticsAddress;
    client.projectKey = m_services->config.analyticsKey;
    // The day's "app_opened" counts the accounts, so it waits for them to be restored.
    QPointer<AppState> weak(this);
    const auto opened = [weak] {
        if (weak)
            analytics::trackAppOpened(*weak->m_services->analytics, weak->accounts(), weak->m_services->preferences->usesAI(),
                                      weak->m_services->preferences->compactMode(), *weak->m_services->defaults);
    };
    if (m_storeLink->isRestored())
        opened();
    else
        connect(m_storeLink, &StoreLink::restored, this, opened, Qt::SingleShotConnection);
    UserSurvey::schedule(surveyContext());

    if (AppConfig::isRunningTests() || !m_recordsCrashes)
        return;
    // The trail first, which sets the last run's mark aside; then this
    // run's crash handler and hang watch, and what earlier runs left.
    m_services->crashTrail->onSave = [](const QByteArray &json) { CrashHandler::setTrailMark(json); };
    m_services->crashTrail->start();
    const QString run = DiagnosticFiles::runName(m_services->crashTrail->mark()->launchedAt);
    const QString folder = DiagnosticFiles::folder();
    CrashHandler::setTrailMark(m_services->crashTrail->mark()->encoded());
    CrashHandler::install(folder, run, m_services->config.build);
    m_hangWatch = std::make_unique<HangWatch>(folder, run, m_services->config.build);
    m_hangWatch->start();
    const DiagnosticPayload earlier = DiagnosticFiles::collect(folder, run);
    // A crash's reason is scrubbed of the same names as every error report.
    const QStringList names = m_services->errorReports->commonNames ? m_services->errorReports->commonNames() : QStringList();
    CrashReports::deliver(client, {earlier}, DiagnosticFiles::lastRunTrail(*m_services->crashTrail->defaultsStore()), names);
}

void AppState::noteActive(bool active)
{
    m_services->crashTrail->record(std::nullopt, active ? QStringLiteral("front") : QStringLiteral("away"));
    if (active)
        analytics::trackAppOpened(*m_services->analytics, accounts(), m_services->preferences->usesAI(), m_services->preferences->compactMode(), *m_services->defaults);
}

void AppState::endTelemetry()
{
    if (m_hangWatch)
        m_hangWatch->stop();
    auto flushing = m_services->analytics->flush();
    Q_UNUSED(flushing);
}

} // namespace qb
