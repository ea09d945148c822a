/*
 * Sends chat messages to the "/api/ai" address of a site host and streams the answer back.
 * stream() hands streamServerEvents the request builder, the error mapping and the
 * chat-completions event reader. The request names no model and carries no key.
 */
#include "ai/ProxyAIClient.h"

#include "ai/OpenAICompatibleClient.h"

#include <QJsonArray>

namespace qb {

ProxyAIClient ProxyAIClient::forSiteHost(const QString &siteHost)
{
    if (siteHost.isEmpty())
        throw AIFailure(AIError::notConfigured());
    // Strict parsing makes a malformed host fail the check below instead of being quietly
    // corrected.
    const QUrl url(QStringLiteral("https://") + siteHost + QStringLiteral("/api/ai"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw AIFailure(AIError::notConfigured());
    return ProxyAIClient(url);
}

AIStream ProxyAIClient::stream(const AIRequest &request) const
{
    // The callback owns copies, so it doesn't depend on this client staying alive.
    auto self = *this;
    return streamServerEvents([self, request] { return self.proxyRequest(request); }, &ProxyAIClient::proxyError,
                              &OpenAICompatibleClient::readEvent);
}

AIHTTPRequest ProxyAIClient::proxyRequest(const AIRequest &request) const
{
    QJsonArray messages;
    for (const AIMessage &m : request.messages)
        messages.append(QJsonObject{{QStringLiteral("role"), AIMessage::roleName(m.role)},
                                    {QStringLiteral("content"), m.content}});
    QJsonObject body{{QStringLiteral("messages"), messages}};
    // An empty system prompt is left out just like an absent one.
    if (request.system && !request.system->isEmpty())
        body.insert(QStringLiteral("system"), *request.system);
    if (request.maxTokens)
        body.insert(QStringLiteral("maxTokens"), *request.maxTokens);
    return jsonPost(m_endpoint, body);
}

AIError ProxyAIClient::proxyError(int status, const QByteArray &body)
{
    return AIError::server(status, errorMessage(body, serviceReturnedText(status)));
}

} // namespace qb
