// The Responses agent: stateless turns that replay their output items.
#include "AITestSupport.h"
#include "FakeAIServer.h"
#include "ai/OpenAIResponsesAgent.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace qb;
using namespace qb::test;

namespace {

TEST(ResponsesAgentRequest, SendsInstructionsInputAndStoredItems)
{
    // The stored output items of an earlier turn, kept as JSON text. They hold the same call_1
    // that the assistant message below also lists as a tool call.
    const QString items = R"([{"type":"reasoning","id":"rs_1","encrypted_content":"enc"},{"type":"function_call","id":"fc_1","call_id":"call_1","name":"search","arguments":"{}"}])";
    AgentRequest request;
    request.system = "";
    request.tools = {{"search", "Searches", "{}"}};
    // The first assistant message has stored items, which are replayed as they are, so call_1 is
    // not added a second time from its call list. Items that aren't JSON are passed over, and the
    // turn is rebuilt from its text and calls. An empty array with no text or calls adds nothing.
    request.messages = {AgentMessage::user("Find"), AgentMessage::assistant("", {{"call_1", "search", "{}"}}, items),
                        AgentMessage::toolResult("call_1", "search", "none found", false),
                        AgentMessage::assistant("Plain", {{"c2", "read", "{\"id\":1}"}}, QString("not json")),
                        AgentMessage::assistant("", {}, QString("[]"))};
    // The spaces around the base URL and its trailing slash are dropped, or the address would not
    // come out as "/v1/responses".
    const OpenAIResponsesAgent agent("key", "gpt-5-mini", "  https://api.openai.com/v1/ ");
    const AIHTTPRequest r = agent.makeRequest(request);
    EXPECT_EQ(r.request.url().toString(), "https://api.openai.com/v1/responses");
    EXPECT_EQ(r.request.rawHeader("Authorization"), "Bearer key");
    const QJsonObject body = bodyOf(r);
    // Nothing is stored on the server, so the encrypted reasoning has to be asked for; otherwise a
    // later turn would have none to send back.
    EXPECT_EQ(body.value("store"), QJsonValue(false));
    EXPECT_EQ(body.value("include").toArray(), QJsonArray{"reasoning.encrypted_content"});
    // Present even though the system text is empty.
    EXPECT_TRUE(body.contains("instructions"));
    EXPECT_EQ(body.value("reasoning").toObject().value("effort").toString(), "minimal");
    EXPECT_FALSE(body.contains("max_output_tokens"));
    // The tool's schema is given as text but sent as a JSON object; a call's arguments, further
    // down, stay a string.
    EXPECT_EQ(body.value("tools").toArray()[0].toObject(),
              (QJsonObject{{"type", "function"}, {"name", "search"}, {"description", "Searches"}, {"parameters", QJsonObject()}}));
    const QJsonArray input = body.value("input").toArray();
    // Six items in order: the user's text, the two stored items, the tool's output, then "Plain"
    // and its call c2 as separate items. An extra item from the empty last message would break the
    // comparison.
    QJsonArray expected{QJsonObject{{"role", "user"}, {"content", "Find"}}};
    for (const QJsonValue &item : QJsonDocument::fromJson(items.toUtf8()).array())
        expected.append(item);
    expected.append(QJsonObject{{"type", "function_call_output"}, {"call_id", "call_1"}, {"output", "none found"}});
    expected.append(QJsonObject{{"role", "assistant"}, {"content", "Plain"}});
    expected.append(QJsonObject{{"type", "function_call"}, {"call_id", "c2"}, {"name", "read"}, {"arguments", "{\"id\":1}"}});
    EXPECT_EQ(input, expected);

    // Only some models get a reasoning effort: gpt-5-mini above does, "o9" does not.
    EXPECT_FALSE(bodyOf(OpenAIResponsesAgent("k", "o9", "https://x.org/v1").makeRequest({})).contains("reasoning"));
    // An empty model name throws while the request is being built, before anything is sent.
    const AIFailure failure = expectThrow<AIFailure>([] { OpenAIResponsesAgent("k", "", "https://x.org/v1").makeRequest({}); });
    EXPECT_EQ(failure.error(), AIError::notConfigured());
}

TEST(ResponsesParserTest, EventsItemsAndCalls)
{
    ResponsesParser parser;
    QList<AgentEvent> events;
    // The function call at index 2 arrives ahead of items 0 and 1. The empty delta gives no event,
    // and the refusal's delta and done lines together give just one.
    for (const char *line : {
             R"({"type":"response.created","response":{}})",
             R"({"type":"response.output_text.delta","delta":"Hello"})",
             R"({"type":"response.output_text.delta","delta":""})",
             R"({"type":"response.refusal.delta","delta":"no"})",
             R"({"type":"response.refusal.done","refusal":"no"})",
             R"({"type":"response.output_item.done","output_index":2,"item":{"type":"function_call","name":"search","arguments":""}})",
             R"({"type":"response.output_item.done","output_index":0,"item":{"type":"reasoning","id":"rs"}})",
             R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call","id":"fc","name":""}})",
             R"({"type":"response.completed","response":{"output":[{"type":"message"}]}})"})
        events += parser.feed(QString::fromUtf8(line));
    EXPECT_EQ(events, (QList<AgentEvent>{AgentEvent::piece("Hello"), AgentEvent::refused()}));
    EXPECT_TRUE(parser.isDone());
    const auto finish = parser.finish();
    // The call had neither call_id nor id, so its name comes from its index, 2, and not from its
    // arrival as the first item. Empty arguments become "{}". The item with an empty name makes no
    // call.
    EXPECT_EQ(finish.calls, (QList<AgentToolCall>{{"call_2", "search", "{}"}}));
    // All three finished items are kept for replay, the nameless call included. The single message
    // in the completed event does not replace them.
    EXPECT_EQ(QJsonDocument::fromJson(finish.blocks->toUtf8()).array().size(), 3);

    ResponsesParser completedOnly;
    // No item came on its own here, so the calls are taken from the completed event's output. The
    // call_id "c" wins over the item's id "i".
    completedOnly.feed(R"({"type":"response.completed","response":{"output":[{"type":"function_call","call_id":"c","id":"i","name":"n","arguments":"{\"a\":1}"}]}})");
    EXPECT_EQ(completedOnly.finish().calls, (QList<AgentToolCall>{{"c", "n", "{\"a\":1}"}}));

    ResponsesParser incomplete;
    // Running out of tokens closes the turn quietly: no event, no error, and no blocks since no
    // item came.
    EXPECT_TRUE(incomplete.feed(R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})").isEmpty());
    EXPECT_TRUE(incomplete.isDone());
    EXPECT_FALSE(incomplete.finish().blocks);
    ResponsesParser filtered;
    // The same event type with another reason is a refusal, so the reason must be read and not
    // just the type.
    EXPECT_EQ(filtered.feed(R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"content_filter"}}})"),
              QList<AgentEvent>{AgentEvent::refused()});

    // The message may sit under response.error, at the top level or under error; a fixed text
    // stands in when there is none. The status is 200 because the failure arrives inside an answer
    // that began well.
    for (const auto &[line, message] : QList<QPair<QString, QString>>{
             {R"({"type":"response.failed","response":{"error":{"message":"server_error"}}})", "server_error"},
             {R"({"type":"error","message":"bad"})", "bad"},
             {R"({"type":"error","error":{"message":"nested"}})", "nested"},
             {R"({"type":"error"})", "The AI service returned an error."}}) {
        ResponsesParser p;
        const AIFailure failure = expectThrow<AIFailure>([&] { p.feed(line); });
        EXPECT_EQ(failure.error(), AIError::server(200, message));
    }
}

TEST(ResponsesAgentRun, StreamsATurnAndMapsFailures)
{
    FakeAIServer server;
    // Answers are used up in the order scripted, one for each run below. The text after the
    // completed event must not reach the reader.
    server.script(FakeAnswer::events(
        {R"({"type":"response.output_text.delta","delta":"On it"})",
         R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call","call_id":"call_9","name":"list_folders","arguments":"{}"}})",
         R"({"type":"response.completed","response":{}})", R"({"type":"response.output_text.delta","delta":"never"})"}));
    server.script(FakeAnswer::json(500, R"({"error":{"message":"Internal"}})"));
    server.script(FakeAnswer::json(401, "{}"));
    const OpenAIResponsesAgent agent("k", "local", server.url("/v1").toString());
    // Collects events until the stream ends or fails, and returns what came before a failure
    // together with its error, so one helper serves both outcomes.
    auto read = [](AgentStream s) {
        // As a parameter the stream moves into the coroutine's own frame; a capture would live
        // only as long as the lambda object.
        return runTask([](AgentStream s) -> QCoro::Task<std::pair<QList<AgentEvent>, std::optional<AIError>>> {
            QList<AgentEvent> events;
            try {
                while (auto e = co_await s.next())
                    events.append(*e);
            } catch (const AIFailure &f) {
                co_return std::pair{events, std::optional<AIError>(f.error())};
            }
            co_return std::pair{events, std::optional<AIError>()};
        }(std::move(s)));
    };
    AgentRequest request;
    request.messages = {AgentMessage::user("Folders?")};
    auto [events, error] = read(agent.run(request));
    EXPECT_FALSE(error);
    // The text piece and the closing event that carries the calls. Stops here if there are fewer,
    // as both are indexed next.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], AgentEvent::piece("On it"));
    EXPECT_EQ(events[1].calls, (QList<AgentToolCall>{{"call_9", "list_folders", "{}"}}));
    EXPECT_EQ(server.requests()[0].path, "/v1/responses");
    // The second run gets the 500 with the message from its body. The third gets the 401, which
    // has its own error whatever the body says.
    EXPECT_EQ(read(agent.run(request)).second, AIError::server(500, "Internal"));
    EXPECT_EQ(read(agent.run(request)).second, AIError::unauthorized());
}

TEST(ResponsesAgentRun, StoppingATurnStopsItsTransferThroughTheRetry)
{
    // Every turn runs inside the effort retry; the assistant's Stop must
    // still reach the transfer.
    FakeAIServer server;
    // The events must be spaced out: if all had arrived by the time "One" is read, there would be
    // no open transfer left to stop.
    server.script(FakeAnswer::events({R"({"type":"response.output_text.delta","delta":"One"})",
                                      R"({"type":"response.output_text.delta","delta":"Two"})",
                                      R"({"type":"response.completed","response":{}})"},
                                     300));
    const OpenAIResponsesAgent agent("k", "gpt-5-mini", server.url("/v1").toString());
    AgentRequest request;
    request.messages = {AgentMessage::user("Hi")};
    {
        // The inner block is the stop itself. No cancel is called; the stream's destruction at the
        // brace has to end the transfer.
        AgentStream stream = agent.run(request);
        EXPECT_EQ(runTask(stream.next()), std::optional<AgentEvent>(AgentEvent::piece("One")));
    }
    // The server notices the closed connection a little later, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return server.hangUps() == 1; }, 30s));
    // A stopped turn must not look like a failed one to the retry, which would then send a second
    // request.
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
