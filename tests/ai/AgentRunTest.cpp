// The agents' shared run: data lines fed to a service's parser.
#include "AITestSupport.h"
#include "FakeAIServer.h"
#include "ai/Agent.h"
#include "ai/OpenAICompatibleClient.h"
#include "support/TestSupport.h"

#include <QJsonArray>

using namespace qb;
using namespace qb::test;

namespace {

// A parser of a small made-up format: {"t":..} text, {"call":..} a tool
// call, {"refused":1}, {"end":1} the end marker, {"err":..} an error line.
class TestParser : public AgentStreamParser {
public:
    bool isDone() const override { return m_done; }
    QList<AgentEvent> feed(const QString &payload) override
    {
        // Recorded before any parsing, so the list also holds payloads that yield no event.
        fed.append(payload);
        const auto object = parseJSONObject(payload);
        if (!object)
            return {};
        if (object->contains("err"))
            throw AIFailure(AIError::server(200, object->value("err").toString()));
        if (object->contains("end"))
            m_done = true;
        // The id is the call's position, so the first one gets "0". No event is given here;
        // gathered calls leave through finish().
        if (object->contains("call"))
            m_calls.append({QString::number(m_calls.size()), object->value("call").toString(), "{}"});
        if (object->contains("refused"))
            return {AgentEvent::refused()};
        if (object->contains("t"))
            return {AgentEvent::piece(object->value("t").toString())};
        return {};
    }
    Finish finish() override { return {m_calls, QString("blocks")}; }
    // Static because the run takes ownership of the parser, which a test can't reach afterwards.
    // It describes the latest run, as run() clears it first.
    static inline QStringList fed;

private:
    bool m_done = false;
    QList<AgentToolCall> m_calls;
};

class AgentRunTest : public ::testing::Test {
protected:
    AgentStream run()
    {
        TestParser::fed.clear();
        return agentEvents(dataLines([this] { return jsonPost(server.url("/agent"), {}); },
                                     [](int status, const QByteArray &body) {
                                         // The message is the length of the body handed over,
                                         // which shows a test how much of a failed answer was
                                         // read.
                                         return AIError::server(status, QString::number(body.size()));
                                     }),
                           std::make_unique<TestParser>());
    }
    FakeAIServer server;
};

TEST_F(AgentRunTest, EventsEndWithFinishedAndNothingAfterTheEndMarkerIsRead)
{
    FakeAnswer a = FakeAnswer::events({R"({"t":"Looking"})", R"({"call":"search"})", R"({"refused":1})", R"({"end":1})"});
    // This piece waits a second after the end marker. The server still has it to send when the run
    // ends, so closing the connection early counts as a hang-up.
    a.pieces.append({"data: {\"t\":\"after the end\"}\n\n", 1000});
    server.script(a);
    const RunResult r = readRun(run());
    EXPECT_FALSE(r.error);
    // Four payloads give three events: the call and the end marker give none of their own, and the
    // call comes back inside the closing finished event.
    ASSERT_EQ(r.events.size(), 3);
    EXPECT_EQ(r.events[0], AgentEvent::piece("Looking"));
    EXPECT_EQ(r.events[1], AgentEvent::refused());
    EXPECT_EQ(r.events[2], AgentEvent::finished({{"0", "search", "{}"}}, QString("blocks")));
    EXPECT_EQ(TestParser::fed.size(), 4);
    EXPECT_TRUE(waitUntil([&] { return server.hangUps() == 1; }, 30s)); // the transfer was cancelled
}

TEST_F(AgentRunTest, AnAnswerWithoutEndMarkerIsCutShortAndCallsNothing)
{
    // The tool call gathered so far is never handed on: the answer is not whole.
    server.script(FakeAnswer::events({R"({"t":"a"})", "data-less", R"({"call":"x"})"}));
    // "data-less" is no JSON object, so the parser passes over it. The connection then closes
    // while isDone() is still false, which makes the answer a cut one.
    const RunResult r = readRun(run());
    EXPECT_EQ(r.events, QList<AgentEvent>{AgentEvent::piece("a")});
    EXPECT_EQ(r.error, cutShortAnswer());
}

TEST_F(AgentRunTest, ErrorsEndTheRunWithoutFinished)
{
    // The three answers are queued and handed out in order, one for each run below.
    server.script(FakeAnswer::events({R"({"t":"partial"})", R"({"err":"overloaded"})", R"({"t":"never"})"}));
    server.script(FakeAnswer::json(429, QByteArray(20000, 'x')));
    server.script(FakeAnswer::json(500, ""));
    RunResult r = readRun(run());
    EXPECT_EQ(r.events, QList<AgentEvent>{AgentEvent::piece("partial")});
    EXPECT_EQ(r.error, AIError::server(200, "overloaded"));
    r = readRun(run());
    EXPECT_TRUE(r.events.isEmpty());
    // The server sent 20000 bytes but the mapper got 8192, so the body of a failed answer is read
    // only up to that size. The empty body of the next answer gives "0".
    EXPECT_EQ(r.error, AIError::server(429, "8192"));
    r = readRun(run());
    EXPECT_EQ(r.error, AIError::server(500, "0"));
}

TEST_F(AgentRunTest, AReaderThatStopsGetsNoFinishedAndCancelsTheTransfer)
{
    // The pauses of 300 ms keep the answer unfinished when the reader stops at its first event.
    server.script(FakeAnswer::events({R"({"t":"one"})", R"({"t":"two"})", R"({"end":1})"}, 300));
    const RunResult r = readRun(run(), 1);
    EXPECT_EQ(r.events, QList<AgentEvent>{AgentEvent::piece("one")});
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(waitUntil([&] { return server.hangUps() == 1; }, 30s));
}

TEST(AgentModel, JsonHelpersAndValues)
{
    // Text that is an array, empty or malformed gives this fallback, while a valid {} is kept as
    // it is.
    const QJsonObject fallback{{"type", "object"}, {"properties", QJsonObject()}};
    EXPECT_EQ(schemaObject("[1]"), fallback);
    EXPECT_EQ(schemaObject(""), fallback);
    EXPECT_EQ(schemaObject("nope"), fallback);
    EXPECT_EQ(schemaObject("{}"), QJsonObject());
    EXPECT_EQ(argumentsObject(""), QJsonObject());
    EXPECT_EQ(argumentsObject(R"({"query":"invoices"})"), (QJsonObject{{"query", "invoices"}}));
    EXPECT_NE(AgentMessage::assistant("t", {}, QString("a")), AgentMessage::assistant("t", {}, QString("b")));
    // Absent blocks and empty blocks are different values, so a comparison must not treat them as
    // one.
    EXPECT_NE(AgentMessage::assistant("t", {}, std::nullopt), AgentMessage::assistant("t", {}, QString()));

    Locked<QHash<QString, QString>> efforts;
    efforts.with([](auto &map) { map.insert("gpt-5", "low"); });
    EXPECT_EQ(efforts.value().value("gpt-5"), "low");
}

} // namespace
