/*
 * Holds the error for a failed save, the default lookUp built on read, and the in-memory store,
 * whose two switches imitate a locked keyring and failing writes.
 */
#include "platform/keychain/SecretStore.h"

#include "platform/keychain/InMemorySecretStore.h"

namespace qb {

SecretStoreError::SecretStoreError(QString detail)
    : Error(QStringLiteral("The password could not be saved in the keyring."), std::move(detail))
{
}

QCoro::Task<SecretLookup> SecretStore::lookUp(QString name)
{
    SecretLookup result;
    result.value = co_await read(std::move(name));
    co_return result;
}

// While the store is unavailable, read gives nothing and the flag is set, so the caller sees
// "unknown" rather than "not stored".
QCoro::Task<SecretLookup> InMemorySecretStore::lookUp(QString name)
{
    SecretLookup result;
    result.keyringError = m_unavailable;
    result.value = co_await read(std::move(name));
    co_return result;
}

QCoro::Task<std::optional<QString>> InMemorySecretStore::read(QString name)
{
    if (m_unavailable)
        co_return std::nullopt;
    // Searching by iterator keeps a stored empty string distinct from a missing name.
    const auto it = m_items.constFind(name);
    if (it == m_items.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemorySecretStore::write(QString value, QString name)
{
    // Checked before the insert, so a failed write leaves the earlier value in place. The
    // exception reaches the caller at its co_await.
    if (m_unavailable || m_failing.contains(name))
        throw SecretStoreError(QStringLiteral("keychain write failed for %1").arg(name));
    m_items.insert(name, value);
    co_return;
}

QCoro::Task<void> InMemorySecretStore::remove(QString name)
{
    m_items.remove(name);
    co_return;
}

} // namespace qb
