/*
 * Speaks the Anthropic Messages format in both directions. run() builds the request through
 * makeRequest() and lets agentEvents() drive an AnthropicParser, whose feed() gathers content
 * blocks by index while streaming text, and whose finish() turns the gathered blocks into tool
 * calls and a JSON replay of the turn. When that replay comes back in an assistant message,
 * messageObjects() sends it again in place of the plain text and calls.
 */
#include "ai/AnthropicAgent.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace qb {

// Payloads that are not JSON objects, lack a string type or have a type not handled here yield no
// events and change nothing.
QList<AgentEvent> AnthropicParser::feed(const QString &payload)
{
    const auto object = parseJSONObject(payload);
    if (!object || !object->value(QStringLiteral("type")).isString())
        return {};
    const QString type = object->value(QStringLiteral("type")).toString();
    const QJsonValue indexValue = object->value(QStringLiteral("index"));
    // Only a whole number counts as an index: 2 stays 2, while 1.5 or a missing index falls back
    // to 0.
    const int index = indexValue.isDouble() && indexValue.toDouble() == double(qint64(indexValue.toDouble()))
        ? int(indexValue.toDouble())
        : 0;
    if (type == QLatin1String("content_block_start")) {
        const QJsonObject content = object->value(QStringLiteral("content_block")).toObject();
        Block block;
        block.type = content.value(QStringLiteral("type")).toString(QStringLiteral("text"));
        // Only string fields are kept. finish() needs id and name for tool calls, and signature
        // and data for replaying thinking.
        for (const char *name : {"id", "name", "signature", "data"}) {
            const QJsonValue v = content.value(QLatin1String(name));
            if (v.isString())
                block.fields.insert(QLatin1String(name), v.toString());
        }
        if (content.value(QStringLiteral("text")).isString())
            block.text = content.value(QStringLiteral("text")).toString();
        else
            block.text = content.value(QStringLiteral("thinking")).toString();
        // A second start with the same index replaces the block gathered so far.
        m_blocks.insert(index, block);
        return {};
    }
    if (type == QLatin1String("content_block_delta")) {
        const QJsonObject delta = object->value(QStringLiteral("delta")).toObject();
        // A delta whose start was never seen opens a text block. This is a copy, so the changes
        // below last only because it is inserted again at the end of the branch.
        Block block = m_blocks.value(index, Block{QStringLiteral("text"), {}, {}, {}});
        const QString deltaType = delta.value(QStringLiteral("type")).toString();
        QList<AgentEvent> events;
        if (deltaType == QLatin1String("text_delta")) {
            const QString piece = delta.value(QStringLiteral("text")).toString();
            block.text += piece;
            // An empty piece would be an event without content for the reader.
            if (!piece.isEmpty())
                events.append(AgentEvent::piece(piece));
        } else if (deltaType == QLatin1String("thinking_delta")) {
            // Thinking is gathered for the replay but never streamed as answer text.
            block.text += delta.value(QStringLiteral("thinking")).toString();
        } else if (deltaType == QLatin1String("signature_delta")) {
            block.fields[QStringLiteral("signature")] += delta.value(QStringLiteral("signature")).toString();
        } else if (deltaType == QLatin1String("input_json_delta")) {
            // The pieces are fragments, such as {"a" and then :1}, and need not parse alone, so
            // they are only joined here.
            block.json += delta.value(QStringLiteral("partial_json")).toString();
        }
        m_blocks.insert(index, block);
        return events;
    }
    if (type == QLatin1String("message_delta")) {
        const QJsonValue reason = object->value(QStringLiteral("delta")).toObject().value(QStringLiteral("stop_reason"));
        // A refusal is passed on as an event and does not end the answer by itself; that is left
        // to message_stop.
        if (reason.isString() && reason.toString() == QLatin1String("refusal"))
            return {AgentEvent::refused()};
        return {};
    }
    if (type == QLatin1String("message_stop")) {
        m_done = true;
        return {};
    }
    if (type == QLatin1String("error")) {
        const QJsonValue message = object->value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        // The error arrives inside a stream that had already begun successfully, hence status 200.
        // feedParser() catches the exception and fails the stream with it.
        throw AIFailure(AIError::server(200, message.isString() ? message.toString()
                                                                : QCoreApplication::translate("AIError", "The AI service returned an error.")));
    }
    return {};
}

// Walks the blocks once, filling the calls and the replay side by side. Block types not named here
// go into neither.
AgentStreamParser::Finish AnthropicParser::finish()
{
    Finish result;
    QJsonArray replay;
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend(); ++it) {
        const Block &block = *it;
        if (block.type == QLatin1String("tool_use")) {
            // A tool called without arguments may stream no JSON at all; "{}" keeps the text a
            // valid object.
            const QString arguments = block.json.isEmpty() ? QStringLiteral("{}") : block.json;
            // A block at index 2 without an id becomes "toolu_2". The call and the replay share
            // this id, so the tool's result can later be matched to its call.
            const QString id = block.fields.value(QStringLiteral("id"), QStringLiteral("toolu_%1").arg(it.key()));
            const QString name = block.fields.value(QStringLiteral("name"));
            result.calls.append({id, name, arguments});
            // The replay needs the input as an object, so unreadable arguments become {} here,
            // while the call keeps the text as streamed.
            replay.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                      {QStringLiteral("id"), id},
                                      {QStringLiteral("name"), name},
                                      {QStringLiteral("input"), argumentsObject(arguments)}});
        } else if (block.type == QLatin1String("thinking")) {
            // The signature goes back with the thinking it belongs to, because the service checks
            // the two together.
            replay.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("thinking")},
                                      {QStringLiteral("thinking"), block.text},
                                      {QStringLiteral("signature"), block.fields.value(QStringLiteral("signature"))}});
        } else if (block.type == QLatin1String("redacted_thinking")) {
            replay.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("redacted_thinking")},
                                      {QStringLiteral("data"), block.fields.value(QStringLiteral("data"))}});
        } else if (block.type == QLatin1String("text") && !block.text.isEmpty()) {
            // The service rejects empty text blocks, so they are left out of the replay.
            replay.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), block.text}});
        }
    }
    // Without any block the replay stays unset, and messageObjects() rebuilds the turn from its
    // text and calls.
    if (!replay.isEmpty())
        result.blocks = QString::fromUtf8(QJsonDocument(replay).toJson(QJsonDocument::Compact));
    return result;
}

// Consecutive tool results are collected in `pending` and sent as one user message, since the
// service expects all results of a turn together. Example: an assistant turn with two calls, its
// two results and a user text become three objects: assistant, user with both results, user.
QJsonArray AnthropicAgent::messageObjects(const QList<AgentMessage> &messages)
{
    QJsonArray objects;
    QJsonArray pending;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        objects.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), pending}});
        pending = QJsonArray();
    };
    for (const AgentMessage &m : messages) {
        switch (m.kind) {
        case AgentMessage::Kind::user:
            // Waiting results must go out before this message, or they would land after it.
            flush();
            objects.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), m.text}});
            break;
        case AgentMessage::Kind::assistant: {
            flush();
            if (m.blocks) {
                const QJsonDocument doc = QJsonDocument::fromJson(m.blocks->toUtf8());
                const QJsonArray array = doc.array();
                // A replay is used only when it is a non-empty array of objects. Anything else
                // falls through to the rebuild below.
                const bool allObjects = doc.isArray() && !array.isEmpty()
                    && std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
                if (allObjects) {
                    objects.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), array}});
                    // Leaves the switch, so the rebuilt content is not added as a second assistant
                    // message.
                    break;
                }
            }
            QJsonArray content;
            if (!m.text.isEmpty())
                content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), m.text}});
            for (const AgentToolCall &call : m.calls)
                content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                           {QStringLiteral("id"), call.id},
                                           {QStringLiteral("name"), call.name},
                                           {QStringLiteral("input"), argumentsObject(call.arguments)}});
            // A turn with neither text nor calls still needs content, so an ellipsis stands in for
            // it.
            if (content.isEmpty())
                content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QStringLiteral("\u2026")}});
            objects.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}});
            break;
        }
        case AgentMessage::Kind::toolResult:
            pending.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_result")},
                                       {QStringLiteral("tool_use_id"), m.callID},
                                       {QStringLiteral("content"), m.content},
                                       {QStringLiteral("is_error"), m.isError}});
            break;
        }
    }
    // A conversation that ends with tool results has no later message to send them out.
    flush();
    return objects;
}

// Throws notConfigured for an address without a host: "api/v1", for one, parses as a bare path.
AIHTTPRequest AnthropicAgent::makeRequest(const AgentRequest &request) const
{
    const QUrl url(m_url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw AIFailure(AIError::notConfigured());
    QJsonArray tools;
    for (const AgentTool &tool : request.tools)
        tools.append(QJsonObject{{QStringLiteral("name"), tool.name},
                                 {QStringLiteral("description"), tool.description},
                                 {QStringLiteral("input_schema"), schemaObject(tool.parameters)}});
    // The service requires max_tokens, so 32000 is sent when the request sets none.
    QJsonObject body{{QStringLiteral("model"), m_model},
                     {QStringLiteral("max_tokens"), request.maxTokens.value_or(32000)},
                     {QStringLiteral("stream"), true},
                     {QStringLiteral("system"), request.system},
                     {QStringLiteral("messages"), messageObjects(request.messages)},
                     {QStringLiteral("tools"), tools}};
    return anthropicPost(url, std::move(body), m_model, m_apiKey, m_workspace);
}

AgentStream AnthropicAgent::run(const AgentRequest &request) const
{
    // The lambda holds copies of the agent and the request, so it does not depend on either
    // outliving this call.
    auto self = *this;
    return agentEvents(dataLines([self, request] { return self.makeRequest(request); }, &anthropicError),
                       std::make_unique<AnthropicParser>());
}

} // namespace qb
