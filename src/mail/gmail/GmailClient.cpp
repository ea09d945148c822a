/*
 * Builds authorized Gmail REST requests and sends them until one succeeds or fails for good. A
 * call from `send` gets a token, is prepared as JSON and goes to `run`; a request built
 * beforehand, such as an upload, enters the same loop through `perform`. `run` renews a refused
 * token once, waits out busy and rate-limited answers with growing pauses, and turns what is left
 * into a sign-in error or a status error. The client's parts are shared and constant, so a request
 * in flight keeps them alive by itself.
 */
#include "mail/gmail/GmailClient.h"

#include "mail/gmail/GmailAddresses.h"
#include "mail/model/Localized.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Clocks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUuid>

namespace qb {

namespace {

// Percent-encoding yields ASCII alone, so reading it as Latin-1 loses nothing.
QString encoded(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Statuses worth another try. Other server errors, 501 for one, are thrown at once by `run`.
bool isBusyStatus(qint64 status)
{
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Reads back what `setBearer` wrote, so "Bearer abc" gives "abc"; `run` uses it to name the exact
// token that was refused.
QString bearerToken(const HTTPRequest &request)
{
    const QByteArray header = request.request.rawHeader("Authorization");
    return QString::fromUtf8(header.mid(int(qstrlen("Bearer "))));
}

void setBearer(HTTPRequest &request, const QString &token)
{
    request.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
}

} // namespace

GmailSleep continuousSleep()
{
    return [](std::chrono::milliseconds duration, CancellationToken token) {
        return sleepOn(ClockKind::Continuous, duration, std::move(token));
    };
}

GmailClient::GmailClient(Parts parts) : m(std::make_shared<const Parts>(std::move(parts))) {}

// The path is split at its slashes and each segment encoded alone, so slashes stay separators and
// an id with a slash in it would count as two segments. Names and values of the query are encoded
// too: a value "a&b" goes out as "a%26b" and can't start another item.
QUrl GmailClient::address(const QString &path, const GmailQuery &query)
{
    QString text = GmailAddresses::current().api;
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    QStringList segments;
    for (const QString &segment : path.split(QLatin1Char('/')))
        segments.append(encoded(segment));
    text += segments.join(QLatin1Char('/'));
    if (!query.isEmpty()) {
        QStringList items;
        for (const auto &[name, value] : query)
            items.append(encoded(name) + QLatin1Char('=') + encoded(value));
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    // Strict, since the text is already encoded: the tolerant mode would try to repair it instead
    // of rejecting it.
    return QUrl(text, QUrl::StrictMode);
}

HTTPRequest GmailClient::prepare(const QByteArray &method, const QString &path, const GmailQuery &query,
                                 const std::optional<QJsonObject> &body, const QString &token)
{
    HTTPRequest request;
    request.request = QNetworkRequest(address(path, query));
    request.request.setTransferTimeout(int(requestTimeout.count()));
    request.method = method;
    setBearer(request, token);
    request.request.setRawHeader("Accept", "application/json");
    if (body) {
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.request.setRawHeader("Content-Type", "application/json");
    }
    return request;
}

// Without metadata the message is the whole body; with it, a multipart body carries the JSON first
// and the message second.
HTTPRequest GmailClient::prepareUpload(const QString &path, GmailQuery query, const std::optional<QJsonObject> &metadata,
                                       const QByteArray &message, const QString &token)
{
    QString text = GmailAddresses::current().upload();
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    QStringList segments;
    for (const QString &segment : path.split(QLatin1Char('/')))
        segments.append(encoded(segment));
    text += segments.join(QLatin1Char('/'));
    // Put in before the items are joined, so the query is never empty and the "?" below needs no
    // check.
    query.prepend({QStringLiteral("uploadType"), metadata ? QStringLiteral("multipart") : QStringLiteral("media")});
    QStringList items;
    for (const auto &[name, value] : std::as_const(query))
        items.append(encoded(name) + QLatin1Char('=') + encoded(value));
    text += QLatin1Char('?') + items.join(QLatin1Char('&'));

    HTTPRequest request;
    request.request = QNetworkRequest(QUrl(text, QUrl::StrictMode));
    request.request.setTransferTimeout(int(requestTimeout.count()));
    request.method = QByteArrayLiteral("POST");
    setBearer(request, token);
    request.request.setRawHeader("Accept", "application/json");
    if (!metadata) {
        request.request.setRawHeader("Content-Type", "message/rfc822");
        request.body = message;
        return request;
    }
    // A boundary the message does not hold.
    QByteArray boundary;
    do {
        boundary = "quillbox-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    } while (message.contains(boundary));
    QByteArray body;
    body.reserve(message.size() + 512);
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += QJsonDocument(*metadata).toJson(QJsonDocument::Compact);
    body += "\r\n--" + boundary + "\r\nContent-Type: message/rfc822\r\n\r\n";
    body += message;
    // The line break ahead of a boundary belongs to the boundary, so the message's own bytes
    // arrive unchanged; the two closing dashes end the last part.
    body += "\r\n--" + boundary + "--";
    request.request.setRawHeader("Content-Type", "multipart/related; boundary=" + boundary);
    request.body = std::move(body);
    return request;
}

QCoro::Task<QByteArray> GmailClient::send(QByteArray method, QString path, GmailQuery query,
                                          std::optional<QJsonObject> body, GmailExisting existing) const
{
    // A reference of the coroutine's own, so the parts outlast the client if it goes away during a
    // wait. The arguments are taken by value for the same reason.
    const auto parts = m;
    const QString token = co_await parts->accessToken();
    HTTPRequest request = prepare(method, path, query, body, token);
    co_return co_await run(parts, std::move(request), std::move(existing));
}

// The request must already carry its bearer header: `run` adds one only after a 401.
QCoro::Task<QByteArray> GmailClient::perform(HTTPRequest request, GmailExisting existing) const
{
    return run(m, std::move(request), std::move(existing));
}

QCoro::Task<QByteArray> GmailClient::run(std::shared_ptr<const Parts> parts, HTTPRequest request,
                                         GmailExisting existing)
{
    // The pause triples each time: w, 3w, 9w. With `busyWaits` at 3, a fourth busy answer would be
    // the last one.
    std::chrono::milliseconds wait = firstBusyWait;
    int waits = 0;
    bool renewed = false;
    for (;;) {
        const HTTPResponse answer = co_await parts->transport->send(request);
        const qint64 status = answer.status;
        if (status >= 200 && status <= 299)
            co_return answer.body;
        const std::optional<QString> message = gmail::errorMessage(answer.body);
        // A second 401, or one with no `tokenRefused` set, falls through to the sign-in error
        // below. The renewal does not use up a busy wait.
        if (status == 401 && !renewed && parts->tokenRefused) {
            // An access token can be revoked or expire early: one fresh one
            // before the user is asked to sign in again.
            renewed = true;
            parts->tokenRefused(bearerToken(request));
            const QString fresh = co_await parts->accessToken();
            setBearer(request, fresh);
            continue;
        }
        // Told apart before the refusal check, as a 403 for too many requests must not ask the
        // user to sign in.
        const bool rateLimited = status == 403 && isRateLimitAnswer(answer.body);
        if ((status == 401 || status == 403) && !rateLimited) {
            throw MailServiceError::signInRefused(message.value_or(
                localized("Google refused the request (%@).", "Google refused the request (%@).",
                          "The placeholder is an HTTP status code.", {QString::number(status)})));
        }
        if (isBusyStatus(status) || rateLimited) {
            // A refused rate was not carried out; after a server error the
            // request may have been, and what it made must not be made twice.
            const bool unsure = existing && status >= 500;
            const bool last = waits == busyWaits;
            if (!last) {
                co_await parts->sleep(wait, CancellationToken());
                wait *= 3;
                ++waits;
            }
            // Asked after the pause, and in the last round without one. A result found is returned
            // as if the request had answered; none means sending again, or giving up when the
            // waits are spent.
            if (unsure) {
                const std::optional<QByteArray> made = co_await existing();
                if (made)
                    co_return *made;
            }
            if (last) {
                // A rate limit counts as "too many requests", which the mail
                // store waits out like any busy answer.
                throw GmailError::status(rateLimited ? 429 : int(status),
                                         localized("Google kept answering that it was busy."));
            }
            continue;
        }
        // Anything else, such as a 404, fails at once, with "HTTP 404" where the body holds no
        // message.
        throw GmailError::status(int(status), message.value_or(QStringLiteral("HTTP %1").arg(status)));
    }
}

// A body that isn't JSON, or has no "error" object, gives empty values all the way down and so
// false, which makes a 403 a sign-in refusal.
bool GmailClient::isRateLimitAnswer(const QByteArray &body)
{
    static const QStringList reasons{
        QStringLiteral("rateLimitExceeded"),       QStringLiteral("userRateLimitExceeded"),
        QStringLiteral("dailyLimitExceeded"),      QStringLiteral("quotaExceeded"),
        QStringLiteral("concurrentLimitExceeded"), QStringLiteral("limitExceeded"),
        QStringLiteral("RATE_LIMIT_EXCEEDED"),
    };
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    if (error.value(QLatin1String("status")).toString() == QLatin1String("RESOURCE_EXHAUSTED"))
        return true;
    // One matching reason in either list is enough: an "errors" entry with the reason
    // "quotaExceeded" gives true. The comparison is case-sensitive.
    for (const char *list : {"errors", "details"}) {
        for (const QJsonValue &entry : error.value(QLatin1String(list)).toArray())
            if (reasons.contains(entry.toObject().value(QLatin1String("reason")).toString()))
                return true;
    }
    return false;
}

} // namespace qb
