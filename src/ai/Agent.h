#pragma once

#include "ai/AIStream.h"
#include "ai/ServerEvents.h"

#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <memory>

namespace qb {

// One tool call the model made; `arguments` is the JSON text as streamed.
struct AgentToolCall {
    QString id;
    QString name;
    QString arguments;
    bool operator==(const AgentToolCall &) const = default;
};

// A tool the model may call; `parameters` is a JSON Schema object as text.
struct AgentTool {
    QString name;
    QString description;
    QString parameters;
    bool operator==(const AgentTool &) const = default;
};

// One entry of an agent conversation.
struct AgentMessage {
    enum class Kind { user, assistant, toolResult };
    Kind kind = Kind::user;
    QString text;                  // user, assistant
    QList<AgentToolCall> calls;    // assistant
    std::optional<QString> blocks; // assistant: the agent's own replay of the turn
    QString callID;                // toolResult
    QString name;                  // toolResult
    QString content;               // toolResult
    bool isError = false;          // toolResult

    static AgentMessage user(QString text) { return {Kind::user, std::move(text), {}, {}, {}, {}, {}, false}; }
    static AgentMessage assistant(QString text, QList<AgentToolCall> calls, std::optional<QString> blocks)
    {
        return {Kind::assistant, std::move(text), std::move(calls), std::move(blocks), {}, {}, {}, false};
    }
    static AgentMessage toolResult(QString callID, QString name, QString content, bool isError)
    {
        return {Kind::toolResult, {}, {}, {}, std::move(callID), std::move(name), std::move(content), isError};
    }
    bool operator==(const AgentMessage &) const = default;
};

struct AgentRequest {
    QString system;
    QList<AgentMessage> messages;
    QList<AgentTool> tools;
    std::optional<int> maxTokens;
};

// One item of an agent's stream; `finished` comes once, last.
struct AgentEvent {
    enum class Kind { text, finished, refused };
    Kind kind = Kind::text;
    QString text;
    QList<AgentToolCall> calls;
    std::optional<QString> blocks;

    static AgentEvent piece(QString t) { return {Kind::text, std::move(t), {}, {}}; }
    static AgentEvent finished(QList<AgentToolCall> calls, std::optional<QString> blocks)
    {
        return {Kind::finished, {}, std::move(calls), std::move(blocks)};
    }
    static AgentEvent refused() { return {Kind::refused, {}, {}, {}}; }
    bool operator==(const AgentEvent &) const = default;
};

using AgentStream = AIEventStream<AgentEvent>;

// Reads one service's streamed agent answer, one data payload at a time.
class AgentStreamParser {
public:
    virtual ~AgentStreamParser() = default;
    // Set once the answer's end marker was read.
    virtual bool isDone() const = 0;
    // The events of one payload; throws AIFailure for an error line.
    virtual QList<AgentEvent> feed(const QString &payload) = 0;
    struct Finish {
        QList<AgentToolCall> calls;
        std::optional<QString> blocks;
    };
    virtual Finish finish() = 0;
};

// A language model as a tool-calling agent.
class AgentClient {
public:
    virtual ~AgentClient() = default;
    virtual AgentStream run(const AgentRequest &request) const = 0;
};

// A value behind a lock; the lock is never held across a suspension.
template<typename T>
class Locked {
public:
    explicit Locked(T value = {}) : m_value(std::move(value)) {}
    T value() const
    {
        QMutexLocker locker(&m_lock);
        return m_value;
    }
    void setValue(T value)
    {
        QMutexLocker locker(&m_lock);
        m_value = std::move(value);
    }
    template<typename F>
    auto with(F &&f)
    {
        QMutexLocker locker(&m_lock);
        return f(m_value);
    }

private:
    mutable QMutex m_lock;
    T m_value;
};

// A tool's parameters as an object; {"type":"object","properties":{}} when unreadable.
QJsonObject schemaObject(const QString &parameters);
// A tool call's arguments as an object; empty when unreadable.
QJsonObject argumentsObject(const QString &text);

// The data payloads of a streamed answer, under the same request, status and
// failure rules as streamServerEvents; the end of the body ends them.
AIStream dataLines(MakeAIRequest makeRequest, MapAIError mapError);
// Feeds the payloads to `parser` and streams its events, ending with
// `finished` unless the reader cancelled or an error came; payloads that
// end before the parser's end marker fail as an answer cut short.
AgentStream agentEvents(AIStream lines, std::unique_ptr<AgentStreamParser> parser);

} // namespace qb
