/*
 * Exercises a text field that grows with its content between a least and a greatest number of
 * lines and can also carry rich formatting. Most tests get a shown field from the fixture, drive
 * its inner text view with key, clipboard or drag events sent straight to it, then read back the
 * text, the document's blocks or the height. A separate formatting object, handed over in the
 * options, turns on styles and lists. Geometry here is set by hand: heightForWidth only gives an
 * answer, and a test resizes the field to it before looking at anything that depends on the real
 * size.
 */
#include "KitTestSupport.h"
#include "ui/kit/GrowingTextFormatting.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/RichText.h"

#include <QBuffer>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextList>

using namespace qb;

namespace {

class GrowingFieldTest : public test::KitTest {
protected:
    // The returned view belongs to `window`, so it stays valid until the next call or the end of
    // the fixture. A test needing a second field may call this again, but must be done with the
    // first.
    GrowingTextView *make(bool submits, GrowingTextFormatting *formatting = nullptr, int minLines = 1, int maxLines = 10)
    {
        GrowingTextView::Options options;
        options.font = QFont();
        options.font.setPixelSize(13);
        options.color = Qt::black;
        options.minLines = minLines;
        options.maxLines = maxLines;
        options.submitsOnReturn = submits;
        options.formatting = formatting;
        auto *view = new GrowingTextView(options);
        window = showIn(view, QSize(400, 400));
        // The window has no layout, so the field gets its size here: 300 wide and as tall as it
        // asks to be for that width.
        view->resize(300, view->heightForWidth(300));
        QApplication::processEvents();
        return view;
    }
    static void press(QWidget *w, int key, Qt::KeyboardModifiers mods = {})
    {
        // Return carries "\r" as a real key press does, while other keys carry no text, so a
        // shortcut such as Ctrl-B cannot type a letter. The event may live on the stack because
        // sendEvent delivers it before returning.
        QKeyEvent event(QEvent::KeyPress, key, mods, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
        QApplication::sendEvent(w, &event);
    }
    // Pastes `mime` through the clipboard, as the user does.
    static void paste(GrowingTextView *view, QMimeData *mime)
    {
        // The clipboard takes ownership of `mime`, so callers allocate it with new and must
        // neither delete it nor pass the address of a local.
        QApplication::clipboard()->setMimeData(mime);
        view->textView()->paste();
    }
    std::unique_ptr<QWidget> window;
};

} // namespace

// The arguments are content height, line height, least lines, most lines and an extra height added
// on top.
TEST(GrowingFieldSizing, HeightStaysBetweenItsLines)
{
    // Empty content still gets the least height: 3 lines of 17 make 51.
    EXPECT_EQ(GrowingTextView::fittingHeight(0, 17, 3, 10, 0), 51);
    // Eleven lines need 187, but the cap of ten lines gives 170.
    EXPECT_EQ(GrowingTextView::fittingHeight(11 * 17, 17, 3, 10, 0), 170);
    // A fraction rounds up, 85.4 to 86, so the last line is not cut off.
    EXPECT_EQ(GrowingTextView::fittingHeight(5 * 17 + 0.4, 17, 3, 10, 0), 86);
    // The extra is added to the lines: 2 * 17 + 4 = 38.
    EXPECT_EQ(GrowingTextView::fittingHeight(0, 17, 2, 10, 4), 38);
    // With no least line count, empty content takes no room at all; even the extra 4 is dropped.
    EXPECT_EQ(GrowingTextView::fittingHeight(0, 17, 0, 10, 4), 0);
}

TEST_F(GrowingFieldTest, GrowsThenScrolls)
{
    GrowingTextView *view = make(false, nullptr, 3, 10);
    const qreal L = view->lineHeight();
    EXPECT_EQ(view->heightForWidth(300), 3 * L);
    view->setText(QStringList(5, "line").join('\n'));
    // Between the bounds the height comes from the laid-out text, so one pixel of slack is
    // allowed, whereas the bounds themselves are compared exactly.
    EXPECT_GE(view->heightForWidth(300), 5 * L - 1);
    view->setText(QStringList(11, "line").join('\n'));
    EXPECT_EQ(view->heightForWidth(300), 10 * L);
    // The scroller depends on the field's real height, so the field must first take the capped
    // height, in which 11 lines do not fit.
    view->resize(300, view->heightForWidth(300));
    QApplication::processEvents();
    EXPECT_TRUE(view->showsScroller());
    // Ten lines exactly fill the cap, so this is the largest text that shows no scroller.
    view->setText(QStringList(10, "line").join('\n'));
    view->resize(300, view->heightForWidth(300));
    EXPECT_FALSE(view->showsScroller());
    // A field not laid out yet, asked without a width, answers 40.
    GrowingTextView fresh(GrowingTextView::Options{QFont(), Qt::black});
    EXPECT_EQ(fresh.sizeThatFits(std::nullopt).width(), 40);
    // An unbounded width is cut to a finite one, which a layout can work with.
    EXPECT_EQ(fresh.sizeThatFits(std::numeric_limits<qreal>::infinity()).width(), 10'000);
}

TEST_F(GrowingFieldTest, ReturnSubmitsAndShiftReturnBreaksTheLine)
{
    GrowingTextFormatting formatting;
    GrowingTextView *view = make(true, &formatting);
    int submits = 0;
    view->onSubmit = [&] { ++submits; };
    view->setText("hello");
    // Puts the cursor after "hello", so that the breaks below are added at the end and not in
    // front of the word.
    view->textView()->moveCursor(QTextCursor::End);
    press(view->textView(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(view->text(), "hello");
    press(view->textView(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view->text(), "hello\n");
    EXPECT_EQ(view->textView()->document()->blockCount(), 2); // a paragraph, not a soft break
    // Alt-Return breaks the line just as Shift-Return does, and neither adds to the submit count.
    press(view->textView(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(view->textView()->document()->blockCount(), 3);
    EXPECT_EQ(submits, 1);

    // In a list Shift-Return makes the next item; on an empty item it ends the list.
    view->setText("");
    // Replaces the emptied text with two numbered items, the starting point for the list rules
    // below.
    formatting.restore({FormattedParagraph{{FormattedRun{"one"}}, FormattedParagraph::List::numbered},
                        FormattedParagraph{{FormattedRun{"two"}}, FormattedParagraph::List::numbered}});
    QTextDocument *doc = view->textView()->document();
    view->textView()->moveCursor(QTextCursor::End);
    press(view->textView(), Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_EQ(doc->blockCount(), 3);
    QTextBlock third = doc->lastBlock();
    // Checked with ASSERT because the next line dereferences the list.
    ASSERT_NE(third.textList(), nullptr);
    // itemNumber counts from 0, so 2 is the third item.
    EXPECT_EQ(third.textList()->itemNumber(third), 2); // item 3
    press(view->textView(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(doc->blockCount(), 3); // no new line
    EXPECT_EQ(doc->lastBlock().textList(), nullptr);
}

TEST_F(GrowingFieldTest, ReturnInAFieldThatDoesNotSubmit)
{
    GrowingTextView *view = make(false);
    int submits = 0;
    view->onSubmit = [&] { ++submits; };
    press(view->textView(), Qt::Key_Return);
    EXPECT_EQ(submits, 0);
    EXPECT_EQ(view->textView()->document()->blockCount(), 2);
}

TEST_F(GrowingFieldTest, TextFromOutsideFocusAndHiding)
{
    GrowingTextView *view = make(false);
    QList<QString> edits;
    QObject::connect(view, &GrowingTextView::textEdited, [&](const QString &t) { edits << t; });
    view->setText("abcdef");
    // Only changes made in the text view are reported, so an owner that sets the text does not
    // hear its own change back.
    EXPECT_TRUE(edits.isEmpty()); // not the user's change
    QTextCursor c = view->textView()->textCursor();
    c.setPosition(3);
    view->textView()->setTextCursor(c);
    // Setting the text it already has must leave the document alone; replacing it would lose the
    // cursor at 3.
    view->setText("abcdef");
    EXPECT_EQ(view->textView()->textCursor().position(), 3);
    view->textView()->insertPlainText("x");
    // Exactly one entry also shows that neither setText call was reported.
    EXPECT_EQ(edits, QList<QString>{"abcxdef"});

    // A widget has keyboard focus only while its window is active, so the window is activated
    // before focus is requested.
    QApplication::setActiveWindow(window.get());
    // The number itself means nothing; a value different from the last one is what asks for focus.
    // Focus may arrive through the event loop, hence the wait.
    view->setFocusRequest(5);
    EXPECT_TRUE(test::waitUntil([&] { return view->textView()->hasFocus(); }));
    view->textView()->clearFocus();
    view->setFocusRequest(4); // down counts as well
    EXPECT_TRUE(test::waitUntil([&] { return view->textView()->hasFocus(); }));

    // Taken before hiding, to show that hiding the text neither collapses the field nor moves what
    // lies around it.
    const int height = view->heightForWidth(300);
    view->setHidesText(true);
    EXPECT_TRUE(view->textView()->isReadOnly());
    EXPECT_EQ(view->heightForWidth(300), height);
}

TEST_F(GrowingFieldTest, ShortcutsFormatOnlyAFormattingField)
{
    GrowingTextView *plain = make(false);
    plain->setText("word");
    plain->textView()->selectAll();
    press(plain->textView(), Qt::Key_B, Qt::ControlModifier);
    // No value means the document holds no styling, so Ctrl-B did nothing in a field without a
    // formatting object.
    EXPECT_EQ(RichText::paragraphsIfStyled(*plain->textView()->document()), std::nullopt);

    GrowingTextFormatting formatting;
    // The new window replaces the old one, which takes the first field with it; `plain` must not
    // be used from here on.
    GrowingTextView *rich = make(false, &formatting);
    rich->setText("word");
    rich->textView()->selectAll();
    press(rich->textView(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(formatting.isBold());
    press(rich->textView(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(formatting.isUnderlined());
    press(rich->textView(), Qt::Key_I, Qt::ControlModifier);
    // The selection survives each shortcut, so the three styles pile up on one run. The first flag
    // after the text is bold and the last is strikethrough, which stays off.
    EXPECT_EQ(RichText::paragraphs(*rich->textView()->document())[0].runs,
              (QList<FormattedRun>{FormattedRun{"word", true, true, true, false}}));
}

TEST_F(GrowingFieldTest, PastesMatchTheFieldsLook)
{
    GrowingTextFormatting formatting;
    GrowingTextView *view = make(false, &formatting);
    auto *rich = new QMimeData;
    // Colour, size and link must go, while bold and strikethrough must survive the paste.
    rich->setHtml("<span style='color:red;font-size:20pt'><a href='https://example.com'><b>bold link</b></a> "
                 "<s>gone</s></span>");
    rich->setText("bold link gone");
    paste(view, rich);
    QTextDocument *doc = view->textView()->document();
    for (auto it = doc->begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        EXPECT_FALSE(f.isAnchor());
        EXPECT_EQ(f.foreground().color(), QColor(Qt::black));
        // Black and 13 pixels are the values make() put into the options, not those of the pasted
        // HTML.
        EXPECT_EQ(f.font().pixelSize(), 13);
    }
    EXPECT_EQ(RichText::paragraphs(*doc)[0].runs,
              (QList<FormattedRun>{FormattedRun{"bold link", true}, FormattedRun{" "},
                                   FormattedRun{"gone", false, false, false, true}}));

    // Files and bare pictures go to the owner; nothing is inserted.
    QList<PastedContent> pasted;
    view->setOnPaste([&](const PastedContent &p) { pasted << p; });
    auto *picture = new QMimeData;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    picture->setImageData(image);
    const QString before = view->text();
    paste(view, picture);
    // Stops the test here if nothing arrived, since the next line indexes the list.
    ASSERT_EQ(pasted.size(), 1);
    // A bare picture reaches the owner encoded as PNG, recognised by the first bytes of that
    // format.
    EXPECT_TRUE(pasted[0].png.startsWith("\x89PNG"));
    EXPECT_EQ(view->text(), before);
    auto *files = new QMimeData;
    // One local file and one web address: only the local file is handed on.
    files->setUrls({QUrl::fromLocalFile("/tmp/a.pdf"), QUrl("https://example.com/x")});
    paste(view, files);
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(pasted[1].files, QList<QUrl>{QUrl::fromLocalFile("/tmp/a.pdf")});
    // A picture with a rich form beside it is pasted as usual.
    QMimeData both;
    // Read directly and never put on the clipboard, so this one may be a local.
    both.setImageData(image);
    both.setHtml("<p>caption</p>");
    EXPECT_EQ(PastedContent::read(&both), std::nullopt);
}

TEST_F(GrowingFieldTest, ContextMenuOffersPasteAndMatchStyleOnce)
{
    GrowingTextView *view = make(false);
    QApplication::clipboard()->setText("clip");
    // The second round shows that building a menu again does not add the action twice.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<QMenu> menu(view->textView()->buildContextMenu(QPoint(5, 5)));
        const auto actions = menu->actions();
        int count = 0;
        qsizetype paste = -1, plain = -1;
        for (qsizetype i = 0; i < actions.size(); ++i) {
            if (actions[i]->objectName() == "edit-paste")
                paste = i;
            if (actions[i]->objectName() == "paste-match-style")
                plain = i, ++count;
        }
        EXPECT_EQ(count, 1);
        // The added action must come directly after the ordinary Paste, not merely somewhere in
        // the menu.
        EXPECT_EQ(plain, paste + 1);
    }
    view->textView()->pasteAsPlainText();
    EXPECT_EQ(view->text(), "clip");
}

TEST_F(GrowingFieldTest, FileDropsGoToTheOwner)
{
    GrowingTextView *view = make(false);
    QList<bool> drags;
    QList<QUrl> dropped;
    view->setOnDragFiles([&](bool on) { drags << on; });
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/one.txt"), QUrl::fromLocalFile("/tmp/two.txt")});
    // Drag events for a scroll area arrive at its viewport, so they are sent there and not to the
    // text view itself.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
    // Without a drop handler the field takes no file drags of its own.
    QApplication::sendEvent(view->textView()->viewport(), &enter);
    EXPECT_TRUE(drags.isEmpty());
    view->setOnDropFiles([&](const QList<QUrl> &urls) { dropped = urls; });
    QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view->textView()->viewport(), &enter2);
    EXPECT_EQ(drags, QList<bool>{true});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view->textView()->viewport(), &drop);
    // The drop also ends the drag, so the owner hears false and can take down any highlight.
    EXPECT_EQ(drags, (QList<bool>{true, false}));
    EXPECT_EQ(dropped, files.urls());
    EXPECT_TRUE(view->text().isEmpty());
}

TEST_F(GrowingFieldTest, MeasuringACopyAgreesWithTheLiveText)
{
    // Declared before the view, so it is destroyed after the view whose options point at it.
    GrowingTextFormatting formatting;
    GrowingTextView::Options options;
    options.font = QFont();
    options.font.setPixelSize(13);
    options.color = Qt::black;
    options.minLines = 3;
    options.maxLines = 6;
    options.formatting = &formatting;
    GrowingTextView view(options);
    // List items and an aligned paragraph are included because their block formats take part in
    // the layout, so a measurement that ignored them could differ from the live text.
    formatting.restore({FormattedParagraph{{FormattedRun{"Thanks for the notes."}}},
                        FormattedParagraph{{FormattedRun{"one"}}, FormattedParagraph::List::bulleted},
                        FormattedParagraph{{FormattedRun{"two"}}, FormattedParagraph::List::bulleted},
                        FormattedParagraph{{FormattedRun{"end"}}, std::nullopt, FormattedParagraph::Alignment::right}});
    // Measured before the view is ever shown, then compared with the answer it gives once laid out
    // at that width.
    const int measured = view.heightForWidth(500);
    view.resize(500, measured);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.heightForWidth(view.width()), measured);
}
