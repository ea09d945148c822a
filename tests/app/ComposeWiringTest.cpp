// The composers as the application wires them: the write box, Fix Grammar,
// Suggest Replies and the quick reply's AI all ask the app's one AI service
// (here the user's own server, faked on loopback); the send-later client;
// the way back to the assistant; and the feedback mail.
#include "app/AppFrameShell.h"
#include "AppTestSupport.h"

#include "FakeAIServer.h"
#include "ai/QuickReplyDraft.h"
#include "ai/assistant/QuillAISession.h"
#include "app/AppAssistant.h"
#include "ai/ReplySuggestions.h"
#include "app/AppCompose.h"
#include "app/StoreLink.h"
#include "contacts/ContactBook.h"
#include "mail/settings/MailPreferences.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/ComposeModel.h"
#include "mail/compose/LaterServer.h"
#include "mail/database/MailCache.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/Notices.h"
#include "mail/store/SendQueue.h"
#include "mail/store/TellPacer.h"
#include "app/mail/LibraryMail.h"
#include "ui/assistant/QuillAIViews.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindows.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/ToolButtons.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/quickreply/QuickReply.h"
#include "ui/window/ViewMakers.h"
#include "ui/kit/Toast.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageTable.h"
#include "mail/store/StoredMessages.h"
#include <QMenu>
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// The text is spliced into the JSON string as it stands, so a caller must pass it already escaped.
// In C++ a line break is therefore written "\\n", which leaves the two characters of a JSON escape
// here; a bare quote mark or line break would make the event invalid JSON.
QByteArray chunk(const QByteArray &text)
{
    return R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})";
}

// A whole streamed reply: one event that carries all of the text, then the "[DONE]" marker that
// ends the stream.
FakeAnswer answer(const QByteArray &text) { return FakeAnswer::events({chunk(text), "[DONE]"}); }

// What the model was told: the system prompt and the user's message.
std::pair<QString, QString> asked(const FakeRequest &request)
{
    // A body that isn't a JSON object with "messages" gives an empty array. Both strings then stay
    // empty, and the caller's text checks fail instead of the test crashing here.
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    QString system, user;
    for (const QJsonValue &m : messages) {
        // Whatever isn't "system" counts as the user's, and a later message overwrites an earlier
        // one of the same side. With a longer conversation, the second string is the last message
        // that isn't a system prompt.
        const QString role = m.toObject().value("role").toString();
        (role == u"system" ? system : user) = m.toObject().value("content").toString();
    }
    return {system, user};
}

MailMessage received(quint32 uid, const QString &from)
{
    MailMessageFields f(QStringLiteral("a/INBOX|%1").arg(uid), QStringLiteral("a"));
    f.folderID = QStringLiteral("a/INBOX");
    f.uid = uid;
    f.subject = QStringLiteral("Lunch on Friday");
    f.from = MailAddress(QStringLiteral("Ann Lee"), from);
    f.to = {MailAddress(QString(), QStringLiteral("a@example.com"))};
    f.date = Date::fromSecondsSince1970(1700000000 + uid * 60);
    f.messageID = QStringLiteral("<m%1@example.com>").arg(uid);
    f.body = QStringLiteral("Shall we have lunch on Friday?");
    return MailMessage(std::move(f));
}

// Builds an application state over prepared settings, a prepared mail cache and the fake AI
// server. A test calls makeAppState() first, because view() and the tests read the state it leaves
// in the fixture, and scripts the server's answers before the action that asks for them.
class ComposeWiringTest : public ShellTest {
protected:
    // Account "a" with two messages in its inbox: 1 from Ann, 2 from the
    // user's own address; AI through the fake server with a key and a
    // standing instruction.
    AppState &makeAppState(AppConfig config = {}, const QStringList &accountIDs = {QStringLiteral("a")})
    {
        // Accounts, mail, AI settings and the key are all put in place before the AppState is
        // constructed further down, so it starts as it would on a machine already set up.
        MailPreferences prefs(*defaults);
        QList<MailAccount> accounts;
        for (const QString &id : accountIDs)
            accounts.append(account(id));
        prefs.setMailAccounts(accounts);
        prefs.setHasCompletedOnboarding(true);
        const QString cacheRoot = QDir(root()).filePath(QStringLiteral("Mail"));
        {
            // The cache has its own scope so that it is closed before the application state opens
            // another on the same folder. Its writes go through a queue, and waitForQueue() makes
            // sure they are done by then. Folders and mail are written for account "a" alone,
            // whatever other accounts were asked for.
            MailCache cache(cacheRoot, false);
            cache.saveFolders(QStringLiteral("a"),
                              {MailFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), QStringLiteral("INBOX"),
                                          MailFolder::Role::inbox, QStringLiteral("INBOX"), QStringLiteral("/"))});
            MailCache::Folder inbox;
            inbox.uidValidity = 1;
            inbox.total = 2;
            // The second sender is the account's own address in other letter case, so a comparison
            // that minds case would take the user's own mail for received mail.
            inbox.messages = {received(1, QStringLiteral("ann@example.com")), received(2, QStringLiteral("A@Example.com"))};
            cache.saveListing(inbox, "a/INBOX", "a");
            cache.waitForQueue();
        }
        // The "custom" provider sends the requests to the base URL given here, which is the fake
        // server's. The model name and the key are made up; the key matters only because a test
        // looks for it in the request's authorization header.
        defaults->set(QStringLiteral("aiProvider"), QStringLiteral("custom"));
        defaults->set(QStringLiteral("aiCustomBaseURL"), server.url(QStringLiteral("/v1")).toString());
        defaults->set(QStringLiteral("aiCustomModel"), QStringLiteral("local-model"));
        defaults->set(QStringLiteral("aiInstructions"), QStringLiteral("Sign off with Cheers."));
        // runTask() waits for the write to finish, so the key is already stored when the state is
        // made.
        runTask(secrets->write(QStringLiteral("sk-test"), SecretStore::aiKeyName()));
        auto env = environment();
        env.config = std::move(config);
        // The folder path is captured by value, because the function is kept in the environment
        // and may run after this method's local variables are gone.
        env.makeMailCache = [cacheRoot] { return std::make_unique<MailCache>(cacheRoot, false); };
        state = std::make_unique<AppState>(std::move(env));
        // With no quiet window, the store's news of a change isn't held back, so the tests needn't
        // wait it out.
        state->mailStore().tells().setQuietWindow(0);
        // EXPECT is used because gtest's ASSERT macros can't return from a function that gives
        // back a value. A wait that runs out is recorded as a failure, but the test goes on. The
        // second wait is what lets tests dereference message "a/INBOX|1" without checking for it
        // first.
        EXPECT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
        EXPECT_TRUE(waitUntil([&] { return state->mailStore().message(QStringLiteral("a/INBOX|1")).has_value(); }));
        return *state;
    }

    // Makes an inline composer view with the tools the application gives its own. The view works
    // on the caller's model, so the model has to be declared before the view and outlive it.
    // makeAppState() must have run, as the tools, the library and the preferences all come from
    // the state.
    std::unique_ptr<ComposeView> view(ComposeModel *model)
    {
        ComposeView::Host host;
        host.isInline = true;
        host.tools = composeTools(state->services(), state->dictation());
        // Nothing surrounds the view here, so a request to close does nothing.
        host.close = [] {};
        auto v = std::make_unique<ComposeView>(model, LibraryMail(&state->mailStore()).composer, &state->preferences(), std::move(host));
        v->resize(760, 560);
        return v;
    }

    // A reply draft to the inbox message with this uid. The uid needn't exist: replyTo(9) names a
    // message the store doesn't hold, which one test uses on purpose. The recipient is Ann in each
    // case, even for the user's own message 2.
    static Draft replyTo(quint32 uid)
    {
        Draft d;
        d.kind = Draft::Kind::reply;
        d.accountID = QStringLiteral("a");
        d.to = {QStringLiteral("ann@example.com")};
        d.subject = QStringLiteral("Re: Lunch on Friday");
        d.inReplyTo = QStringLiteral("<m%1@example.com>").arg(uid);
        return d;
    }

    FakeAIServer server;
};

} // namespace

// Follows one AI service through two ways in. The write box must turn the answer into a subject
// and an editor call, and Fix Grammar must hand its answer back as a result or fail with an
// exception. At the end AI is switched off, and neither the button nor a request may remain.
TEST_F(ComposeWiringTest, TheWriteBoxAndFixGrammarAskTheAppsOneService)
{
    makeAppState();
    Draft fresh;
    fresh.accountID = QStringLiteral("a");
    ComposeModel model(fresh, false, true, composeTools(state->services(), state->dictation()).drafting);
    // No editor is attached to the model, so the spy catches what would go to one. Argument 0 is
    // the name of the call and argument 1 the list of its strings, the text being the first.
    QSignalSpy calls(&model, &ComposeModel::editorCall);
    ASSERT_TRUE(model.offersAIDrafting());

    // Once the JSON is decoded, the answer is a "Subject:" line, an empty line and the message.
    // The subject line becomes the draft's subject, "Friday lunch", and the rest goes to the
    // editor.
    server.script(answer("Subject: Friday lunch\\n\\nHi Ann, does Friday suit you?"));
    model.setAIInstruction(QStringLiteral("ask Ann about lunch"));
    model.draftWithAI(std::nullopt);
    // This relies on isDrafting() being true as soon as draftWithAI() returns. Otherwise the wait
    // would end at once and the checks below would look at a draft not yet written.
    ASSERT_TRUE(waitUntil([&] { return !model.isDrafting(); }, 10s));
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.draft().subject, u"Friday lunch");
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().at(0).toString(), u"replaceWritten");
    EXPECT_TRUE(calls.last().at(1).toStringList().value(0).contains(u"does Friday suit you?"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-test");
    const auto [system, user] = asked(server.requests()[0]);
    EXPECT_TRUE(system.contains(u"Sign off with Cheers."));
    EXPECT_TRUE(user.contains(u"ask Ann about lunch"));

    // Fix Grammar: shown while AI is on; the service's answer, or its reason.
    auto v = view(&model);
    auto *fix = v->findChild<ToolButton *>(QStringLiteral("composeFixGrammar"));
    ASSERT_TRUE(fix);
    // isHidden() tells whether the button itself was hidden. The view was never shown, so
    // isVisible() would be false either way and prove nothing.
    EXPECT_FALSE(fix->isHidden());
    server.script(answer("I have an apple."));
    EXPECT_EQ(runTask(v->fixGrammar(QStringLiteral("i has a apple"))), u"I have an apple.");
    EXPECT_TRUE(asked(server.requests().last()).second.contains(u"i has a apple"));
    // A refusal by the server has to reach the caller as an exception, not come back as corrected
    // text.
    server.script(FakeAnswer::json(401, R"({"error":{"message":"bad key"}})"));
    EXPECT_THROW(runTask(v->fixGrammar(QStringLiteral("i has a apple"))), std::exception);

    state->preferences().setUsesAI(false);
    EXPECT_TRUE(fix->isHidden());
    // The count is taken before the call so that the check after it proves the call failed without
    // asking the server. Hiding the button alone wouldn't show that.
    const auto before = server.requests().size();
    EXPECT_THROW(runTask(v->fixGrammar(QStringLiteral("i has a apple"))), std::exception);
    EXPECT_EQ(server.requests().size(), before);
}

// Checks first when suggestions are offered, then how they arrive, are shared between composers
// and reach the message. The view hands the chosen line to the model, and the spy on editorCall
// sees it there.
TEST_F(ComposeWiringTest, SuggestRepliesShowsForReceivedMailAndPutsTheChosenLineInTheMessage)
{
    makeAppState();
    ComposeModel own(replyTo(2), false, true);
    auto ownView = view(&own);
    // The answered message is found, so the missing offer on the next line comes from who sent it
    // and not from a failed lookup. The reply to uid 9 below covers the failed lookup.
    EXPECT_TRUE(ownView->repliedMessage().has_value());
    EXPECT_FALSE(ownView->offersSuggestions());   // the user's own mail, whatever the letter case
    ComposeModel unknown(replyTo(9), false, true);
    EXPECT_FALSE(view(&unknown)->offersSuggestions());

    ComposeModel model(replyTo(1), false, true);
    QSignalSpy calls(&model, &ComposeModel::editorCall);
    auto v = view(&model);
    v->show();
    auto *suggest = v->findChild<ToolButton *>(QStringLiteral("composeSuggest"));
    ASSERT_TRUE(suggest);
    EXPECT_FALSE(suggest->isHidden());
    auto *row = v->findChild<QWidget *>(QStringLiteral("composeSuggestions"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isHidden());

    // The numbered lines are to become two separate suggestions. The row must open on the click
    // itself, before the answer is there, which is why it is checked without a wait.
    server.script(answer("1. Friday works for me.\\n2. Sorry, I can't make it."));
    suggest->click();
    EXPECT_FALSE(row->isHidden());
    // The pills are looked up anew on each call, because they come into being only when the answer
    // arrives.
    const auto pills = [&] {
        QList<PillButton *> out;
        for (auto *b : row->findChildren<PillButton *>(QStringLiteral("suggestion")))
            out << b;
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return pills().size() == 2; }, 10s));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(asked(server.requests()[0]).second.contains(u"Shall we have lunch on Friday?"));

    // A second composer on the same message shows them without asking again.
    ComposeModel second(replyTo(1), false, true);
    auto secondView = view(&second);
    // There is no wait before the pills are counted: they have to be there at once, from the
    // answer the first composer got. The server's request count staying at 1 confirms it.
    secondView->setShowsSuggestions(true);
    EXPECT_EQ(secondView->findChild<QWidget *>(QStringLiteral("composeSuggestions"))
                  ->findChildren<PillButton *>(QStringLiteral("suggestion"))
                  .size(),
              2);
    EXPECT_EQ(server.requests().size(), 1);

    // The pill's tooltip carries the line that goes into the message. It is copied before the
    // click so that the check doesn't depend on the pill outliving it.
    const QString chosen = pills().first()->toolTip();
    pills().first()->click();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().at(0).toString(), u"replaceWritten");
    EXPECT_TRUE(calls.last().at(1).toStringList().value(0).contains(chosen));

    state->preferences().setSuggestsReplies(false);
    EXPECT_TRUE(suggest->isHidden());
}

// Drives the quick reply's model without its widget, using the library and hooks the application
// itself would give it. What reached the server is then compared with the request built directly
// by QuickReplyDraft.
TEST_F(ComposeWiringTest, TheQuickReplysAIDraftsThroughTheAppsService)
{
    makeAppState();
    const MailMessage message = *state->mailStore().message(QStringLiteral("a/INBOX|1"));
    QuickReplyModel model(LibraryMail(&state->mailStore()).quickReply, message, true, {}, state->quickReplyHooks());
    ASSERT_TRUE(model.hasAI());
    model.appear();
    // With AI switched on, the field's text is the instruction and not the reply. Here "say yes"
    // is what the model is asked to do, and the drafted answer then takes its place in the same
    // field.
    model.toggleAI();
    model.setText(QStringLiteral("say yes"));
    server.script(answer("Friday suits me, see you then."));
    model.draft();
    ASSERT_TRUE(waitUntil([&] { return !model.isDrafting(); }, 10s));
    EXPECT_EQ(model.text(), u"Friday suits me, see you then.");
    EXPECT_FALSE(model.failure());
    ASSERT_EQ(server.requests().size(), 1);
    // The expected request is built from the message as the store holds it now, so anything that
    // changed in it since the copy above was taken counts too. Both prompts are compared whole, so
    // any difference in wording or in the standing instruction fails.
    const AIRequest expected = QuickReplyDraft::request(*state->mailStore().message(message.id()), QStringLiteral("say yes"),
                                                        QStringLiteral("Sign off with Cheers."));
    const auto [system, user] = asked(server.requests()[0]);
    EXPECT_EQ(system, expected.system.value_or(QString()));
    EXPECT_EQ(user, expected.messages.value(0).content);
}

// The host name is trimmed before it is judged. Three spaces count as no site, while "
// quillbox.example " gives the same https base as the name without spaces.
TEST_F(ComposeWiringTest, TheSendLaterClientIsMadeOnlyWhenTheBuildNamesASite)
{
    struct Case {
        const char *siteHost;
        const char *base;   // empty: no client
    };
    const QList<Case> cases = {
        {"", ""},
        {"   ", ""},
        {"quillbox.example", "https://quillbox.example/"},
        {" quillbox.example ", "https://quillbox.example/"},
    };
    AppState &s = makeAppState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.siteHost);
        AppConfig config;
        config.siteHost = QString::fromUtf8(c.siteHost);
        AppState::Environment env = environment();
        env.config = config;
        // Each case gets a state of its own, since the site is part of the configuration a state
        // is made with. The state is declared before the client, so the client is let go first.
        AppState other(env);
        const std::shared_ptr<LaterServer> later = makeLaterServer(other.services());
        if (QByteArray(c.base).isEmpty()) {
            EXPECT_FALSE(later);
        } else {
            ASSERT_TRUE(later);
            EXPECT_EQ(later->base(), QUrl(QString::fromUtf8(c.base)));
        }
    }
    // The fixture's state was made with a default configuration, which names no site, so it has no
    // client either.
    EXPECT_FALSE(makeLaterServer(s.services()));
}

// Each application state's drafts name its own build, whatever another
// state in the process was made with.
TEST_F(ComposeWiringTest, EachStatesDraftsNameItsOwnBuild)
{
    AppConfig config;
    config.name = QStringLiteral("Quillbox");
    config.siteHost = QStringLiteral("quillbox.example");
    // makeAppState() takes the configuration by value, so the local one is still whole for the
    // comparison below. The second state is made while this one lives and before this one is
    // checked; an identity shared by the process would show up as "Other" here.
    AppState &s = makeAppState(config);
    AppState::Environment env = environment();
    env.config.name = QStringLiteral("Other");
    env.config.siteHost.clear();
    AppState other(env);
    EXPECT_EQ(s.mailStore().drafting().appIdentity(), (Compose::AppIdentity{config.name, config.siteHost}));
    EXPECT_EQ(Compose::sentWithHTML(s.mailStore().drafting().appIdentity()),
              QStringLiteral("<div>Sent with <a href=\"https://quillbox.example\">Quillbox</a></div>"));
    // Without a site there is nothing to link to, so the line carries the bare name.
    EXPECT_EQ(Compose::sentWithHTML(other.mailStore().drafting().appIdentity()), QStringLiteral("<div>Sent with Other</div>"));
}

// The composer's eye only where the build has the tracking service.
TEST_F(ComposeWiringTest, TheComposersTrackingEyeNeedsTheBuildsSite)
{
    makeAppState();
    // A host made only of spaces counts as none, as it does for the send-later client.
    for (const auto &[site, tracks] : {std::pair{"", false}, std::pair{"   ", false}, std::pair{"quillbox.example", true}}) {
        SCOPED_TRACE(site);
        AppConfig config;
        config.siteHost = QString::fromUtf8(site);
        AppState::Environment env = environment();
        env.config = config;
        AppState other(env);
        EXPECT_EQ(composeTools(other.services(), other.dictation()).tracks, tracks);
    }
}

TEST_F(ComposeWiringTest, TheInlineComposerLeadsBackToTheAssistantAndFeedbackOpensAMail)
{
    AppConfig config;
    config.version = QStringLiteral("1.2");
    config.supportEmail = QStringLiteral("support@quillbox.example");
    AppState &s = makeAppState(config);

    // The composer is opened by calling the function directly; another test goes through
    // openFeedback() and covers the choice of sender and the missing address.
    composeFeedback(s.services(), s);
    ASSERT_TRUE(s.composing());
    const Draft feedback = s.composing()->draft();
    EXPECT_EQ(feedback.to, QStringList{QStringLiteral("support@quillbox.example")});
    EXPECT_EQ(feedback.subject, u"Quillbox feedback");
    // Only the start of the body is compared: the feedback text followed at once by the name and
    // the version. What comes after that is left open.
    EXPECT_TRUE(feedback.body.startsWith(Compose::feedbackBody(QStringLiteral("Quillbox")) + QStringLiteral("Quillbox 1.2")));
    EXPECT_EQ(feedback.accountID, u"a");

    // The composer the assistant opened offers the way back; it hands the
    // draft back and closes.
    s.compose(replyTo(1), true);
    // This id belongs to no card of the assistant. The link alone is enough to bring the button,
    // and going back must still close the composer when no card is there to take the draft.
    s.setComposerFromQuillAI(QUuid::createUuid());
    // Made without a parent, so the test owns the host and must delete it, which the unique_ptr
    // does.
    std::unique_ptr<QWidget> host(makeInlineComposerHost(s, s.services(), s.libraryMail(), s.dictation(), nullptr));
    host->resize(760, 560);
    host->show();
    QApplication::processEvents();
    PillButton *back = nullptr;
    for (auto *b : host->findChildren<PillButton *>())
        if (b->text() == u"Back to QuillAI")
            back = b;
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisibleTo(host.get()));
    back->click();
    EXPECT_FALSE(s.composing());

    // Without the assistant's link there is no way back.
    s.setComposerFromQuillAI(std::nullopt);
    s.compose(replyTo(1), true);
    QApplication::processEvents();
    back = nullptr;
    // The same host now shows a new composer. A button that exists but is hidden counts as absent,
    // so visibility is part of the search here, while above it was a check of its own.
    for (auto *b : host->findChildren<PillButton *>())
        if (b->text() == u"Back to QuillAI" && b->isVisibleTo(host.get()))
            back = b;
    EXPECT_FALSE(back);
}

// The assistant's email card, as the app wires its panel: Edit opens its
// draft in the inline composer, which leads back to the card, and coming
// back hands the draft as it stands to the card and shows the assistant.
TEST_F(ComposeWiringTest, TheAssistantsEmailCardEditsInTheInlineComposerAndComesBack)
{
    AppState &s = makeAppState();
    // The first reply is a tool call streamed in pieces: the name with empty arguments, the
    // arguments under the same index, then the finish reason. The arguments are JSON inside a JSON
    // string, hence the doubled escapes. The session asks again after the tool call, and the
    // second script answers that, so the two must be queued in this order.
    server.script(FakeAnswer::events(
        {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function","function":{"name":"compose_email","arguments":""}}]}}]})",
         R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"to\":[\"ann@example.com\"],\"subject\":\"Lunch\",\"body\":\"Friday?\"}"}}]}}]})",
         R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"}));
    server.script(answer("Here it is."));
    QuillAISession *session = s.assistant().session();
    ASSERT_TRUE(session);
    std::unique_ptr<QWidget> panel(s.assistant().makePanel());
    auto *view = qobject_cast<QuillAIView *>(panel.get());
    ASSERT_TRUE(view);
    session->setInput(QStringLiteral("Ask Ann about lunch"));
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }, 10s));
    std::optional<QUuid> card;
    for (const auto &item : session->items())
        if (item.kind == QuillAISession::Kind::email)
            card = item.id;
    // The rest of the test needs the card's id. Items are found again through indexOf() with this
    // id and not by a remembered position, which could shift as the list grows.
    ASSERT_TRUE(card);
    QWidget *row = view->rowWidget(*card);
    ASSERT_TRUE(row);
    const auto buttons = row->findChildren<PillButton *>();
    const auto edit = std::find_if(buttons.begin(), buttons.end(), [](PillButton *b) { return b->text() == localized("Edit"); });
    ASSERT_NE(edit, buttons.end());
    (*edit)->click();
    ASSERT_TRUE(s.composing());
    EXPECT_EQ(s.composing()->draft().subject, u"Lunch");
    EXPECT_EQ(s.composing()->draft().to, QStringList{QStringLiteral("ann@example.com")});
    EXPECT_TRUE(s.composesForAssistant());

    // Changed in the composer, the draft goes back to its card.
    auto *model = s.composing()->findChild<ComposeModel *>();
    ASSERT_TRUE(model);
    Draft changed = model->draft();
    changed.subject = QStringLiteral("Lunch on Friday?");
    model->setDraft(changed);
    s.backToAssistant();
    EXPECT_FALSE(s.composing());
    const auto &email = session->items()[*session->indexOf(*card)].email;
    EXPECT_EQ(email.draft.subject, u"Lunch on Friday?");
    EXPECT_EQ(email.stage, QuillAISession::Email::Stage::ready);

    // Opened again and discarded there (the composer's Discard closes it unsaved): the card says so.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto again = row->findChildren<PillButton *>();
    const auto editAgain = std::find_if(again.begin(), again.end(), [](PillButton *b) {
        return b->isVisibleTo(b->window()) && b->text() == localized("Edit");
    });
    ASSERT_NE(editAgain, again.end());
    (*editAgain)->click();
    ASSERT_TRUE(s.composing());
    // While the composer holds the draft the card is in the editing stage. The close below, with
    // false for saving, must move it on to discarded and not back to ready.
    EXPECT_EQ(session->items()[*session->indexOf(*card)].email.stage, QuillAISession::Email::Stage::editing);
    s.closeInlineComposer(false);
    EXPECT_EQ(session->items()[*session->indexOf(*card)].email.stage, QuillAISession::Email::Stage::discarded);
    // Delivered again for the same reason: a label waiting to be deleted could still say "In the
    // composer" and fail the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList says;
    for (auto *l : row->findChildren<QLabel *>())
        says << l->text();
    EXPECT_TRUE(says.contains("Discarded in the composer")) << says.join('|').toStdString();
    EXPECT_FALSE(says.contains("In the composer")) << says.join('|').toStdString();
    // No main window shows the panel here: the assistant came back in its own.
    QWidget *window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("QuillAI"))
                window = w;
        return window != nullptr;
    }));
    // The window was opened by the application and not by the test, so it is closed here and
    // doesn't stay open into later tests.
    window->close();
}

TEST_F(ComposeWiringTest, SendAgainAndForwardAsOriginalOpenAComposerWithTheStoredMessage)
{
    AppState &s = makeAppState();
    // Both commands are run through the shell in the frame's context, which is where the
    // application's wiring is found.
    FrameShell &shell = *s.frame().context().shell;

    // The user's own message: the same recipients and subject, to send again.
    runTask(shell.sendAgain(QStringLiteral("a/INBOX|2")));
    ASSERT_TRUE(s.composing());
    const Draft again = s.composing()->draft();
    EXPECT_EQ(again.to, QStringList{QStringLiteral("a@example.com")});
    EXPECT_EQ(again.subject, u"Lunch on Friday");
    // Closed without saving, so the composer checked next can only be the one the second command
    // opened.
    s.closeInlineComposer(false);

    // A received message: its subject and text as they came, no recipients,
    // no threading.
    runTask(shell.forwardAsOriginal(QStringLiteral("a/INBOX|1")));
    ASSERT_TRUE(s.composing());
    const Draft original = s.composing()->draft();
    EXPECT_TRUE(original.to.isEmpty());
    EXPECT_EQ(original.subject, u"Lunch on Friday");
    EXPECT_TRUE(original.body.contains(u"Shall we have lunch on Friday?")) << original.body.toStdString();
    EXPECT_FALSE(original.inReplyTo);
}

// One draft is open in one composer, however it is opened again: the row
// menu's Continue Editing (wired to the app's composers), the selection, a
// window it was popped out to. The one holding it comes forward.
TEST_F(ComposeWiringTest, ADraftOpenedAgainBringsItsComposerForward)
{
    AppState &s = makeAppState();
    MailStore &store = s.mailStore();
    // setFolders() takes the complete list. Starting from the present folders keeps the inbox, and
    // Drafts is added to it.
    QList<MailFolder> folders = store.directory().folders();
    folders.append(MailFolder(QStringLiteral("a/Drafts"), QStringLiteral("a"), QStringLiteral("Drafts"),
                              MailFolder::Role::drafts, QStringLiteral("Drafts"), QStringLiteral("/")));
    store.directoryChanges().setFolders(folders);
    MailMessageFields f(QStringLiteral("a/Drafts|7"), QStringLiteral("a"));
    f.folderID = QStringLiteral("a/Drafts");
    f.uid = 7;
    f.subject = QStringLiteral("Plans");
    f.from = MailAddress(QString(), QStringLiteral("a@example.com"));
    f.to = {MailAddress(QString(), QStringLiteral("ann@example.com"))};
    f.date = Date::fromSecondsSince1970(1700000600);
    f.messageID = QStringLiteral("<d7@example.com>");
    f.body = QStringLiteral("The plans so far");
    // Marks the text as already here, so the draft can open with what is set above.
    f.isBodyLoaded = true;
    const MailMessage draft(std::move(f));
    store.changeMessages({}, [&](StoredMessages &t) { t.append(draft); });
    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Drafts")));

    FrameContext &context = s.frame().context();
    // The pane is made by the application's own view maker, not directly, since the row menu's
    // link to the composers is what is under test.
    std::unique_ptr<QWidget> list(context.views->make(FrameViews::Slot::list, Screen::mail, context, nullptr));
    auto *pane = qobject_cast<MessageListPane *>(list.get());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowModel()->rowCount() == 1; }));
    // Makes a fresh menu for row 0 and triggers the entry, or returns false if the menu lacks it.
    // The menu is deleted on return, so callers have to wait for whatever the action finishes
    // later.
    const auto continueEditing = [&] {
        std::unique_ptr<QMenu> menu(pane->table()->rowMenu(0, nullptr));
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Continue Editing")) {
                a->trigger();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(continueEditing());
    ASSERT_TRUE(waitUntil([&] { return s.composing() != nullptr; }));
    Composer *inlined = s.composing();
    EXPECT_EQ(inlined->draft().savedAs->uid, 7u);
    // Again: the same composer, nothing saved, no window.
    ASSERT_TRUE(continueEditing());
    // Nothing is expected to change, so there is no condition to wait for. Letting the posted
    // events run gives a second composer or a window the chance to appear before the checks.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(s.composing(), inlined);
    EXPECT_TRUE(s.composeWindows().isEmpty());

    // Popped out, then opened from the menu and from the selection: the window comes forward.
    s.popOutComposer();
    ASSERT_EQ(s.composeWindows().size(), 1);
    QWidget *window = s.composeWindows().first()->parent() ? qobject_cast<QWidget *>(s.composeWindows().first()->parent()) : nullptr;
    ASSERT_TRUE(window);
    // Hidden first so that coming forward can be seen: the window must turn visible again, while
    // the count of compose windows stays at 1.
    window->hide();
    ASSERT_TRUE(continueEditing());
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(s.composeWindows().size(), 1);
    EXPECT_FALSE(s.composing());
    window->hide();
    store.listState().setSelection({QStringLiteral("a/Drafts|7")});
    runTask(s.openDraft(QStringLiteral("a/Drafts|7")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(s.composeWindows().size(), 1);
    EXPECT_FALSE(s.composing());
    window->close();
}

// A quick reply kept at quit goes to Drafts; the listing that follows the
// save may not end before the program does. The next launch lists that
// Drafts folder, and the message's quick reply, open or opened later, offers
// the kept reply again ("Continue Reply").
TEST_F(ComposeWiringTest, AQuickReplyKeptAtQuitIsOfferedAgainAfterTheRestart)
{
    AppState &s = makeAppState();
    MailStore &store = s.mailStore();
    QList<MailFolder> folders = store.directory().folders();
    folders.append(MailFolder(QStringLiteral("a/Drafts"), QStringLiteral("a"), QStringLiteral("Drafts"), MailFolder::Role::drafts,
                              QStringLiteral("Drafts"), QStringLiteral("/")));
    store.directoryChanges().setFolders(folders);
    // Takes the place of account "a"'s server. It notes which folders are listed and returns the
    // pages put into it, and has none for Drafts until later in the test. It must be in place
    // before the reply is kept, since the save goes to this account.
    auto session = std::make_shared<FakeSession>();
    store.sessions().put(QStringLiteral("a"), session);
    const MailMessage message = *store.message(QStringLiteral("a/INBOX|1"));
    ASSERT_TRUE(s.viewMakers().underMessage);
    const auto draftRowOf = [](QWidget *reply) {
        for (QPushButton *b : reply->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Continue Reply"))
                return true;
        return false;
    };

    std::unique_ptr<QWidget> typed(s.viewMakers().underMessage(message, nullptr));
    auto *quick = qobject_cast<QuickReply *>(typed.get());
    ASSERT_TRUE(quick);
    quick->model()->appear();
    quick->model()->setText(QStringLiteral("Thursday works, see you then"));
    // Quitting is played in two steps: keepQuickReplies() takes what was typed and names the
    // messages concerned, then quickRepliesKept() is waited on until the saves are through. The
    // setting checked next is the note for the next launch of which Drafts folder to list.
    const QStringList kept = s.keepQuickReplies();
    ASSERT_EQ(kept, QStringList{QStringLiteral("a/INBOX|1")});
    runTask(s.quickRepliesKept(kept));
    EXPECT_EQ(defaults->object(QString::fromLatin1(AppState::quickReplyDraftsKey)), QVariant(QVariantList{QStringLiteral("a/Drafts")}));
    // The save's own listing came back before the copy showed (the program
    // ended meanwhile): the store holds no reply draft.
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.contains(QStringLiteral("Drafts")); }, 10s));
    // Opened before the copy is known and kept open on purpose. It shows later that a reply
    // already on screen picks up the draft, while the one made at the end covers opening
    // afterwards.
    std::unique_ptr<QWidget> opened(s.viewMakers().underMessage(message, nullptr));
    QApplication::processEvents();
    ASSERT_FALSE(draftRowOf(opened.get()));

    // The next launch: the Drafts folder now lists the kept reply.
    RemoteMessage copy = makeRemote(7, QStringLiteral("Re: Lunch on Friday"), QStringLiteral("a@example.com"));
    copy.isUnread = false;
    copy.inReplyTo = QStringLiteral("<m1@example.com>");
    FolderPage page;
    page.messages = {copy};
    page.total = 1;
    page.uidValidity = 1;
    session->pages.insert(QStringLiteral("Drafts"), {page});
    // Stands for the next launch within the same process: the state is the same one, and only the
    // listing the start would do is run.
    runTask(s.listKeptReplyDrafts());
    EXPECT_TRUE(waitUntil([&] { return draftRowOf(opened.get()); }, 10s)) << "the open message offers the kept reply";
    std::unique_ptr<QWidget> again(s.viewMakers().underMessage(message, nullptr));
    EXPECT_TRUE(waitUntil([&] { return draftRowOf(again.get()); }, 10s));
    // The note is removed once the folder has been listed, so a later start doesn't list it again
    // for this reply.
    EXPECT_FALSE(defaults->object(QString::fromLatin1(AppState::quickReplyDraftsKey)).isValid()) << "listed once";
}

// A draft whose composer the last run ended under (typed, then killed) opens
// again in a compose window at the start, kept on this device.
TEST_F(ComposeWiringTest, ADraftTypedWhenTheLastRunEndedOpensAgainAtTheStart)
{
    {
        // Written to the same "Mail" folder that makeAppState() uses, and before it is called, so
        // that the state finds the row when it starts. The scope closes this cache before the next
        // one opens.
        MailCache cache(QDir(root()).filePath(QStringLiteral("Mail")), false);
        Draft typed;
        typed.accountID = QStringLiteral("a");
        typed.to = {QStringLiteral("carol@example.com")};
        typed.subject = QStringLiteral("Half written");
        typed.body = QStringLiteral("Words typed before the end");
        const KeptDraft row(QUuid::createUuid(), typed, Date::now());
        // The kind "typed" marks a draft that was still in its composer, and that is what has it
        // reopened.
        ASSERT_TRUE(cache.saveLaterBlocking(row, MailCache::LaterKind::typed, row.rowID()));
        cache.waitForQueue();
    }
    AppState &s = makeAppState();
    ASSERT_EQ(s.mailStore().deviceDrafts().drafts().size(), 1);
    runTask(s.reopenInterruptedDrafts());
    const QList<Composer *> windows = s.composeWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()->draft().body, u"Words typed before the end");
    EXPECT_EQ(windows.first()->draft().subject, u"Half written");
    EXPECT_TRUE(s.mailStore().deviceDrafts().interrupted().isEmpty()) << "opened once";
}

// Sends a quick reply with a long time to undo, then takes it back the way the main window does.
// The notice, the send queue and the model's field must all agree afterwards.
TEST_F(ComposeWiringTest, TheToastsUndoTakesBackAQuickReplyWaitingToGo)
{
    AppState &s = makeAppState();
    // Thirty seconds is longer than the ten-second wait below allows, so the reply is still
    // waiting to go when it is taken back.
    s.preferences().setUndoSendSeconds(30);
    const MailMessage message = *s.mailStore().message(QStringLiteral("a/INBOX|1"));
    QuickReplyModel model(LibraryMail(&s.mailStore()).quickReply, message, true, {}, s.quickReplyHooks());
    model.appear();
    model.setText(QStringLiteral("See you Friday."));
    model.send();
    ASSERT_TRUE(waitUntil([&] { return s.mailStore().sendQueue().pending().size() == 1; }, 10s));
    ASSERT_TRUE(s.mailStore().notices().notice());
    EXPECT_EQ(s.mailStore().notices().notice()->actionTitle, std::optional<QString>(QStringLiteral("Undo")));

    // The window's toast takes it back through the store the app handed the frame.
    MainWindowView root(s.frame().context());
    ASSERT_TRUE(root.toast() && root.toast()->notice());
    root.runNoticeAction();
    EXPECT_TRUE(s.mailStore().sendQueue().pending().isEmpty());
    // The reply is back in its field, nothing went.
    EXPECT_TRUE(waitUntil([&] { return model.text() == u"See you Friday."; }));
    // Returns false because the only waiting message has been taken back, so a second undo has
    // nothing to act on.
    EXPECT_FALSE(s.mailStore().sendQueue().undoLast());
}

// Send Feedback… writes to the build's support address from an account of
// the user's; a build without the address says it isn't available rather
// than open a mail to nobody.
TEST_F(ComposeWiringTest, FeedbackGoesFromAnAccountToTheSupportAddressOrIsNotOffered)
{
    {
        AppConfig config;
        config.supportEmail = QStringLiteral("support@quillbox.example");
        // Two accounts and no default one: the mail still has a sender.
        AppState &s = makeAppState(config, {QStringLiteral("a"), QStringLiteral("b")});
        s.openFeedback();
        ASSERT_TRUE(s.composing());
        EXPECT_EQ(s.composing()->draft().to, QStringList{QStringLiteral("support@quillbox.example")});
        EXPECT_EQ(s.composing()->draft().accountID, u"a");
        s.closeInlineComposer(false);
    }
    // The old state goes before makeAppState() writes the cache and settings again. Left to the
    // assignment inside it, the old one would live until the new one was built, with both on the
    // same folder.
    state.reset();
    AppState &s = makeAppState(AppConfig{});
    s.openFeedback();
    EXPECT_FALSE(s.composing());
    ASSERT_TRUE(s.mailStore().notices().notice());
    EXPECT_EQ(s.mailStore().notices().notice()->text, u"Sending feedback isn't available yet");
}

// The composers the app makes, inline and in a window of their own, and the
// quick reply complete recipients from the one contact book: a composer the
// book never reached would offer nothing, and say nothing of it.
TEST_F(ComposeWiringTest, EveryComposerCompletesRecipientsFromTheContactBook)
{
    AppState &s = makeAppState();
    ContactBook &book = s.contacts();
    // Both halves are needed: the book may not be indexing simply because it hasn't begun, and Ann
    // may be known before the indexing is over.
    ASSERT_TRUE(waitUntil([&] { return !book.isIndexing() && book.contact(QStringLiteral("ann@example.com")); }, 20s));
    // Types "ann" in the To field, reads the matches and clears the field so nothing is left in
    // the draft. A missing view or field gives false, which the caller reports as a plain failure.
    const auto offersAnn = [](ComposeView *view) {
        RecipientField *to = view ? view->toField() : nullptr;
        if (!to)
            return false;
        to->textField()->setText(QStringLiteral("ann"));
        const bool offered = to->matches().join(u' ').contains(QStringLiteral("ann@example.com"));
        to->textField()->clear();
        return offered;
    };
    Draft draft;
    draft.accountID = QStringLiteral("a");

    s.compose(draft, true);
    ASSERT_TRUE(s.composing());
    std::unique_ptr<QWidget> host(makeInlineComposerHost(s, s.services(), s.libraryMail(), s.dictation(), nullptr));
    host->resize(760, 560);
    host->show();
    QApplication::processEvents();
    EXPECT_TRUE(offersAnn(host->findChild<ComposeView *>())) << "inline";

    // From here the same compose() call opens a window, which is looked for among the
    // application's top-level widgets because the call itself doesn't hand it over.
    s.preferences().setComposesInWindow(true);
    s.compose(draft, true);
    ComposeWindow *window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *made = qobject_cast<ComposeWindow *>(w))
                window = made;
        return window != nullptr;
    }));
    EXPECT_TRUE(offersAnn(window->view())) << "in a window";

    // Checked first because the hook is called on the next line, and one that was never set can't
    // be called.
    ASSERT_TRUE(s.quickReplyHooks().suggestions);
    EXPECT_TRUE(s.quickReplyHooks().suggestions(QStringLiteral("ann")).join(u' ').contains(QStringLiteral("ann@example.com")))
        << "the quick reply";
}
