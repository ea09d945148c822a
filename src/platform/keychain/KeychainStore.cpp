#include "platform/keychain/KeychainStore.h"

#include "platform/base/Logging.h"

#include <QCoro/QCoroSignal>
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

} // namespace

KeychainStore::KeychainStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString name)
{
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(name);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) {
        if (job->error() != QKeychain::EntryNotFound)
            qCDebug(lcApp) << "keychain read failed for" << name << "error" << int(job->error());
        co_return std::nullopt;
    }
    // Stored as UTF-8 bytes; bytes that are not UTF-8 count as no secret.
    const QByteArray bytes = job->binaryData();
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        co_return std::nullopt;
    co_return text;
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
