#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

namespace qb::test {

// The sync service's document store on 127.0.0.1 over TLS: under
// "/api/sync/<group>" it lists, and under "/api/sync/<group>/<device>" it
// stores (PUT {"blob"}) and removes (DELETE) one blob per device. The first
// bearer token seen for a group is that group's; another gets 401. Every
// request is kept; the next answers can be made to fail.
class FakeSyncService : public QAbstractHttpServer {
public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray authorization;
        QByteArray contentType;
        QByteArray body;
    };
    struct Stored {
        QString blob;
        double updated = 0;
    };
    enum class Failure { none, status, cutBody };

    FakeSyncService();

    QUrl endpoint() const; // "https://127.0.0.1:<port>/api/sync"
    QString host() const;

    // The next `count` requests (of that method, when given) answer
    // `status` with an error body.
    void failNext(int status, int count = 1, const QByteArray &method = {});
    // The next list answer is cut in the middle of its JSON.
    void cutNextList() { m_cutNext = true; }
    // While set, every request gets 503.
    void setDown(bool down) { m_down = down; }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsWith(const QByteArray &method) const;
    // group -> device -> blob
    const QMap<QString, QMap<QString, Stored>> &groups() const { return m_groups; }
    // Every stored byte, for checking what the service may see.
    QByteArray everythingStored() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    quint16 m_port = 0;
    QList<Request> m_requests;
    QMap<QString, QMap<QString, Stored>> m_groups;
    QHash<QString, QByteArray> m_tokens;
    QList<std::pair<QByteArray, int>> m_failures;
    bool m_cutNext = false;
    bool m_down = false;
    double m_clock = 1.7e12;
};

} // namespace qb::test
