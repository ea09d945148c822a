// The compose model over a store that sends to the SMTP test server: the
// countdown and undo, the sent stages, a refused send, saving, attaching.

#include "SendingFixture.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "app/mail/LibraryMail.h"
#include "mail/compose/ComposeModel.h"
#include "mail/store/Notices.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace qb::test {
namespace {

// These tests drive a ComposeModel by hand against a real store and the SMTP test server, handing
// LibraryMail(&s).compose to send, undoSend and save as the way into the store. A test that uses
// delay() or settled() calls sendingStore() first, as both go through the store pointer, and sets
// the delay before the send it is meant for. Progress is read from the model's sendingChanged
// signal, and arrivals are counted from receivedBefore, so mail that came earlier doesn't matter.
// Tests wait for settled() before they judge what the server received.
class ComposeModelTest : public SendingTest {
protected:
    // Changes one field of the current tuning and puts the whole back, so the other settings stay
    // as they were. It can be called again within a test to give the next send another delay.
    void delay(std::chrono::milliseconds d)
    {
        StoreTuning t = store->tuning();
        t.undoSendDelay = d;
        store->setTuning(t);
    }
    // Both lists must be empty, because a message that has left pending may still be going. This
    // says nothing about success: it also holds after the server refused a message, and before
    // anything was queued.
    bool settled() { return store->sendQueue().pending().isEmpty() && store->sendQueue().going().isEmpty(); }
};

using Stage = ComposeModel::Sending::Stage;

TEST_F(ComposeModelTest, TheCountdownTicksAndUndoKeepsEverythingInTheComposer)
{
    MailStore &s = sendingStore();
    delay(1500ms);
    Draft d = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Undo me"));
    d.cc = {QStringLiteral("carol@example.com")};
    d.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "data", {}});
    ComposeModel model(d, true, true);
    // Collects the seconds left at each signal. sending() is empty once the send is undone, so it
    // is checked before left is read.
    QList<int> lefts;
    QObject::connect(&model, &ComposeModel::sendingChanged, [&] {
        if (model.sending())
            lefts.append(model.sending()->left);
    });
    model.send(LibraryMail(&s).compose);
    ASSERT_TRUE(model.sending());
    // The countdown shows whole seconds, rounded up, while wait keeps the exact length: 1500 ms
    // gives 2 and 1.5.
    EXPECT_EQ(model.sending()->seconds, 2);
    EXPECT_DOUBLE_EQ(model.sending()->wait, 1.5);
    EXPECT_EQ(model.sending()->stage, Stage::counting);
    ASSERT_TRUE(waitUntil([&] { return model.sending() && model.sending()->left == 1; }, 3s));
    model.undoSend(LibraryMail(&s).compose);
    EXPECT_FALSE(model.isSending());
    EXPECT_EQ(model.draft(), d);
    // The exact list also proves that no value was signalled twice and that the undo added none.
    EXPECT_EQ(lefts, (QList<int>{2, 1}));
    // Without this wait the checks below would pass merely because the message wasn't due yet. A
    // send that the undo had failed to cancel would show by now in the queue or at the server.
    ASSERT_TRUE(waitPastClock(ClockKind::Continuous, 1500ms)); // past the undone send's moment
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());
    EXPECT_TRUE(s.sendQueue().going().isEmpty());
    EXPECT_EQ(receivedBySync().size(), receivedBefore);
    EXPECT_TRUE(reopened.isEmpty());   // the composer kept it: no second one
    EXPECT_FALSE(model.isSent());
}

TEST_F(ComposeModelTest, UndoFromElsewhereClearsTheComposerAndAClosedComposerLeavesTheConfirmationToTheStore)
{
    MailStore &s = sendingStore();
    delay(2500ms);
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Elsewhere")), false, true);
    model.send(LibraryMail(&s).compose);
    ASSERT_TRUE(model.sending());
    // 2500 ms rounds up to 3.
    EXPECT_EQ(model.sending()->seconds, 3);
    // The undo goes to the queue and not to the model, which must notice by itself that its send
    // is over.
    EXPECT_TRUE(s.sendQueue().undoLast());   // the notch, the shortcut
    EXPECT_FALSE(model.isSending());
    EXPECT_TRUE(reopened.isEmpty());

    // A short delay for the second message. Its model is held by a unique_ptr so that it can be
    // destroyed right after send(), while the message is still with the store.
    delay(200ms);
    auto closing = std::make_unique<ComposeModel>(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Closed")),
                                                  false, true);
    closing->send(LibraryMail(&s).compose);
    closing.reset();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20s));
    // One more than before, not two: the undone message never went out.
    ASSERT_EQ(received().size(), receivedBefore + 1);
    ASSERT_TRUE(s.notices().notice());
    EXPECT_EQ(s.notices().notice()->text, u"Sent");
}

TEST_F(ComposeModelTest, ASentMessageArrivesOnceWithItsThreadingAndAttachmentsAndGoesThroughTheSentStages)
{
    MailStore &s = sendingStore();
    delay(300ms);
    Draft d = draftTo(QStringLiteral("Bob <bob@example.com>, carol@example.com"), QStringLiteral("Plans"));
    d.inReplyTo = QStringLiteral("<m1@example.com>");
    d.references = {QStringLiteral("<m0@example.com>"), QStringLiteral("<m1@example.com>")};
    d.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("plan.txt"), QStringLiteral("text/plain"),
                                            "the plan", {}});
    // The picture is made in memory so that its exact bytes are known and can be looked for in the
    // message that arrives.
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    d.html = QStringLiteral("<p>See the map</p><img src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64())
        + QStringLiteral("\">");
    ComposeModel model(d, false, true);
    model.planeFlight = 50ms;
    model.sentMoment = 50ms;
    QList<Stage> stages;
    QObject::connect(&model, &ComposeModel::sendingChanged, [&] {
        // The signal also comes for countdown ticks within one stage, so a stage is noted only
        // when it differs from the last one.
        if (model.sending() && (stages.isEmpty() || stages.last() != model.sending()->stage))
            stages.append(model.sending()->stage);
    });
    model.send(LibraryMail(&s).compose);
    // isSent() speaks for the composer and settled() for the queue. Both are needed before the
    // server and the Sent folder are looked at.
    ASSERT_TRUE(waitUntil([&] { return model.isSent() && settled(); }, 20s));
    EXPECT_EQ(stages, (QList<Stage>{Stage::counting, Stage::going, Stage::gone}));
    EXPECT_FALSE(model.error());

    const auto arrived = received().mid(receivedBefore);
    // Two recipients still make one message: it is handed over once, with both addresses in its
    // list.
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0].to, (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com")}));
    EXPECT_TRUE(arrived[0].data.contains("In-Reply-To: <m1@example.com>"));
    EXPECT_TRUE(arrived[0].data.contains("<m0@example.com> <m1@example.com>"));
    EXPECT_TRUE(arrived[0].data.contains("plan.txt"));
    // The picture travels as an inline part the HTML refers to.
    EXPECT_FALSE(arrived[0].data.contains("data:image/png"));
    EXPECT_TRUE(arrived[0].data.contains("cid:"));
    // Only the first 40 characters, which stand for the first 30 bytes of the PNG, are compared,
    // because base64 in a mail is broken into lines and the whole string need not appear in one
    // piece.
    EXPECT_TRUE(arrived[0].data.contains(png.toBase64().left(40)));
    EXPECT_EQ(model.draft(), d);   // the composer's own draft is untouched
    ASSERT_EQ(session->appended.size(), 1);
    EXPECT_EQ(session->appended[0].folder, u"Sent");
    // The copy filed in Sent carries the same Message-ID as the message that arrived.
    EXPECT_TRUE(arrived[0].data.contains(session->appended[0].message.messageID.toUtf8()));
    // The composer showed its own confirmation.
    EXPECT_TRUE(!s.notices().notice() || s.notices().notice()->text != u"Sent");
}

TEST_F(ComposeModelTest, ProblemsAreRefusedBeforeQueueingAndARefusalKeepsTheDraftWithTheServersReason)
{
    MailStore &s = sendingStore();
    ComposeModel bad(draftTo(QStringLiteral("nodomain")), false, true);
    bad.send(LibraryMail(&s).compose);
    EXPECT_EQ(bad.error(), QStringLiteral("“nodomain” is not an email address."));
    EXPECT_FALSE(bad.isSending());
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());
    // The refusal stays while the message is as it was (a save, another
    // account's signature), and goes once what it was about is edited.
    Draft saved = bad.draft();
    saved.remindIfNoReply = Date::now();
    bad.setDraft(saved);
    EXPECT_TRUE(bad.error());
    Draft fixed = bad.draft();
    // Still no address, as it has no @. The edit alone clears the error, and the next send()
    // judges the new text afresh.
    fixed.to = {QStringLiteral("nodomain.example")};
    bad.setDraft(fixed);
    EXPECT_FALSE(bad.error());
    bad.send(LibraryMail(&s).compose);
    EXPECT_EQ(bad.error(), QStringLiteral("“nodomain.example” is not an email address."));
    Draft written = bad.draft();
    // Editing the body clears the refusal too, although it was about the recipient.
    written.body += QStringLiteral(" More.");
    bad.setDraft(written);
    EXPECT_FALSE(bad.error());

    // Over 3 MB the store tells the sender only after the server took it.
    Draft big = draftTo(QStringLiteral("refuse@example.com"), QStringLiteral("Big"));
    // 3'100'000 bytes put the message just over that size.
    big.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("big.bin"),
                                              QStringLiteral("application/octet-stream"), QByteArray(3'100'000, 'z'), {}});
    ComposeModel model(big, false, true);
    model.send(LibraryMail(&s).compose);
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 30s));
    // The queue can be done a moment before the composer has heard the outcome, hence a second,
    // shorter wait.
    ASSERT_TRUE(waitUntil([&] { return !model.isSending(); }, 2s));
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->contains(u"5.1.1")) << model.error()->toStdString();
    EXPECT_EQ(model.draft(), big);
    EXPECT_FALSE(model.isSent());
    EXPECT_TRUE(reopened.isEmpty());   // the composer holds it: no second composer, no second draft

    // A passing failure leaves the message waiting with the store: the composer is done.
    MailAccount a = s.directory().accounts().first();
    // A port where no mail server is expected makes the connection fail, which counts as passing,
    // unlike the server's refusal above.
    a.outgoing->port = 1;
    s.directoryChanges().setAccounts({a});
    big.to = {QStringLiteral("bob@example.com")};
    ComposeModel waiting(big, false, true);
    waiting.planeFlight = 20ms;
    waiting.sentMoment = 20ms;
    waiting.send(LibraryMail(&s).compose);
    ASSERT_TRUE(waitUntil([&] { return waiting.isSent(); }, 30s));
    EXPECT_FALSE(waiting.error());
    // isSent() here means only that the composer is finished. The message itself waits in the
    // scheduler, under the ticket the composer was given.
    ASSERT_EQ(s.scheduler().sends().size(), 1);
    EXPECT_EQ(s.scheduler().sends().first().id, waiting.sending()->ticket);
}

TEST_F(ComposeModelTest, SavingKeepsEditsMadeMeanwhileAndAFailureSaysWhy)
{
    MailStore &s = sendingStore();
    ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Draft")), false, true);
    EXPECT_TRUE(model.hasUnsavedChanges());
    // The task is kept and finished only further down, so that the edit falls between the call to
    // save() and its end.
    auto saving = model.save(LibraryMail(&s).compose);
    model.editorChanged(QStringLiteral("<p>More</p>"), QStringLiteral("More"));
    EXPECT_TRUE(runTask(std::move(saving)));
    // The finished save adds savedAs to the current draft without putting the older text back over
    // "More".
    ASSERT_TRUE(model.draft().savedAs);
    EXPECT_EQ(model.draft().body, u"More");
    EXPECT_TRUE(model.hasUnsavedChanges());   // typed during the save
    ASSERT_EQ(session->appended.size(), 1);
    EXPECT_TRUE(session->appended[0].asDraft);

    Draft saved = model.draft();
    // With the text of the last save restored, nothing counts as unsaved: the model compares
    // contents and doesn't just remember that something was typed.
    saved.body = model.lastSaved().body;
    saved.html = model.lastSaved().html;
    model.setDraft(saved);
    EXPECT_FALSE(model.hasUnsavedChanges());

    // An account that is gone can't save.
    Draft orphan = model.draft();
    orphan.accountID = QStringLiteral("gone");
    model.setDraft(orphan);
    EXPECT_FALSE(runTask(model.save(LibraryMail(&s).compose)));
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith(u"Couldn't save the draft: ")) << model.error()->toStdString();
    EXPECT_FALSE(model.isSaving());

    // A half-typed address is saved as typed; only sending checks it.
    Draft half = draftTo(QStringLiteral("Ann <ann@example.com>, bo@"), QStringLiteral("Half"));
    ComposeModel typing(half, false, true);
    EXPECT_TRUE(runTask(typing.save(LibraryMail(&s).compose)));
    // One from the first save and one from this one; the save for the missing account added none.
    ASSERT_EQ(session->appended.size(), 2);
    EXPECT_EQ(session->appended[1].message.to.size(), 2);
    EXPECT_EQ(session->appended[1].message.to[1].email, u"bo@");
}

TEST_F(ComposeModelTest, FilesAreCheckedBeforeReadingAndPicturesGoInlineAtMost2000Pixels)
{
    QTemporaryDir dir;
    // Returns the file's path. The QFile closes as it goes out of scope, so the data is on disk
    // before the model reads it.
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    const QString notes = write(QStringLiteral("notes.qbunknown"), "some notes");
    QFile huge(dir.filePath(QStringLiteral("huge.bin")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(25'000'001));   // sparse: costs no disk
    huge.close();
    // Opening a pipe to read blocks until someone writes to it, so the test would hang here if the
    // model opened the file before checking its kind.
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    ComposeModel model(Draft{}, false, true);
    // One unusable file doesn't stop the others: of five paths only the notes are attached, and
    // the error left standing names the last one that failed, the pipe.
    runTask(model.attach({notes, huge.fileName(), dir.filePath(QStringLiteral("missing.txt")), dir.path(), fifo}));
    ASSERT_EQ(model.draft().attachments.size(), 1);
    EXPECT_EQ(model.draft().attachments[0].filename, u"notes.qbunknown");
    EXPECT_EQ(model.draft().attachments[0].mimeType, u"application/octet-stream");
    EXPECT_EQ(model.draft().attachments[0].data, QByteArray("some notes"));
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith(u"Couldn't attach pipe: ")) << model.error()->toStdString();
    QStringList errors;
    QObject::connect(&model, &ComposeModel::errorChanged, [&] { errors.append(model.error().value_or(QString())); });
    runTask(model.attach({huge.fileName()}));
    // The earlier error about the pipe is replaced in one step, with no separate signal for
    // clearing it.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(u"Couldn't attach huge.bin: It is 25 MB")) << errors[0].toStdString();

    // A wide picture dropped with a PDF: the picture inline and scaled, the PDF attached.
    QImage wide(3000, 300, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    const QString photo = write(QStringLiteral("photo.png"), png);
    const QString pdf = write(QStringLiteral("doc.pdf"), "%PDF-1.4");
    QStringList pictures;
    QObject::connect(&model, &ComposeModel::pictureForEditor, [&](const QString &url) { pictures.append(url); });
    // Pictures leave the model through pictureForEditor as data URLs, while other files are added
    // to the draft's attachments.
    runTask(model.insertDropped({photo, pdf}));
    ASSERT_EQ(pictures.size(), 1);
    ASSERT_TRUE(pictures[0].startsWith(u"data:image/"));
    // Everything after the first comma of the data URL is the base64 content. The picture format
    // isn't fixed by the test.
    const QImage inBody = QImage::fromData(QByteArray::fromBase64(pictures[0].section(QLatin1Char(','), 1).toLatin1()));
    EXPECT_EQ(inBody.width(), 2000);
    EXPECT_EQ(model.draft().attachments.last().filename, u"doc.pdf");
    EXPECT_EQ(model.draft().attachments.last().mimeType, u"application/pdf");

    // Pasted bytes that are no picture become an attachment under a free name.
    runTask(model.insertPicture("not a picture"));
    EXPECT_EQ(model.draft().attachments.last().filename, u"Pasted Image.png");
}

} // namespace
} // namespace qb::test
