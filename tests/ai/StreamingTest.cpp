// The streaming engine and the chat-completions client against a local server.
#include "AITestSupport.h"
#include "FakeAIServer.h"
#include "ai/OpenAICompatibleClient.h"
#include "ai/ServerEvents.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

// The compact form has no line breaks, which matters because a line break would end the "data:"
// line in the middle of its JSON.
QByteArray contentChunk(const QString &content)
{
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// The fixture is made anew for each test, so scripted answers, request counts and hang-ups never
// carry over from another test.
class StreamingTest : public ::testing::Test {
protected:
    OpenAICompatibleClient client() const { return {"sk-test", "model-x", server.url("/v1").toString()}; }
    AIRequest hello() const
    {
        AIRequest r;
        r.messages = {{AIMessage::Role::user, "Hello"}};
        return r;
    }
    FakeAIServer server;
};

TEST_F(StreamingTest, ReadsDataLinesAsTheyComeAndStopsAtDone)
{
    FakeAnswer a;
    a.headers = {{"Content-Type", "text/event-stream"}};
    // Comment, event, id and retry lines give nothing. The space after "data:" may be missing, but
    // a line that begins with a space is no data line. Blank data, data that isn't JSON and a
    // delta without content are passed over without an error.
    a.pieces = {{": comment\nevent: message\nid: 4\nretry: 10\n\n", 0},
                {"data: " + contentChunk("Hel") + "\n\n", 0},
                {"data:" + contentChunk("lo") + "\r\n\r\n", 20},
                {" data: " + contentChunk("skipped, starts with a space") + "\n", 0},
                {"data: \t\n", 0},
                {"data: not json\n", 0},
                {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n", 0},
                // A piece whose multi-byte character is split across two packets.
                {"data: {\"choices\":[{\"delta\":{\"content\":\" w\xc3", 20},
                {"\xb6rld\"}}]}\n\n", 20},
                // Lines that end at a lone CR, and a CR LF split across packets.
                {"data: " + contentChunk("!") + "\rdata: " + contentChunk("?") + "\r", 20},
                {"\ndata: [DONE]\n\n", 20},
                {"data: " + contentChunk("after done") + "\n\n", 0}};
    server.script(a);
    const StreamResult r = readAll(client().stream(hello()));
    EXPECT_FALSE(r.error);
    // The split character comes out whole, so bytes must be joined before they are decoded. "!"
    // and "?" are two pieces although no blank line stands between them: each data line is read by
    // itself. Nothing after "[DONE]" shows up.
    EXPECT_EQ(r.pieces, QStringList({"Hel", "lo", QString::fromUtf8(" w\xc3\xb6rld"), "!", "?"}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/chat/completions");
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-test");
}

TEST_F(StreamingTest, ABodyEndingWithoutDoneKeepsItsPiecesAndFailsAsCutShort)
{
    // Both bodies end normally as far as HTTP can tell; only the missing "[DONE]" shows that
    // something was lost.
    server.script(FakeAnswer::events({contentChunk("only")}));
    server.script(FakeAnswer::json(200, ": nothing but a comment\n"));
    const StreamResult first = readAll(client().stream(hello()));
    // Text already handed to the reader stays with it; the error comes after the pieces, not in
    // place of them.
    EXPECT_EQ(first.text(), "only");
    EXPECT_EQ(first.error, cutShortAnswer());
    const StreamResult second = readAll(client().stream(hello()));
    EXPECT_EQ(second.error, cutShortAnswer());
    EXPECT_TRUE(second.pieces.isEmpty());
}

TEST_F(StreamingTest, AStreamCutMidwayKeepsItsPiecesAndFailsAsNetwork)
{
    // The connection closed before the promised length, and a compressed
    // body that turns to garbage: neither is a whole answer.
    FakeAnswer cut = FakeAnswer::events({contentChunk("partial ")});
    cut.cut = true;
    FakeAnswer garbled;
    garbled.headers = {{"Content-Type", "text/event-stream"}, {"Content-Encoding", "gzip"}};
    // The body is declared as gzip but can't be unpacked, so no piece comes out and the expected
    // text is empty.
    garbled.pieces = {{QByteArray::fromHex("1f8b0800000000000003") + "not deflate data at all", 0}};
    for (const auto &[answer, text] : {std::pair{cut, QString("partial ")}, std::pair{garbled, QString()}}) {
        server.script(answer);
        const StreamResult r = readAll(client().stream(hello()));
        EXPECT_EQ(r.text(), text);
        ASSERT_TRUE(r.error);
        // Only the kind and the opening words are checked, not the rest of the description.
        EXPECT_EQ(r.error->kind, AIError::Kind::network);
        EXPECT_TRUE(r.error->description().startsWith("Couldn't reach the AI service. "));
    }
}

TEST_F(StreamingTest, ErrorEventsAndRefusalsEndTheStream)
{
    // Four answers for the four reads below: an error with a message, an error without one, a
    // refusal in a delta, and a stop by the content filter.
    server.script(FakeAnswer::events({contentChunk("a"), R"({"error":{"message":"overloaded"}})", contentChunk("never")}));
    server.script(FakeAnswer::events({R"({"error":{"code":5}})"}));
    server.script(FakeAnswer::events({contentChunk("b"), R"({"choices":[{"delta":{"refusal":"no"}}]})"}));
    server.script(FakeAnswer::events({R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})"}));

    StreamResult r = readAll(client().stream(hello()));
    EXPECT_EQ(r.text(), "a");
    // The HTTP answer itself was fine, so the status is 200 and the error comes from the event.
    // The chunk after it is never read.
    EXPECT_EQ(r.error, AIError::server(200, "overloaded"));
    r = readAll(client().stream(hello()));
    // The error object holds just a code, so the general text is used.
    EXPECT_EQ(r.error, AIError::server(200, "The AI service returned an error."));
    r = readAll(client().stream(hello()));
    // The piece before the refusal is kept, and the refusal is an error of its own kind, not a
    // server error.
    EXPECT_EQ(r.text(), "b");
    EXPECT_EQ(r.error, AIError::refused());
    r = readAll(client().stream(hello()));
    EXPECT_EQ(r.error, AIError::refused());
}

TEST_F(StreamingTest, FailedAnswersBecomeTheirErrors)
{
    struct Case {
        FakeAnswer answer;
        AIError expected;
        std::optional<int> retryAfter;
    };
    // Error bodies as OpenAI documents them; Retry-After in seconds or as a date.
    FakeAnswer limited = FakeAnswer::json(
        429, R"({"error":{"message":"Rate limit reached for requests","type":"requests","param":null,"code":"rate_limit_exceeded"}})");
    // A number is taken as seconds, so the error's wait is 7.
    limited.headers.append(QPair<QByteArray, QByteArray>("Retry-After", "7"));
    FakeAnswer overloaded = FakeAnswer::json(
        503, R"({"error":{"message":"The engine is currently overloaded, please try again later","type":"server_error","param":null,"code":null}})");
    // This date is long past, so the wait is 0: neither a negative number nor an unset value.
    overloaded.headers.append(QPair<QByteArray, QByteArray>("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"));
    // The error may be an object or plain text. HTML, or an object without a message, gives a text
    // with the status in it. 401 and 403 become the same error whatever their body, and 404 names
    // the full address that was tried.
    const QList<Case> cases{
        {FakeAnswer::json(500, R"({"error":{"message":"The server had an error while processing your request. Sorry about that!","type":"server_error","param":null,"code":null}})"),
         AIError::server(500, "The server had an error while processing your request. Sorry about that!"), {}},
        {FakeAnswer::json(500, R"({"error":"plain text error"})"), AIError::server(500, "plain text error"), {}},
        {FakeAnswer::json(502, "<html>Bad gateway</html>"), AIError::server(502, "The AI service returned 502."), {}},
        {FakeAnswer::json(503, R"({"error":{"type":"x"}})"), AIError::server(503, "The AI service returned 503."), {}},
        {FakeAnswer::json(401, R"({"error":{"message":"bad key"}})"), AIError::unauthorized(), {}},
        {FakeAnswer::json(403, ""), AIError::unauthorized(), {}},
        {limited, AIError::server(429, "Rate limit reached for requests"), 7},
        {overloaded, AIError::server(503, "The engine is currently overloaded, please try again later"), 0},
        {FakeAnswer::json(404, "{}"),
         AIError::server(404, "Nothing answers at " + server.url("/v1").toString()
                                  + "/chat/completions. Check the Base URL: it should end with the server's API root, "
                                    "usually /v1."),
         {}},
    };
    // All answers are queued first and read back in the same order. A client that retried by
    // itself would take the next case's answer and put the rest out of step.
    for (const Case &c : cases)
        server.script(c.answer);
    for (const Case &c : cases) {
        const StreamResult r = readAll(client().stream(hello()));
        ASSERT_TRUE(r.error) << c.expected.description().toStdString();
        EXPECT_EQ(*r.error, c.expected) << r.error->description().toStdString();
        // Checked apart from the error itself, as the expected errors are built without a wait.
        EXPECT_EQ(r.error->retryAfter, c.retryAfter);
    }
}

TEST_F(StreamingTest, AnErrorBodyIsCutTo8192Bytes)
{
    server.script(FakeAnswer::json(500, QByteArray(20000, 'x')));
    // No body has this size, so the check also fails if the error callback is never called.
    qsizetype seen = -1;
    // Calls the engine directly with its three parts: one builds the request, one turns a failed
    // status and its body into an error, and one reads an event. The second sees the body as the
    // engine passes it on, 8192 of the 20000 bytes.
    AIStream stream = streamServerEvents(
        [this] { return jsonPost(server.url("/any"), {}); },
        [&seen](int status, const QByteArray &body) {
            seen = body.size();
            return AIError::server(status, "cut");
        },
        &OpenAICompatibleClient::readEvent);
    const StreamResult r = readAll(std::move(stream));
    EXPECT_EQ(seen, 8192);
    EXPECT_EQ(r.error, AIError::server(500, "cut"));
}

TEST_F(StreamingTest, ASlowFirstByteNeverBlocksTheEventLoop)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    // The first byte comes only once the timer has ticked, however slowly
    // the machine runs: a wait that held the loop would never see it.
    FakeAnswer a = FakeAnswer::events({contentChunk("late")});
    // Room for about 30 ticks of 20 ms, where the check asks for 10.
    a.firstBytePauseMs = 600;
    a.firstByteAfter = [&ticks] { return ticks >= 10; };
    server.script(a);
    const StreamResult r = readAll(client().stream(hello()));
    EXPECT_EQ(r.text(), "late");
    EXPECT_GE(ticks, 10); // the thread kept running its timers while it waited
}

TEST_F(StreamingTest, CancellingStopsTheTransferAtOnceWithoutAnError)
{
    // Waiting for the first byte.
    FakeAnswer slow = FakeAnswer::events({contentChunk("never")});
    // Long enough that the cancel surely comes while nothing has been received.
    slow.firstBytePauseMs = 5000;
    server.script(slow);
    {
        AIStream stream = client().stream(hello());
        // Without this wait the cancel could come before the request had reached the server, and
        // there would be no hang-up to count.
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
        stream.cancel();
        // After a cancel the stream simply ends: next() gives no value and throws nothing.
        EXPECT_FALSE(runTask(stream.next()));
    }
    EXPECT_TRUE(waitUntil([&] { return server.hangUps() == 1; }, 30s));

    // In the middle of the answer: the reader drops the stream.
    server.script(FakeAnswer::events({contentChunk("one"), contentChunk("two"), contentChunk("three")}, 300));
    {
        // No cancel here: the stream is destroyed at the closing brace after one piece, and that
        // alone has to stop the transfer.
        AIStream stream = client().stream(hello());
        EXPECT_EQ(runTask(stream.next()), std::optional<QString>("one"));
    }
    // The server counts over the whole test, so this second hang-up brings it to 2.
    EXPECT_TRUE(waitUntil([&] { return server.hangUps() == 2; }, 30s));
}

TEST_F(StreamingTest, NoServerIsANetworkError)
{
    // Nothing is expected to listen on this port, so the connection fails before there is any HTTP
    // status.
    const OpenAICompatibleClient nowhere("k", "m", "http://127.0.0.1:1/v1");
    const StreamResult r = readAll(nowhere.stream(hello()));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, AIError::Kind::network);
    // The wording is left open; it just must not be empty.
    EXPECT_FALSE(r.error->message.isEmpty());
}

TEST(AIJsonHelpers, ParseAndErrorMessage)
{
    // Only an object will do: an array or a bare string is valid JSON but still gives no value.
    EXPECT_FALSE(parseJSONObject("[1,2]"));
    EXPECT_FALSE(parseJSONObject("not json"));
    EXPECT_FALSE(parseJSONObject("\"text\""));
    // An empty object is a value, not a failure. Stops here otherwise, as the next line reads it.
    ASSERT_TRUE(parseJSONObject("{}"));
    EXPECT_TRUE(parseJSONObject("{}")->isEmpty());

    EXPECT_EQ(errorMessage(R"({"error":"text"})", "fb"), "text");
    EXPECT_EQ(errorMessage(R"({"error":{"message":"m"}})", "fb"), "m");
    // A message that isn't text is not converted; the fallback is used, as it is for an empty body
    // or an array.
    EXPECT_EQ(errorMessage(R"({"error":{"message":3}})", "fb"), "fb");
    EXPECT_EQ(errorMessage("", "fb"), "fb");
    EXPECT_EQ(errorMessage("[]", "fb"), "fb");
}

} // namespace

TEST_F(StreamingTest, ARedirectToAnotherSiteIsNotFollowedWithTheKey)
{
    // The key would go along to whatever server the redirect names.
    FakeAIServer elsewhere;
    // The other server has good answers ready, so a redirect that was followed would succeed and
    // show up in both checks below.
    elsewhere.script(FakeAnswer::events({contentChunk("taken")}));
    elsewhere.script(FakeAnswer::events({contentChunk("taken")}));
    // A 307 asks for the same method and body again at the new address, so the whole request would
    // be repeated there.
    FakeAnswer moved = FakeAnswer::json(307, {});
    moved.headers.append({"Location", elsewhere.url("/v1/chat/completions").toEncoded()});
    server.script(moved);
    const StreamResult r = readAll(client().stream(hello()));
    EXPECT_TRUE(r.error);
    // An error alone would not prove enough; the other server must not have been contacted at all.
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Within the same server a redirect is followed.
    FakeAnswer here = FakeAnswer::json(307, {});
    here.headers.append({"Location", server.url("/v2/chat/completions").toEncoded()});
    server.script(here);
    // Answers the second request, the one that follows the redirect to the other path on this
    // server.
    server.script(FakeAnswer::events({contentChunk("kept"), "[DONE]"}));
    const StreamResult same = readAll(client().stream(hello()));
    EXPECT_FALSE(same.error);
    EXPECT_EQ(same.text(), "kept");
}
