/*
 * Accounts and their secrets are packed as JSON, sealed under a one-time code and passed on
 * through an HTTP relay. A transfer makes a code, seals the items with it and uploads the result
 * under the code's id; after that the relay can be asked for the state or told to drop the
 * package. The relay calls take only the id, while the key travels in the link. Refusals come out
 * as Failure, whose text is translated for the user.
 */
#include "sync/PhoneTransfer.h"

#include "platform/network/HTTPClient.h"
#include "sync/SyncCrypto.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qb::PhoneTransfer {

Code Code::fresh()
{
    // The id and the key are separate random draws, so knowing the id tells nothing about the key.
    // 16 bytes are 128 bits, which at 6 bits a character need 22 characters.
    return Code{QString::fromLatin1(crypto::base64url(crypto::randomBytes(16))), crypto::randomBytes(32)};
}

Failure::Failure(Kind kind, qint64 status, QString text) : Error(text, text), m_kind(kind), m_status(status) {}

Failure Failure::server(qint64 status)
{
    //: The placeholder is an HTTP status code.
    return Failure(Kind::server, status,
                   QCoreApplication::translate("PhoneTransfer",
                                               "Quillbox's server didn't take the accounts (error %1). Try again in a moment.")
                       .arg(status));
}

Failure Failure::expired()
{
    // No HTTP answer belongs to this kind, so status() reads 0.
    return Failure(Kind::expired, 0,
                   QCoreApplication::translate("PhoneTransfer",
                                               "This code was used already or has run out. Make a new one on your computer."));
}

Failure Failure::unreadable()
{
    return Failure(Kind::unreadable, 0,
                   QCoreApplication::translate("PhoneTransfer",
                                               "This code doesn't open the accounts. Make a new one on your computer."));
}

Failure Failure::newerVersion()
{
    return Failure(Kind::newerVersion, 0,
                   QCoreApplication::translate(
                       "PhoneTransfer", "These accounts come from a newer Quillbox. Update Quillbox on this device first."));
}

QUrl link(const QString &host, const Code &code)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/m"));
    // Browsers keep the fragment to themselves, so opening the link does not send the key with the
    // request for /m. The base64url alphabet has no dot, which makes the first dot the border
    // between id and key.
    url.setFragment(code.id + QLatin1Char('.') + QString::fromLatin1(crypto::base64url(code.key)));
    return url;
}

QByteArray sealLabel()
{
    static const QByteArray label = QByteArrayLiteral("quillbox.transfer1");
    // sizeof counts the closing zero byte too: 19 - 1 = 18.
    static_assert(sizeof("quillbox.transfer1") - 1 == 18);
    return label;
}

QByteArray seal(const QList<Item> &items, const Code &code)
{
    QJsonArray list;
    for (const auto &i : items)
        list.append(QJsonObject{{QStringLiteral("account"), i.account.toJson()}, {QStringLiteral("secret"), i.secret}});
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("items"), list}}).toJson(QJsonDocument::Compact);
    // The label and id are authenticated but not part of the sealed text. A package opened with
    // another id or label fails even under the right key.
    auto sealed = crypto::sealGCM(code.key, json, sealLabel() + code.id.toUtf8());
    if (!sealed)
        throw Failure::unreadable();
    return *sealed;
}

Relay::Relay(QUrl endpoint, std::shared_ptr<HTTPClient> send) : m_endpoint(std::move(endpoint)), m_send(std::move(send))
{
    if (!m_send)
        m_send = std::make_shared<URLSessionHTTPClient>();
}

// Joins with exactly one slash where the base path ends in one or in none: "/v1" and "/v1/" with
// the segments id and "status" both give "/v1/<id>/status".
QUrl Relay::url(const QStringList &segments) const
{
    QUrl u = m_endpoint;
    QString path = u.path();
    for (const auto &s : segments) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += s;
    }
    u.setPath(path);
    return u;
}

QCoro::Task<void> Relay::upload(QByteArray sealed, QString id) const
{
    HTTPRequest r;
    r.request = QNetworkRequest(url({id}));
    r.request.setTransferTimeout(20000);
    r.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    r.method = "PUT";
    r.body = std::move(sealed);
    // The coroutine holds its own reference to the client, so the client outlives the wait even if
    // this Relay is destroyed meanwhile. No member is touched afterwards.
    auto send = m_send;
    HTTPResponse response = co_await send->send(std::move(r));
    if (response.status != 201)
        throw Failure::server(response.status);
}

QCoro::Task<Relay::State> Relay::state(QString id) const
{
    HTTPRequest r;
    r.request = QNetworkRequest(url({id, QStringLiteral("status")}));
    r.request.setTransferTimeout(10000);
    auto send = m_send;
    HTTPResponse response = co_await send->send(std::move(r));
    if (response.status != 200)
        throw Failure::server(response.status);
    // A body that is not JSON, or lacks the field, reads as an empty string, matches none of the
    // names below and ends in the DecodingError.
    const QString state = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("state")).toString();
    if (state == QLatin1String("waiting"))
        co_return State::waiting;
    if (state == QLatin1String("taken"))
        co_return State::taken;
    if (state == QLatin1String("expired"))
        co_return State::expired;
    throw DecodingError(QStringLiteral("transfer: the relay's answer is no state"));
}

QCoro::Task<void> Relay::withdraw(QString id) const
{
    HTTPRequest r;
    r.request = QNetworkRequest(url({id}));
    r.request.setTransferTimeout(10000);
    r.method = "DELETE";
    auto send = m_send;
    // A failed request is swallowed, so callers can await this during cleanup without a handler of
    // their own.
    try {
        co_await send->send(std::move(r));
    } catch (const std::exception &) {
        // The relay lets the code run out by itself.
    }
}

} // namespace qb::PhoneTransfer
