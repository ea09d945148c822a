/*
 * Drives a streamed agent answer from payloads to events. dataLines() passes each payload on
 * untouched, agentEvents() makes a stream and its sink and starts feedParser(), which hands the
 * payloads to the service's parser and yields what it makes of them. The two JSON helpers replace
 * unreadable tool text with a usable object.
 */
#include "ai/Agent.h"

#include <QJsonDocument>

namespace qb {

namespace {

std::optional<QJsonObject> objectOf(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Takes its arguments by value because agentEvents() returns while this is suspended, so the
// coroutine must own them.
QCoro::Task<void> feedParser(AIStream lines, std::unique_ptr<AgentStreamParser> parser, AIEventSink<AgentEvent> sink)
{
    // Shared between this coroutine and the cancel callback, since either may be the last to use
    // it.
    auto held = std::make_shared<AIStream>(std::move(lines));
    sink.onCancel([held] { held->cancel(); });
    try {
        while (auto payload = co_await held->next()) {
            // The reader may have cancelled while next() was waiting.
            if (sink.isCancelled())
                co_return;
            for (AgentEvent &event : parser->feed(*payload))
                sink.yield(std::move(event));
            if (parser->isDone())
                break;
        }
    } catch (const AIFailure &failure) {
        held->cancel();
        sink.fail(failure.error());
        co_return;
    }
    // Whatever follows the end marker is never read.
    held->cancel();
    if (sink.isCancelled())
        co_return;
    if (!parser->isDone()) {
        // The body ended between two events: what came is not the answer.
        sink.fail(cutShortAnswer());
        co_return;
    }
    // Runs only after the end marker, so the tool calls it collects are complete.
    AgentStreamParser::Finish finish = parser->finish();
    sink.yield(AgentEvent::finished(std::move(finish.calls), std::move(finish.blocks)));
    sink.finish();
}

} // namespace

QJsonObject schemaObject(const QString &parameters)
{
    if (auto object = objectOf(parameters))
        return *object;
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), QJsonObject()}};
}

QJsonObject argumentsObject(const QString &text) { return objectOf(text).value_or(QJsonObject()); }

// A body that simply ends is no error at this level; feedParser() decides from isDone() whether
// the answer was cut short.
AIStream dataLines(MakeAIRequest makeRequest, MapAIError mapError)
{
    // The agent's parser knows the end marker; the lines only carry payloads.
    return streamServerEvents(
        std::move(makeRequest), std::move(mapError), [](const QString &payload) { return AIStreamEvent::piece(payload); },
        UnfinishedBody::ends);
}

AgentStream agentEvents(AIStream lines, std::unique_ptr<AgentStreamParser> parser)
{
    auto [stream, sink] = AgentStream::create();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // Task object.
    feedParser(std::move(lines), std::move(parser), sink);
    return std::move(stream);
}

} // namespace qb
