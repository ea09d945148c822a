// The composer's AI write box against a model server, reached through the
// AI service as the composer reaches it: the request it sends, the answer
// read into the draft, failures and stopping.
#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "ai/compose/ComposeAIWriting.h"
#include "mail/compose/ComposeModel.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "FakeAIServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;

namespace {

// The text is pasted into the JSON as it stands, so callers must escape it: \\n in a C++ literal
// arrives here as \n, which JSON reads as a line break.
QByteArray textChunk(const QByteArray &text) { return R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})"; }

class ComposeAIWritingTest : public ::testing::Test {
protected:
    // The key is stored before loadKeyState() so that it is found. The server already listens when
    // its address is put in the settings, because the members are built before this body runs.
    ComposeAIWritingTest()
    {
        // The user's own server, with its key in the keyring.
        runTask(secrets.write("sk-compose", SecretStore::aiKeyName()));
        settings = std::make_shared<AISettings>(defaults, secrets, true);
        runTask(settings->loadKeyState());
        settings->setProvider(AIProvider::custom);
        settings->setCustomBaseURL(server.url("/v1").toString());
        settings->setCustomModel("model");
        service = std::make_unique<AIService>(AIMode::proxyWithBYOK, settings, OnDeviceAI::platformDefault(), "");
    }
    Draft draft(const QString &subject, const QStringList &to, const QString &body)
    {
        Draft d;
        d.subject = subject;
        d.to = to;
        d.body = body;
        return d;
    }
    // Can be called again in one test to start over with another draft. The standing instructions
    // are read through a callback, so a test may set them after this call.
    void open(Draft d)
    {
        model = std::make_unique<ComposeModel>(std::move(d), true, false);
        writing = std::make_unique<ComposeAIWriting>(
            model.get(), [this](const AIRequest &r) { return service->stream(r); }, [this] { return standing; });
    }
    QJsonObject sentBody(qsizetype i = 0) const { return QJsonDocument::fromJson(server.requests().at(i).body).object(); }

    // The order of the members matters: the defaults need the folder's path, and destruction runs
    // from the bottom up, so the writer goes before the model it points to, and the service and
    // settings before the stores.
    FakeAIServer server;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    InMemorySecretStore secrets;
    std::shared_ptr<AISettings> settings;
    std::unique_ptr<AIService> service;
    QString standing;
    std::unique_ptr<ComposeModel> model;
    std::unique_ptr<ComposeAIWriting> writing;
    QStringList written;
    // Each call adds an entry, so a test sees how often the editor was written to as well as the
    // text.
    std::function<void(const QString &)> intoEditor = [this](const QString &body) { written.append(body); };
};

TEST_F(ComposeAIWritingTest, TheRequestCarriesTheDraftTheInstructionAndTheSubjectRule)
{
    struct Case {
        Draft draft;
        QString standing;
        QString userText;
        bool asksForSubject;
    };
    // A body of nothing but white space counts as no draft, so the first case sends the request
    // line alone. In the second, the quoted mail goes along, and the subject already there means
    // none is asked for.
    const QList<Case> cases{
        {draft("", {}, "\n  \n"), "", "Request (what the email should say): say yes", true},
        {draft(" Lunch ", {}, "Hi,\n\n> Are you free?"), "Sign off with Cheers.",
         "The draft so far, which may quote the message being answered:\n\nHi,\n\n> Are you free?\n\n---\n\n"
         "Request (what the email should say): say yes",
         false},
    };
    for (const Case &c : cases) {
        const AIRequest r = ComposeAIWriting::request(c.draft, "say yes", c.standing);
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_EQ(r.messages[0].content, c.userText);
        EXPECT_EQ(r.system->contains("\"Subject: \""), c.asksForSubject);
        EXPECT_EQ(r.system->startsWith("The user's standing instructions."), !c.standing.isEmpty());
        // In these cases a separate system text for the on-device model goes along only when there
        // are standing instructions.
        EXPECT_EQ(r.onDeviceSystem.has_value(), !c.standing.isEmpty());
        EXPECT_FALSE(r.maxTokens);
    }
    // Asking in one language for mail in another keeps the on-device model out.
    EXPECT_FALSE(ComposeAIWriting::request(draft("", {}, ""), "write it in German", "").suitsOnDevice);
}

TEST_F(ComposeAIWritingTest, TheWholeAnswerFillsAnEmptySubjectAndToAndReplacesTheText)
{
    open(draft("", {}, ""));
    standing = "Be brief.";
    QSignalSpy changes(writing.get(), &ComposeAIWriting::changed);
    writing->setInstruction("  ask Bob to lunch on Friday\n");
    // The first piece ends inside the word "Subject", so the header lines can be read correctly
    // only after the pieces are joined.
    server.script(FakeAnswer::events({textChunk("To: bob@example.com\\nSubj"), textChunk("ect: Lunch on Friday\\n\\nHi Bob,\\n\\n"),
                                      textChunk("Lunch on Friday?\\n\\nCheers"), "[DONE]"},
                                     20));
    ASSERT_TRUE(writing->draft(intoEditor));
    // draft() returns while the answer is still to come; it is read as the event loop runs inside
    // waitUntil().
    EXPECT_TRUE(writing->isDrafting());
    // One draft at a time.
    EXPECT_FALSE(writing->draft(intoEditor));
    ASSERT_TRUE(waitUntil([&] { return !writing->isDrafting(); }));

    // The To and Subject lines and the blank line after them are taken off, and the text reaches
    // the editor in one write although it came in three pieces.
    EXPECT_EQ(written, QStringList{"Hi Bob,\n\nLunch on Friday?\n\nCheers"});
    EXPECT_EQ(model->draft().subject, "Lunch on Friday");
    EXPECT_EQ(model->draft().to, QStringList{"bob@example.com"});
    // Success clears the instruction; a failure or a stop keeps it, as the tests below check.
    EXPECT_EQ(writing->instruction(), "");
    EXPECT_FALSE(model->error());
    EXPECT_GE(changes.count(), 2);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-compose");
    EXPECT_EQ(sentBody().value("model").toString(), "model");
    const QJsonArray messages = sentBody().value("messages").toArray();
    EXPECT_TRUE(messages[0].toObject().value("content").toString().contains("Be brief."));
    // The instruction is sent without its outer white space, and the empty draft adds no section
    // before it.
    EXPECT_EQ(messages[1].toObject().value("content").toString(),
              "Request (what the email should say): ask Bob to lunch on Friday");

    // A subject and recipients of the user's own stay.
    open(draft("Plans", {"ann@example.com"}, "Hi Ann,"));
    written.clear();
    writing->setInstruction("say Friday");
    server.script(FakeAnswer::events({textChunk("To: bob@example.com\\nSubject: Other\\n\\nFriday it is."), "[DONE]"}));
    ASSERT_TRUE(writing->draft(intoEditor));
    ASSERT_TRUE(waitUntil([&] { return !writing->isDrafting(); }));
    EXPECT_EQ(model->draft().subject, "Plans");
    EXPECT_EQ(model->draft().to, QStringList{"ann@example.com"});
    // The header lines are taken off the text even when their values are not used.
    EXPECT_EQ(written, QStringList{"Friday it is."});
}

TEST_F(ComposeAIWritingTest, AFailureKeepsTheInstructionAndABlankOneAsksNothing)
{
    open(draft("", {}, "Hello"));
    writing->setInstruction(" \n ");
    // An instruction of white space alone is turned down before any request is made.
    EXPECT_FALSE(writing->draft(intoEditor));
    EXPECT_TRUE(server.requests().isEmpty());

    writing->setInstruction("decline politely");
    server.script(FakeAnswer::json(401, R"({"error":{"message":"bad key"}})"));
    ASSERT_TRUE(writing->draft(intoEditor));
    ASSERT_TRUE(waitUntil([&] { return !writing->isDrafting(); }));
    EXPECT_EQ(model->error(), std::optional<QString>("Couldn't draft the email: The API key was rejected. Check it in Settings."));
    // The instruction stays so that the user can try again without typing it anew.
    EXPECT_EQ(writing->instruction(), "decline politely");
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(model->draft().body, "Hello");

    // A stream cut midway changes nothing of the draft either.
    FakeAnswer cut = FakeAnswer::events({textChunk("Subject: Sorry\\n\\nI can")});
    // The server now promises more bytes than it sends, so the close reads as a broken transfer
    // and not as the end of the answer.
    cut.cut = true;
    server.script(cut);
    ASSERT_TRUE(writing->draft(intoEditor));
    ASSERT_TRUE(waitUntil([&] { return !writing->isDrafting(); }));
    EXPECT_TRUE(model->error()->startsWith("Couldn't draft the email: Couldn't reach the AI service."));
    // The piece that came held a complete Subject line, yet it is not applied, because the draft
    // changes only once the whole answer is in.
    EXPECT_EQ(model->draft().subject, "");
    EXPECT_TRUE(written.isEmpty());

    // With the key gone from the keyring, the draft says so and goes nowhere.
    runTask(secrets.remove(SecretStore::aiKeyName()));
    const auto asked = server.requests().size();
    // Drafting still starts: the missing key shows up as an error on the model, not as a false
    // result here.
    ASSERT_TRUE(writing->draft(intoEditor));
    ASSERT_TRUE(waitUntil([&] { return !writing->isDrafting(); }));
    EXPECT_EQ(model->error(), "Couldn't draft the email: " + AIError::noKeyStored().description());
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(ComposeAIWritingTest, StoppingEndsTheTransferAndChangesNothing)
{
    open(draft("", {}, ""));
    writing->setInstruction("thank them");
    // The pauses of 300 ms leave the answer unfinished when stop() is called.
    FakeAnswer slow = FakeAnswer::events({textChunk("Subject: Thanks\\n\\n"), textChunk("Thank you"), "[DONE]"}, 300);
    server.script(slow);
    ASSERT_TRUE(writing->draft(intoEditor));
    // Stopping any earlier could come before the server has the request, and then there might be
    // no open transfer to see closed.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    writing->stop();
    EXPECT_FALSE(writing->isDrafting());
    // The server saw the connection close: what the transfer handed over
    // before that is already queued here, and nothing comes after it.
    ASSERT_TRUE(waitUntil([&] { return server.hangUps() == 1; }));
    // Delivers whatever is still queued, so that a late piece would show in the checks below.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(model->draft().subject, "");
    EXPECT_EQ(writing->instruction(), "thank them");
    // Stopping is the user's own choice and is not reported as a failure.
    EXPECT_FALSE(model->error());
}

} // namespace
