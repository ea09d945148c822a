#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace qb {

namespace {

// One manager per thread, as QNetworkAccessManager is bound to its thread;
// it goes away with the application object or with its thread.
QNetworkAccessManager &sharedManager()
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
    auto &manager = sharedManager();
    // The standard verbs through their own calls, which also serve non-HTTP schemes.
    QNetworkReply *raw = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        raw = manager.get(request.request);
    else if (request.method == "HEAD")
        raw = manager.head(request.request);
    else
        raw = manager.sendCustomRequest(request.request, request.method, request.body);
    std::unique_ptr<QNetworkReply> reply(raw);
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    // A status line followed by a broken connection, a body cut short or a
    // garbled answer is no answer: the transport error wins over the status.
    if (isTransportFailure(reply->error()))
        throw HTTPTransportError(reply->error(), reply->errorString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return HTTPResponse{reply->readAll(), status.toLongLong(), reply->rawHeaderPairs()};
    if (reply->error() != QNetworkReply::NoError)
        throw HTTPTransportError(reply->error(), reply->errorString());
    co_return HTTPResponse{reply->readAll(), 0};
}

} // namespace qb
