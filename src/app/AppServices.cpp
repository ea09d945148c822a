/*
 * Builds the application's long-lived services in one constructor and ties them together. Helper
 * functions decide what the environment leaves open: a service handed in is used as it is, and
 * otherwise a default is made, or nothing where the build or a test run rules it out. The results
 * feed one another by plain or shared pointer: settings and the mail database lead to the mail
 * service, that and the alerts and lock to the mail store, and the store to the contact book and
 * its link. The constructor's body then connects what needs finished objects: the disk-full
 * notice, the AI key state and the route for error reports.
 */
#include "app/AppServices.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "ai/ReplySuggestions.h"
#include "app/AppContacts.h"
#include "platform/base/StartTask.h"
#include "app/StoreLink.h"
#include "contacts/ContactBook.h"
#include "core/AppLock.h"
#include "mail/backends/MailBackends.h"
#include "mail/compose/AppIdentity.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/MailStore.h"
#include "mail/store/Notices.h"
#include "mail/text/ReadingChoices.h"
#include "mail/text/TranslationEngine.h"
#include "mail/text/TranslationLanguages.h"
#include "notch/NotchAlerts.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/base/AppPaths.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationServer.h"
#include "system/NewMailAlerts.h"
#include "system/SystemMailNotifier.h"
#include "telemetry/AnalyticsEvents.h"
#include "ui/window/LockCover.h"
#include "mail/database/MailCache.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/service/HostConfirmations.h"
#include "mail/service/ImapMailService.h"
#include "organizer/Organizer.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/network/HTTPClient.h"
#include "platform/translation/ApertiumTranslator.h"
#include "platform/updater/FeedUpdater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "app/crash/CrashTrail.h"
#include "telemetry/Analytics.h"
#include "telemetry/ErrorReports.h"
#include "tracking/MailTracker.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/kit/KitLook.h"
#include "ui/workspaces/WorkspaceFocus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>

namespace qb {

namespace {

// A tracker is made whether or not the build names a site host; without one its `site` function
// stays empty. The preferences and the cache are passed as plain pointers, so both have to outlive
// the tracker, which their earlier declaration in the class ensures.
std::unique_ptr<MailTracker> makeTracker(const AppConfig &config, PreferencesStore *preferences, MailCache *cache)
{
    MailTracker::Site site;
    // The host is copied into the closure, so the closure doesn't depend on `config`. The slash is
    // put in here, so paths come without one: "a/b" follows the host as "/a/b", while "/a/b" would
    // give "//a/b".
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
    // Null tells the constructor to use the ordinary defaults for the crash trail and the error
    // reports, so outside a test run both share the user's own settings store.
    if (!AppConfig::isRunningTests())
        return nullptr;
    // Takes the folder of the defaults' own file, so a run with its defaults in a temporary folder
    // keeps these there too: with "/tmp/run/settings.json" and the name "crash-trail-under-tests"
    // the store is "/tmp/run/crash-trail-under-tests.json".
    const QString dir = QFileInfo(defaults.path()).path();
    return std::make_unique<UserDefaults>(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".json")));
}

// Null when an updater was given, when the build has no public key, or under a test runner. In the
// last two cases, with none given, the `updater` member is null as well, so whoever uses it must
// check.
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
    // Reads `c.program`, so it has to come after that is set.
    c.packaged = FeedUpdater::isPackaged(c.program);
    return std::make_unique<FeedUpdater>(c);
}

// Either this or the given client is in use, not both: with one given the own client stays null
// and the `analytics` member points at the given one. The own client sends through the HTTP client
// the other services share.
std::unique_ptr<Analytics> makeOwnAnalytics(Analytics *given, const std::shared_ptr<HTTPClient> &http)
{
    if (given)
        return nullptr;
    auto own = std::make_unique<Analytics>();
    own->transport = Analytics::transportOver(http);
    return own;
}

// The lock always gets an authenticator that works through the covers' prompt; a given one is
// wrapped in it rather than replacing it. The prompt goes in as a plain pointer, which is why
// `passwordPrompt` is declared before `ownerCheck`.
std::shared_ptr<OwnerAuthenticator> coverCheck(CoverPasswordPrompt *prompt, std::shared_ptr<OwnerAuthenticator> given)
{
    return given ? std::make_shared<CoverOwnerAuthenticator>(prompt, std::move(given))
                 : std::make_shared<CoverOwnerAuthenticator>(prompt);
}

std::unique_ptr<MailStore> makeStore(const AppConfig &config, const std::shared_ptr<SecretStore> &secrets,
                                     MailPreferences *preferences, NewMailAlerts *alerts, MailCache *cache, AppLock *lock,
                                     const std::shared_ptr<ImapMailService> &service)
{
    auto store = std::make_unique<MailStore>(secrets, preferences, alerts, cache, lock,
                                             Compose::AppIdentity{config.name, config.siteHost});
    // The service isn't a constructor argument of the store, so it is set before the store is
    // handed out; the contact book and the store link then start from one that already has it.
    store->sessions().setService(service);
    return store;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order written here,
// and many initialisers read earlier members: `remoteIDs` asks `mailCache` for its root, and
// `store` takes the cache, the alerts, the lock and the mail service. Move a declaration in the
// header and an initialiser may read a member not yet made. Destruction runs the other way, so the
// contact book goes before the store and the store before its cache. `newMailAlerts` takes the
// `isInFront` member, since the environment's function has been moved from by then.
AppServices::AppServices(Environment env)
    : config(env.config)
    , defaults(env.defaults)
    , secrets(env.secrets ? env.secrets : std::make_shared<KeychainStore>(KeychainStore::serviceFor(config.bundleID)))
    , http(env.http ? env.http : std::make_shared<URLSessionHTTPClient>())
    , preferences(std::make_unique<MailPreferences>(*defaults))
    , look(std::make_unique<KitLook>(defaults))
    , apertium(std::make_unique<ApertiumTranslator>())
    , translationEngine(TranslationEngine::installed(*apertium))
    , languageRecognizer(std::make_unique<Cld2LanguageRecognizer>())
    , translationLanguages(std::make_unique<TranslationLanguages>(*translationEngine))
    , reading(std::make_unique<ReadingChoices>(*defaults))
    , mailCache(env.makeMailCache ? env.makeMailCache() : MailCache::make(true))
    , remoteIDs(std::make_shared<RemoteIDStore>(QDir(mailCache->root()).filePath(QString::fromLatin1(RemoteIDStore::fileName))))
    , hostConfirmations(std::make_shared<HostConfirmations>())
    , mailService(MailBackends{config.googleClientID, config.googleClientSecret, config.microsoftClientID, http,
                               remoteIDs, preferences.get(), hostConfirmations}
                      .makeService())
    , tracker(makeTracker(config, preferences.get(), mailCache.get()))
    , organizer(std::make_unique<Organizer>(Organizer::Options{}))
    , templateFiles(organizer->templateFiles())
    , aiSettings(std::make_shared<AISettings>(*defaults, *secrets, !config.siteHost.isEmpty()))
    , aiService(std::make_shared<AIService>(AIMode::proxyWithBYOK, aiSettings, OnDeviceAI::platformDefault(), config.siteHost))
    , ownAnalytics(makeOwnAnalytics(env.analytics, http))
    , analytics(env.analytics ? env.analytics : ownAnalytics.get())
    , crashTrailStore(underTestsBeside(*defaults, "crash-trail-under-tests"))
    , errorReportsStore(underTestsBeside(*defaults, "error-reports-under-tests"))
    , crashTrail(std::make_unique<CrashTrail>(crashTrailStore ? crashTrailStore.get() : defaults))
    , errorReports(std::make_unique<ErrorReports>(errorReportsStore ? errorReportsStore.get() : defaults))
    , ownUpdater(makeOwnUpdater(config, env.updater, http, defaults))
    , updater(env.updater ? env.updater : ownUpdater.get())
    , isInFront(env.isInFront ? std::move(env.isInFront)
                              : std::function<bool()>([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }))
    , passwordPrompt(std::make_unique<CoverPasswordPrompt>())
    , ownerCheck(coverCheck(passwordPrompt.get(), std::move(env.ownerCheck)))
    , lock(std::make_unique<AppLock>(*preferences, ownerCheck))
    , notificationServer(std::make_unique<NotificationServer>(QDBusConnection::sessionBus()))
    , notificationCenter(std::make_unique<NotificationCenter>(
          notificationServer.get(), NotificationCenter::Identity{config.name, QStringLiteral("quillbox"), config.bundleID}))
    , systemNotifier(std::make_unique<SystemMailNotifier>(notificationCenter.get()))
    , notch(std::make_unique<NotchAlerts>())
    , newMailAlerts(std::make_unique<NewMailAlerts>(systemNotifier.get(), notch.get(), isInFront))
    , store(makeStore(config, secrets, preferences.get(), newMailAlerts.get(), mailCache.get(), lock.get(), mailService))
    , addressBook(env.makeAddressBook ? env.makeAddressBook() : AppContacts::makeAddressBook(*defaults))
    , contacts(std::make_unique<ContactBook>(*store, *preferences, *defaults,
                                             QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Contacts")),
                                             std::nullopt, addressBook.get()))
    , storeLink(std::make_unique<StoreLink>(store.get(), contacts.get()))
    , replySuggestions(std::make_shared<ReplySuggestions>(500, [analytics = analytics] {
          analytics::trackNamed(*analytics, QStringLiteral("replies_suggested"), {});
      }))
    , workspaceFocus(std::make_unique<WorkspaceFocus>())
{
    Q_ASSERT(defaults);
    // The defaults outlive the services, so the store is given as the connection's context: Qt
    // drops the connection when the store is destroyed, and the captured pointer isn't used after
    // that. Both values are passed on, so the end of the shortage reaches the notices as well as
    // its start.
    QObject::connect(defaults, &UserDefaults::diskFullChanged, store.get(), [store = store.get()](bool full) {
        store->notices().noteDiskFull(Notices::DiskUse::settings, full);
    });
    // The constructor doesn't wait for this task, so the key's state may still be unknown when the
    // services are first used.
    startTask(aiSettings->loadKeyState());
    crashTrail->makeCurrent();
    // The captured plain pointer holds for as long as `errorReports` does: an own client is
    // declared earlier and so destroyed later, and a given one must outlive the services. The
    // test-runner check is made at each send, so a report raised in a test run is dropped here.
    errorReports->send = [analytics = analytics](const QString &event, const QJsonObject &properties) {
        if (!AppConfig::isRunningTests())
            analytics->enqueue(event, properties, true);
    };
}

// Defined here because the header only forward-declares the services, and a `unique_ptr` needs the
// complete type to delete what it holds.
AppServices::~AppServices() = default;

// Copies the values, so the sheet's configuration doesn't depend on `config` staying alive. An
// empty client ID is passed on as it is.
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
