/*
 * Streams plain text answers from servers that speak OpenAI's chat-completions interface. stream
 * hands three callbacks to the shared event streaming: one builds the request, one turns an HTTP
 * failure into an error, and one reads each payload. The base URL steers the first two, as
 * OpenAI's own host takes different fields and some hosts get their own error texts. No state is
 * kept between payloads, so each is read by itself.
 */
#include "ai/OpenAICompatibleClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrl>

namespace qb {

namespace {

// An address without a scheme, such as "host/v1", parses as a bare path with no host and therefore
// matches no domain.
bool hostEndsWith(const QString &address, const QString &domain)
{
    const QString host = QUrl(address).host().toLower();
    return !host.isEmpty() && host.endsWith(domain);
}

} // namespace

AIStream OpenAICompatibleClient::stream(const AIRequest &request) const
{
    // The callbacks work on copies, so the client may be destroyed while the answer is still
    // streaming.
    auto self = *this;
    return streamServerEvents([self, request] { return self.makeRequest(request); },
                              [self](int status, const QByteArray &body) { return self.mapError(status, body); },
                              &OpenAICompatibleClient::readEvent);
}

// Throws AIFailure with notConfigured when model or address is missing or unusable, before any
// request is made. Spaces and tabs around both are dropped first, so a setting of blanks counts as
// missing.
AIHTTPRequest OpenAICompatibleClient::makeRequest(const AIRequest &request) const
{
    const QString model = trimmedSpacesTabs(m_model);
    const QString base = trimmedSpacesTabs(m_baseURL);
    if (model.isEmpty() || base.isEmpty())
        throw AIFailure(AIError::notConfigured());
    // A single trailing slash is removed so that the path does not get a double one: "/v1/" gives
    // "/v1/chat/completions".
    const QUrl url(base.endsWith(u'/') ? base.chopped(1) + QStringLiteral("/chat/completions")
                                       : base + QStringLiteral("/chat/completions"),
                   QUrl::StrictMode);
    // Strict parsing can still accept a relative address, so scheme and host are checked
    // separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw AIFailure(AIError::notConfigured());

    QJsonArray messages;
    // An empty system text adds no message, and the list then starts with the conversation.
    if (request.system && !request.system->isEmpty())
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), *request.system}});
    for (const AIMessage &m : request.messages)
        messages.append(QJsonObject{{QStringLiteral("role"), AIMessage::roleName(m.role)},
                                    {QStringLiteral("content"), m.content}});
    QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("stream"), true},
                     {QStringLiteral("messages"), messages}};
    const bool openAIsOwn = hostEndsWith(base, openAIDomain);
    // The limit goes under one name or the other, never both, and is left out when the request
    // sets none.
    if (request.maxTokens)
        body.insert(openAIsOwn ? QStringLiteral("max_completion_tokens") : QStringLiteral("max_tokens"), *request.maxTokens);
    // Applies to OpenAI's host alone; a compatible server serving a model of the same name does
    // not get the field.
    if (openAIsOwn && model.toLower().startsWith(QStringLiteral("gpt-5")))
        body.insert(QStringLiteral("reasoning_effort"), QStringLiteral("minimal"));

    AIHTTPRequest r = jsonPost(url, body);
    r.request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    return r;
}

// The order of the checks matters, since the first match decides the text the user sees.
AIError OpenAICompatibleClient::mapError(int status, const QByteArray &body) const
{
    // Comes before the check for 401 and 403, because on this host the advice is to use another
    // service, whatever the status, and not to correct the key.
    if (hostEndsWith(trimmedSpacesTabs(m_baseURL), openCodeDomain))
        return AIError::server(status, QCoreApplication::translate(
                                           "AIError", "OpenCode Go only answers coding agents such as OpenCode itself and refuses "
                                                      "other apps, whatever the key. Use a key from the model's own provider, "
                                                      "OpenRouter or Groq instead."));
    if (status == 401 || status == 403)
        return AIError::unauthorized();
    // At any address but OpenAI's root, a 404 is taken as a wrong base URL. At that root it falls
    // through to the message in the response body.
    if (status == 404 && m_baseURL != openAIAPIRoot)
        return AIError::server(404, QCoreApplication::translate("AIError", "Nothing answers at %1/chat/completions. Check the "
                                                                           "Base URL: it should end with the server's API "
                                                                           "root, usually /v1.")
                                        .arg(m_baseURL));
    // The generic text with the status is the fallback passed along with the response body.
    return AIError::server(status, errorMessage(body, serviceReturnedText(status)));
}

// Turns one payload into exactly one event, so the order of the checks sets the precedence: end
// marker, error, text, refusal, then the filter's finish reason. A chunk holding both text and a
// refusal is read as text.
AIStreamEvent OpenAICompatibleClient::readEvent(const QString &payload)
{
    if (payload == QLatin1String("[DONE]"))
        return AIStreamEvent::done();
    const auto object = parseJSONObject(payload);
    // A payload that is no JSON object is skipped, so one odd line does not end the answer.
    if (!object)
        return AIStreamEvent::ignore();
    const QJsonValue error = object->value(QStringLiteral("error"));
    // The HTTP status was already a success when this arrives, so mapError does not see it and the
    // failure is raised from the payload.
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        return AIStreamEvent::failure(message.isString() ? message.toString()
                                                         : QCoreApplication::translate("AIError", "The AI service returned an error."));
    }
    const QJsonArray choices = object->value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return AIStreamEvent::ignore();
    const QJsonObject choice = choices.first().toObject();
    // A missing delta becomes an empty object, so the lookups below find nothing and the finish
    // reason is still examined.
    const QJsonObject delta = choice.value(QStringLiteral("delta")).toObject();
    const QJsonValue content = delta.value(QStringLiteral("content"));
    if (content.isString() && !content.toString().isEmpty())
        return AIStreamEvent::piece(content.toString());
    const QJsonValue refusal = delta.value(QStringLiteral("refusal"));
    if (refusal.isString() && !refusal.toString().isEmpty())
        return AIStreamEvent::refusal();
    // A filtered answer may end without any refusal text, and this reason is then the only sign of
    // it.
    if (choice.value(QStringLiteral("finish_reason")).toString() == QLatin1String("content_filter"))
        return AIStreamEvent::refusal();
    return AIStreamEvent::ignore();
}

} // namespace qb
