// The application state's usage analytics, error reports, crash trail and
// crash and hang diagnostics: made with the state, wired to the mail store,
// configured and started at launch.
#include "app/AppState.h"

#include "app/crash/CrashHandler.h"
#include "app/crash/CrashTrail.h"
#include "app/crash/DiagnosticFiles.h"
#include "app/StoreLink.h"
#include "app/crash/HangWatch.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHooks.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsEvents.h"
#include "ai/ReplySuggestions.h"
#include "telemetry/CrashReports.h"
#include "telemetry/ErrorReports.h"
#include "ui/onboarding/SurveySending.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace qb {

namespace {

// A store of its own beside the user defaults, for a test runner's run.
std::unique_ptr<UserDefaults> suiteBeside(UserDefaults &defaults, const char *name)
{
    const QString dir = QFileInfo(defaults.path()).path();
    return std::make_unique<UserDefaults>(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".json")));
}

} // namespace

void AppState::setUpTelemetry(Analytics *analytics)
{
    m_analytics = analytics ? analytics : &Analytics::shared();
    UserDefaults *trailStore = m_services->defaults;
    UserDefaults *reportStore = m_services->defaults;
    if (AppConfig::isRunningTests()) {
        m_crashTrailSuite = suiteBeside(*m_services->defaults, "crash-trail-under-tests");
        m_errorReportsSuite = suiteBeside(*m_services->defaults, "error-reports-under-tests");
        trailStore = m_crashTrailSuite.get();
        reportStore = m_errorReportsSuite.get();
    }
    m_crashTrail = std::make_unique<CrashTrail>(trailStore);
    m_crashTrail->makeCurrent();
    m_errorReports = std::make_unique<ErrorReports>(reportStore);
    QPointer<AppState> weak(this);
    // Reports go whatever the usage-data choice; nothing under a test runner.
    m_errorReports->send = [weak](const QString &event, const QJsonObject &properties) {
        if (weak && !AppConfig::isRunningTests())
            weak->m_analytics->enqueue(event, properties, true);
    };
}

void AppState::trackUsage(const QString &event, const QVariantMap &properties)
{
    analytics::trackNamed(*m_analytics, event, properties);
}

void AppState::installTelemetryHooks()
{
    QPointer<AppState> weak(this);
    // The crash trail's "mail": the main window with its mail view, once the first run is done.
    connect(this, &AppState::mainWindowMade, this, [this] {
        if (m_services->preferences->hasCompletedOnboarding())
            CrashTrail::enter(QStringLiteral("mail"));
    });
    connect(m_services->preferences.get(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("hasCompletedOnboarding") && m_services->preferences->hasCompletedOnboarding() && !m_surfaces.isEmpty())
            CrashTrail::enter(QStringLiteral("mail"));
    });
    MailStore *store = m_store.get();
    // Besides its own, every report scrubs what could name the user: each
    // account's names and hosts, and the folders of their own making.
    m_errorReports->commonNames = [store] {
        QStringList names;
        for (const MailAccount &a : store->accounts())
            names += ErrorReports::accountNames(a);
        for (const MailFolder &f : store->folders())
            if (f.role == MailFolder::Role::custom)
                names << f.title() << f.path;
        return names;
    };
    m_store->hooks().onAnalytics = [weak](const QString &event, const QVariantMap &properties) {
        if (weak)
            analytics::trackNamed(*weak->m_analytics, event, properties);
    };
    // Each load of reply suggestions that starts is one use.
    ReplySuggestions::shared().onLoadStarted = [weak] {
        if (weak)
            weak->trackUsage(QStringLiteral("replies_suggested"));
    };
    m_store->hooks().onAnalyticsError = [weak](const std::exception &error) {
        if (weak)
            analytics::trackError(*weak->m_analytics, error);
    };
    m_store->hooks().onErrorReport = [weak](const store::ErrorReport &report) {
        if (!weak || !report.error)
            return;
        QVariantMap extra = report.extras;
        weak->m_errorReports->report(*report.error, report.operation, report.account, report.shown, extra,
                                     report.privateWords, report.date);
    };
}

SurveyContext AppState::surveyContext() const
{
    SurveyContext c;
    c.preferences = m_services->preferences.get();
    c.defaults = m_services->defaults;
    c.siteHost = m_services->config.siteHost;
    c.version = m_services->config.version;
    c.http = m_services->http;
    c.analytics = m_analytics;
    QPointer<const AppState> weak(this);
    c.accounts = [weak] { return weak ? weak->accounts() : QList<MailAccount>(); };
    return c;
}

void AppState::startTelemetry()
{
    Analytics &client = *m_analytics;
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
            analytics::trackAppOpened(*weak->m_analytics, weak->accounts(), weak->m_services->preferences->usesAI(),
                                      weak->m_services->preferences->compactMode(), *weak->m_services->defaults);
    };
    if (m_storeLink->isRestored())
        opened();
    else
        connect(m_storeLink.get(), &StoreLink::restored, this, opened, Qt::SingleShotConnection);
    UserSurvey::schedule(surveyContext());

    if (AppConfig::isRunningTests() || !m_recordsCrashes)
        return;
    // The trail first, which sets the last run's mark aside; then this
    // run's crash handler and hang watch, and what earlier runs left.
    m_crashTrail->onSave = [](const QByteArray &json) { CrashHandler::setTrailMark(json); };
    m_crashTrail->start();
    const QString run = DiagnosticFiles::runName(m_crashTrail->mark()->launchedAt);
    const QString folder = DiagnosticFiles::folder();
    CrashHandler::setTrailMark(m_crashTrail->mark()->encoded());
    CrashHandler::install(folder, run, m_services->config.build);
    m_hangWatch = std::make_unique<HangWatch>(folder, run, m_services->config.build);
    m_hangWatch->start();
    const DiagnosticPayload earlier = DiagnosticFiles::collect(folder, run);
    // A crash's reason is scrubbed of the same names as every error report.
    const QStringList names = m_errorReports->commonNames ? m_errorReports->commonNames() : QStringList();
    CrashReports::deliver(client, {earlier}, DiagnosticFiles::lastRunTrail(*m_crashTrail->defaultsStore()), names);
}

void AppState::noteActive(bool active)
{
    m_crashTrail->record(std::nullopt, active ? QStringLiteral("front") : QStringLiteral("away"));
    if (active)
        analytics::trackAppOpened(*m_analytics, accounts(), m_services->preferences->usesAI(), m_services->preferences->compactMode(), *m_services->defaults);
}

void AppState::endTelemetry()
{
    if (m_hangWatch)
        m_hangWatch->stop();
    auto flushing = m_analytics->flush();
    Q_UNUSED(flushing);
}

} // namespace qb
