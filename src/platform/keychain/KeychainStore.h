#pragma once

#include "platform/keychain/SecretStore.h"

namespace qb {

// SecretStore over the desktop's Secret Service (through QtKeychain). Every
// item lives under one service name, the bundle identifier + ".secrets", and
// is named by the secret's name. Never falls back to storing in the clear.
class KeychainStore : public SecretStore {
public:
    explicit KeychainStore(QString service);

    static QString serviceFor(const QString &bundleID) { return bundleID + QStringLiteral(".secrets"); }
    QString service() const { return m_service; }

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<SecretLookup> lookUp(QString name) override;
    QCoro::Task<void> write(QString value, QString name) override;
    QCoro::Task<void> remove(QString name) override;

private:
    QString m_service;
};

} // namespace qb
