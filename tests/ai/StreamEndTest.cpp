// Every provider's streamed answer ends with its own closing event; a body
// that stops before it (a connection dropped between two events looks like
// a complete body when it ends with the connection) is an error, for the
// text clients and the agents alike.
#include "AITestSupport.h"
#include "FakeAIServer.h"
#include "ai/AnthropicAgent.h"
#include "ai/AnthropicClient.h"
#include "ai/ChatCompletionsAgent.h"
#include "ai/OpenAICompatibleClient.h"
#include "ai/OpenAIResponsesAgent.h"
#include "ai/ProxyAIClient.h"
#include "support/TestSupport.h"

using namespace qb;
using namespace qb::test;

namespace {

// One result for text clients and agents, so the same checks can run on both.
struct Ended {
    QString text;
    bool finished = false;   // agents: the closing `finished` event came
    std::optional<AIError> error;
};

// A failure is turned into a value here, and text that came before it stays in the result. Events
// of other kinds are passed over.
Ended readAgent(AgentStream stream)
{
    return runTask([](AgentStream s) -> QCoro::Task<Ended> {
        Ended result;
        try {
            while (auto event = co_await s.next()) {
                if (event->kind == AgentEvent::Kind::text)
                    result.text += event->text;
                else if (event->kind == AgentEvent::Kind::finished)
                    result.finished = true;
            }
        } catch (const AIFailure &failure) {
            result.error = failure.error();
        }
        co_return result;
    }(std::move(stream)));
}

Ended readText(AIStream stream)
{
    const StreamResult r = readAll(std::move(stream));
    // A text stream hands its reader no closing event, so an end without an error counts as
    // finished.
    return {r.text(), !r.error, r.error};
}

// How one provider's answer looks on the wire, and how to read it with the client under test.
struct Format {
    const char *name;
    QList<QByteArray> body;   // the answer "Hi" up to, not with, its closing event
    // Kept apart from the body so that the test can send the same answer with and without it.
    QByteArray closing;
    bool named = false;       // events carry "event:" lines
    // Makes a new client for the given server and reads one answer, so each call uses up one
    // scripted answer.
    std::function<Ended(const FakeAIServer &)> read;
};

const QByteArray chatPiece = R"({"choices":[{"delta":{"content":"Hi"}}]})";
// The body already holds the stop reason "end_turn", but that does not close the answer;
// message_stop does. The same goes for finish_reason "stop" in the chat format, which still needs
// its "[DONE]".
const QList<QByteArray> anthropicBody = {
    R"({"type":"message_start","message":{"id":"m"}})",
    R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})",
    R"({"type":"content_block_stop","index":0})",
    R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"};
// A finished output item is not the end either; the answer is whole only with response.completed.
const QList<QByteArray> responsesBody = {
    R"({"type":"response.created","response":{}})",
    R"({"type":"response.output_text.delta","delta":"Hi"})",
    R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message"}})"};

AIRequest hello()
{
    AIRequest r;
    r.messages = {{AIMessage::Role::user, "Hello"}};
    return r;
}

AgentRequest agentHello()
{
    AgentRequest r;
    r.messages = {AgentMessage::user("Hello")};
    return r;
}

QList<Format> formats()
{
    // Some providers appear twice, because the text client and the agent read the same format
    // through separate classes and each has to notice the missing end.
    return {
        {"OpenAI-compatible text", {chatPiece, R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"}, "[DONE]", false,
         [](const FakeAIServer &s) {
             return readText(OpenAICompatibleClient("k", "m", s.url("/v1").toString()).stream(hello()));
         }},
        {"proxy text", {chatPiece}, "[DONE]", false,
         [](const FakeAIServer &s) { return readText(ProxyAIClient(s.url("/api/ai")).stream(hello())); }},
        {"Anthropic text", anthropicBody, R"({"type":"message_stop"})", true,
         [](const FakeAIServer &s) {
             return readText(AnthropicClient("k", "m", {}, s.url("/v1/messages").toString()).stream(hello()));
         }},
        {"Anthropic agent", anthropicBody, R"({"type":"message_stop"})", true,
         [](const FakeAIServer &s) {
             return readAgent(AnthropicAgent("k", "m", {}, s.url("/v1/messages").toString()).run(agentHello()));
         }},
        {"chat-completions agent", {chatPiece, R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"}, "[DONE]", false,
         [](const FakeAIServer &s) {
             const ChatCompletionsAgent agent(ChatCompletionsAgent::Direct{s.url("/v1").toString(), "k", "local"});
             return readAgent(agent.run(agentHello()));
         }},
        {"Responses agent", responsesBody, R"({"type":"response.completed","response":{"output":[]}})", true,
         [](const FakeAIServer &s) {
             return readAgent(OpenAIResponsesAgent("k", "local", s.url("/v1").toString()).run(agentHello()));
         }},
    };
}

TEST(StreamEndTest, AnAnswerIsWholeOnlyWithItsClosingEvent)
{
    // Each format gets its own server, so the request count at the end starts from zero.
    for (const Format &format : formats()) {
        SCOPED_TRACE(format.name);
        FakeAIServer server;
        // Wraps the payloads with or without "event:" lines, as the format needs.
        auto answer = [&](const QList<QByteArray> &payloads) {
            return format.named ? FakeAnswer::namedEvents(payloads) : FakeAnswer::events(payloads);
        };
        // Three answers in the order they are read: whole, without its closing event, and with no
        // event at all.
        server.script(answer(format.body + QList<QByteArray>{format.closing}));
        server.script(answer(format.body));
        // Nothing at all before the connection ended.
        server.script(FakeAnswer::json(200, ": a comment and no event\n"));

        const Ended whole = format.read(server);
        // The text after the check is built only when the check fails, so the error is read only
        // when there is one.
        EXPECT_FALSE(whole.error) << whole.error->description().toStdString();
        EXPECT_TRUE(whole.finished);
        EXPECT_EQ(whole.text, "Hi");

        // A braced list is evaluated from left to right, so the first read gets the cut answer and
        // the second the one holding just a comment.
        for (const Ended &cut : {format.read(server), format.read(server)}) {
            EXPECT_FALSE(cut.finished);
            // Stops here if no error is set, as the next lines read it.
            ASSERT_TRUE(cut.error);
            EXPECT_EQ(*cut.error, cutShortAnswer());
            EXPECT_TRUE(cut.error->description().startsWith("Couldn't reach the AI service. "));
        }
        // One request for each read: an answer that was cut short is not asked for again.
        EXPECT_EQ(server.requests().size(), 3);
    }
}

} // namespace
