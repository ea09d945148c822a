/*
 * Runs the page script in a loaded page and checks both what it changes in the document and what
 * it posts back. Each test waits for "ready" first, then uses run() for the outer document and
 * inFrame() for the mail's own document, which scripts there know as d. Posts are counted by type
 * from the load on, so the number given to waitFor() rises with each recorded step, and an added
 * edit shifts the later ones. Mouse and key input is made of script events, with values kept on
 * window between calls.
 */
#include "ScreenshotTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A picture of 3 by 2 pixels: the page keeps its proportions.
QString picture()
{
    // The picture is made in memory and travels inside the body as a data URL, so the tests need
    // neither a file nor a network load.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor(120, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before save() can put the PNG into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Both %1 marks receive the same picture, shown once at 11 by 7 and once at 300 by 200 to fall on
// either side of the blur limit. The value is built before the tests start, which QImage allows
// without an application object, unlike QPixmap. The last paragraph introduces a quote that never
// comes.
const QString kBody = QStringLiteral(
    "<div><p>Hi Ben, see you on Friday. Write to ann.osei@example.com.</p>"
    "<p>Call me on 415-555-0132 if plans change.</p>"
    "<img id=small src=\"%1\" width=11 height=7>"
    "<img id=big src=\"%1\" width=300 height=200>"
    "<p>On Monday, Ben Hart wrote:</p></div>").arg(picture());

// Mouse events dispatched as the engine would deliver them to the script.
QString mouse(const QString &target, const QString &type, const QString &x, const QString &y, int buttons)
{
    // x and y are pasted in as script, so a number and an expression such as r.left+5 both work.
    // The buttons value tells which are held: 1 while the left one is down, 0 once it is released.
    return target + QStringLiteral(".dispatchEvent(new MouseEvent('") + type + QStringLiteral("',{bubbles:true,cancelable:true,clientX:")
        + x + QStringLiteral(",clientY:") + y + QStringLiteral(",button:0,buttons:") + QString::number(buttons)
        + QStringLiteral("}));");
}

TEST(ScreenshotPageScript, ReadyTextsAndHistory)
{
    LoadedPage page(ScreenshotPage::html(sampleParts(kBody)));
    ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
    EXPECT_EQ(page.postsOf(QStringLiteral("ready")), 1);
    ASSERT_TRUE(page.waitFor(QStringLiteral("size")));
    EXPECT_GT(page.last(QStringLiteral("size")).value(QStringLiteral("height")).toDouble(), 300);
    EXPECT_EQ(page.last(QStringLiteral("size")).value(QStringLiteral("width")).toInt(), page.view->width());
    // The first step is recorded: nothing to undo yet.
    ASSERT_TRUE(page.waitFor(QStringLiteral("state")));
    EXPECT_FALSE(page.last(QStringLiteral("state")).value(QStringLiteral("canUndo")).toBool());

    const QStringList texts = page.run(QStringLiteral("quillbox.texts()")).toStringList();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("Lunch on Friday"));
    EXPECT_FALSE(texts.contains(QStringLiteral("Quillbox")));   // never the brand
    EXPECT_TRUE(texts.join(QString()).contains(QStringLiteral("ann.osei@example.com")));
    // The dangling attribution at the end was dropped.
    EXPECT_FALSE(texts.join(QString()).contains(QStringLiteral("wrote:")));

    // Two triples in one text, in either order; the sender's picture blurred.
    const int index = int(texts.indexOf(QStringLiteral("Lunch on Friday")));
    // A triple is the text's index, the first character and the one after the last. In "Lunch on
    // Friday" 9 to 15 is "Friday" and 0 to 5 is "Lunch". Stars replace letters one for one, so
    // neither range moves the other.
    page.run(QStringLiteral("quillbox.starRanges([[%1,9,15],[%1,0,5]])").arg(index));
    // The first state came with the load, so this is the second. Both ranges together make one
    // step.
    ASSERT_TRUE(page.waitFor(QStringLiteral("state"), 2));
    EXPECT_TRUE(page.last(QStringLiteral("state")).value(QStringLiteral("canUndo")).toBool());
    EXPECT_EQ(page.run(QStringLiteral("quillbox.texts()[%1]").arg(index)).toString(), QStringLiteral("***** on ******"));
    EXPECT_TRUE(page.run(QStringLiteral("document.querySelector('img.avatar').classList.contains('qb-blurred')")).toBool());

    // The export form holds the stars, not the editor's boxes.
    const QString exported = page.run(QStringLiteral("quillbox.page()")).toString();
    EXPECT_TRUE(exported.startsWith(QStringLiteral("<!doctype html>")));
    EXPECT_TRUE(exported.contains(QStringLiteral("data-mode=\"export\"")));
    EXPECT_TRUE(exported.contains(QStringLiteral("***** on ******")));
    EXPECT_FALSE(exported.contains(QStringLiteral("class=\"qb-ui\"")));
    EXPECT_FALSE(exported.contains(QStringLiteral("class=\"qb-hover\"")));

    page.run(QStringLiteral("quillbox.undo()"));
    ASSERT_TRUE(page.waitFor(QStringLiteral("state"), 3));
    EXPECT_EQ(page.run(QStringLiteral("quillbox.texts()[%1]").arg(index)).toString(), QStringLiteral("Lunch on Friday"));
    // One undo brought back both words and reached the start of the history.
    EXPECT_FALSE(page.last(QStringLiteral("state")).value(QStringLiteral("canUndo")).toBool());
    EXPECT_TRUE(page.last(QStringLiteral("state")).value(QStringLiteral("canRedo")).toBool());
    // This call must post no state; the redo after it is then the one that makes the fourth.
    page.run(QStringLiteral("quillbox.undo()"));   // at the start: nothing
    page.run(QStringLiteral("quillbox.redo()"));
    ASSERT_TRUE(page.waitFor(QStringLiteral("state"), 4));
    EXPECT_EQ(page.run(QStringLiteral("quillbox.texts()[%1]").arg(index)).toString(), QStringLiteral("***** on ******"));
}

TEST(ScreenshotPageScript, ClicksDragsAndKeys)
{
    LoadedPage page(ScreenshotPage::html(sampleParts(kBody)));
    ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
    // A click on an address that ends a sentence stars all of it, not the stop.
    page.inFrame(QStringLiteral(
        "var w=d.createTreeWalker(d.body,NodeFilter.SHOW_TEXT),n;while((n=w.nextNode())&&n.data.indexOf('ann.osei')<0);"
        "var at=n.data.indexOf('ann.osei'),r=d.createRange();r.setStart(n,at+3);r.setEnd(n,at+4);var b=r.getBoundingClientRect();"
        "window.__x=b.left+1;window.__y=b.top+b.height/2;"));
    // The point lies on the dot inside "ann.osei", at offset 3, so the click also shows that a dot
    // within an address does not end it. The coordinates come back as text, ready to be pasted
    // into the events.
    const QString x = page.inFrame(QStringLiteral("return window.__x;")).toString();
    const QString y = page.inFrame(QStringLiteral("return window.__y;")).toString();
    page.inFrame(mouse(QStringLiteral("d"), QStringLiteral("mousedown"), x, y, 1) + mouse(QStringLiteral("d"), QStringLiteral("mouseup"), x, y, 0));
    ASSERT_TRUE(page.waitFor(QStringLiteral("state"), 2));
    // The address has 20 characters, the @ and the dots included, and gets 20 stars; the full stop
    // after it stays.
    EXPECT_TRUE(page.inFrame(QStringLiteral("return d.body.textContent;")).toString().contains(QStringLiteral("Write to ********************.")));

    // Pictures: 11 points wide cannot be blurred; 300 x 200 gets 16 px.
    for (const char *id : {"small", "big"}) {
        // Aims at the middle of the picture, measured anew for each one.
        page.inFrame(QStringLiteral("var b=d.getElementById('%1').getBoundingClientRect();window.__x=b.left+b.width/2;window.__y=b.top+b.height/2;").arg(QLatin1String(id)));
        const QString px = page.inFrame(QStringLiteral("return window.__x;")).toString();
        const QString py = page.inFrame(QStringLiteral("return window.__y;")).toString();
        page.inFrame(mouse(QStringLiteral("d"), QStringLiteral("mousedown"), px, py, 1) + mouse(QStringLiteral("d"), QStringLiteral("mouseup"), px, py, 0));
    }
    // The big picture is clicked last, so once it is blurred the click on the small one has been
    // handled too. Only then does the small one's empty class below prove anything.
    ASSERT_TRUE(waitUntil([&] { return page.inFrame(QStringLiteral("return d.getElementById('big').className;")).toString() == QStringLiteral("qb-blurred"); }));
    EXPECT_EQ(page.inFrame(QStringLiteral("return d.getElementById('big').style.getPropertyValue('--qb-blur');")).toString(), QStringLiteral("16px"));
    EXPECT_EQ(page.inFrame(QStringLiteral("return d.getElementById('small').className;")).toString(), QString());

    // A bar dragged over the card; Backspace takes the selected bar away.
    page.run(QStringLiteral("quillbox.setTool('bar')"));
    page.run(QStringLiteral("var c=document.querySelector('.top').getBoundingClientRect();window.__bx=c.left+40;window.__by=c.top+20;"));
    const QString bx = page.run(QStringLiteral("window.__bx")).toString(), by = page.run(QStringLiteral("window.__by")).toString();
    // The page does the sum, since bx and by are text on this side. The drag ends 120 to the right
    // of its start and 18 below it.
    const QString tx = page.run(QStringLiteral("window.__bx+120")).toString(), ty = page.run(QStringLiteral("window.__by+18")).toString();
    // The press goes to the subject, but the move and the release go to the document, as a drag
    // may leave the element it began on.
    page.run(QStringLiteral("var t=document.querySelector('.subject');") + mouse(QStringLiteral("t"), QStringLiteral("mousedown"), bx, by, 1)
             + mouse(QStringLiteral("document"), QStringLiteral("mousemove"), tx, ty, 1)
             + mouse(QStringLiteral("document"), QStringLiteral("mouseup"), tx, ty, 0));
    ASSERT_EQ(page.run(QStringLiteral("document.querySelectorAll('.overlay .qb-bar').length")).toInt(), 1);
    // The width is the distance the pointer travelled, 120, not a position on the page.
    EXPECT_EQ(page.run(QStringLiteral("document.querySelector('.qb-bar').style.width")).toString(), QStringLiteral("120px"));
    // Press and release at the same point select the bar without moving it, which gives Backspace
    // something to remove. The pieces run as one script because the events use its b and r.
    page.run(QStringLiteral("var b=document.querySelector('.qb-bar'),r=b.getBoundingClientRect();")
             + mouse(QStringLiteral("b"), QStringLiteral("mousedown"), QStringLiteral("r.left+5"), QStringLiteral("r.top+5"), 1)
             + mouse(QStringLiteral("document"), QStringLiteral("mouseup"), QStringLiteral("r.left+5"), QStringLiteral("r.top+5"), 0)
             + QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Backspace',bubbles:true,cancelable:true}));"));
    EXPECT_EQ(page.run(QStringLiteral("document.querySelectorAll('.overlay .qb-bar').length")).toInt(), 0);
}

TEST(ScreenshotPageScript, LongWordsAreReadOnceForLinks)
{
    // 80 KB of letters without a space, alone and before a domain: neither is
    // an address (its own part is at most 64 characters); the page still
    // gets ready and links the real address after them.
    const QString letters = QStringLiteral("abcdefghij").repeated(8 * 1024);
    // Each long word has 81,920 letters. A search that started again at every letter would take
    // some 3.4 billion steps for one of them, so the word has to be passed over in one go.
    LoadedPage page(ScreenshotPage::html(sampleParts(QStringLiteral("<p>%1</p><p>%1@example.com</p><p>Write to ann.osei@example.com.</p>")
                                                         .arg(letters))));
    ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
    // Joining the links into one text shows that there is exactly one: neither long word became a
    // link, and the full stop is not part of the address.
    EXPECT_EQ(page.inFrame(QStringLiteral("return Array.from(d.querySelectorAll('a'),function(a){return a.href;}).join(' ');"))
                  .toString()
                  .toStdString(),
              "mailto:ann.osei@example.com");
}

TEST(ScreenshotPageScript, DarkLook)
{
    // A plain message turns dark with the page; designed mail stays on its sheet.
    for (bool designed : {false, true}) {
        // The designed mail is the one that brings a background colour of its own.
        const QString body = designed ? QStringLiteral("<body style=\"background:#fafafa\"><p>Offer</p></body>") : QStringLiteral("<p>Plain words</p>");
        // A new page for each round, so no dark class is carried over from the one before.
        LoadedPage page(ScreenshotPage::html(sampleParts(body)));
        ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
        page.run(QStringLiteral("quillbox.setDark(true)"));
        EXPECT_TRUE(page.run(QStringLiteral("document.documentElement.classList.contains('dark')")).toBool());
        // The outer page turns dark in both rounds; the mail's document follows only when it is
        // plain.
        EXPECT_EQ(page.inFrame(QStringLiteral("return d.documentElement.classList.contains('qb-dark');")).toBool(), !designed);
        page.run(QStringLiteral("quillbox.setDark(false)"));
        EXPECT_FALSE(page.inFrame(QStringLiteral("return d.documentElement.classList.contains('qb-dark');")).toBool());
    }
}

TEST(ScreenshotPageScript, ExportFormReportsTheStage)
{
    LoadedPage editing(ScreenshotPage::html(sampleParts(kBody)));
    ASSERT_TRUE(editing.waitFor(QStringLiteral("ready")));
    // The export form is a whole page as text, so it can be loaded again like any other.
    const QString exported = editing.run(QStringLiteral("quillbox.page()")).toString();
    // The view is only 200 high, so a reported height above 300 has to come from the stage and not
    // from the view.
    LoadedPage page(exported, false, QSize(864, 200));
    ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
    EXPECT_EQ(page.last(QStringLiteral("ready")).value(QStringLiteral("width")).toInt(), 864);
    EXPECT_GT(page.last(QStringLiteral("ready")).value(QStringLiteral("height")).toInt(), 300);
    // The export form announces itself with "ready" alone; the messages that serve the editor are
    // not sent.
    EXPECT_EQ(page.postsOf(QStringLiteral("size")), 0);
    EXPECT_EQ(page.postsOf(QStringLiteral("state")), 0);
    // The editing calls are gone while quillbox itself remains: without that object the expression
    // would throw and not answer "undefined".
    EXPECT_EQ(page.run(QStringLiteral("typeof quillbox.texts")).toString(), QStringLiteral("undefined"));
}

} // namespace
