#pragma once

#include "ai/Agent.h"
#include "ai/AnthropicClient.h"

#include <QMap>

namespace qb {

// The Anthropic Messages reader of a streamed agent answer; keeps every
// content block so thinking and tool use can be replayed next turn.
class AnthropicParser : public AgentStreamParser {
public:
    bool isDone() const override { return m_done; }
    QList<AgentEvent> feed(const QString &payload) override;
    Finish finish() override;

private:
    struct Block {
        QString type;
        QHash<QString, QString> fields;
        QString text;
        QString json;
    };
    QMap<int, Block> m_blocks;
    bool m_done = false;
};

// Anthropic models as agents, with thinking blocks replayed across turns.
class AnthropicAgent : public AgentClient {
public:
    AnthropicAgent(QString apiKey, QString model, QString workspace, QString messagesURL = anthropicMessagesURL)
        : m_apiKey(std::move(apiKey)), m_model(std::move(model)), m_workspace(std::move(workspace)),
          m_url(std::move(messagesURL))
    {
    }
    AgentStream run(const AgentRequest &request) const override;
    AIHTTPRequest makeRequest(const AgentRequest &request) const;
    static QJsonArray messageObjects(const QList<AgentMessage> &messages);

    QString apiKey() const { return m_apiKey; }
    QString model() const { return m_model; }
    QString workspace() const { return m_workspace; }

private:
    QString m_apiKey;
    QString m_model;
    QString m_workspace;
    QString m_url;
};

} // namespace qb
