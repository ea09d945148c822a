/*
 * Streams agent answers from a chat-completions endpoint. A run turns the conversation and tools
 * into a JSON request and pairs it with a fresh parser, which passes on text and refusals as they
 * arrive but gathers tool calls from fragments until the stream ends. For a direct route on
 * OpenAI's host the run goes through a loop that may repeat it once with another reasoning effort.
 * The two attempts are linked by the process-wide table of learned efforts: the loop writes it,
 * and building the next request reads it.
 */
#include "ai/ChatCompletionsAgent.h"

#include "ai/OpenAICompatibleClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace qb {

namespace {

// Strict parsing means that a malformed address, or one without a host, counts as not OpenAI's.
bool isOpenAIsHost(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.isValid() ? url.host().toLower() : QString();
    return !host.isEmpty() && host.endsWith(openAIDomain);
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references would dangle after the first suspension.
QCoro::Task<void> retryLoop(QString model, std::function<AgentStream()> attempt, AIEventSink<AgentEvent> sink)
{
    // Set by the first event handed on. From then on a second attempt would repeat text the reader
    // already has, so a later failure goes straight to the sink.
    bool passedOn = false;
    bool retried = false;
    for (;;) {
        auto held = std::make_shared<AgentStream>(attempt());
        // The cancel handler shares ownership of the attempt's stream, so the stream stays valid
        // for as long as either the loop or the handler may use it.
        sink.onCancel([held] { held->cancel(); });
        try {
            while (auto event = co_await held->next()) {
                passedOn = true;
                sink.yield(std::move(*event));
            }
            if (!sink.isCancelled())
                sink.finish();
            co_return;
        } catch (const AIFailure &failure) {
            // A retry needs all of these: nothing passed on, no earlier retry, no cancellation,
            // and an error from which retryEffort can read another effort. Since `retried` is
            // never cleared, there are at most two attempts.
            const auto effort = (passedOn || retried || sink.isCancelled()) ? std::nullopt : retryEffort(failure.error());
            if (!effort) {
                sink.fail(failure.error());
                co_return;
            }
            // This has to happen before the loop goes round: the next attempt builds its request
            // anew, and reasoningEffort finds the new value here. The entry stays even if the
            // second attempt fails, so later requests for the model start with it.
            learnedEfforts().with([&](auto &table) { table.insert(model.toLower(), *effort); });
            retried = true;
            passedOn = false;
        }
    }
}

} // namespace

// A function-local static is built on first use, and its initialisation is thread-safe. Access
// goes through `with`, and keys must be lower case, as both the writer and the reader make them.
Locked<QHash<QString, QString>> &learnedEfforts()
{
    static Locked<QHash<QString, QString>> table;
    return table;
}

std::optional<QString> reasoningEffort(const QString &model)
{
    const QString name = model.toLower();
    // The value is copied out inside the callback, since the iterator means nothing once the table
    // can change again.
    const auto learned = learnedEfforts().with([&](auto &table) -> std::optional<QString> {
        const auto it = table.constFind(name);
        return it == table.constEnd() ? std::nullopt : std::optional<QString>(*it);
    });
    // A learned effort wins over the name rules below, which are first guesses that a server may
    // have turned down already.
    if (learned)
        return learned;
    // "gpt-6-sol" gives "low", while plain "gpt-6" gives "none".
    if (name.startsWith(QLatin1String("gpt-6")))
        return (name.contains(QLatin1String("-sol")) || name.contains(QLatin1String("-astra"))) ? QStringLiteral("low")
                                                                                              : QStringLiteral("none");
    if (name.startsWith(QLatin1String("gpt-5")))
        return QStringLiteral("minimal");
    // For other models the request leaves the field out altogether, which is different from
    // sending "none".
    return std::nullopt;
}

// Reads the server's wording, so it depends on phrases matched in lower case. An error counts when
// it is a 400 that mentions the effort; the answer is then either fixed by the phrase or taken
// from the values the message lists.
std::optional<QString> retryEffort(const AIError &error)
{
    // Errors sent inside a stream carry status 200 (see the parser's feed), so they never lead to
    // a retry.
    if (error.kind != AIError::Kind::server || error.status != 400)
        return std::nullopt;
    const QString message = error.message.toLower();
    if (!message.contains(QLatin1String("reasoning_effort")) && !message.contains(QLatin1String("reasoning.effort"))
        && !message.contains(QLatin1String("unsupported value: 'none'")))
        return std::nullopt;
    // This message rules out an effort together with tools rather than one value, so it is settled
    // before any list of values is looked for.
    if (message.contains(QLatin1String("function tools with reasoning_effort are not supported")))
        return QStringLiteral("none");
    if (!message.contains(QLatin1String("supported values")) && !message.contains(QLatin1String("does not support")))
        return std::nullopt;
    // Splitting at quotes puts the quoted words at odd positions. For "supported values are:
    // 'none', 'low', 'high'" the pieces are " are: ", "none", ", ", "low" and so on; "none" is
    // passed over at 1 and "low" is returned from 3.
    const QString tail = message.split(QStringLiteral("supported values")).last();
    const QStringList pieces = tail.split(u'\'');
    for (qsizetype i = 1; i < pieces.size(); i += 2)
        if (pieces[i] != QLatin1String("none"))
            return pieces[i];
    return std::nullopt;
}

// The task returned by retryLoop is dropped on purpose: a QCoro coroutine starts at once and runs
// on without it, reporting through the sink.
AgentStream runWithEffortRetry(const QString &model, std::function<AgentStream()> attempt)
{
    auto [stream, sink] = AgentStream::create();
    retryLoop(model, std::move(attempt), sink);
    return std::move(stream);
}

// Takes one payload and returns its events in order, text before refusal. Tool call fragments
// yield no event here; they pile up in m_calls until finish. Payloads that are not JSON objects
// are passed over.
QList<AgentEvent> ChatCompletionsParser::feed(const QString &payload)
{
    if (payload == QLatin1String("[DONE]")) {
        m_done = true;
        return {};
    }
    const auto object = parseJSONObject(payload);
    if (!object)
        return {};
    const QJsonValue error = object->value(QStringLiteral("error"));
    // An error can arrive after the response has begun with 200, so it is found here and thrown
    // rather than going through mapError.
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        throw AIFailure(AIError::server(200, message.isString() ? message.toString()
                                                                : QCoreApplication::translate("AIError", "The AI service returned an error.")));
    }
    QList<AgentEvent> events;
    const QJsonArray choices = object->value(QStringLiteral("choices")).toArray();
    // A chunk without choices carries nothing to show and is not an error.
    if (choices.isEmpty() || !choices.first().isObject())
        return events;
    const QJsonObject choice = choices.first().toObject();
    if (choice.value(QStringLiteral("delta")).isObject()) {
        const QJsonObject delta = choice.value(QStringLiteral("delta")).toObject();
        const QJsonValue content = delta.value(QStringLiteral("content"));
        if (content.isString() && !content.toString().isEmpty())
            events.append(AgentEvent::piece(content.toString()));
        for (const QJsonValue &value : delta.value(QStringLiteral("tool_calls")).toArray()) {
            if (!value.isObject())
                continue;
            const QJsonObject fragment = value.toObject();
            const QJsonValue index = fragment.value(QStringLiteral("index"));
            const double number = index.toDouble(-1);
            // The index ties the fragments of one call together. When it is missing or not a whole
            // number, the count of calls held so far serves as key: 0 for the first call, 1 for
            // the next.
            const int key = index.isDouble() && number == double(qint64(number)) ? int(number) : int(m_calls.size());
            // An unknown key gives an empty Call. This is a working copy, so the insert at the end
            // of the loop is what keeps the changes.
            Call call = m_calls.value(key);
            const QString id = fragment.value(QStringLiteral("id")).toString();
            // Id and name are replaced only by non-empty values, so later fragments that leave
            // them out do not wipe what the first one brought.
            if (!id.isEmpty())
                call.id = id;
            if (fragment.value(QStringLiteral("function")).isObject()) {
                const QJsonObject function = fragment.value(QStringLiteral("function")).toObject();
                const QString name = function.value(QStringLiteral("name")).toString();
                if (!name.isEmpty())
                    call.name = name;
                // Arguments come in slices of JSON text and are joined: "{\"a\"" followed by ":1}"
                // becomes "{\"a\":1}". A single slice need not be valid JSON.
                if (function.value(QStringLiteral("arguments")).isString())
                    call.arguments += function.value(QStringLiteral("arguments")).toString();
            }
            m_calls.insert(key, call);
        }
        const QJsonValue refusal = delta.value(QStringLiteral("refusal"));
        if (refusal.isString() && !refusal.toString().isEmpty()) {
            events.append(AgentEvent::refused());
            // Returning here keeps a finish_reason of "content_filter" in the same chunk from
            // adding a second refusal.
            return events;
        }
    }
    if (choice.value(QStringLiteral("finish_reason")).toString() == QLatin1String("content_filter"))
        events.append(AgentEvent::refused());
    return events;
}

// Hands over the gathered calls in ascending key order, which is how QMap iterates. It is meant
// for the end of the stream, since before that the arguments may be cut short.
AgentStreamParser::Finish ChatCompletionsParser::finish()
{
    Finish result;
    for (auto it = m_calls.cbegin(); it != m_calls.cend(); ++it) {
        // A call without a name cannot be matched to a tool.
        if (it->name.isEmpty())
            continue;
        // A result must refer to its call by id, so a call that came without one gets an id from
        // its key, such as "call_2". Empty arguments become "{}" so that they still parse as an
        // object.
        result.calls.append({it->id.isEmpty() ? QStringLiteral("call_%1").arg(it.key()) : it->id, it->name,
                             it->arguments.isEmpty() ? QStringLiteral("{}") : it->arguments});
    }
    return result;
}

QJsonObject ChatCompletionsAgent::encodeMessage(const AgentMessage &message)
{
    switch (message.kind) {
    case AgentMessage::Kind::user:
        return {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), message.text}};
    case AgentMessage::Kind::assistant: {
        QJsonObject object{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), message.text}};
        // The key is added only when there are calls, so a plain text answer carries no empty
        // list.
        if (!message.calls.isEmpty()) {
            QJsonArray calls;
            for (const AgentToolCall &call : message.calls)
                calls.append(QJsonObject{{QStringLiteral("id"), call.id},
                                         {QStringLiteral("type"), QStringLiteral("function")},
                                         {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.name},
                                                                                  {QStringLiteral("arguments"), call.arguments}}}});
            object.insert(QStringLiteral("tool_calls"), calls);
        }
        return object;
    }
    // The callID must equal the id of a call in an earlier assistant message; that is how the
    // server pairs a result with its call.
    case AgentMessage::Kind::toolResult:
        return {{QStringLiteral("role"), QStringLiteral("tool")},
                {QStringLiteral("tool_call_id"), message.callID},
                {QStringLiteral("content"), message.content}};
    }
    return {};
}

QJsonArray ChatCompletionsAgent::encodeMessages(const QList<AgentMessage> &messages)
{
    QJsonArray array;
    for (const AgentMessage &m : messages)
        array.append(encodeMessage(m));
    return array;
}

QJsonArray ChatCompletionsAgent::encodeTools(const QList<AgentTool> &tools)
{
    QJsonArray array;
    for (const AgentTool &tool : tools)
        array.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                                 {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), tool.name},
                                                                          {QStringLiteral("description"), tool.description},
                                                                          {QStringLiteral("parameters"), schemaObject(tool.parameters)}}}});
    return array;
}

// Builds one of two bodies. The site route sends the system text as its own field, names no model
// and adds no Authorization header; the direct route puts the system text first among the messages
// and sends model, stream flag and key.
AIHTTPRequest ChatCompletionsAgent::makeRequest(const AgentRequest &request) const
{
    if (const auto *site = std::get_if<Site>(&m_route)) {
        QJsonObject body{{QStringLiteral("mode"), QStringLiteral("assistant")},
                         {QStringLiteral("system"), request.system},
                         {QStringLiteral("messages"), encodeMessages(request.messages)},
                         {QStringLiteral("tools"), encodeTools(request.tools)}};
        if (request.maxTokens)
            body.insert(QStringLiteral("maxTokens"), *request.maxTokens);
        return jsonPost(site->endpoint, body);
    }
    const Direct &direct = std::get<Direct>(m_route);
    if (direct.model.isEmpty())
        throw AIFailure(AIError::notConfigured());
    const QString trimmed = trimmedSpacesTabs(direct.baseURL);
    // One trailing slash is dropped, so "/v1" and "/v1/" both lead to "/v1/chat/completions".
    const QString base = trimmed.endsWith(u'/') ? trimmed.chopped(1) : trimmed;
    const QUrl url(base + QStringLiteral("/chat/completions"), QUrl::StrictMode);
    // Without a scheme and host there is nowhere to send the request, so this is reported as a
    // missing setup before anything goes out.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw AIFailure(AIError::notConfigured());
    const bool openAIs = isOpenAIsHost(trimmed);
    QJsonArray messages{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), request.system}}};
    for (const QJsonValue &m : encodeMessages(request.messages))
        messages.append(m);
    QJsonObject body{{QStringLiteral("model"), direct.model},
                     {QStringLiteral("stream"), true},
                     {QStringLiteral("messages"), messages},
                     {QStringLiteral("tools"), encodeTools(request.tools)}};
    // OpenAI's own host gets the limit under another name than compatible servers do.
    if (request.maxTokens)
        body.insert(openAIs ? QStringLiteral("max_completion_tokens") : QStringLiteral("max_tokens"), *request.maxTokens);
    if (openAIs)
        if (const auto effort = reasoningEffort(direct.model))
            body.insert(QStringLiteral("reasoning_effort"), *effort);
    AIHTTPRequest r = jsonPost(url, body);
    r.request.setRawHeader("Authorization", "Bearer " + direct.apiKey.toUtf8());
    return r;
}

// A rejected key is told apart only on the direct route, where the key belongs to the
// configuration. On the site route 401 and 403 are server errors like the rest.
AIError ChatCompletionsAgent::mapError(int status, const QByteArray &body) const
{
    if (const auto *direct = std::get_if<Direct>(&m_route)) {
        if (status == 401 || status == 403)
            return AIError::unauthorized();
        return AIError::server(status, errorMessage(body, serviceAtReturnedText(direct->baseURL, status)));
    }
    return AIError::server(status, errorMessage(body, serviceReturnedText(status)));
}

AgentStream ChatCompletionsAgent::runOnce(const AgentRequest &request) const
{
    // The callbacks hold copies of the agent and the request, so the stream does not depend on
    // either outliving this call.
    auto self = *this;
    return agentEvents(dataLines([self, request] { return self.makeRequest(request); },
                                 [self](int status, const QByteArray &body) { return self.mapError(status, body); }),
                       std::make_unique<ChatCompletionsParser>());
}

AgentStream ChatCompletionsAgent::run(const AgentRequest &request) const
{
    const auto *direct = std::get_if<Direct>(&m_route);
    if (direct && isOpenAIsHost(direct->baseURL)) {
        auto self = *this;
        // The lambda calls runOnce and not run, which would wrap a second retry loop around the
        // first.
        return runWithEffortRetry(direct->model, [self, request] { return self.runOnce(request); });
    }
    return runOnce(request);
}

} // namespace qb
