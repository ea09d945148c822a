#pragma once

#include "ai/AIClient.h"
#include "ai/ServerEvents.h"

namespace qb {

// OpenAI's API root; the base address of the OpenAI provider.
inline const QString openAIAPIRoot = QStringLiteral("https://api.openai.com/v1");
inline const QString openAIDomain = QStringLiteral("openai.com");
inline const QString openCodeDomain = QStringLiteral("opencode.ai");

// Any server that speaks chat completions: OpenAI itself or the user's own
// address. Streams from `baseURL` + "/chat/completions".
class OpenAICompatibleClient : public AIClient {
public:
    OpenAICompatibleClient(QString apiKey, QString model, QString baseURL)
        : m_apiKey(std::move(apiKey)), m_model(std::move(model)), m_baseURL(std::move(baseURL))
    {
    }

    AIStream stream(const AIRequest &request) const override;

    AIHTTPRequest makeRequest(const AIRequest &request) const; // throws AIFailure
    AIError mapError(int status, const QByteArray &body) const;
    static AIStreamEvent readEvent(const QString &payload);

    QString apiKey() const { return m_apiKey; }
    QString model() const { return m_model; }
    QString baseURL() const { return m_baseURL; }

private:
    QString m_apiKey;
    QString m_model;
    QString m_baseURL;
};

} // namespace qb
