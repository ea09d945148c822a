/*
 * Hands scheduled messages to the send-later service, asks how they stand and takes them back. The
 * three calls share one path: askCaller() gets the device's id and secret, request() turns them
 * into an address with headers and limits, the HTTP client sends it, and the status and body
 * become a result. They differ when no request can be built: upload() throws, states() gives an
 * empty list and cancel() reports failed.
 */
#include "mail/compose/LaterServer.h"

#include "mail/model/Localized.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>

namespace qb {

namespace {

// QJsonDocument takes only an array or an object at its top, hence the wrapping. The string hi
// becomes ["hi"], six bytes, and the four bytes after the first are "hi" with its quotes.
QByteArray jsonValue(const QJsonValue &value)
{
    // A one-element array gives the value's own compact form.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// An object whose values are all strings, or nothing.
std::optional<QJsonObject> stringObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // One number or nested object rejects the whole answer, so upload() then gets neither an id
    // nor an error text from it. An empty object passes.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    return o;
}

// Thrown by states() for a 200 answer of the wrong shape; a refused request gives a Failure with
// its status instead.
class UnreadableAnswer : public Error {
public:
    UnreadableAnswer()
        : Error(localized("The send-later service's answer could not be read."), QStringLiteral("later: unreadable answer"))
    {
    }
};

} // namespace

// The base class is built first, so it reads the message before the last initializer moves it
// away. message() stays empty when the service said nothing; only the Error text falls back to the
// general sentence.
LaterServer::Failure::Failure(qint64 status, QString message)
    : Error(message.isEmpty() ? localized("The send-later server did not take the message.") : message,
            QStringLiteral("later: HTTP %1").arg(status)),
      m_status(status), m_message(std::move(message))
{
}

LaterServer::LaterServer(QUrl base, CallerProvider caller, std::shared_ptr<HTTPClient> http)
    : m_base(std::move(base)), m_caller(std::move(caller)), m_http(std::move(http))
{
}

QString LaterServer::disclosure()
{
    return localized(
        "To send while Quillbox is closed, a scheduled message goes to Quillbox's send-later server with its recipients, "
        "your account's outgoing server settings and your account's password. The server keeps them until the message is "
        "sent or you take it back. When this is off, scheduled messages are sent from this computer while Quillbox is open.",
        "To send while Quillbox is closed, a scheduled message goes to Quillbox's send-later server with its recipients, "
        "your account's outgoing server settings and your account's password. The server keeps them until the message is "
        "sent or you take it back. When this is off, scheduled messages are sent from this computer while Quillbox is open.",
        "Shown beside the setting that lets scheduled messages go through the maker's server.");
}

// Written by hand because QJsonObject sorts its keys and would lose the order of the calls below.
QByteArray LaterServer::uploadBody(const Upload &upload)
{
    QByteArray out = "{";
    const auto member = [&](const char *key, const QJsonValue &value) {
        // A size of 1 means that only the opening brace is there, so the first member gets no
        // comma.
        if (out.size() > 1)
            out += ',';
        out += '"';
        // Keys go in without escaping, so they must be plain literals like those below; values are
        // escaped by jsonValue().
        out += key;
        out += "\":";
        out += jsonValue(value);
    };
    member("sendAt", upload.sendAt);
    member("account", upload.account.toJson());
    member("secret", upload.secret);
    member("from", upload.from);
    member("rcpts", QJsonArray::fromStringList(upload.rcpts));
    // The message may hold bytes that are not valid text in JSON. Base64 is pure ASCII, so the
    // Latin-1 conversion keeps it exact.
    member("mime", QString::fromLatin1(upload.mime.toBase64()));
    // Without a value the key is left out, not sent as null; a path that is set but empty is still
    // written.
    if (upload.sentPath)
        member("sentPath", *upload.sentPath);
    out += '}';
    return out;
}

QCoro::Task<std::optional<LaterServer::Caller>> LaterServer::askCaller() const
{
    // Calling an empty std::function would throw, so a missing provider counts as having no
    // caller.
    if (!m_caller)
        co_return std::nullopt;
    // The copy lives in this coroutine's frame until the await ends. A lambda coroutine reaches
    // its captures through the function object, which must therefore outlive it.
    auto caller = m_caller;
    co_return co_await caller();
}

std::optional<QNetworkRequest> LaterServer::request(const Caller &caller, const QString &tail, const QString &query,
                                                    std::chrono::milliseconds limit) const
{
    // The device's secret and the account's travel here: never over plain
    // HTTP, and never to a server whose certificate doesn't check out.
    if (m_base.scheme() != QLatin1String("https") || m_base.host().isEmpty() || caller.id.isEmpty())
        return std::nullopt;
    // With a base path of "/api", the id "7" and the tail "/abc" this gives
    // "/api/v1/devices/7/later/abc". An empty base path starts from "/".
    QString path = m_base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("v1/devices/") + caller.id + QStringLiteral("/later") + tail;
    QUrl url = m_base;
    url.setPath(path);
    // A null string removes the query, also one in the base address; an empty one that isn't null
    // would leave a bare question mark.
    url.setQuery(query.isEmpty() ? QString() : query, QUrl::DecodedMode);
    if (!url.isValid())
        return std::nullopt;
    QNetworkRequest r(url);
    r.setRawHeader("Authorization", "Bearer " + caller.secret.toUtf8());
    // Answers neither come from a cache nor go into one, so a state is the service's current one.
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Counts milliseconds without any data moving, not the length of the whole transfer.
    r.setTransferTimeout(int(limit.count()));
    QSslConfiguration ssl = r.sslConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    r.setSslConfiguration(ssl);
    return r;
}

QCoro::Task<QString> LaterServer::upload(Upload upload)
{
    const QByteArray body = uploadBody(upload);
    const auto caller = co_await askCaller();
    const auto req = caller ? request(*caller, QString(), QString(), uploadTimeout) : std::nullopt;
    // Also reached when request() refuses the base address or an empty device id. Nothing was
    // sent, hence status 0.
    if (!req)
        throw Failure(0, QStringLiteral("No caller"));
    HTTPRequest r;
    r.request = *req;
    r.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    r.method = "POST";
    r.body = body;
    const HTTPResponse answer = co_await m_http->send(r);
    const auto object = stringObject(answer.body);
    // Only a 201 with a string id is a success. A 200, or a 201 without an id, ends in the Failure
    // below.
    if (answer.status == 201 && object && object->contains(QStringLiteral("id")))
        co_return object->value(QStringLiteral("id")).toString();
    throw Failure(answer.status, object ? object->value(QStringLiteral("error")).toString() : QString());
}

QCoro::Task<QList<LaterServer::State>> LaterServer::states(QStringList ids)
{
    if (ids.isEmpty())
        co_return {};
    const auto caller = co_await askCaller();
    const auto req = caller ? request(*caller, QString(), QStringLiteral("ids=") + ids.join(QLatin1Char(',')), timeout)
                            : std::nullopt;
    // Gives the same empty list as a service that knows none of the ids.
    if (!req)
        co_return {};
    HTTPRequest r;
    r.request = *req;
    const HTTPResponse answer = co_await m_http->send(r);
    if (answer.status != 200)
        throw Failure(answer.status, QString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw UnreadableAnswer();
    const QJsonValue later = doc.object().value(QStringLiteral("later"));
    // A missing or null list means no entries; any other type that isn't an array is an error.
    if (later.isUndefined() || later.isNull())
        co_return {};
    if (!later.isArray())
        throw UnreadableAnswer();
    QList<State> out;
    for (const QJsonValue &v : later.toArray()) {
        const QJsonObject s = v.toObject();
        const QJsonValue id = s.value(QStringLiteral("id"));
        const QJsonValue status = s.value(QStringLiteral("status"));
        const QJsonValue failure = s.value(QStringLiteral("failure"));
        // One malformed entry discards the whole answer, so callers never get a partial list. The
        // status word itself is passed on unjudged.
        if (!v.isObject() || !id.isString() || !status.isString()
            || !(failure.isUndefined() || failure.isNull() || failure.isString()))
            throw UnreadableAnswer();
        State state{id.toString(), status.toString(), std::nullopt};
        if (failure.isString())
            state.failure = failure.toString();
        out.append(state);
    }
    co_return out;
}

QCoro::Task<LaterServer::CancelOutcome> LaterServer::cancel(QString id)
{
    const auto caller = co_await askCaller();
    const auto req = caller ? request(*caller, QLatin1Char('/') + id, QString(), timeout) : std::nullopt;
    if (!req)
        co_return CancelOutcome::failed;
    HTTPRequest r;
    r.request = *req;
    r.method = "DELETE";
    qint64 status = 0;
    // A send that throws leaves no status, so it's unknown here whether the service withdrew the
    // message.
    try {
        status = (co_await m_http->send(r)).status;
    } catch (const std::exception &) {
        co_return CancelOutcome::failed;
    }
    // Only 204 counts as removed; even a 200 ends as failed.
    switch (status) {
    case 204: co_return CancelOutcome::removed;
    case 404: co_return CancelOutcome::notFound;
    case 409: co_return CancelOutcome::conflict;
    default: co_return CancelOutcome::failed;
    }
}

} // namespace qb
