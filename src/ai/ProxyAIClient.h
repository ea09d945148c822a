#pragma once

#include "ai/AIClient.h"
#include "ai/ServerEvents.h"

#include <QUrl>

namespace qb {

// The built-in provider: the application's own AI service at
// "https://<site host>/api/ai", answering in the chat-completions format.
class ProxyAIClient : public AIClient {
public:
    explicit ProxyAIClient(QUrl endpoint) : m_endpoint(std::move(endpoint)) {}
    // Throws AIFailure(notConfigured) for an empty or unusable host.
    static ProxyAIClient forSiteHost(const QString &siteHost);

    AIStream stream(const AIRequest &request) const override;
    QUrl endpoint() const { return m_endpoint; }

    AIHTTPRequest proxyRequest(const AIRequest &request) const;
    static AIError proxyError(int status, const QByteArray &body);

private:
    QUrl m_endpoint;
};

} // namespace qb
