#pragma once

#include "platform/keychain/SecretStore.h"

#include <QHash>
#include <QSet>

namespace qb {

// A SecretStore in memory, for tests and for runs without a keyring.
class InMemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<SecretLookup> lookUp(QString name) override;
    QCoro::Task<void> write(QString value, QString name) override;
    QCoro::Task<void> remove(QString name) override;

    // Makes writes of these names fail (tests of the callers' error paths).
    void failWritesOf(const QString &name) { m_failing.insert(name); }
    // Acts as a locked keyring: reads find nothing and say so, writes fail.
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    const QHash<QString, QString> &items() const { return m_items; }

private:
    QHash<QString, QString> m_items;
    QSet<QString> m_failing;
    bool m_unavailable = false;
};

} // namespace qb
