// The chat-completions agent: requests, tool-call parsing and the effort retry.
#include "AITestSupport.h"
#include "FakeAIServer.h"
#include "ai/ChatCompletionsAgent.h"
#include "ai/OpenAICompatibleClient.h"
#include "ai/OpenAIResponsesAgent.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace qb;
using namespace qb::test;

namespace {

using Agent = ChatCompletionsAgent;

// Holds a user message, an assistant message with a tool call, that tool's result and a plain
// assistant message, so one request covers each mapping. The second tool's schema is an array on
// purpose, to reach the fallback schema.
AgentRequest conversation(std::optional<int> maxTokens = {})
{
    AgentRequest r;
    r.system = "";
    r.messages = {AgentMessage::user("Find the invoice"),
                  AgentMessage::assistant("", {{"call_1", "search", R"({"q":"invoice"})"}}, QString("opaque")),
                  AgentMessage::toolResult("call_1", "search", "2 results", true),
                  AgentMessage::assistant("Found it.", {}, std::nullopt)};
    r.tools = {{"search", "Searches mail", R"({"type":"object","properties":{"q":{"type":"string"}}})"},
               {"broken", "Bad schema", "[]"}};
    r.maxTokens = maxTokens;
    return r;
}

TEST(ChatCompletionsAgentRequest, DirectRouteCarriesSystemToolsAndHistory)
{
    // The spaces around the address and its one trailing slash must be gone before
    // /chat/completions is added.
    const Agent agent(Agent::Direct{"  https://example.org/v1/ ", "key", "llama"});
    const AIHTTPRequest r = agent.makeRequest(conversation(700));
    EXPECT_EQ(r.request.url().toString(), "https://example.org/v1/chat/completions");
    EXPECT_EQ(r.request.rawHeader("Authorization"), "Bearer key");
    const QJsonObject body = bodyOf(r);
    EXPECT_EQ(body.value("max_tokens").toInt(), 700);
    EXPECT_FALSE(body.contains("reasoning_effort"));
    const QJsonArray messages = body.value("messages").toArray();
    // Four messages become five, because the system text goes first as a message of its own, even
    // when it is empty.
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", ""}}));
    // The whole object is compared, so this also shows that the "opaque" blocks are not sent on
    // this route and that empty content stays an empty string.
    EXPECT_EQ(messages[2].toObject(),
              (QJsonObject{{"role", "assistant"},
                           {"content", ""},
                           {"tool_calls", QJsonArray{QJsonObject{{"id", "call_1"},
                                                                 {"type", "function"},
                                                                 {"function", QJsonObject{{"name", "search"},
                                                                                          {"arguments", R"({"q":"invoice"})"}}}}}}}));
    // The call's id alone ties the result to its call; the tool's name and the flag given with the
    // result are not sent.
    EXPECT_EQ(messages[3].toObject(), (QJsonObject{{"role", "tool"}, {"tool_call_id", "call_1"}, {"content", "2 results"}}));
    // A message without calls has no tool_calls key at all, not an empty array.
    EXPECT_EQ(messages[4].toObject(), (QJsonObject{{"role", "assistant"}, {"content", "Found it."}}));
    const QJsonArray tools = body.value("tools").toArray();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].toObject().value("type").toString(), "function");
    // The schema "[]" is not an object, so an empty object schema is sent in its place and the
    // tool stays in the list.
    EXPECT_EQ(tools[1].toObject().value("function").toObject().value("parameters").toObject(),
              (QJsonObject{{"type", "object"}, {"properties", QJsonObject()}}));

    // Only one slash is taken off: v1// becomes v1/, and adding /chat/completions leaves two in
    // the path.
    EXPECT_EQ(Agent(Agent::Direct{"https://x.org/v1//", "k", "m"}).makeRequest({}).request.url().toString(),
              "https://x.org/v1//chat/completions");
    // Even a request without tools carries the key, with an array as its value.
    EXPECT_TRUE(bodyOf(Agent(Agent::Direct{"https://x.org/v1", "k", "m"}).makeRequest({})).value("tools").isArray());
    // An empty model name fails while the request is being built, before anything could be sent.
    const AIFailure failure = expectThrow<AIFailure>([] { Agent(Agent::Direct{"https://x.org", "k", ""}).makeRequest({}); });
    EXPECT_EQ(failure.error(), AIError::notConfigured());
}

TEST(ChatCompletionsAgentRequest, OpenAIGetsItsLimitNameAndEffort)
{
    // The name is matched without regard to case, and near names differ: plain gpt-6 gets "none"
    // while gpt-6-astra and gpt-6.1-sol get "low". A model without a known effort, such as o9,
    // gets no effort field.
    const QList<QPair<QString, std::optional<QString>>> cases{
        {"GPT-5-mini", "minimal"}, {"gpt-6-astra", "low"}, {"gpt-6.1-sol", "low"}, {"gpt-6", "none"}, {"o9", std::nullopt}};
    for (const auto &[model, effort] : cases) {
        const QJsonObject body = bodyOf(Agent(Agent::Direct{openAIAPIRoot, "k", model}).makeRequest(conversation(100)));
        // With this address the limit travels as max_completion_tokens, where the server in the
        // test above gets max_tokens.
        EXPECT_EQ(body.value("max_completion_tokens").toInt(), 100);
        // Presence is checked on its own, because a missing key also reads as an empty string in
        // the next check.
        EXPECT_EQ(body.contains("reasoning_effort"), effort.has_value()) << model.toStdString();
        EXPECT_EQ(body.value("reasoning_effort").toString(), effort.value_or(QString())) << model.toStdString();
    }
}

TEST(ChatCompletionsAgentRequest, SiteRouteSendsTheAssistantMode)
{
    const Agent agent(Agent::Site{QUrl("https://quillbox.example/api/ai")});
    AgentRequest request = conversation(6000);
    request.system = "You are the assistant.";
    const QJsonObject body = bodyOf(agent.makeRequest(request));
    EXPECT_EQ(body.value("mode").toString(), "assistant");
    EXPECT_EQ(body.value("system").toString(), "You are the assistant.");
    EXPECT_EQ(body.value("maxTokens").toInt(), 6000);
    // The system text has its own field on this route, so the four messages stay four where the
    // direct route sends five.
    EXPECT_EQ(body.value("messages").toArray().size(), 4);
    EXPECT_FALSE(body.contains("model"));
}

TEST(ChatCompletionsParserTest, BuildsToolCallsFromFragments)
{
    ChatCompletionsParser parser;
    auto feed = [&parser](const char *payload) { return parser.feed(QString::fromUtf8(payload)); };
    EXPECT_EQ(feed(R"({"choices":[{"delta":{"content":"Let me look"}}]})"), QList<AgentEvent>{AgentEvent::piece("Let me look")});
    // Fragments with the same index build one call: this one brings the id, the name and the
    // opening {"q": of the arguments, and the next adds "x"} to complete them.
    feed(R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_a","function":{"name":"search","arguments":"{\"q\":"}}]}}]})");
    feed(R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"\"x\"}"}}]}}]})");
    feed(R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"list_folders"}}]}}]})");
    feed(R"({"choices":[{"delta":{"tool_calls":[{"index":7,"id":"nameless"}]}}]})");
    EXPECT_EQ(feed(R"({"choices":[{"delta":{"refusal":"no"}}]})"), QList<AgentEvent>{AgentEvent::refused()});
    // A refusal text and an ending by the content filter both come out as the same refused event.
    EXPECT_EQ(feed(R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})"), QList<AgentEvent>{AgentEvent::refused()});
    // A finish_reason does not end the stream; the parser is done once the [DONE] line has come,
    // which gives no event itself.
    EXPECT_FALSE(parser.isDone());
    EXPECT_TRUE(feed("[DONE]").isEmpty());
    EXPECT_TRUE(parser.isDone());
    const auto finish = parser.finish();
    EXPECT_FALSE(finish.blocks);
    // A fragment without index is keyed by the number of calls so far (here
    // 1), so it lands on the call at index 1; the nameless call is dropped.
    ASSERT_EQ(finish.calls.size(), 1);
    // Arguments are joined, but a later name replaces an earlier one: the fragment without index
    // turned "search" into "list_folders" and left the id and arguments alone.
    EXPECT_EQ(finish.calls[0], (AgentToolCall{"call_a", "list_folders", "{\"q\":\"x\"}"}));

    // With neither index nor id, the first fragment is keyed 0 and the second 1, as the count of
    // calls grows. The ids are made from the same numbers, and arguments that never came become
    // {}.
    ChatCompletionsParser fresh;
    fresh.feed(R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"a"}}]}}]})");
    fresh.feed(R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"b","arguments":"{}"}}]}}]})");
    const auto calls = fresh.finish().calls;
    EXPECT_EQ(calls, (QList<AgentToolCall>{{"call_0", "a", "{}"}, {"call_1", "b", "{}"}}));

    ChatCompletionsParser failing;
    // An error object inside the stream is thrown out of feed() with status 200, since the HTTP
    // answer itself had begun well.
    const AIFailure failure = expectThrow<AIFailure>([&] { failing.feed(R"({"error":{"message":"overloaded"}})"); });
    EXPECT_EQ(failure.error(), AIError::server(200, "overloaded"));
}

TEST(ChatCompletionsAgentRun, StreamsTextAndToolCallsFromAServer)
{
    FakeAIServer server;
    server.script(FakeAnswer::events(
        {R"({"choices":[{"delta":{"role":"assistant","content":"Searching"}}]})",
         R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_x","type":"function","function":{"name":"search","arguments":""}}]}}]})",
         R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"q\":\"tax\"}"}}]}}]})",
         R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"}));
    // Queued behind the stream above, so the second run gets it.
    server.script(FakeAnswer::json(401, R"({"error":{"message":"Incorrect API key"}})"));
    const Agent agent(Agent::Direct{server.url("/v1").toString(), "key", "local-model"});
    RunResult r = readRun(agent.run(conversation()));
    EXPECT_FALSE(r.error);
    // Five payloads give two events: the call's two fragments, the finish_reason and [DONE] are
    // all summed up in the finished event.
    ASSERT_EQ(r.events.size(), 2);
    EXPECT_EQ(r.events[0], AgentEvent::piece("Searching"));
    EXPECT_EQ(r.events[1], AgentEvent::finished({{"call_x", "search", "{\"q\":\"tax\"}"}}, std::nullopt));
    r = readRun(agent.run(conversation()));
    // A 401 becomes the unauthorized error, not a server error carrying the body's message.
    EXPECT_EQ(r.error, AIError::unauthorized());

    server.script(FakeAnswer::json(500, "oops"));
    const Agent site(Agent::Site{server.url("/api/ai")});
    r = readRun(site.run(conversation()));
    // "oops" holds no message to quote, so a general sentence stands in, which on this route names
    // no address.
    EXPECT_EQ(r.error, AIError::server(500, "The AI service returned 500."));
    EXPECT_EQ(server.requests().last().path, "/api/ai");
}

TEST(OpenAIAgentErrors, AFailedAnswerWithoutAMessageNamesTheAddressAsTyped)
{
    // An address with a percent escape of its own stays as it was typed.
    struct Case {
        QString base;
        int status;
        QByteArray body;
        AIError expected;
    };
    const QString escaped = "http://127.0.0.1:8080/proxy%2Fv1";
    const QList<Case> cases{
        {escaped, 502, "<html>Bad gateway</html>", AIError::server(502, "The AI service at " + escaped + " returned 502.")},
        {"http://localhost/v1", 500, R"({"error":{"message":"model crashed","type":"server_error","param":null,"code":null}})",
         AIError::server(500, "model crashed")},
        {"http://localhost/v1", 403, "{}", AIError::unauthorized()},
    };
    // mapError is called directly, so nothing is sent to these addresses. Both agents must give
    // the same error: the server's own message where the body has one, otherwise a sentence with
    // the address, and for a 403 the unauthorized error.
    for (const Case &c : cases) {
        EXPECT_EQ(Agent(Agent::Direct{c.base, "k", "m"}).mapError(c.status, c.body), c.expected) << c.base.toStdString();
        EXPECT_EQ(OpenAIResponsesAgent("k", "m", c.base).mapError(c.status, c.body), c.expected) << c.base.toStdString();
    }
    // The same 403 that means a rejected key on the direct route is an ordinary server error here.
    EXPECT_EQ(Agent(Agent::Site{QUrl("https://quillbox.example/api/ai")}).mapError(403, "{}"),
              AIError::server(403, "The AI service returned 403."));
}

TEST(ReasoningEffort, RetryEffortReadsTheServersComplaint)
{
    // A retry needs status 400 and a complaint that names reasoning_effort with an underscore.
    // Without a list of values the answer is "none"; with one it is the first value listed, so the
    // second case gives "low" and not the 'none' quoted earlier as unsupported.
    const QList<QPair<AIError, std::optional<QString>>> cases{
        {AIError::server(400, "Function tools with reasoning_effort are not supported for gpt-6 in /v1/chat/completions"), "none"},
        {AIError::server(400, "Unsupported value: 'reasoning_effort' does not support 'none'. Supported values are: 'low', 'medium' and 'high'."), "low"},
        {AIError::server(400, "reasoning.effort: supported values are 'none'"), std::nullopt},
        {AIError::server(400, "Invalid model"), std::nullopt},
        {AIError::server(429, "reasoning_effort does not support 'x', supported values 'low'"), std::nullopt},
        {AIError::unauthorized(), std::nullopt},
    };
    for (const auto &[error, expected] : cases)
        EXPECT_EQ(retryEffort(error), expected) << error.message.toStdString();
}

TEST(ReasoningEffort, ARejectedEffortIsLearnedAndRetriedOnce)
{
    FakeAIServer server;
    // A learned effort outlives the agent and is found by the model's name, so each turn below
    // uses a name of its own that no other test relies on.
    const QString model = "gpt-6-retry-test";
    const Agent agent(Agent::Direct{server.url("/v1").toString(), "k", model});
    // One call makes one request, so the request counts below show whether there was a retry.
    auto attempt = [&agent] { return agent.runOnce(conversation()); };
    const QByteArray rejection = R"({"error":{"message":"Function tools with reasoning_effort are not supported for this model."}})";

    server.script(FakeAnswer::json(400, rejection));
    server.script(FakeAnswer::events({R"({"choices":[{"delta":{"content":"ok"}}]})", "[DONE]"}));
    RunResult r = readRun(runWithEffortRetry(model, attempt));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.events.first(), AgentEvent::piece("ok"));
    // The rejected request and its retry; the rejection itself never reaches the reader as an
    // error.
    EXPECT_EQ(server.requests().size(), 2);
    // The lookup ignores case, as the capitals here show.
    EXPECT_EQ(reasoningEffort("GPT-6-retry-test"), "none");

    // Two rejections: the second ends the turn.
    server.script(FakeAnswer::json(400, rejection));
    server.script(FakeAnswer::json(400, rejection));
    // The attempt still asks with the agent's own model; a fresh name here means nothing has been
    // learned for it yet.
    r = readRun(runWithEffortRetry("gpt-6-other", attempt));
    EXPECT_EQ(r.error->status, 400);
    // The count runs over the whole test: two requests from the first turn and two from this one,
    // with no third try.
    EXPECT_EQ(server.requests().size(), 4);

    // A failure after an event is not retried.
    server.script(FakeAnswer::events({R"({"choices":[{"delta":{"content":"a"}}]})", R"({"error":{"message":"reasoning_effort does not support 'x'; supported values: 'low'"}})"}));
    r = readRun(runWithEffortRetry("gpt-6-third", attempt));
    // The complaint came inside an answer that had begun with 200, so it is passed on with that
    // status, after a single new request.
    EXPECT_EQ(r.error, AIError::server(200, "reasoning_effort does not support 'x'; supported values: 'low'"));
    EXPECT_EQ(server.requests().size(), 5);
}

} // namespace
