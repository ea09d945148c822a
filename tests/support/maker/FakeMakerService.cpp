/*
 * Answers HTTP or HTTPS requests on a loopback port with what a test has set beforehand, and
 * records what was asked. The constructor opens the port, handleRequest stores the request before
 * it picks an answer, and requestsTo filters that record by path. The client at the end adds the
 * test certificate to its trusted roots, so it accepts the server's TLS form.
 */
#include "support/maker/FakeMakerService.h"

#include "support/servers/ImapTestCertificate.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTcpSocket>

namespace qb::test {

QJsonObject FakeMakerService::Request::json() const
{
    // A body that holds no JSON object, an empty one included, gives an empty object rather than
    // an error.
    return QJsonDocument::fromJson(body).object();
}

FakeMakerService::FakeMakerService(bool tls) : m_tls(tls)
{
    if (m_tls) {
        const auto &c = ImapTestCertificate::get();
        sslSetup(c.certificate, c.key);
    }
    // Port 0 lets the system pick a free one; host and url are built from the number kept here.
    m_port = listen(QHostAddress::LocalHost, 0);
}

QString FakeMakerService::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QUrl FakeMakerService::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port).arg(path));
}

QList<FakeMakerService::Request> FakeMakerService::requestsTo(const QString &path) const
{
    QList<Request> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

bool FakeMakerService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: r.method = "GET"; break;
    case QHttpServerRequest::Method::Post: r.method = "POST"; break;
    case QHttpServerRequest::Method::Put: r.method = "PUT"; break;
    case QHttpServerRequest::Method::Head: r.method = "HEAD"; break;
    default: r.method = "OTHER"; break;
    }
    // The query string is left out, so it plays no part in which answer is chosen.
    r.path = request.url().path();
    for (const auto &[name, value] : request.headers())
        r.headers.insert(name.toLower(), value);
    r.body = request.body();
    m_requests.append(r);
    Answer a{404, "{}", "application/json"};
    // Queued answers come first and are used up: one queued 500 and a standing 200 give 500, 200,
    // 200.
    if (auto it = m_queued.find(r.path); it != m_queued.end() && !it->isEmpty())
        a = it->takeFirst();
    else if (auto s = m_standing.constFind(r.path); s != m_standing.cend())
        a = *s;
    // Written to the socket by hand so that length and body can disagree: a body of 10 bytes is
    // announced as 10, but 5 are sent.
    if (a.cut) {
        socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " OK\r\nContent-Type: " + a.contentType
                      + "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n"
                      + a.body.left(a.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return true;
    }
    auto responder = makeResponder(request, socket);
    if (!a.location.isEmpty()) {
        responder.write(a.body, {{"Content-Type", a.contentType}, {"Location", a.location}},
                        QHttpServerResponder::StatusCode(a.status));
        return true;
    }
    responder.write(a.body, a.contentType, QHttpServerResponder::StatusCode(a.status));
    return true;
}

QCoro::Task<HTTPResponse> TrustingHTTPClient::send(HTTPRequest request)
{
    ++sent;
    QSslConfiguration ssl = request.request.sslConfiguration();
    QList<QSslCertificate> roots = ssl.caCertificates();
    roots.append(ImapTestCertificate::get().certificate);
    ssl.setCaCertificates(roots);
    request.request.setSslConfiguration(ssl);
    HTTPResponse response = co_await m_client.send(request);
    co_return response;
}

} // namespace qb::test
