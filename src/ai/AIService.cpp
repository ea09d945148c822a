#include "ai/AIService.h"

#include "ai/AISettings.h"
#include "ai/AnthropicAgent.h"
#include "ai/AnthropicClient.h"
#include "ai/ChatCompletionsAgent.h"
#include "ai/OpenAIResponsesAgent.h"
#include "ai/FallbackAIClient.h"
#include "ai/OpenAICompatibleClient.h"
#include "ai/ProxyAIClient.h"

#include <QHostAddress>
#include <QUrl>

namespace qb {

// What every request holds on to while it waits for the keyring.
struct AIService::Core {
    AIMode mode;
    std::shared_ptr<AISettings> settings;
    OnDeviceAI onDevice;
    QString siteHost;
};

namespace {

using CorePtr = std::shared_ptr<const AIService::Core>;

// The key of the provider the user chose, or none when the built-in one
// serves; a missing key or a keyring error fails.
QCoro::Task<std::optional<QString>> ownProviderKey(CorePtr core)
{
    const bool ownProviderAllowed = core->mode == AIMode::byok || core->mode == AIMode::proxyWithBYOK;
    if (!ownProviderAllowed || core->settings->provider() == AIProvider::builtIn)
        co_return std::nullopt;
    // The user chose a provider: without its key we say so rather than send
    // the mail to another service.
    auto reading = core->settings->readKey();
    const AIKeyRead read = co_await reading;
    if (read.keyringError)
        throw AIFailure(AIError::keyringUnavailable());
    if (!read.key)
        throw AIFailure(AIError::noKeyStored());
    co_return *read.key;
}

// The key travels in a header: over https anywhere, in plain http only to
// this computer (a local Ollama or LM Studio).
bool carriesKeySafely(const QString &base)
{
    const QUrl url(base);
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The provider a request goes to, with what it needs. Every rule of the
// choice is here, so that the client and the agent can't part: a provider of
// the user's needs its key (and a custom one its model and an address that
// carries the key safely); otherwise the maker's service serves, when the
// mode has it.
struct ChosenProvider {
    AIProvider provider = AIProvider::builtIn;
    QString key;
    QString model;
    QString base;      // a custom provider's address
    QString workspace; // Anthropic's
};

QCoro::Task<ChosenProvider> chooseProvider(CorePtr core)
{
    const AISettings &settings = *core->settings;
    ChosenProvider chosen;
    auto keyRead = ownProviderKey(core);
    const std::optional<QString> ownKey = co_await keyRead;
    if (ownKey) {
        chosen.provider = settings.provider();
        chosen.key = *ownKey;
        chosen.model = settings.modelFor(chosen.provider);
        switch (chosen.provider) {
        case AIProvider::openAICompatible: co_return chosen;
        case AIProvider::anthropic: chosen.workspace = settings.anthropicWorkspace(); co_return chosen;
        case AIProvider::custom:
            chosen.base = trimmedBlank(settings.customBaseURL());
            if (chosen.model.isEmpty() || chosen.base.isEmpty())
                throw AIFailure(AIError::notConfigured());
            if (!carriesKeySafely(chosen.base))
                throw AIFailure(AIError::insecureAddress());
            co_return chosen;
        case AIProvider::builtIn: break;
        }
    }
    if (core->mode == AIMode::off || core->mode == AIMode::byok)
        throw AIFailure(AIError::notConfigured());
    co_return ChosenProvider{};
}

QCoro::Task<AIClientPtr> makeClientOf(CorePtr core)
{
    auto choosing = chooseProvider(core);
    const ChosenProvider chosen = co_await choosing;
    switch (chosen.provider) {
    case AIProvider::openAICompatible:
        co_return std::make_shared<OpenAICompatibleClient>(chosen.key, chosen.model, openAIAPIRoot);
    case AIProvider::anthropic: co_return std::make_shared<AnthropicClient>(chosen.key, chosen.model, chosen.workspace);
    case AIProvider::custom: co_return std::make_shared<OpenAICompatibleClient>(chosen.key, chosen.model, chosen.base);
    case AIProvider::builtIn: break;
    }
    auto proxy = std::make_shared<ProxyAIClient>(ProxyAIClient::forSiteHost(core->siteHost));
    if (core->onDevice.state && core->onDevice.state() == OnDeviceState::ready && core->onDevice.client)
        if (AIClientPtr onDevice = core->onDevice.client())
            co_return std::make_shared<FallbackAIClient>(onDevice, proxy);
    co_return proxy;
}

QCoro::Task<std::shared_ptr<const AgentClient>> makeAgentOf(CorePtr core)
{
    auto choosing = chooseProvider(core);
    const ChosenProvider chosen = co_await choosing;
    switch (chosen.provider) {
    case AIProvider::openAICompatible:
        co_return std::make_shared<OpenAIResponsesAgent>(chosen.key, chosen.model, openAIAPIRoot);
    case AIProvider::anthropic: co_return std::make_shared<AnthropicAgent>(chosen.key, chosen.model, chosen.workspace);
    case AIProvider::custom:
        co_return std::make_shared<ChatCompletionsAgent>(ChatCompletionsAgent::Direct{chosen.base, chosen.key, chosen.model});
    case AIProvider::builtIn: break;
    }
    const ProxyAIClient proxy = ProxyAIClient::forSiteHost(core->siteHost);
    co_return std::make_shared<ChatCompletionsAgent>(ChatCompletionsAgent::Site{proxy.endpoint()});
}

QCoro::Task<void> streamThrough(CorePtr core, AIRequest request, AIStreamSink sink)
{
    AIClientPtr client;
    try {
        auto making = makeClientOf(core);
        client = co_await making;
    } catch (const AIFailure &failure) {
        sink.fail(failure.error());
        co_return;
    }
    if (sink.isCancelled())
        co_return;
    co_await relay(client->stream(request), sink, true);
}

} // namespace

AIService::AIService(AIMode mode, std::shared_ptr<AISettings> settings, OnDeviceAI onDevice, QString siteHost)
    : m_core(std::make_shared<const Core>(Core{mode, std::move(settings), std::move(onDevice), std::move(siteHost)}))
{
}

AIMode AIService::mode() const
{
    return m_core->mode;
}

AISettings &AIService::settings() const
{
    return *m_core->settings;
}

bool AIService::usesOnDevice() const
{
    return (m_core->mode == AIMode::proxy || m_core->mode == AIMode::proxyWithBYOK)
        && m_core->settings->provider() == AIProvider::builtIn && m_core->onDevice.state
        && m_core->onDevice.state() == OnDeviceState::ready;
}

QCoro::Task<AIClientPtr> AIService::makeClient() const
{
    return makeClientOf(m_core);
}

QCoro::Task<std::shared_ptr<const AgentClient>> AIService::makeAgent() const
{
    return makeAgentOf(m_core);
}

AIStream AIService::stream(const AIRequest &request) const
{
    auto [stream, sink] = AIStream::create();
    streamThrough(m_core, request, sink);
    return std::move(stream);
}

} // namespace qb
