#include "ai/AIService.h"

#include "ai/AISettings.h"
#include "ai/AnthropicAgent.h"
#include "ai/AnthropicClient.h"
#include "ai/ChatCompletionsAgent.h"
#include "ai/OpenAIResponsesAgent.h"
#include "ai/FallbackAIClient.h"
#include "ai/OpenAICompatibleClient.h"
#include "ai/ProxyAIClient.h"

namespace qb {

AIService::AIService(AIMode mode, AISettings &settings, OnDeviceAI onDevice, QString siteHost)
    : m_mode(mode), m_settings(settings), m_onDevice(std::move(onDevice)), m_siteHost(std::move(siteHost))
{
}

bool AIService::usesOnDevice() const
{
    return (m_mode == AIMode::proxy || m_mode == AIMode::proxyWithBYOK) && m_settings.provider() == AIProvider::builtIn
        && m_onDevice.state && m_onDevice.state() == OnDeviceState::ready;
}

QCoro::Task<std::optional<QString>> AIService::ownProviderKey() const
{
    const bool ownProviderAllowed = m_mode == AIMode::byok || m_mode == AIMode::proxyWithBYOK;
    if (!ownProviderAllowed || m_settings.provider() == AIProvider::builtIn)
        co_return std::nullopt;
    // The user chose a provider: without its key we say so rather than send
    // the mail to another service.
    const AIKeyRead read = co_await m_settings.readKey();
    if (read.keyringError)
        throw AIFailure(AIError::keyringUnavailable());
    if (!read.key)
        throw AIFailure(AIError::noKeyStored());
    co_return *read.key;
}

QCoro::Task<AIClientPtr> AIService::makeClient() const
{
    const AIProvider provider = m_settings.provider();
    const std::optional<QString> ownKey = co_await ownProviderKey();
    if (ownKey) {
        const QString key = *ownKey;
        switch (provider) {
        case AIProvider::openAICompatible: {
            const QString model = trimmedSpacesTabs(m_settings.openAIModel());
            co_return std::make_shared<OpenAICompatibleClient>(key, model.isEmpty() ? defaultOpenAIModel : model,
                                                               openAIAPIRoot);
        }
        case AIProvider::anthropic: {
            const QString model = trimmedSpacesTabs(m_settings.anthropicModel());
            co_return std::make_shared<AnthropicClient>(key, model.isEmpty() ? defaultAnthropicModel : model,
                                                        m_settings.anthropicWorkspace());
        }
        case AIProvider::custom: {
            const QString model = trimmedSpacesTabs(m_settings.customModel());
            const QString base = trimmedBlank(m_settings.customBaseURL());
            if (model.isEmpty() || base.isEmpty())
                throw AIFailure(AIError::notConfigured());
            co_return std::make_shared<OpenAICompatibleClient>(key, model, base);
        }
        case AIProvider::builtIn:
            break;
        }
    }
    if (m_mode == AIMode::off || m_mode == AIMode::byok)
        throw AIFailure(AIError::notConfigured());
    auto proxy = std::make_shared<ProxyAIClient>(ProxyAIClient::forSiteHost(m_siteHost));
    if (m_onDevice.state && m_onDevice.state() == OnDeviceState::ready && m_onDevice.client)
        if (AIClientPtr onDevice = m_onDevice.client())
            co_return std::make_shared<FallbackAIClient>(onDevice, proxy);
    co_return proxy;
}

QCoro::Task<std::shared_ptr<const AgentClient>> AIService::makeAgent() const
{
    const AIProvider provider = m_settings.provider();
    const std::optional<QString> ownKey = co_await ownProviderKey();
    if (ownKey) {
        const QString key = *ownKey;
        switch (provider) {
        case AIProvider::openAICompatible: {
            const QString model = trimmedSpacesTabs(m_settings.openAIModel());
            co_return std::make_shared<OpenAIResponsesAgent>(key, model.isEmpty() ? defaultOpenAIModel : model, openAIAPIRoot);
        }
        case AIProvider::anthropic: {
            const QString model = trimmedSpacesTabs(m_settings.anthropicModel());
            co_return std::make_shared<AnthropicAgent>(key, model.isEmpty() ? defaultAnthropicModel : model,
                                                       m_settings.anthropicWorkspace());
        }
        case AIProvider::custom: {
            const QString model = trimmedSpacesTabs(m_settings.customModel());
            const QString base = trimmedBlank(m_settings.customBaseURL());
            if (model.isEmpty() || base.isEmpty())
                throw AIFailure(AIError::notConfigured());
            co_return std::make_shared<ChatCompletionsAgent>(ChatCompletionsAgent::Direct{base, key, model});
        }
        case AIProvider::builtIn:
            break;
        }
    }
    if (m_mode == AIMode::off || m_mode == AIMode::byok)
        throw AIFailure(AIError::notConfigured());
    const ProxyAIClient proxy = ProxyAIClient::forSiteHost(m_siteHost);
    co_return std::make_shared<ChatCompletionsAgent>(ChatCompletionsAgent::Site{proxy.endpoint()});
}

namespace {

QCoro::Task<void> streamThrough(const AIService *service, AIRequest request, AIStreamSink sink)
{
    AIClientPtr client;
    try {
        client = co_await service->makeClient();
    } catch (const AIFailure &failure) {
        sink.fail(failure.error());
        co_return;
    }
    if (sink.isCancelled())
        co_return;
    co_await relay(client->stream(request), sink, true);
}

} // namespace

AIStream AIService::stream(const AIRequest &request) const
{
    auto [stream, sink] = AIStream::create();
    streamThrough(this, request, sink);
    return std::move(stream);
}

} // namespace qb
