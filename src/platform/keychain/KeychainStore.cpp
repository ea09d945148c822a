#include "platform/keychain/KeychainStore.h"

#include "platform/base/Logging.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <qt6keychain/keychain.h>

namespace qb {

namespace {

template<typename J>
QCoro::Task<void> runJob(J *job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Whether the Secret Service holds the item behind a lock: a locked keyring
// makes the keychain's lookup answer "not found", which it isn't. The item's
// attributes are readable while it is locked, so a search tells the two apart.
QCoro::Task<bool> lockedItemExists(QString service, QString name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                         QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    using Attributes = QMap<QString, QString>;
    qDBusRegisterMetaType<Attributes>();
    search << QVariant::fromValue(Attributes{{QStringLiteral("user"), name}, {QStringLiteral("server"), service}});
    QDBusPendingCallWatcher watcher(bus.asyncCall(search, 5000));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    if (reply.isError())
        co_return false;
    co_return !reply.argumentAt<1>().isEmpty();
}

} // namespace

KeychainStore::KeychainStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString name)
{
    const SecretLookup found = co_await lookUp(std::move(name));
    co_return found.value;
}

QCoro::Task<SecretLookup> KeychainStore::lookUp(QString name)
{
    SecretLookup result;
    // Copied: the store may be gone when the keyring answers.
    const QString service = m_service;
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service));
    job->setInsecureFallback(false);
    job->setKey(name);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        if (co_await lockedItemExists(service, name)) {
            qCWarning(lcApp) << "keychain read of" << name << "found it behind a locked keyring";
            result.keyringError = true;
        }
        co_return result;
    }
    if (job->error() != QKeychain::NoError) {
        // Locked, refused or no Secret Service: the secret may well exist.
        qCWarning(lcApp) << "keychain read failed for" << name << "error" << int(job->error());
        result.keyringError = true;
        co_return result;
    }
    // Stored as UTF-8 bytes; bytes that are not UTF-8 count as no secret.
    const QByteArray bytes = job->binaryData();
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes)
        result.value = text;
    co_return result;
}

QCoro::Task<void> KeychainStore::write(QString value, QString name)
{
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setBinaryData(value.toUtf8());
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) {
        qCCritical(lcApp).nospace() << "keychain write failed for " << name << ": " << int(job->error()) << " ("
                                    << job->errorString() << ")";
        throw SecretStoreError(QStringLiteral("keychain write failed for %1: %2").arg(name).arg(int(job->error())));
    }
}

QCoro::Task<void> KeychainStore::remove(QString name)
{
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(name);
    co_await runJob(job.get());
}

} // namespace qb
