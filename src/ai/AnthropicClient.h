#pragma once

#include "ai/AIClient.h"
#include "ai/ServerEvents.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace qb {

inline const QString anthropicMessagesURL = QStringLiteral("https://api.anthropic.com/v1/messages");

// Models for which a request asks for Anthropic's server-side fallback.
const QSet<QString> &anthropicFallbackModels();
// The headers every Anthropic request carries: key, version, workspace.
QHash<QByteArray, QByteArray> anthropicHeaders(const QString &apiKey, const QString &workspace);
// A streamed Messages request with those headers, asking for the fallback
// where the model has one.
AIHTTPRequest anthropicPost(const QUrl &url, QJsonObject body, const QString &model, const QString &apiKey,
                            const QString &workspace);
AIError anthropicError(int status, const QByteArray &body);

// Text from Anthropic's Messages interface.
class AnthropicClient : public AIClient {
public:
    AnthropicClient(QString apiKey, QString model, QString workspace, QString messagesURL = anthropicMessagesURL)
        : m_apiKey(std::move(apiKey)), m_model(std::move(model)), m_workspace(std::move(workspace)),
          m_url(std::move(messagesURL))
    {
    }

    AIStream stream(const AIRequest &request) const override;
    AIHTTPRequest makeRequest(const AIRequest &request) const;
    static AIStreamEvent readEvent(const QString &payload);

    QString apiKey() const { return m_apiKey; }
    QString model() const { return m_model; }
    QString workspace() const { return m_workspace; }

private:
    QString m_apiKey;
    QString m_model;
    QString m_workspace;
    QString m_url; // another address only in tests
};

} // namespace qb
