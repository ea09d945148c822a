// A composer killed while its draft is typed (a child process, SIGKILL) and
// started again over the child's database: what was typed is there, kept on
// this device, and named for opening again; composers closed on purpose
// leave nothing behind.

#include "CrashChild.h"
#include "SendingFixture.h"

#include "app/mail/LibraryMail.h"
#include "mail/compose/ComposeModel.h"
#include "mail/database/MailCache.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/StoreTuning.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/editor/RichTextEditor.h"

#include <QApplication>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace qb::test {
namespace {

// Checks that words typed into a composer outlive a killed process, and that a composer closed by
// choice leaves no typed copy. The parent test starts DraftTypingChild in a child process and
// passes the database path in an environment variable. The child types, waits until the typed rows
// hold the text, reports "kept" and goes on typing until it is killed. The parent then opens the
// same database and restores from it. The last test needs no child: it closes composers in four
// ways and watches the same typed rows.
const char *const childDatabase = "QB_TYPING_CHILD_DATABASE";
const QString firstParagraph = QStringLiteral("The first paragraph, typed and left a while.");
const QString secondParagraph = QStringLiteral("Then a second one, being typed");

QList<KeptDraft> typedRows(MailCache &cache) { return cache.loadLater<KeptDraft>(MailCache::LaterKind::typed); }

// Looks for the text anywhere in the body, so anything stored around the words does not matter.
bool holds(const QList<KeptDraft> &rows, const QString &text)
{
    return std::any_of(rows.begin(), rows.end(), [&](const KeptDraft &k) { return k.draft.body.contains(text); });
}

class DraftTypingChild : public SendingTest {};

// Runs only in the child that the test below starts.
TEST_F(DraftTypingChild, TypesUntilKilled)
{
    const QString database = qEnvironmentVariable(childDatabase);
    // Without the variable this is an ordinary run of the suite, where nobody would kill the test
    // and it would end in its own failure.
    if (database.isEmpty())
        GTEST_SKIP() << "started by TypedDraftCrash.WhatWasTypedIsKeptAndOfferedAfterTheRestart";
    // Opened before sendingStore() is called, so the store works over the parent's database; the
    // restart below keeps the same order.
    cache = std::make_unique<MailCache>(database, false);
    MailStore &s = sendingStore();
    ComposeModel model(draftTo(QStringLiteral("carol@example.com"), QStringLiteral("Typed before a crash")), false, true);
    ComposeView::Host host;
    host.isInline = true;
    ComposeView view(&model, LibraryMail(&s).composer, prefs.get(), std::move(host));
    view.resize(760, 560);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(waitUntil([&] { return view.editor()->isLoaded(); }, 20s));
    // The page answers through a callback, so each try waits for done before it reads focused. A
    // loaded page is not enough: keys sent before the editor element has focus would not reach the
    // text.
    const auto pageHasKeys = [&] {
        bool done = false;
        bool focused = false;
        view.editor()->webView()->page()->runJavaScript(
            QStringLiteral("document.hasFocus() && document.activeElement.id === 'editor'"), QWebEngineScript::MainWorld,
            [&](const QVariant &v) {
                focused = v.toBool();
                done = true;
            });
        waitUntil([&] { return done; }, 5s);
        return focused;
    };
    ASSERT_TRUE(waitUntil(pageHasKeys, 10s));
    // Keys go to the focus widget because a web view takes its input through an inner widget, not
    // through the view itself.
    QTest::keyClicks(QApplication::focusWidget(), firstParagraph);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), secondParagraph);
    // Kept on this device a second or two after the last key.
    ASSERT_TRUE(waitUntil([&] { return holds(typedRows(*cache), secondParagraph); }, 20s));
    tellParent("kept");
    // More typing, so the kill lands on a composer still in use. The parent makes no claim about
    // these words, as they may not be stored yet.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" and on"));
    // The condition never holds; this only keeps events running for up to a minute while the kill
    // is awaited.
    waitUntil([] { return false; }, 60s);
    FAIL() << "not killed";
}

class TypedDraftCrash : public SendingTest {};

TEST_F(TypedDraftCrash, WhatWasTypedIsKeptAndOfferedAfterTheRestart)
{
    const QString database = root() + QStringLiteral("/typing-child");
    {
        // The block ends the child and its handle before the database is opened again below.
        CrashChild child(QStringLiteral("DraftTypingChild.TypesUntilKilled"), {{childDatabase, database}});
        ASSERT_TRUE(child.waitFor("kept")) << child.output().toStdString();
        child.kill();
    }

    // The next start, over the database the child left.
    cache = std::make_unique<MailCache>(database, false);
    MailStore &s = sendingStore();
    // Turns the typed rows left in the database into kept drafts; the checks below see the move in
    // memory and in the database.
    s.restoreLater();
    const QList<KeptDraft> &kept = s.deviceDrafts().drafts();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first().draft.body.contains(firstParagraph)) << kept.first().draft.body.toStdString();
    EXPECT_TRUE(kept.first().draft.body.contains(secondParagraph)) << kept.first().draft.body.toStdString();
    EXPECT_EQ(kept.first().draft.subject, u"Typed before a crash");
    EXPECT_EQ(s.deviceDrafts().interrupted(), QList<QUuid>{kept.first().id});
    // It is a kept draft now, and no longer a typed one.
    EXPECT_TRUE(typedRows(*cache).isEmpty());
    EXPECT_EQ(cache->loadKeptDrafts().size(), 1);
    ASSERT_TRUE(s.deviceDrafts().composerDraft(kept.first().id));
}

// Typed, then closed as the person chose: sent, not saved, or discarded.
// Nothing typed is left to be offered again.
TEST_F(TypedDraftCrash, AComposerClosedOnPurposeLeavesNoTypedCopy)
{
    MailStore &s = sendingStore();
    StoreTuning sendsAtOnce = s.tuning();
    // Without a delay for undoing, the send case can finish within its wait.
    sendsAtOnce.undoSendDelay = 0ms;
    s.setTuning(sendsAtOnce);
    enum class Close { send, dontSave, discard, save };
    for (const Close close : {Close::send, Close::dontSave, Close::discard, Close::save}) {
        SCOPED_TRACE(int(close));
        // The cases share one store and database, so each has its own words, ending in 0 to 3, and
        // a row left by one cannot pass for another's.
        const QString words = QStringLiteral("Words typed, case ") + QString::number(int(close));
        bool closed = false;
        {
            ComposeModel model(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("On purpose")), false, true);
            // Cuts the pause before a typed copy is stored to milliseconds.
            model.typedQuiet = 10ms;
            model.typedMost = 20ms;
            ComposeView::Host host;
            host.isInline = true;
            host.close = [&] { closed = true; };
            ComposeView view(&model, LibraryMail(&s).composer, prefs.get(), std::move(host));
            // Questions are swallowed here, and the answers are given directly below.
            view.onQuestion = [](ComposeView::Question) {};
            model.editorChanged(QStringLiteral("<div>") + words + QStringLiteral("</div>"), words);
            // The typed copy must exist first, or finding none at the end would prove nothing.
            ASSERT_TRUE(waitUntil([&] { return holds(typedRows(*cache), words); }, 10s));
            switch (close) {
            case Close::send:
                view.send();
                ASSERT_TRUE(waitUntil([&] { return model.isSent() || closed; }, 20s));
                break;
            case Close::dontSave: view.answer(ComposeView::Answer::dontSave); break;
            case Close::discard: view.answer(ComposeView::Answer::discard); break;
            case Close::save:
                view.answer(ComposeView::Answer::save);
                ASSERT_TRUE(waitUntil([&] { return closed; }, 20s));
                break;
            }
        }
        // Checked after the view and model are gone, and waited for, since the row may be removed
        // a little later than the close.
        EXPECT_TRUE(waitUntil([&] { return !holds(typedRows(*cache), words); }, 10s));
    }
}

} // namespace
} // namespace qb::test
