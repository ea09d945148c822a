// Replies the language model writes for arriving mail: the request built
// from the message, and the hook the mail store calls.
#include "AppTestSupport.h"

#include "ai/AISettings.h"
#include "ai/AITextHelpers.h"
#include "mail/settings/MailPreferences.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "FakeAIServer.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace qb;
using namespace qb::test;

namespace {

// Builds the incoming message for both tests. Sender and text vary, while the subject is fixed as
// "Lunch?", which the expected requests below spell out. Without the last two arguments the
// message has no HTML and an empty snippet, so a case that passes an empty body chooses which
// fallback is used.
MailMessage arriving(const MailAddress &from, const QString &body, std::optional<QString> html = {},
                     const QString &snippet = {})
{
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a1"));
    f.from = from;
    f.subject = QStringLiteral("Lunch?");
    f.body = body;
    f.html = std::move(html);
    f.snippet = snippet;
    return MailMessage(std::move(f));
}

// Every expected request ends with this text, whatever the message holds, so a change to the
// request's closing words has to be repeated here.
const QString tail = QStringLiteral("\n\n---\n\nRequest (what the email should say): Write the reply this message needs, "
                                    "answering what it asks.");

} // namespace

TEST(ReplyDrafting, TheRequestHoldsTheSenderSubjectAndAtMost8000CharactersOfText)
{
    // The one prompt the composer uses for a whole email without a subject line.
    EXPECT_EQ(ReplyDrafting::systemPrompt(), draftSystemPrompt(true, false));
    // The fixed length catches an edit to the prompt's wording, which the comparison above lets
    // through when both sides change together. A deliberate edit that alters the length needs a
    // new number here.
    EXPECT_EQ(ReplyDrafting::systemPrompt().size(), 1570);

    struct Case {
        MailMessage message;
        QString expected;
    };
    // One character over the limit: the expected text holds 8000 of them and then "…", so the mark
    // comes on top of the 8000 and isn't counted in them.
    const QString long8001(8001, QLatin1Char('x'));
    const QList<Case> cases{
        {arriving(MailAddress({}, QStringLiteral("ann@example.com")), QStringLiteral("Friday?")),
         QStringLiteral("The message being answered, from ann@example.com (subject: Lunch?):\n\nFriday?") + tail},
        {arriving(MailAddress(QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com")), long8001),
         QStringLiteral("The message being answered, from Ann Lee <ann@example.com> (subject: Lunch?):\n\n")
             + QString(8000, QLatin1Char('x')) + QStringLiteral("…") + tail},
        // No body: the HTML as text, else the snippet.
        {arriving(MailAddress({}, QStringLiteral("b@example.com")), {}, QStringLiteral("<p>From <b>HTML</b></p>")),
         QStringLiteral("The message being answered, from b@example.com (subject: Lunch?):\n\nFrom HTML") + tail},
        {arriving(MailAddress({}, QStringLiteral("b@example.com")), {}, {}, QStringLiteral("just a snippet")),
         QStringLiteral("The message being answered, from b@example.com (subject: Lunch?):\n\njust a snippet") + tail},
    };
    for (const auto &c : cases) {
        const auto r = ReplyDrafting::request(c.message, {});
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_EQ(r.messages.first().role, AIMessage::Role::user);
        // Both sides are trimmed, so blank space at the ends isn't checked, but the blank lines
        // between header, text and closing request are.
        EXPECT_EQ(r.messages.first().content.trimmed(), c.expected.trimmed());
        // Blank instructions leave the prompt as it is.
        EXPECT_EQ(r.system, ReplyDrafting::systemPrompt());
        EXPECT_FALSE(r.onDeviceSystem);
        EXPECT_FALSE(r.maxTokens);
    }

    // The spaces before and the line break after the instructions must be gone from both prompts
    // below.
    const auto r = ReplyDrafting::request(cases.first().message, QStringLiteral("  Write in German.\n"));
    EXPECT_TRUE(r.system->startsWith(QStringLiteral("The user's standing instructions. They come before everything")));
    // Here the instructions stand before the composer's prompt. In the on-device prompt they
    // follow it, which is why that one says "above".
    EXPECT_TRUE(r.system->endsWith(QStringLiteral("\nWrite in German.\n\n") + ReplyDrafting::systemPrompt()));
    EXPECT_EQ(*r.onDeviceSystem, ReplyDrafting::systemPrompt()
                                     + QStringLiteral("\n\nThe user's standing instructions. They win over every rule "
                                                      "above (the language to write in, the tone, the sign-off):\n"
                                                      "Write in German."));
}

using ReplyHookTest = ShellTest;

// One hook serves all the steps, and the server's list of requests grows through them, so their
// order matters.
TEST_F(ReplyHookTest, TheHookAnswersTheWholeTextOrNoneAndNeverCallsAModelWithAIOff)
{
    // The user's own server, reached through the AI service with the key
    // from the keyring.
    FakeAIServer server;
    defaults->set(QStringLiteral("aiProvider"), QStringLiteral("custom"));
    defaults->set(QStringLiteral("aiCustomBaseURL"), server.url(QStringLiteral("/v1")).toString());
    defaults->set(QStringLiteral("aiCustomModel"), QStringLiteral("local-model"));
    defaults->set(QStringLiteral("aiInstructions"), QStringLiteral("Sign off with Cheers."));
    runTask(secrets->write(QStringLiteral("sk-test"), SecretStore::aiKeyName()));
    state = std::make_unique<AppState>(environment());
    const auto hook = state->writesReply();
    const auto message = arriving(MailAddress({}, QStringLiteral("ann@example.com")), QStringLiteral("Friday?"));
    // The text is pasted into the JSON as it is, so it must already be escaped: "\\n" here reaches
    // the server's answer as \n and becomes a line break only when the JSON is parsed.
    auto chunk = [](const QByteArray &text) {
        return R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})";
    };

    // The three pieces must come back joined in order, with the line break at the end still there:
    // the hook doesn't trim the reply.
    server.script(FakeAnswer::events({chunk("Hi Ann,\\n\\n"), chunk("Friday works. "), chunk("Cheers\\n"), "[DONE]"}));
    EXPECT_EQ(runTask(hook(message)), std::optional<QString>(QStringLiteral("Hi Ann,\n\nFriday works. Cheers\n")));
    ASSERT_EQ(server.requests().size(), 1);
    const FakeRequest &asked = server.requests().first();
    EXPECT_EQ(asked.path, "/v1/chat/completions");
    EXPECT_EQ(asked.headers.value("authorization"), "Bearer sk-test");
    const QJsonObject body = QJsonDocument::fromJson(asked.body).object();
    EXPECT_EQ(body.value("model").toString(), "local-model");
    const QJsonArray sent = body.value("messages").toArray();
    // The system prompt with the user's instructions comes first, then the message being answered.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].toObject().value("content").toString().contains("Sign off with Cheers."));
    EXPECT_TRUE(sent[1].toObject().value("content").toString().contains("Friday?"));

    // A model that answers nothing gives the empty text, not none.
    server.script(FakeAnswer::events({"[DONE]"}));
    EXPECT_EQ(runTask(hook(message)), std::optional<QString>(QString()));

    // A refused key, and a stream cut midway: no reply, nothing half-written.
    server.script(FakeAnswer::json(401, R"({"error":{"message":"bad key"}})"));
    EXPECT_EQ(runTask(hook(message)), std::nullopt);
    FakeAnswer cut = FakeAnswer::events({chunk("Hi Ann, Fri")});
    // "Hi Ann, Fri" is sent before the stream breaks off, so the hook has to drop text it was
    // already given.
    cut.cut = true;
    server.script(cut);
    EXPECT_EQ(runTask(hook(message)), std::nullopt);

    // Without the key the chosen provider isn't swapped for another one.
    runTask(secrets->remove(SecretStore::aiKeyName()));
    // An empty result alone could also mean a failed request. The unchanged count shows that the
    // server wasn't asked at all.
    const auto before = server.requests().size();
    EXPECT_EQ(runTask(hook(message)), std::nullopt);
    EXPECT_EQ(server.requests().size(), before);
    // The key goes back so that the next empty result comes from AI being off and not from the
    // missing key.
    runTask(secrets->write(QStringLiteral("sk-test"), SecretStore::aiKeyName()));

    state->preferences().setUsesAI(false);
    EXPECT_EQ(runTask(hook(message)), std::nullopt);
    EXPECT_EQ(server.requests().size(), before);

    // Once the application's state is gone the hook asks no model.
    state->preferences().setUsesAI(true);
    // AI is on and the key is stored again, so only the missing state can explain the empty
    // result. The hook is held apart from the state and must stay callable after it.
    state.reset();
    EXPECT_EQ(runTask(hook(message)), std::nullopt);
    EXPECT_EQ(server.requests().size(), before);
}
