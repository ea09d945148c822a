#pragma once

#include "app/AppConfig.h"

#include <QString>
#include <functional>
#include <memory>

namespace qb {

class AIService;
class AISettings;
class HTTPClient;
class ImapMailService;
class MailCache;
class Organizer;
class PreferencesStore;
class RemoteIDStore;
class SecretStore;
class UserDefaults;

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
    const std::unique_ptr<PreferencesStore> preferences;
    // The mail database, and the remote-id store beside it that only the
    // mail service keeps.
    const std::unique_ptr<MailCache> mailCache;
    const std::shared_ptr<RemoteIDStore> remoteIDs;
    // The three back-ends over the HTTP client and the preferences; the mail
    // store opens every account's session through it.
    const std::shared_ptr<ImapMailService> mailService;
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
};

} // namespace qb
