/*
 * Runs the compose editor's page and the message page's translation script in a real web engine
 * and checks what they do to small documents. PageTest loads HTML into a new QWebEnginePage and
 * turns asynchronous script calls into blocking ones. EditorPageTest loads the editor page before
 * each test, drives it through editorAPI and DOM events, and reads the outcome back as HTML, plain
 * text or queued messages. The translation test loads documents of its own and has to install its
 * script by hand. The first test only compares page text, so it also runs in builds without
 * QB_TEST_HAVE_WEBENGINE.
 */
#include "mail/text/ComposeEditorPage.h"
#include "mail/text/MessageTranslation.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef QB_TEST_HAVE_WEBENGINE
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#endif

using namespace qb;
using qb::test::u8;
using namespace std::chrono_literals;

// Compares the generated text only, without a browser: the font rule, the colour sheet and the
// editor element must sit where the page's own text expects them.
TEST(ComposeEditorPageTest, PageTextFillsFontAndColours)
{
    // No font name gives the system font stack, and with no fourth argument the 14 becomes the
    // body's size.
    const QString light = ComposeEditorPage::page(false, std::nullopt, 14);
    EXPECT_TRUE(light.startsWith(u8("<!doctype html><meta charset=\"utf-8\">")));
    EXPECT_TRUE(light.contains(u8("html, body { margin: 0; padding: 0; height: 100%; }\nbody { font: 14px "
                                  "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Helvetica, Arial, "
                                  "sans-serif; }\n#editor {")));
    EXPECT_TRUE(light.contains(ComposeEditorPage::colourSheet(false) + u8("</style>")));
    EXPECT_TRUE(light.contains(
        u8("<div id=\"editor\" contenteditable=\"true\" spellcheck=\"true\"></div><script>(function () {")));
    // Both markers are valid CSS comments, so a placeholder left unfilled would raise no error in
    // a browser; the page would just lose its colours or font. Hence the check that neither is
    // left.
    EXPECT_FALSE(light.contains(u8("/* colors */")));
    EXPECT_FALSE(light.contains(u8("/* font */")));

    // The fourth argument wins over the third for the body's size: 14 and 18 give "font: 18px".
    // The named font comes first, in quotes, ahead of its fallbacks.
    const QString dark = ComposeEditorPage::page(true, u8("Georgia"), 14, 18);
    EXPECT_TRUE(dark.contains(u8("body { font: 18px 'Georgia', Georgia, 'Times New Roman', serif; }")));
    EXPECT_TRUE(dark.contains(u8("html, body { background: #282828; } body { color: #EDEDED; }")));
}

#ifdef QB_TEST_HAVE_WEBENGINE

namespace {

// A page in a web engine without a window, running its scripts for real.
class PageTest : public ::testing::Test {
protected:
    // Blocks until the document has loaded, for at most 30 seconds. The ASSERT leaves only this
    // helper when it fails, not the test that called it.
    void load(const QString &html)
    {
        // A new page for each load means that nothing a former document put on window survives,
        // including scripts installed there.
        m_page = std::make_unique<QWebEnginePage>();
        bool loaded = false;
        // Takes the engine's own verdict, so a load that ends in failure leaves the flag false and
        // shows up as a time-out.
        QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        // The base address gives the document an https origin, while the reserved .invalid domain
        // can't resolve to a real host.
        m_page->setHtml(html, QUrl(u8("https://editor.invalid/")));
        ASSERT_TRUE(test::waitUntil([&] { return loaded; }, 30s));
    }

    // Runs a script and waits for its value. runJavaScript answers later through a callback, which
    // the event loop has to deliver, so waitUntil stands between the call and the return. After a
    // time-out the result is an invalid QVariant and the test goes on with one failure recorded.
    QVariant js(const QString &script)
    {
        bool done = false;
        QVariant result;
        m_page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return done; }, 10s)) << script.toStdString();
        return result;
    }
    // An undefined or null value becomes an empty string here, so a test that must tell "not set"
    // from "empty" asks for String(...) in the script, as the window.hit checks do.
    QString str(const QString &script) { return js(script).toString(); }
    // Lets the page's zero-delay timers run.
    void settle()
    {
        // The flag is cleared first, because an earlier call left it true. The inner timer is only
        // queued once the outer one fires, so it comes after zero-delay timers already waiting and
        // also after those that they queue in turn.
        js(u8("window.qbSettled = false; setTimeout(function () { setTimeout(function () { window.qbSettled = true; }, 0); }, 0)"));
        EXPECT_TRUE(test::waitUntil([&] { return js(u8("window.qbSettled")).toBool(); }, 5s));
    }

    std::unique_ptr<QWebEnginePage> m_page;
};

// The editor page as the compose window gets it in light colours, loaded anew for each test, with
// helpers that set, type and read through the page.
class EditorPageTest : public PageTest {
protected:
    void SetUp() override { load(ComposeEditorPage::page(false, std::nullopt, 14)); }
    QString html() { return str(u8("editorAPI.html()")); }
    void set(const QString &h)
    {
        // Turns the text into a JavaScript string literal. QJsonDocument takes an array or object
        // at its top, so the string goes into an array and the brackets are cut off: ["a\"b"]
        // becomes "a\"b". Quotes and line feeds in the HTML therefore can't end the literal early.
        const QByteArray json = QJsonDocument(QJsonArray{h}).toJson(QJsonDocument::Compact);
        js(u8("editorAPI.set(") + QString::fromUtf8(json.mid(1, json.size() - 2)) + u8(")"));
    }
    // Puts the caret at the end of the editor's last text and types there.
    void caretAtEnd()
    {
        // Walks the text nodes to the last one and puts a collapsed selection at its end. With no
        // text at all, as in <div><br></div>, the caret goes after the editor's last child
        // instead.
        js(u8("(function(){var e=document.getElementById('editor');e.focus();var w=document.createTreeWalker(e,"
              "NodeFilter.SHOW_TEXT);var t=null;while(w.nextNode())t=w.currentNode;var r=document.createRange();"
              "if(t){r.setStart(t,t.length);}else{r.selectNodeContents(e);r.collapse(false);}var s=getSelection();"
              "s.removeAllRanges();s.addRange(r);})()"));
    }
    void type(const QString &text)
    {
        // Goes character by character, since shortcuts such as "- " depend on what stands before
        // the caret at each key. Inserting the whole string at once would be a different input.
        for (const QChar c : text) {
            const QByteArray json = QJsonDocument(QJsonArray{QString(c)}).toJson(QJsonDocument::Compact);
            js(u8("document.execCommand('insertText', false, ") + QString::fromUtf8(json.mid(1, json.size() - 2))
               + u8(")"));
            // Lets work that the page put off to a zero-delay timer finish before the next
            // character arrives.
            settle();
        }
    }
    // Takes the queued messages out of the page: what one call returned is not returned by the
    // next. Tests call it once beforehand to throw away what their setup caused.
    QVariantList messages() { return js(u8("editorAPI.takeMessages()")).toList(); }
};

} // namespace

// Each active part of the sample would write its own number to window.hit, so a failure at the end
// also names the part that ran: 3 is the picture's error handler, 4 the frame's script.
TEST_F(EditorPageTest, ReceivedHTMLIsMadeInert)
{
    set(u8("<p onclick=\"window.hit=1\">Hi <a href=\"javascript:window.hit=2\">x</a> <a href=\"https://ok.example/\">ok</a>"
           "</p><img src=\"data:,x\" onerror=\"window.hit=3\"><iframe srcdoc=\"<script>parent.hit=4</script>\"></iframe>"
           "<form><input value=p><button>b</button>kept</form><script>window.hit=5</script>"
           "<svg><a><animate attributeName=href values=javascript:alert(1) /><text>t</text></a></svg>"));
    // A picture's error event or a frame's script would run only after set() has returned, so the
    // page gets a moment before anything is read.
    settle();
    const QString h = html();
    EXPECT_FALSE(h.contains(u8("onclick")));
    EXPECT_FALSE(h.contains(u8("javascript")));
    EXPECT_FALSE(h.contains(u8("onerror")));
    EXPECT_FALSE(h.contains(u8("iframe")));
    EXPECT_FALSE(h.contains(u8("<input")));
    EXPECT_FALSE(h.contains(u8("<script")));
    EXPECT_FALSE(h.contains(u8("animate")));
    EXPECT_TRUE(h.contains(u8("https://ok.example/")));
    // Dropping the form and its controls must not take the words written inside the form with
    // them.
    EXPECT_TRUE(h.contains(u8("kept")));
    EXPECT_EQ(str(u8("String(window.hit)")), u8("undefined"));
}

// Each quote level puts one "> " before a line, list items get "- " or their number, and lines are
// parted by single line feeds.
TEST_F(EditorPageTest, PlainTextOfQuotesAndLists)
{
    struct Case {
        const char *html;
        const char *text;
    };
    // Worth noting in the rows: two paragraphs in a quote are parted by an empty line that keeps
    // its mark ("> "), while plain div lines are not; numbers count within one list, so a, b, c
    // become 1 to 3; an item of a nested list gets no indent; and a line after an inner quote
    // falls back to the outer level, as q3 does.
    const Case cases[] = {
        {"<div>Hi</div><blockquote><div>q1</div><blockquote><div>q2</div></blockquote></blockquote>"
         "<ol><li>a</li><li>b</li><li>c</li></ol><ul><li>d</li></ul>",
         "Hi\n> q1\n> > q2\n1. a\n2. b\n3. c\n- d"},
        {"<div>Hi</div><blockquote><p>one</p><p>two</p></blockquote><div>after</div>", "Hi\n> one\n> \n> two\nafter"},
        {"<blockquote><div>q1</div><blockquote><div>q2</div></blockquote><div>q3</div></blockquote>",
         "> q1\n> > q2\n> q3"},
        {"<ul><li>a<ul><li>b</li></ul></li><li><p>c</p></li></ul>", "- a\n- b\n- c"},
        {"<blockquote><ul><li>in a quote</li></ul></blockquote>", "> in a quote"},
    };
    for (const Case &c : cases) {
        set(u8(c.html));
        EXPECT_EQ(str(u8("editorAPI.text()")), u8(c.text)) << c.html;
    }
    // Read once however deep or many: every line keeps its own level.
    QString deep, many;
    // The quotes are left open on purpose, so each one nests in the one before and line n stands
    // at level n.
    for (int i = 0; i < 200; ++i)
        deep += u8("<blockquote><div>level</div>");
    // The opposite shape: 3000 separate quotes side by side, each followed by a plain line, which
    // makes 6000 lines that switch between level 1 and level 0.
    for (int i = 0; i < 3000; ++i)
        many += u8("<blockquote><div>q</div></blockquote><div>t</div>");
    set(deep);
    const QStringList deepLines = str(u8("editorAPI.text()")).split(u'\n');
    ASSERT_EQ(deepLines.size(), 200);
    EXPECT_EQ(deepLines.first(), u8("> level"));
    // The last line carries 200 marks, so the level is counted for each line and not capped.
    EXPECT_EQ(deepLines.last(), u8("> ").repeated(200) + u8("level"));
    set(many);
    EXPECT_EQ(str(u8("editorAPI.text()")), QStringList(3000, u8("> q\nt")).join(u8("\n")));
}

// Typed marks turn into formatting only in the right place: at the start of an ordinary line for a
// list, around a whole word for bold.
TEST_F(EditorPageTest, TypingShortcuts)
{
    set(u8("<div><br></div>"));
    caretAtEnd();
    type(u8("- "));
    EXPECT_TRUE(html().contains(u8("<ul>"))) << html().toStdString();

    set(u8("<blockquote><div>x</div></blockquote>"));
    // The caret is set by hand because the line has to be empty inside the quote. The text is
    // removed and a <br> keeps the line there, with the caret before it.
    js(u8("(function(){var e=document.getElementById('editor');e.focus();var d=document.querySelector('blockquote div');"
          "d.textContent='';d.appendChild(document.createElement('br'));var r=document.createRange();r.setStart(d,0);"
          "r.collapse(true);getSelection().removeAllRanges();getSelection().addRange(r);})()"));
    type(u8("- "));
    // Inside a quote the same two keys stay plain text.
    EXPECT_FALSE(html().contains(u8("<ul>")));

    set(u8("<div>a</div>"));
    caretAtEnd();
    type(u8(" **word**"));
    EXPECT_TRUE(html().contains(u8("<b>word</b>"))) << html().toStdString();
    // After the closing stars the caret must stand outside the bold word; otherwise the x would
    // come out as <b>wordx</b>.
    type(u8("x"));
    EXPECT_TRUE(html().contains(u8("<b>word</b>x"))) << html().toStdString();

    set(u8("<div>a</div>"));
    caretAtEnd();
    // Stars and underscores between letters or digits are no marks, so arithmetic and identifiers
    // come through unchanged.
    type(u8(" 2*3*4 snake_case_name"));
    EXPECT_EQ(html(), u8("<div>a 2*3*4 snake_case_name</div>"));
}

TEST_F(EditorPageTest, PastingDropsTheLookUnlessKept)
{
    // Builds the paste by hand, with a DataTransfer that holds only HTML. An event made by a
    // script has no default action in the browser, so whatever lands in the editor was put there
    // by the page's own paste handler.
    const QString paste = u8(
        "(function(){var e=document.getElementById('editor');e.focus();var r=document.createRange();"
        "r.selectNodeContents(e);r.collapse(false);getSelection().removeAllRanges();getSelection().addRange(r);"
        "var dt=new DataTransfer();dt.setData('text/html','<b style=\"color:#cccccc;font-size:30px;margin:1px\">"
        "bold</b><img src=x onerror=\"window.hit=1\">');"
        "e.dispatchEvent(new ClipboardEvent('paste',{clipboardData:dt,bubbles:true,cancelable:true}));})()");
    set(u8("<div>start</div>"));
    js(paste);
    settle();
    QString h = html();
    EXPECT_TRUE(h.contains(u8("bold")));
    EXPECT_FALSE(h.contains(u8("#cccccc")));
    EXPECT_FALSE(h.contains(u8("font-size")));
    EXPECT_FALSE(h.contains(u8("onerror")));

    // Has to come before the paste it is meant for. It lets the look through, but the picture's
    // error handler is still removed, as the checks below show.
    js(u8("editorAPI.keepPastedStyle()"));
    set(u8("<div>start</div>"));
    js(paste);
    settle();
    h = html();
    // Looks for the property's name and not for #cccccc, since a browser may write the colour back
    // in another notation.
    EXPECT_TRUE(h.contains(u8("color")));
    EXPECT_FALSE(h.contains(u8("onerror")));
    EXPECT_EQ(str(u8("String(window.hit)")), u8("undefined"));
}

TEST_F(EditorPageTest, MessagesEscapeAndFormat)
{
    set(u8("<div>text</div>"));
    // Empties the queue, so that the messages read further down come from the bold command and not
    // from set().
    messages();
    js(u8("(function(){var e=document.getElementById('editor');e.focus();var r=document.createRange();"
          "r.selectNodeContents(e);getSelection().removeAllRanges();getSelection().addRange(r);})()"));
    js(u8("editorAPI.exec('bold')"));
    const auto posted = messages();
    QVariantMap content;
    // Several messages may carry HTML; the loop ends with the latest, which is the state after the
    // command.
    for (const auto &m : posted)
        if (m.toMap().contains("html"))
            content = m.toMap();
    EXPECT_EQ(content.value("html").toString(), u8("<div><b>text</b></div>"));
    EXPECT_EQ(content.value("text").toString(), u8("text"));
    bool sawBold = false;
    for (const auto &m : posted)
        if (m.toMap().contains("format"))
            sawBold = m.toMap().value("format").toMap().value("bold").toBool();
    EXPECT_TRUE(sawBold);

    // Before catchEscape() the key is left alone and nothing is posted.
    js(u8("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Escape',bubbles:true}))"));
    EXPECT_TRUE(messages().isEmpty());
    js(u8("editorAPI.catchEscape()"));
    js(u8("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Escape',bubbles:true}))"));
    // Shift+Escape must not count. Of the two presses after catchEscape() only the plain one gives
    // a message, hence exactly one below.
    js(u8("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Escape',shiftKey:true,bubbles:true}))"));
    const auto escapes = messages();
    ASSERT_EQ(escapes.size(), 1);
    EXPECT_TRUE(escapes[0].toMap().value("escape").toBool());
}

// swapSignature takes the old and the new signature and says whether it changed anything. An empty
// old one means "add", an empty new one means "remove".
TEST_F(EditorPageTest, SignaturesAndWrittenText)
{
    set(u8("<div>Hello</div><div>-- <br>Ann</div>"));
    // Bob's signature isn't in the text, so nothing is replaced. The next call still finds Ann's,
    // which shows that the body was left as it was.
    EXPECT_FALSE(js(u8("editorAPI.swapSignature('<div>-- <br>Bob</div>', '<div>New</div>')")).toBool());
    EXPECT_TRUE(js(u8("editorAPI.swapSignature('<div>-- <br>Ann</div>', '<div>-- <br>Ann Smith</div>')")).toBool());
    EXPECT_EQ(html(), u8("<div>Hello</div><div>-- <br>Ann Smith</div>"));

    set(u8("<div>Reply</div><div>On Mon Ann wrote:</div><blockquote><div>old</div></blockquote>"));
    // With a quote present the signature goes above the line that introduces it, followed by two
    // empty lines. The signature's HTML is cleaned like other HTML, so its onerror is gone.
    EXPECT_TRUE(js(u8("editorAPI.swapSignature('', '<div>Sig<img src=x onerror=\"window.hit=1\"></div>')")).toBool());
    EXPECT_EQ(html(), u8("<div>Reply</div><div>Sig<img src=\"x\"></div><div><br></div><div><br></div>"
                         "<div>On Mon Ann wrote:</div><blockquote><div>old</div></blockquote>"));
    EXPECT_FALSE(js(u8("editorAPI.swapSignature('', '')")).toBool());

    // Off and on again, as often as asked: the body ends as it began.
    for (const QString &body : {u8("<div>Note</div>"), u8("<div>Re</div><div>Ann wrote:</div><blockquote><div>q</div></blockquote>")}) {
        SCOPED_TRACE(body.toStdString());
        set(body);
        ASSERT_TRUE(js(u8("editorAPI.swapSignature('', '<div>Sig</div>')")).toBool());
        const QString signed_ = html();
        // Taking the signature out must also take the empty lines that came with it. If one stayed
        // behind, the body would grow a little with each round, which comparing against both
        // states three times would reveal.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(js(u8("editorAPI.swapSignature('<div>Sig</div>', '')")).toBool());
            EXPECT_EQ(html(), body);
            ASSERT_TRUE(js(u8("editorAPI.swapSignature('', '<div>Sig</div>')")).toBool());
            EXPECT_EQ(html(), signed_);
        }
    }

    set(u8("<div>Draft</div><div>Sig</div><blockquote><div>old</div></blockquote>"));
    // Only what was written above the signature is replaced. The signature and the quote stay,
    // with two empty lines between the new text and the signature.
    js(u8("editorAPI.replaceWritten('<div>New text</div>', '<div>Sig</div>')"));
    EXPECT_EQ(html(), u8("<div>New text</div><div><br></div><div><br></div><div>Sig</div><blockquote><div>old</div>"
                         "</blockquote>"));

    set(u8("<div>b</div>"));
    js(u8("editorAPI.prepend('<div>a</div>')"));
    EXPECT_EQ(html(), u8("<div>a</div><div>b</div>"));
}

TEST_F(EditorPageTest, WordCorrectionsKeepFormatting)
{
    set(u8("<div><b>Helo</b> wrld</div><div>On Mon Ann wrote:</div><blockquote><div>old</div></blockquote>"));
    // The text handed out for correction ends before the quote but includes the line that
    // introduces it, so the answer given to endFix has to contain that line too.
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), u8("Helo wrld\nOn Mon Ann wrote:"));
    // A second beginFix while the first is still open returns an empty string and starts nothing.
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), QString());
    js(u8("editorAPI.endFix('Hello world\\nOn Mon Ann wrote:')"));
    // Three marks for two changed words: the number equals the text nodes above the quote, "Helo",
    // " wrld" and the introducing line.
    EXPECT_EQ(js(u8("document.querySelectorAll('.qb-fixed').length")).toInt(), 3);
    // The marks vanish by themselves after a while, and the HTML below must then hold no trace of
    // them.
    ASSERT_TRUE(test::waitUntil([&] { return js(u8("document.querySelectorAll('.qb-fixed').length")).toInt() == 0; }, 5s));
    EXPECT_EQ(html(), u8("<div><b>Hello</b> world</div><div>On Mon Ann wrote:</div><blockquote><div>old</div>"
                         "</blockquote>"));

    // null, or words changed meanwhile: the text stays as it was
    set(u8("<div>one <i>two</i></div>"));
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), u8("one two"));
    // null ends the correction without a change, and it also frees the page for the next beginFix,
    // which would otherwise return an empty string.
    js(u8("editorAPI.endFix(null)"));
    EXPECT_EQ(html(), u8("<div>one <i>two</i></div>"));
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), u8("one two"));
    // Changes a marked text while the correction is still out, as typing would: "one " becomes
    // "one x". The answer no longer fits the text, so endFix leaves "uno dos" out altogether.
    js(u8("document.querySelector('[data-qb-fixing]').firstChild.appendData('x')"));
    js(u8("editorAPI.endFix('uno dos')"));
    EXPECT_EQ(html(), u8("<div>one x<i>two</i></div>"));

    // an added last word joins the last marked text; paragraphs part with line feeds
    set(u8("<div>Hi <b>there</b></div><div>next</div><div>a<br><br>b</div>"));
    // Two <br> in a row give an empty line, so a<br><br>b reads as "a\n\nb".
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), u8("Hi there\nnext\na\n\nb"));
    js(u8("editorAPI.endFix('Hi there friend\\nnext\\na\\n\\nb')"));
    EXPECT_TRUE(str(u8("document.querySelector('b').textContent")) == u8("there friend"));

    // blanks only: nothing to correct and no marks left
    set(u8("<div>x</div>"));
    // Puts the blanks straight into the text node and selects them, so that the editor holds
    // blanks and nothing else.
    js(u8("(function(){var t=document.querySelector('#editor div').firstChild;t.nodeValue='   ';var r=document."
          "createRange();r.selectNodeContents(t);getSelection().removeAllRanges();getSelection().addRange(r);})()"));
    // The empty string thus has two meanings: a correction is already open, or there is nothing to
    // correct. In the second case the marks must be cleared as well.
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), QString());
    EXPECT_EQ(js(u8("document.querySelectorAll('[data-qb-fixing]').length")).toInt(), 0);
}

TEST_F(EditorPageTest, LongCorrectionsReplaceTheWholeMiddle)
{
    // Gives prefix0, prefix1 and so on. The two lists share no word, so the whole text is the part
    // that differs.
    auto words = [](const char *prefix, int n) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w << QString::fromLatin1(prefix) + QString::number(i);
        return w;
    };
    // 1001 words and 1000 blanks on each side: 2001 × 2001 pieces is past the limit.
    const QStringList before = words("w", 1001);
    const QStringList after = words("v", 1001);
    set(u8("<div>") + before.mid(0, 1000).join(' ') + u8(" <b>") + before.last() + u8("</b></div>"));
    EXPECT_EQ(str(u8("editorAPI.beginFix()")), before.join(' '));
    js(u8("editorAPI.endFix('") + after.join(' ') + u8("')"));
    // Past the limit words are no longer matched one to one: the new text goes in as a whole
    // before the bold element, which is left empty, while the editor's full text is still right.
    EXPECT_EQ(str(u8("document.querySelector('b').textContent")), QString());
    EXPECT_EQ(str(u8("document.getElementById('editor').textContent")), after.join(' '));

    // Short ones change word by word, so the bold word keeps its place.
    set(u8("<div>a b <b>c</b></div>"));
    str(u8("editorAPI.beginFix()"));
    js(u8("editorAPI.endFix('x b y')"));
    EXPECT_EQ(str(u8("document.querySelector('b').textContent")), u8("y"));
}

// The message page's translation object, run in a real page.
class TranslationPageTest : public PageTest {};

// collect() gives the message's own visible texts in document order, apply() puts translations in
// by position, and restore() brings the first text back.
TEST_F(TranslationPageTest, CollectsOwnTextAndPutsItBack)
{
    // Only the first paragraph counts as own text. Hidden parts, scripts, cited quotes and blank
    // paragraphs are passed over, and so is all that follows the divRplyFwdMsg header, which is
    // why "after" is missing from the list.
    load(u8("<!doctype html><body><p>Hello <b>world</b></p><div style=\"display:none\">hidden</div>"
            "<script>var x='code';</script><blockquote type=cite>quoted</blockquote><p>  </p>"
            "<div id=divRplyFwdMsg>From: Ann</div><p>after</p></body>"));
    js(MessageTranslation::pageScript());
    EXPECT_EQ(js(MessageTranslation::pageCall(u8("collect()"))).toStringList(), (QStringList{u8("Hello "), u8("world")}));
    // null leaves its piece as it is and an entry beyond the collected pieces is ignored, so
    // "Hallo " joins the untouched "world".
    js(MessageTranslation::pageCall(u8("apply(['Hallo ', null, 'extra'])")));
    EXPECT_EQ(str(u8("document.querySelector('p').textContent")), u8("Hallo world"));
    js(MessageTranslation::pageCall(u8("restore()")));
    EXPECT_EQ(str(u8("document.querySelector('p').textContent")), u8("Hello world"));

    // With nothing of its own, the whole visible text is taken.
    load(u8("<!doctype html><body><blockquote type=cite>only quoted</blockquote></body>"));
    // The second load made a new page, so the script must be installed again before it can be
    // called.
    js(MessageTranslation::pageScript());
    EXPECT_EQ(js(MessageTranslation::pageCall(u8("collect()"))).toStringList(), QStringList{u8("only quoted")});
}

#endif
