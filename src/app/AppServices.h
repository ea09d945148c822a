#pragma once

#include "app/AppConfig.h"

#include <QString>
#include <functional>
#include <memory>

namespace qb {

class AIService;
class AISettings;
class Analytics;
class CrashTrail;
class ErrorReports;
class FeedUpdater;
class HTTPClient;
class ImapMailService;
class MailCache;
class MailTracker;
class Organizer;
class MailPreferences;
class RemoteIDStore;
class SecretStore;
class Updater;
class UserDefaults;
struct AccountSheetConfig;

// The services of the process that show nothing: made in one ordered block,
// each from those above it, and kept for the life of the application's
// state. No widget and no window here; what calls back into the state (the
// mail service's rotated secrets and Graph consent) the state sets on them.
// GUI thread only.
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
        // None: the process's one. Must outlive the services.
        Analytics *analytics = nullptr;
        // None: the signed feed on the maker's site when this build has an
        // update key (never under a test runner). Must outlive the services.
        Updater *updater = nullptr;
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
    // The mail database, and the remote-id store beside it that only the
    // mail service keeps.
    const std::unique_ptr<MailCache> mailCache;
    const std::shared_ptr<RemoteIDStore> remoteIDs;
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
    // Usage analytics, and the crash trail and error reports over the
    // defaults (under a test runner, over stores of their own beside them);
    // reports go through the analytics whatever the usage-data choice, and
    // nowhere under a test runner.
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
};

// What the account sheet takes from the build: the name and the sign-in clients.
AccountSheetConfig accountSheetConfig(const AppConfig &config);

} // namespace qb
