#pragma once

#include "ai/AIClient.h"
#include "ai/Agent.h"
#include "ai/OnDeviceAI.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace qb {

class AISettings;

// Turns the AI settings into a client, afresh at every request: nothing is
// cached, so a change of settings counts from the next request on. A request
// under way keeps the settings alive: the keyring may answer after the
// service's owner is gone (a quit while a reply is being drafted).
class AIService {
public:
    AIService(AIMode mode, std::shared_ptr<AISettings> settings, OnDeviceAI onDevice, QString siteHost);

    // The client for text features; throws AIFailure.
    QCoro::Task<AIClientPtr> makeClient() const;
    // The agent for the assistant; throws AIFailure. Never on-device.
    QCoro::Task<std::shared_ptr<const AgentClient>> makeAgent() const;
    // makeClient() and its stream; a failure to build ends the stream at once.
    AIStream stream(const AIRequest &request) const;
    // Whether the built-in provider would answer on this machine's own model.
    bool usesOnDevice() const;

    AIMode mode() const;
    AISettings &settings() const;

    struct Core;

private:
    std::shared_ptr<const Core> m_core;
};

} // namespace qb
