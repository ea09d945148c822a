#pragma once

#include "ai/Agent.h"

#include <QJsonObject>
#include <QMap>

namespace qb {

// The Responses reader of a streamed agent answer; keeps every output item
// so the next turn hands reasoning and calls back as the server made them.
class ResponsesParser : public AgentStreamParser {
public:
    bool isDone() const override { return m_done; }
    QList<AgentEvent> feed(const QString &payload) override;
    Finish finish() override;
    static std::optional<AgentToolCall> toolCall(const QJsonObject &item, int position);

private:
    QList<AgentEvent> refusal();
    QMap<int, QJsonObject> m_items;
    bool m_sentRefusal = false;
    bool m_done = false;
};

// OpenAI models as agents through the Responses interface; nothing is
// stored on the server, so reasoning travels back encrypted in the blocks.
class OpenAIResponsesAgent : public AgentClient {
public:
    OpenAIResponsesAgent(QString apiKey, QString model, QString baseURL)
        : m_apiKey(std::move(apiKey)), m_model(std::move(model)), m_baseURL(std::move(baseURL))
    {
    }
    AgentStream run(const AgentRequest &request) const override;
    AgentStream runOnce(const AgentRequest &request) const;
    AIHTTPRequest makeRequest(const AgentRequest &request) const;
    AIError mapError(int status, const QByteArray &body) const;
    static QJsonArray encodeInput(const QList<AgentMessage> &messages);

    QString apiKey() const { return m_apiKey; }
    QString model() const { return m_model; }
    QString baseURL() const { return m_baseURL; }

private:
    QString m_apiKey;
    QString m_model;
    QString m_baseURL;
};

} // namespace qb
