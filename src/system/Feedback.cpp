/*
 * Posts a feedback message as JSON to the configured site and reduces failures to three kinds,
 * each with a sentence for the user. A bad host setting throws before anything is sent, a failed
 * send counts as unreachable, and an answer outside 200 to 299 as rejected. The errors reach
 * whoever awaits the task, and sentence turns a caught one into text.
 */
#include "system/Feedback.h"

#include "platform/network/HTTPClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUrl>

namespace qb {

namespace {

QString kindSentence(FeedbackError::Kind kind)
{
    // The rejected case leaves the switch for the sentence below, which also serves as the general
    // answer.
    switch (kind) {
    case FeedbackError::Kind::notConfigured:
        return QCoreApplication::translate("Feedback", "Feedback isn't set up for this build yet.");
    case FeedbackError::Kind::unreachable:
        return QCoreApplication::translate("Feedback", "Couldn't reach the server. Check your connection.");
    case FeedbackError::Kind::rejected: break;
    }
    return QCoreApplication::translate("Feedback", "Couldn't send right now. Please try again.");
}

} // namespace

FeedbackError::FeedbackError(Kind kind) : Error(kindSentence(kind)), m_kind(kind) {}

QString FeedbackError::sentence(const std::exception_ptr &error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. A null pointer skips it,
    // and like any foreign exception ends in the rejected sentence.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const FeedbackError &e) {
        return e.userMessage();
    } catch (...) {
    }
    return kindSentence(Kind::rejected);
}

QCoro::Task<void> postFeedback(QString message, QString email, FeedbackSender sender, HTTPClient &http)
{
    if (sender.siteHost.isEmpty())
        throw FeedbackError(FeedbackError::Kind::notConfigured);
    // The host is the build's setting: it must be a host (and port), nothing more.
    const QUrl url(QStringLiteral("https://") + sender.siteHost + QStringLiteral("/api/feedback"), QUrl::StrictMode);
    // Comparing the whole path catches extra parts in the setting: "h/x" would give
    // "/x/api/feedback", and "h#x" would push the path into the fragment. Query and user info need
    // their own tests because they leave the path intact.
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String("/api/feedback") || url.hasQuery()
        || !url.userInfo().isEmpty())
        throw FeedbackError(FeedbackError::Kind::notConfigured);
    const QJsonObject body{
        {QStringLiteral("app"), sender.name},
        {QStringLiteral("message"), message},
        {QStringLiteral("email"), email.trimmed()},
        {QStringLiteral("version"), sender.version + QStringLiteral(" (") + sender.build + u')'},
        {QStringLiteral("os"), QSysInfo::prettyProductName()},
    };
    HTTPRequest request;
    request.request = QNetworkRequest(url);
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.request.setTransferTimeout(20000);
    request.method = "POST";
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    HTTPResponse response;
    // Only the send is inside, so whatever it throws becomes unreachable, while the status test
    // below keeps its own kind.
    try {
        response = co_await http.send(std::move(request));
    } catch (...) {
        throw FeedbackError(FeedbackError::Kind::unreachable);
    }
    if (response.status < 200 || response.status > 299)
        throw FeedbackError(FeedbackError::Kind::rejected);
}

} // namespace qb
