// The providers' own clients read the fake's scripted streams the way our
// clients and agents do: same text pieces, same tool calls, same refusals,
// same failures. Keeps the fake honest and our readers right.
#include "FakeAIServer.h"
#include "ai/AnthropicAgent.h"
#include "ai/AnthropicClient.h"
#include "ai/ChatCompletionsAgent.h"
#include "ai/OpenAICompatibleClient.h"
#include "ai/OpenAIResponsesAgent.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

using namespace qb;
using namespace qb::test;

namespace {

using Answers = QList<FakeAnswer>;

// Puts an error into the shape both sides are compared in. Network and authorization failures are
// compared by kind alone, while a server's failure must also carry the same message.
QJsonValue errorJSON(const std::optional<AIError> &error)
{
    // Null is written out, so the "error" entry exists in every reading and a missing error
    // compares equal on both sides.
    if (!error)
        return QJsonValue::Null;
    switch (error->kind) {
    case AIError::Kind::server:
        return QJsonObject{{"kind", "server"}, {"message", error->message}};
    case AIError::Kind::network:
        return QJsonObject{{"kind", "network"}};
    case AIError::Kind::unauthorized:
        return QJsonObject{{"kind", "unauthorized"}};
    // Other kinds keep their description, which makes an unexpected one readable in the failed
    // comparison.
    default:
        return QJsonObject{{"kind", "other"}, {"message", error->description()}};
    }
}

// The common form of a reading, whoever read the answer. QJsonObject keeps its keys sorted, so the
// order in which they are filled in does not affect the comparison.
QJsonObject reading(const QStringList &pieces, const QList<AgentToolCall> &calls, bool refused,
                    const std::optional<AIError> &error)
{
    QJsonArray callArray;
    // Arguments are compared as parsed objects, so {"q": "invoice"} with or without the space is
    // the same. A call whose arguments are empty becomes {}.
    for (const AgentToolCall &call : calls)
        callArray.append(QJsonObject{{"id", call.id}, {"name", call.name},
                                     {"arguments", QJsonDocument::fromJson(call.arguments.toUtf8()).object()}});
    return {{"pieces", QJsonArray::fromStringList(pieces)}, {"calls", callArray}, {"refused", refused},
            {"error", errorJSON(error)}};
}

// What the official client of `format` made of each answer, in order.
QList<QJsonObject> officialReadings(const QString &format, const Answers &answers)
{
    FakeAIServer server;
    for (const FakeAnswer &a : answers)
        server.script(a);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Throwing fails the test, so a machine without node cannot pass it by leaving the comparison
    // out.
    if (node.isEmpty())
        throw std::runtime_error("node is not installed");
    QProcess process;
    process.setWorkingDirectory(sourceDir() + QStringLiteral("/tests/node"));
    // Standard output carries the readings, one JSON object a line. Error output must stay apart
    // from it and is used for the failure messages.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The count has to equal the number of scripted answers, since it tells the script how many to
    // ask for.
    const QJsonObject config{{"format", format}, {"baseURL", server.url().toString()}, {"count", answers.size()}};
    process.start(node, {sourceDir() + QStringLiteral("/tests/ai/official-clients.mjs"),
                         QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))});
    // The fake server lives in this thread and needs its event loop to turn. Blocking in
    // waitForFinished here would leave node waiting for an answer that cannot be sent.
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    // Only after the time limit is node killed, and then waited for, so that the QProcess is not
    // destroyed while its process still runs.
    if (!ended) {
        process.kill();
        process.waitForFinished(3000);
    }
    const QByteArray err = process.readAllStandardError();
    // A fatal assertion cannot be used in a function that returns a value, so the failure is noted
    // and whatever node printed is still read.
    EXPECT_TRUE(ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "node ended with " << process.exitCode() << ": " << err.constData();
    QList<QJsonObject> result;
    // The output ends with a line break, which leaves an empty last part to skip. A line that is
    // not JSON becomes an empty object and then fails the comparison.
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    // The comparison loops over the readings returned here, so a short list would pass over the
    // last answers unnoticed without this check.
    EXPECT_EQ(result.size(), answers.size()) << err.constData();
    return result;
}

// Equal objects give equal strings, and a failed comparison prints both sides in full.
std::string text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Runs one request through an agent and gathers its events. The request's content does not matter
// to the outcome, because the fake answers from its script.
QJsonObject readAgent(const AgentClient &agent)
{
    AgentRequest request;
    request.messages = {AgentMessage::user("Hi")};
    request.tools = {{"search", "Searches mail", R"({"type":"object","properties":{}})"}};
    return runTask([](AgentStream stream) -> QCoro::Task<QJsonObject> {
        QStringList pieces;
        QList<AgentToolCall> calls;
        bool refused = false;
        std::optional<AIError> error;
        // The try block surrounds the whole loop, so pieces that arrived before a failure are kept
        // and compared together with the error.
        try {
            while (auto event = co_await stream.next()) {
                // Text comes piece by piece, while tool calls come together in the finishing
                // event. If the stream fails before that event, the list of calls stays empty.
                if (event->kind == AgentEvent::Kind::text)
                    pieces.append(event->text);
                else if (event->kind == AgentEvent::Kind::refused)
                    refused = true;
                else
                    calls = event->calls;
            }
        } catch (const AIFailure &failure) {
            error = failure.error();
        }
        co_return reading(pieces, calls, refused, error);
    }(agent.run(request)));
}

// The counterpart of readAgent for text clients. Its result has the same shape, so both can be
// held against the same official reading.
QJsonObject readClient(const AIClient &client)
{
    AIRequest request;
    request.messages = {AIMessage{AIMessage::Role::user, "Hi"}};
    return runTask([](AIStream stream) -> QCoro::Task<QJsonObject> {
        QStringList pieces;
        std::optional<AIError> error;
        try {
            while (auto piece = co_await stream.next())
                pieces.append(*piece);
        } catch (const AIFailure &failure) {
            error = failure.error();
        }
        // A text client ends a refused answer with its error; the others go on.
        const bool refused = error && error->kind == AIError::Kind::refused;
        // A refusal moves from the error to the flag: refused becomes true and the error null,
        // which is how an agent's reading shows it. Any other error is passed on as it is.
        co_return reading(pieces, {}, refused, refused ? std::nullopt : error);
    }(client.stream(request)));
}

// Each answer read by the official client, by our agent and (when given) by
// our text client, which knows nothing of tool calls.
void compare(const QString &format, const Answers &answers,
             const std::function<std::unique_ptr<AgentClient>(const QString &base)> &makeAgent,
             const std::function<std::unique_ptr<AIClient>(const QString &base)> &makeClient = {})
{
    // One run of node reads all the answers; our own readers then take them one at a time.
    const QList<QJsonObject> official = officialReadings(format, answers);
    for (qsizetype i = 0; i < official.size(); ++i) {
        // Names the format and the answer's index, counted from 0 in the order of the list, in
        // every failure reported below.
        SCOPED_TRACE(format.toStdString() + " answer " + std::to_string(i));
        const QJsonObject &theirs = official[i];
        {
            // A new server with a single answer for each reader, so that no reader can use up an
            // answer meant for another.
            FakeAIServer server;
            server.script(answers[i]);
            // The agent is a temporary that lives until this statement ends, by which time
            // readAgent has finished with it.
            EXPECT_EQ(text(readAgent(*makeAgent(server.url().toString()))), text(theirs));
        }
        // An empty function means that there is no text client to compare for this format.
        if (makeClient) {
            FakeAIServer server;
            server.script(answers[i]);
            // Only the calls are replaced by an empty list. Pieces, refusal and error still have
            // to match the official reading.
            QJsonObject expected = theirs;
            expected.insert("calls", QJsonArray());
            EXPECT_EQ(text(readClient(*makeClient(server.url().toString()))), text(expected));
        }
    }
}

// Takes the answer by value, so the caller's own copy is not turned into a cut one.
FakeAnswer cutAfter(FakeAnswer answer)
{
    answer.cut = true;
    return answer;
}

// A failed answer with the waiting time the provider asks for.
FakeAnswer limited(const QByteArray &body, const QByteArray &seconds)
{
    // The header is appended, which leaves any that json() has set in place.
    FakeAnswer answer = FakeAnswer::json(429, body);
    answer.headers.append({"retry-after", seconds});
    return answer;
}

// The message names the same 20 seconds as the retry-after header it is sent with.
const QByteArray openAIRateLimit
    = R"({"error":{"message":"Rate limit reached for test-model in organization org-test on requests per min (RPM): Limit 3, Used 3, Requested 1. Please try again in 20s.","type":"requests","param":null,"code":"rate_limit_exceeded"}})";

// Both arguments are raw JSON put in as they stand. A finish reason therefore needs its own
// quotes, as in "\"stop\"", while the default stands for a plain null.
QByteArray completionChunk(const QByteArray &delta, const QByteArray &finish = "null")
{
    return R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"test-model","choices":[{"index":0,"delta":)"
        + delta + R"(,"logprobs":null,"finish_reason":)" + finish + "}]}";
}

TEST(OfficialClients, ChatCompletionsReadTheSame)
{
    // In the second answer the first call's arguments come in two parts, {"q": and "invoice"},
    // matched by index 0, since only its first chunk carries an id. The second call comes whole
    // under index 1. After those follow an error in mid-stream, a cut connection, a refusal in its
    // own field and three failures by status.
    const Answers answers{
        FakeAnswer::events({completionChunk(R"({"role":"assistant","content":""})"), completionChunk(R"({"content":"Hel"})"),
                            completionChunk(R"({"content":"lo, there"})"), completionChunk("{}", "\"stop\""), "[DONE]"}),
        FakeAnswer::events(
            {completionChunk(R"({"role":"assistant","content":"Looking."})"),
             completionChunk(R"({"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"search","arguments":""}}]})"),
             completionChunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"q\":"}}]})"),
             completionChunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"\"invoice\"}"}}]})"),
             completionChunk(R"({"tool_calls":[{"index":1,"id":"call_b","type":"function","function":{"name":"read","arguments":"{\"id\":7}"}}]})"),
             completionChunk("{}", "\"tool_calls\""), "[DONE]"}),
        FakeAnswer::events({completionChunk(R"({"role":"assistant","content":"Par"})"),
                            R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})"}),
        cutAfter(FakeAnswer::events({completionChunk(R"({"role":"assistant","content":"Half"})"), completionChunk(R"({"content":" a"})")})),
        FakeAnswer::events({completionChunk(R"({"role":"assistant","refusal":""})"), completionChunk(R"({"refusal":"I can't help with that."})"),
                            completionChunk("{}", "\"stop\""), "[DONE]"}),
        FakeAnswer::json(500, R"({"error":{"message":"The server had an error","type":"server_error"}})"),
        FakeAnswer::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})"),
        limited(openAIRateLimit, "20"),
    };
    // The agent takes the address first and the client takes it last. All of them are strings, so
    // a swapped pair would still compile.
    compare(
        "chat", answers,
        [](const QString &base) { return std::make_unique<ChatCompletionsAgent>(ChatCompletionsAgent::Direct{base, "test-key", "test-model"}); },
        [](const QString &base) { return std::make_unique<OpenAICompatibleClient>("test-key", "test-model", base); });
}

TEST(OfficialClients, ResponsesReadTheSame)
{
    const QByteArray created
        = R"({"type":"response.created","sequence_number":0,"response":{"id":"resp_1","object":"response","created_at":1700000000,"status":"in_progress","model":"test-model","output":[]}})";
    const QByteArray message
        = R"({"id":"msg_1","type":"message","status":"in_progress","role":"assistant","content":[]})";
    // Repeats the full text that the deltas have already brought. A reader that took both would
    // deliver "Hello there" twice.
    const QByteArray messageDone
        = R"({"id":"msg_1","type":"message","status":"completed","role":"assistant","content":[{"type":"output_text","text":"Hello there","annotations":[]}]})";
    const QByteArray call
        = R"({"id":"fc_1","type":"function_call","status":"in_progress","call_id":"call_1","name":"search","arguments":""})";
    // The arguments arrive as deltas, in the done event, in this finished item and again in the
    // completed response, yet they make up one call.
    const QByteArray callDone
        = R"({"id":"fc_1","type":"function_call","status":"completed","call_id":"call_1","name":"search","arguments":"{\"q\":\"invoice\"}"})";
    // Seven events numbered 0 to 6, without the one that completes the response. Each answer below
    // adds its own ending.
    const QList<QByteArray> textEvents{
        created,
        R"({"type":"response.output_item.added","sequence_number":1,"output_index":0,"item":)" + message + "}",
        R"({"type":"response.content_part.added","sequence_number":2,"item_id":"msg_1","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})",
        R"({"type":"response.output_text.delta","sequence_number":3,"item_id":"msg_1","output_index":0,"content_index":0,"delta":"Hello"})",
        R"({"type":"response.output_text.delta","sequence_number":4,"item_id":"msg_1","output_index":0,"content_index":0,"delta":" there"})",
        R"({"type":"response.output_text.done","sequence_number":5,"item_id":"msg_1","output_index":0,"content_index":0,"text":"Hello there"})",
        R"({"type":"response.output_item.done","sequence_number":6,"output_index":0,"item":)" + messageDone + "}",
    };
    // Goes on from number 7 with a second output item, so this answer holds both text and a tool
    // call.
    QList<QByteArray> callEvents = textEvents;
    callEvents += {
        R"({"type":"response.output_item.added","sequence_number":7,"output_index":1,"item":)" + call + "}",
        R"({"type":"response.function_call_arguments.delta","sequence_number":8,"item_id":"fc_1","output_index":1,"delta":"{\"q\":"})",
        R"({"type":"response.function_call_arguments.delta","sequence_number":9,"item_id":"fc_1","output_index":1,"delta":"\"invoice\"}"})",
        R"({"type":"response.function_call_arguments.done","sequence_number":10,"item_id":"fc_1","output_index":1,"arguments":"{\"q\":\"invoice\"}"})",
        R"({"type":"response.output_item.done","sequence_number":11,"output_index":1,"item":)" + callDone + "}",
        R"({"type":"response.completed","sequence_number":12,"response":{"id":"resp_1","object":"response","created_at":1700000000,"status":"completed","model":"test-model","output":[)"
            + messageDone + "," + callDone + "]}}",
    };
    // Also goes on from number 7, but ends the response at once, for the answer with text alone.
    QList<QByteArray> complete = textEvents;
    complete.append(R"({"type":"response.completed","sequence_number":7,"response":{"id":"resp_1","object":"response","created_at":1700000000,"status":"completed","model":"test-model","output":[)"
                    + messageDone + "]}}");
    // mid(0, 4) keeps events 0 to 3, up to the piece "Hello", so the error event fits in as number
    // 4. The failed response comes right after the first event and has no text before it.
    const Answers answers{
        FakeAnswer::namedEvents(complete),
        FakeAnswer::namedEvents(callEvents),
        FakeAnswer::namedEvents(textEvents.mid(0, 4)
                                + QList<QByteArray>{R"({"type":"error","sequence_number":4,"code":"server_error","message":"The model is overloaded","param":null})"}),
        FakeAnswer::namedEvents(
            {created, R"({"type":"response.failed","sequence_number":1,"response":{"id":"resp_1","object":"response","created_at":1700000000,"status":"failed","model":"test-model","output":[],"error":{"code":"server_error","message":"Something went wrong"}}})"}),
        cutAfter(FakeAnswer::namedEvents(textEvents.mid(0, 4))),
        limited(openAIRateLimit, "20"),
        FakeAnswer::json(503, R"({"error":{"message":"The engine is currently overloaded, please try again later","type":"server_error","param":null,"code":null}})"),
    };
    // No text client is passed, so only the agent is compared for this format.
    compare("responses", answers,
            [](const QString &base) { return std::make_unique<OpenAIResponsesAgent>("test-key", "test-model", base); });
}

TEST(OfficialClients, AnthropicMessagesReadTheSame)
{
    const QByteArray start
        = R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","model":"test-model","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":10,"output_tokens":1}}})";
    // The ping between the events must produce no piece. The first four events end with the piece
    // "Hello", which is where the answers that break off are cut.
    const QList<QByteArray> text{
        start,
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
        R"({"type":"ping"})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" there"}})",
        R"({"type":"content_block_stop","index":0})",
    };
    // The stop reason is the only difference between a normal end, a call for tools and a refusal.
    // A reader has to look at message_delta and not just at message_stop.
    const auto ending = [](const QByteArray &stopReason) {
        return QList<QByteArray>{R"({"type":"message_delta","delta":{"stop_reason":")" + stopReason
                                     + R"(","stop_sequence":null},"usage":{"output_tokens":15}})",
                                 R"({"type":"message_stop"})"};
    };
    // The first call's JSON is split inside a string, {"q": "inv and oice"}, so the parts can be
    // parsed only once they are joined. The second call gets no delta at all, and its arguments
    // have to come out as {}.
    const QList<QByteArray> tools{
        R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"search","input":{}}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":""}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"q\": \"inv"}})",
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"oice\"}"}})",
        R"({"type":"content_block_stop","index":1})",
        R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_2","name":"list","input":{}}})",
        R"({"type":"content_block_stop","index":2})",
    };
    // In the refused answer the text comes first and the refusal only at the end, so the reading
    // holds both the pieces and the flag. The error event in the third answer likewise leaves
    // "Hello" in place.
    const Answers answers{
        FakeAnswer::namedEvents(text + ending("end_turn")),
        FakeAnswer::namedEvents(text + tools + ending("tool_use")),
        FakeAnswer::namedEvents(text.mid(0, 4) + QList<QByteArray>{R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"}),
        cutAfter(FakeAnswer::namedEvents(text.mid(0, 4))),
        FakeAnswer::namedEvents(text + ending("refusal")),
        FakeAnswer::json(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
        FakeAnswer::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
        limited(R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of request tokens has exceeded your per-minute rate limit. Please reduce the prompt length or the maximum tokens requested, or try again later."},"request_id":"req_011CTest"})",
                "30"),
    };
    // Our readers take the complete address of the endpoint, while the official client was given
    // only the server's base address.
    compare(
        "anthropic", answers,
        [](const QString &base) { return std::make_unique<AnthropicAgent>("test-key", "test-model", "", base + "/v1/messages"); },
        [](const QString &base) { return std::make_unique<AnthropicClient>("test-key", "test-model", "", base + "/v1/messages"); });
}

} // namespace
