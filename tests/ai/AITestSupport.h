#pragma once

#include "ai/AIClient.h"
#include "ai/Agent.h"

#include <QJsonObject>
#include <memory>
#include <QStringList>

namespace qb::test {

// Everything a stream gave: its pieces and how it ended.
struct StreamResult {
    QStringList pieces;
    std::optional<AIError> error;
    QString text() const { return pieces.join(QString()); }
};

// Reads `stream` to its end on the event loop.
StreamResult readAll(AIStream stream);

// Everything an agent's run gave: its events and how it ended.
struct RunResult {
    QList<AgentEvent> events;
    std::optional<AIError> error;
};

// Reads `stream` on the event loop to its end, or cancels it after
// `stopAfter` events.
RunResult readRun(AgentStream stream, int stopAfter = -1);

// The JSON body of a request to a model's server.
QJsonObject bodyOf(const AIHTTPRequest &r);

// An in-memory client that gives the scripted pieces and then the error.
class ScriptedClient : public AIClient {
public:
    ScriptedClient(QStringList pieces, std::optional<AIError> error = {}, int pauseMs = 0)
        : m_pieces(std::move(pieces)), m_error(std::move(error)), m_pauseMs(pauseMs)
    {
    }
    AIStream stream(const AIRequest &request) const override;
    mutable int calls = 0;
    mutable int cancels = 0;
    // How many streams have played their script to its end (their last timer fired).
    int scriptsEnded() const { return *m_ended; }

private:
    std::shared_ptr<int> m_ended = std::make_shared<int>(0);
    QStringList m_pieces;
    std::optional<AIError> m_error;
    int m_pauseMs;
};

} // namespace qb::test
