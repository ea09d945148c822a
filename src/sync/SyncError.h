#pragma once

#include "platform/base/Error.h"

namespace qb {

// The failures of sealing and of the sync service.
class SyncError : public Error {
public:
    enum class Kind { server, sealing, refused };

    static SyncError server(qint64 code, const QString &host);
    static SyncError sealing();
    static SyncError refused(const QString &host);

    Kind kind() const { return m_kind; }
    qint64 code() const { return m_code; }

private:
    SyncError(Kind kind, qint64 code, QString text);
    Kind m_kind;
    qint64 m_code = 0;
};

} // namespace qb
