#pragma once

#include "ai/AIClient.h"
#include "ai/Agent.h"
#include "ai/OnDeviceAI.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace qb {

class AISettings;

// Turns the AI settings into a client, afresh at every request: nothing is
// cached, so a change of settings counts from the next request on.
class AIService {
public:
    AIService(AIMode mode, AISettings &settings, OnDeviceAI onDevice, QString siteHost);

    // The client for text features; throws AIFailure.
    QCoro::Task<AIClientPtr> makeClient() const;
    // The agent for the assistant; throws AIFailure. Never on-device.
    QCoro::Task<std::shared_ptr<const AgentClient>> makeAgent() const;
    // makeClient() and its stream; a failure to build ends the stream at once.
    AIStream stream(const AIRequest &request) const;
    // Whether the built-in provider would answer on this machine's own model.
    bool usesOnDevice() const;

    AIMode mode() const { return m_mode; }

private:
    // The key of the provider the user chose, or none when the built-in one
    // serves; a missing key or a keyring error fails.
    QCoro::Task<std::optional<QString>> ownProviderKey() const;

    AIMode m_mode;
    AISettings &m_settings;
    OnDeviceAI m_onDevice;
    QString m_siteHost;
};

} // namespace qb
