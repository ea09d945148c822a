#pragma once

#include "platform/network/HTTPClient.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <memory>

namespace qb::test {

// A loopback server standing in for the maker's services. Every request it
// gets is kept; each path answers its standing answer, or the next one
// queued for it, else 404. Over TLS with the test certificate when asked.
class FakeMakerService : public QAbstractHttpServer {
public:
    struct Request {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
        QJsonObject json() const;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Sends half the body under the whole body's length, then hangs up.
        bool cut = false;
        // A Location header, for redirects.
        QByteArray location;
    };

    explicit FakeMakerService(bool tls = false);

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>": a site host for the application's configuration.
    QString host() const;
    QUrl url(const QString &path = {}) const;

    void answer(const QString &path, Answer answer) { m_standing.insert(path, std::move(answer)); }
    void answerOnce(const QString &path, Answer answer) { m_queued[path].append(std::move(answer)); }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsTo(const QString &path) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    bool m_tls;
    quint16 m_port = 0;
    QHash<QString, Answer> m_standing;
    QHash<QString, QList<Answer>> m_queued;
    QList<Request> m_requests;
};

// The program's HTTP client, trusting the test certificate besides the system's.
class TrustingHTTPClient : public HTTPClient {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override;
    int sent = 0;

private:
    URLSessionHTTPClient m_client;
};

} // namespace qb::test
