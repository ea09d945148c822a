/*
 * Hands a scheduled message over HTTP to a server that sends it later, then asks how it stands or
 * takes it back. An upload posts the message and account as JSON and yields the server's ID, which
 * the later calls need, so the caller has to keep it. All requests go through one shared client
 * and are built on one base address. Uploading and asking report trouble by throwing, while taking
 * back turns a failed request into a result value.
 */
#include "mail/store/LaterServer.h"

#include "mail/model/Localized.h"
#include "platform/base/Hosts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace qb {

// The first text is the server's own or a general one, the second carries the status for
// diagnosis. Status 0 means no HTTP answer was had. `error` may be moved into `m_error` because
// the base class is initialized before it.
LaterServer::Failure::Failure(qint64 status, QString error)
    : Error(error.isEmpty() ? localized("The send-later server did not take the message.") : error,
            QStringLiteral("send-later upload: HTTP %1").arg(status)),
      m_status(status), m_error(std::move(error))
{
}

LaterServer::LaterServer(QUrl address, std::shared_ptr<HTTPClient> http)
    : m_address(std::move(address)), m_http(std::move(http))
{
}

// Must stay true to what `upload` puts in its JSON; a field added there may need a change here.
QString LaterServer::disclosure()
{
    return localized(
        "To send while Quillbox is closed, a scheduled message goes to Quillbox's send-later server with its recipients, "
        "your account's outgoing server settings and your account's password. The server keeps them until the message is "
        "sent or you take it back. When this is off, scheduled messages are sent from this Mac while Quillbox is open.",
        "To send while Quillbox is closed, a scheduled message goes to Quillbox's send-later server with its recipients, "
        "your account's outgoing server settings and your account's password. The server keeps them until the message is "
        "sent or you take it back. When this is off, scheduled messages are sent from this Mac while Quillbox is open.",
        "Shown beside the setting that lets scheduled messages go through the maker's server.");
}

QUrl LaterServer::endpoint(const QString &path) const
{
    QString base = m_address.toString();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // The path is joined as text: a base ending in `/x` or `/x/` gives `/x/v1/later` either way.
    return QUrl(base + path);
}

QNetworkRequest LaterServer::request(const QUrl &url) const
{
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    r.setTransferTimeout(int(timeout.count()));
    return r;
}

QCoro::Task<QString> LaterServer::upload(Upload upload)
{
    QJsonObject o;
    o.insert(QStringLiteral("sendAt"), upload.sendAt);
    o.insert(QStringLiteral("account"), upload.account.toJson());
    o.insert(QStringLiteral("secret"), upload.secret);
    o.insert(QStringLiteral("from"), upload.from);
    o.insert(QStringLiteral("rcpts"), QJsonArray::fromStringList(upload.rcpts));
    // JSON strings hold text, not raw bytes, so the message travels as Base64.
    o.insert(QStringLiteral("mime"), QString::fromLatin1(upload.mime.toBase64()));
    if (upload.sentPath)
        o.insert(QStringLiteral("sentPath"), *upload.sentPath);
    // The password travels only over TLS (a loopback address aside).
    if (m_address.scheme() != QLatin1String("https") && !isLoopbackHost(m_address.host()))
        throw Failure(0, localized("The send-later server's address is not a secure one."));
    HTTPRequest req;
    req.request = request(endpoint(QStringLiteral("v1/later")));
    req.method = "POST";
    req.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    HTTPResponse answer;
    try {
        answer = co_await m_http->send(req);
    } catch (const HTTPTransportError &) {
        throw Failure(0, QString());
    }
    // A body that is not a JSON object reads as an empty one. A 201 without an ID therefore still
    // throws, since the message could not be asked about or taken back.
    const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
    const QString id = body.value(QStringLiteral("id")).toString();
    if (answer.status != 201 || id.isEmpty())
        throw Failure(answer.status, body.value(QStringLiteral("error")).toString());
    co_return id;
}

QCoro::Task<QList<LaterServer::State>> LaterServer::states(QStringList ids)
{
    QUrl url = endpoint(QStringLiteral("v1/later"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ids"), ids.join(QLatin1Char(',')));
    url.setQuery(query);
    HTTPRequest req;
    req.request = request(url);
    // Transport errors pass to the caller unchanged here, unlike in `upload`.
    const HTTPResponse answer = co_await m_http->send(req);
    if (answer.status != 200)
        throw Failure(answer.status, QString());
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    // Takes a bare array or an object with a `states` array; anything else gives an empty list.
    const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("states")).toArray();
    QList<State> out;
    for (const QJsonValue &v : list) {
        const QJsonObject s = v.toObject();
        State state;
        state.id = s.value(QStringLiteral("id")).toString();
        state.status = s.value(QStringLiteral("status")).toString();
        if (s.value(QStringLiteral("failure")).isString())
            state.failure = s.value(QStringLiteral("failure")).toString();
        out.append(state);
    }
    co_return out;
}

QCoro::Task<LaterServer::Removal> LaterServer::remove(QString id)
{
    HTTPRequest req;
    // The ID is percent-encoded so that it stays one path segment: `a/b` becomes `a%2Fb`.
    req.request = request(endpoint(QStringLiteral("v1/later/") + QString::fromLatin1(QUrl::toPercentEncoding(id))));
    req.method = "DELETE";
    qint64 status = 0;
    try {
        const HTTPResponse answer = co_await m_http->send(req);
        status = answer.status;
    } catch (const std::exception &) {
        co_return Removal::failed;
    }
    // Only 204 counts as taken back; even another success status, such as 200, is reported as
    // failed.
    switch (status) {
    case 204: co_return Removal::removed;
    case 409: co_return Removal::tooLate;
    case 404: co_return Removal::notFound;
    default: co_return Removal::failed;
    }
}

} // namespace qb
