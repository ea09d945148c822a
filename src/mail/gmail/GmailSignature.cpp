// The account's signature as Gmail's settings keep it.

#include "mail/gmail/GmailSession.h"

#include "platform/base/Text.h"

namespace qb {

// Reads the sender addresses from Gmail's settings and returns the signature of one of them, or
// nothing if there is no address or its signature is blank. It works with the access token it is
// given and a single request, and throws a GmailError for a status outside 200 to 299.
QCoro::Task<std::optional<QString>> GmailSession::gmailSignature(QString accessToken,
                                                                 std::shared_ptr<HTTPClient> transport)
{
    if (!transport)
        transport = std::make_shared<URLSessionHTTPClient>();
    const std::optional<QJsonObject> noBody;
    HTTPRequest request = GmailClient::prepare(QByteArrayLiteral("GET"), QStringLiteral("settings/sendAs"), GmailQuery(),
                                               noBody, accessToken);
    // Asked once while the account sheet is open: no retries, and a refusal
    // is only a missing signature to the sheet.
    const HTTPResponse answer = co_await transport->send(std::move(request));
    if (answer.status < 200 || answer.status > 299) {
        // Gmail's own message is preferred; if the body has none, a status of 503 reads "HTTP
        // 503".
        throw GmailError::status(int(answer.status), gmail::errorMessage(answer.body)
                                                         .value_or(QStringLiteral("HTTP %1").arg(answer.status)));
    }
    const GmailSendAsList list = GmailClient::decoded<GmailSendAsList>(answer.body);
    const QList<GmailSendAs> addresses = list.sendAs.value_or(QList<GmailSendAs>());
    if (addresses.isEmpty())
        co_return std::nullopt;
    // The primary address comes first, then the default one, then simply the first in the list.
    // The list is not empty here, so picked ends on a real element.
    auto picked = std::find_if(addresses.begin(), addresses.end(), [](const GmailSendAs &a) { return a.isPrimary == true; });
    if (picked == addresses.end())
        picked = std::find_if(addresses.begin(), addresses.end(), [](const GmailSendAs &a) { return a.isDefault == true; });
    if (picked == addresses.end())
        picked = addresses.begin();
    const QString signature = text::trimmedWhitespaceAndNewlines(picked->signature.value_or(QString()));
    if (signature.isEmpty())
        co_return std::nullopt;
    co_return signature;
}

} // namespace qb
