/*
 * Runs one agent turn against a "/responses" endpoint. makeRequest encodes the conversation as a
 * JSON post, and runOnce gives each streamed answer a fresh ResponsesParser, which reports text as
 * it arrives and gathers the output items. Its finish() returns the tool calls found in those
 * items, plus the items themselves as compact JSON in blocks. encodeInput replays such blocks when
 * a message carries them, so both sides must agree on their shape: a non-empty array of objects.
 */
#include "ai/OpenAIResponsesAgent.h"

#include "ai/ChatCompletionsAgent.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace qb {

namespace {

QString genericError() { return QCoreApplication::translate("AIError", "The AI service returned an error."); }

} // namespace

// Refusal events and a content-filter stop both end up here. The flag lets only the first of them
// report, so a refusal streamed in many deltas still gives one event.
QList<AgentEvent> ResponsesParser::refusal()
{
    if (m_sentRefusal)
        return {};
    m_sentRefusal = true;
    return {AgentEvent::refused()};
}

// Turns one payload into at most one event. Payloads that aren't objects with a string type, and
// types not named below, give an empty list. A failure told by the server is thrown as AIFailure
// instead of being returned.
QList<AgentEvent> ResponsesParser::feed(const QString &payload)
{
    const auto object = parseJSONObject(payload);
    if (!object || !object->value(QStringLiteral("type")).isString())
        return {};
    const QString type = object->value(QStringLiteral("type")).toString();
    if (type == QLatin1String("response.output_text.delta")) {
        const QString delta = object->value(QStringLiteral("delta")).toString();
        if (!delta.isEmpty())
            return {AgentEvent::piece(delta)};
        return {};
    }
    if (type == QLatin1String("response.output_item.done")) {
        if (object->value(QStringLiteral("item")).isObject()) {
            const QJsonValue index = object->value(QStringLiteral("output_index"));
            // JSON numbers arrive as doubles: 2.0 survives the round trip through qint64 and
            // counts as an index, 2.5 comes back as 2 and doesn't.
            const bool whole = index.isDouble() && index.toDouble() == double(qint64(index.toDouble()));
            // The map sorts by output index, so finish() sees the server's order even when items
            // complete out of order. An item without a usable index is keyed by the number held so
            // far: after two items it gets 2.
            m_items.insert(whole ? int(index.toDouble()) : int(m_items.size()), object->value(QStringLiteral("item")).toObject());
        }
        return {};
    }
    if (type == QLatin1String("response.refusal.delta") || type == QLatin1String("response.refusal.done"))
        return refusal();
    const QJsonObject response = object->value(QStringLiteral("response")).toObject();
    if (type == QLatin1String("response.completed")) {
        m_done = true;
        // The output list of the closing event is a fallback for streams that delivered no
        // finished items. Items already collected are kept as they are, so nothing is taken twice.
        if (m_items.isEmpty()) {
            int position = 0;
            for (const QJsonValue &item : response.value(QStringLiteral("output")).toArray()) {
                if (item.isObject())
                    m_items.insert(position, item.toObject());
                // Entries that aren't objects still advance the position, so the keys match the
                // places in the array: object, null, object gives 0 and 2.
                ++position;
            }
        }
        return {};
    }
    if (type == QLatin1String("response.incomplete")) {
        // An incomplete response ends the stream just like a completed one. Unless the reason is
        // the content filter, the text and items received so far stand without an error.
        m_done = true;
        if (response.value(QStringLiteral("incomplete_details")).toObject().value(QStringLiteral("reason")).toString()
            == QLatin1String("content_filter"))
            return refusal();
        return {};
    }
    if (type == QLatin1String("response.failed")) {
        const QJsonValue message = response.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        // The failure arrives inside the event stream and feed() isn't told the HTTP status, so
        // the error carries 200.
        throw AIFailure(AIError::server(200, message.isString() ? message.toString() : genericError()));
    }
    if (type == QLatin1String("error")) {
        // The message may stand at the top level or inside a nested "error" object; the top level
        // is tried first.
        QJsonValue message = object->value(QStringLiteral("message"));
        if (!message.isString())
            message = object->value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        throw AIFailure(AIError::server(200, message.isString() ? message.toString() : genericError()));
    }
    return {};
}

// Gives nothing for items other than named function calls. The id comes from call_id, then id,
// then the position, as in "call_3"; the tests ask whether the field is a string, so an empty
// call_id is kept.
std::optional<AgentToolCall> ResponsesParser::toolCall(const QJsonObject &item, int position)
{
    const QString name = item.value(QStringLiteral("name")).toString();
    if (item.value(QStringLiteral("type")).toString() != QLatin1String("function_call") || name.isEmpty())
        return std::nullopt;
    QString id = item.value(QStringLiteral("call_id")).toString();
    if (!item.value(QStringLiteral("call_id")).isString())
        id = item.value(QStringLiteral("id")).isString() ? item.value(QStringLiteral("id")).toString()
                                                          : QStringLiteral("call_%1").arg(position);
    const QString arguments = item.value(QStringLiteral("arguments")).toString();
    // A call without arguments gets an empty JSON object, so that parsing them still works.
    return AgentToolCall{id, name, arguments.isEmpty() ? QStringLiteral("{}") : arguments};
}

// Walks the items in index order. The position passed on is a running count and not the map key,
// so keys 0 and 2 become positions 0 and 1. Items that aren't calls go into blocks as well,
// because the next turn has to replay the whole sequence; with no items blocks stays unset.
AgentStreamParser::Finish ResponsesParser::finish()
{
    Finish result;
    QJsonArray all;
    int position = 0;
    for (const QJsonObject &item : std::as_const(m_items)) {
        if (auto call = toolCall(item, position))
            result.calls.append(*call);
        all.append(item);
        ++position;
    }
    if (!all.isEmpty())
        result.blocks = QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
    return result;
}

QJsonArray OpenAIResponsesAgent::encodeInput(const QList<AgentMessage> &messages)
{
    QJsonArray input;
    for (const AgentMessage &m : messages) {
        switch (m.kind) {
        case AgentMessage::Kind::user:
            input.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), m.text}});
            break;
        case AgentMessage::Kind::assistant: {
            if (m.blocks) {
                const QJsonDocument doc = QJsonDocument::fromJson(m.blocks->toUtf8());
                const QJsonArray array = doc.array();
                // Blocks that don't parse, are empty or hold anything but objects are passed over,
                // and the message is rebuilt from its text and calls below.
                if (doc.isArray() && !array.isEmpty()
                    && std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); })) {
                    for (const QJsonValue &item : array)
                        input.append(item);
                    // Leaves the switch. The replayed items already hold the answer's text and
                    // calls, so going on would send them twice.
                    break;
                }
            }
            if (!m.text.isEmpty())
                input.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), m.text}});
            for (const AgentToolCall &call : m.calls)
                input.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call")},
                                         {QStringLiteral("call_id"), call.id},
                                         {QStringLiteral("name"), call.name},
                                         {QStringLiteral("arguments"), call.arguments}});
            break;
        }
        case AgentMessage::Kind::toolResult:
            input.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                     {QStringLiteral("call_id"), m.callID},
                                     {QStringLiteral("output"), m.content}});
            break;
        }
    }
    return input;
}

// Throws AIFailure(notConfigured) for an empty model or an address without scheme or host, before
// anything is sent.
AIHTTPRequest OpenAIResponsesAgent::makeRequest(const AgentRequest &request) const
{
    if (m_model.isEmpty())
        throw AIFailure(AIError::notConfigured());
    QString base = trimmedSpacesTabs(m_baseURL);
    // Without this a base ending in "/v1/" would give "/v1//responses".
    if (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/responses"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw AIFailure(AIError::notConfigured());
    QJsonArray tools;
    for (const AgentTool &tool : request.tools)
        tools.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                                 {QStringLiteral("name"), tool.name},
                                 {QStringLiteral("description"), tool.description},
                                 {QStringLiteral("parameters"), schemaObject(tool.parameters)}});
    QJsonObject body{{QStringLiteral("model"), m_model},
                     {QStringLiteral("stream"), true},
                     {QStringLiteral("store"), false},
                     {QStringLiteral("include"), QJsonArray{QStringLiteral("reasoning.encrypted_content")}},
                     {QStringLiteral("instructions"), request.system},
                     {QStringLiteral("input"), encodeInput(request.messages)},
                     {QStringLiteral("tools"), tools}};
    // Limit and effort are added only when there is a value, so the key is absent rather than
    // null.
    if (request.maxTokens)
        body.insert(QStringLiteral("max_output_tokens"), *request.maxTokens);
    if (const auto effort = reasoningEffort(m_model))
        body.insert(QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), *effort}});
    AIHTTPRequest r = jsonPost(url, body);
    r.request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    return r;
}

// 401 and 403 become the same error without a look at the body; other statuses are kept along with
// a message.
AIError OpenAIResponsesAgent::mapError(int status, const QByteArray &body) const
{
    if (status == 401 || status == 403)
        return AIError::unauthorized();
    return AIError::server(status, errorMessage(body, serviceAtReturnedText(m_baseURL, status)));
}

AgentStream OpenAIResponsesAgent::runOnce(const AgentRequest &request) const
{
    // The callbacks hold their own copies of the client and the request, so neither has to outlive
    // this call.
    auto self = *this;
    return agentEvents(dataLines([self, request] { return self.makeRequest(request); },
                                 [self](int status, const QByteArray &body) { return self.mapError(status, body); }),
                       std::make_unique<ResponsesParser>());
}

AgentStream OpenAIResponsesAgent::run(const AgentRequest &request) const
{
    auto self = *this;
    // Each call of runOnce builds its request anew, so another attempt asks reasoningEffort again.
    return runWithEffortRetry(m_model, [self, request] { return self.runOnce(request); });
}

} // namespace qb
