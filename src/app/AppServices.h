#pragma once

#include "app/AppConfig.h"
#include "mail/text/ReadingServices.h"
#include "mail/text/TranslationServices.h"

#include <QString>
#include <functional>
#include <memory>

namespace qb {

class AIService;
class AISettings;
class AddressBook;
class ApertiumTranslator;
class Analytics;
class AppLock;
class ContactBook;
class CoverPasswordPrompt;
class CrashTrail;
class ErrorReports;
class FeedUpdater;
class HTTPClient;
class HostConfirmations;
class LanguageRecognizer;
class ImapMailService;
class KitLook;
class MailCache;
class MailStore;
class MailTracker;
class NewMailAlerts;
class NotchAlerts;
class NotificationCenter;
class NotificationServer;
class Organizer;
class MailPreferences;
class OwnerAuthenticator;
class ReadingChoices;
class RemoteIDStore;
class ReplySuggestions;
class SecretStore;
class StoreLink;
class SystemMailNotifier;
class TranslationEngine;
class TranslationLanguages;
class Updater;
class UserDefaults;
class WorkspaceFocus;
struct AccountSheetConfig;

// The services of the process that show nothing: made in one ordered block,
// each from those above it, and kept for the life of the application's
// state; the mail store is among them. No widget and no window here; what
// calls back into the state (the mail service's rotated secrets and Graph
// consent, the store's hooks) the state sets on them. GUI thread only.
class AppServices {
public:
    struct Environment {
        AppConfig config;
        // Must outlive the services.
        UserDefaults *defaults = nullptr;
        // None: a keychain store under "<bundle id>.secrets".
        std::shared_ptr<SecretStore> secrets;
        std::shared_ptr<HTTPClient> http;
        // None: the program's own mail database (with its search index).
        std::function<std::unique_ptr<MailCache>()> makeMailCache;
        // None: a client of their own. Must outlive the services.
        Analytics *analytics = nullptr;
        // None: the signed feed on the maker's site when this build has an
        // update key (never under a test runner). Must outlive the services.
        Updater *updater = nullptr;
        // Checks the password the owner types on the lock covers; none: the
        // login password through PAM.
        std::shared_ptr<OwnerAuthenticator> ownerCheck;
        // The desktop's address book; none: Evolution Data Server's where
        // its service is, else a vCard file the user picks.
        std::function<std::unique_ptr<AddressBook>()> makeAddressBook;
        // Whether the program is in front; none: the desktop's answer.
        std::function<bool()> isInFront;
    };

    explicit AppServices(Environment environment);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // In the order they are made.
    const AppConfig config;
    UserDefaults *const defaults;
    const std::shared_ptr<SecretStore> secrets;
    const std::shared_ptr<HTTPClient> http;
    const std::unique_ptr<MailPreferences> preferences;
    // The interface's text size, motion switch and palette over the
    // defaults, installed as the ones every view reads until the services go.
    const std::unique_ptr<KitLook> look;
    // Message translation: Apertium's command with its own thread, the
    // engine over the pairs installed at the start, the recogniser of a
    // text's language and the list of languages offered; the message
    // views, their translate pills and the Reading settings are handed
    // them (translation()).
    const std::unique_ptr<ApertiumTranslator> apertium;
    const std::unique_ptr<TranslationEngine> translationEngine;
    const std::unique_ptr<LanguageRecognizer> languageRecognizer;
    const std::unique_ptr<TranslationLanguages> translationLanguages;
    TranslationServices translation() const
    {
        return {translationEngine.get(), languageRecognizer.get(), translationLanguages.get()};
    }
    // What the message views share for the run: the messages whose remote
    // content the user allowed, the looks chosen per message over the
    // defaults' own, and the facts of each body; every message view is
    // handed them through the view makers.
    const std::unique_ptr<ReadingChoices> reading;
    // The mail database, and the remote-id store beside it that only the
    // mail service keeps.
    const std::unique_ptr<MailCache> mailCache;
    const std::shared_ptr<RemoteIDStore> remoteIDs;
    // The servers only DNS or a guess named for an address, waiting for the
    // user's confirmation: the account sheets' detection records them and
    // the mail service refuses to sign in to them until then.
    const std::shared_ptr<HostConfirmations> hostConfirmations;
    // The three back-ends over the HTTP client and the preferences; the mail
    // store opens every account's session through it.
    const std::shared_ptr<ImapMailService> mailService;
    // The tracker of sent mail over the mail database and the tracking
    // service on the site host (none without one); the state hands it its
    // notifications and routes when it installs tracking.
    const std::unique_ptr<MailTracker> tracker;
    // The notes, templates and to-dos (notes.json, templates.json, todos.json
    // in the application folder), each loaded at once; template files live in
    // "Templates".
    const std::unique_ptr<Organizer> organizer;
    const QString templateFiles;
    // The AI settings (the built-in provider only where this build has the
    // maker's service) and the service that makes a client from them for
    // every request; shared, as requests under way hold them. The key's
    // state is read from the keyring once the loop runs.
    const std::shared_ptr<AISettings> aiSettings;
    const std::shared_ptr<AIService> aiService;
    // Usage analytics (the given client, else one of their own over the
    // HTTP client), and the crash trail and error reports over the defaults
    // (under a test runner, over stores of their own beside them); reports
    // go through the analytics whatever the usage-data choice, and nowhere
    // under a test runner.
    const std::unique_ptr<Analytics> ownAnalytics;
    Analytics *const analytics;
    const std::unique_ptr<UserDefaults> crashTrailStore;
    const std::unique_ptr<UserDefaults> errorReportsStore;
    const std::unique_ptr<CrashTrail> crashTrail;
    const std::unique_ptr<ErrorReports> errorReports;
    // The software updater: the given one, else the own feed where this
    // build has one; none otherwise. Installing updates hands it its dialogs
    // and its restart.
    const std::unique_ptr<FeedUpdater> ownUpdater;
    Updater *const updater;
    // Whether the program is in front: the one answer that the alerts (and
    // through them the notifications), the focus hand-back, sync and the lock ask.
    const std::function<bool()> isInFront;
    // The app lock, which asks for the password on the covers of the mail
    // windows through the prompt.
    const std::unique_ptr<CoverPasswordPrompt> passwordPrompt;
    const std::shared_ptr<OwnerAuthenticator> ownerCheck;
    const std::unique_ptr<AppLock> lock;
    // The one notification client: the desktop's service, our centre over
    // it and the poster of mail's notifications; the reminders post there too.
    const std::unique_ptr<NotificationServer> notificationServer;
    const std::unique_ptr<NotificationCenter> notificationCenter;
    const std::unique_ptr<SystemMailNotifier> systemNotifier;
    // The panel at the top of the screen's state, and what routes new mail
    // between it and the notifications: the store's notifier.
    const std::unique_ptr<NotchAlerts> notch;
    const std::unique_ptr<NewMailAlerts> newMailAlerts;
    // The mail store over the secret store, the preferences, the mail
    // database, the alerts and the lock, opening every account's session
    // through the mail service; restored from the database by its link.
    const std::unique_ptr<MailStore> store;
    // The desktop's address book, and the one contact book over it and the
    // store, which the composers, the quick reply, the assistant and the
    // contacts screen are handed.
    const std::unique_ptr<AddressBook> addressBook;
    const std::unique_ptr<ContactBook> contacts;
    // The store's restore, start, sleep and wake, and its sends at quitting.
    const std::unique_ptr<StoreLink> storeLink;
    // The suggested replies the quick replies and the composers show; each
    // load that starts is one use. Shared, as the views hold it.
    const std::shared_ptr<ReplySuggestions> replySuggestions;
    // What carries a system focus mode's choice of workspace to the store:
    // it keeps the choice until the workspaces are installed.
    const std::unique_ptr<WorkspaceFocus> workspaceFocus;
};

// What the account sheet takes from the build: the name and the sign-in clients.
AccountSheetConfig accountSheetConfig(const AppConfig &config);

} // namespace qb
