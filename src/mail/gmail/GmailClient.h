#pragma once

// The one road of every request to Gmail's REST interface: the address under
// the interface's base, a fresh bearer token, the JSON body, and the answer's
// status read into success, a refused sign-in, a busy Google (waited out and
// sent again) or a failure. A 2xx answer is read into one of the records.

#include "mail/gmail/GmailRecords.h"
#include "mail/model/GmailError.h"
#include "mail/service/MailSignIn.h"
#include "platform/base/Cancellation.h"
#include "platform/base/Json.h"
#include "platform/network/HTTPClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qb {

// Waits for a while on the continuous clock; throws CancelledError when the
// token is cancelled. Tests hand in a clock of their own.
using GmailSleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;
GmailSleep continuousSleep();

// Query items in the order they are sent.
using GmailQuery = QList<std::pair<QString, QString>>;

// How a request that makes something finds what it made: after an answer
// that leaves open whether Google carried it out (500, 502, 503, 504), the
// body of an answer naming the thing when it exists, else nothing, and the
// request is sent again.
using GmailExisting = std::function<QCoro::Task<std::optional<QByteArray>>()>;

class GmailClient {
public:
    struct Parts {
        TokenSource accessToken;
        std::shared_ptr<HTTPClient> transport;
        GmailSleep sleep = continuousSleep();
        // Told the access token Google answered 401 to, so that the token
        // source gives a fresh one next; none: a 401 is a refusal at once.
        std::function<void(const QString &refusedToken)> tokenRefused;
    };

    static constexpr std::chrono::milliseconds requestTimeout{30000};
    // Waits before sending a busy request again; after the last one it fails.
    static constexpr std::chrono::milliseconds firstBusyWait{400};
    static constexpr int busyWaits = 3;

    explicit GmailClient(Parts parts);

    // The base address with `path` appended, each of its segments and every
    // query item percent-encoded so that ids and search text arrive unchanged.
    static QUrl address(const QString &path, const GmailQuery &query = {});
    // A request under the base with the bearer token and, for POST and
    // PATCH, the JSON body.
    static HTTPRequest prepare(const QByteArray &method, const QString &path, const GmailQuery &query,
                               const std::optional<QJsonObject> &body, const QString &token);

    // A whole message to the upload address of `path` ("messages",
    // "drafts"): with metadata one multipart/related request, the JSON
    // first and the message as message/rfc822 after it; without, the
    // message alone (a simple upload).
    static HTTPRequest prepareUpload(const QString &path, GmailQuery query, const std::optional<QJsonObject> &metadata,
                                     const QByteArray &message, const QString &token);
    // Above this many bytes a message goes through the upload address: a
    // JSON body holds its text in base64 and Google takes about 5 MB of it.
    static constexpr qsizetype largestMessageInJSON = 3 * 1024 * 1024;

    // Asks for a token, sends, and returns the body of the 2xx answer.
    // Throws what the token source or the transport throws,
    // MailServiceError::signInRefused, GmailError::status.
    QCoro::Task<QByteArray> send(QByteArray method, QString path, GmailQuery query,
                                 std::optional<QJsonObject> body, GmailExisting existing = nullptr) const;
    QCoro::Task<QByteArray> send(QByteArray method, QString path) const
    {
        return send(std::move(method), std::move(path), GmailQuery(), std::optional<QJsonObject>());
    }
    QCoro::Task<QByteArray> send(QByteArray method, QString path, QJsonObject body) const
    {
        return send(std::move(method), std::move(path), GmailQuery(), std::optional<QJsonObject>(std::move(body)));
    }
    // prepareUpload() sent as send() sends: a POST, the answer read as T.
    template<typename T>
    QCoro::Task<T> upload(QString path, GmailQuery query, std::optional<QJsonObject> metadata, QByteArray message,
                          GmailExisting existing = nullptr) const
    {
        const auto parts = m;
        const QString token = co_await parts->accessToken();
        HTTPRequest request = prepareUpload(path, std::move(query), metadata, message, token);
        const QByteArray answer = co_await run(parts, std::move(request), std::move(existing));
        co_return decoded<T>(answer);
    }
    // Sends a prepared request: 401 once more with a fresh token; 429, 500,
    // 502, 503, 504 and 403 for a rate limit waited out 0.4, 1.2 and 3.6 s.
    // With `existing`, a 5xx answer is followed by that look-up before the
    // request goes again or the busy error is thrown: what it finds is the answer.
    QCoro::Task<QByteArray> perform(HTTPRequest request, GmailExisting existing = nullptr) const;

    // send() and the answer read as T; GmailError::badAnswer when it does not read.
    template<typename T>
    QCoro::Task<T> request(QByteArray method, QString path, GmailQuery query, std::optional<QJsonObject> body,
                           GmailExisting existing = nullptr) const
    {
        const QByteArray answer = co_await send(std::move(method), std::move(path), std::move(query), std::move(body),
                                                std::move(existing));
        co_return decoded<T>(answer);
    }
    // A POST or PATCH of a JSON body without query items.
    template<typename T>
    QCoro::Task<T> request(QByteArray method, QString path, QJsonObject body) const
    {
        return request<T>(std::move(method), std::move(path), GmailQuery(), std::optional<QJsonObject>(std::move(body)));
    }
    template<typename T>
    QCoro::Task<T> get(QString path, GmailQuery query) const
    {
        return request<T>(QByteArrayLiteral("GET"), std::move(path), std::move(query), std::optional<QJsonObject>());
    }
    template<typename T>
    QCoro::Task<T> get(QString path) const
    {
        return get<T>(std::move(path), GmailQuery());
    }
    // A GET whose answer may be JSON null, which gives nothing.
    template<typename T>
    QCoro::Task<std::optional<T>> getOptional(QString path) const
    {
        const QByteArray answer = co_await send(QByteArrayLiteral("GET"), std::move(path));
        if (answer.trimmed() == "null")
            co_return std::nullopt;
        co_return std::optional<T>(decoded<T>(answer));
    }

    template<typename T>
    static T decoded(const QByteArray &answer)
    {
        try {
            return T::fromJson(json::parseObject(answer));
        } catch (const DecodingError &) {
            throw GmailError::badAnswer();
        }
    }

    // Whether a 403 answer says a rate limit or quota was hit, not that
    // access is refused ("error" -> "errors"[] -> "reason", or the newer
    // "status" RESOURCE_EXHAUSTED).
    static bool isRateLimitAnswer(const QByteArray &body);

private:
    static QCoro::Task<QByteArray> run(std::shared_ptr<const Parts> parts, HTTPRequest request, GmailExisting existing);
    std::shared_ptr<const Parts> m;
};

} // namespace qb
