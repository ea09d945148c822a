// Storing an outgoing message in a folder as a Graph message, and sending a
// whole MIME message through Graph.

#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Clocks.h"

#include <QNetworkRequest>

namespace qb {

QCoro::Task<std::optional<MailSession::UID>> GraphSession::append(OutgoingMessage message, QString folder, bool)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    QJsonObject json;
    json.insert(QStringLiteral("subject"), message.subject);
    QJsonObject body;
    body.insert(QStringLiteral("contentType"), message.html ? QStringLiteral("html") : QStringLiteral("text"));
    body.insert(QStringLiteral("content"), message.html ? *message.html : message.body);
    json.insert(QStringLiteral("body"), body);
    json.insert(QStringLiteral("toRecipients"), graphRecipients(message.to));
    json.insert(QStringLiteral("ccRecipients"), graphRecipients(message.cc));
    json.insert(QStringLiteral("bccRecipients"), graphRecipients(message.bcc));
    QJsonObject sender;
    sender.insert(QStringLiteral("name"), message.from.name);
    sender.insert(QStringLiteral("address"), message.from.email);
    QJsonObject from;
    from.insert(QStringLiteral("emailAddress"), sender);
    json.insert(QStringLiteral("from"), from);
    if (!message.attachments.isEmpty()) {
        QJsonArray attachments;
        for (const OutgoingAttachment &a : message.attachments) {
            QJsonObject o;
            o.insert(QStringLiteral("@odata.type"), QStringLiteral("#microsoft.graph.fileAttachment"));
            o.insert(QStringLiteral("name"), a.filename);
            o.insert(QStringLiteral("contentType"), a.mimeType);
            o.insert(QStringLiteral("contentBytes"), QString::fromLatin1(a.data.toBase64()));
            attachments.append(o);
        }
        json.insert(QStringLiteral("attachments"), attachments);
    }
    const GraphMessage created =
        co_await post<GraphMessage>(QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("/messages"), json);
    const quint32 uid = m_ids->localID(m_accountID, folderID, created.id);
    if (uid == 0)
        co_return std::nullopt;
    co_return uid;
}

QCoro::Task<void> GraphSession::sendMIME(std::shared_ptr<HTTPClient> http, QByteArray mime, QString token, int tries,
                                         Sleep sleep)
{
    const auto url = GraphAddress::url(QStringLiteral("me/sendMail"));
    if (!url)
        throw GraphError::badAnswer();
    HTTPRequest request;
    request.request = QNetworkRequest(*url);
    request.request.setTransferTimeout(120000);
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.request.setRawHeader("Content-Type", "text/plain");
    request.method = "POST";
    request.body = mime.toBase64();
    const int allowed = std::max(tries, 0);
    int retries = 0;
    while (true) {
        const HTTPResponse response = co_await http->send(request);
        const int status = int(response.status);
        if (status >= 200 && status < 300)
            co_return;
        const bool busy = status == 429 || status == 503;
        if (busy && retries < allowed) {
            const std::chrono::milliseconds wait((retries * 2 + 2) * 1000);
            if (sleep)
                co_await sleep(wait, CancellationToken());
            else
                co_await sleepOn(ClockKind::Continuous, wait);
            ++retries;
            continue;
        }
        const QString message = graphErrorMessage(response.body)
                                    .value_or(localized("Microsoft answered %lld", "Microsoft answered %lld",
                                                        "The placeholder is an HTTP status code.",
                                                        {QString::number(status)}));
        if (busy || (status >= 500 && status < 600))
            throw GraphError::status(status, message);
        throw MailServiceError::sendFailed(message);
    }
}

std::function<QCoro::Task<void>(QByteArray, QString, int)> GraphSession::sendMIMEMaker(std::shared_ptr<HTTPClient> http)
{
    return [http](QByteArray mime, QString token, int tries) {
        return sendMIME(http, std::move(mime), std::move(token), tries);
    };
}

} // namespace qb
