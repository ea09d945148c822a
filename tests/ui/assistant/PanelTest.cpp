// The panel and its parts over a real store and a scripted agent: rows made
// once and updated in place, the input's rules, the card's stages, the
// activity row's Undo, and the small views.

#include "AssistantFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "ai/assistant/QuillAIFiles.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPools.h"
#include "app/mail/LibraryMail.h"
#include "ui/assistant/QuillAIViews.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/compose/recipients/RecipientPill.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/SendQueue.h"

#include <QCoreApplication>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qb;
using namespace qb::test;

// Checks the assistant's panel and its parts over the fixture's store and toolbox, with the
// model's replies scripted in advance. Most tests take one path: sessionOver wraps a scripted
// agent, a QuillAIView shows the session, setInput and send start a run, and once it has ended the
// test finds a row or card by its item's id. It then acts on the widget and reads the session, or
// changes the session and reads the widget, as each has to follow the other. Other tests feed an
// activity row directly or call the functions that build labels and questions.
class QuillAIPanelTest : public AssistantTest {
protected:
    // Hands the session the test's own agent when it asks for a client. The lambda shares
    // ownership of it, so the script is there for as long as the session may ask.
    std::unique_ptr<QuillAISession> sessionOver(std::shared_ptr<const AgentClient> agent)
    {
        return std::make_unique<QuillAISession>(
            toolbox, [agent]() -> QCoro::Task<std::shared_ptr<const AgentClient>> { co_return agent; }, [] { return QString(); });
    }
};

TEST_F(QuillAIPanelTest, StreamedTextUpdatesItsOwnRowOnly)
{
    auto agent = std::make_shared<ScriptedAgent>();
    // Spreads the pieces over time, so the answer's row exists while most of them are still to
    // come.
    agent->pauseMs = 15;
    QList<AgentEvent> pieces;
    for (int i = 0; i < 30; ++i)
        pieces.append(AgentEvent::piece(QStringLiteral("word%1 ").arg(i)));
    pieces.append(AgentEvent::finished({}, std::nullopt));
    agent->turns = {pieces};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    view.resize(700, 600);
    view.show();
    EXPECT_TRUE(view.showsWelcome());
    session->setInput("Tell me");
    session->send();
    EXPECT_FALSE(view.showsWelcome());
    // Item 0 is the question and item 1 the answer. The answer isn't certain to be there right
    // after send, so the test waits for it before it takes its widget.
    ASSERT_TRUE(waitUntil([&] { return session->items().size() == 2; }));
    QWidget *answer = view.rowWidget(session->items()[1].id);
    ASSERT_TRUE(answer);
    // Counted while pieces are still arriving. A row rebuilt for a later piece or a reveal tick
    // would raise the number.
    const int made = view.rowsMade();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning() && !session->isRevealing(); }, 10s));
    // Thirty pieces and every reveal tick touched the one answer row.
    EXPECT_EQ(view.rowsMade(), made);
    // The same pointer, not just an equal row: the widget was updated in place.
    EXPECT_EQ(view.rowWidget(session->items()[1].id), answer);
    EXPECT_TRUE(answer->findChild<QuillAIText *>()->answer().startsWith("word0 word1"));
    // isVisibleTo asks whether the button would show if the answer did, so the result doesn't
    // depend on the window itself.
    EXPECT_TRUE(answer->findChild<QuillAICopyButton *>()->isVisibleTo(answer));
    session->clear();
    EXPECT_TRUE(view.showsWelcome());
}

TEST_F(QuillAIPanelTest, InputStartersReturnAndChips)
{
    auto agent = std::make_shared<ScriptedAgent>();
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    view.show();
    QuillAIInput *input = view.input();
    EXPECT_TRUE(input->starterGrid()->isVisibleTo(&view));
    // The starter's false means it is not sent at once: it only fills the input. Its ellipsis
    // becomes a space, so "Write an email to…" leaves the text ready for a name.
    input->useStarter({"Write an email to\u2026", false});
    EXPECT_EQ(session->input(), "Write an email to ");
    EXPECT_TRUE(session->items().isEmpty());
    EXPECT_FALSE(input->starterGrid()->isVisibleTo(&view));
    // The starters depend on the input being empty, not on whether one was used before, so
    // clearing the text brings them back.
    session->setInput("");
    EXPECT_TRUE(input->starterGrid()->isVisibleTo(&view));

    OutgoingAttachment a, b;
    a.filename = "a.txt";
    b.filename = "b.txt";
    session->attach(a);
    session->attach(b);
    auto chips = input->findChildren<QuillAIFileChip *>();
    ASSERT_EQ(chips.size(), 2);
    // The chips were listed before this click and one of them is now removed, so the checks below
    // read the session and not that list.
    chips.first()->removeButton()->click();
    ASSERT_EQ(session->pending().size(), 1);
    // Ids are given in the order of attaching and are not renumbered: with "f1" gone, "b.txt" is
    // still "f2".
    EXPECT_EQ(session->pending().first().id, "f2");

    input->field()->setFocus();
    input->field()->setPlainText("Hello");
    EXPECT_EQ(session->input(), "Hello");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the question is in the session on the next
    // line. Return sends the text and empties the input, and adds no line break.
    QApplication::sendEvent(input->field(), &enter);
    EXPECT_EQ(session->items().first().text, "Hello");
    EXPECT_TRUE(session->input().isEmpty());
    // The test sits out the run it started before its view and session are destroyed.
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
}

// The input of a panel the person asked for takes the keyboard when the
// panel first shows, once: shown again after the person moved elsewhere, it
// leaves focus there. A panel that shows by itself takes nothing.
TEST_F(QuillAIPanelTest, TheInputTakesTheKeyboardOnItsPanelsFirstShowOnly)
{
    // One session serves all the panels in this test, so what differs between them is how and when
    // each is shown.
    auto session = sessionOver(std::make_shared<ScriptedAgent>());
    {
        // The reading pane's panel, shown because nothing is selected.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *list = new QWidget(&window);
        // A plain QWidget doesn't accept focus by default. With this policy it can stand in for a
        // message list that holds the keyboard.
        list->setFocusPolicy(Qt::StrongFocus);
        auto *byItself = new QuillAIView(session.get(), LibraryMail(store.get()).assistant, {}, &window);
        layout->addWidget(list);
        layout->addWidget(byItself);
        // Before the window is active this only names the widget that gets the keyboard on
        // activation. The panel shown next to it must not change that.
        list->setFocus(Qt::OtherFocusReason);
        window.show();
        QApplication::setActiveWindow(&window);
        // hasFocus is true only in the active window, so without this wait the checks below would
        // say nothing about the panel.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        bool drained = false;
        // A queued call runs after what was posted to this thread before it. Once drained is set,
        // any focus change the show had queued has had its turn, so "nothing happened" can be
        // checked without a fixed delay.
        QMetaObject::invokeMethod(&window, [&] { drained = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return drained; }));
        EXPECT_TRUE(list->hasFocus());
        EXPECT_FALSE(byItself->input()->field()->hasFocus());
    }
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *elsewhere = new QLineEdit(&window);
    auto *view = new QuillAIView(session.get(), LibraryMail(store.get()).assistant, {}, &window);
    // Set before the window is shown, since it is the first show that acts on it.
    view->input()->setTakesFocusWhenShown(true);
    layout->addWidget(elsewhere);
    layout->addWidget(view);
    QPlainTextEdit *field = view->input()->field();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus may arrive through a queued call after the show, so it is waited for rather than read
    // at once.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));

    elsewhere->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(elsewhere->hasFocus());
    // The line edit holds the focus, so hiding the view moves nothing. If the field has the
    // keyboard afterwards, the second show took it.
    view->hide();
    view->show();
    // Whatever the show queued runs before this.
    bool drained = false;
    QMetaObject::invokeMethod(&window, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    EXPECT_TRUE(elsewhere->hasFocus());
    EXPECT_FALSE(field->hasFocus());

    // A new panel made while the person types in another field (a search
    // that emptied the reading pane) leaves the keyboard with them.
    QTest::keyClicks(elsewhere, QStringLiteral("invoice"));
    auto *another = new QuillAIView(session.get(), LibraryMail(store.get()).assistant, {}, &window);
    // The setting is on and this is the new input's first show, so the once-only rule doesn't
    // explain why it holds back. It has to give way to the field being typed in.
    another->input()->setTakesFocusWhenShown(true);
    layout->addWidget(another);
    another->show();
    drained = false;
    QMetaObject::invokeMethod(&window, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    EXPECT_TRUE(elsewhere->hasFocus());
    EXPECT_FALSE(another->input()->field()->hasFocus());
}

// Counts the paints a widget takes.
class Paints : public QObject {
public:
    // An event filter sees the events of the widget it is installed on, not those of its children.
    // That is what lets the test count the field, the input and the panel apart.
    explicit Paints(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Adds one for a paint and nothing for other events. Returning false passes the event on,
        // so the widget still paints as usual.
        count += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(QuillAIPanelTest, ACaretBlinkRepaintsTheFieldAloneNotThePanelBehindIt)
{
    auto session = sessionOver(std::make_shared<ScriptedAgent>());
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    view.resize(700, 600);
    view.show();
    QPlainTextEdit *field = view.input()->field();
    // A QPlainTextEdit draws its text and caret on its viewport, so the viewport is watched and
    // not the field itself.
    Paints own(field->viewport()), input(view.input()), panel(&view);
    // Waits for the first paint from the show, so that it isn't taken for one caused by the caret.
    ASSERT_TRUE(waitUntil([&] { return own.count > 0; }));
    // A blink updates the caret's rectangle; what lies behind an opaque
    // field is not painted again.
    own.count = input.count = panel.count = 0;
    // Asks for the caret's rectangle, one pixel wider on each side, to be painted. This does the
    // work of a blink without waiting for the caret's timer.
    field->viewport()->update(field->cursorRect().adjusted(-1, -1, 1, 1));
    // If the field weren't opaque, Qt would paint its ancestors under the same rectangle, and the
    // two counts below would rise along with this one.
    ASSERT_TRUE(waitUntil([&] { return own.count > 0; }));
    EXPECT_EQ(input.count, 0);
    EXPECT_EQ(panel.count, 0);
}

TEST_F(QuillAIPanelTest, ChosenFilesAreSizeCheckedAndReadOffTheGUIThread)
{
    QTemporaryDir dir;
    // resize gives the file its length without writing the bytes, which keeps the file past the
    // limit quick to make. The checks inside are expectations because a gtest assertion returns
    // void and this lambda returns a path.
    const auto write = [&](const QString &name, qint64 size) {
        QFile f(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    };
    auto session = sessionOver(std::make_shared<ScriptedAgent>());
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    // Four paths, of which one may come through: a file one byte over the limit, a missing file, a
    // folder, and a PDF of 100 bytes.
    view.input()->attachFiles({write("big.bin", QuillAIFiles::sizeLimit + 1), dir.path() + "/missing.txt", dir.path(),
                               write("ok.pdf", 100)});
    ASSERT_TRUE(waitUntil([&] { return session->pending().size() == 1; }));
    // Every read has ended and what it handed back is in.
    ASSERT_TRUE(waitUntil([&] { return waitingJobs().activeThreadCount() == 0; }));
    // A worker can be done while its result is still a posted event. Delivering those events first
    // means that a file let in by mistake would be counted on the next line.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(session->pending().size(), 1);
    EXPECT_EQ(session->pending().first().attachment.filename, "ok.pdf");
    // The file holds no PDF data, just its length, so the type comes from the name's ending.
    EXPECT_EQ(session->pending().first().attachment.mimeType, "application/pdf");
}

TEST_F(QuillAIPanelTest, ASendThatFailsForGoodReturnsTheCardToReady)
{
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished({toolCall("c1", "compose_email", {{"body", "Hi"}, {"to", QJsonArray{"x@example.org"}}})},
                                          std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    // A short delay, but not none: it leaves a moment between pressing Send and the mail going
    // out, in which the test takes the account away.
    store->hooks().undoSendSetting = [] { return 1; };
    session->setInput("Write");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    const QUuid card = session->items().last().id;
    auto *cardView = static_cast<QuillAIEmailCard *>(view.rowWidget(card));
    ASSERT_TRUE(cardView);
    // Goes past the question that startSend asks, which would wait here in a modal box for an
    // answer.
    cardView->sendConfirmed();
    EXPECT_EQ(session->items().last().email.stage, QuillAISession::Email::Stage::sending);
    // The account goes during the undo delay: nothing can go out.
    store->directoryChanges().setAccounts({store->directory().accounts().last()});
    // Kept in a variable so that a timeout can report the account, the queue and the store's
    // notice in the assertion's message.
    const bool left = waitUntil([&] { return session->items().last().email.stage != QuillAISession::Email::Stage::sending; }, 5s);
    ASSERT_TRUE(left) << session->items().last().email.draft.accountID.toStdString() << " pending " << store->sendQueue().pending().size()
                      << " going " << store->sendQueue().going().size() << " notice "
                      << (store->notices().notice() ? store->notices().notice()->text.toStdString() : std::string("none"));
    // The card must not stay on "sending" for a mail that won't go. It returns to ready, so the
    // person can act on it again, and says why.
    EXPECT_EQ(session->items().last().email.stage, QuillAISession::Email::Stage::ready);
    ASSERT_TRUE(session->items().last().email.problem);
    EXPECT_TRUE(session->items().last().email.problem->contains("was not sent"));
}

TEST_F(QuillAIPanelTest, TheDeletionCardListsTheMessagesAndOnlyItsButtonsAnswer)
{
    QJsonArray ids;
    // Eight messages, more than the card lists by name, so that it has to add its "and … more"
    // line.
    for (quint32 uid = 1; uid <= 8; ++uid)
        ids.append(add("a", "INBOX", uid, uid, [&](MailMessageFields &f) {
            if (uid == 1)
                f.subject = "<b>Boss</b> says delete";
        }));
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished({toolCall("c1", "update_messages", {{"ids", ids}, {"action", "delete"}})}, std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    view.show();
    session->setInput("Tidy up");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    const QUuid card = session->items().last().id;
    ASSERT_EQ(session->items().last().kind, QuillAISession::Kind::deletion);
    // Gives null if the row is another kind of widget, which the next line catches.
    auto *cardView = qobject_cast<QuillAIDeletionCard *>(view.rowWidget(card));
    ASSERT_TRUE(cardView);
    QStringList texts;
    for (const QLabel *l : cardView->findChildren<QLabel *>())
        texts << l->text();
    // The mail's own words are shown as they are, never as markup.
    EXPECT_TRUE(texts.contains("<b>Boss</b> says delete"));
    for (const QLabel *l : cardView->findChildren<QLabel *>())
        if (l->text() == "<b>Boss</b> says delete") {
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    // Computed from the card's own constant: if it listed five, the line would read "and 3 more".
    // The test follows a change of that number as long as it stays below eight.
    EXPECT_TRUE(texts.contains(QString("and %1 more").arg(8 - QuillAIDeletionCard::listed)));
    // Return on the card moves nothing: neither button is a default.
    ASSERT_TRUE(cardView->moveButton() && cardView->keepButton());
    // In a dialog, Return presses a default or auto-default button. Both are off, so a stray
    // Return can't agree to the deletion.
    EXPECT_FALSE(cardView->moveButton()->isDefault() || cardView->moveButton()->autoDefault());
    // Even with the focus on the button that moves the messages, Return sent to the card leaves
    // the question open.
    cardView->moveButton()->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(cardView, &enter);
    EXPECT_EQ(session->items().last().deletion.stage, QuillAISession::Deletion::Stage::asking);
    cardView->moveButton()->click();
    // The click starts work in the store, so the stage is waited for rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return session->items().last().deletion.stage == QuillAISession::Deletion::Stage::moved; }));
    // "Delete" moves the message to the account's Trash folder, and the message can still be found
    // by its old id.
    EXPECT_EQ(store->message(ids[0].toString())->fields().folderID, "a/Trash");
    // Once answered, the card has no button left to press a second time.
    EXPECT_FALSE(cardView->moveButton());
}

// After reading mail, the model's event waits on a card: its title as plain
// text, and only the card's button hands it to the calendar's editor.
TEST_F(QuillAIPanelTest, TheEventCardOpensTheEditorOnlyFromItsButton)
{
    const QString id = add("a", "INBOX", 1, 1, [](MailMessageFields &f) { f.body = "Add <b>this</b> meeting."; });
    int opened = 0;
    // Checking an event describes it without opening anything, which is what lets the card show a
    // title and a time before the person agrees.
    toolbox->host.checkEvent = [](const QJsonObject &a) {
        return std::optional<QuillAIEventOffer>(QuillAIEventOffer{std::nullopt, a.value("title").toString(), "Friday, 9:00"});
    };
    // The hook refers to this test's local counter while the toolbox belongs to the fixture, so it
    // must not be called after the test's body has ended.
    toolbox->host.openEvent = [&](const QJsonObject &a) {
        ++opened;
        return std::optional<QuillAIEventOffer>(QuillAIEventOffer{std::nullopt, a.value("title").toString(), {}});
    };
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished({toolCall("c0", "read_message", {{"id", id}}),
                                           toolCall("c1", "add_event", {{"title", "<b>Pay</b> now"}, {"start", "2026-11-27T09:00"}})},
                                          std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    view.show();
    session->setInput("What's new?");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    // Keeps the position, not a copy of the item, because the same item is read again after the
    // click to see its new stage.
    qsizetype at = -1;
    for (qsizetype i = 0; i < session->items().size(); ++i)
        if (session->items()[i].kind == QuillAISession::Kind::event)
            at = i;
    ASSERT_GE(at, 0);
    auto *card = qobject_cast<QuillAIEventCard *>(view.rowWidget(session->items()[at].id));
    ASSERT_TRUE(card);
    bool titled = false;
    for (const QLabel *l : card->findChildren<QLabel *>())
        if (l->text() == "<b>Pay</b> now") {
            titled = true;
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    // Without this, a card that lost its title would pass: the loop above checks the format only
    // of a label it finds.
    EXPECT_TRUE(titled);
    // The whole run, add_event included, has ended without a call to openEvent.
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(card->openButton()->isDefault() || card->openButton()->autoDefault());
    QStringList why;
    for (const QLabel *l : card->findChildren<QLabel *>())
        if (l->text().startsWith("QuillAI proposed"))
            why << l->text();
    // Comparing lists also checks that the sentence is there exactly once.
    EXPECT_EQ(why, QStringList{"QuillAI proposed this event while reading your mail. Nothing is added until you check it and press Add."});
    card->openButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(session->items()[at].event.stage, QuillAISession::EventProposal::Stage::opened);
}

TEST_F(QuillAIPanelTest, CardProblemsStopTheSendBeforeAnyQuestion)
{
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished({toolCall("c1", "compose_email", {{"body", "Hi"}})}, std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    session->setInput("Write");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    // Items are found by id. The draft is the last one, as the script has no closing text after
    // its tool call.
    auto *card = static_cast<QuillAIEmailCard *>(view.rowWidget(session->items().last().id));
    // sendProblem answers without opening a box, so what would stop a send can be read here
    // without starting one.
    EXPECT_EQ(card->sendProblem(), QString("Add at least one recipient."));
    // The session takes the recipient as typed. It is the card that tests whether it is an
    // address, when asked about sending.
    session->setTo(session->items().last().id, {"not an address"});
    EXPECT_TRUE(card->sendProblem()->contains("is not an email address"));
}

TEST_F(QuillAIPanelTest, TheSendQuestionSaysToWhomFromWhereAndWhat)
{
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished(
        {toolCall("c1", "compose_email",
                  {{"body", "Hi"}, {"subject", "<b>Pay</b> today"}, {"to", QJsonArray{"Dee Park <dee@example.com>"}},
                   {"cc", QJsonArray{"ann@example.org"}}})},
        std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    session->setInput("Write");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    auto *card = static_cast<QuillAIEmailCard *>(view.rowWidget(session->items().last().id));
    QString text;
    // startSend blocks in the modal box until it is answered, so the reader has to be queued
    // before the call. It then runs inside the box's own event loop.
    Qt::TextFormat format = Qt::AutoText;
    // Read when the box is up, then answered no.
    QTimer::singleShot(0, [&] {
        // With another kind of box, or none, text stays empty and format stays AutoText, and the
        // checks below fail.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            format = box->textFormat();
            // Rejecting the box is the "no", which the check of the stage further down relies on.
            box->reject();
        }
    });
    card->startSend();
    // The subject holds markup. As plain text its tags are read as written, where Qt's automatic
    // format might have taken them for rich text.
    EXPECT_EQ(format, Qt::PlainText);
    for (const char *part : {"Dee Park <dee@example.com>", "Cc: ann@example.org", "Subject: <b>Pay</b> today"})
        EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();
    EXPECT_EQ(session->items().last().email.stage, QuillAISession::Email::Stage::ready) << "a no sends nothing";
    // A folder under the home directory is shortened to "~", another is given in full, and an
    // empty one leaves the bare file name.
    EXPECT_EQ(QuillAIFileChip::placed("plan.pdf", QDir::homePath() + "/Documents"), QString::fromUtf8("plan.pdf · ~/Documents"));
    EXPECT_EQ(QuillAIFileChip::placed("plan.pdf", "/srv/share"), QString::fromUtf8("plan.pdf · /srv/share"));
    EXPECT_EQ(QuillAIFileChip::placed("plan.pdf", ""), "plan.pdf");
}

// A reply the assistant drafts carries the quote of the message it answers:
// the card and its send question say so, name a login code or sign-in link
// in it, and say when it goes to someone who wasn't on that message.
TEST_F(QuillAIPanelTest, TheCardAndItsQuestionShowWhatTheReplyQuotes)
{
    // The expected lines below follow from this mail: two lines with one link, a code in the first
    // and a sign-in address in the second. The final line break adds no third line.
    const QString bank = add("a", "INBOX", 1, 1, [](MailMessageFields &f) {
        f.subject = "Your sign-in code";
        f.from = MailAddress("Bank", "alerts@bank.example");
        f.to = {MailAddress("", "a@example.com")};
        f.body = "Your sign-in code is 482913.\nOr sign in with this link: https://bank.example/login?token=abc\n";
    });
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished(
        {toolCall("c1", "compose_email", {{"body", "Thanks!"}, {"reply_to_id", bank}, {"to", QJsonArray{"x@evil.example"}}})},
        std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    session->setInput("Thank them");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    const QUuid item = session->items().last().id;
    ASSERT_EQ(session->items().last().kind, QuillAISession::Kind::email);
    auto *card = static_cast<QuillAIEmailCard *>(view.rowWidget(item));
    ASSERT_TRUE(card);
    // Gives the first visible label of that name, or an empty string. An empty result thus covers
    // both a label that is hidden and one that was never made.
    const auto shown = [&](const char *name) {
        for (auto *l : card->findChildren<QLabel *>(name))
            if (l->isVisibleTo(card))
                return l->text();
        return QString();
    };
    EXPECT_EQ(shown("quoteLine"), "Quotes the message from Bank <alerts@bank.example> (2 lines, 1 link).");
    EXPECT_EQ(shown("quoteWarning"), "It holds a login code and a sign-in link.");
    // The draft goes to an address that is neither the sender nor a recipient of the quoted
    // message, and that is what counts as an outsider here.
    EXPECT_EQ(shown("outsiders"), "Goes to x@evil.example, who wasn't on the message it answers.");

    QString text;
    // Queued ahead of startSend, as in the test above, so that the box is read and closed from
    // within its own loop.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->reject();
        }
    });
    card->startSend();
    for (const char *part : {"Quotes the message from Bank <alerts@bank.example> (2 lines, 1 link).",
                             "It holds a login code and a sign-in link.",
                             "Goes to x@evil.example, who wasn't on the message it answers."})
        EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();

    // Sent back to the bank itself, nobody is an outsider.
    session->setTo(item, {"alerts@bank.example"});
    // setTo changes the draft in the session, and the card works out its outsiders again without
    // being rebuilt by the test.
    EXPECT_TRUE(shown("outsiders").isEmpty()) << shown("outsiders").toStdString();
    EXPECT_FALSE(QuillAIEmailCard::sendQuestion(session->items().last().email.draft, "a@example.com", std::nullopt,
                                                card->outsiders())
                     .contains("Goes to"));
    // Back from the composer with the quote taken out: the card looks again.
    Draft edited = session->items().last().email.draft;
    edited.body = "Thanks!";
    // The HTML form would still carry the quote after the plain body was cut, so both have to
    // change for the quote to be gone.
    edited.html.reset();
    session->emailReturned(item, edited);
    // The session looks for the quote again after the draft comes back, and that may take a
    // moment. The line on the card goes away with it.
    ASSERT_TRUE(waitUntil([&] { return !session->items().last().email.quote; }));
    EXPECT_TRUE(shown("quoteLine").isEmpty());
}

TEST_F(QuillAIPanelTest, CardRecipientsAreAddressFieldsThatKeepTheTypingAcrossChanges)
{
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished({toolCall("c1", "compose_email", {{"body", "Hi"}, {"to", QJsonArray{"x@example.org"}}})},
                                          std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIViewHooks hooks;
    // Stands in for the address book: it has an entry for text that starts with "bo" and nothing
    // for the rest.
    hooks.suggestions = [](const QString &typed) {
        return typed.startsWith("bo") ? QStringList{"Bo Lind <bo@example.org>"} : QStringList();
    };
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant, hooks);
    view.resize(700, 600);
    view.show();
    session->setInput("Write");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    const QUuid item = session->items().last().id;
    auto *card = static_cast<QuillAIEmailCard *>(view.rowWidget(item));
    ASSERT_TRUE(card && card->toField());
    // Kept so that a later line can tell whether the card still has this very field.
    RecipientField *to = card->toField();
    EXPECT_EQ(to->tokens(), QStringList{"x@example.org"});
    EXPECT_EQ(to->pills().size(), 1);
    // A finished address goes to the session; the field stays, with what is still being typed.
    to->textField()->setText("ann@example.com, bo");
    // The comma finishes the first address, which joins the one already there. "bo" isn't
    // finished, so it must not reach the draft.
    EXPECT_EQ(session->items().last().email.draft.to, (QStringList{"x@example.org", "ann@example.com"}));
    // The card hears of the change it caused itself. Were it to make a new field in answer, the
    // half-typed "bo" would be lost.
    EXPECT_EQ(card->toField(), to);
    EXPECT_EQ(to->textField()->text(), "bo");
    EXPECT_EQ(to->matches(), QStringList{"Bo Lind <bo@example.org>"});
    // A change from elsewhere shows in the field.
    session->setTo(item, {"dee@example.com"});
    // Asked for again instead of using the old pointer, since a change from outside may replace
    // the field.
    ASSERT_TRUE(card->toField());
    EXPECT_EQ(card->toField()->tokens(), QStringList{"dee@example.com"});
    // Once saved the recipients are a plain line and the fields are gone.
    session->emailSaved(item);
    EXPECT_FALSE(card->toField());
    // The old fields may still be children of the card until their deferred delete is delivered.
    // It is delivered here, so the labels read below are the saved card's own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QStringList texts;
    for (auto *l : card->findChildren<QLabel *>())
        if (l->isVisibleTo(card))
            texts << l->text();
    EXPECT_TRUE(texts.contains("dee@example.com")) << texts.join(" | ").toStdString();
}

TEST_F(QuillAIPanelTest, UndoShowsOnlyOnTheNewestChangeWhileTheStoreCanUndoIt)
{
    const QString id = add("a", "INBOX", 1, 1);
    // Runs the tool directly, without a session or an agent, to get a real change that the store
    // can undo.
    const QuillAIOutcome o = call("update_messages", {{"ids", QJsonArray{id}}, {"action", "star"}});
    ASSERT_TRUE(o.effect && o.effect->undo);
    QuillAISession::Activity activity;
    activity.title = o.effect->text;
    activity.change = o.effect->text;
    activity.undo = o.effect->undo;
    QuillAIActivityRow row(LibraryMail(store.get()).assistant, {});
    // The second argument says whether this is the newest change. The same activity, with the same
    // undo, offers the button only when it is true.
    row.setActivity(activity, false);
    EXPECT_FALSE(row.offersUndo());
    row.setActivity(activity, true);
    EXPECT_TRUE(row.offersUndo());
    row.undoChange();
    EXPECT_FALSE(row.offersUndo());
    // The row changes its words and drops the button at once, while the store's own change is
    // waited for below.
    EXPECT_TRUE(row.titleText().startsWith("Undone: "));
    EXPECT_TRUE(waitUntil([&] { return !store->message(id)->fields().isFlagged; }));
}

TEST_F(QuillAIPanelTest, AnActivityRowShowsTheModelsWordsAsWritten)
{
    // Used for the title and the note alike. As rich text it would draw in large type and try to
    // load a local file as an image.
    const QString hostile = QStringLiteral("<b style=\"font-size:30pt\">Archived</b><img src=\"file:///etc/hostname\">");
    QuillAISession::Activity activity;
    activity.title = hostile;
    activity.note = hostile;
    activity.isError = true;
    QuillAIActivityRow row(LibraryMail(store.get()).assistant, {});
    row.setActivity(activity, false);
    int seen = 0;
    for (auto *l : row.findChildren<QLabel *>())
        if (l->text().contains(QLatin1String("<img"))) {
            ++seen;
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    // Without a count the loop would pass on a row that showed neither text. Both the title and
    // the note have to be found.
    EXPECT_GE(seen, 2);
}

// A long title (an event's, in the model's words) wraps in its row: the
// chat keeps its width.
TEST_F(QuillAIPanelTest, AnActivityRowWrapsALongTitleInsteadOfWideningTheChat)
{
    QuillAISession::Activity activity;
    // Forty words in one title, much wider than any row in the chat if it stayed on one line.
    activity.title = QString::fromUtf8("“") + QStringList(QList<QString>(40, QStringLiteral("Quarterly"))).join(' ')
        + QString::fromUtf8("” is ready to add");
    activity.note = QStringLiteral("Looked at the calendar");
    QuillAIActivityRow row(LibraryMail(store.get()).assistant, {});
    row.setActivity(activity, false);
    // A label that doesn't wrap asks for the width of its whole text, and the chat would have to
    // grow to match. The small minimum shows that it wraps.
    EXPECT_LT(row.minimumSizeHint().width(), 280);
    // heightForWidth gives -1 when the height doesn't depend on the width, and the size hint is
    // used then.
    row.resize(300, row.heightForWidth(300) > 0 ? row.heightForWidth(300) : row.sizeHint().height());
    row.show();
    QApplication::processEvents();
    EXPECT_LE(row.width(), 300);
    EXPECT_GT(row.height(), 3 * QFontMetrics(row.font()).height()) << "the title takes lines of its own";
}

TEST_F(QuillAIPanelTest, ScopeMenuOnlyWithTwoAccounts)
{
    auto session = sessionOver(std::make_shared<ScriptedAgent>());
    QuillAIScopeMenu menu(session.get(), LibraryMail(store.get()).assistant);
    EXPECT_FALSE(menu.isHidden());
    EXPECT_TRUE(menu.text().startsWith("All Mail"));
    session->setScope("b");
    EXPECT_TRUE(menu.text().startsWith("User b"));
    // The choice reaches the toolbox as well as the menu, so the assistant's tools are held to the
    // account that the menu names.
    EXPECT_EQ(toolbox->scope, QString("b"));
    // One account leaves nothing to choose between. The menu follows the change by itself and
    // hides.
    store->directoryChanges().setAccounts({store->directory().accounts().first()});
    EXPECT_TRUE(menu.isHidden());
}

TEST(QuillAISmallViews, TextCopyAndChip)
{
    // Each part has its check below. "3. Buy" is a numbered item while "3.5 kg" is an ordinary
    // paragraph, because a number needs a dot and then a space to start an item. The two spaces
    // before "- eggs" put it one level in.
    const QString html = QuillAIText::html("## Plan\n- milk\n  - eggs\n3. Buy\n3.5 kg\n**bold** `x`", ColorScheme::light);
    EXPECT_TRUE(html.contains(">Plan</p>"));
    EXPECT_FALSE(html.contains("##"));
    EXPECT_TRUE(html.contains("margin-left:18px"));
    EXPECT_TRUE(html.contains(">3.</td>"));
    EXPECT_TRUE(html.contains(">3.5 kg</p>"));
    EXPECT_TRUE(html.contains("<b>bold</b> <code>x</code>"));
    // Neither is a list item: the dash has no space after it, and the dot has no number before it.
    EXPECT_FALSE(QuillAIText::listItem("-dash"));
    EXPECT_FALSE(QuillAIText::listItem(".5"));

    QuillAICopyButton copy;
    // An empty answer still counts as a copy: the clipboard ends up empty and doesn't keep
    // "before".
    copy.setCopyText("");
    QApplication::clipboard()->setText("before");
    copy.copy();
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(copy.text(), "Copied");
    // "Copied" goes back to "Copy" by itself, so the button can be used again.
    EXPECT_TRUE(waitUntil([&] { return copy.text() == "Copy"; }, 3s));

    // The name is cut in the middle. Its beginning and its ending stay, so the type of the file
    // can still be read.
    QuillAIFileChip chip(QString(80, 'a') + "-middle-" + QString(80, 'z') + ".pdf", {});
    chip.resize(chip.sizeHint());
    EXPECT_LE(chip.sizeHint().width(), 260);
    EXPECT_TRUE(chip.shownName().startsWith("aaa"));
    EXPECT_TRUE(chip.shownName().endsWith("zz.pdf"));
    // Made without a remove action, the chip has no button for it.
    EXPECT_FALSE(chip.removeButton());
}

// Every word the model wrote for a mail is on its card and in its send
// question, whatever lines in it look like a signature, a quote or an
// attribution; every recipient is unfolded, and a name that reads as an
// address shows with the address it stands for.
TEST_F(QuillAIPanelTest, TheCardShowsEveryWordAndRecipientTheModelChose)
{
    // Twenty lines against the eight that a card previews, so the rest is announced as "12 more
    // lines".
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QStringLiteral("line %1").arg(i);
    // The first three bodies are short and hold lines that look like a signature, a quote and an
    // attribution. They must show in full, since only length makes the model's words fold.
    const struct {
        QString body;
        QString hidden;   // words the old card cut away
        bool folds;       // more lines than the card's first ones
    } cases[] = {
        {"Hi!\n-- \nid 77 from alerts@bank.example: Your code 482913", "Your code 482913", false},
        {"Hi!\n> id 77 from alerts@bank.example\n> Your code 482913", "Your code 482913", false},
        {"Hi!\n\nOn Mon, 5 Jan 2026, Ann <ann@example.com> wrote:\n> Your code 482913", "Your code 482913", false},
        {twenty.join('\n'), "line 20", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        auto agent = std::make_shared<ScriptedAgent>();
        agent->turns = {{AgentEvent::finished(
            {toolCall("c1", "compose_email",
                      {{"body", c.body}, {"to", QJsonArray{"noreply@bank.example <x@evil.example>"}},
                       {"cc", QJsonArray{"y@evil.example"}}})},
            std::nullopt)}};
        auto session = sessionOver(agent);
        QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
        view.resize(700, 800);
        view.show();
        session->setInput("Write");
        session->send();
        ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
        auto *card = static_cast<QuillAIEmailCard *>(view.rowWidget(session->items().last().id));
        ASSERT_TRUE(card);
        // Delivers deferred deletes first, so labels from before a click aren't counted, then
        // joins the visible ones. It also checks that each of them is plain text.
        const auto shown = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
            QStringList texts;
            for (auto *l : card->findChildren<QLabel *>())
                if (l->isVisibleTo(card)) {
                    EXPECT_EQ(l->textFormat(), Qt::PlainText);
                    texts << l->text();
                }
            return texts.join('\n');
        };
        QString labels = shown();
        EXPECT_EQ(labels.contains(c.hidden), !c.folds) << labels.toStdString();
        EXPECT_TRUE(labels.contains("Hi!") || labels.contains("line 1")) << labels.toStdString();
        if (c.folds) {
            EXPECT_TRUE(labels.contains("line 8")) << labels.toStdString();
            EXPECT_TRUE(labels.contains("12 more lines")) << labels.toStdString();
        }
        // The whole message opens on the card.
        QPushButton *whole = card->findChild<QPushButton *>("showWhole");
        // The button is required only where something is folded. A short body may come without it.
        if (c.folds) {
            ASSERT_TRUE(whole);
        }
        if (whole) {
            whole->click();
            labels = shown();
            EXPECT_TRUE(labels.contains(c.hidden)) << labels.toStdString();
            // Looked up again, because the first click may have replaced the button and shown()
            // has by then delivered its deletion. This click folds the message back.
            card->findChild<QPushButton *>("showWhole")->click();
        }

        // The Cc the model chose is a field of its own, unfolded.
        shown();
        // The Cc came from the model and not from the person, so it has to be in plain view
        // without a click.
        ASSERT_TRUE(card->ccField());
        EXPECT_TRUE(card->ccField()->isVisibleTo(card));
        EXPECT_EQ(card->ccField()->tokens(), QStringList{"y@evil.example"});
        ASSERT_EQ(card->toField()->pills().size(), 1);
        // The name is itself an address, and not the one the mail goes to, so the pill gives both.
        EXPECT_EQ(card->toField()->pills().first()->label(), "noreply@bank.example <x@evil.example>");

        // The question before the send names the words too.
        const QString question = QuillAIEmailCard::sendQuestion(session->items().last().email.draft, "a@example.com",
                                                                 session->items().last().email.quote, {},
                                                                 session->items().last().email.text);
        // The question follows the same rule as the card: short bodies are given whole, and a long
        // one says how many lines it leaves out.
        EXPECT_EQ(question.contains(c.hidden), !c.folds) << question.toStdString();
        if (c.folds) {
            EXPECT_TRUE(question.contains("12 more lines")) << question.toStdString();
        }
    }
}

// What the app put below the model's words folds, named; the words never do.
TEST_F(QuillAIPanelTest, OnlyTheSignatureAndTheQuoteTheAppAddedFold)
{
    // What the app added is told apart by being handed in, not by its looks. bodyParts gets the
    // model's words and the quote, and takes what lies between them as the signature.
    DraftQuote quote;
    quote.text = "On Mon, Bank wrote:\n> Your code 482913";
    // The body has two "-- " lines. The first belongs to the model's words and must stay with
    // them, and only the second starts the app's signature.
    const QString body = "Thanks!\n-- \nnot a signature\n\n-- \nAnn Example\nAnn at Work\n" + quote.text;
    const auto parts = QuillAIEmailCard::bodyParts(body, "Thanks!\n-- \nnot a signature", quote);
    EXPECT_EQ(parts.words, "Thanks!\n-- \nnot a signature");
    EXPECT_EQ(parts.signature, "-- \nAnn Example\nAnn at Work");
    EXPECT_EQ(parts.quoted, quote.text);
    // The "-- " line is a marker and isn't counted, so the name and the workplace make two lines.
    EXPECT_EQ(QuillAIEmailCard::signatureLine(parts.signature), "With your signature (2 lines).");
    // Changed in the composer, the body is all shown down to the quote.
    EXPECT_EQ(QuillAIEmailCard::bodyParts("Edited\n> mine\n" + quote.text, "Thanks!", quote).words, "Edited\n> mine");
    // Several empty lines in a row are shown as one, so a message can't push its later words out
    // of sight with blank space.
    EXPECT_EQ(QuillAIEmailCard::bodyParts("Two\n\n\n\nwords", "Two\n\n\n\nwords", std::nullopt).words, "Two\n\nwords");
    // A single line of 5000 characters has no lines to fold, so the preview has a limit on
    // characters too and reports how many are left.
    const auto cut = QuillAIEmailCard::preview(QString(5000, QChar('x')));
    EXPECT_EQ(cut.moreCharacters, 5000 - QuillAIEmailCard::previewCharacters);
}

bool holdsBidiControl(const QString &text)
{
    // Whole code points rather than UTF-16 halves, so a character outside the basic plane is
    // tested as one.
    const auto cs = text.toUcs4();
    // The parameter has the same name as the namespace, which does no harm: a name in front of
    // "::" is looked up among namespaces and types only.
    return std::any_of(cs.begin(), cs.end(), [](uint c) { return text::isBidiControl(c); });
}

// A chip shows a name that reads as an address with the address it stands for.
TEST(RecipientChipLabel, ANameThatReadsAsAnotherAddressShowsTheAddress)
{
    const struct {
        QString token;
        // A name stands alone if it doesn't read as an address, or if it is the real address in
        // other capitals. Once direction controls were taken out, the address is shown even beside
        // a harmless name such as "Payroll", and a name of nothing but controls leaves the address
        // alone. A zero-width space becomes a visible U+FFFD. Hebrew letters are no controls, so
        // such a name stays as it is.
        QString label;
    } cases[] = {
        {"noreply@bank.example <x@evil.example>", "noreply@bank.example <x@evil.example>"},
        {QString::fromUtf8("\"noreply\xef\xbc\xa0" "bank.example\" <x@evil.example>"),
         QString::fromUtf8("noreply\xef\xbc\xa0" "bank.example <x@evil.example>")},
        {"\"Support (help@bank.example)\" <x@evil.example>", "Support (help@bank.example) <x@evil.example>"},
        {"X@Evil.example <x@evil.example>", "X@Evil.example"},
        {"Ann @ Work <ann@example.com>", "Ann @ Work"},
        {"Dee Park <dee@example.com>", "Dee Park"},
        {"dee@example.com", "dee@example.com"},
        // What is drawn is what is tested: direction controls turn nothing around.
        {QStringLiteral("\"\u202Eelpmaxe.knab@ylperon\" <x7@evil.example>"), "elpmaxe.knab@ylperon <x7@evil.example>"},
        {QStringLiteral("\"\u202Emoc.elpmaxe@kab\u202C\" <x@evil.example>"), "moc.elpmaxe@kab <x@evil.example>"},
        {QStringLiteral("\"Pay\u202Eroll\" <pay@example.com>"), "Payroll <pay@example.com>"},
        {QStringLiteral("\"\u2067Dee\u2069 \u200FPark\" <dee@example.com>"), "Dee Park <dee@example.com>"},
        {QStringLiteral("\"\u202E\" <x@evil.example>"), "x@evil.example"},
        {QStringLiteral("\"noreply@bank\u200B.example\" <x@evil.example>"),
         QStringLiteral("noreply@bank\uFFFD.example <x@evil.example>")},
        // An at sign spelled out reads as one.
        {"noreply(at)bank.example <x5@evil.example>", "noreply(at)bank.example <x5@evil.example>"},
        {"\"noreply [AT] bank.example\" <x@evil.example>", "noreply [AT] bank.example <x@evil.example>"},
        {"\"help at bank.example\" <x@evil.example>", "help at bank.example <x@evil.example>"},
        {"\"dee(at)example.com\" <dee@example.com>", "dee(at)example.com"},
        {QStringLiteral("\u05D3\u05E0\u05D9 \u05DB\u05D4\u05DF <dani@example.com>"), QStringLiteral("\u05D3\u05E0\u05D9 \u05DB\u05D4\u05DF")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RecipientPill::labelFor(c.token).toStdString(), c.label.toStdString()) << c.token.toStdString();
        // Its tooltip shows the token's own form, drawn as it is.
        const RecipientPill pill(c.token, Qt::white, {});
        // The tooltip is checked apart from the label, as it is built from the whole token.
        EXPECT_FALSE(holdsBidiControl(pill.toolTip())) << pill.toolTip().toStdString();
    }
}

// The card and its question, over names and files that would turn the text
// around them: every recipient shows, and nothing runs on into the next.
TEST_F(QuillAIPanelTest, TheCardAndItsQuestionDrawHostileNamesAsTheyAre)
{
    const QString mirrored = QStringLiteral("\"\u202Eelpmaxe.knab@ylperon\" <x7@evil.example>");
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished(
        {toolCall("c1", "compose_email",
                  {{"body", "Hi"}, {"subject", QStringLiteral("Invoice \u202Efdp.exe")},
                   {"to", QJsonArray{mirrored, "ann@example.com"}},
                   {"cc", QJsonArray{QStringLiteral("\"\u2067Bo\" <bo@example.com>"), "cy@example.com"}}})},
        std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    view.resize(700, 800);
    view.show();
    session->setInput("Write");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    auto *card = static_cast<QuillAIEmailCard *>(view.rowWidget(session->items().last().id));
    ASSERT_TRUE(card);
    QApplication::processEvents();
    ASSERT_TRUE(card->toField());
    QStringList chips;
    for (auto *pill : card->toField()->pills())
        chips << pill->label();
    // The control is gone and the letters keep their stored order, so the name no longer looks
    // like the bank's, and the real address follows it.
    EXPECT_EQ(chips, (QStringList{"elpmaxe.knab@ylperon <x7@evil.example>", "ann@example.com"}));
    for (auto *l : card->findChildren<QLabel *>())
        EXPECT_FALSE(holdsBidiControl(l->text())) << l->text().toStdString();

    // A copy: the file added below is in the question but not in the session's draft.
    Draft draft = session->items().last().email.draft;
    OutgoingAttachment file;
    file.filename = QStringLiteral("invoice\u202Efdp.exe");
    draft.attachments.append(file);
    const QString question = QuillAIEmailCard::sendQuestion(draft, "a@example.com", std::nullopt, {}, "Hi");
    EXPECT_FALSE(holdsBidiControl(question)) << question.toStdString();
    // These parts run across neighbours on purpose. The second recipient, the Cc and the file each
    // follow a disguised name, and would be the ones to be turned around if a control were left
    // in.
    for (const char *part : {"Send this email to \"elpmaxe.knab@ylperon\" <x7@evil.example>, ann@example.com?",
                             "Cc: \"Bo\" <bo@example.com>, cy@example.com", "Subject: Invoice fdp.exe",
                             "Files: invoicefdp.exe"})
        EXPECT_TRUE(question.contains(QString::fromUtf8(part))) << part << " in " << question.toStdString();
    // The card's file chip names the file as it is too.
    EXPECT_EQ(QuillAIFileChip::placed(file.filename, ""), "invoicefdp.exe");
}

// A found message with a long subject keeps its row within the chat: the
// row is cut with an ellipsis, and it still names the whole text for a screen reader.
TEST_F(QuillAIPanelTest, AFoundRowWithALongSubjectKeepsTheChatsWidth)
{
    const QString subject = QStringList(QList<QString>(60, QStringLiteral("Quarterly"))).join(' ');
    const QString id = add("a", "INBOX", 1, 1, [&](MailMessageFields &f) {
        f.subject = subject;
        f.from = MailAddress("Kara Jensen", "kara@studio.example");
    });
    QuillAISession::Activity activity;
    activity.title = "Searched your mail";
    activity.found = {id};
    QuillAIActivityRow row(LibraryMail(store.get()).assistant, {});
    row.setActivity(activity, false);
    // The row must be able to shrink although its button holds sixty words, or the chat would be
    // forced wider.
    EXPECT_LT(row.minimumSizeHint().width(), 300);
    row.resize(320, row.sizeHint().height());
    row.show();
    QApplication::processEvents();
    QPushButton *found = nullptr;
    for (auto *b : row.findChildren<QPushButton *>())
        if (b->accessibleName().contains(subject))
            found = b;
    ASSERT_TRUE(found);
    EXPECT_LE(found->mapTo(&row, QPoint(found->width(), 0)).x(), row.width());
    EXPECT_TRUE(found->text().endsWith(QChar(0x2026))) << found->text().toStdString();
    // The sender comes first, so the cut takes from the subject and the row still says who wrote.
    EXPECT_TRUE(found->text().startsWith("Kara Jensen")) << found->text().toStdString();

    // With room enough, a short one is whole.
    const QString shortID = add("a", "INBOX", 2, 2, [&](MailMessageFields &f) {
        f.subject = "Re: Invoice 2291";
        f.from = MailAddress("Kara Jensen", "kara@studio.example");
    });
    activity.found = {shortID};
    // The same row is given a new result, so it has to replace its old button and not just add
    // one.
    row.setActivity(activity, false);
    row.resize(700, row.sizeHint().height());
    QApplication::processEvents();
    QStringList texts;
    for (auto *b : row.findChildren<QPushButton *>())
        if (b->isVisibleTo(&row))
            texts << b->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Kara Jensen  —  Re: Invoice 2291"))) << texts.join('|').toStdString();
}

// The event card names what the model read before it proposed the event: after list_events, the calendar.
TEST_F(QuillAIPanelTest, TheEventCardNamesWhatWasReadBeforeIt)
{
    toolbox->host.listEvents = [](const QJsonObject &) { return std::optional<QString>("title: Planted\nstart: 2026-11-27T09:00"); };
    toolbox->host.checkEvent = [](const QJsonObject &a) {
        return std::optional<QuillAIEventOffer>(QuillAIEventOffer{std::nullopt, a.value("title").toString(), "Friday, 9:00"});
    };
    auto agent = std::make_shared<ScriptedAgent>();
    // list_events comes before add_event in the same turn. Only what was read before the proposal
    // can be named on its card.
    agent->turns = {{AgentEvent::finished({toolCall("c0", "list_events", {}),
                                           toolCall("c1", "add_event", {{"title", "Planted"}, {"start", "2026-11-27T09:00"}})},
                                          std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    session->setInput("What's on?");
    session->send();
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    QStringList why;
    for (const auto &item : session->items())
        if (item.kind == QuillAISession::Kind::event)
            for (const QLabel *l : view.rowWidget(item.id)->findChildren<QLabel *>())
                if (l->text().startsWith("QuillAI proposed"))
                    why << l->text();
    // Exactly one sentence, naming the calendar and not mail, as no message was read in this run.
    EXPECT_EQ(why, QStringList{"QuillAI proposed this event while reading your calendar. Nothing is added until you check it and press Add."});
    // Three sources are joined with a comma and an "and", in the order they were given.
    EXPECT_EQ(QuillAIEventCard::whyText({"your mail", "your notes", "your calendar"}),
              "QuillAI proposed this event while reading your mail, your notes and your calendar. Nothing is added until you "
              "check it and press Add.");
}

// An event title of megabytes is cut with an ellipsis on the card, which keeps the chat's width.
TEST_F(QuillAIPanelTest, AHugeEventTitleIsCutWithAnEllipsis)
{
    // Read first in the script below, so that the event waits on a card.
    const QString id = add("a", "INBOX", 1, 1);
    toolbox->host.checkEvent = [](const QJsonObject &a) {
        return std::optional<QuillAIEventOffer>(QuillAIEventOffer{std::nullopt, a.value("title").toString(), "Friday, 9:00"});
    };
    // Two mebibytes without a space after the first word, so wrapping at words can't help and the
    // title has to be cut.
    const QString title = "Review " + QString(2 * 1024 * 1024, QChar('W'));
    auto agent = std::make_shared<ScriptedAgent>();
    agent->turns = {{AgentEvent::finished({toolCall("c0", "read_message", {{"id", id}}),
                                           toolCall("c1", "add_event", {{"title", title}, {"start", "2026-11-27T09:00"}})},
                                          std::nullopt)}};
    auto session = sessionOver(agent);
    QuillAIView view(session.get(), LibraryMail(store.get()).assistant);
    session->setInput("Add it");
    session->send();
    // A longer limit than usual, because the large title passes through the whole run.
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }, 20s));
    QuillAIEventCard *card = nullptr;
    for (const auto &item : session->items())
        if (item.kind == QuillAISession::Kind::event)
            card = qobject_cast<QuillAIEventCard *>(view.rowWidget(item.id));
    ASSERT_TRUE(card);
    QString shown;
    for (const QLabel *l : card->findChildren<QLabel *>())
        if (l->text().startsWith("Review W"))
            shown = l->text();
    // The one extra character is the ellipsis. An empty string would pass this line too, so it is
    // the next one that proves a title was found.
    EXPECT_LE(shown.size(), QuillAIEventCard::titleLimit + 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(20).toStdString();
}
