#pragma once

#include "sync/SyncKey.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

namespace qb {

class HTTPClient;

// The sync service's document store: one sealed blob per device of a group,
// under the group id derived from the key, guarded by the derived token.
class SyncServer {
public:
    struct Stored {
        QString device;
        QString blob;
        double updated = 0; // milliseconds since 1970
    };

    SyncServer(QUrl endpoint, SyncKey key, std::shared_ptr<HTTPClient> transport);

    // Every document of the group, this device's own among them.
    QCoro::Task<QList<Stored>> documents() const;
    QCoro::Task<void> upload(QString blob, QString device) const;
    QCoro::Task<void> remove(QString device) const;

    // Turns a status into success or SyncError.
    static void check(qint64 status, const QString &host);
    // Reads the list answer; throws DecodingError.
    static QList<Stored> readDocs(const QByteArray &body);

private:
    QUrl url(const QString &device = {}) const;

    QUrl m_endpoint;
    SyncKey m_key;
    std::shared_ptr<HTTPClient> m_transport;
};

} // namespace qb
