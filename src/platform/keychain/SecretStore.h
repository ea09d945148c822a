#pragma once

#include "platform/base/Error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace qb {

// A secret could not be stored; the caller must not go on as if it were.
class SecretStoreError : public Error {
public:
    explicit SecretStoreError(QString detail);
};

// What the keyring said about one secret.
struct SecretLookup {
    std::optional<QString> value;
    // The keyring could not answer (locked, refused, no Secret Service), so
    // whether the secret exists is unknown.
    bool keyringError = false;
};

// Secrets by name: account passwords and sign-in secrets, per-address SMTP
// passwords, the AI key and the sync key. The operations are asynchronous
// because the system keyring is a D-Bus service; callers run in coroutines.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under `name`, or nothing (also when the keyring is
    // locked or refuses; lookUp tells the two apart).
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    // The secret, telling a keyring that could not answer apart from a
    // secret that isn't stored. By default every answer is taken as given.
    virtual QCoro::Task<SecretLookup> lookUp(QString name);
    // Stores `value` under `name`, replacing an earlier value. Throws
    // SecretStoreError when the secret was not stored.
    virtual QCoro::Task<void> write(QString value, QString name) = 0;
    // Removes the secret; a missing item is not an error.
    virtual QCoro::Task<void> remove(QString name) = 0;

    // Item names used across the program.
    static QString accountPasswordName(const QString &accountID) { return QStringLiteral("imap-password.") + accountID; }
    static QString aliasSMTPPasswordName(const QString &accountID, const QString &address)
    {
        return QStringLiteral("alias-smtp-password.") + accountID + QLatin1Char('.') + address.toLower();
    }
    static QString aiKeyName() { return QStringLiteral("aiAPIKey"); }
    static QString syncKeyName() { return QStringLiteral("sync.key"); }
    // What this device shows the send-later service beside its id.
    static QString laterDeviceSecretName() { return QStringLiteral("later-device-secret"); }
};

} // namespace qb
