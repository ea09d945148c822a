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
#include "platform/userdefaults/UserDefaults.h"
#include "settings/PreferencesStore.h"

#include <QDir>

namespace qb {

namespace {

std::shared_ptr<ImapMailService> makeMailService(const AppConfig &config, const std::shared_ptr<HTTPClient> &http,
                                                 PreferencesStore *preferences, std::shared_ptr<RemoteIDStore> remoteIDs)
{
    auto service = std::make_shared<ImapMailService>();
    service->googleClientID = config.googleClientID;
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

} // namespace

AppServices::AppServices(Environment env)
    : config(env.config)
    , defaults(env.defaults)
    , secrets(env.secrets ? env.secrets : std::make_shared<KeychainStore>(KeychainStore::serviceFor(config.bundleID)))
    , http(env.http ? env.http : std::make_shared<URLSessionHTTPClient>())
    , preferences(std::make_unique<PreferencesStore>(*defaults))
    , mailCache(env.makeMailCache ? env.makeMailCache() : MailCache::make(true))
    , remoteIDs(std::make_shared<RemoteIDStore>(QDir(mailCache->root()).filePath(QString::fromLatin1(RemoteIDStore::fileName))))
    , mailService(makeMailService(config, http, preferences.get(), remoteIDs))
    , organizer(std::make_unique<Organizer>(Organizer::Options{}))
    , templateFiles(organizer->templateFiles())
    , aiSettings(std::make_shared<AISettings>(*defaults, *secrets, !config.siteHost.isEmpty()))
    , aiService(std::make_shared<AIService>(AIMode::proxyWithBYOK, aiSettings, OnDeviceAI::platformDefault(), config.siteHost))
{
    Q_ASSERT(defaults);
    startTask(aiSettings->loadKeyState());
}

AppServices::~AppServices() = default;

} // namespace qb
