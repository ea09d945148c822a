// The note editor: loading, the display of line kinds and boxes, the
// commands, Return, the "/" menu, clicking boxes and what it reports.
#include "organizer/Note.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/KitFont.h"
#include "ui/organizer/NoteTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace qb;

namespace {

// Holds only the newest report, since each call of onChange overwrites text and styles. count
// tells a command that reported nothing from one that reported the same content again.
struct Reports {
    int count = 0;
    QString text;
    QList<NoteStyle> styles;
};

class NoteEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<NoteTextView> view;
    Reports reports;

    // Gives each check a fresh view with an empty record of reports. The view is shown and
    // focused, and waiting events are run, so that it has a layout to read formats and rectangles
    // from and takes the key events that follow.
    NoteTextView &open(const QString &text, const QList<NoteStyle> &styles = {})
    {
        reports = {};
        view = std::make_unique<NoteTextView>(text, styles);
        view->resize(500, 400);
        view->show();
        view->setFocus();
        QApplication::processEvents();
        // Set only after loading and the first events, so count starts at 0 and a report made
        // while opening would not show up in it.
        view->onChange = [this](const QString &t, const QList<NoteStyle> &s) {
            ++reports.count;
            reports.text = t;
            reports.styles = s;
        };
        return *view;
    }
    // from becomes the anchor and to the caret; equal values leave a bare caret. Positions count
    // UTF-16 units with one for a line break, so they match offsets in the note text, where a box
    // character also counts as one.
    void select(int from, int to)
    {
        QTextCursor c = view->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    void caret(int at) { select(at, at); }
    // What the highlighter draws at a position.
    QTextCharFormat shown(int position) const
    {
        // Reads the formats laid over the block's layout, not the character formats stored in the
        // document. Those ranges count from the start of the block: position 12 in "Title
        // line\nbody" is offset 1 of the block that starts at 11. Where no range covers the
        // position, a default format comes back.
        const QTextBlock b = view->document()->findBlock(position);
        const int offset = position - b.position();
        QTextCharFormat out;
        for (const auto &range : b.layout()->formats())
            if (offset >= range.start && offset < range.start + range.length)
                out = range.format;
        return out;
    }
    // bold = false leaves the attribute unset instead of storing an explicit false, which matters
    // because the lists are compared for equality. The two optionals between bold and heading stay
    // unset in these tests.
    static NoteStyle style(qint64 at, qint64 length, bool bold, std::optional<qint64> heading = std::nullopt)
    {
        return NoteStyle{at, length, bold ? std::optional<bool>(true) : std::nullopt, std::nullopt, std::nullopt, heading};
    }
};

} // namespace

TEST_F(NoteEditorTest, StylesLoadClampedAndLineKindsShowTheirSizes)
{
    // The text has 15 characters. The first style starts before it: its start moves to 0 and its
    // length stays 8, it is not cut to the three characters that would lie inside. The style at
    // 100 lies past the end and is dropped. The overlap with the heading gives two runs, 0 to 8
    // with both attributes and 8 to 11 with the kind alone.
    open("Title line\nbody", {style(-5, 8, true), style(0, 11, false, 1), style(100, 5, true)});
    EXPECT_EQ(view->collectStyles(), (QList<NoteStyle>{style(0, 8, true, 1), style(8, 3, false, 1)}));
    const qreal b = view->baseSize();
    EXPECT_NEAR(kitFontPixels(shown(0).font()), 1.7 * b, 0.05);
    EXPECT_EQ(shown(0).font().weight(), QFont::ExtraBold) << "bold on a Title is heavy";
    // Position 9 is the last letter of the Title, outside the bold run, so this is the weight the
    // line kind gives by itself.
    EXPECT_EQ(shown(9).font().weight(), QFont::Bold);
    EXPECT_NEAR(kitFontPixels(shown(12).font()), b, 0.05);
    EXPECT_EQ(shown(12).font().weight(), QFont::Normal);
}

TEST_F(NoteEditorTest, BoldTogglesTheSelectionOrOnlyWhatIsTypedNext)
{
    open("one two three");
    caret(3);
    QTest::keyClick(view.get(), Qt::Key_B, Qt::ControlModifier);
    // With no selection the shortcut changes neither text nor styles, so no report may be made.
    // The choice shows only once the X typed next comes out bold at position 3.
    EXPECT_EQ(reports.count, 0) << "typing attributes only";
    QTest::keyClicks(view.get(), "X");
    EXPECT_EQ(reports.text, "oneX two three");
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(3, 1, true)}));
    // Partly bold: all of it; again: none of it.
    select(0, 8);
    QTest::keyClick(view.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(0, 8, true)}));
    QTest::keyClick(view.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(reports.styles.isEmpty());
    // Other modifiers go to the text view: nothing turns bold.
    select(0, 3);
    // collectStyles is read here, not reports, because these keys may change nothing, and then
    // reports would still hold what an earlier step left.
    for (auto mods : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
        QTest::keyClick(view.get(), Qt::Key_B, mods);
        EXPECT_TRUE(view->collectStyles().isEmpty()) << int(mods);
    }
}

TEST_F(NoteEditorTest, ALineKindCoversTheWholeLineAndReturnStartsBody)
{
    open("Plan the week\nnext");
    // The selection lies inside the line, yet the kind covers all 13 characters and the line break
    // after them, hence a run of 14.
    select(2, 5);
    view->setHeading(1);
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(0, 14, false, 1)}));
    // Position 13 is the end of the heading line, before its break. The Title run must still be 14
    // long after Return and the typed letter, so the new line did not inherit the kind.
    caret(13);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), "b");
    EXPECT_EQ(reports.text, "Plan the week\nb\nnext");
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(0, 14, false, 1)})) << "the new line is Body";
    // The empty last line keeps a kind for what is typed there.
    open("x\n");
    caret(2);
    view->setHeading(2);
    EXPECT_EQ(reports.count, 0);
    QTest::keyClicks(view.get(), "H");
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(2, 1, false, 2)}));
}

TEST_F(NoteEditorTest, ChecklistAddsBoxesOrRemovesThemWhereTheyStand)
{
    // from and to are the anchor and caret in the text before the command, and after is the whole
    // text expected. A box is added only to lines without one, unless all selected lines have one;
    // then they all lose it. A ticked box counts as a box, and a bare caret stands for its line.
    struct Case {
        const char *why;
        QString text;
        int from, to;
        QString after;
    } cases[] = {
        {"two of three get boxes", "milk\n☐ bread\neggs", 0, 16, "☐ milk\n☐ bread\n☐ eggs"},
        {"all boxed: all go", "☐ milk\n☐ bread\n☐ eggs", 0, 20, "milk\nbread\neggs"},
        {"an indented box goes from where it is", "  ☐ milk\n\t☑ done", 0, 15, "  milk\n\tdone"},
        {"a box without its space", "☐milk", 0, 0, "milk"},
        {"the empty last line", "milk\n", 5, 5, "milk\n☐ "},
    };
    for (const auto &c : cases) {
        open(c.text);
        select(c.from, c.to);
        view->toggleChecklist();
        EXPECT_EQ(view->noteText(), c.after) << c.why;
    }
}

TEST_F(NoteEditorTest, ReturnContinuesAndEndsLists)
{
    // at is the caret before Return, and caretAfter is its place in the changed text. For "☐ milk"
    // the break, the box and its space move it from 6 to 9. On an empty item Return removes the
    // box and space and adds no line, so it goes back from 9 to 7.
    struct Case {
        const char *why;
        QString text;
        int at;
        QString after;
        int caretAfter;
    } cases[] = {
        {"an open item continues", "☐ milk", 6, "☐ milk\n☐ ", 9},
        {"a done item starts an open one", "☑ milk", 6, "☑ milk\n☐ ", 9},
        {"an empty item ends the list", "☐ milk\n☐ ", 9, "☐ milk\n", 7},
        {"an indented item keeps its indent", "  ☐ milk", 8, "  ☐ milk\n  ☐ ", 13},
        {"plain text breaks the line", "ab", 1, "a\nb", 2},
    };
    for (const auto &c : cases) {
        open(c.text);
        caret(c.at);
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_EQ(view->noteText(), c.after) << c.why;
        EXPECT_EQ(view->textCursor().position(), c.caretAfter) << c.why;
    }
}

TEST_F(NoteEditorTest, TheSlashMenuTurnsTheLineAtItsStartOnly)
{
    open("");
    QStringList offered;
    // Replaces the running of the menu, so no popup waits for input. It records the titles offered
    // and returns the action with the wanted title, or null as if the menu had been dismissed.
    // title is captured by value because the handler outlives this call.
    auto choose = [&](const QString &title) {
        view->runMenu = [&offered, title](QMenu *menu, const QPoint &) -> QAction * {
            offered.clear();
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions()) {
                offered << a->text();
                if (a->text() == title)
                    chosen = a;
            }
            return chosen;
        };
    };
    choose("Heading");
    // Leading spaces still count as the start of the line, so the menu opens at the third
    // character.
    QTest::keyClicks(view.get(), "  /");
    EXPECT_EQ(offered, (QStringList{"Checklist", "Title", "Heading", "Subheading"}));
    EXPECT_EQ(view->noteText(), "  ") << "the / is gone";
    QTest::keyClicks(view.get(), "Goals");
    // Seven characters: the two leading spaces belong to the line and take its kind along with
    // "Goals".
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(0, 7, false, 2)}));
    EXPECT_FALSE(view->slash().has_value());

    // Cleared first, because the handler is the only other place that empties the list; what the
    // earlier menu offered would otherwise look like a new one.
    offered.clear();
    QTest::keyClicks(view.get(), " a/b");
    EXPECT_TRUE(offered.isEmpty()) << "after a word no menu opens";
    // No action has this title, so the handler returns null and the typed / has to stay in the
    // text.
    choose("none"); // closed with Escape
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), "/");
    EXPECT_TRUE(view->noteText().endsWith("\n/")) << "a dismissed menu keeps the /";
    choose("Checklist");
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), "/");
    EXPECT_TRUE(view->noteText().endsWith("\n☐ ")) << view->noteText().toStdString();
}

TEST_F(NoteEditorTest, ClickingABoxTogglesItInPlace)
{
    open("☐ milk\nplain");
    // The rectangle is used in the viewport's coordinates, which is why the clicks are sent to the
    // viewport and not to the view itself.
    const QRect box = view->characterRect(0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(view->noteText(), "☑ milk\nplain");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(box.left() - 2, box.center().y()));
    EXPECT_EQ(view->noteText(), "☐ milk\nplain") << "two points beside still hits";
    // Position 10 is the "i" of "plain", on the second line. The click there must leave the box
    // alone and put the caret in block 1.
    const QRect text = view->characterRect(10);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, text.center());
    EXPECT_EQ(view->noteText(), "☐ milk\nplain");
    EXPECT_EQ(view->textCursor().block().blockNumber(), 1) << "a click in the text places the caret";
}

TEST_F(NoteEditorTest, ADoneLineIsStruckAndABoldOneReportsOneRange)
{
    open("☑ bread\n☐ milk\n  ☐ indented");
    // Position 4 is inside "bread" and 9 + 3 is inside "milk", so only the line with the ticked
    // box is struck through. Position 17 is the box after the two spaces of the third line.
    EXPECT_TRUE(shown(4).fontStrikeOut());
    EXPECT_FALSE(shown(9 + 3).fontStrikeOut());
    EXPECT_NEAR(kitFontPixels(shown(0).font()), 1.15 * view->baseSize(), 0.05) << "the box's own size";
    EXPECT_NEAR(kitFontPixels(shown(17).font()), view->baseSize(), 0.05) << "an indented box is plain text";
    // The box and the words after it are drawn with different formats, but that split must not
    // reach the stored styles: the seven characters come back as one bold run.
    select(0, 7);
    view->toggle(NoteAttribute::bold);
    EXPECT_EQ(reports.styles, (QList<NoteStyle>{style(0, 7, true)}));
}

TEST_F(NoteEditorTest, WhatIsReportedChangeByChangeIsTheWholeTextAndItsStyles)
{
    // Each report is made from the changed lines only; it must always be
    // what reading the whole text gives.
    open("Title\n☐ one\ntwo three\n\nfour", {style(0, 6, false, 1), style(13, 3, true)});
    // Compares the newest report with a full reading of the view. If a step changes the note
    // without reporting it, reports still holds the older state and the comparison fails.
    auto check = [&](const char *step) {
        EXPECT_EQ(reports.text, view->noteText()) << step;
        EXPECT_EQ(reports.styles, view->collectStyles()) << step;
    };
    caret(3);
    QTest::keyClicks(view.get(), "xy");
    check("typing in a Title");
    // After "xy" the Title is seven characters long, so 4 to 14 runs from inside it, over the
    // whole box line, to the start of "two".
    select(4, 14);
    view->toggle(NoteAttribute::bold);
    check("bold across lines");
    // Removes the rest of the Title, its line break and the box at position 8, which joins two
    // lines of different kinds into "Ti one".
    select(2, 9);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    check("deleting across a line break");
    caret(0);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    check("the first character of a Title line");
    select(0, 0);
    view->setHeading(3);
    check("a line kind");
    caret(int(view->noteText().size()));
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), "end");
    check("a new last line");
    select(0, int(view->noteText().size()));
    view->toggleChecklist();
    check("boxes on every line");
    view->undo();
    check("undone");
    view->undo();
    check("undone again");
    select(1, 6);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    check("a removed selection");
}

TEST_F(NoteEditorTest, PastedRichTextKeepsOnlyItsCharactersAndANewScaleRestyles)
{
    open("x");
    caret(1);
    // The data offers both HTML and plain text, so the paste has a rich form it could have taken.
    // The clipboard takes ownership of the object, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setHtml("<b style='color:red'>Bold</b> <a href='https://e.example'>link</a>");
    mime->setText("Bold link");
    QApplication::clipboard()->setMimeData(mime);
    view->paste();
    EXPECT_EQ(view->noteText(), "xBold link");
    EXPECT_TRUE(reports.styles.isEmpty());
    // The scale is reached through AppTextSize::current() and outlasts this view, so the old value
    // is put back for the tests that follow. The size check is an EXPECT, which does not end the
    // test, so the restoring line runs even when it fails.
    const double before = AppTextSize::current().scale();
    AppTextSize::current().setScale(1.5);
    EXPECT_NEAR(kitFontPixels(shown(0).font()), 21, 0.05);
    AppTextSize::current().setScale(before);
}

// A long note goes into the document a piece a turn: it opens on its first
// piece and the rest comes in on later turns, or at once when a key comes
// first. Either way the text, a style over the pieces' seam and what is
// reported are the whole note's.
TEST_F(NoteEditorTest, ALongNoteFillsInAPieceATurn)
{
    QString text = QStringLiteral("Title\n");
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1 of a long note\n").arg(i);
    const qint64 seam = NoteTextView::kPiece - 100; // a bold run from here over the first piece's end
    for (bool typesFirst : {false, true}) {
        open(text, {style(0, 5, false, 1), style(seam, 300, true)});
        ASSERT_TRUE(view->isFilling());
        // Fewer characters than the note has shows that only part of it is in the document when it
        // opens.
        EXPECT_LT(view->document()->characterCount(), text.size());
        QString whole = text;
        qint64 shift = 0;
        // The x goes in before the bold run, so the remaining text must be in place as soon as the
        // key is handled, and the run must have moved on by one. In the other round the filling
        // ends by itself and must not count as a change.
        if (typesFirst) {
            caret(1000);
            QTest::keyClicks(view.get(), "x");
            EXPECT_FALSE(view->isFilling());
            whole.insert(1000, QLatin1Char('x'));
            shift = 1;
            EXPECT_EQ(reports.text, whole);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !view->isFilling(); }));
            EXPECT_EQ(reports.count, 0);
        }
        EXPECT_EQ(view->noteText(), whole);
        // characterCount includes the final paragraph separator that a QTextDocument has even when
        // empty, hence the 1 taken off.
        EXPECT_EQ(view->document()->characterCount() - 1, whole.size());
        // Bold is kept line by line: a line break takes its line's kind only.
        QList<NoteStyle> expected{style(0, 6, false, 1)};
        // Cuts the 300 characters at each line break. Offsets are looked up in the unedited text
        // and shift is added only to the result. The check on end leaves out an empty run when the
        // position falls on a break. The text ends in a break, so indexOf finds one each time.
        for (qint64 at = seam; at < seam + 300;) {
            const qint64 end = std::min<qint64>(text.indexOf(QLatin1Char('\n'), at), seam + 300);
            if (end > at)
                expected.append(style(at + shift, end - at, true));
            at = end + 1;
        }
        EXPECT_EQ(view->collectStyles(), expected);
        if (typesFirst) {
            EXPECT_EQ(reports.styles, expected);
        }
    }
}

// A long note gets its looks as its lines come into sight: opening it draws
// what is on screen (a title there in its size), not every line; a line
// scrolled to is drawn when it shows, and an edit far down is drawn at once.
// What it reports is the whole text and its styles all the same.
TEST_F(NoteEditorTest, ALongNoteDrawsItsLinesAsTheyComeIntoSight)
{
    QString text = QStringLiteral("Title\n");
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1 of a long note\n").arg(i);
    text += QStringLiteral("Last heading");
    // "Last heading" has 12 characters and no line break after it, so its run stays 12 long, while
    // the Title's grows from 5 to 6 by its break.
    const qint64 lastStart = text.size() - 12;
    open(text, {style(0, 5, false, 1), style(lastStart, 12, true, 2)});
    const qreal b = view->baseSize();
    EXPECT_NEAR(kitFontPixels(shown(0).font()), 1.7 * b, 0.05);
    EXPECT_GT(view->drawnLines(), 0);
    // Fewer than 2000 of some 20000 lines are drawn, yet collectStyles must already give the last
    // line's style. Styles therefore cannot be read back from what has been drawn.
    EXPECT_LT(view->drawnLines(), 2000) << "only the lines in sight and a screen after them";
    EXPECT_EQ(view->collectStyles(), (QList<NoteStyle>{style(0, 6, false, 1), style(lastStart, 12, true, 2)}));

    view->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    // The drawing may come some turns after the scroll, so it is waited for. ExtraBold needs both
    // the bold run and the heading, so a line not yet drawn does not pass.
    EXPECT_TRUE(test::waitUntil([&] { return shown(int(lastStart)).font().weight() == QFont::ExtraBold; }));
    EXPECT_NEAR(kitFontPixels(shown(int(lastStart)).font()), 1.35 * b, 0.05);

    // Typed far from sight: its line is drawn with the change.
    const int middle = int(view->document()->findBlockByNumber(10000).position());
    // A cursor of its own leaves the view's caret and scroll position where they are. No events
    // are run before the format is read, so the line has to be drawn within the edit itself.
    QTextCursor far(view->document());
    far.setPosition(middle);
    far.insertText(QStringLiteral("x"));
    EXPECT_NEAR(kitFontPixels(shown(middle).font()), b, 0.05);
    EXPECT_EQ(reports.text.size(), text.size() + 1);
}

// A long paste goes in a piece a turn and is one step of the undo history;
// a key first takes the rest in at once. What is reported is always the
// whole text and its styles.
TEST_F(NoteEditorTest, ALongPasteGoesInAPieceATurnAsOneStep)
{
    QString pasted;
    for (int i = 0; i < 30000; ++i)
        pasted += QStringLiteral("pasted line %1\n").arg(i);
    // Makes sure the paste takes several pieces; a short one could be complete before the pending
    // state is looked at.
    ASSERT_GT(pasted.size(), 4 * NoteTextView::kPiece);
    for (const bool keyFirst : {false, true}) {
        SCOPED_TRACE(keyFirst ? "a key first" : "a piece a turn");
        open("Title\nbody", {style(0, 5, false, 1)});
        auto check = [&](const char *step) {
            EXPECT_EQ(reports.text, view->noteText()) << step;
            EXPECT_EQ(reports.styles, view->collectStyles()) << step;
        };
        // Typing over "body" gives the history a step of its own before the paste, and the paste
        // then replaces that x. The undo checks below can so tell the two steps apart.
        select(6, 10);
        QTest::keyClicks(view.get(), "x");
        QApplication::clipboard()->setText(pasted);
        select(6, 7);
        view->paste();
        EXPECT_TRUE(view->isPending());
        EXPECT_LT(view->document()->characterCount(), pasted.size()) << "the first piece only";
        QString whole = "Title\n" + pasted;
        if (keyFirst) {
            QTest::keyClicks(view.get(), "y");
            whole += "y";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !view->isPending(); }));
        }
        EXPECT_FALSE(view->isPending());
        EXPECT_EQ(reports.text, whole);
        check("pasted");
        EXPECT_EQ(view->textCursor().position(), whole.size()) << "the caret after the paste";
        // Its lines get their looks as they come into sight, not all at once.
        const QTextBlock caretLine = view->textCursor().block().previous();
        EXPECT_TRUE(test::waitUntil([&] { return !caretLine.layout()->formats().isEmpty(); }));
        EXPECT_LT(view->drawnLines(), 2000);
        if (keyFirst)
            view->undo(); // the key
        // One undo must take out all the pieces and also bring back the x the paste replaced.
        view->undo();
        EXPECT_EQ(view->noteText(), "Title\nx") << "the paste in one step";
        check("the paste undone");
        view->undo();
        EXPECT_EQ(view->noteText(), "Title\nbody");
        check("the typing undone");
        // The first redo types the x over "body", the second pastes. The y of the key round would
        // be a third step and is left undone, so both rounds expect the same text.
        view->redo();
        view->redo();
        EXPECT_EQ(reports.text, "Title\n" + pasted);
        check("redone");
    }
    // Undone straight through the document (as the Edit menu does) while it
    // goes in: the rest stays out.
    open("Title\nbody");
    caret(10);
    QApplication::clipboard()->setText(pasted);
    view->paste();
    ASSERT_TRUE(view->isPending());
    // Goes past the view's own undo, so the view has to notice from the document that its paste
    // was taken back and drop the remaining pieces. The wait gives later turns the chance to
    // insert them wrongly.
    view->document()->undo();
    ASSERT_TRUE(test::waitUntil([&] { return !view->isPending(); }));
    EXPECT_EQ(view->noteText(), "Title\nbody");
    EXPECT_EQ(reports.text, "Title\nbody");
}

// The Undo of a large deletion takes back the text and styles kept before
// it; whatever came between, what is reported is what reading the whole
// text gives.
TEST_F(NoteEditorTest, TheUndoOfALargeDeletionReportsTheWholeNoteAgain)
{
    QString text = QStringLiteral("Title\n");
    for (int i = 0; i < 30000; ++i)
        text += QStringLiteral("line %1 of a long note\n").arg(i);
    const QList<NoteStyle> styles{style(0, 5, false, 1), style(600, 40, true)};
    const int end = int(text.size());
    // The steps capture by reference and run only inside this test, while text, end and the view
    // are alive. No expected text is listed: each case is judged by comparing the last report with
    // the view.
    struct Case {
        const char *what;
        std::function<void()> steps;
    };
    auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view.get(), Qt::Key(k), m); };
    const QList<Case> cases{
        {"Backspace over all, Ctrl+Z", [&] {
             select(0, end);
             key(Qt::Key_Backspace);
             key(Qt::Key_Z, Qt::ControlModifier);
         }},
        {"Backspace, a paste, both undone", [&] {
             select(0, end);
             key(Qt::Key_Backspace);
             QApplication::clipboard()->setText(QStringLiteral("pasted\n").repeated(40000));
             key(Qt::Key_V, Qt::ControlModifier);
             key(Qt::Key_Z, Qt::ControlModifier);
             key(Qt::Key_Z, Qt::ControlModifier);
         }},
        {"a middle typed over, undone, bolded, deleted again and undone", [&] {
             // Bold is set between two large deletions. The second undo must bring back the styles
             // as they were just before the second deletion, with 700 to 900 bold, not those kept
             // for the first.
             select(1000, 400000);
             QTest::keyClicks(view.get(), "q");
             key(Qt::Key_Z, Qt::ControlModifier);
             select(700, 900);
             view->toggle(NoteAttribute::bold);
             select(500, end - 10);
             key(Qt::Key_Delete);
             key(Qt::Key_Z, Qt::ControlModifier);
         }},
        {"a paste of other words in lines of the same lengths, undone and redone", [&] {
             select(0, end);
             key(Qt::Key_Backspace);
             QString other = text;
             // Swapping one letter for another keeps the length of each line, so the old and new
             // text differ only in their characters. After the undo and redo the report must hold
             // the pasted words.
             other.replace(QLatin1Char('e'), QLatin1Char('a'));
             QApplication::clipboard()->setText(other);
             key(Qt::Key_V, Qt::ControlModifier);
             key(Qt::Key_Z, Qt::ControlModifier);
             key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"an earlier deletion undone after a later one", [&] {
             select(0, end);
             key(Qt::Key_Backspace);
             QApplication::clipboard()->setText(QStringLiteral("new\n").repeated(70000));
             key(Qt::Key_V, Qt::ControlModifier);
             QTest::keyClicks(view.get(), "x");
             // The paste is 70000 times four characters, so this selects exactly those 280000 and
             // leaves the x. The four undos then take back the second deletion, the x, the paste
             // and the first deletion, whose kept text is needed last.
             select(0, 280000);
             key(Qt::Key_Backspace);
             for (int i = 0; i < 4; ++i)
                 key(Qt::Key_Z, Qt::ControlModifier);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open(text, styles);
        // The note must be in completely before the steps run, as their selections reach to its
        // end.
        ASSERT_TRUE(test::waitUntil([&] { return !view->isPending(); }));
        c.steps();
        ASSERT_TRUE(test::waitUntil([&] { return !view->isPending(); }));
        EXPECT_EQ(reports.text, view->noteText());
        EXPECT_EQ(reports.styles, view->collectStyles());
    }
}

// A copy is the selection as it stood: its characters for other programs
// and, within the notes, its runs too, whatever is typed over it after.
TEST_F(NoteEditorTest, ACopyIsTheSelectionAsItStoodWithItsRuns)
{
    open("Title\nbold words here", {style(0, 5, false, 1), style(6, 4, true)});
    // Selects "bold word", nine characters of which the first four are bold, so the copy holds a
    // run shorter than itself.
    select(6, 15);
    view->copy();
    QTest::keyClicks(view.get(), "X");
    EXPECT_EQ(view->noteText(), "Title\nXs here");
    // Read only after the X has replaced the selection, so the data must have been taken at the
    // copy and not from the document as it is now.
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), "bold word");
    EXPECT_TRUE(copied->hasFormat("application/x-quillbox-note"));
    caret(int(view->noteText().size()));
    view->paste();
    EXPECT_EQ(view->noteText(), "Title\nXs herebold word");
    // The paste lands at 13, and its bold run, at the start of the copied text, moves there with
    // it. The X typed over the bold words stays plain.
    EXPECT_EQ(view->collectStyles(), (QList<NoteStyle>{style(0, 6, false, 1), style(13, 4, true)}));
    // Across lines the runs and line breaks go along.
    select(0, 8);
    view->copy();
    // The break between the lines must come out as "\n", not as the paragraph separator
    // QTextCursor uses in its selected text.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), "Title\nXs");
}
