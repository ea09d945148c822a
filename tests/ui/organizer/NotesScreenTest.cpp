// The Notes screen: the list's order, search, count and empty states, new
// and deleted notes, the detail's placeholder, toolbar and stored edits,
// and the to-dos beside the notes.
#include "organizer/Organizer.h"
#include "support/TestSupport.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/ToolButtons.h"
#include "ui/organizer/NoteListModel.h"
#include "ui/organizer/NoteTextView.h"
#include "ui/organizer/NotesScreen.h"
#include "ui/organizer/TodoListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// Drives the notes and to-dos screens over an in-memory Organizer with real widgets and key
// presses, and checks both what is shown and what is stored. The organizer holds the items and the
// selection: setting a selected id there makes the detail open that item, and edits typed in the
// detail are read back from there. A change made in the store can reach models and widgets a turn
// later, so the tests call flush() or processEvents(), or wait, before they look. Time comes from
// the fixture's clock, which tests set by hand to tell a new stamp from an old one.
class NotesScreenTest : public ::testing::Test {
protected:
    double clock = 1000;
    std::unique_ptr<Organizer> organizer;
    // Shared by the list and detail columns of a test. Widgets and models are locals of the test
    // body, so they are gone before the organizer and this state are.
    NotesScreenState state;

    void SetUp() override
    {
        Organizer::Options o;
        o.inMemory = true;
        // The lambda reads clock at each call, so a test that assigns clock later changes the time
        // the organizer stamps on its next edit.
        o.now = [this] { return Date(clock); };
        organizer = std::make_unique<Organizer>(o);
    }
    // Puts a note straight into the store with its own stamp, past the clock. The returned value
    // keeps the id; after an edit, read the stored note again through item(id), since this copy
    // still has the old text.
    Note add(const QString &text, double updated)
    {
        Note n = Note::make(text, Date(updated));
        organizer->notes().put(n);
        return n;
    }
    // Reads the rows through data(), as a view does, so both the order and the filtering of the
    // model are checked at once.
    static QStringList titles(const NoteListModel &m)
    {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r).data(NoteListModel::titleRole).toString();
        return out;
    }
};

} // namespace

TEST_F(NotesScreenTest, TheListIsNewestFirstAndSearchNarrowsItAsTyped)
{
    // The stamps 10, 30, 20 are not in the order of adding, so Budget, Groceries, Café plans can
    // only come from sorting by time.
    add("Café plans\nfriday", 10);
    add("Budget\nnumbers", 30);
    add("Groceries\n☐ milk", 20);
    NoteListModel model(*organizer);
    EXPECT_EQ(titles(model), (QStringList{"Budget", "Groceries", "Café plans"}));
    EXPECT_EQ(model.countText(), QString("3"));
    // Matching is by substring and without regard to case: "c" is found inside "Groceries", "ca"
    // is not, and "MILK" finds "milk" in the note's body. A query of blanks counts as none and
    // shows all three. The first element spells out std::pair so that the braced ones after it
    // have a type to convert to.
    for (const auto &[typed, shown] : {std::pair{"c", QStringList{"Groceries", "Café plans"}}, {"ca", {"Café plans"}}, {"caf", {"Café plans"}},
                                       {"  ", {"Budget", "Groceries", "Café plans"}}, {"MILK", {"Groceries"}}}) {
        model.setQuery(QString::fromUtf8(typed));
        EXPECT_EQ(titles(model), shown) << typed;
    }
    // "budgets" is longer than the "Budget" in the note, so nothing matches. The blanks around it
    // have to survive into the message, even though they don't matter to the search.
    model.setQuery(" budgets ");
    EXPECT_EQ(model.empty(), NoteListModel::Empty::noResults);
    EXPECT_EQ(model.emptyDescription(), QString::fromUtf8("No note mentions “ budgets ”.")) << "quoted as typed";
    EXPECT_FALSE(model.countText().has_value());
}

TEST_F(NotesScreenTest, AnEditMovesTheNoteUpAndANewOneIsSelectedEvenWhenSearchHidesIt)
{
    const Note older = add("Older\nx", 10);
    add("Newer\ny", 20);
    NoteListModel model(*organizer);
    // Later than both stamps, 10 and 20. storeNoteEdit is given no time, so the edited note can
    // only rise above "Newer" through the organizer's clock.
    clock = 50;
    organizer->storeNoteEdit(older.id, "Older changed\nx", {});
    // Brings the model up to date with the store now; reading the titles without it could still
    // give the old order.
    model.flush();
    EXPECT_EQ(titles(model), (QStringList{"Older changed", "Newer"}));
    model.setQuery("newer");
    clock = 60;
    // The selection is kept in the store and not as a row, so the new note can be selected while
    // the query "newer" leaves it without a row.
    const QString made = model.newNote();
    model.flush();
    EXPECT_EQ(organizer->notes().selectedID(), made);
    EXPECT_EQ(titles(model), QStringList{"Newer"}) << "the empty note matches no search";
    model.setQuery("");
    // Made at 60, the note is newer than the edit at 50 and comes first once the search is
    // cleared. With no text it still needs something to show in both lines of its row.
    EXPECT_EQ(model.rowOf(made), 0);
    EXPECT_EQ(model.index(0).data(NoteListModel::titleRole).toString(), "New Note");
    EXPECT_EQ(model.index(0).data(NoteListModel::previewRole).toString(), "No additional text");
    // Deleting the selected note clears the selection; another leaves it.
    model.deleteNote(older.id);
    EXPECT_EQ(organizer->notes().selectedID(), made);
    model.deleteNote(made);
    EXPECT_FALSE(organizer->notes().selectedID().has_value());
    model.flush();
    EXPECT_EQ(titles(model), QStringList{"Newer"});
}

TEST_F(NotesScreenTest, TheListColumnShowsCountsEmptyStatesAndRowMenus)
{
    NoteListColumn list(*organizer, state, {});
    list.resize(320, 500);
    // isVisible() is true only for a widget whose parents are shown too, so the column has to be
    // shown before the empty state and the count can be checked.
    list.show();
    QApplication::processEvents();
    EXPECT_TRUE(list.emptyState()->isVisible());
    EXPECT_EQ(list.emptyState()->title(), "No Notes");
    EXPECT_FALSE(list.countPill()->isVisible());
    // The click goes through the store and back: a note is made and selected there, and the list
    // then swaps its empty state for a row and a count.
    list.newButton()->click();
    QApplication::processEvents();
    ASSERT_EQ(organizer->notes().items().size(), 1);
    EXPECT_FALSE(list.emptyState()->isVisible());
    EXPECT_EQ(list.countPill()->text(), "1");
    EXPECT_EQ(list.list()->currentIndex().row(), 0) << "the new note is selected";
    // The test owns this menu and frees it through the unique_ptr. It is never popped up; its
    // actions are read and triggered directly.
    std::unique_ptr<QMenu> menu(list.menuFor(organizer->notes().items().first().id, nullptr));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction *a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Add to Desktop", "Delete Note"}));
    // The last action is "Delete Note", by the order just checked. An action added after it would
    // make this line trigger something else.
    menu->actions().last()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(organizer->notes().items().isEmpty());
    EXPECT_FALSE(list.menuFor(QString(), nullptr)) << "no row, no menu";
    // Escape empties the search and gives up the focus.
    list.search()->field()->setFocus();
    QTest::keyClicks(list.search()->field(), "abc");
    EXPECT_TRUE(list.search()->clearButton()->isVisible());
    QTest::keyClick(list.search()->field(), Qt::Key_Escape);
    EXPECT_TRUE(list.search()->query().isEmpty());
    EXPECT_FALSE(list.search()->field()->hasFocus());
}

TEST_F(NotesScreenTest, TypingInANoteThatMovesUpKeepsItChosen)
{
    // The stamps 30, 10 and 5 put "Older" in row 1 with a neighbour on either side, so a selection
    // that stuck to the row instead of the note would end on "Newest" after the move.
    add("Newest\nx", 30);
    const Note older = add("Older\ny", 10);
    add("Oldest\nz", 5);
    QWidget window;
    // Both columns belong to window, which deletes them at the end of the test; there is nothing
    // to free here.
    auto *list = new NoteListColumn(*organizer, state, {}, &window);
    auto *detail = new NoteDetailColumn(*organizer, state, {}, &window);
    list->setGeometry(0, 0, 320, 500);
    detail->setGeometry(320, 0, 500, 500);
    window.resize(820, 500);
    window.show();
    // Choosing the row sets the store's selection, and that opens the editor in the detail. Both
    // are checked at once, with no turn of the event loop in between.
    list->list()->setCurrentIndex(list->notesModel()->index(1, 0)); // the user clicks "Older"
    ASSERT_EQ(organizer->notes().selectedID(), older.id);
    // A QPointer turns null when its widget is deleted, so the check in the loop catches an editor
    // that was replaced, where a plain pointer would dangle.
    QPointer<NoteTextView> editor = detail->editor();
    ASSERT_TRUE(editor);
    clock = 100;
    // The first letter moves the note from row 1 to row 0; the second is typed after that move,
    // into the same editor.
    for (const char *typed : {"a", "b"}) {
        QTest::keyClicks(editor.data(), typed);
        QApplication::processEvents();
        ASSERT_TRUE(editor) << "the editor stays";
        EXPECT_EQ(organizer->notes().selectedID(), older.id);
        EXPECT_EQ(list->list()->currentIndex().row(), 0) << "the note went to the top, chosen still";
    }
    // The caret of a freshly opened note is at its start, so both letters land before "Older".
    // "ab" in this order also shows that the caret wasn't put back to 0 between them.
    EXPECT_EQ(organizer->notes().item(older.id)->text, "abOlder\ny");
}

TEST_F(NotesScreenTest, TheDetailCountsTheNotesAndStoresEveryEdit)
{
    for (int i = 0; i < 7; ++i)
        add(QString("Note %1").arg(i), i);
    // Nothing is selected yet, so the detail shows its placeholder with the count and hides both
    // toolbar groups.
    NoteDetailColumn detail(*organizer, state, {});
    detail.resize(600, 500);
    detail.show();
    QApplication::processEvents();
    EXPECT_EQ(detail.placeholderCount()->text(), "7 Notes");
    EXPECT_FALSE(detail.formatGroup()->isVisible());
    EXPECT_FALSE(detail.actionGroup()->isVisible());
    detail.bold(); // no editor: nothing
    // This is "Note 0", the oldest: items() doesn't follow the newest-first order of the list.
    const Note first = organizer->notes().items().first();
    organizer->notes().setSelectedID(first.id);
    QApplication::processEvents();
    ASSERT_TRUE(detail.editor());
    EXPECT_TRUE(detail.formatGroup()->isVisible());
    EXPECT_FALSE(detail.editor()->hasFocus()) << "a note with text doesn't take the focus";
    clock = 2000;
    // Without this the "!" would go in at the start of the note.
    QTextCursor c = detail.editor()->textCursor();
    c.movePosition(QTextCursor::End);
    detail.editor()->setTextCursor(c);
    // The store is read straight after the key, with no event turn, so an ordinary edit must be
    // stored within the keystroke itself.
    QTest::keyClicks(detail.editor(), "!");
    EXPECT_EQ(organizer->notes().item(first.id)->text, "Note 0!");
    EXPECT_EQ(organizer->notes().item(first.id)->updatedAt, Date(2000));
    QTest::keyClick(detail.editor(), Qt::Key_Backspace);
    EXPECT_EQ(organizer->notes().item(first.id)->text, "Note 0");
    // Moved on so that a needless write would show: it would stamp 3000 where 2000 must stay.
    clock = 3000;
    detail.editor()->setHeading(std::nullopt); // a change to nothing stores nothing
    EXPECT_EQ(organizer->notes().item(first.id)->updatedAt, Date(2000));
    // Another writer's change shows in the open note.
    Note appended = *organizer->notes().item(first.id);
    appended.text += "\n☐ from the assistant";
    organizer->notes().put(appended);
    QApplication::processEvents();
    EXPECT_EQ(detail.editor()->noteText(), appended.text);
    // Deleting empties the selection and shows the count again.
    detail.deleteShown();
    QApplication::processEvents();
    EXPECT_FALSE(detail.editor());
    EXPECT_EQ(detail.placeholderCount()->text(), "6 Notes");
}

// A megabyte pasted into the shown note goes in a piece a turn and is
// stored whole: on its own, before another note is shown, and before the
// notes are saved; Ctrl+Z takes it back, then the deletion before it.
TEST_F(NotesScreenTest, ALongPasteIsStoredWholeWhateverComesFirst)
{
    // Each line has 25 characters besides its number, so the 40,000 lines make 1,188,890
    // characters. The text ends in a line break, so a lost last break would fail the comparison as
    // well.
    QString pasted;
    for (int i = 0; i < 40000; ++i)
        pasted += QStringLiteral("line %1 of what was pasted\n").arg(i);
    enum class First { nothing, anotherNote, saving };
    for (const First first : {First::nothing, First::anotherNote, First::saving}) {
        // Run again by hand, this gives each round a new organizer. It is sound only because the
        // detail of the round before was destroyed at the end of the loop body, before its
        // organizer is replaced.
        SetUp();
        const Note other = add("Other", 1);
        const Note note = add("Shopping\nmilk", 2);
        NoteDetailColumn detail(*organizer, state, {});
        detail.resize(600, 500);
        detail.show();
        organizer->notes().setSelectedID(note.id);
        QApplication::processEvents();
        NoteTextView *editor = detail.editor();
        ASSERT_TRUE(editor);
        editor->setFocus();
        // Select all and Backspace make an undo step of their own, which the second Ctrl+Z below
        // takes back.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        ASSERT_EQ(organizer->notes().item(note.id)->text, "");
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // The cases below mean something only while part of the paste is still to come; if it all
        // went in at once, they would pass without testing anything.
        ASSERT_TRUE(editor->isPending()) << "the rest a piece a turn";
        // Only the first case lets the event loop finish the paste. The other two read the store
        // straight after their call, so selecting another note or saving must bring in the rest
        // before it returns.
        switch (first) {
        case First::nothing:
            ASSERT_TRUE(waitUntil([&] { return !editor->isPending(); }));
            break;
        case First::anotherNote:
            organizer->notes().setSelectedID(other.id);
            break;
        case First::saving:
            organizer->saveAll();
            break;
        }
        EXPECT_EQ(organizer->notes().item(note.id)->text, pasted) << int(first);
        // Once the other note has been selected, the editor pointer no longer stands for this
        // note, so undo is tried only in the two cases that stay on it.
        if (first != First::anotherNote) {
            // The paste went in as many pieces but must undo as one step, back to the empty note.
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(organizer->notes().item(note.id)->text, "");
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            // A megabyte brought back is stored a turn later.
            ASSERT_TRUE(waitUntil([&] { return organizer->notes().item(note.id)->text == "Shopping\nmilk"; }));
            EXPECT_EQ(editor->noteText(), "Shopping\nmilk");
        }
    }
}

// A note the assistant or an AI app wrote in says so, in its row and over
// the note, with the writer's name as plain text. An app is marked as one
// whatever it calls itself: "You" or "QuillAI" can't pass for the user or
// the assistant.
TEST_F(NotesScreenTest, ANoteAnAssistantWroteInIsMarkedAsTheirs)
{
    // For each writer's name and app flag, the text expected in the list's row and over the open
    // note. An app literally called "An AI app" gives just "an AI app", not the name once more in
    // brackets.
    const struct {
        const char *writer;
        bool app;
        const char *row;
        const char *over;
    } cases[] = {
        {"<b>Claude</b>", true, "an AI app (<b>Claude</b>)", "An AI app (<b>Claude</b>) wrote in this note."},
        {"You", true, "an AI app (You)", "An AI app (You) wrote in this note."},
        {"QuillAI", true, "an AI app (QuillAI)", "An AI app (QuillAI) wrote in this note."},
        {"An AI app", true, "an AI app", "An AI app wrote in this note."},
        // Marked before apps were told apart: only the assistant's own name is the assistant's.
        {"You", false, "an AI app (You)", "An AI app (You) wrote in this note."},
        {"QuillAI", false, "QuillAI", "QuillAI wrote in this note."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer);
        // Empties the store between cases, so that the two rows expected below are this case's
        // own.
        organizer->notes().setItems({});
        Note mine = add("Mine\nmy words", 1);
        Note theirs = Note::make("Pay the invoice\ntoday", Date(2));
        theirs.writtenBy = QString::fromUtf8(c.writer);
        theirs.byAIApp = c.app;
        organizer->notes().put(theirs);
        NoteListModel list(*organizer);
        list.flush();
        ASSERT_EQ(list.rowCount(), 2);
        EXPECT_EQ(list.index(list.rowOf(theirs.id)).data(NoteListModel::writerRole).toString(), QString::fromUtf8(c.row));
        EXPECT_EQ(list.index(list.rowOf(mine.id)).data(NoteListModel::writerRole).toString(), "");

        NoteDetailColumn detail(*organizer, state, {});
        detail.resize(600, 500);
        detail.show();
        // The marked note comes first and the user's own second, in the same detail, so a label
        // left over from the note before would be noticed.
        for (const auto &[note, shown] : {std::pair{theirs, QString::fromUtf8(c.over)}, std::pair{mine, QString()}}) {
            organizer->notes().setSelectedID(note.id);
            QApplication::processEvents();
            // Found by its object name, so renaming the label in the detail breaks this lookup.
            auto *writer = detail.findChild<QLabel *>("noteWriter");
            ASSERT_TRUE(writer);
            EXPECT_EQ(writer->isVisible(), !shown.isEmpty());
            EXPECT_EQ(writer->text(), shown);
            EXPECT_EQ(writer->textFormat(), Qt::PlainText);
        }
    }
}

// Another writer's change (sync, the assistant, an agent) merges into the
// open note: the editor keeps the focus, the caret beside its text and the
// undo history, in which the change is one step.
TEST_F(NotesScreenTest, AnotherWritersChangeKeepsTheEditorsFocusCaretAndHistory)
{
    // The note as the other writer leaves it, and where the caret must be afterwards.
    struct Case {
        const char *what;
        QString text;
        QList<NoteStyle> styles;
        int caret;
    };
    // Bold over length characters from at, counted from the start of the text with line breaks
    // included; the other style fields stay unset.
    const auto bold = [](qint64 at, qint64 length) {
        return NoteStyle{at, length, true, std::nullopt, std::nullopt, std::nullopt};
    };
    // Each case starts from "Shopping!\nmilk" with the caret at 9, after the "!", and "milk" bold
    // from 10. The line "Top\n" above adds 4 to both, giving caret 13 and bold from 14; changes
    // below or after the caret leave it at 9.
    const QList<Case> cases{
        {"a line above", "Top\nShopping!\nmilk", {bold(14, 4)}, 13},
        {"a line below", "Shopping!\nmilk\neggs", {bold(10, 4)}, 9},
        {"a word after the caret", "Shopping!\nbread", {bold(10, 5)}, 9},
        {"bold moved to the first word", "Shopping!\nmilk", {bold(0, 8)}, 9},
        {"bold taken off", "Shopping!\nmilk", {}, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Note n = Note::make("Shopping\nmilk", Date(1));
        // "Shopping" and its line break take 0 to 8, so "milk" starts at 9.
        n.setCurrentStyles({bold(9, 4)});
        organizer->notes().put(n);
        QWidget window;
        auto *detail = new NoteDetailColumn(*organizer, state, {}, &window);
        window.resize(600, 500);
        detail->resize(600, 500);
        window.show();
        // Keyboard focus is given only in the active window, so hasFocus() below would stay false
        // without this.
        QApplication::setActiveWindow(&window);
        organizer->notes().setSelectedID(n.id);
        QApplication::processEvents();
        QPointer<NoteTextView> editor = detail->editor();
        ASSERT_TRUE(editor);
        editor->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
        QTextCursor at = editor->textCursor();
        // Position 8 is the end of "Shopping", before the line break. The "!" goes in there and
        // moves the bold word from 9 to 10.
        at.setPosition(8);
        editor->setTextCursor(at);
        QTest::keyClicks(editor, "!");
        ASSERT_EQ(organizer->notes().item(n.id)->text, "Shopping!\nmilk");
        ASSERT_EQ(editor->collectStyles(), QList<NoteStyle>{bold(10, 4)});

        Note changed = *organizer->notes().item(n.id);
        changed.text = c.text;
        // Set after the text, because the positions count into the new text.
        changed.setCurrentStyles(c.styles);
        organizer->notes().put(changed);
        QApplication::processEvents();
        ASSERT_EQ(detail->editor(), editor.data()) << "the open editor stays";
        EXPECT_EQ(editor->noteText(), c.text);
        EXPECT_EQ(editor->collectStyles(), c.styles);
        EXPECT_TRUE(editor->hasFocus());
        EXPECT_EQ(editor->textCursor().position(), c.caret);
        EXPECT_EQ(organizer->notes().item(n.id)->text, c.text) << "taking the change in writes nothing back";
        // The change, then the typing, undo in turn.
        editor->undo();
        EXPECT_EQ(editor->noteText(), "Shopping!\nmilk");
        EXPECT_EQ(editor->collectStyles(), QList<NoteStyle>{bold(10, 4)});
        editor->undo();
        EXPECT_EQ(editor->noteText(), "Shopping\nmilk");
        EXPECT_EQ(organizer->notes().item(n.id)->text, "Shopping\nmilk");
        // Leaves the store empty for the next case, which puts in a note of its own.
        organizer->notes().remove(n.id);
    }
}

TEST_F(NotesScreenTest, ANewEmptyNoteTakesTheFocusAndStaleStylesOpenPlain)
{
    Note stale = Note::make("Styled once", Date(1));
    // Bold over "Styled", but the hash is that of another text. Styles whose hash doesn't match
    // the note's text must be dropped, since their positions may point at the wrong words.
    stale.styles = QList<NoteStyle>{NoteStyle{0, 6, true, std::nullopt, std::nullopt, std::nullopt}};
    stale.stylesTextHash = Note::textHash(QStringLiteral("Styled long ago"));
    organizer->notes().put(stale);
    QWidget window;
    auto *detail = new NoteDetailColumn(*organizer, state, {}, &window);
    window.resize(600, 500);
    detail->resize(600, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    organizer->notes().setSelectedID(stale.id);
    QApplication::processEvents();
    EXPECT_TRUE(detail->editor()->collectStyles().isEmpty());
    NoteListModel model(*organizer);
    model.newNote();
    // The editor is asked for anew on each try and checked for null, because the new note may get
    // another editor and the focus arrives only some turns later.
    ASSERT_TRUE(waitUntil([&] { return detail->editor() && detail->editor()->hasFocus(); }));
}

TEST_F(NotesScreenTest, ToDosAreTickedEditedAndRemindAgainAtANewTime)
{
    TodoItem t = TodoItem::make(Date(0));
    t.title = "Pay the invoice";
    // With the clock at 1000 this time has passed, and the to-do counts as already reminded of.
    t.dueAt = Date(500);
    t.remindedAt = Date(500);
    t.message = TodoItem::MessageLink{"a", "<m@x>", "a/INBOX|1", "Invoice 42", "Ann"};
    organizer->todos().put(t);
    // The mode is set on the shared state first, so that the detail shows the to-do's editor and
    // not a note's.
    state.setMode(NotesScreenState::Mode::todos);
    TodoListModel model(*organizer);
    EXPECT_EQ(model.index(0).data(TodoListModel::subtitleRole).toString(), QString::fromUtf8("From Ann · Invoice 42"));
    EXPECT_TRUE(model.index(0).data(TodoListModel::dueStandsRole).toBool());
    NoteDetailColumn detail(*organizer, state, {});
    detail.show();
    organizer->todos().setSelectedID(t.id);
    QApplication::processEvents();
    ASSERT_TRUE(detail.todoEditor()->isVisible());
    auto *when = detail.todoEditor()->findChild<QDateTimeEdit *>();
    ASSERT_TRUE(when);
    // Setting the value from code sends the same change signal as typing does, so the new time is
    // stored at once, without a button to confirm it.
    when->setDateTime(QDateTime::fromSecsSinceEpoch(qint64(Date(9000).secondsSince1970())));
    const auto changed = organizer->todos().item(t.id);
    EXPECT_EQ(changed->dueAt, Date(9000));
    EXPECT_FALSE(changed->remindedAt.has_value()) << "a new time reminds again";
    model.setDone(t.id, true);
    EXPECT_TRUE(organizer->todos().item(t.id)->isDone);
    EXPECT_EQ(organizer->todos().item(t.id)->doneAt, Date(clock));
    // The one to-do is done now, so there is no count at all rather than a "0".
    EXPECT_FALSE(model.countText().has_value()) << "only open to-dos are counted";
}

// The reminder's time is typed where the caret is; each keystroke stores the
// to-do, and taking that change back in never resets what is being typed.
TEST_F(NotesScreenTest, AToDosReminderTimeCanBeTypedIn)
{
    TodoItem t = TodoItem::make(Date(0));
    t.title = "Pay the invoice";
    t.dueAt = Date::fromDateTime(QDateTime(QDate(2027, 6, 10), QTime(9, 0)));
    organizer->todos().put(t);
    state.setMode(NotesScreenState::Mode::todos);
    QWidget window;
    auto *detail = new NoteDetailColumn(*organizer, state, {}, &window);
    window.resize(600, 500);
    detail->resize(600, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    organizer->todos().setSelectedID(t.id);
    QApplication::processEvents();
    auto *when = detail->todoEditor()->findChild<QDateTimeEdit *>();
    ASSERT_TRUE(when);
    when->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return when->hasFocus(); }));
    struct Typed {
        QDateTimeEdit::Section section;
        const char *keys;
    };
    // From 10 June 9:00 the parts typed lead to 14:00, then 14:35, then the 25th. Each part takes
    // two keys, and the to-do is stored and read back between them, so a reset after the first key
    // would spoil the second.
    for (const Typed &typed : {Typed{QDateTimeEdit::HourSection, "14"}, Typed{QDateTimeEdit::MinuteSection, "35"},
                               Typed{QDateTimeEdit::DaySection, "25"}}) {
        // The caret inside the part, as a click leaves it.
        when->setSelectedSection(typed.section);
        auto *line = when->findChild<QLineEdit *>();
        // Moving the cursor also drops the selection that setSelectedSection made, so the digits
        // are typed into the part instead of replacing a selected one.
        line->setCursorPosition(line->selectionStart() + 1);
        QTest::keyClicks(when, typed.keys);
    }
    const QDateTime expected(QDate(2027, 6, 25), QTime(14, 35));
    EXPECT_EQ(when->dateTime(), expected);
    EXPECT_EQ(organizer->todos().item(t.id)->dueAt, Date::fromDateTime(expected));
}


// A to-do from a message: the sender and subject are text, and its link
// stays in the notes out of sight, under what the user writes.
TEST_F(NotesScreenTest, AToDoFromAMessageShowsItsSenderAsTextAndNotItsLink)
{
    // The mid in the link is the id of the message linked below, with its angle brackets written
    // as %3C and %3E.
    const QString link = "quillbox://message?mid=%3Cc%40example.com%3E";
    TodoItem t = TodoItem::make(Date(0));
    t.title = "Contract";
    t.notes = "From: Ann\n" + link;
    t.message = TodoItem::MessageLink{"a", "<c@example.com>", "a/INBOX|7", "Contract", "<b>Ann</b>"};
    organizer->todos().put(t);
    state.setMode(NotesScreenState::Mode::todos);
    NoteDetailColumn detail(*organizer, state, {});
    detail.show();
    organizer->todos().setSelectedID(t.id);
    QApplication::processEvents();
    auto *from = detail.todoEditor()->findChild<QLabel *>("todoFrom");
    ASSERT_TRUE(from);
    EXPECT_EQ(from->textFormat(), Qt::PlainText);
    EXPECT_TRUE(from->text().contains("<b>Ann</b>"));
    auto *notes = detail.todoEditor()->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->toPlainText(), "From: Ann");
    // The caret goes to the end of what is visible; the words typed must come after "Ann" and
    // still before the hidden link.
    QTextCursor end = notes->textCursor();
    end.movePosition(QTextCursor::End);
    notes->setTextCursor(end);
    QTest::keyClicks(notes, " Smith");
    EXPECT_EQ(organizer->todos().item(t.id)->notes, "From: Ann Smith\n" + link);
    notes->selectAll();
    QTest::keyClick(notes, Qt::Key_Delete);
    // With the visible text gone, the link is stored alone, with no empty line before it.
    EXPECT_EQ(organizer->todos().item(t.id)->notes, link);
    EXPECT_TRUE(notes->toPlainText().isEmpty());
}
