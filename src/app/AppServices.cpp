#include "app/AppServices.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/StartTask.h"
#include "mail/database/MailCache.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/gmail/GmailSession.h"
#include "mail/graph/GraphSession.h"
#include "mail/imap/ImapMailSession.h"
#include "mail/service/ImapMailService.h"
#include "organizer/Organizer.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/network/HTTPClient.h"
#include "platform/updater/FeedUpdater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "app/crash/CrashTrail.h"
#include "telemetry/Analytics.h"
#include "telemetry/ErrorReports.h"
#include "tracking/MailTracker.h"
#include "ui/accounts/AccountSheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qb {

namespace {

std::shared_ptr<ImapMailService> makeMailService(const AppConfig &config, const std::shared_ptr<HTTPClient> &http,
                                                 MailPreferences *preferences, std::shared_ptr<RemoteIDStore> remoteIDs)
{
    auto service = std::make_shared<ImapMailService>();
    service->googleClientID = config.googleClientID;
    service->googleClientSecret = config.googleClientSecret;
    service->microsoftClientID = config.microsoftClientID;
    service->timeout = std::chrono::seconds(20);
    service->outgoingTimeout = std::chrono::seconds(60);
    service->transport = http;
    service->usesGmailAPI = [preferences] { return preferences->usesGmailAPI(); };
    service->usesGraphAPI = [preferences] { return preferences->usesGraphAPI(); };
    // Gmail and Graph accounts fall back to IMAP/SMTP when their interface
    // is switched off in the settings.
    service->makers.imap = ImapMailSession::maker();
    service->makers.gmail = [](GmailSessionParts parts) -> std::shared_ptr<GmailSessionOpening> {
        return GmailSession::make(std::move(parts));
    };
    service->makers.graph = GraphSession::maker();
    service->makers.graphSendMIME = GraphSession::sendMIMEMaker(http);
    service->remoteIDs = std::move(remoteIDs);
    return service;
}

std::unique_ptr<MailTracker> makeTracker(const AppConfig &config, PreferencesStore *preferences, MailCache *cache)
{
    MailTracker::Site site;
    if (!config.siteHost.isEmpty())
        site = [host = config.siteHost](const QString &path) -> std::optional<QUrl> {
            return QUrl(QStringLiteral("https://") + host + QLatin1Char('/') + path);
        };
    return std::make_unique<MailTracker>(preferences, cache, std::move(site));
}

// A store of its own beside the user defaults, for a test runner's run;
// none otherwise.
std::unique_ptr<UserDefaults> underTestsBeside(UserDefaults &defaults, const char *name)
{
    if (!AppConfig::isRunningTests())
        return nullptr;
    const QString dir = QFileInfo(defaults.path()).path();
    return std::make_unique<UserDefaults>(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".json")));
}

std::unique_ptr<FeedUpdater> makeOwnUpdater(const AppConfig &config, Updater *given, const std::shared_ptr<HTTPClient> &http,
                                            UserDefaults *defaults)
{
    if (given || config.updatePublicKey.isEmpty() || AppConfig::isRunningTests())
        return nullptr;
    FeedUpdater::Config c;
    c.siteHost = config.siteHost;
    c.publicKey = config.updatePublicKey;
    c.runningVersion = config.version;
    c.program = QCoreApplication::applicationFilePath();
    c.http = http;
    c.defaults = defaults;
    c.packaged = FeedUpdater::isPackaged(c.program);
    return std::make_unique<FeedUpdater>(c);
}

} // namespace

AppServices::AppServices(Environment env)
    : config(env.config)
    , defaults(env.defaults)
    , secrets(env.secrets ? env.secrets : std::make_shared<KeychainStore>(KeychainStore::serviceFor(config.bundleID)))
    , http(env.http ? env.http : std::make_shared<URLSessionHTTPClient>())
    , preferences(std::make_unique<MailPreferences>(*defaults))
    , mailCache(env.makeMailCache ? env.makeMailCache() : MailCache::make(true))
    , remoteIDs(std::make_shared<RemoteIDStore>(QDir(mailCache->root()).filePath(QString::fromLatin1(RemoteIDStore::fileName))))
    , mailService(makeMailService(config, http, preferences.get(), remoteIDs))
    , tracker(makeTracker(config, preferences.get(), mailCache.get()))
    , organizer(std::make_unique<Organizer>(Organizer::Options{}))
    , templateFiles(organizer->templateFiles())
    , aiSettings(std::make_shared<AISettings>(*defaults, *secrets, !config.siteHost.isEmpty()))
    , aiService(std::make_shared<AIService>(AIMode::proxyWithBYOK, aiSettings, OnDeviceAI::platformDefault(), config.siteHost))
    , analytics(env.analytics ? env.analytics : &Analytics::shared())
    , crashTrailStore(underTestsBeside(*defaults, "crash-trail-under-tests"))
    , errorReportsStore(underTestsBeside(*defaults, "error-reports-under-tests"))
    , crashTrail(std::make_unique<CrashTrail>(crashTrailStore ? crashTrailStore.get() : defaults))
    , errorReports(std::make_unique<ErrorReports>(errorReportsStore ? errorReportsStore.get() : defaults))
    , ownUpdater(makeOwnUpdater(config, env.updater, http, defaults))
    , updater(env.updater ? env.updater : ownUpdater.get())
{
    Q_ASSERT(defaults);
    startTask(aiSettings->loadKeyState());
    crashTrail->makeCurrent();
    errorReports->send = [analytics = analytics](const QString &event, const QJsonObject &properties) {
        if (!AppConfig::isRunningTests())
            analytics->enqueue(event, properties, true);
    };
}

AppServices::~AppServices() = default;

AccountSheetConfig accountSheetConfig(const AppConfig &config)
{
    AccountSheetConfig sheet;
    sheet.appName = config.name;
    sheet.googleClientID = config.googleClientID;
    sheet.microsoftClientID = config.microsoftClientID;
    sheet.googleClientSecret = config.googleClientSecret;
    return sheet;
}

} // namespace qb
