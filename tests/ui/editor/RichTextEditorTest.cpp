/*
 * Drives a real editor page in a shown window and checks it from both sides: what the page holds,
 * read by running script in it, and what the editor reports to its owner, collected in lists by
 * EditorWindow's handlers. Keys, clicks, drops and clipboard data go in on the Qt side. The page
 * answers later, so checks poll with waitUntil, or send a marker through the channel to know that
 * earlier messages have arrived. Some tests do without that window: pasted data read on its own, a
 * controller with no view, a page stripped of its interceptor, and the gallery pictures.
 */
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "support/WebFrames.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewPool.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

using namespace qb;
using namespace qb::test;

namespace {

// Turns the engine's asynchronous script call into one that returns its value, by waiting for the
// callback. The script runs in the page's main world, where editorAPI and editorPost are found.
// After 20 s without an answer the test is marked as failed and an invalid QVariant comes back,
// which reads as false, 0 or an empty string.
QVariant run(EditorWebView *view, const QString &script)
{
    QVariant result;
    // Kept apart from the result, since a script that returns nothing also answers with an invalid
    // QVariant.
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 20s)) << script.toStdString();
    return result;
}

// A shown window with one editor, loaded.
struct EditorWindow {
    QWidget window;
    RichTextEditorController controller;
    RichTextEditor *editor = nullptr;
    // HTML and plain text of each report, in the order they arrived.
    QList<QPair<QString, QString>> changes;
    int escapes = 0;
    QList<QList<QUrl>> drops;
    QList<bool> drags;
    QList<EditorPasted> pastes;

    // The handlers hold this object's address, so it has to stay where it was built. When the
    // constructor ends without a failed check, the page is loaded and able to post, and a test can
    // send keys and scripts at once.
    explicit EditorWindow(const QString &initial, bool withEscape = true,
                          const std::function<void(RichTextEditor::Handlers &)> &adjust = {},
                          const std::function<void(RichTextEditor::Options &, QVBoxLayout &)> &arrange = {})
    {
        RichTextEditor::Options options;
        options.initialHTML = initial;
        options.takesFocusOnLoad = true;
        auto *layout = new QVBoxLayout(&window);
        // Runs before the editor is made, so it can still change the options, and a widget it adds
        // to the layout stands above the editor.
        if (arrange)
            arrange(options, *layout);
        RichTextEditor::Handlers handlers;
        handlers.onChange = [this](const QString &html, const QString &text) { changes.append({html, text}); };
        handlers.onDropFiles = [this](const QList<QUrl> &files) { drops.append(files); };
        handlers.onDragFiles = [this](bool on) { drags.append(on); };
        handlers.onPaste = [this](const EditorPasted &p) { pastes.append(p); };
        if (withEscape)
            handlers.onEscape = [this] { ++escapes; };
        // Comes after the standard handlers are set, so a test can add to them or replace them;
        // the editor is given the result.
        if (adjust)
            adjust(handlers);
        // The layout makes it a child of the window, which then deletes it.
        editor = new RichTextEditor(&controller, options, handlers);
        layout->addWidget(editor);
        window.resize(600, 400);
        window.show();
        // Qt gives keyboard focus to widgets of the active window, and the tests that type depend
        // on it.
        QApplication::setActiveWindow(&window);
        // The spy hears only what is emitted after it is made, so nothing above may run the event
        // loop long enough for the load to finish.
        QSignalSpy loaded(editor, &RichTextEditor::loaded);
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(30000));
        // The channel comes up after the page: wait until the page posts to it.
        EXPECT_TRUE(waitUntil([&] { return run(view(), "typeof window.editorPost === 'function'").toBool(); }, 10s));
    }
    EditorWebView *view() const { return editor->webView(); }
    // The web view hands its focus to an inner widget that takes the input, so keys and clicks
    // sent to the view itself would miss the page. Until there is such a widget, the view stands
    // in.
    QWidget *keys() const { return view()->focusProxy() ? view()->focusProxy() : view(); }

    // Everything the page posted until now has reached the editor: a marker
    // posted now comes back after it, as the channel keeps its order.
    void postedSoFar()
    {
        // Counts across every window of the process, so a marker left from an earlier call isn't
        // taken for this one. It starts at 1 because a message without a probe reads as 0, which
        // then matches no call.
        static int probes = 0;
        const int mine = ++probes;
        bool back = false;
        const auto watch = QObject::connect(view()->bridge(), &EditorBridge::posted, [&](const QVariantMap &m) {
            if (m.value(QStringLiteral("probe")).toInt() == mine)
                back = true;
        });
        run(view(), QStringLiteral("window.editorPost({probe: %1})").arg(mine));
        EXPECT_TRUE(waitUntil([&] { return back; }, 10s));
        // The lambda refers to locals of this call, so it must not outlive it.
        QObject::disconnect(watch);
    }
};

} // namespace

TEST(RichTextEditor, SetsInertContentWithoutRemoteLoadsAndReportsTypingOnceItPauses)
{
    // Refused addresses get a prefix, so looking for the bare address finds it only if it was let
    // through.
    QStringList decided;
    const auto observe = [&](const QUrl &url, bool blocked) {
        if (!blocked)
            decided.append(url.toString());
        else
            decided.append(QStringLiteral("blocked ") + url.toString());
    };
    const QString dot = QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                                       "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    // The address x leads to no picture, so an onerror handler left in the content would run and
    // set window.hit.
    EditorWindow w(QStringLiteral("<div>Hello</div><img src=x onerror=\"window.hit=1\">"
                                  "<img id=remote src=\"https://pictures.example/p.png\"><img id=inline src=\"")
                       + dot + QStringLiteral("\"><a href=\"https://example.org/x\">site</a>"),
                   true, {}, [&](RichTextEditor::Options &options, QVBoxLayout &) { options.requests = observe; });
    // Without this the empty list could just mean that a report is still on its way.
    w.postedSoFar();
    EXPECT_TRUE(w.changes.isEmpty()) << "setting the content sends nothing";
    EXPECT_FALSE(run(w.view(), "window.hit === 1").toBool()) << "an event handler in the content ran";
    EXPECT_FALSE(decided.contains("https://pictures.example/p.png")) << "a remote picture was let through";
    EXPECT_TRUE(run(w.view(), "document.getElementById('inline').naturalWidth === 1").toBool());
    EXPECT_EQ(run(w.view(), "document.getElementById('remote').naturalWidth").toInt(), 0);

    // Typing reports the content once it pauses, not per key.
    run(w.view(), "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('editor').firstChild);"
                  "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);})()");
    // Typed at the end of the first line, where the script above put the caret: one space and five
    // letters, six keys.
    QTest::keyClicks(w.keys(), QStringLiteral(" world"));
    ASSERT_TRUE(waitUntil([&] { return !w.changes.isEmpty() && w.changes.last().first.contains("Hello world"); }, 5s));
    // Whatever report still waits for its pause goes out now, and arrives.
    run(w.view(), "editorAPI.flush()");
    w.postedSoFar();
    // One report for the pause and one for a rest sent by the flush are fine; a report per key
    // would make six.
    EXPECT_LE(w.changes.size(), 2) << "typing six keys sent " << w.changes.size() << " reports";
    EXPECT_TRUE(w.changes.last().first.contains("Hello world"));
    EXPECT_TRUE(w.changes.last().second.startsWith("Hello world"));
    // Reports after the first carry only what changed; put together they
    // are the page's content exactly.
    EXPECT_EQ(w.editor->html(), run(w.view(), "editorAPI.html()").toString());
    EXPECT_EQ(w.editor->text(), run(w.view(), "editorAPI.text()").toString());

    // A change the editor makes itself reports at once, with its formatting.
    QSignalSpy formats(&w.controller, &RichTextEditorController::formatChanged);
    run(w.view(), "document.execCommand('selectAll')");
    // Sent through the controller, as a command from the owner would be, so this also covers the
    // way back: the page's new state has to turn up in format().
    w.controller.call(QStringLiteral("exec"), QStringLiteral("bold"));
    ASSERT_TRUE(waitUntil([&] { return w.controller.format().bold; }, 5s));
    EXPECT_FALSE(w.controller.format().italic);
    const int afterBold = int(formats.count());
    // Nothing has changed since the count was taken. The marker that follows makes sure that
    // whatever the page posted in answer has arrived before the counts are compared.
    run(w.view(), "document.dispatchEvent(new Event('selectionchange'))");
    w.postedSoFar();
    EXPECT_EQ(formats.count(), afterBold) << "an unchanged state is not told again";
    EXPECT_TRUE(w.changes.last().first.contains("<b>"));
}

TEST(RichTextEditor, AClickBelowTheContentAndTabPutTheCaretWhereTheUserWrites)
{
    // A new message: two empty lines, then the signature.
    const QString signature = QStringLiteral("<div>Ben Example, at home</div>");
    QLineEdit *subject = nullptr;
    EditorWindow w(QStringLiteral("<div><br></div><div><br></div>") + signature, true, {},
                   [&](RichTextEditor::Options &o, QVBoxLayout &layout) {
                       o.signatureHTML = signature;
                       // Otherwise the editor would take the focus on loading, and the Tab below
                       // would not be the first way into the body.
                       o.takesFocusOnLoad = false;
                       subject = new QLineEdit;
                       layout.addWidget(subject);
                   });
    // Keys go to the page once the engine has given it the focus too.
    const auto pageFocused = [&] {
        return waitUntil([&] { return run(w.view(), "document.hasFocus() && document.activeElement.id === 'editor'").toBool(); }, 5s);
    };
    // Asks the page itself and not the editor's copy, so the pause before a report plays no part.
    const auto textIs = [&](const QString &text) {
        return waitUntil([&] { return run(w.view(), "editorAPI.text()").toString() == text; }, 5s);
    };
    // Tab from the field above, before the body was ever clicked: the first line.
    subject->setFocus();
    ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }));
    QTest::keyClick(subject, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return w.keys()->hasFocus(); }));
    ASSERT_TRUE(pageFocused());
    QTest::keyClicks(w.keys(), QStringLiteral("Hello Carol"));
    EXPECT_TRUE(textIs("Hello Carol\n\nBen Example, at home")) << run(w.view(), "editorAPI.text()").toString().toStdString();

    // The empty ground under everything: the end of what was written, not the signature's.
    run(w.view(), "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('editor'));"
                  "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);})()");
    // The script has just put the caret behind the signature. Had the click left it there, ", hi"
    // would follow "at home" and not "Hello Carol".
    QTest::mouseClick(w.keys(), Qt::LeftButton, {}, QPoint(300, w.keys()->height() - 40));
    QTest::keyClicks(w.keys(), QStringLiteral(", hi"));
    EXPECT_TRUE(textIs("Hello Carol, hi\n\nBen Example, at home")) << run(w.view(), "editorAPI.text()").toString().toStdString();

    // An empty body clicked below: the first line, above the signature.
    run(w.view(), "editorAPI.set(" + RichTextEditorController::javaScriptLiteral(
                                          QStringLiteral("<div><br></div><div><br></div>") + signature) + ")");
    // Both lines above the signature are empty again, so there is no written text to go to the end
    // of, and the caret has to land in the first line.
    QTest::mouseClick(w.keys(), Qt::LeftButton, {}, QPoint(300, w.keys()->height() - 40));
    QTest::keyClicks(w.keys(), QStringLiteral("Dear Ann"));
    EXPECT_TRUE(textIs("Dear Ann\n\nBen Example, at home")) << run(w.view(), "editorAPI.text()").toString().toStdString();

    // Back by Tab after the user placed the caret: where they left it.
    subject->setFocus();
    ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }));
    QTest::keyClick(subject, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return w.keys()->hasFocus(); }));
    ASSERT_TRUE(pageFocused());
    // The typing left the caret behind "Ann". Had Tab gone to the start of the first line, as for
    // a body not yet visited, the result would be ",Dear Ann".
    QTest::keyClicks(w.keys(), QStringLiteral(","));
    EXPECT_TRUE(textIs("Dear Ann,\n\nBen Example, at home")) << run(w.view(), "editorAPI.text()").toString().toStdString();
}

TEST(RichTextEditor, ThePlainTextHasTheLinesThePageShows)
{
    EditorWindow w(QStringLiteral("<div><br></div>"));
    // The end of a block gives one line break, and a break tag that closes the block adds none. So
    // one break after "one" gives a single line feed before "two", and two breaks give two: the
    // first counts, the last doesn't, and the block's end adds its own. Inside a quote the mark
    // goes before empty lines too, which is why the middle line is "> " and not blank.
    const QList<std::pair<QString, QString>> cases = {
        // What a new message starts with: two empty lines, then the words.
        {"<div><br></div><div><br></div><div>Hello Carol,</div><div><br></div><div>see you.</div><div>Ann</div>",
         "\n\nHello Carol,\n\nsee you.\nAnn"},
        // A break closing the words of a paragraph shows no line of its own.
        {"<div>one<br></div><div>two</div>", "one\ntwo"},
        {"<div>one<br><br></div><div>two</div>", "one\n\ntwo"},
        {"<div>one<br>two</div>", "one\ntwo"},
        {"<blockquote><div>q1</div><div><br></div><div>q2</div></blockquote>", "> q1\n> \n> q2"},
        {"<ul><li>a<br></li><li>b</li></ul>", "- a\n- b"},
    };
    for (const auto &[html, text] : cases) {
        // One window serves all the cases, as set replaces the whole content. The HTML is passed
        // as a script literal because it becomes part of a line of script.
        run(w.view(), "editorAPI.set(" + RichTextEditorController::javaScriptLiteral(html) + ")");
        EXPECT_EQ(run(w.view(), "editorAPI.text()").toString(), text) << html.toStdString();
    }
}

TEST(RichTextEditor, WithoutItsNetworkGuardThePageLoadsNothing)
{
    EditorPage page(MessageWebViewPool::profile());
    ASSERT_TRUE(page.interceptor());
    QSignalSpy started(&page, &QWebEnginePage::loadStarted);
    // Deleted from outside, so the page has to notice the loss by itself when loadOwn runs. It
    // must then answer false and start no load, which the spy checks.
    delete page.interceptor();
    EXPECT_FALSE(page.loadOwn(QStringLiteral("<img src=\"https://pictures.example/p.png\">")));
    // A whole load of another page of the same engine after it: a load the
    // first had begun would have started by its end.
    EditorPage other(MessageWebViewPool::profile());
    // Made before the load is asked for, so its end can't be missed.
    QSignalSpy finished(&other, &QWebEnginePage::loadFinished);
    ASSERT_TRUE(other.loadOwn(QStringLiteral("<p>after</p>")));
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(started.count(), 0);
}

TEST(RichTextEditor, LinksOpenOutsideAndEscapeGoesToTheOwner)
{
    QList<QUrl> opened;
    EditorWindow w(QStringLiteral("<div><a id=l href=\"https://example.org/page\">site</a></div>"), true, {},
                   [&](RichTextEditor::Options &options, QVBoxLayout &) {
                       // Takes the addresses down in place of opening them, so the test starts no
                       // browser or mail program.
                       options.openLink = [&](const QUrl &url) { opened.append(url); };
                   });
    EditorPage *page = w.view()->editorPage();
    // Asked directly, as the engine would for a click in the main frame. False keeps the page
    // where it is, whether or not the address is handed to openLink.
    EXPECT_FALSE(page->acceptNavigationRequest(QUrl("https://example.org/page"), QWebEnginePage::NavigationTypeLinkClicked, true));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/page")});
    // Only web and mail addresses leave the editor; no other program is asked.
    const QList<std::pair<QUrl, bool>> clicked = {
        {QUrl("mailto:ann@example.org"), true},      {QUrl("http://example.org/"), true},
        {QUrl("file:///etc/passwd"), false},         {QUrl("ssh://example.org"), false},
        {QUrl("javascript:alert(1)"), false},        {QUrl("x-scheme-handler:run"), false},
    };
    for (const auto &[url, opens] : clicked) {
        // Emptied for each address, so the count below belongs to this one alone.
        opened.clear();
        EXPECT_FALSE(page->acceptNavigationRequest(url, QWebEnginePage::NavigationTypeLinkClicked, true));
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << url.toString().toStdString();
    }
    // Whatever moves the page away is refused; the page stays.
    bool refused = false;
    // Connected before the move is asked for, so that its end is heard. The start of the load
    // doesn't count, since it says nothing yet about how the move came out.
    const auto watch = QObject::connect(page, &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo &info) {
        if (info.url().host() == u"example.org" && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            refused = true;
    });
    run(w.view(), "window.location.href = 'https://example.org/elsewhere'");
    // The move is asked for and refused: the engine says that load ended.
    ASSERT_TRUE(waitUntil([&] { return refused; }, 10s));
    // The lambda refers to a local and must not hear the page's later loads.
    QObject::disconnect(watch);
    EXPECT_TRUE(run(w.view(), "!!document.getElementById('editor')").toBool()) << "the page was replaced";

    QTest::keyClick(w.keys(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return w.escapes == 1; }, 5s));
    QTest::keyClick(w.keys(), Qt::Key_Escape, Qt::ShiftModifier);
    // A letter typed after it is reported after any message the key made.
    QTest::keyClicks(w.keys(), QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return w.editor->text().contains(u'x'); }, 5s));
    EXPECT_EQ(w.escapes, 1) << "Shift-Escape is not reported";
}

TEST(RichTextEditor, PastesFilesAndLonePicturesToTheOwnerAndDropsBecomeAttachments)
{
    EditorWindow w(QStringLiteral("<div>Body</div>"));
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);

    // The clipboard takes ownership of the data, so it is made with new and not deleted here.
    auto *picture = new QMimeData;
    picture->setImageData(red);
    QApplication::clipboard()->setMimeData(picture);
    QTest::keyClick(w.keys(), Qt::Key_V, Qt::ControlModifier);
    // Checked without waiting: the paste has to be read and handed over while the key event is
    // being handled.
    ASSERT_EQ(w.pastes.size(), 1);
    EXPECT_EQ(w.pastes[0].kind, EditorPasted::Kind::image);
    EXPECT_FALSE(QImage::fromData(w.pastes[0].png, "PNG").isNull());

    // A context menu with Paste and Match Style right under Paste, once.
    auto *text = new QMimeData;
    text->setText(QStringLiteral("plain words"));
    QApplication::clipboard()->setMimeData(text);
    // The second round would show an entry that is added again each time the menu opens.
    for (int round = 0; round < 2; ++round) {
        // A real right click, so the engine's own menu is the one extended.
        QTest::mouseClick(w.keys(), Qt::RightButton, {}, QPoint(30, 20));
        QMenu *shown = nullptr;
        // The engine opens its menu later and hands out no pointer, so it is looked for among the
        // visible top-level widgets.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *m = qobject_cast<QMenu *>(top); m && m->isVisible())
                    shown = m;
            return shown != nullptr;
        }, 10s));
        // Deletes the menu at the end of the round, so the next search can't find this one again.
        std::unique_ptr<QMenu> menu(shown);
        menu->hide();
        QStringList titles;
        // The mark for the shortcut letter is taken out, so "&Paste" compares as "Paste".
        for (QAction *a : menu->actions())
            titles.append(a->text().remove(QLatin1Char('&')));
        const qsizetype paste = titles.indexOf(QStringLiteral("Paste"));
        ASSERT_GE(paste, 0) << titles.join("|").toStdString();
        // value() gives an empty string past the end, so Paste as the last entry fails the check
        // and doesn't stop the program.
        EXPECT_EQ(titles.value(paste + 1), "Paste and Match Style");
        EXPECT_EQ(titles.count("Paste and Match Style"), 1);
        EXPECT_FALSE(titles.contains("Fix Grammar")) << "offered without a grammar fixer";
    }
    // The clipboard still holds the plain words set before the menus were opened.
    w.view()->pasteAsPlainText();
    ASSERT_TRUE(waitUntil([&] { return run(w.view(), "editorAPI.text()").toString().contains("plain words"); }, 5s));

    // Files dropped become attachments, never page content.
    const QString before = run(w.view(), "editorAPI.html()").toString();
    QMimeData files;
    // One local file and one web address: only the file may reach the owner.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf")), QUrl("https://example.org/not-a-file")});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view(), &drop);
    // Both events are handled within sendEvent, so no wait is needed. The drag is reported as on
    // when it enters and off when it is dropped.
    ASSERT_EQ(w.drops.size(), 1);
    EXPECT_EQ(w.drops[0], QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
    EXPECT_EQ(w.drags, (QList<bool>{true, false}));
    EXPECT_EQ(run(w.view(), "editorAPI.html()").toString(), before);
}

TEST(EditorPasted, ReadsFilesAndLonePicturesButLeavesRichPastesToThePage)
{
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QMimeData files;
    // A picture file given by its path counts as a file, not as a picture, so both entries come
    // back.
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.png")});
    const auto f = EditorPasted::read(&files);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, EditorPasted::Kind::files);
    EXPECT_EQ(f->files.size(), 2);

    QMimeData lone;
    lone.setImageData(red);
    const auto p = EditorPasted::read(&lone);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, EditorPasted::Kind::image);
    EXPECT_EQ(QImage::fromData(p->png, "PNG").size(), QSize(2, 2));

    QMimeData fromPage;
    fromPage.setImageData(red);
    // Pictures copied from a web page come with HTML beside them. That makes it a rich paste,
    // which read leaves alone although the data holds an image.
    fromPage.setHtml(QStringLiteral("<img src=x>"));
    EXPECT_FALSE(EditorPasted::read(&fromPage));
    QMimeData words;
    words.setText(QStringLiteral("words"));
    EXPECT_FALSE(EditorPasted::read(&words));
    EXPECT_FALSE(EditorPasted::read(nullptr));
}

TEST(RichTextEditor, FixGrammarPutsTheAnswerInPlaceKeepingTheLookOrLeavesTheWordsOnFailure)
{
    QStringList asked;
    // Filled, it is what the fixer answers; empty, it makes the fixer fail.
    std::optional<QString> answer;
    QStringList failures;
    EditorWindow w(QStringLiteral("<div>i has <b>a</b> idea</div><blockquote><div>teh quote</div></blockquote>"),
                   true, [&](RichTextEditor::Handlers &h) {
                       h.fixGrammar = [&](QString text) -> QCoro::Task<QString> {
                           asked.append(text);
                           // Thrown inside the coroutine, so the task carries it to whoever awaits
                           // it. Its text is the reason that onFixFailed is expected to get.
                           if (!answer)
                               throw std::runtime_error("the model is away");
                           co_return *answer;
                       };
                       h.onFixFailed = [&](const QString &reason) { failures.append(reason); };
                   });
    // With nothing selected, all that was written above the quote.
    answer = QStringLiteral("I have an idea");
    w.controller.fixSelectedGrammar();
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 5s));
    // The fixer is given plain words: the bold around "a" is gone and the quote is left out.
    EXPECT_EQ(asked.first(), "i has a idea");
    // While a fix runs or has just gone in, the page marks the words with these classes. The HTML
    // is read once they are gone, so the marks don't get into the comparison.
    ASSERT_TRUE(waitUntil([&] { return run(w.view(), "document.querySelectorAll('.qb-fixed, .qb-fixing').length").toInt() == 0; }, 5s));
    const QString html = run(w.view(), "editorAPI.html()").toString();
    // Each word is replaced where it stood: "i" by "I", "has" by "have", and "a" by "an" inside
    // its bold tag, while "idea" stays.
    EXPECT_TRUE(html.startsWith("<div>I have <b>an</b> idea</div>")) << html.toStdString();
    EXPECT_TRUE(html.contains("teh quote")) << "the quote was corrected";

    // A failing correction leaves the words and tells the owner.
    answer.reset();
    // This time the selection takes in the quote as well, and a failure has to leave all of it as
    // it was after the first fix.
    run(w.view(), "document.execCommand('selectAll')");
    w.controller.fixSelectedGrammar();
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }, 5s));
    EXPECT_EQ(failures.first(), "the model is away");
    ASSERT_TRUE(waitUntil([&] { return run(w.view(), "document.querySelectorAll('[data-qb-fixing]').length").toInt() == 0; }, 5s));
    EXPECT_EQ(run(w.view(), "editorAPI.html()").toString(), html);
    // Offered in the menu only when the owner can correct.
    run(w.view(), "document.execCommand('selectAll')");
    // The menu is built but not shown, and belongs to the caller. The entry is found by its object
    // name, so its wording doesn't matter.
    std::unique_ptr<QMenu> menu(w.view()->makeContextMenu());
    EXPECT_TRUE(menu->findChild<QAction *>("fixGrammar"));
}

TEST(RichTextEditor, PicturesGoInByAddressAndTheirBarResizesThem)
{
    // 200 pixels wide, the number the width checks below rest on.
    QImage picture(200, 40, QImage::Format_RGB32);
    picture.fill(QColor(63, 134, 247));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString url = "data:image/png;base64," + QString::fromLatin1(png.toBase64());
    EditorWindow w(QStringLiteral("<div>First line</div><div>Second line</div>"));
    w.window.resize(640, 400);
    run(w.view(), "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('editor').firstChild);"
                  "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);})()");
    w.controller.insertPicture(url);
    ASSERT_TRUE(waitUntil([&] { return w.editor->html().contains("<img"); }, 5s));
    // The tag can be in the content before the picture is decoded, and until then its natural
    // width is 0, so this is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return run(w.view(), "document.querySelector('#editor img').naturalWidth").toInt() == 200; }, 5s));

    // A click shows the bar; S is a quarter of the text, never past the picture's own width.
    run(w.view(), "document.querySelector('#editor img').click()");
    EXPECT_EQ(run(w.view(), "getComputedStyle(document.getElementById('qb-imgbar')).display").toString(), "block");
    // The width open to text: the inner width of the editor without its padding on the left and
    // right.
    const int text = run(w.view(), "(function(){var e=document.getElementById('editor');var s=getComputedStyle(e);"
                                   "return e.clientWidth-parseFloat(s.paddingLeft)-parseFloat(s.paddingRight);})()").toInt();
    run(w.view(), "document.querySelector('#qb-imgbar button[data-qb=S]').click()");
    // A quarter of the text width, rounded, but at least 24 and at most the picture's 200. A text
    // width of 560 gives 140, one of 900 would give 225 and so 200, and one of 80 would give 20
    // and so 24.
    ASSERT_TRUE(waitUntil([&] { return w.editor->html().contains("width=\"" + QString::number(std::max(24, std::min(200, int(std::lround(text * 0.25))))) + "\""); }, 5s))
        << w.editor->html().toStdString();
    run(w.view(), "document.querySelector('#qb-imgbar button[data-qb=L]').click()");
    ASSERT_TRUE(waitUntil([&] { return w.editor->html().contains("width=\"200\""); }, 5s));

    // Bar and ring never reach the content.
    EXPECT_FALSE(w.editor->html().contains("qb-imgbar"));
    EXPECT_FALSE(w.editor->html().contains("qb-imgring"));

    w.controller.insertImage(url);
    // The picture put in before is still there, so the new one makes two. This way in is told
    // apart by the height limit it puts on the picture.
    ASSERT_TRUE(waitUntil([&] { return w.editor->html().count("<img") == 2; }, 5s));
    EXPECT_TRUE(w.editor->html().contains("max-height: 120px"));
}

TEST(RichTextEditorController, WritesScriptLiteralsAndDoesNothingWithoutAView)
{
    // The quote, the backslash and the line feed each come out as an escape, and the quotes around
    // the whole are part of the result.
    EXPECT_EQ(RichTextEditorController::javaScriptLiteral(QStringLiteral("a\"b\\c\n</script>")),
              QStringLiteral("\"a\\\"b\\\\c\\n</script>\""));
    RichTextEditorController controller;
    // No view was ever attached, so these two calls have nothing to act on and simply have to
    // return.
    controller.call(QStringLiteral("exec"), QStringLiteral("bold"));
    controller.flush();
    QSignalSpy changed(&controller, &RichTextEditorController::formatChanged);
    RichTextFormat bold;
    bold.bold = true;
    controller.setFormat(bold);
    // The first call differs from the default format and signals; the second brings the same state
    // and must stay silent, so the count is 1.
    controller.setFormat(bold);
    EXPECT_EQ(changed.count(), 1);
}

TEST(RichTextEditorGallery, FormattingLinkPictureAndQuoteInLightAndDark)
{
    QImage picture(120, 70, QImage::Format_RGB32);
    picture.fill(QColor(63, 134, 247));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString content =
        QStringLiteral("<div>Hi Ann,</div><div><br></div><div>Here is the <b>plan</b> for <i>Thursday</i>, and the "
                       "<a href=\"https://example.org/agenda\">agenda</a>:</div><ul><li>Coffee at nine</li>"
                       "<li><u>Review</u> the numbers</li></ul><div><img src=\"data:image/png;base64,")
        + QString::fromLatin1(png.toBase64())
        + QStringLiteral("\"></div><div><br></div><div>On Tuesday, Ann wrote:</div><blockquote><div>Can we meet "
                         "this week? <span style=\"color:#000;background:#fff\">Black on white</span></div>"
                         "</blockquote>");
    // Window, controller and editor are made anew each round, as the dark setting is given to the
    // editor when it is built.
    for (const bool dark : {false, true}) {
        QWidget window;
        RichTextEditorController controller;
        RichTextEditor::Options options;
        options.initialHTML = content;
        options.isDark = dark;
        auto *editor = new RichTextEditor(&controller, options, {});
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        window.resize(560, 380);
        window.show();
        QSignalSpy loaded(editor, &RichTextEditor::loaded);
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
        // A finished load doesn't mean that anything has been painted, so the picture is taken
        // after a frame is drawn.
        ASSERT_TRUE(waitFrameDrawn(editor->webView()));
        // Only checks that a picture came out, under a name for each look; how it looks is not
        // compared with anything.
        EXPECT_FALSE(renderToGallery(&window, dark ? "editor-dark" : "editor-light").isEmpty());
    }
}
