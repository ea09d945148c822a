#pragma once

#include "platform/base/Error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <optional>

class QNetworkAccessManager;

namespace qb {

// One complete request as the caller builds it: URL, headers, cache policy and
// time-out live in `request`; the method and body beside it.
// This thread's network manager, as QNetworkAccessManager is bound to its
// thread; it goes away with the application object or with its thread.
QNetworkAccessManager &threadNetworkManager();

struct HTTPRequest {
    QNetworkRequest request;
    QByteArray method = "GET";
    QByteArray body;
};

// The most an answer's body may hold, kept on the request itself; a longer
// one is cut off and fails as a transport error. None: no limit.
void setLargestAnswer(QNetworkRequest &request, qint64 bytes);
std::optional<qint64> largestAnswer(const QNetworkRequest &request);

// The whole answer: the body and the HTTP status (0 for an answer that is not
// HTTP), with the answer's headers for those who read them (Retry-After).
struct HTTPResponse {
    QByteArray body;
    qint64 status = 0;
    QList<QNetworkReply::RawHeaderPair> headers;

    // The first header of that name, letter case ignored.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// The request never got an answer: no network, unknown host, TLS failure,
// time-out, cancellation.
class HTTPTransportError : public Error {
public:
    HTTPTransportError(QNetworkReply::NetworkError code, QString detail);
    // An answer that began but ended before its framing said it was whole
    // (its length, its stream's end, its compressed stream's end).
    static HTTPTransportError cutShort(QString detail,
                                       QNetworkReply::NetworkError code = QNetworkReply::RemoteHostClosedError);
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    HTTPTransportError(QNetworkReply::NetworkError code, QString userMessage, QString detail);
    QNetworkReply::NetworkError m_code;
};

// Sends one request as given and returns the answer; every HTTP status is a
// normal result for the caller to judge, only transport failures throw.
class HTTPClient {
public:
    virtual ~HTTPClient() = default;
    virtual QCoro::Task<HTTPResponse> send(HTTPRequest request) = 0;
};

// HTTPClient over the thread's shared QNetworkAccessManager, or over the
// manager given (it must outlive the client). Adds no header, imposes no
// time-out beyond the request's own and never retries.
class URLSessionHTTPClient : public HTTPClient {
public:
    URLSessionHTTPClient() = default;
    explicit URLSessionHTTPClient(QNetworkAccessManager *manager) : m_manager(manager) {}
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override;

private:
    QNetworkAccessManager *m_manager = nullptr;
};

} // namespace qb
