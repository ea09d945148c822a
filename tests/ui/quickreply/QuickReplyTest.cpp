// The reply field under a message over a real store that sends to the test
// SMTP server: the send check before queueing, undo, held replies, the
// reply-all choice, attaching, the AI draft and Fix Grammar through a
// scripted model, focus, and the widgets' own rules.

#include "SendingFixture.h"

#include "core/AppearanceController.h"
#include "mail/text/ComposeHTML.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Palette.h"
#include "ui/kit/GhostButton.h"
#include "ui/kit/GrowingTextFormatting.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/PauseTimer.h"
#include "ui/quickreply/QuickReply.h"
#include "app/mail/LibraryMail.h"
#include "ui/kit/SmallIndicators.h"
#include "ai/ReplySuggestions.h"
#include "platform/base/RequiredService.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreTuning.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A model that answers with the given pieces, or fails, once per request.
struct ScriptedAI {
    // Read when the answer is given. With holds set that is the call to release, so a test can
    // still change the pieces after the request was made.
    QStringList pieces;
    // Sent after the pieces, in place of the normal end. release doesn't look at it, so a held
    // answer ends well whatever stands here.
    std::optional<AIError> error;
    // Grows before the answer is sent or held back, so its size tells whether a request was made
    // at all.
    QList<AIRequest> asked;
    // Set: the answer waits until the test lets it go.
    bool holds = false;
    // Holds one request at a time: a second one while holds is set would replace the first, whose
    // answer could then no longer be let go.
    std::optional<AIStreamSink> held;

    // The returned function points back to this object, so the object must outlive the models that
    // use it. The fixture keeps it as a member for that reason.
    std::function<AIStream(const AIRequest &)> hook()
    {
        return [this](const AIRequest &r) {
            asked.append(r);
            auto [stream, sink] = AIStream::create();
            if (holds) {
                held = sink;
                // stream is a name from a structured binding, which a return doesn't move by
                // itself, so the move has to be written out.
                return std::move(stream);
            }
            for (const QString &p : pieces)
                sink.yield(p);
            if (error)
                sink.fail(*error);
            else
                sink.finish();
            return std::move(stream);
        };
    }
    // Does nothing when no request is held. The sink is dropped at the end, so a second call can't
    // finish the same stream twice.
    void release()
    {
        if (!held)
            return;
        for (const QString &p : pieces)
            held->yield(p);
        held->finish();
        held.reset();
    }
};

// Runs what the last steps queued (posted calls, layouts, deferred
// deletes) until nothing more is queued; nothing here waits for time.
void runQueued()
{
    // Handling one event may queue the next, such as a layout that a posted call asks for, so the
    // three steps are repeated for a fixed number of rounds.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        // processEvents doesn't carry out a deleteLater asked for at this same level of the event
        // loop, so these deletions are sent by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// replyStore comes first in a test, since it makes the store that the rest reads. model then gives
// the logic alone with short pauses, and shown gives the whole widget in a window. Both answer AI
// requests from the member ai.
class QuickReplyTest : public SendingTest {
protected:
    // Replies kept when a field goes are saved in the background, and a
    // send still talks to its server after the server has the message: let
    // them finish before the store goes.
    void TearDown() override
    {
        // The store is null when a test ended before making one, and then there is nothing to wait
        // for.
        if (store) {
            EXPECT_TRUE(waitUntil([&] {
                return !store->heldReplies().isKeeping(message.id()) && !store->heldReplies().isKeeping(group.id())
                    && nothingToSend();
            }, 10s));
        }
        // Deletions still queued run here, while the store that the deleted objects may use
        // exists.
        runQueued();
        SendingTest::TearDown();
    }

    // Hooks with the test's own suggested replies, as the application
    // hands its own.
    QuickReplyHooks testHooks() const
    {
        // No stream is set, so a model made from these hooks alone has no AI to ask; a test that
        // needs one adds ai.hook().
        QuickReplyHooks hooks;
        hooks.replySuggestions = suggestions;
        return hooks;
    }
    // With the default delay of zero a sent reply goes out at once. A test of undo passes a longer
    // one, so that the reply is still waiting when it is called back.
    MailStore &replyStore(std::chrono::milliseconds undoDelay = 0ms)
    {
        MailStore &s = sendingStore(false);
        // The tuning is copied, changed in one value and set again, so the other values of the
        // sending store stay as they were.
        StoreTuning tuning = s.tuning();
        tuning.undoSendDelay = undoDelay;
        s.setTuning(tuning);
        put({message, group});
        return s;
    }
    std::unique_ptr<QuickReplyModel> model(const MailMessage &m, bool suggests = true)
    {
        QuickReplyHooks hooks = testHooks();
        hooks.stream = ai.hook();
        auto out = std::make_unique<QuickReplyModel>(LibraryMail(store.get()).quickReply, m, suggests, QList<MailMessage>{}, hooks);
        // Both pauses are shortened before appear, so a test that waits on real time waits for
        // milliseconds.
        out->blurCheck = 30ms;
        out->fixedPause = 10ms;
        // appear is the step that brings back a reply kept for this message; a model made without
        // it starts with an empty field.
        out->appear();
        return out;
    }
    // The quick reply for `m` with the scripted model, shown at the foot of
    // `window`.
    QuickReply *shown(QWidget &window, const MailMessage &m, QSize size = {640, 300})
    {
        QuickReplyHooks hooks = testHooks();
        hooks.stream = ai.hook();
        // The layout becomes the window's own, and a widget takes one layout, so this can be
        // called once for a window.
        auto *layout = new QVBoxLayout(&window);
        layout->addStretch(1);
        auto *reply = new QuickReply(new QuickReplyModel(LibraryMail(store.get()).quickReply, m, true, {}, hooks), &window);
        layout->addWidget(reply);
        window.resize(size);
        window.show();
        // Keyboard focus goes to a widget in the active window; without this a setFocus in a test
        // would give the field no focus.
        QApplication::setActiveWindow(&window);
        return reply;
    }
    const std::shared_ptr<ReplySuggestions> suggestions = std::make_shared<ReplySuggestions>();
    static void waitSent(QuickReplyModel &m)
    {
        ASSERT_TRUE(waitUntil([&] { return !m.isSending(); }, 10s));
    }
    // Nothing waits to go out or is going: what the server has is all it gets.
    bool nothingToSend() const { return store->sendQueue().pending().isEmpty() && store->sendQueue().going().isEmpty(); }
    // The reply's keeping, started as the field went, has finished.
    void keepingDone(const MailMessage &m)
    {
        // The keeping starts through queued work, so that runs first. Asked too early, isKeeping
        // would be false because nothing had begun.
        runQueued();
        ASSERT_TRUE(waitUntil([&] { return !store->heldReplies().isKeeping(m.id()); }, 10s));
    }

    // Has one recipient and no Cc, so there is nobody but the sender to answer and reply-all isn't
    // offered.
    const MailMessage message = makeMessage("a/INBOX", 3, "a", 0, [](MailMessageFields &f) {
        f.from = MailAddress("Bob", "bob@example.com");
        f.to = {MailAddress("Ann", "ann@example.com")};
        f.subject = "Trip";
        f.body = "Where shall we go?";
        f.isBodyLoaded = true;
        f.messageID = "<trip@example.com>";
    });
    // The Cc to Carl is what makes reply-all possible here. It is also the second message, used
    // where a reply must not land in the wrong field.
    const MailMessage group = makeMessage("a/INBOX", 4, "a", 0, [](MailMessageFields &f) {
        f.from = MailAddress("Bob", "bob@example.com");
        f.to = {MailAddress("Ann", "ann@example.com")};
        f.cc = {MailAddress("", "carl@example.com")};
        f.subject = "Team";
        f.body = "Lunch?";
        f.isBodyLoaded = true;
    });
    ScriptedAI ai;
};

} // namespace

// A quick reply that suggests replies is made only with the application's
// suggested replies; one that doesn't needs none.
TEST_F(QuickReplyTest, AQuickReplyThatSuggestsIsMadeOnlyWithTheAppsSuggestedReplies)
{
    replyStore();
    // The hooks are empty, so the missing suggestions are noticed as the model is made and not
    // when they are first asked for.
    EXPECT_THROW(QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, {}), MissingService);
    EXPECT_NO_THROW(QuickReplyModel(LibraryMail(store.get()).quickReply, message, false, {}, {}));
    QuickReplyModel suggesting(LibraryMail(store.get()).quickReply, message, true, {}, testHooks());
    // Compares addresses: the model must use the application's object itself, as a copy would have
    // its own state.
    EXPECT_EQ(&suggesting.replySuggestions(), suggestions.get());
}

TEST_F(QuickReplyTest, ChecksTheReplyBeforeQueueingAndKeepsItWhenItCannotGo)
{
    replyStore();
    struct Case {
        const char *name;
        QStringList to;
        const char *failureHas;
    };
    const QList<Case> cases = {
        {"nobody to send to", {}, "recipient"},
        {"a recipient that isn't an address", {"not an address"}, "not an address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so the failure and the recipients of the one before don't
        // carry over.
        auto m = model(message);
        m->setText("See you there");
        m->setRecipients(c.to, {}, {});
        m->send();
        waitSent(*m);
        ASSERT_TRUE(m->failure()) << "the reply was queued without its check";
        EXPECT_TRUE(m->failure()->contains(c.failureHas, Qt::CaseInsensitive)) << m->failure()->toStdString();
        EXPECT_EQ(m->text(), "See you there") << "the field lost the reply";
        EXPECT_TRUE(nothingToSend());
        EXPECT_EQ(received().size(), receivedBefore) << "a reply nobody can receive went to the server";
    }

    // A good reply goes out with the text above the quote; the field empties
    // and the addressing starts afresh.
    auto m = model(message);
    m->setText("  Rome, of course.\n");
    m->setRecipients({"Bob <bob@example.com>", "dora@example.com"}, {}, {});
    m->send();
    waitSent(*m);
    EXPECT_FALSE(m->failure());
    EXPECT_TRUE(m->text().isEmpty());
    // Dora was added by hand for this one reply. After sending, the addressing is worked out from
    // the message again, which leaves Bob.
    EXPECT_EQ(m->addressing()->to, QStringList{"Bob <bob@example.com>"});
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 10s));
    const auto sent = received().last();
    EXPECT_TRUE(sent.to.contains("dora@example.com")) << sent.to.join(",").toStdString();
    const QString data = QString::fromUtf8(sent.data);
    EXPECT_TRUE(data.contains("Subject: Re: Trip"));
    EXPECT_TRUE(data.contains("Rome, of course.")) << data.toStdString();
    // The answer must stand before the quoted question. Were the answer missing, its index would
    // be -1 and this check would pass, so the line above makes sure that it is there.
    EXPECT_LT(data.indexOf("Rome, of course."), data.indexOf("Where shall we go?"));
}

TEST_F(QuickReplyTest, UndoPutsTheReplyBackIntoItsOwnMessagesField)
{
    // Five seconds keep the reply in the queue, long enough for undoLast to find it there.
    replyStore(5000ms);
    auto m = model(message);
    // A second field is open on another message, so the test can tell a reply handed to its own
    // message from one handed to whichever field is there.
    auto other = model(group);
    OutgoingAttachment file;
    file.filename = "plan.txt";
    file.mimeType = "text/plain";
    file.data = "day one";
    // Sets text and files in one step; nullopt says that the text has no formatting.
    m->restore("Rome", std::nullopt, {file});
    m->send();
    waitSent(*m);
    ASSERT_FALSE(m->failure()) << m->failure()->toStdString();
    EXPECT_TRUE(m->text().isEmpty());
    EXPECT_TRUE(m->attachments().isEmpty());
    ASSERT_TRUE(store->sendQueue().undoLast());
    ASSERT_TRUE(waitUntil([&] { return !m->text().isEmpty(); }, 5s));
    EXPECT_EQ(m->text(), "Rome");
    ASSERT_EQ(m->attachments().size(), 1);
    EXPECT_EQ(m->attachments()[0].filename, "plan.txt");
    // The store holds the undone reply until a field takes it. Left there, it could be put into a
    // field a second time.
    EXPECT_FALSE(store->heldReplies().restored()) << "the store kept the restored reply after it was taken";
    EXPECT_TRUE(other->text().isEmpty()) << "another message's field took the reply";
    EXPECT_TRUE(nothingToSend());
    EXPECT_EQ(received().size(), receivedBefore);
}

TEST_F(QuickReplyTest, LeavingKeepsTheReplyAndAPendingRestoreCountsAsContent)
{
    replyStore();
    {
        auto m = model(message);
        m->setText("Half a thought");
        m->disappear();
    }
    ASSERT_TRUE(waitUntil(
        [&] { return store->heldReplies().held(message.id()) && store->heldReplies().held(message.id())->saved; }, 5s));
    // One copy went to the server's Drafts folder for one kept reply.
    EXPECT_EQ(session->appended.size(), 1);

    // Back on the message: the held reply comes back.
    auto again = model(message);
    EXPECT_EQ(again->text(), "Half a thought");
    // Leaving at once again (no field was ever shown) keeps the reply as it is.
    again->disappear();
    keepingDone(message);
    ASSERT_TRUE(store->heldReplies().held(message.id()));
    EXPECT_TRUE(session->deletedForGood.isEmpty());

    // A formatted held reply handed to a field that doesn't exist yet is
    // still the reply: leaving must not throw its Drafts copy away.
    FormattedParagraph bold;
    bold.runs = {FormattedRun{"Bold plan", true}};
    // Runs the keeping to its end, so the Drafts copy exists before the counts below are taken.
    runTask(store->heldReplies().keep("Bold plan", QList<FormattedParagraph>{bold}, {}, false, message.id()));
    ASSERT_TRUE(store->heldReplies().held(message.id())->saved);
    // Counted here so that the checks further down see just what the next model adds.
    const int saves = int(session->appended.size());
    const int deletions = int(session->deletedForGood.size());
    {
        auto pending = model(message);
        // No text view has taken the formatted text yet, so it waits as a pending restore. The
        // model must count that as content, or it would look empty when the message is left.
        EXPECT_TRUE(pending->formatting()->hasPendingRestore());
        EXPECT_TRUE(pending->isActive());
        pending->disappear();
    }
    keepingDone(message);
    ASSERT_TRUE(store->heldReplies().held(message.id())) << "the held reply was dropped";
    EXPECT_EQ(store->heldReplies().held(message.id())->formatted, QList<FormattedParagraph>{bold});
    EXPECT_EQ(session->deletedForGood.size(), deletions) << "its Drafts copy was deleted";
    EXPECT_EQ(session->appended.size(), saves) << "an unchanged reply was saved again";

    // Emptying the field and leaving lets the reply go with its copy.
    {
        auto cleared = model(message);
        // An empty restore clears the waiting formatting along with the text, which leaves nothing
        // to keep.
        cleared->restore(QString(), std::nullopt, {});
        cleared->disappear();
    }
    ASSERT_TRUE(waitUntil([&] { return !store->heldReplies().held(message.id()); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return session->deletedForGood.size() > deletions; }, 5s));

    // Leaving in ask mode or while drafting keeps nothing.
    ai.holds = true;
    // The answer is held back, so the model is still drafting when it goes.
    ai.pieces = {"Sure"};
    auto asking = model(message);
    asking->toggleAI();
    asking->setText("say yes");
    asking->draft();
    ASSERT_TRUE(asking->isDrafting());
    asking->disappear();
    // The answer comes after the field has gone. It must neither be kept as a reply nor show up as
    // a failure.
    ai.release();
    keepingDone(message);
    EXPECT_FALSE(store->heldReplies().held(message.id()));
    EXPECT_FALSE(asking->failure()) << "a cancelled draft reported a failure";
}

TEST_F(QuickReplyTest, AReplySentFromTheComposerEmptiesTheFieldAndEndsItsDraft)
{
    replyStore();
    {
        auto m = model(message);
        m->setText("Half a thought");
        m->disappear();
    }
    keepingDone(message);
    ASSERT_TRUE(store->heldReplies().held(message.id()) && store->heldReplies().held(message.id())->saved);
    // Copied out, because the held reply it belongs to is gone by the time its uid is needed in
    // the checks.
    const SavedDraft copy = *store->heldReplies().held(message.id())->saved->savedAs;
    // Its copy as the Drafts folder lists it: "Draft · … · Discard · Continue Reply".
    put({makeMessage("a/Drafts", *copy.uid, "a", 0, [&](MailMessageFields &f) {
        // The message gets the saved copy's own uid and Message-ID, and inReplyTo names the
        // message it answers. That ties the row in Drafts to the reply shown in the field.
        f.messageID = copy.messageID;
        f.inReplyTo = message->messageID;
    })});
    // Back on the message, the field shows it again; the composer's reply goes.
    auto field = model(message);
    ASSERT_EQ(field->text(), "Half a thought");
    ASSERT_TRUE(field->savedReplyDraft());
    Draft answer = *runTask(store->drafting().makeDraft(Draft::Kind::reply, message.id()));
    // The answer goes in front of the body that makeDraft prepared, so what was there stays below
    // it.
    answer.body = "Rome it is\n" + answer.body;
    store->sendQueue().queue(answer, false);
    // Waits for the queue and the field together, since the field is emptied as a result of the
    // sending and may follow it.
    ASSERT_TRUE(waitUntil([&] { return nothingToSend() && field->text().isEmpty(); }, 10s));
    // The deletion names the uid of the old copy and the Drafts folder, so it is that copy that
    // went and not some other message.
    EXPECT_TRUE(session->deletedForGood.contains(qMakePair(MailSession::UIDs{*copy.uid}, QString("Drafts"))));
    EXPECT_FALSE(store->heldReplies().held(message.id()));
    EXPECT_FALSE(field->savedReplyDraft());

    // Leaving the message again keeps nothing: no second copy in Drafts.
    const auto saves = std::count_if(session->appended.cbegin(), session->appended.cend(),
                                     [](const OutboxSession::Appended &a) { return a.asDraft; });
    field->disappear();
    keepingDone(message);
    EXPECT_FALSE(store->heldReplies().held(message.id()));
    // Just the entries marked as drafts are counted, so a message appended for another reason
    // can't upset the comparison.
    EXPECT_EQ(std::count_if(session->appended.cbegin(), session->appended.cend(),
                            [](const OutboxSession::Appended &a) { return a.asDraft; }),
              saves);
    EXPECT_EQ(received().size(), receivedBefore + 1);
}

TEST_F(QuickReplyTest, ReplyAllFollowsTheSettingAndReplacesEditedRecipients)
{
    // Set before the models are made, so that they start with reply-all on where the message
    // allows it.
    prefs->setQuickReplyToAll(true);
    replyStore();
    auto single = model(message);
    EXPECT_FALSE(single->canReplyAll());
    EXPECT_FALSE(single->toAll()) << "reply-all on with nobody beyond the sender";

    auto m = model(group);
    EXPECT_TRUE(m->toAll());
    EXPECT_EQ(m->addressing()->cc, QStringList{"carl@example.com"});
    EXPECT_TRUE(m->showsCopies()) << "a reply-all with a Cc opens with its rows";
    EXPECT_EQ(m->placeholder(), "Reply all, or click the AI button to draft one…");
    m->setRecipients({"x@example.com"}, {}, {});
    m->setToAll(false);
    EXPECT_EQ(m->addressing()->to, QStringList{"Bob <bob@example.com>"}) << "edits survived the switch";
    EXPECT_TRUE(m->addressing()->cc.isEmpty());
    EXPECT_EQ(m->placeholder(), "Quick reply to Bob, or click the AI button to draft one…");
    m->setToAll(true);
    m->setText("Count me in");
    m->send();
    waitSent(*m);
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 10s));
    EXPECT_TRUE(received().last().to.contains("carl@example.com"));
}

TEST_F(QuickReplyTest, AttachingNamesReadsAndWarns)
{
    replyStore();
    auto m = model(message);
    // The first part is the list of files, the second the bytes of an image; a pasted image has no
    // file name, so it is given one.
    runTask(m->attach({{}, QByteArray("png-1")}));
    runTask(m->attach({{}, QByteArray("png-2")}));
    ASSERT_EQ(m->attachments().size(), 2);
    EXPECT_EQ(m->attachments()[0].filename, "Pasted Image.png");
    EXPECT_EQ(m->attachments()[1].filename, "Pasted Image 2.png");
    EXPECT_EQ(m->attachments()[0].mimeType, "image/png");
    // Frees the name "Pasted Image.png" while "Pasted Image 2.png" stays. The next image takes the
    // first free name, not the number after the highest.
    m->removeAttachment(m->attachments()[0].id);
    runTask(m->attach({{}, QByteArray("png-3")}));
    EXPECT_EQ(m->attachments().last().filename, "Pasted Image.png");

    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        // The file closes as the function returns, so its bytes are on disk before the attaching
        // reads them.
        return QUrl::fromLocalFile(f.fileName());
    };
    QDir(dir.path()).mkdir("folder");
    const QList<QUrl> files = {write("notes", "plain"), write("data.qbunknownext", "x"),
                               QUrl::fromLocalFile(dir.filePath("folder")), write("report.pdf", "%PDF")};
    runTask(m->attach({files, {}}));
    // Two images and three files: the folder is refused, and report.pdf after it is still read.
    ASSERT_EQ(m->attachments().size(), 5) << "a bad file stopped the others";
    // notes has no extension and data.qbunknownext an unknown one. Neither is guessed from its
    // content, so both get the general binary type.
    EXPECT_EQ(m->attachments()[2].mimeType, "application/octet-stream");
    EXPECT_EQ(m->attachments()[3].mimeType, "application/octet-stream");
    EXPECT_EQ(m->attachments()[4].mimeType, "application/pdf");
    ASSERT_TRUE(m->failure());
    EXPECT_TRUE(m->failure()->startsWith("Couldn't attach folder: ")) << m->failure()->toStdString();

    // Over 25,000,000 bytes together: kept, with the warning.
    const QUrl big = write("big.bin", QByteArray(25'000'001, 'x'));
    runTask(m->attach({{big}, {}}));
    EXPECT_EQ(m->attachments().size(), 6);
    ASSERT_TRUE(m->failure());
    EXPECT_TRUE(m->failure()->startsWith("The attachments add up to")) << m->failure()->toStdString();
    // Without the big file the total is under the limit again, and the warning must go with its
    // cause.
    m->removeAttachment(m->attachments().last().id);
    EXPECT_FALSE(m->failure());

    // Files alone can be sent, with the quote and no text.
    EXPECT_TRUE(m->canSubmit());
    m->send();
    waitSent(*m);
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 10s));
    EXPECT_TRUE(QString::fromUtf8(received().last().data).contains("report.pdf"));
}

TEST_F(QuickReplyTest, TheAIDraftsOneLineAndGivesTheRequestBackOnFailure)
{
    replyStore();
    auto m = model(message);
    // The pieces join to a quoted text with a line break in it. The quotes are taken off and the
    // break becomes a space, which gives "Sure, Rome it is."
    ai.pieces = {"\u201CSure, ", "Rome\nit is.\u201D"};
    m->toggleAI();
    EXPECT_EQ(m->placeholder(), "What should the reply say?");
    m->setText("   ");
    EXPECT_FALSE(m->canSubmit());
    m->setText("  say yes to Rome \n");
    // In ask mode submit asks for a draft and sends nothing; the text is the request, and it
    // reaches the model trimmed.
    m->submit();
    ASSERT_TRUE(waitUntil([&] { return !m->isDrafting(); }, 5s));
    EXPECT_EQ(m->text(), "Sure, Rome it is.");
    // A draft that worked ends ask mode, so the next submit would send the text as a reply.
    EXPECT_FALSE(m->asksAI());
    ASSERT_EQ(ai.asked.size(), 1);
    const QString user = ai.asked[0].messages[0].content;
    EXPECT_TRUE(user.startsWith("The message being answered, from Bob <bob@example.com> (subject: Trip):\n\n"))
        << user.toStdString();
    EXPECT_TRUE(user.endsWith("Request (what the one-line reply should say): say yes to Rome"));

    struct Case {
        const char *name;
        QStringList pieces;
        std::optional<AIError> error;
        const char *failure;
    };
    const QList<Case> cases = {
        {"nothing came back", {" \n"}, std::nullopt, "The AI sent nothing back. Try again, or say it another way."},
        {"the server failed", {}, AIError::server(500, "busy"), "Couldn't draft the reply: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ai.pieces = c.pieces;
        ai.error = c.error;
        // Ask mode is off at this point: the good draft ended it, and each case switches it off
        // again in its last line. A failure leaves it on, so without that last toggle the second
        // case would turn it off here.
        m->toggleAI();
        m->setText(" say no ");
        m->draft();
        ASSERT_TRUE(waitUntil([&] { return !m->isDrafting(); }, 5s));
        EXPECT_EQ(m->text(), "say no");
        EXPECT_TRUE(m->asksAI());
        ASSERT_TRUE(m->failure());
        EXPECT_TRUE(m->failure()->startsWith(c.failure)) << m->failure()->toStdString();
        m->toggleAI();
    }

    // Without a model the draft fails as any draft does and nothing is lost.
    QuickReplyModel bare(LibraryMail(store.get()).quickReply, message, true, {}, testHooks());
    bare.appear();
    bare.toggleAI();
    bare.setText(" say hi ");
    bare.draft();
    ASSERT_TRUE(waitUntil([&] { return !bare.isDrafting(); }, 5s));
    EXPECT_EQ(bare.text(), "say hi");
    EXPECT_TRUE(bare.asksAI());
    ASSERT_TRUE(bare.failure());
    EXPECT_TRUE(bare.failure()->startsWith("Couldn't draft the reply: ")) << bare.failure()->toStdString();
    EXPECT_TRUE(bare.failure()->contains("isn't set up")) << bare.failure()->toStdString();
}

TEST_F(QuickReplyTest, FixGrammarReplacesOnlyWhatTheUserStillHas)
{
    replyStore();
    auto m = model(message);
    m->setText("  i has a idea ");
    // The answer comes wrapped in a code fence, which is taken off. The spaces around the typed
    // text stay: two before and one after.
    ai.pieces = {"```\nI have an idea\n```"};
    m->fixGrammar();
    // The scripted answer may already be in when fixGrammar returns, so either state is right
    // here.
    EXPECT_TRUE(m->fixesGrammar() || m->showsFixed());
    ASSERT_TRUE(waitUntil([&] { return !m->fixesGrammar() && !m->showsFixed(); }, 5s));
    EXPECT_EQ(m->text(), "  I have an idea ");
    EXPECT_EQ(ai.asked.last().messages[0].content, "  i has a idea ");

    // Typing during the request wins over the answer.
    ai.holds = true;
    ai.pieces = {"Fixed"};
    m->fixGrammar();
    // The text no longer matches what was sent off, so the answer "Fixed" is dropped when it
    // comes.
    m->setText("something else");
    ai.release();
    ASSERT_TRUE(waitUntil([&] { return !m->fixesGrammar(); }, 5s));
    EXPECT_EQ(m->text(), "something else");

    ai.holds = false;
    ai.pieces = {};
    ai.error = AIError::network("offline");
    m->fixGrammar();
    ASSERT_TRUE(waitUntil([&] { return !m->fixesGrammar(); }, 5s));
    EXPECT_EQ(m->text(), "something else");
    ASSERT_TRUE(m->failure());
    EXPECT_TRUE(m->failure()->startsWith("Couldn't fix the grammar: "));

    prefs->setUsesAI(false);
    m->setFailure(std::nullopt);
    // With AI turned off the call must end before a request is made, which the unchanged number of
    // requests shows.
    const int asked = int(ai.asked.size());
    m->fixGrammar();
    EXPECT_FALSE(m->fixesGrammar());
    EXPECT_EQ(ai.asked.size(), asked);
    EXPECT_FALSE(m->showsSuggestions());
}

TEST_F(QuickReplyTest, TypingRightAfterTheClickThatOpensTheBoxGoesIntoTheField)
{
    replyStore();
    QWidget window;
    QuickReply *reply = shown(window, group, {640, 500});
    QuickReplyModel *model = reply->model();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_FALSE(model->isActive());
    // The click goes to the viewport, because that is the part of a text view that gets the mouse.
    QWidget *viewport = reply->field()->textView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return model->isActive(); }, 2s));
    // Opening the box lays out its header and bar. That has to finish before the focus is checked,
    // since it is what might take the focus away.
    runQueued();
    EXPECT_EQ(QApplication::focusWidget(), reply->field()->textView());
    // The keys go to whatever has the focus and not to the field by name, so lost focus would show
    // as missing text.
    QTest::keyClicks(QApplication::focusWidget(), "Thanks");
    EXPECT_EQ(model->text(), "Thanks");
}

TEST_F(QuickReplyTest, FixGrammarShimmersOverTheWordsUntilTheFixHasShown)
{
    replyStore();
    QWidget window;
    QuickReply *reply = shown(window, message);
    QuickReplyModel *model = reply->model();
    // Time for the model's pauses moves when the test calls advance, so the length of a pause can
    // be checked to the millisecond.
    PauseClock clock;
    model->setPauseClock(&clock);
    model->fixedPause = 300ms;
    reply->field()->textView()->setFocus();
    QTest::keyClicks(reply->field()->textView(), "i has a idea");
    EXPECT_FALSE(reply->shimmer());

    // Holding the answer keeps the model in its working state while the shimmer and the locked
    // field are looked at.
    ai.holds = true;
    ai.pieces = {"I have an idea"};
    model->fixGrammar();
    // While the model works: the typed words shimmer and the field hides its own.
    ASSERT_TRUE(reply->shimmer());
    EXPECT_TRUE(reply->shimmer()->isVisible());
    EXPECT_TRUE(reply->field()->hidesText());
    EXPECT_TRUE(reply->field()->textView()->isReadOnly());
    // The shimmer lies inside the field, so it moves and is clipped with the words it covers.
    EXPECT_TRUE(reply->field()->isAncestorOf(reply->shimmer()));
    ai.release();
    // The fix shows under the shimmer for a moment, then the field is back.
    ASSERT_TRUE(waitUntil([&] { return model->showsFixed(); }, 5s));
    ASSERT_TRUE(reply->shimmer());
    EXPECT_EQ(reply->field()->text(), "I have an idea");
    // 299 and then 1 make up the 300 of fixedPause. The queue is run in between, so a pause that
    // ended early would have shown.
    clock.advance(299ms);
    runQueued();
    EXPECT_TRUE(model->showsFixed()) << "the fix stopped showing before its pause";
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !model->showsFixed(); }, 5s));
    EXPECT_FALSE(reply->shimmer());
    EXPECT_FALSE(reply->field()->hidesText());
    EXPECT_FALSE(reply->field()->textView()->isReadOnly());
}

TEST_F(QuickReplyTest, FocusSurvivesAQuickBlurAndTheHeaderKeepsTheBoxOpen)
{
    replyStore();
    auto m = model(message);
    PauseClock clock;
    m->setPauseClock(&clock);
    EXPECT_FALSE(m->isActive());
    m->focusChanged(true);
    m->focusChanged(false);
    m->focusChanged(true);
    // Twice the pause: a check left over from the short blur would have run by now and taken the
    // focus away.
    clock.advance(m->blurCheck * 2);
    EXPECT_TRUE(m->isFocused());

    // From the text into the address header: stays open with an empty field.
    m->setHoveringAddresses(true);
    m->focusChanged(false);
    // 29 of the 30 milliseconds of blurCheck: the model still counts as focused until the last one
    // has passed.
    clock.advance(m->blurCheck - 1ms);
    EXPECT_TRUE(m->isFocused()) << "a blur counted before its check";
    clock.advance(1ms);
    EXPECT_FALSE(m->isFocused());
    EXPECT_TRUE(m->inAddresses());
    EXPECT_TRUE(m->isActive());
    m->outsideClick();
    EXPECT_FALSE(m->isActive());
}

TEST_F(QuickReplyTest, TheWidgetGrowsFormatsAndTakesEmoji)
{
    replyStore();
    QuickReplyHooks hooks = testHooks();
    hooks.stream = ai.hook();
    auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, hooks);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *reply = new QuickReply(model, &window);
    layout->addWidget(reply);
    window.resize(640, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(reply->header()->isVisible());
    EXPECT_FALSE(reply->formattingBar()->isVisible());
    // Measured while the field is empty and without focus, to compare with the height once the
    // header and the bar have opened.
    const int collapsed = reply->box()->height();

    reply->field()->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return model->isActive(); }, 2s));
    runQueued();
    EXPECT_TRUE(reply->header()->isVisible());
    EXPECT_TRUE(reply->formattingBar()->isVisible());
    EXPECT_GT(reply->box()->height(), collapsed + 40);

    QTest::keyClicks(reply->field()->textView(), "Hello");
    EXPECT_EQ(model->text(), "Hello");
    reply->field()->textView()->selectAll();
    // The first button in the bar is the bold one. The test finds it by its place, so a button put
    // in front of it would be pressed instead.
    auto *bold = reply->formattingBar()->findChildren<GhostButton *>().value(0);
    ASSERT_TRUE(bold);
    bold->click();
    EXPECT_TRUE(model->formatting()->isBold());
    EXPECT_TRUE(bold->isOn().value_or(false));
    ASSERT_TRUE(model->content().paragraphs);
    EXPECT_TRUE(model->content().paragraphs->value(0).runs.value(0).bold);

    // "Hello" is still selected for the bold button, and an emoji put in now would replace it.
    // Moving the caret to the end drops the selection.
    QTextCursor end = reply->field()->textView()->textCursor();
    end.movePosition(QTextCursor::End);
    reply->field()->textView()->setTextCursor(end);
    reply->pickEmoji(QuickReply::emoji().first());
    EXPECT_EQ(model->text(), "Hello" + QuickReply::emoji().first());
    EXPECT_FALSE(model->picksEmoji());
    EXPECT_EQ(QuickReply::emoji().size(), 24);

    // The scheme's send shortcut (with Ctrl) sends from the field.
    auto *shortcut = reply->findChild<QShortcut *>("sendShortcut");
    ASSERT_TRUE(shortcut);
    // The key is read from the shortcut itself, so the test follows the scheme in force and has no
    // key of its own to keep up to date.
    const QKeyCombination key = shortcut->key()[0];
    EXPECT_TRUE(key.keyboardModifiers() & Qt::ControlModifier);
    QTest::keyClick(reply->field()->textView(), key.key(), key.keyboardModifiers());
    // An empty field alone could also come before the sending has ended, so both are waited for,
    // and after that the server's side.
    ASSERT_TRUE(waitUntil([&] { return model->text().isEmpty() && !model->isSending(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return received().size() > receivedBefore; }, 10s));
}

TEST_F(QuickReplyTest, TheEmojiGridLeadsToEveryEmojiAndSymbol)
{
    replyStore();
    QWidget window;
    QuickReply *reply = shown(window, message);
    QuickReplyModel *model = reply->model();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    reply->field()->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return model->isActive(); }, 2s));
    runQueued();
    auto *emojiButton = reply->findChild<QAbstractButton *>("emojiButton");
    ASSERT_TRUE(emojiButton);
    emojiButton->click();
    ASSERT_TRUE(reply->emojiPopup());
    auto *link = reply->emojiPopup()->findChild<QPushButton *>("allEmoji");
    ASSERT_TRUE(link) << "no way past the 24 emoji";
    EXPECT_EQ(link->accessibleName(), "All Emoji & Symbols…");
    // Qt shows "&&" as one ampersand and takes a single one as the mark of a shortcut letter. The
    // accessible name isn't read that way, so it has a single one.
    EXPECT_EQ(link->text(), "All Emoji && Symbols…") << "the ampersand shows as a mnemonic";
    link->click();
    ASSERT_TRUE(waitUntil([&] { return reply->allEmojiPopup() && reply->allEmojiPopup()->isVisible(); }, 2s));
    EXPECT_TRUE(waitUntil([&] { return !reply->emojiPopup(); }, 2s)) << "the small grid stayed open";
    // The popup takes the focus from an empty field. This state is what keeps the box open
    // meanwhile.
    EXPECT_TRUE(model->opensCharacters());
    EXPECT_TRUE(model->isActive()) << "the box closed while the whole set was open";

    // The whole set: many more than the grid, one character each, the grid's own among them.
    const QStringList &all = QuickReply::allEmoji();
    EXPECT_GT(all.size(), 1000);
    EXPECT_TRUE(all.contains(QStringLiteral("🚀")));
    EXPECT_TRUE(all.contains(QStringLiteral("☕")));
    EXPECT_FALSE(all.contains(QString::fromUcs4(U"\U0001F3FB", 1))) << "a skin-tone modifier alone";
    auto *list = reply->allEmojiPopup()->findChild<QListWidget *>("allEmojiList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), all.size());
    QListWidgetItem *rocket = list->findItems(QStringLiteral("🚀"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(rocket);
    // The signal is sent straight from the list, as the rocket's row may lie outside the visible
    // part and couldn't be clicked there.
    emit list->itemClicked(rocket);
    EXPECT_EQ(model->text(), QStringLiteral("🚀"));
    EXPECT_TRUE(waitUntil([&] { return !reply->allEmojiPopup(); }, 2s));
    EXPECT_FALSE(model->opensCharacters());
}

TEST_F(QuickReplyTest, ATemplateGoesAtTheStartOfTheReplyWithItsFiles)
{
    replyStore();
    const QString file = QDir(root()).filePath("terms.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("terms");
    f.close();
    QuickReplyHooks hooks = testHooks();
    // The path is captured by value, so the hook doesn't depend on the local variable.
    hooks.templates = [file] {
        return QList<QuickReplyHooks::Template>{{"Thanks", "<div>Thanks for <b>writing</b>.</div><div><br></div>", {file}}};
    };
    auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, hooks);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *reply = new QuickReply(model, &window);
    layout->addWidget(reply);
    window.resize(640, 300);
    window.show();
    reply->field()->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return model->isActive(); }, 2s));
    ASSERT_TRUE(reply->findChild<QWidget *>("templatesButton"));
    QTest::keyClicks(reply->field()->textView(), "See you then");
    // The caret stands after "See you then", yet the template must go before it. The empty line
    // that ends its HTML keeps the two apart.
    reply->insertTemplate(hooks.templates().first().html, hooks.templates().first().files);
    EXPECT_TRUE(model->text().startsWith("Thanks for writing.")) << model->text().toStdString();
    EXPECT_TRUE(model->text().endsWith("See you then"));
    // The file is read after the text has gone in, so the attachment is waited for.
    ASSERT_TRUE(waitUntil([&] { return model->attachments().size() == 1; }, 5s));
}

// The addresses handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls the handler by its name, which is why this is a slot of a QObject and
    // not a plain function.
    void open(const QUrl &url) { urls << url; }
};

TEST_F(QuickReplyTest, AChipsQuickLookOpensAPrivateCopyOfTheAttachment)
{
    replyStore();
    QTemporaryDir files;
    const QString path = QDir(files.path()).filePath(QStringLiteral("agenda.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the agenda");
    }
    auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, testHooks());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *reply = new QuickReply(model, &window);
    layout->addWidget(reply);
    window.resize(640, 300);
    window.show();
    QuickReplyModel::Pasted pasted;
    pasted.files = {QUrl::fromLocalFile(path)};
    runTask(model->attach(pasted));
    QApplication::processEvents();
    auto *look = reply->findChild<QPushButton *>(QStringLiteral("quickLook"));
    ASSERT_TRUE(look);

    UrlCatcher catcher;
    // While this is set, opening a file address calls the catcher and starts no program on the
    // desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    look->click();
    // Taken back before the first ASSERT, which could leave the test early with the handler still
    // pointing to a catcher that is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_NE(catcher.urls[0].toLocalFile(), path);   // a copy, not the user's file
    QFile copy(catcher.urls[0].toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "the agenda");
    // The group and others may not read the copy: of the two bits asked for, none is left.
    EXPECT_EQ(copy.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(QuickReplyTest, OpeningAtTheFootOfALongMessageKeepsTheFieldInSight)
{
    replyStore();
    auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, testHooks());
    QScrollArea pane;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *body = new QWidget(content);
    // Taller than the 400 of the pane, so the reply starts below the visible part and the pane has
    // something to scroll.
    body->setFixedHeight(900);   // the message above the reply
    column->addWidget(body);
    auto *reply = new QuickReply(model, content);
    column->addWidget(reply);
    pane.setWidget(content);
    pane.setWidgetResizable(true);
    pane.resize(640, 400);
    pane.show();
    QApplication::setActiveWindow(&pane);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    runQueued();
    // Starts from the very bottom. What opens with the focus makes the content longer, so this
    // position is no longer the end and the field could slip out of sight.
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    runQueued();

    reply->field()->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return model->isActive(); }, 2s));
    const auto inSight = [&] {
        // The field's place is turned into the viewport's coordinates, and the whole rectangle
        // must fit in, so a field cut off at an edge counts as out of sight.
        const QRect field(reply->field()->mapTo(pane.viewport(), QPoint(0, 0)), reply->field()->size());
        return pane.viewport()->rect().contains(field);
    };
    // The header and the formatting bar open above the field.
    ASSERT_TRUE(waitUntil([&] { return reply->header()->isVisible(); }, 2s));
    runQueued();
    EXPECT_TRUE(inSight());
}

TEST_F(QuickReplyTest, TheSendButtonStaysInSightAsTheFieldGrows)
{
    replyStore();
    auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, testHooks());
    QScrollArea pane;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *body = new QWidget(content);
    body->setFixedHeight(900);
    column->addWidget(body);
    auto *reply = new QuickReply(model, content);
    column->addWidget(reply);
    pane.setWidget(content);
    pane.setWidgetResizable(true);
    pane.resize(640, 400);
    pane.show();
    QApplication::setActiveWindow(&pane);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    runQueued();
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    reply->field()->textView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return model->isActive() && reply->header()->isVisible(); }, 2s));
    runQueued();
    const auto sendInSight = [&] {
        // Looked up anew at each call, since its place changes as the box grows. A hidden button
        // would still have a rectangle, so being visible is checked as well.
        QPushButton *send = reply->sendButton();
        const QRect r(send->mapTo(pane.viewport(), QPoint(0, 0)), send->size());
        return send->isVisible() && pane.viewport()->rect().contains(r);
    };
    ASSERT_TRUE(sendInSight());
    // Line after line: the box grows under the pane's edge, the button must not.
    const int before = reply->field()->height();
    for (int line = 0; line < 8; ++line) {
        QTest::keyClicks(reply->field()->textView(), QStringLiteral("Line %1").arg(line));
        QTest::keyClick(reply->field()->textView(), Qt::Key_Return, Qt::ShiftModifier);
        // The growth and the scrolling after it run line by line, as they would for someone
        // typing, and not once for the eight lines together.
        runQueued();
    }
    // Makes sure that the field grew at all; in a field of fixed height the button would stay in
    // sight without any work.
    ASSERT_GT(reply->field()->height(), before) << "the field did not grow";
    EXPECT_TRUE(sendInSight());
}

TEST_F(QuickReplyTest, TheAddressHeaderShowsAndEditsTheAddressing)
{
    prefs->setQuickReplyToAll(true);
    replyStore();
    auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, group, true, {}, testHooks());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *reply = new QuickReply(model, &window);
    layout->addWidget(reply);
    window.resize(640, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(reply->toField()->tokens(), QStringList{"Bob <bob@example.com>"});
    // Switching back and forth fills the rows without losing the Cc.
    auto *all = reply->findChild<QPushButton *>("answerAll");
    ASSERT_TRUE(all);
    // One way goes through the model and the way back through the button, so both ends of the link
    // between them are used.
    model->setToAll(false);
    all->click();
    EXPECT_TRUE(model->toAll());
    EXPECT_EQ(model->addressing()->cc, QStringList{"carl@example.com"});
    // The user's edit in a row reaches the model.
    reply->toField()->setTokens({"Bob <bob@example.com>", "eve@example.com"});
    EXPECT_EQ(model->addressing()->to, (QStringList{"Bob <bob@example.com>", "eve@example.com"}));
    EXPECT_EQ(model->addressing()->cc, QStringList{"carl@example.com"});
}

TEST_F(QuickReplyTest, GalleryEmptyWrittenDraftedAndFailing)
{
    prefs->setQuickReplyToAll(true);
    replyStore();
    // A desktop with a fixed appearance, so the look comes from the preference set in the loop and
    // not from the computer the test runs on.
    FixedDesktopAppearance desktop;
    AppearanceController controller(&desktop);
    controller.setPreferences(prefs.get());
    for (const bool dark : {false, true}) {
        prefs->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        controller.apply();
        const QString suffix = dark ? "-dark" : "-light";
        // Takes one picture: it builds a model and a widget on the group message, lets prepare
        // bring them into the wanted state, draws the window and removes the widget again. prepare
        // runs once the window is shown, so it may use focus and keys.
        const auto shot = [&](const QString &name, const std::function<void(QuickReply *)> &prepare) {
            QuickReplyHooks hooks = testHooks();
            hooks.stream = ai.hook();
            auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, group, true, {}, hooks);
            QWidget window;
            window.setAutoFillBackground(true);
            QPalette p = window.palette();
            p.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(dark ? ColorScheme::dark : ColorScheme::light));
            window.setPalette(p);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 40, 0, 0);
            auto *reply = new QuickReply(model, &window);
            layout->addWidget(reply);
            layout->addStretch(1);
            window.resize(680, 420);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            runQueued();
            prepare(reply);
            runQueued();
            EXPECT_FALSE(renderToGallery(&window, "quickreply-" + name + suffix).isEmpty());
            window.hide();
            // Deleted by hand while the window still exists. The field keeps its reply as it goes,
            // and the lines below wait for that and clear it away.
            delete reply;
            // Each picture starts from an empty field: what one left behind is not the next one's.
            ASSERT_TRUE(waitUntil([&] { return !store->heldReplies().isKeeping(group.id()); }, 5s));
            store->heldReplies().take(group.id());
        };
        shot("empty", [](QuickReply *) {});
        shot("written", [&](QuickReply *r) {
            r->field()->textView()->setFocus();
            QTest::keyClicks(r->field()->textView(), "Lunch on Friday works for me.");
            r->field()->textView()->selectAll();
            r->formattingBar()->findChildren<GhostButton *>().value(0)->click();
            OutgoingAttachment a;
            a.filename = "menu-for-friday.pdf";
            a.data = QByteArray(180'000, 'x');
            // The text and paragraphs are passed back in as they are, because restore replaces the
            // whole content; this adds the file without losing the bold.
            r->model()->restore(r->model()->text(), r->model()->content().paragraphs, {a});
        });
        shot("drafted", [&](QuickReply *r) {
            ai.pieces = {"Friday works, see you at noon!"};
            ai.error.reset();
            r->model()->toggleAI();
            r->model()->setText("say friday is fine");
            r->model()->draft();
            // Waits for the draft before the focus is set, so the picture shows the finished text
            // and not the request.
            waitUntil([&] { return !r->model()->isDrafting(); }, 2s);
            r->field()->textView()->setFocus();
        });
        shot("problem", [&](QuickReply *r) {
            r->field()->textView()->setFocus();
            QTest::keyClicks(r->field()->textView(), "See you there");
            // With nobody to send to, the check before queueing refuses the reply. Its failure is
            // what the picture is for, and nothing goes out.
            r->model()->setRecipients({}, {}, {});
            r->model()->send();
            waitUntil([&] { return !r->model()->isSending(); }, 5s);
        });
        {
            // The emoji grid with its way to the whole set, and that set.
            auto *model = new QuickReplyModel(LibraryMail(store.get()).quickReply, message, true, {}, testHooks());
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *reply = new QuickReply(model, &window);
            layout->addWidget(reply);
            window.resize(680, 300);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            reply->field()->textView()->setFocus();
            ASSERT_TRUE(waitUntil([&] { return model->isActive(); }, 2s));
            runQueued();
            reply->findChild<QAbstractButton *>("emojiButton")->click();
            ASSERT_TRUE(reply->emojiPopup());
            runQueued();
            EXPECT_FALSE(renderToGallery(reply->emojiPopup(), "quickreply-emoji" + suffix).isEmpty());
            // Opened directly this time; the way through the link in the small grid has a test of
            // its own.
            reply->openAllEmoji();
            ASSERT_TRUE(reply->allEmojiPopup());
            runQueued();
            EXPECT_FALSE(renderToGallery(reply->allEmojiPopup(), "quickreply-all-emoji" + suffix).isEmpty());
            // Closed before its window and the reply it was opened from go.
            reply->allEmojiPopup()->close();
            window.hide();
            delete reply;
            // The dark round uses the same message, so the keeping that began as this field went
            // has to end first.
            ASSERT_TRUE(waitUntil([&] { return !store->heldReplies().isKeeping(message.id()); }, 5s));
        }
    }
    // The appearance is applied to the whole application, so the dark round must not be left for
    // the tests that follow.
    prefs->setAppearance(AppearanceMode::light);
    controller.apply();
}

#include "QuickReplyTest.moc"
#include "mail/store/MailStore.h"
