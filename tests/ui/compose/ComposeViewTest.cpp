// The compose view and windows over a store that sends to the SMTP test
// server: closing and its questions, sending from a window and inline with
// the countdown, the window registry; and the gallery of the composer in
// light and dark.

#include "SendingFixture.h"

#include "ai/ReplySuggestions.h"
#include "platform/base/RequiredService.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/compose/ComposeBuilders.h"
#include "app/mail/LibraryMail.h"
#include "mail/compose/ComposeModel.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreTuning.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "support/WebFrames.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/compose/ComposeView.h"
#include "ui/kit/Shortcuts.h"
#include "core/ShortcutKeys.h"
#include "ui/compose/ComposeWindows.h"
#include "ui/compose/SendCountdown.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Clocks.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QTimer>
#include <QDialog>
#include <QMessageBox>
#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QShortcut>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "ui/kit/Buttons.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/GhostButton.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/PauseTimer.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/ToolButtons.h"
#include "ui/later/LaterTimeSheet.h"
#include <QTest>
#include <set>
#include <QWebEngineView>
#include <QWebEngineScript>
#include <QWindow>

namespace qb::test {
namespace {

using Stage = ComposeModel::Sending::Stage;

// Drives real compose views and windows over a store that sends to a test server, and checks what
// the composer shows, what lands in the send queue and what reaches the session or the server. A
// test builds a ComposeModel with an inline view, or lets ComposeWindows open a window, then acts
// through keys, clicks or direct calls. Pages, saves and sends finish later, so their results are
// waited for, while questions and refusals are expected as soon as the call returns. The gallery
// fixture at the end builds on the same helpers and renders the composer's states in light and
// dark.
class ComposeViewTest : public SendingTest {
protected:
    // Reads the store's tuning, changes the one value and sets it back whole, so that the other
    // values stay as they were. Tests call it before the send whose countdown they want to shape.
    void delay(std::chrono::milliseconds d)
    {
        StoreTuning t = store->tuning();
        t.undoSendDelay = d;
        store->setTuning(t);
    }
    // The view keeps the bare model pointer and writes through closed when it asks its host to
    // close it, so both must outlive the view; callers declare them first. A true flag means that
    // the view asked to go, not that it is gone: the caller still owns it.
    std::unique_ptr<ComposeView> inlineView(ComposeModel *model, bool *closed, ComposeView::Tools tools = {})
    {
        ComposeView::Host host;
        host.isInline = true;
        host.tools = std::move(tools);
        host.close = [closed] { *closed = true; };
        auto view = std::make_unique<ComposeView>(model, LibraryMail(store.get()).composer, prefs.get(), std::move(host));
        view->resize(760, 560);
        return view;
    }
    // A value of the body's page.
    static QVariant pageValue(ComposeView &view, const QString &script)
    {
        // The page answers through a callback, so the event loop has to turn until the answer is
        // in. If none comes within 20 seconds, the test is marked as failed and an invalid
        // QVariant is returned, which toBool() reads as false.
        QVariant result;
        bool done = false;
        view.editor()->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20s)) << script.toStdString();
        return result;
    }
    // The editor's page loads on its own time. Tests that type into the body, read it or take its
    // picture wait for this first, as keys sent earlier would have no editor to land in.
    static bool loaded(ComposeView &view)
    {
        return waitUntil([&] { return view.editor()->isLoaded(); }, 20s);
    }
};

// Takes two windows through the outcomes of a close: at once, with a question, after a save that
// fails, and refused during a countdown. The flag given to open() makes the difference at the
// start: with true the draft counts as never saved, so it asks although nobody typed.
TEST_F(ComposeViewTest, AWindowAsksBeforeLosingAChangeAndTheRegistryFollowsItsWindows)
{
    MailStore &s = sendingStore();
    ComposeWindows windows(LibraryMail(&s).composer, prefs.get(), defaults.get());
    ComposeWindow *unchanged = windows.open(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Same")), false);
    ComposeWindow *fresh = windows.open(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Fresh")), true);
    ASSERT_EQ(windows.windows().size(), 2);
    EXPECT_EQ(windows.model(fresh), fresh->model());
    EXPECT_EQ(windows.model(unchanged), unchanged->model());
    // The lookup takes any widget, also none, and answers null for one that is no compose window
    // of this registry.
    EXPECT_EQ(windows.model(nullptr), nullptr);
    QWidget stranger;
    EXPECT_EQ(windows.model(&stranger), nullptr);
    EXPECT_EQ(unchanged->size(), QSize(640, 560));   // nothing stored yet
    EXPECT_EQ(fresh->windowTitle(), u"Fresh");

    // Unchanged: closes at once, and only that one leaves the registry.
    EXPECT_TRUE(unchanged->close());
    // Lets posted work, such as a deferred deletion, run before the registry is counted.
    QApplication::processEvents();
    ASSERT_EQ(windows.windows().size(), 1);
    EXPECT_EQ(windows.windows().first(), fresh);

    // Started unsaved: asks, even with nothing typed.
    int asked = 0;
    fresh->onAsk = [&] { ++asked; };
    // close() returns false as soon as the question is put, and the window stays. answer() then
    // carries out the choice, so no dialog has to be found and clicked.
    EXPECT_FALSE(fresh->close());
    EXPECT_EQ(asked, 1);
    fresh->answer(ComposeWindow::Answer::cancel);
    EXPECT_TRUE(fresh->isVisible());

    // A failing save keeps the window with the reason.
    Draft orphan = fresh->model()->draft();
    orphan.accountID = QStringLiteral("gone");
    fresh->model()->setDraft(orphan);
    EXPECT_FALSE(fresh->close());
    fresh->answer(ComposeWindow::Answer::save);
    // The store has no account "gone", so the save fails. It runs on after answer() has returned,
    // so the error is waited for before the window is checked.
    ASSERT_TRUE(waitUntil([&] { return fresh->model()->error().has_value(); }, 5s));
    EXPECT_TRUE(fresh->isVisible());

    // Counting down: no prompt and no close.
    orphan.accountID = QStringLiteral("a");
    fresh->model()->setDraft(orphan);
    delay(3s);
    fresh->model()->send(LibraryMail(&s).compose);
    ASSERT_TRUE(fresh->model()->isSending());
    EXPECT_FALSE(fresh->close());
    // Still two: the first close and the one before the failed save each asked once, and the close
    // during the countdown added nothing.
    EXPECT_EQ(asked, 2);
    // Without this the close below would be refused again, and there would be no question for
    // "Don't Save" to answer.
    fresh->model()->undoSend(LibraryMail(&s).compose);

    // "Don't Save" closes and leaves Drafts as they were.
    EXPECT_FALSE(fresh->close());
    fresh->answer(ComposeWindow::Answer::dontSave);
    QApplication::processEvents();
    EXPECT_TRUE(windows.windows().isEmpty());
    // Neither the failed save nor "Don't Save" has put a copy on the server.
    EXPECT_TRUE(session->appended.isEmpty());
}

// A saved draft one window holds opens in that window again, its typing
// kept; a draft of another copy, or none, gets a window of its own.
TEST_F(ComposeViewTest, ASavedDraftOpensInTheWindowThatHoldsIt)
{
    MailStore &s = sendingStore();
    ComposeWindows windows(LibraryMail(&s).composer, prefs.get(), defaults.get());
    Draft saved = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Saved"));
    saved.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 7, QStringLiteral("<d7@example.com>")};
    ComposeWindow *first = windows.open(saved, false);
    Draft typed = first->model()->draft();
    typed.body = QStringLiteral("typed on");
    first->model()->setDraft(typed);
    // Hidden, so that the next open() has to bring the window back to the front and not merely
    // find it.
    first->hide();
    EXPECT_EQ(windows.open(saved, false), first);
    EXPECT_TRUE(first->isVisible());
    // The draft handed to the second open() doesn't have these words. Had it replaced what the
    // window holds, the typing would be gone.
    EXPECT_EQ(first->model()->draft().body, u"typed on");
    EXPECT_EQ(windows.windows().size(), 1);
    // The same copy named by its Message-ID alone.
    Draft byID = saved;
    byID.savedAs->uid.reset();
    EXPECT_EQ(windows.holding(byID), first);
    Draft other = saved;
    // Both the uid and the Message-ID change, because the Message-ID alone has just been enough to
    // find the first window.
    other.savedAs->uid = 8;
    other.savedAs->messageID = QStringLiteral("<d8@example.com>");
    EXPECT_NE(windows.open(other, false), first);
    EXPECT_NE(windows.open(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Saved")), false), first);
    EXPECT_EQ(windows.windows().size(), 3);
    // The first window still holds unsaved typing; this answer lets it go without saving anything.
    for (ComposeWindow *w : windows.windows())
        w->answer(ComposeWindow::Answer::dontSave);
}

// Tells a resize by the user from one by the program. Only a change that comes in through the
// window system may be stored, and only once it has rested for ComposeWindow::resizePause; the
// value is read back from the defaults as text.
TEST_F(ComposeViewTest, AWindowStoresOnlyTheSizeTheUserGivesIt)
{
    MailStore &s = sendingStore();
    ComposeWindows windows(LibraryMail(&s).composer, prefs.get(), defaults.get());
    ComposeWindow *window = windows.open(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Sized")), false);
    // Time stands still on this clock until advance() is called. That lets the test stop one
    // millisecond before the pause ends and look, which real waiting could not do reliably.
    PauseClock clock;
    window->setPauseClock(&clock);
    // Waits until the window is on the screen, which also lets the resizes that belong to opening
    // happen, so that the check below covers them. The native window used for the drag exists by
    // then.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString key = QStringLiteral("composeWindowSize");
    const auto stored = [&] { return defaults->string(key); };
    EXPECT_FALSE(stored()) << "opening stored a size";

    // The window system resizes it as the user drags its edge: stored once
    // the dragging pauses.
    window->windowHandle()->resize(720, 610);
    // The new size travels from the native window to the widget through events, so the pause can't
    // be measured before it has arrived.
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(720, 610); }));
    // One millisecond short of the pause nothing may be written; the single millisecond that
    // follows completes it and the size is stored at once.
    clock.advance(ComposeWindow::resizePause - 1ms);
    EXPECT_FALSE(stored()) << "stored while the dragging went on";
    clock.advance(1ms);
    EXPECT_EQ(stored(), QString("{720, 610}"));

    // A click, then our own resize or a maximise: nothing of it is kept.
    defaults->remove(key);
    // The click gives the window fresh mouse input. That alone must not make the program's own
    // resize, which comes right after it, look like a drag by the user.
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, QPoint(30, 30));
    window->resize(760, 620);
    clock.advance(ComposeWindow::resizePause);
    EXPECT_FALSE(stored()) << "our own resize was stored";
    window->showMaximized();
    // Maximising also arrives later. A width beyond the 760 set above shows that the resize has
    // reached the widget, so the pause that follows is counted from a change that really happened.
    ASSERT_TRUE(waitUntil([&] { return window->isMaximized() && window->width() > 760; }));
    clock.advance(ComposeWindow::resizePause);
    EXPECT_FALSE(stored()) << "a maximised window's size was stored";
}

// Sends twice from the same window. The first draft has no account and must be refused on the
// spot; the second passes the checks, closes the window and travels through the store's queue to
// the test server.
TEST_F(ComposeViewTest, AWindowChecksThenQueuesAndClosesAtOnce)
{
    MailStore &s = sendingStore();
    ComposeWindows windows(LibraryMail(&s).composer, prefs.get(), defaults.get());
    Draft noAccount = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("From nowhere"));
    noAccount.accountID.clear();
    ComposeWindow *window = windows.open(noAccount, true);
    window->view()->send();
    // The check runs within send(), so the reason is there when the call returns and the queue has
    // not been touched.
    EXPECT_EQ(window->model()->error(), u"Choose an account to send from.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());

    // Two recipients in one string, one with a name and one without: the server has to see two
    // addresses at the end.
    Draft ok = draftTo(QStringLiteral("Bob <bob@example.com>, carol@example.com"), QStringLiteral("From a window"));
    window->model()->setDraft(ok);
    EXPECT_FALSE(window->model()->error()) << "the refusal went with the draft it was about";
    window->view()->send();
    QApplication::processEvents();
    EXPECT_TRUE(windows.windows().isEmpty());   // closed at once; the store counts down
    // Compared with the count taken before, since the server may already hold messages that this
    // test didn't send.
    ASSERT_TRUE(waitUntil([&] { return received().size() == receivedBefore + 1; }, 20s));
    const auto message = received().last();
    EXPECT_EQ(message.to.size(), 2);
    // The send ends (its copy in Sent) before the store goes with the test.
    EXPECT_TRUE(waitUntil([&] { return s.sendQueue().going().isEmpty() && s.sendQueue().pending().isEmpty(); }, 20s));
    EXPECT_TRUE(reopened.isEmpty());
}

// Receives the addresses the composer hands to the desktop.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The desktop services call this by its name, which is why it has to be a slot and why the
    // class needs the moc file included at the end.
    void open(const QUrl &url) { urls << url; }
};

// Presses Quick Look on two attachments. The first must become a file that its owner alone can
// read and that a second press uses again; the second finds a link planted in its place and must
// be refused, not written through that link.
TEST_F(ComposeViewTest, AnAttachmentPreviewIsAPrivateCopyNeverWrittenThroughALink)
{
    OpenedURLs opened;
    // From here on a file address goes to this object, so no program of the desktop is started and
    // the test can see which file would have been opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    // Runs on every way out, a failed ASSERT included, and before opened is destroyed, so that no
    // handler is left pointing to an object that is gone.
    const auto unhook = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    const auto attachment = [](const QString &name, const QByteArray &data) {
        OutgoingAttachment a;
        a.id = QUuid::createUuid();
        a.filename = name;
        a.mimeType = QStringLiteral("text/plain");
        a.data = data;
        return a;
    };
    // Presses the button at the given place, taking the order of the buttons for that of the
    // attachments. A failed ASSERT in here leaves only the lambda; the checks after the call still
    // run.
    const auto quickLook = [](ComposeView &view, int index) {
        QList<QPushButton *> buttons;
        for (QPushButton *b : view.findChildren<QPushButton *>())
            if (b->toolTip() == u"Quick Look")
                buttons << b;
        ASSERT_GT(buttons.size(), index);
        buttons[index]->click();
    };

    Draft d = draftTo(QStringLiteral("bob@example.com"));
    const OutgoingAttachment notes = attachment(QStringLiteral("notes.txt"), "the notes");
    const OutgoingAttachment planted = attachment(QStringLiteral("plan.txt"), "secret plan");
    d.attachments = {notes, planted};
    // Someone has put a link where the second preview would go.
    const QString plantedFolder = QDir(AppPaths::privateTemp())
                                      .filePath(QStringLiteral("Compose Previews/")
                                                + planted.id.toString(QUuid::WithoutBraces).toUpper());
    // The path must be the very one the view will use: the attachment's id in upper case without
    // braces. With another spelling the link would lie beside the way and the test would prove
    // nothing.
    ASSERT_TRUE(QDir().mkpath(plantedFolder));
    // The folder is closed to others, so that its permissions give no reason for the refusal and
    // the link is what remains.
    QFile::setPermissions(plantedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir elsewhere;
    const QString victim = QDir(elsewhere.path()).filePath(QStringLiteral("victim"));
    {
        // The file is closed at the end of this block, so its text is written out before a link
        // points to it.
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("untouched");
    }
    ASSERT_TRUE(QFile::link(victim, QDir(plantedFolder).filePath(QStringLiteral("plan.txt"))));

    ComposeModel model(d, false, false);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    view->show();
    ASSERT_TRUE(loaded(*view));

    quickLook(*view, 0);
    ASSERT_EQ(opened.urls.size(), 1);
    QFile copy(opened.urls[0].toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "the notes");
    // Masks out the owner's bits and expects nothing to be left: neither the group nor others may
    // read or write the copy.
    EXPECT_EQ(copy.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    quickLook(*view, 0);   // the copy is reused
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[1], opened.urls[0]);

    // Refused: no preview opens, and no message either.
    quickLook(*view, 1);
    EXPECT_EQ(opened.urls.size(), 2);
    EXPECT_FALSE(model.error().has_value());
    // That no preview opened is not enough. Had the copy been written through the link before the
    // refusal, this file would now read "secret plan".
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), "untouched");
}

// Takes an inline composer through its two questions, save on closing and discard on the discard
// button, with a send that is undone in between. What the view asked is collected in a list, so a
// question too many is noticed as well as a missing one.
TEST_F(ComposeViewTest, TheInlineComposerAsksToSaveCountsDownAndUndoes)
{
    MailStore &s = sendingStore();
    bool closed = false;
    ComposeModel untouched(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Untouched")), false, false);
    auto quiet = inlineView(&untouched, &closed);
    quiet->requestClose();
    EXPECT_TRUE(closed);   // nothing to lose: no question
    EXPECT_EQ(quiet->question(), ComposeView::Question::none);

    closed = false;
    // The last argument says that the draft started unsaved. The untouched model above has it off
    // and closes silently; this one has to ask although nothing was typed in either.
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Inline")), false, true);
    auto view = inlineView(&model, &closed);
    QList<ComposeView::Question> questions;
    view->onQuestion = [&](ComposeView::Question q) { questions.append(q); };
    view->requestClose();
    EXPECT_EQ(questions, QList<ComposeView::Question>{ComposeView::Question::save});
    view->answer(ComposeView::Answer::cancel);
    EXPECT_FALSE(closed);

    // Leaves room for the steps up to the undo, and is short enough to be waited out in full at
    // the end of the test.
    delay(2s);
    EXPECT_EQ(view->sendControlText(), u"Send Now");
    view->send();
    ASSERT_TRUE(model.sending());
    EXPECT_EQ(model.sending()->stage, Stage::counting);
    EXPECT_EQ(view->sendControlText(), u"Undo Send");
    view->requestClose();   // ignored while counting down
    EXPECT_EQ(questions.size(), 1);
    view->send();           // one send at a time
    // The second send() found the countdown running and queued nothing, so there is still one
    // entry.
    EXPECT_EQ(s.sendQueue().pending().size(), 1);
    model.undoSend(LibraryMail(&s).compose);
    EXPECT_FALSE(model.isSending());
    EXPECT_EQ(view->sendControlText(), u"Send Now");

    view->discardPressed();
    EXPECT_EQ(questions.last(), ComposeView::Question::discard);
    view->answer(ComposeView::Answer::discard);
    EXPECT_TRUE(closed);
    // Past the undone send's moment: sleeps on one clock wake in the order
    // they fall due, and the send waited out its delay on that clock.
    runTask(sleepOn(ClockKind::Continuous, 2s));
    // Waking up may only have posted the work of a send. Those events are let through first, so
    // that a send that was not really undone would show itself in the checks below.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());
    EXPECT_TRUE(s.sendQueue().going().isEmpty());
    // An empty queue looks the same after a send that was taken back and one that has finished.
    // The server's unchanged count tells them apart.
    EXPECT_EQ(receivedBySync().size(), receivedBefore);
}

// Another client moves the message a reply answers, or saves over the draft
// being written: the composer stays, says so without taking the keyboard,
// and for another version keeps one of the two, never both.
TEST_F(ComposeViewTest, TheComposerSaysWhatBecameOfItsMessageOrDraftAndKeepsOneVersion)
{
    MailStore &s = sendingStore(false);
    // Makes a stored message whose body names its uid and counts as loaded. The text later shows
    // which version the composer took: uid 8 reads "Words of 8".
    const auto stored = [&](const QString &folder, quint32 uid, const QString &messageID, const QString &subject,
                            double daysAgo) {
        return makeMessage(folder, uid, QStringLiteral("a"), daysAgo, [&](MailMessageFields &f) {
            f.messageID = messageID;
            f.subject = subject;
            f.body = QStringLiteral("Words of ") + QString::number(uid);
            f.isBodyLoaded = true;
        });
    };
    // Gives the banner's words, or an empty string when the row is missing or hidden. The views of
    // this test are never shown, so isVisible() would be false throughout; isVisibleTo() tells
    // whether the row would appear together with its view.
    const auto lineOf = [](ComposeView &view) -> QString {
        auto *row = view.findChild<QWidget *>(QStringLiteral("elsewhereRow"));
        if (!row || !row->isVisibleTo(&view))
            return {};
        return row->findChild<ErrorBanner *>()->message();
    };
    // Null for a button that exists but is hidden, so that a check of the result means that the
    // choice is really offered.
    const auto button = [](ComposeView &view, const char *name) {
        auto *b = view.findChild<QAbstractButton *>(QString::fromLatin1(name));
        return b && b->isVisibleTo(&view) ? b : nullptr;
    };
    bool closed = false;

    // A reply whose message leaves its folder.
    put({stored(QStringLiteral("a/INBOX"), 1, QStringLiteral("<m1@example.com>"), QStringLiteral("Lunch"), 1)});
    Draft reply = draftTo(QStringLiteral("ann@example.com"), QStringLiteral("Re: Lunch"));
    reply.kind = Draft::Kind::reply;
    // The reply holds on to its message by this Message-ID, the same one that the stored message
    // carries.
    reply.inReplyTo = QStringLiteral("<m1@example.com>");
    ComposeModel replying(reply, false, false);
    auto replyView = inlineView(&replying, &closed);
    EXPECT_EQ(lineOf(*replyView), QString());
    // The key is the folder and the uid joined by a bar. The line is expected as soon as the call
    // returns, so the view has to hear of the change directly and not at some later refresh.
    s.removeStored({QStringLiteral("a/INBOX|1")});
    EXPECT_EQ(lineOf(*replyView), u"The message you're replying to was moved or deleted. Your reply stays open here.");
    replyView->findChild<QWidget *>(QStringLiteral("elsewhereRow"))->findChild<ErrorBanner *>()->dismissButton()->click();
    EXPECT_EQ(lineOf(*replyView), QString());
    EXPECT_FALSE(closed);

    // A draft saved over by another client: its copy goes, a newer one with its Message-ID comes.
    put({stored(QStringLiteral("a/Drafts"), 5, QStringLiteral("<d5@example.com>"), QStringLiteral("Plans"), 2)});
    Draft mine = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Plans"));
    // Ties the draft to the stored copy by folder, uid and Message-ID. The removal of that copy,
    // further down, is what makes the composer speak up.
    mine.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 5, QStringLiteral("<d5@example.com>")};
    ComposeModel editing(mine, false, false);
    auto editView = inlineView(&editing, &closed);
    Draft typed = editing.draft();
    // An unsaved change, so that there really are two versions to choose from when the other one
    // turns up.
    typed.body = QStringLiteral("Mine, typed here");
    editing.setDraft(typed);
    // IMAP can't change a message in place: a draft saved again gets a new uid, here 6, and the
    // old copy under 5 is deleted. The test plays both steps apart, as the composer may hear of
    // them one after the other.
    put({stored(QStringLiteral("a/Drafts"), 6, QStringLiteral("<d5@example.com>"), QStringLiteral("Plans, theirs"), 1)});
    EXPECT_EQ(lineOf(*editView), QString());   // the other copy alone says nothing yet
    s.removeStored({QStringLiteral("a/Drafts|5")});
    EXPECT_EQ(lineOf(*editView),
              u"Another version of this draft was saved to Drafts while you were writing here. Which one do you keep?");
    ASSERT_TRUE(button(*editView, "keepMine"));
    ASSERT_TRUE(button(*editView, "useOtherVersion"));
    // Keeping mine saves it over theirs: one draft stays.
    button(*editView, "keepMine")->click();
    // Both conditions count: no save is running before it has begun either, so that alone could
    // end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return !editing.isSaving() && editing.draft() == editing.lastSaved(); }, 20s));
    ASSERT_FALSE(session->deletedForGood.isEmpty());
    // Uid 6 is the other client's copy; 5, which the draft started from, had already gone. The
    // save has to replace the newer one, or two drafts would be left in the folder.
    EXPECT_EQ(session->deletedForGood.last().first, MailSession::UIDs{6});
    EXPECT_EQ(session->appended.last().message.body, u"Mine, typed here");
    EXPECT_EQ(lineOf(*editView), QString());

    // Taking theirs: the composer holds the other version, saved as it is.
    put({stored(QStringLiteral("a/Drafts"), 7, QStringLiteral("<d7@example.com>"), QStringLiteral("Trip"), 2)});
    Draft trip = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Trip"));
    trip.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 7, QStringLiteral("<d7@example.com>")};
    ComposeModel tripping(trip, false, false);
    auto tripView = inlineView(&tripping, &closed);
    // Another client's own Message-ID: the same subject tells it.
    put({stored(QStringLiteral("a/Drafts"), 8, QStringLiteral("<other@example.com>"), QStringLiteral("Trip"), 1)});
    s.removeStored({QStringLiteral("a/Drafts|7")});
    ASSERT_TRUE(button(*tripView, "useOtherVersion"));
    // Noted so that the last check can show that taking the other version appends nothing: that
    // version is already in Drafts.
    const qsizetype appendedBefore = session->appended.size();
    button(*tripView, "useOtherVersion")->click();
    // From here the composer stands on uid 8. That is also why the removal of 8 further down
    // concerns it.
    ASSERT_TRUE(waitUntil([&] { return tripping.draft().savedAs && tripping.draft().savedAs->uid == 8u; }, 20s));
    EXPECT_EQ(tripping.draft().body, u"Words of 8");
    EXPECT_FALSE(tripping.hasUnsavedChanges());
    EXPECT_EQ(lineOf(*tripView), QString());
    EXPECT_EQ(session->appended.size(), appendedBefore);

    // Deleted there with nothing in its place: saving keeps it as a new draft.
    s.removeStored({QStringLiteral("a/Drafts|8")});
    EXPECT_EQ(lineOf(*tripView), u"This draft was deleted from Drafts. Saving it keeps it as a new draft.");
    EXPECT_FALSE(closed);
}

// Return in the discard question keeps the message; the Save Draft its text
// names is there and keeps it in Drafts.
TEST_F(ComposeViewTest, TheDiscardQuestionKeepsWritingOnReturnAndOffersSaveDraft)
{
    sendingStore();
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Half written")), false, true);
    auto view = inlineView(&model, &closed);
    view->discardPressed();
    ASSERT_EQ(view->question(), ComposeView::Question::discard);
    // The box is looked up as a child of the view after discardPressed() has returned, so the
    // question has to be open without holding up its caller.
    auto *box = view->findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), u"Keep Writing");
    QStringList texts;
    for (QAbstractButton *b : box->buttons())
        texts.append(b->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Save Draft"))) << texts.join(", ").toStdString();
    // Return presses the default button of a message box, so this click takes the same way as the
    // key.
    box->defaultButton()->click();
    EXPECT_FALSE(closed);
    EXPECT_EQ(view->question(), ComposeView::Question::none);
}

// The inline composer's own keys sit in the main window beside its menu
// commands: none of them may be a command's key in either scheme, or neither
// would run (the composer's actions themselves excepted).
TEST_F(ComposeViewTest, TheInlineComposersKeysAreNoMenuCommandsKeys)
{
    sendingStore();
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Keys")), false, true);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    QStringList own;
    for (QShortcut *s : view->findChildren<QShortcut *>())
        if (!s->key().isEmpty())
            own.append(s->key().toString());
    // With an empty list the loops below would pass without having compared anything.
    ASSERT_GE(own.size(), 5) << own.join(", ").toStdString();
    const std::set<ShortcutAction> composers{ShortcutAction::send, ShortcutAction::sendLater, ShortcutAction::toggleSignature};
    for (const ShortcutScheme scheme : {ShortcutScheme::quillBox, ShortcutScheme::gmail}) {
        const ShortcutKeys keys{scheme, {}};
        for (const auto &[action, builtIn] : builtInShortcuts()) {
            const auto shortcut = keys.shortcut(action);
            // Passes over the composer's own actions, actions that have no key in this scheme, and
            // keys without the command modifier.
            if (composers.count(action) || !shortcut || !(shortcut->modifiers & KeyShortcut::command))
                continue;
            // Compared as text, the form in which the composer's keys were collected. Both sides
            // come from a QKeySequence, so the same key is spelled the same way.
            const auto key = keySequence(*shortcut);
            ASSERT_TRUE(key);
            EXPECT_FALSE(own.contains(key->toString()))
                << shortcutActionTitle(action).toStdString() << " " << key->toString().toStdString();
        }
    }
}

// Ctrl+K is the main window's Search Everywhere and the composer's link key:
// typing in an inline composer the composer takes it, elsewhere the window.
TEST_F(ComposeViewTest, CtrlKInAnInlineComposerAddsALinkAndElsewhereGoesToTheWindow)
{
    sendingStore();
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Links")), false, true);
    bool closed = false;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *outside = new QLineEdit(&window);
    column->addWidget(outside);
    // The layout hands the view to the window, which then deletes it, hence release(). The model
    // and closed are declared before the window and so outlive the view.
    column->addWidget(inlineView(&model, &closed).release());
    auto *search = new QAction(&window);
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // With this context the action answers to its key wherever the focus is in the window, the
    // composer included. The composer therefore has to claim the key while one of its own fields
    // has the keyboard.
    search->setShortcutContext(Qt::WindowShortcut);
    window.addAction(search);
    int searches = 0;
    QObject::connect(search, &QAction::triggered, [&] { ++searches; });
    window.show();
    window.activateWindow();
    // Shortcuts and the focus belong to the active window; before that the keys would go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The link form is modal: count it and close it.
    int linkForms = 0;
    QTimer closer;
    // A modal form runs an event loop of its own, so the key click may not return while the form
    // is open. The timer keeps firing inside that loop and closes the form, which lets the test go
    // on.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<QDialog *>(w); form && form->isVisible() && form->windowTitle() == "Add Link") {
                ++linkForms;
                form->reject();
            }
    });
    closer.start();
    // In the address field, as after picking a person, and in the subject.
    auto *to = window.findChild<RecipientField *>();
    auto *subject = window.findChild<QLineEdit *>(QStringLiteral("composeSubject"));
    ASSERT_TRUE(to && subject);
    to->textField()->setFocus();
    QTest::keyClick(to->textField(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return linkForms == 1; }, 10s));
    // The form was a window of its own and took the activation with it. This window has to get it
    // back before the next focus and key can count.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    subject->setFocus();
    QTest::keyClick(subject, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return linkForms == 2; }, 10s));
    // Two link forms and no search: the key went to one taker each time, not to both.
    EXPECT_EQ(searches, 0);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return searches == 1; }, 10s));
    EXPECT_EQ(linkForms, 2);
}

// In place of the language model stands a start function that notes the instruction, reports the
// end at once and returns true. The whole drafting therefore happens inside the key press, and the
// results can be checked right after it.
TEST_F(ComposeViewTest, TheWriteBoxDraftsOnReturnAndBreaksLinesOnShiftReturn)
{
    sendingStore();
    QStringList asked;
    ComposeModel::AIDrafting drafting;
    drafting.start = [&](ComposeModel *, const QString &instruction, std::function<void(const QString &)>,
                         std::function<void()> done) {
        asked.append(instruction);
        done();
        return true;
    };
    // Hands the event straight to the widget and returns once it has been handled, so no shortcut
    // gets hold of the key first. Return carries the text "\r", as it does from a keyboard.
    const auto press = [](QWidget *w, int key, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent event(QEvent::KeyPress, key, mods, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
        QApplication::sendEvent(w, &event);
    };

    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Box")), false, true, drafting);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    // Needed for the isVisible() checks, which are false for any child of a view that isn't shown.
    view->show();
    GrowingTextView *field = view->aiInstructionField();
    ASSERT_TRUE(field->isVisible());
    QWidget *text = field->textView();

    QTest::keyClicks(text, QStringLiteral("  \t "));
    // Spaces and tabs count as no instruction: the button stays off, and Return, which goes past
    // the button, must not draft either.
    EXPECT_FALSE(view->aiDraftButton()->isEnabled());
    press(text, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty());

    // Line breaks alone: the button is on, yet nothing drafts.
    field->textView()->clear();
    model.setAIInstruction(QString());
    press(text, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(model.aiInstruction(), u"\n");
    EXPECT_TRUE(view->aiDraftButton()->isEnabled());
    view->aiDraftButton()->click();
    EXPECT_TRUE(asked.isEmpty());

    field->textView()->clear();
    QTest::keyClicks(text, QStringLiteral("Thank Bob"));
    press(text, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text, QStringLiteral("and ask for Friday"));
    EXPECT_TRUE(asked.isEmpty());
    press(text, Qt::Key_Return);
    // One call with both lines in it: Shift+Return went into the text as a line break, and the
    // plain Return alone started the drafting.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Thank Bob\nand ask for Friday")});
    EXPECT_TRUE(model.aiInstruction().isEmpty());   // written: the box empties
    EXPECT_TRUE(field->text().isEmpty());

    // With AI off the whole box goes.
    prefs->setUsesAI(false);
    EXPECT_FALSE(field->isVisible());
    prefs->setUsesAI(true);
}

// The recipients live in two places, pills and the text still being typed, yet the draft has one
// list. The test follows that list while an address is typed, finished and then replaced from
// outside, and ends with a send that is refused because of one entry.
TEST_F(ComposeViewTest, RecipientPillsAndTheAddressBeingTypedAreTheDraftsEntries)
{
    MailStore &s = sendingStore();
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("Bob Stone <bob@example.com>"), QStringLiteral("Pills")), false, true);
    auto view = inlineView(&model, &closed);
    RecipientField *to = view->toField();
    EXPECT_EQ(to->tokens(), QStringList{QStringLiteral("Bob Stone <bob@example.com>")});

    // A half-typed address already counts, so it is saved and checked.
    QTest::keyClicks(to->textField(), QStringLiteral("carol@exa"));
    EXPECT_EQ(model.draft().to, (QStringList{QStringLiteral("Bob Stone <bob@example.com>"), QStringLiteral("carol@exa")}));
    EXPECT_TRUE(model.hasUnsavedChanges());
    QTest::keyClicks(to->textField(), QStringLiteral("mple.com, "));
    EXPECT_EQ(to->tokens().size(), 2);
    EXPECT_TRUE(to->text().trimmed().isEmpty());
    EXPECT_EQ(model.draft().to,
              (QStringList{QStringLiteral("Bob Stone <bob@example.com>"), QStringLiteral("carol@example.com")}));

    // A change from elsewhere (a template, the AI) shows as pills.
    Draft d = model.draft();
    d.to = {QStringLiteral("dan@example.com"), QStringLiteral("not an address")};
    model.setDraft(d);
    // An entry that is no address becomes a pill like any other. It is not dropped or corrected
    // here; the send below is what turns it down.
    EXPECT_EQ(to->tokens(), d.to);
    EXPECT_TRUE(to->text().isEmpty());
    view->send();
    // The refusal comes within send() and names the entry at fault, before a countdown starts or
    // anything is queued.
    EXPECT_EQ(model.error(), QStringLiteral("\u201cnot an address\u201d is not an email address."));
    EXPECT_FALSE(model.isSending());
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());
}

// Without named signatures the control is a plain toggle; with one it becomes a menu. The account
// is changed while the composer is open, so the test also shows that the control follows the
// directory and doesn't keep what it read at the start.
TEST_F(ComposeViewTest, TheSignatureControlTogglesOrOffersTheNamedSignatures)
{
    MailStore &s = sendingStore();
    MailAccount account = s.directory().accounts().first();
    account.signature = QStringLiteral("Ann");
    s.directoryChanges().setAccounts({account});
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Signed")), true, false);
    auto view = inlineView(&model, &closed);
    auto *button = view->findChild<GhostButton *>(QStringLiteral("composeSignature"));
    ASSERT_TRUE(button);
    // The tip names what the next click does, not the present state: with the signature in the
    // message it offers to remove it.
    EXPECT_EQ(button->toolTip(), u"Remove Signature");
    button->click();
    EXPECT_FALSE(model.includesSignature());
    EXPECT_EQ(button->toolTip(), u"Add Signature");
    button->click();
    EXPECT_TRUE(model.includesSignature());

    account.moreSignatures = QList<NamedSignature>{{QStringLiteral("w1"), QStringLiteral("Work"), QStringLiteral("<b>Ann, Work</b>")}};
    s.directoryChanges().setAccounts({account});
    EXPECT_EQ(button->toolTip(), u"Signature");
    button->click();
    QMenu *menu = nullptr;
    // The view has other menus too, those of its send bar, so the one that is visible is taken.
    ASSERT_TRUE(waitUntil([&] {
        for (QMenu *m : view->findChildren<QMenu *>())
            if (m->isVisible())
                menu = m;
        return menu != nullptr;
    }, 2s));
    QStringList titles;
    // Writes each entry as text, with "-" for a separator and " *" after a checked one. One
    // comparison then covers the order, the grouping and the mark.
    for (QAction *a : menu->actions())
        titles.append(a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? QStringLiteral(" *") : QString()));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Standard Signature *"), QStringLiteral("Work"), QStringLiteral("-"),
                                   QStringLiteral("No Signature")}));
    // Entry 1 is "Work" by the list just compared. Triggering the action doesn't close the menu as
    // a click would, so it is closed by hand below.
    menu->actions()[1]->trigger();
    EXPECT_EQ(model.signatureChoice(), SignatureChoice::named(QStringLiteral("w1")));
    EXPECT_TRUE(model.includesSignature());
    menu->close();

    // Without an account there is nothing to sign with.
    Draft d = model.draft();
    d.accountID.clear();
    model.setDraft(d);
    EXPECT_FALSE(button->isVisibleTo(view.get()));
}

TEST_F(ComposeViewTest, TheTemplatesButtonOpensItsMenuWithTheTemplates)
{
    sendingStore();
    ComposeView::Tools tools;
    // A single template is offered, so the menu must end up with exactly one entry, titled by the
    // template's name.
    tools.templates = [] {
        return QList<ComposeView::Template>{{QStringLiteral("Thanks"), {QStringLiteral("Hi"), std::nullopt, QStringLiteral("<div>x</div>")}, {}}};
    };
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("")), false, true);
    auto view = inlineView(&model, &closed, tools);
    view->show();
    ToolMenu *templates = nullptr;
    for (ToolMenu *m : view->findChildren<ToolMenu *>())
        if (m->accessibleName() == u"Templates")
            templates = m;
    ASSERT_TRUE(templates);
    // A real mouse click and not a call that pops up the menu, as the button's own behaviour is
    // what is being checked.
    QTest::mouseClick(templates, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return templates->menu()->isVisible(); }, 2s)) << "a click opens the menu";
    ASSERT_EQ(templates->menu()->actions().size(), 1);
    EXPECT_EQ(templates->menu()->actions().first()->text(), u"Thanks");
    templates->menu()->hide();
}

TEST_F(ComposeViewTest, ChoosingATimeInTheSendLaterSheetSchedulesAndCloses)
{
    MailStore &s = sendingStore();
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Later")), false, true);
    auto view = inlineView(&model, &closed);
    view->show();
    ToolMenu *later = nullptr;
    for (ToolMenu *m : view->findChildren<ToolMenu *>())
        if (m->accessibleName() == u"Send Later")
            later = m;
    ASSERT_TRUE(later);
    // The menu gets its entries when it is about to show. Sending the signal by hand fills it
    // without opening a popup; before that, its last action could not be relied on.
    emit later->menu()->aboutToShow();
    QAction *choose = later->menu()->actions().last();
    EXPECT_EQ(choose->text(), u"Choose a Time\u2026");
    choose->trigger();
    auto *sheet = view->findChild<LaterTimeSheet *>();
    ASSERT_TRUE(sheet);
    // Three days ahead, 3 * 86400 = 259200 seconds, so the time is well in the future and the
    // sheet lets it be confirmed.
    const Date at = Date::now().addingSeconds(3 * 86400);
    sheet->setDate(at);
    ASSERT_TRUE(sheet->canConfirm());
    sheet->confirmButton()->click();
    // The draft was started unsaved, which on an ordinary close would bring up the save question.
    // Scheduling it closes the composer without asking, as the scheduler now holds the draft.
    EXPECT_TRUE(closed);
    ASSERT_EQ(s.scheduler().sends().size(), 1);
    EXPECT_EQ(s.scheduler().sends().first().draft.subject, u"Later");
}

TEST_F(ComposeViewTest, TheSendBarsMenusOpenAndEachButtonShowsOneTip)
{
    sendingStore();
    // Both settings are switched on before the view is made, as the list of menus expected below
    // includes the reminder.
    prefs->setSmartInbox(true);
    prefs->setRemindsIfNoReply(true);
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Menus")), false, true);
    auto view = inlineView(&model, &closed);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    // Filled as they open, and they do open.
    QStringList opened;
    for (ToolMenu *m : view->findChildren<ToolMenu *>()) {
        m->click();
        EXPECT_TRUE(waitUntil([&] { return m->menu()->isVisible(); }, 2s)) << m->accessibleName().toStdString();
        EXPECT_FALSE(m->menu()->isEmpty());
        opened << m->accessibleName();
        m->menu()->hide();
    }
    // The comparison is also one of order: the menus are listed as findChildren() meets them.
    EXPECT_EQ(opened, (QStringList{"Send Later", "Remind Me If No Reply", "Templates"}));

    // Every tool button and the send button have the kit's tip and no tool
    // tip beside it.
    QList<QAbstractButton *> buttons;
    // Hidden tools are left out, as nobody can point at them; the lower bound of seven below keeps
    // the loop from passing with hardly a button in it.
    for (ToolButton *b : view->findChildren<ToolButton *>())
        if (b->isVisible())
            buttons << b;
    buttons << view->findChild<ProminentKeyButton *>();
    ASSERT_GE(buttons.size(), 7);
    for (QAbstractButton *b : buttons) {
        EXPECT_TRUE(b->toolTip().isEmpty()) << "a second tip: " << b->toolTip().toStdString();
        // Plays the pointer coming in and going out. One shared panel shows the tips for all
        // buttons, so its owner tells whose tip is up, and the leave event ends one hover before
        // the next begins.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), b->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(b, &enter);
        EXPECT_EQ(QuickTipPanel::shared().owner(), b) << "no tip: " << b->accessibleName().toStdString();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
    }
}

TEST_F(ComposeViewTest, TheSignatureKeyAddsAndRemovesTheSignatureAndAttachingStartsAtHome)
{
    MailStore &s = sendingStore();
    MailAccount account = s.directory().accounts().first();
    account.signature = QStringLiteral("Ann");
    s.directoryChanges().setAccounts({account});
    bool closed = false;
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Keys")), true, false);
    auto view = inlineView(&model, &closed);
    view->show();
    QShortcut *key = nullptr;
    for (QShortcut *k : view->findChildren<QShortcut *>())
        if (k->key() == QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S))
            key = k;
    ASSERT_TRUE(key) << "Add or Remove Signature is bound nowhere";
    ASSERT_TRUE(model.includesSignature());
    // Emits the shortcut's signal itself, so neither the focus nor an active window matters. What
    // is checked is that the key is bound and that its action works in both directions.
    emit key->activated();
    EXPECT_FALSE(model.includesSignature());
    emit key->activated();
    EXPECT_TRUE(model.includesSignature());

    // The attach panel opens in the home folder, whatever folder the
    // program started in.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    ToolButton *attach = nullptr;
    for (ToolButton *b : view->findChildren<ToolButton *>())
        if (b->title().startsWith(u"Attach Files"))
            attach = b;
    ASSERT_TRUE(attach);
    attach->click();
    QFileDialog *panel = nullptr;
    // The panel may open after the click has returned, so it is waited for. The assignment inside
    // the condition keeps the panel that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return (panel = view->window()->findChild<QFileDialog *>()) != nullptr; }, 2s));
    EXPECT_EQ(panel->directory().absolutePath(), QDir::homePath());
    panel->reject();
}

// The attach key its tooltip names, wherever the caret is; the body's
// editor would take it as "deselect".
TEST_F(ComposeViewTest, CtrlShiftAAttachesFromTheBodyAndTheSubject)
{
    sendingStore();
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Files")), true, false);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    view->show();
    // The view is a top-level window here and has to be active before its fields can take the
    // focus and the keys.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(loaded(*view));
    auto *subject = view->findChild<QLineEdit *>(QStringLiteral("composeSubject"));
    ASSERT_TRUE(subject);
    for (const bool body : {true, false}) {
        SCOPED_TRACE(body ? "body" : "subject");
        QApplication::setActiveWindow(view.get());
        subject->setFocus();
        ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }));
        // Goes into the body by Tab from the subject, the way a user would. The focus then lies in
        // a widget inside the editor, not on the editor itself, hence the question about its
        // ancestor.
        if (body) {
            QTest::keyClick(subject, Qt::Key_Tab);
            ASSERT_TRUE(waitUntil([&] { return view->editor()->isAncestorOf(QApplication::focusWidget()); }, 5s));
        }
        // Sent to whatever holds the keyboard, so that in the body the page's own widget gets the
        // key and the composer has to win it from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QFileDialog *panel = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (panel = view->window()->findChild<QFileDialog *>()) && panel->isVisible(); }, 5s));
        panel->reject();
        // Deleted at once and not later: in the next round findChild() could otherwise come upon
        // this old panel instead of a new one.
        delete panel;
    }
}

// To, Tab, the subject: the Cc/Bcc button beside To is not on the way, and
// pressed, it opens the Cc line with the keyboard in it.
TEST_F(ComposeViewTest, TabFromToGoesToTheSubjectAndCcBccOpensTheCcLine)
{
    sendingStore();
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QString()), true, false);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(loaded(*view));
    auto *subject = view->findChild<QLineEdit *>(QStringLiteral("composeSubject"));
    ASSERT_TRUE(subject);
    QList<RecipientField *> fields = view->findChildren<RecipientField *>();
    // To, Cc and Bcc exist from the start, whether or not their lines are showing. The places used
    // below, 0 for To and 1 for Cc, rest on this order.
    ASSERT_EQ(fields.size(), 3);
    RecipientField *to = fields[0];
    to->setFocus();
    // The field passes the focus on to a widget inside it, so the test asks whether the field is
    // an ancestor of the focused widget.
    ASSERT_TRUE(waitUntil([&] { return to->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }))
        << "Tab went to " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QTest::keyClicks(subject, QStringLiteral("Lunch on Friday"));
    EXPECT_EQ(subject->text(), QStringLiteral("Lunch on Friday"));
    EXPECT_EQ(model.draft().subject, QStringLiteral("Lunch on Friday"));
    // Together with the subject checks this shows that none of the typed words ended up in a
    // recipient line on the way.
    EXPECT_TRUE(model.draft().cc.isEmpty());

    QPushButton *ccBcc = nullptr;
    for (QPushButton *b : view->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Cc/Bcc"))
            ccBcc = b;
    ASSERT_TRUE(ccBcc);
    ccBcc->click();
    // One press opens the Bcc line as well, while the keyboard goes to Cc.
    EXPECT_TRUE(model.showsBcc());
    EXPECT_TRUE(waitUntil([&] { return fields[1]->isAncestorOf(QApplication::focusWidget()) || fields[1]->hasFocus(); }));
}

TEST_F(ComposeViewTest, TabFromTheSubjectGoesIntoTheMessageAboveTheSignature)
{
    MailStore &s = sendingStore();
    MailAccount account = s.directory().accounts().first();
    account.signature = QStringLiteral("Ben Example, at home");
    s.directoryChanges().setAccounts({account});
    // Built by Compose and not by draftTo(), so that the body already holds the signature. The
    // caret then has a right place, above it, and a wrong one, behind it.
    Draft draft = Compose::newMessage(account, true, {});
    draft.to = {QStringLiteral("carol@example.com")};
    ComposeModel model(draft, true, true);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(loaded(*view));
    auto *subject = view->findChild<QLineEdit *>(QStringLiteral("composeSubject"));
    ASSERT_TRUE(subject);
    subject->setFocus();
    ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }));
    QTest::keyClick(subject, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return view->editor()->isAncestorOf(QApplication::focusWidget()); }, 2s))
        << "Tab went to " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // Keys go to the page once the engine has given it the focus too.
    ASSERT_TRUE(waitUntil([&] { return pageValue(*view, "document.hasFocus() && document.activeElement.id === 'editor'").toBool(); }, 5s));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hello Carol"));
    // The line break after the words shows that they have a line of their own and did not run into
    // the signature. The check after it shows that the signature is still whole and still last.
    EXPECT_TRUE(waitUntil([&] { return view->editor()->text().startsWith(u"Hello Carol\n"); }, 5s))
        << view->editor()->text().toStdString();
    EXPECT_TRUE(view->editor()->text().endsWith(u"\nBen Example, at home")) << view->editor()->text().toStdString();
}

// The send key pressed at once after typing sends every key typed, however
// far behind the page's reports are; while the send counts down the message
// takes no typing, and a click into it takes the send back.
TEST_F(ComposeViewTest, TheSendKeyRightAfterTypingSendsWhatTheScreenShowsThenAClickTakesItBack)
{
    MailStore &s = sendingStore();
    // Meant to outlast the test, so that a countdown ends here through a click or an undo and not
    // by running out.
    delay(60s);
    ComposeModel model(draftTo(QStringLiteral("carol@example.com"), QStringLiteral("Keys then send")), false, true);
    bool closed = false;
    auto view = inlineView(&model, &closed);
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(loaded(*view));
    // Nothing in this test clicks or tabs into the body, so the wait also checks that the opened
    // composer puts the keyboard there by itself. The page must have the focus too, or the first
    // letters would be lost.
    ASSERT_TRUE(waitUntil([&] { return pageValue(*view, "document.hasFocus() && document.activeElement.id === 'editor'").toBool(); }, 5s));
    QWidget *keys = QApplication::focusWidget();
    ASSERT_TRUE(keys && view->editor()->isAncestorOf(keys));
    const QString typed = QStringLiteral("Reply all from Ben. MORE WORDS AT THE END");
    QTest::keyClicks(keys, typed);
    QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier);
    // The entry is waited for and not expected at once, since the page's latest text has to come
    // in before the draft can be queued.
    ASSERT_TRUE(waitUntil([&] { return !s.sendQueue().pending().isEmpty(); }, 10s));
    ASSERT_EQ(s.sendQueue().pending().size(), 1);
    EXPECT_TRUE(s.sendQueue().pending().first()->draft.body.contains(typed))
        << s.sendQueue().pending().first()->draft.body.toStdString();
    ASSERT_TRUE(model.sending());
    EXPECT_EQ(model.sending()->stage, Stage::counting);

    // Counting down: the page takes no typing, and the fields none either;
    // the first key typed says why, once, and the tools are greyed.
    EXPECT_TRUE(waitUntil([&] { return !pageValue(*view, "document.getElementById('editor').isContentEditable").toBool(); }, 5s));
    EXPECT_FALSE(view->toField()->isEnabled());
    auto *waiting = view->findChild<QWidget *>(QStringLiteral("waitingRow"));
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->isVisible());
    // The pointer still leads to the page's widget from before the countdown. The page no longer
    // takes the letter, but the composer must notice that someone tried to type.
    QTest::keyClick(keys, Qt::Key_A);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(waiting->findChild<ErrorBanner *>()->message(),
              u"This message is waiting to go. Click in it, or on Undo Send, to go back to editing.");
    waiting->findChild<ErrorBanner *>()->dismissButton()->click();
    QTest::keyClick(keys, Qt::Key_B);
    EXPECT_FALSE(waiting->isVisible()) << "said once";
    for (QAbstractButton *tool : view->findChildren<ToolMenu *>())
        EXPECT_FALSE(tool->isEnabled()) << tool->accessibleName().toStdString();

    // A click into the message takes the send back, and writing goes on.
    QWidget *page = view->editor()->webView()->focusProxy();
    ASSERT_TRUE(page);
    // The click goes to the view's focus proxy, the inner widget through which the web engine
    // takes its input. The send is taken back by the time the click returns, so that is checked
    // directly; the page becomes editable a little later and is waited for.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_FALSE(model.isSending());
    EXPECT_FALSE(waiting->isVisible());
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());
    EXPECT_TRUE(view->toField()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return pageValue(*view, "document.getElementById('editor').isContentEditable").toBool(); }, 5s));

    // Typing on, then one click on Send: the press takes the keyboard from
    // the page, whose report of the typing comes in before the release.
    ASSERT_TRUE(waitUntil([&] { return pageValue(*view, "document.hasFocus() && document.activeElement.id === 'editor'").toBool(); }, 5s));
    const QString more = QStringLiteral(" And one more line.");
    QTest::keyClicks(QApplication::focusWidget(), more);
    auto *sendButton = view->findChild<ProminentKeyButton *>();
    ASSERT_TRUE(sendButton);
    // Press and release are sent apart, so that the page's report can arrive between them as it
    // does with a real click. If that report replaced or disabled the button, the release would
    // find nothing to press and the click would be lost.
    QTest::mousePress(sendButton, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return view->editor()->text().contains(more); }, 5s));
    QTest::mouseRelease(sendButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.sendQueue().pending().isEmpty(); }, 10s)) << "the first click did nothing";
    EXPECT_TRUE(s.sendQueue().pending().first()->draft.body.contains(more.trimmed()))
        << s.sendQueue().pending().first()->draft.body.toStdString();
    // A new countdown says it again, here for a click on a greyed tool.
    auto *later = view->findChild<ToolMenu *>();
    ASSERT_TRUE(later && !later->isEnabled());
    // The line was dismissed during the first countdown and must come back in this one: that it
    // was already said is remembered for one countdown, not for the life of the composer.
    QTest::mouseClick(later, Qt::LeftButton);
    EXPECT_TRUE(waiting->isVisible());
    // Ends the second countdown through the model and not by a click, and the line has to go all
    // the same.
    model.undoSend(LibraryMail(&s).compose);
    EXPECT_FALSE(waiting->isVisible());
}

// A composer handed the language model but not the application's suggested
// replies is not made; without the model it needs none.
TEST_F(ComposeViewTest, AComposerWithAIIsMadeOnlyWithTheAppsSuggestedReplies)
{
    sendingStore();
    // Nobody reads this stream. The view looks at whether a model was handed over, so an empty
    // stream that never yields anything will do.
    const auto stream = [](const AIRequest &) { return AIStream::create().first; };
    const struct {
        const char *what;
        bool withStream, withSuggestions, made;
    } cases[] = {
        {"with the model, without suggestions", true, false, false},
        {"with both", true, true, true},
        {"without the model", false, false, true},
    };
    for (const auto &c : cases) {
        ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Lunch")), false, true);
        bool closed = false;
        ComposeView::Tools tools;
        if (c.withStream)
            tools.ai.stream = stream;
        if (c.withSuggestions)
            tools.ai.suggestions = std::make_shared<ReplySuggestions>();
        // The check sits in the making of the view, so no further step is needed. Naming
        // MissingService keeps another exception from passing for the expected one.
        if (c.made)
            EXPECT_NO_THROW(inlineView(&model, &closed, tools)) << c.what;
        else
            EXPECT_THROW(inlineView(&model, &closed, tools), MissingService) << c.what;
    }
}

TEST_F(ComposeViewTest, TheWayBackToTheAssistantShowsOnlyInlineWhileItsLinkHolds)
{
    sendingStore();
    const struct {
        bool isInline, linked, shows;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto &c : cases) {
        ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("From the assistant")), false, true);
        int back = 0;
        // Filled in by hand, as inlineView() makes every view inline and one of the cases needs a
        // view that is not.
        ComposeView::Host host;
        host.isInline = c.isInline;
        host.close = [] {};
        host.fromAssistant = [&] { return c.linked; };
        host.backToAssistant = [&] { ++back; };
        ComposeView view(&model, LibraryMail(store.get()).composer, prefs.get(), host);
        view.resize(760, 560);
        view.show();
        QApplication::processEvents();
        QPushButton *button = nullptr;
        for (QPushButton *b : view.findChildren<QPushButton *>())
            if (b->text() == u"Back to QuillAI")
                button = b;
        // The button is made in each of the three cases and merely hidden in two, so it is found
        // first and its visibility checked after that.
        ASSERT_TRUE(button);
        EXPECT_EQ(button->isVisible(), c.shows) << c.isInline << c.linked;
        if (c.shows) {
            button->click();
            EXPECT_EQ(back, 1);
        }
    }
}

// With tracking on in the settings, the eye shows only where the service is.
TEST_F(ComposeViewTest, TheTrackingEyeShowsOnlyWithTheService)
{
    sendingStore();
    prefs->setTracksSentMail(true);
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service);
        ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Tracked?")), false, true);
        bool closed = false;
        ComposeView::Tools tools;
        tools.tracks = service;
        auto view = inlineView(&model, &closed, tools);
        view->show();
        QApplication::processEvents();
        int eyes = 0;
        // Both tips for tracking start with this word, "Opens are tracked" and "Opens and clicks
        // aren't tracked", so the eye is found in either state. Hidden buttons don't count.
        for (QAbstractButton *b : view->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->accessibleName().startsWith(u"Opens"))
                ++eyes;
        EXPECT_EQ(eyes, service ? 1 : 0);
    }
}

// ---- gallery ----

class ComposeGalleryTest : public ComposeViewTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base comes first, as it makes the preferences that the controller is given here. A fixed
    // desktop appearance stands in for the machine's own, so the pictures don't change with its
    // theme. The parameter true means light and false dark.
    void SetUp() override
    {
        ComposeViewTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        // The palette is one object for the whole process, so it is set for this run here and set
        // again in TearDown().
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // Resets the look of the application and the shared palette, which live on after the
        // fixture. The controller goes before the base is torn down, because it was given a
        // pointer to the preferences.
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        controller.reset();
        ComposeViewTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    // Takes the picture of widget, which is the window or the view itself, once view's page is
    // ready. The order matters: loaded, shown, a frame drawn, then the posted events, or the
    // picture could have an empty body or an old layout. A failed ASSERT ends this function but
    // not the test.
    void render(QWidget *widget, ComposeView &view, const QString &name)
    {
        ASSERT_TRUE(loaded(view));
        widget->show(); // a page out of sight draws no frames
        ASSERT_TRUE(waitFrameDrawn(view.editor()->webView()));
        ASSERT_TRUE(waitPastPostedEvents());
        const QString path = renderToGallery(widget, QStringLiteral("compose-") + name + suffix());
        EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString();
    }
    // The message that is answered, forwarded and put into the store. Its folder and uid make the
    // key "a/INBOX|7", under which the suggestions are looked up later.
    MailMessage received_()
    {
        return makeMessage(QStringLiteral("a/INBOX"), 7, QStringLiteral("a"), 0, [](MailMessageFields &f) {
            f.from = MailAddress(QStringLiteral("Lena Fischer"), QStringLiteral("lena@fischer.example"));
            f.to = {MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.com"))};
            f.subject = QStringLiteral("Photos from the trip");
            f.body = QStringLiteral("Twenty-three of them, the good ones are at the end.\n\nSee you Sunday?\nLena");
            f.html = QStringLiteral("<p>Twenty-three of them, the <b>good ones</b> are at the end.</p><p>See you "
                                    "Sunday?<br>Lena</p>");
            f.messageID = QStringLiteral("<trip@fischer.example>");
        });
    }

    // Declared before the controller, which holds a pointer to it: members are destroyed in
    // reverse order, so the controller goes first.
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

// Walks one store through the composer's states and takes a picture of each. The later steps build
// on the earlier ones: the same inline model counts down, is undone and then fails, so the order
// of the sections can't be changed freely.
TEST_P(ComposeGalleryTest, TheComposerInItsStates)
{
    MailStore &s = sendingStore();
    MailAccount account = s.directory().accounts().first();
    account.name = QStringLiteral("Ann Archer");
    account.signature = QStringLiteral("Ann Archer\nArcher & Co.");
    s.directoryChanges().setAccounts({account});
    ComposeWindows windows(LibraryMail(&s).composer, prefs.get(), defaults.get());

    Draft fresh = Compose::newMessage(account, true, {});
    fresh.to = {QStringLiteral("Bob Stone <bob@example.com>")};
    fresh.subject = QStringLiteral("Lunch on Thursday");
    // The words go in front of the body that newMessage() made, since that body already holds the
    // signature.
    fresh.body = QStringLiteral("Hi Bob,\n\nShall we try the new place by the river?") + fresh.body;
    // A plain signature: the editor starts from the plain body.
    fresh.html.reset();
    ComposeWindow *window = windows.open(fresh, true);
    render(window, *window->view(), QStringLiteral("window-new"));

    Draft reply = Compose::reply(received_(), false, account, true, {});
    ComposeWindow *replying = windows.open(reply, true);
    render(replying, *replying->view(), QStringLiteral("window-reply"));

    Draft forward = Compose::forward(received_(), account, true, {});
    forward.to = {QStringLiteral("carol@example.com")};
    // Sizes of 2,400,000, 180,000 and 900 bytes put three different magnitudes into the picture,
    // and the long name with a comma and brackets tests the label. The contents are filler.
    for (const auto &[name, size] : {std::pair{"IMG_2041.jpg", 2'400'000}, {"Itinerary (final, really).pdf", 180'000},
                                     {"notes.txt", 900}})
        forward.attachments.append(OutgoingAttachment{QUuid::createUuid(), QString::fromUtf8(name),
                                                      QStringLiteral("application/octet-stream"), QByteArray(size, 'x'), {}});
    ComposeWindow *forwarding = windows.open(forward, true);
    render(forwarding, *forwarding->view(), QStringLiteral("window-forward"));

    // With the AI tools: Fix Grammar, and Suggest Replies opened on its row.
    put({received_()});
    ComposeView::Tools tools;
    // Answers any request with three numbered lines and ends at once. They are put in before the
    // stream is returned, so the reader finds them waiting.
    tools.ai = {[](const AIRequest &) {
                    auto [stream, sink] = AIStream::create();
                    sink.yield(QStringLiteral("1. Sunday works, see you then!\n2. Lovely, thank you!\n"
                                              "3. Can't wait to see them."));
                    sink.finish();
                    return stream;
                },
                {},
                std::make_shared<ReplySuggestions>()};
    // And the write box under the message.
    tools.drafting.start = [](ComposeModel *, const QString &, std::function<void(const QString &)>, std::function<void()>) {
        // Says that no drafting was started; the box is there for its looks in the picture.
        return false;
    };
    // A second registry, because the tools are handed over when it is made and the windows of the
    // first have none.
    ComposeWindows withAI(LibraryMail(&s).composer, prefs.get(), defaults.get(), tools);
    ComposeWindow *suggesting = withAI.open(reply, true);
    suggesting->model()->setAIInstruction(QStringLiteral("Say Sunday works and thank her for the photos"));
    suggesting->view()->setShowsSuggestions(true);
    // The rows are filled from the stream after the row has been opened. The wait asks the shared
    // suggestions for this message's state, so that the picture shows the finished replies and not
    // the loading.
    ASSERT_TRUE(waitUntil([&] {
        const auto state = tools.ai.suggestions->state(QStringLiteral("a/INBOX|7"));
        return state && state->kind == ReplySuggestions::State::Kind::ready;
    }));
    render(suggesting, *suggesting->view(), QStringLiteral("window-suggestions"));

    bool closed = false;
    ComposeModel inlineModel(reply, true, false, tools.drafting);
    auto inlineComposer = inlineView(&inlineModel, &closed, tools);
    render(inlineComposer.get(), *inlineComposer, QStringLiteral("inline"));

    delay(5s);
    inlineModel.send(LibraryMail(&s).compose);
    ASSERT_TRUE(inlineModel.sending());
    // A second into the countdown, as its ring shows it.
    ASSERT_TRUE(waitUntil([&] {
        auto *ring = inlineComposer->findChild<SendCountdown *>();
        // Below 5 a tick has passed and the ring is no longer full; above 0 the countdown is still
        // on. Outside that range the picture would show another state.
        return ring && ring->left() > 0 && ring->left() < 5;
    }));
    // A key typed meanwhile: the composer says the message waits to go.
    QTest::keyClick(inlineComposer->editor()->webView()->focusProxy(), Qt::Key_A);
    render(inlineComposer.get(), *inlineComposer, QStringLiteral("countdown"));
    inlineModel.undoSend(LibraryMail(&s).compose);

    // A refusal comes back to the composer that holds the draft.
    delay(0ms);
    Draft refused = reply;
    refused.to = {QStringLiteral("refuse@example.com")};
    inlineModel.setDraft(refused);
    inlineModel.send(LibraryMail(&s).compose);
    // The send has to be over and its error in the model; the picture needs both, the editor open
    // again and the reason above it.
    ASSERT_TRUE(waitUntil([&] { return !inlineModel.isSending() && inlineModel.error(); }, 20s));
    render(inlineComposer.get(), *inlineComposer, QStringLiteral("failed-send"));
    // The draft stayed with the composer that holds it and was not handed back to be opened anew.
    EXPECT_TRUE(reopened.isEmpty());

    // Another client saved this draft again while it was written here.
    put({makeMessage(QStringLiteral("a/Drafts"), 21, QStringLiteral("a"), 1, [](MailMessageFields &f) {
        f.subject = QStringLiteral("Lunch on Thursday");
        f.messageID = QStringLiteral("<lunch@example.com>");
    })});
    Draft saved = fresh;
    saved.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 21, QStringLiteral("<lunch@example.com>")};
    ComposeModel savedModel(saved, true, false, tools.drafting);
    auto savedComposer = inlineView(&savedModel, &closed, tools);
    put({makeMessage(QStringLiteral("a/Drafts"), 22, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.subject = QStringLiteral("Lunch on Thursday");
        f.messageID = QStringLiteral("<lunch@example.com>");
    })});
    // The newer copy was put in first and the old one goes now, since it is the loss of its own
    // copy that makes the composer look for another version and show the choice.
    s.removeStored({QStringLiteral("a/Drafts|21")});
    render(savedComposer.get(), *savedComposer, QStringLiteral("other-version"));
}

// Bool() gives false and then true, so the pictures are made once in dark and once in light.
INSTANTIATE_TEST_SUITE_P(Appearances, ComposeGalleryTest, ::testing::Bool());

} // namespace
} // namespace qb::test

#include "ComposeViewTest.moc"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
