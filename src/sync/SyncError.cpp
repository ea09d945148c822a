/*
 * Builds sync failures through three factories, each pairing a kind with a translated sentence
 * that the base error gets as both of its texts; a sealing failure has code 0, a refusal 401, a
 * server failure the code handed in.
 */
#include "sync/SyncError.h"

#include <QCoreApplication>

namespace qb {

SyncError::SyncError(Kind kind, qint64 code, QString text)
    : Error(text, text), m_kind(kind), m_code(code)
{
}

SyncError SyncError::server(qint64 code, const QString &host)
{
    return SyncError(Kind::server, code, host + QCoreApplication::translate("Sync", " answered %1.").arg(code));
}

SyncError SyncError::sealing()
{
    return SyncError(Kind::sealing, 0, QCoreApplication::translate("Sync", "The synced data could not be read."));
}

SyncError SyncError::refused(const QString &host)
{
    return SyncError(Kind::refused, 401,
                     host + QCoreApplication::translate("Sync", " refused this device's key. Pair it again."));
}

} // namespace qb
