#pragma once

#include "ai/Agent.h"

#include <QMap>
#include <QUrl>

namespace qb {

// The model name (lower case) to the reasoning effort a server accepted
// after rejecting ours; for the life of the process.
Locked<QHash<QString, QString>> &learnedEfforts();
// The effort to send to OpenAI for a model, or nothing.
std::optional<QString> reasoningEffort(const QString &model);
// The effort to retry with after a 400 that rejected ours, or nothing.
std::optional<QString> retryEffort(const AIError &error);
// Runs `attempt`, and once more after learning the effort when the first
// attempt failed before any event because of the effort it sent.
AgentStream runWithEffortRetry(const QString &model, std::function<AgentStream()> attempt);

// The chat-completions reader of a streamed agent answer.
class ChatCompletionsParser : public AgentStreamParser {
public:
    bool isDone() const override { return m_done; }
    QList<AgentEvent> feed(const QString &payload) override;
    Finish finish() override;

private:
    struct Call {
        QString id, name, arguments;
    };
    QMap<int, Call> m_calls;
    bool m_done = false;
};

// An agent over the chat-completions interface: the application's own
// service (`site`) or a server the user names (`direct`).
class ChatCompletionsAgent : public AgentClient {
public:
    struct Site {
        QUrl endpoint;
        bool operator==(const Site &) const = default;
    };
    struct Direct {
        QString baseURL, apiKey, model;
        bool operator==(const Direct &) const = default;
    };
    using Route = std::variant<Site, Direct>;

    explicit ChatCompletionsAgent(Route route) : m_route(std::move(route)) {}
    const Route &route() const { return m_route; }

    AgentStream run(const AgentRequest &request) const override;
    AgentStream runOnce(const AgentRequest &request) const;
    AIHTTPRequest makeRequest(const AgentRequest &request) const; // throws AIFailure
    AIError mapError(int status, const QByteArray &body) const;

    static QJsonObject encodeMessage(const AgentMessage &message);
    static QJsonArray encodeMessages(const QList<AgentMessage> &messages);
    static QJsonArray encodeTools(const QList<AgentTool> &tools);

private:
    Route m_route;
};

} // namespace qb
