#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace qb {

namespace {

// Qt reports HTTP statuses as errors too (404 is ContentNotFoundError, 400
// ProtocolInvalidOperationError); only these mean the exchange itself failed.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return false;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        // Connection (1-99) and proxy (101-199) failures.
        return error < QNetworkReply::ContentAccessDenied;
    }
}

} // namespace

QNetworkAccessManager &threadNetworkManager()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        auto *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            manager->setParent(app);
        else
            QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
    }
    return *manager;
}

std::optional<QByteArray> HTTPResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

HTTPTransportError::HTTPTransportError(QNetworkReply::NetworkError code, QString detail)
    : Error(QStringLiteral("The server could not be reached."), std::move(detail)), m_code(code)
{
}

QCoro::Task<HTTPResponse> URLSessionHTTPClient::send(HTTPRequest request)
{
    auto &manager = threadNetworkManager();
    // The standard verbs through their own calls, which also serve non-HTTP schemes.
    QNetworkReply *raw = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        raw = manager.get(request.request);
    else if (request.method == "HEAD")
        raw = manager.head(request.request);
    else
        raw = manager.sendCustomRequest(request.request, request.method, request.body);
    // When an answer breaks off, Qt may quietly send the request again on a
    // new connection: a second send of a POST the server already took, and a
    // short second answer passed off as whole. Once an answer has begun, a
    // new connection for it means the answer was cut short.
    bool answerBegan = false;
    bool cutShort = false;
    std::unique_ptr<QNetworkReply> reply(raw);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&answerBegan] { answerBegan = true; });
    // A redirect followed is a new answer, not a broken one.
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&answerBegan] { answerBegan = false; });
    QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, reply.get(), [&, r = reply.get()] {
        if (!answerBegan)
            return;
        cutShort = true;
        r->abort();
    });
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    if (cutShort)
        throw HTTPTransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("The answer broke off."));
    // A status line followed by a broken connection, a body cut short or a
    // garbled answer is no answer: the transport error wins over the status.
    if (isTransportFailure(reply->error()))
        throw HTTPTransportError(reply->error(), reply->errorString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        HTTPResponse response{reply->readAll(), status.toLongLong(), reply->rawHeaderPairs()};
        // A body shorter than its declared length was cut short, whatever Qt says.
        if (request.method != "HEAD" && !response.header("Content-Encoding")) {
            bool known = false;
            const auto declared = response.header("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&known);
            if (known && response.body.size() < declared)
                throw HTTPTransportError(QNetworkReply::RemoteHostClosedError,
                                         QStringLiteral("The answer ended after %1 of %2 bytes.")
                                             .arg(response.body.size())
                                             .arg(declared));
        }
        co_return response;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw HTTPTransportError(reply->error(), reply->errorString());
    co_return HTTPResponse{reply->readAll(), 0};
}

} // namespace qb
