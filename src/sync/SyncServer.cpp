/*
 * Talks to the document store of one group: list, upload and remove each build a request with the
 * derived token, send it and pass the status through check. A status outside 200 to 299 throws
 * before a body is read. Addresses come from the endpoint, the group id and, for a single
 * document, the device.
 */
#include "sync/SyncServer.h"

#include "platform/base/Error.h"
#include "platform/network/HTTPClient.h"
#include "sync/SyncError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qb {

namespace {

constexpr int requestTimeoutMs = 20000;

} // namespace

SyncServer::SyncServer(QUrl endpoint, SyncKey key, std::shared_ptr<HTTPClient> transport)
    : m_endpoint(std::move(endpoint)), m_key(std::move(key)), m_transport(std::move(transport))
{
}

QUrl SyncServer::url(const QString &device) const
{
    // With endpoint path "/api/sync", group "ab" and device "d1" this gives "/api/sync/ab/d1"; the
    // slash test avoids a double slash when the endpoint already ends in one. Without a device the
    // address is the group's own, which the listing uses.
    QUrl u = m_endpoint;
    QString path = u.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += m_key.groupID();
    if (!device.isEmpty())
        path += QLatin1Char('/') + device;
    u.setPath(path);
    return u;
}

void SyncServer::check(qint64 status, const QString &host)
{
    // Must come before the range test, which would otherwise report 401 as a plain server failure.
    if (status == 401)
        throw SyncError::refused(host);
    if (status < 200 || status > 299)
        throw SyncError::server(status, host);
}

QList<SyncServer::Stored> SyncServer::readDocs(const QByteArray &body)
{
    QJsonParseError error;
    const auto json = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        throw DecodingError(QStringLiteral("sync: the list is not JSON"));
    const auto docs = json.object().value(QStringLiteral("docs"));
    if (!docs.isArray())
        throw DecodingError(QStringLiteral("sync: the list has no docs"));
    QList<Stored> out;
    for (const auto &d : docs.toArray()) {
        // For an entry that is no object this gives an empty one, so the lookups are harmless and
        // the test below rejects it. One bad entry fails the whole list.
        const auto o = d.toObject();
        const auto device = o.value(QStringLiteral("device"));
        const auto blob = o.value(QStringLiteral("blob"));
        const auto updated = o.value(QStringLiteral("updated"));
        if (!d.isObject() || !device.isString() || !blob.isString() || !updated.isDouble())
            throw DecodingError(QStringLiteral("sync: a listed document lacks a member"));
        out.append(Stored{device.toString(), blob.toString(), updated.toDouble()});
    }
    return out;
}

namespace {

HTTPRequest makeRequest(const QUrl &url, QByteArray method, const QString &token, QByteArray body = {})
{
    HTTPRequest r;
    r.request = QNetworkRequest(url);
    r.request.setTransferTimeout(requestTimeoutMs);
    r.request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // Only the upload passes a body, so the other requests carry no content type.
    if (!body.isEmpty())
        r.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    r.method = std::move(method);
    r.body = std::move(body);
    return r;
}

} // namespace

QCoro::Task<QList<SyncServer::Stored>> SyncServer::documents() const
{
    // The transport and the host are copied into the coroutine, and nothing after the wait reads a
    // member, so the request does not depend on this object outliving it.
    auto transport = m_transport;
    auto request = makeRequest(url(), "GET", m_key.bearerToken());
    const QString host = m_endpoint.host();
    HTTPResponse response = co_await transport->send(std::move(request));
    check(response.status, host);
    QList<Stored> docs = readDocs(response.body);
    co_return docs;
}

QCoro::Task<void> SyncServer::upload(QString blob, QString device) const
{
    auto transport = m_transport;
    const auto body = QJsonDocument(QJsonObject{{QStringLiteral("blob"), blob}}).toJson(QJsonDocument::Compact);
    auto request = makeRequest(url(device), "PUT", m_key.bearerToken(), body);
    const QString host = m_endpoint.host();
    HTTPResponse response = co_await transport->send(std::move(request));
    check(response.status, host);
}

QCoro::Task<void> SyncServer::remove(QString device) const
{
    auto transport = m_transport;
    auto request = makeRequest(url(device), "DELETE", m_key.bearerToken());
    const QString host = m_endpoint.host();
    HTTPResponse response = co_await transport->send(std::move(request));
    check(response.status, host);
}

} // namespace qb
