// Nothing the user wrote or stored reaches the log.
#include "AITestSupport.h"
#include "FakeAIServer.h"
#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "ai/AnthropicAgent.h"
#include "ai/AnthropicClient.h"
#include "ai/ReplySuggestions.h"
#include "ai/FallbackAIClient.h"
#include "ai/OpenAICompatibleClient.h"
#include "mail/model/MailMessage.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;

namespace {

// Sends marked strings through the clients, an agent, the reply suggestions, the settings and the
// service, on paths that succeed and paths that fail, then searches all captured lines once at the
// end. The fake server hands out its answers in the order they were scripted, so each script call
// has to match the order of the requests.
TEST(AILogPrivacy, NoKeyPromptOrMailTextIsLogged)
{
    // Each kind of private text has its own unmistakable string, so a hit at the end tells which
    // kind got out.
    const QString key = "sk-SECRET-4242";
    const QString prompt = "PROMPT-confidential-instructions";
    const QString mail = "MAILTEXT-the-merger-closes-friday";
    const QString answer = "ANSWER-draft-reply";

    LogCapture log(LogCapture::Lines::all);
    // Debug lines have to be switched on before the first request, or the search would cover only
    // the lines that are logged by default.
    QLoggingCategory::setFilterRules("quillbox.*.debug=true");

    FakeAIServer server;
    const QByteArray piece = "{\"choices\":[{\"delta\":{\"content\":\"" + answer.toUtf8() + "\"}}]}";
    server.script(FakeAnswer::events({piece, "[DONE]"}));
    // The provider's error repeats the mail, so logging a server's message as it came would fail
    // the test.
    server.script(FakeAnswer::json(400, "{\"error\":{\"message\":\"bad request: " + mail.toUtf8() + "\"}}"));
    FakeAnswer cut = FakeAnswer::events({piece});
    cut.cut = true;
    server.script(cut);
    // Meant for the Anthropic client, which makes the fourth request; the three before it go to
    // the OpenAI client.
    server.script(FakeAnswer::events({"{\"type\":\"error\",\"error\":{\"message\":\"x\"}}"}));

    AIRequest request;
    request.system = prompt;
    request.messages = {{AIMessage::Role::user, mail}};
    const OpenAICompatibleClient openAI(key, "m", server.url("/v1").toString());
    EXPECT_EQ(readAll(openAI.stream(request)).text(), answer);
    EXPECT_TRUE(readAll(openAI.stream(request)).error);
    EXPECT_TRUE(readAll(openAI.stream(request)).error);
    EXPECT_TRUE(readAll(AnthropicClient(key, "m", "", server.url("/v1/messages").toString()).stream(request)).error);

    // An agent's turn that calls a tool over the mail.
    server.script(FakeAnswer::namedEvents(
        {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":"search","input":{}}})",
         "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"q\\\":\\\""
             + mail.toUtf8() + "\\\"}\"}}",
         R"({"type":"message_stop"})"}));
    AgentRequest turn;
    turn.system = prompt;
    turn.messages = {AgentMessage::user(mail)};
    const AnthropicAgent agent(key, "m", "", server.url("/v1/messages").toString());
    // The stream is passed as a parameter, not captured, because a coroutine keeps its parameters
    // in its own frame, while captures belong to the lambda object.
    const auto calls = runTask([](AgentStream s) -> QCoro::Task<QList<AgentToolCall>> {
        QList<AgentToolCall> found;
        while (auto event = co_await s.next())
            if (event->kind == AgentEvent::Kind::finished)
                found = event->calls;
        co_return found;
    }(agent.run(turn)));
    ASSERT_EQ(calls.size(), 1);
    // Proves that the mail did pass through the agent. Without this, its absence from the log
    // would say nothing.
    EXPECT_TRUE(calls[0].arguments.contains(mail));

    // Reply suggestions for the mail: one failure echoing it, one success.
    server.script(FakeAnswer::json(400, "{\"error\":{\"message\":\"cannot answer: " + mail.toUtf8() + "\"}}"));
    server.script(FakeAnswer::events({"{\"choices\":[{\"delta\":{\"content\":\"" + answer.toUtf8() + "\"}}]}", "[DONE]"}));
    MailMessageFields fields("MSGID-private", "acct");
    fields.body = mail;
    const MailMessage message(std::move(fields));
    ReplySuggestions suggestions;
    // Holds the client by reference, so openAI has to outlive both loads below.
    const ReplySuggestions::Streamer streamer = [&openAI](const AIRequest &r) { return openAI.stream(r); };
    runTask(suggestions.load(message, {}, prompt, streamer));
    // A failed load must not block the next one: the second call for the same message asks again
    // and ends as ready.
    EXPECT_EQ(suggestions.state(message.fields().id())->kind, ReplySuggestions::State::Kind::failed);
    runTask(suggestions.load(message, {}, prompt, streamer));
    EXPECT_EQ(suggestions.state(message.fields().id())->kind, ReplySuggestions::State::Kind::ready);

    // The key through the settings and a failed write of it.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    InMemorySecretStore secrets;
    auto settings = std::make_shared<AISettings>(defaults, secrets, true);
    runTask(settings->setAPIKey(key));
    // Writes of the key fail from here on, so the next call takes the failing path. Its value
    // contains the first key, so the one search for the key covers both.
    secrets.failWritesOf(SecretStore::aiKeyName());
    runTask(settings->setAPIKey(key + "2"));
    settings->setInstructions(prompt);
    AIService service(AIMode::proxyWithBYOK, settings, OnDeviceAI::platformDefault(), "");
    EXPECT_TRUE(readAll(service.stream(request)).error);

    // The filter rules hold for the whole process, so they are reset before other tests run.
    QLoggingCategory::setFilterRules(QString());
    const QString all = log.lines().join('\n');
    EXPECT_FALSE(all.isEmpty()); // the runs did log something
    for (const QString &secret : {key, prompt, mail, answer, QString("MSGID-private")})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString() << " in:\n" << all.toStdString();
}

} // namespace
