/*
 * Checks how formatted text moves between a QTextDocument and a list of FormattedParagraph, and
 * how the formatting commands change a live field. The conversion tests work on bare documents;
 * the others show a field tied to a GrowingTextFormatting, set a selection, apply an operation and
 * read the document back as paragraphs. A formatting object can be filled before its field exists
 * and still answers after the field is gone, so the order of restoring, creating and destroying
 * matters. Tooltips and pasted pictures are checked at the end, each by letting a document
 * interpret the HTML and looking at what came out.
 */
#include "KitTestSupport.h"
#include "ui/kit/FormattingTextView.h"
#include "ui/kit/GrowingTextFormatting.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RichText.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

using namespace qb;
using L = FormattedParagraph::List;
using A = FormattedParagraph::Alignment;

namespace {

// Builds a run from letters: "b", "i", "u" and "s" each switch on one look, in any order, and no
// letters give plain text. run("x", "bu") is bold and underlined.
FormattedRun run(const QString &text, const QString &look = {})
{
    return FormattedRun{text, look.contains('b'), look.contains('i'), look.contains('u'), look.contains('s')};
}

// One of each thing the conversion has to keep: single and combined looks, two list kinds back to
// back, an empty paragraph and two alignments. Neighbouring runs differ in look, because equal
// ones would come back merged. The last paragraph is aligned right, which the pending restore test
// relies on.
QList<FormattedParagraph> sample()
{
    return {
        FormattedParagraph{{run("Plain "), run("bold", "b"), run(" and "), run("all four", "bius")}},
        FormattedParagraph{{run("first point", "i")}, L::bulleted},
        FormattedParagraph{{run("second point")}, L::bulleted},
        FormattedParagraph{{run("step one", "u")}, L::numbered},
        FormattedParagraph{{run("step two", "s")}, L::numbered},
        FormattedParagraph{{}, std::nullopt},
        FormattedParagraph{{run("Centred")}, std::nullopt, A::center},
        FormattedParagraph{{run("Right", "b")}, std::nullopt, A::right},
    };
}

// Holds the window of the field under test, so the field lives until the test ends or resets the
// window.
class RichTextTest : public test::KitTest {
protected:
    // A formatting field, shown, over `formatting`.
    GrowingTextView *field(GrowingTextFormatting &formatting, bool submits = false)
    {
        GrowingTextView::Options options;
        options.font = QFont();
        options.font.setPixelSize(13);
        options.color = Qt::black;
        options.minLines = 1;
        options.maxLines = 10;
        options.submitsOnReturn = submits;
        // The options carry a pointer, so the field works on the caller's own object and the test
        // can read its state directly.
        options.formatting = &formatting;
        auto *view = new GrowingTextView(options);
        window = showIn(view);
        QApplication::processEvents();
        return view;
    }
    // `from` becomes the anchor and `to` the caret. Equal values leave a caret with no selection.
    void select(FormattingTextView *view, int from, int to)
    {
        QTextCursor c(view->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST(RichTextConversion, RoundTripsThroughADocumentAndItsHtml)
{
    QTextDocument doc;
    RichText::restore(doc, sample(), QFont(), Qt::black);
    EXPECT_EQ(RichText::paragraphs(doc), sample());
    // Through the document's own HTML as well (how it is copied and kept).
    QTextDocument again;
    // Looks, lists, the empty paragraph and alignment all have to survive as HTML, or copied and
    // stored text would lose them.
    again.setHtml(doc.toHtml());
    EXPECT_EQ(RichText::paragraphs(again), sample());
}

TEST(RichTextConversion, NumberingContinuesOnlyWithinOneKind)
{
    QTextDocument doc;
    RichText::restore(doc,
                      {FormattedParagraph{{run("a")}, L::numbered}, FormattedParagraph{{run("b")}, L::numbered},
                       FormattedParagraph{{run("c")}, L::bulleted}, FormattedParagraph{{run("d")}, L::numbered}},
                      QFont(), Qt::black);
    // The four blocks in order. a and b must share one list object; the bulleted c ends it, so d
    // starts a new list.
    QTextBlock a = doc.begin(), b = a.next(), c = b.next(), d = c.next();
    EXPECT_EQ(a.textList(), b.textList());
    // itemNumber() counts from 0, so 1 is the second item and the 0 expected for d below means
    // that its numbering starts over.
    EXPECT_EQ(b.textList()->itemNumber(b), 1); // the second item
    EXPECT_NE(d.textList(), a.textList());
    EXPECT_EQ(d.textList()->itemNumber(d), 0);
    QTextDocument empty;
    // Restoring no paragraphs must leave a truly empty document, not one with a stray line.
    RichText::restore(empty, {}, QFont(), Qt::black);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(RichTextConversion, StyledOrNot)
{
    QTextDocument doc;
    // No value means "nothing here needs formatting", and that holds for an empty document as well
    // as for several plain lines.
    EXPECT_EQ(RichText::paragraphsIfStyled(doc), std::nullopt);
    doc.setPlainText("just text\nmore");
    EXPECT_EQ(RichText::paragraphsIfStyled(doc), std::nullopt);
    // Only the last paragraph is centred, but one styled paragraph is enough for all of them to be
    // returned, the plain first one included.
    QTextCursor c(doc.lastBlock());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    const auto styled = RichText::paragraphsIfStyled(doc);
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->size(), 2);
    EXPECT_EQ(styled->last().alignment, A::center);
    // Justified and natural read as left.
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    QTextCursor(doc.begin()).setBlockFormat(justified);
    EXPECT_EQ(RichText::alignment(doc.begin()), A::left);
}

TEST(RichTextConversion, RunsMergeAndLineEndsAreNotText)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Differs from bold only in colour and font family, which a FormattedRun doesn't keep. Once
    // read, the two formats are the same look, so "word" and "s" must become one run.
    QTextCharFormat boldRed = bold;
    boldRed.setForeground(Qt::red);
    boldRed.setFontFamilies({"Serif"});
    c.insertText("word", bold);
    c.insertText("s", boldRed);
    c.insertBlock();
    const auto paragraphs = RichText::paragraphs(doc);
    ASSERT_EQ(paragraphs.size(), 1); // the text ended with a line break
    EXPECT_EQ(paragraphs[0].runs, (QList<FormattedRun>{run("words", "b")}));
    // Now there are three blocks: "words", an empty one and the one about to be filled. The empty
    // block was dropped while it was last, but between two texts it is a paragraph of its own.
    c.insertBlock();
    c.insertText("after an empty line");
    const auto three = RichText::paragraphs(doc);
    ASSERT_EQ(three.size(), 3);
    EXPECT_TRUE(three[1].runs.isEmpty());
}

TEST_F(RichTextTest, TogglesFollowTheWholeSelection)
{
    GrowingTextFormatting formatting;
    auto *view = field(formatting)->textView();
    formatting.restore({FormattedParagraph{{run("one "), run("two", "b"), run(" three")}}});
    auto *tv = view;
    select(tv, 0, 13);
    // Reads the looks at the new selection. Only "two" is bold, so the selection as a whole is
    // not, and the first toggle makes all 13 characters bold where the second takes it off
    // everywhere.
    formatting.read();
    EXPECT_FALSE(formatting.isBold());
    formatting.apply(GrowingTextFormatting::Operation::bold);
    EXPECT_TRUE(formatting.isBold());
    // A single run shows that no piece kept a look of its own.
    EXPECT_EQ(RichText::paragraphs(*tv->document())[0].runs, (QList<FormattedRun>{run("one two three", "b")}));
    formatting.apply(GrowingTextFormatting::Operation::bold);
    EXPECT_FALSE(formatting.isBold());
    EXPECT_EQ(RichText::paragraphs(*tv->document())[0].runs, (QList<FormattedRun>{run("one two three")}));

    // Underline over a partly underlined selection sets it throughout.
    select(tv, 0, 3);
    // Underlines "one" only, to make the mixed selection for the next step.
    formatting.apply(GrowingTextFormatting::Operation::underline);
    select(tv, 0, 13);
    formatting.apply(GrowingTextFormatting::Operation::underline);
    EXPECT_TRUE(formatting.isUnderlined());
    EXPECT_EQ(RichText::paragraphs(*tv->document())[0].runs, (QList<FormattedRun>{run("one two three", "u")}));

    // With no selection only what is typed next changes.
    select(tv, 4, 4);
    const QString before = tv->toPlainText();
    formatting.apply(GrowingTextFormatting::Operation::italic);
    EXPECT_EQ(tv->toPlainText(), before);
    EXPECT_TRUE(formatting.isItalic());
    // With nothing selected, the look is held in the format for the next typed character. The
    // document's text and runs stay as they were.
    EXPECT_TRUE(tv->currentCharFormat().fontItalic());
    EXPECT_EQ(RichText::paragraphs(*tv->document())[0].runs, (QList<FormattedRun>{run("one two three", "u")}));
}

TEST_F(RichTextTest, ListsToggleJoinAndLeaveTheCaretAtTheEnd)
{
    GrowingTextFormatting formatting;
    auto *tv = field(formatting)->textView();
    // Three paragraphs of one letter and one with tabs, so the blocks start at positions 0, 2, 4
    // and 6.
    formatting.restore({FormattedParagraph{{run("a")}, L::numbered}, FormattedParagraph{{run("b")}},
                        FormattedParagraph{{run("c")}}, FormattedParagraph{{run("\tx\t plain")}}});
    QTextDocument *doc = tv->document();
    // Numbering a paragraph right after a numbered list continues that list.
    select(tv, doc->findBlockByNumber(1).position(), doc->findBlockByNumber(1).position());
    formatting.apply(GrowingTextFormatting::Operation::numberList);
    EXPECT_EQ(doc->findBlockByNumber(1).textList(), doc->findBlockByNumber(0).textList());
    EXPECT_EQ(formatting.list(), L::numbered);
    // The caret was placed before "b", at 2, and must end up after it, at 3, ready to type on in
    // the list item.
    EXPECT_EQ(tv->textCursor().position(), doc->findBlockByNumber(1).position() + 1);
    // All numbered: taken out; bulleted ones become numbered.
    select(tv, 0, doc->findBlockByNumber(1).position() + 1);
    formatting.apply(GrowingTextFormatting::Operation::numberList);
    EXPECT_EQ(doc->findBlockByNumber(0).textList(), nullptr);
    EXPECT_EQ(doc->findBlockByNumber(1).textList(), nullptr);
    EXPECT_EQ(formatting.list(), std::nullopt);
    select(tv, doc->findBlockByNumber(2).position(), doc->findBlockByNumber(2).position());
    formatting.apply(GrowingTextFormatting::Operation::bulletList);
    // Another list kind converts the item in one step; taking it out of its list first is needed
    // only for toggling the same kind.
    formatting.apply(GrowingTextFormatting::Operation::numberList);
    EXPECT_EQ(RichText::listKind(doc->findBlockByNumber(2)), L::numbered);
    // A selection that ends at the start of a paragraph leaves that paragraph out.
    select(tv, 0, doc->findBlockByNumber(1).position());
    formatting.apply(GrowingTextFormatting::Operation::bulletList);
    EXPECT_EQ(RichText::listKind(doc->findBlockByNumber(0)), L::bulleted);
    EXPECT_EQ(doc->findBlockByNumber(1).textList(), nullptr);
    // Text that looks like a marker stays text.
    const QTextBlock fake = doc->findBlockByNumber(3);
    select(tv, fake.position(), fake.position());
    formatting.apply(GrowingTextFormatting::Operation::bulletList);
    // The second toggle takes the paragraph out again. Bullets belong to the block's format and
    // are not characters, so neither this nor the clearing may eat the tabs.
    formatting.apply(GrowingTextFormatting::Operation::bulletList);
    formatting.apply(GrowingTextFormatting::Operation::clear);
    EXPECT_EQ(doc->findBlockByNumber(3).text(), "\tx\t plain");
}

TEST_F(RichTextTest, ClearingFormattingAndAlignment)
{
    GrowingTextFormatting formatting;
    auto *tv = field(formatting)->textView();
    formatting.restore({FormattedParagraph{{run("loud", "bius")}, L::bulleted, A::right}});
    EXPECT_EQ(formatting.alignment(), A::right);
    select(tv, 0, 4);
    formatting.apply(GrowingTextFormatting::Operation::clear);
    // One clear takes away the looks, the list and the alignment together and leaves the text.
    EXPECT_EQ(RichText::paragraphs(*tv->document()), (QList<FormattedParagraph>{FormattedParagraph{{run("loud")}}}));
    // The formatting object gives no value once nothing is styled, while RichText::paragraphs()
    // still lists the plain paragraph.
    EXPECT_EQ(formatting.paragraphs(), std::nullopt);
    formatting.apply(GrowingTextFormatting::Operation::alignCenter);
    EXPECT_EQ(formatting.alignment(), A::center);
    formatting.apply(GrowingTextFormatting::Operation::alignLeft);
    // Left is stored by removing the property, not by writing "left", so the paragraph is as it
    // was before it was ever aligned.
    EXPECT_FALSE(tv->document()->begin().blockFormat().hasProperty(QTextFormat::BlockAlignment));
}

TEST_F(RichTextTest, PendingRestoreAndTheLastSnapshot)
{
    GrowingTextFormatting formatting;
    // There is no field yet, so the paragraphs are only kept. Until a field takes them, the object
    // reports them as pending and gives no value for its paragraphs.
    formatting.restore(sample());
    EXPECT_TRUE(formatting.hasPendingRestore());
    EXPECT_EQ(formatting.paragraphs(), std::nullopt);
    GrowingTextView *view = field(formatting);
    EXPECT_FALSE(formatting.hasPendingRestore());
    EXPECT_EQ(formatting.paragraphs(), sample());
    EXPECT_EQ(formatting.alignment(), A::right); // read the restored caret's paragraph
    // Typing keeps the snapshot current; after the field goes, it answers.
    view->textView()->moveCursor(QTextCursor::End);
    view->textView()->insertPlainText(" more");
    // Taken while the field is alive, to compare with what the object answers once the field is
    // destroyed.
    const auto typed = formatting.paragraphs();
    // Destroys the window and the field in it. The object must drop its pointer to the text view
    // and answer from the last snapshot.
    window.reset();
    EXPECT_EQ(formatting.textView(), nullptr);
    EXPECT_EQ(formatting.paragraphs(), typed);
}

TEST_F(RichTextTest, EachFieldHasItsOwnUndo)
{
    GrowingTextFormatting a, b;
    auto *first = field(a)->textView();
    // Never shown and without a parent, so the test owns it. The options are filled by position
    // and have to follow the order of the struct's members.
    auto second = std::make_unique<GrowingTextView>(GrowingTextView::Options{QFont(), Qt::black, 1, 5, 0, false,
                                                                             false, false, &b});
    first->insertPlainText("hello");
    second->textView()->insertPlainText("world");
    select(first, 0, 5);
    a.apply(GrowingTextFormatting::Operation::bold);
    EXPECT_TRUE(RichText::paragraphsIfStyled(*first->document()));
    // Typing and making bold are separate steps: the first undo leaves "hello" plain, the second
    // empties the field.
    first->undo(); // one step takes the whole change back
    EXPECT_FALSE(RichText::paragraphsIfStyled(*first->document()));
    EXPECT_EQ(first->toPlainText(), "hello");
    first->undo();
    EXPECT_EQ(first->toPlainText(), "");
    // Undoing twice in the first field must not reach into the second one's history.
    EXPECT_EQ(second->text(), "world");
}

TEST(PlainToolTip, ShowsTextThatLooksLikeHTMLLetterForLetter)
{
    const QStringList texts{
        QStringLiteral("Ann <ann@example.org>"),
        QStringLiteral("<b style=\"font-size:30pt\">PayPal Security</b>"),
        QStringLiteral("<img src=\"file:///etc/hostname\">"),
        QStringLiteral("a < b & c"),
        QStringLiteral("Plain words"),
        QStringLiteral("two\nlines"),
    };
    for (const QString &text : texts) {
        const QString tip = plainToolTip(text);
        // Qt decides by the look of a tooltip's text whether to read it as HTML. Text that it
        // would take as plain must be passed on unchanged, or the reader would see escapes.
        if (!Qt::mightBeRichText(tip)) {
            EXPECT_EQ(tip, text) << "left as it is: Qt shows it as plain text";
            continue;
        }
        // Text that Qt reads as HTML is rendered the same way here, and what comes out must be the
        // original, tags, quotes and ampersands included.
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText(), text) << text.toStdString();
    }
}

TEST(FormattingTextViewPictures, APastedPictureNeverComesFromAFileOfThisComputer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("secret.png"));
    // The picture really exists on disk, so a refused load below can't be put down to a missing
    // file.
    ASSERT_TRUE(red.save(path));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The same picture again, encoded in memory. The cases then differ only in where the picture
    // comes from.
    red.save(&buffer, "PNG");
    // A file URL, the same with its scheme in capitals, a bare name that only the base URL turns
    // into a file, and the data itself inside the URL. Only the last may load.
    const struct {
        QUrl url;
        bool loads;
    } cases[] = {
        {QUrl::fromLocalFile(path), false},
        {QUrl(QStringLiteral("FILE://") + path), false},
        {QUrl(QStringLiteral("secret.png")), false},
        {QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().left(60).toStdString());
        FormattingTextView view;
        // Points at the folder that holds the picture, so the bare name would lead to an existing
        // file. It is set before the HTML, so it already applies when the picture is looked up.
        view.document()->setBaseUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
        view.setHtml(QStringLiteral("<p>Hi <img src=\"%1\"></p>").arg(c.url.toString()));
        const QVariant picture = view.document()->resource(QTextDocument::ImageResource, c.url);
        QImage shown;
        // A resource can come back as raw bytes, a pixmap or an image. All three are turned into
        // an image, and anything else ends as a null one, which counts as not loaded.
        if (picture.typeId() == QMetaType::QByteArray)
            shown.loadFromData(picture.toByteArray());
        else if (picture.typeId() == QMetaType::QPixmap)
            shown = qvariant_cast<QPixmap>(picture).toImage();
        else
            shown = qvariant_cast<QImage>(picture);
        EXPECT_EQ(!shown.isNull(), c.loads);
    }
}
