// The workspace editor's rules over a real mail store: what Create and Save
// write, the starting colour, the account order, the own picture and the
// deletion.
#include "WorkspacesTestSupport.h"
#include "ui/workspaces/WorkspaceEditor.h"
#include "ui/workspaces/WorkspaceEditorModel.h"
#include "app/mail/LibraryMail.h"
#include "ui/workspaces/WorkspaceOrderDrop.h"
#include "ui/workspaces/WorkspacePictures.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A real PNG made in memory, so that the editor has something it can decode. The buffer writes
// straight into data and must be open before the image is saved to it.
QByteArray picture()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

// Each test starts with three accounts, whose ids are a1, a2 and a3 in the order they are added.
// The base SetUp runs first, because the store and settings used here belong to the base fixture.
class WorkspaceEditorTest : public WorkspacesTest {
protected:
    void SetUp() override
    {
        WorkspacesTest::SetUp();
        addAccounts({"one@example.com", "two@example.com", "three@example.com"});
    }
};

TEST_F(WorkspaceEditorTest, CreateNeedsANameAndAnAccountAndSavesTrimmedInAccountOrder)
{
    // Giving no workspace makes the editor start a new one; giving one, as further down, edits it.
    WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, std::nullopt);
    EXPECT_TRUE(editor.isNew());
    EXPECT_EQ(editor.heading(), QStringLiteral("New Workspace"));
    EXPECT_FALSE(editor.canSave());
    editor.setName(QStringLiteral(" \n "));
    editor.setChosen(QStringLiteral("a3"), true);
    // An account is chosen by now, so it is the name of nothing but white space that still holds
    // saving back.
    EXPECT_FALSE(editor.canSave());
    editor.setName(QStringLiteral("  Clients \t"));
    // a3 was chosen before a1, so the order expected below cannot be the order of choosing. The id
    // "gone" belongs to no account.
    editor.setChosen(QStringLiteral("a1"), true);
    editor.setChosen(QStringLiteral("gone"), true);
    ASSERT_TRUE(editor.canSave());
    editor.save();
    const QList<Workspace> saved = prefs->workspaces();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, QStringLiteral("Clients"));
    EXPECT_EQ(saved[0].accountIDs, (QStringList{"a1", "a3"}));   // the store's order; unknown ids dropped
    EXPECT_EQ(saved[0].tint, QStringLiteral("blue"));
    // No icon means the mark is the name's first letter.
    EXPECT_FALSE(saved[0].icon);
    EXPECT_FALSE(saved[0].elsewhere);
    // A new workspace is turned on.
    EXPECT_EQ(prefs->activeWorkspaceID(), saved[0].id);
}

TEST_F(WorkspaceEditorTest, NewWorkspaceStartsWithTheFirstColourNoneShows)
{
    // With blue and mint taken, the editor offers orange. Without any settings nothing is taken,
    // so it starts at blue, the first colour; that model also shows that the editor can be made
    // with nothing behind it.
    prefs->setWorkspaces({workspace("w1", "A", {"a1"}, "blue"), workspace("w2", "B", {"a2"}, "mint")});
    WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, std::nullopt);
    EXPECT_EQ(editor.tint(), QStringLiteral("orange"));
    WorkspaceEditorModel withoutSettings({}, std::nullopt);
    EXPECT_EQ(withoutSettings.tint(), QStringLiteral("blue"));
}

TEST_F(WorkspaceEditorTest, SavingRewritesAPaletteNameOrNoneAsTheShownColour)
{
    // teal is a known name that is shown as green, and green is what gets saved. No colour, and
    // "Purple" in this spelling, both fall back to the automatic colour, which is worked out from
    // the workspace's id.
    const struct {
        std::optional<QString> stored;
        QString saved;
    } cases[] = {
        {QStringLiteral("teal"), QStringLiteral("green")},
        {std::nullopt, workspaces::rawValue(workspaces::automaticTint(QStringLiteral("w1")))},
        {QStringLiteral("Purple"), workspaces::rawValue(workspaces::automaticTint(QStringLiteral("w1")))},
    };
    for (const auto &c : cases) {
        // The id stays w1 in each row, as the expected automatic colours were computed from it.
        const Workspace w = workspace("w1", "Work", {"a2"}, c.stored);
        prefs->setWorkspaces({w});
        WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, w);
        // Checked before saving: the colour marked in the editor and the one written must be the
        // same.
        EXPECT_EQ(editor.selectedTint(), workspaces::tintNamed(c.saved));
        editor.save();
        EXPECT_EQ(prefs->workspaces()[0].tint, c.saved);
    }
}

TEST_F(WorkspaceEditorTest, EditingInPlaceKeepsAnUnknownIconAndReappliesTheActiveWorkspace)
{
    Workspace w = workspace("w1", "Work", {"a1"}, "red");
    // Neither this icon nor the list of accounts elsewhere is touched by the edit, so both must
    // come back from a save exactly as they were, even though the editor has no mark of that name
    // to show.
    w.icon = QStringLiteral("some-later-icon");
    w.elsewhere = QStringList{QStringLiteral("far@example.com")};
    // Another workspace stands before the edited one, so that index 1 below proves it was replaced
    // in its place and not moved to the front.
    prefs->setWorkspaces({workspace("w0", "First", {"a3"}), w});
    // Once turned on, the workspace narrows the directory to a1. This is the starting point for
    // the last check, where a2 must join without a second switch.
    store->workspaces().switchWorkspace(QStringLiteral("w1"), false);
    EXPECT_EQ(store->directory().workspaceAccountIDs(), (QSet<QString>{"a1"}));
    WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, w);
    EXPECT_EQ(editor.heading(), QStringLiteral("Edit Workspace"));
    editor.setChosen(QStringLiteral("a2"), true);
    editor.save();
    const Workspace saved = prefs->workspaces()[1];
    EXPECT_EQ(saved.icon, QStringLiteral("some-later-icon"));
    EXPECT_EQ(saved.elsewhere, w.elsewhere);
    EXPECT_EQ(saved.accountIDs, (QStringList{"a1", "a2"}));
    // The changed account set takes effect at once.
    EXPECT_EQ(store->directory().workspaceAccountIDs(), (QSet<QString>{"a1", "a2"}));
}

TEST_F(WorkspaceEditorTest, ChooseAllThenNone)
{
    WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, std::nullopt);
    EXPECT_EQ(editor.chooseAllTitle(), QStringLiteral("Choose All"));
    // One call does both jobs and goes by what is chosen: with none chosen it takes all three,
    // with all chosen it clears them. The title names what the next call will do.
    editor.chooseAllOrNone();
    EXPECT_EQ(editor.chosen(), (QSet<QString>{"a1", "a2", "a3"}));
    EXPECT_EQ(editor.chooseAllTitle(), QStringLiteral("Choose None"));
    editor.chooseAllOrNone();
    EXPECT_TRUE(editor.chosen().isEmpty());
}

TEST_F(WorkspaceEditorTest, OwnPictureIsWrittenOnSaveOnlyAndGoesWhenGivenUp)
{
    Workspace w = workspace("w1", "Work", {"a1"}, "red");
    prefs->setWorkspaces({w});
    // The path follows from the workspace's id, so it can be asked for before there is a file.
    const QString file = WorkspacePictures::filePath(QStringLiteral("w1"));
    {
        WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, w);
        // Bytes that are no picture are refused and leave the mark as it was.
        EXPECT_FALSE(editor.takePicture(QByteArray("no picture")));
        EXPECT_FALSE(editor.icon());
        // Taking a picture sets the mark to "image" at once but keeps the picture in the editor;
        // it reaches the disk with save().
        ASSERT_TRUE(editor.takePicture(picture()));
        EXPECT_EQ(editor.icon(), QStringLiteral("image"));
        EXPECT_FALSE(QFile::exists(file));   // nothing written before Save; Cancel leaves nothing
    }
    EXPECT_FALSE(QFile::exists(file));
    {
        // Each block is an editing session of its own. The one before ended without a save, so w
        // still matches what is stored.
        WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, w);
        ASSERT_TRUE(editor.takePicture(picture()));
        editor.save();
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(prefs->workspaces()[0].icon, QStringLiteral("image"));
    }
    // Read again because the save changed the stored copy: an editor opened on the old w would
    // start without the "image" mark.
    w = prefs->workspaces()[0];
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    {
        // Saved again without touching the mark: the file stays as it is.
        WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, w);
        // This editor has the "image" mark but no newly taken picture. Saving must not mistake
        // that for a picture given up and delete the file.
        editor.setName(QStringLiteral("Work 2"));
        editor.save();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    {
        // The first letter instead: the picture goes.
        WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, prefs->workspaces()[0]);
        ASSERT_TRUE(editor.takePicture(picture()));
        // Choosing the letter after taking a picture must drop the new picture as well as the file
        // of the earlier save, or save() would write it out again.
        editor.setIcon(std::nullopt);
        editor.save();
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(prefs->workspaces()[0].icon);
    }
}

TEST_F(WorkspaceEditorTest, DeletingTheActiveWorkspaceTurnsWorkspacesOffAndRemovesItsPicture)
{
    // The spaces around the name are there for the question below, which quotes them as they
    // stand.
    Workspace w = workspace("w1", " Work ", {"a1"}, "red");
    w.icon = QStringLiteral("image");
    prefs->setWorkspaces({w});
    store->workspaces().switchWorkspace(QStringLiteral("w1"), false);
    WorkspaceEditorModel editor(LibraryMail(store.get()).workspaces, w);
    // Saves a real picture file first, so that the deletion has something to remove.
    ASSERT_TRUE(editor.takePicture(picture()));
    editor.save();
    ASSERT_TRUE(QFile::exists(WorkspacePictures::filePath(QStringLiteral("w1"))));
    EXPECT_EQ(editor.deleteQuestion(), QStringLiteral("Delete the workspace “ Work ”?"));
    editor.deleteConfirmed();
    // Deleting takes away the workspace and clears the active id, as that would otherwise name a
    // workspace that no longer exists. The accounts themselves stay: all three are still in the
    // directory.
    EXPECT_TRUE(prefs->workspaces().isEmpty());
    EXPECT_FALSE(prefs->activeWorkspaceID());
    EXPECT_EQ(store->directory().accounts().size(), 3);
    EXPECT_FALSE(QFile::exists(WorkspacePictures::filePath(QStringLiteral("w1"))));
    // Asked for apart from the file, so that a picture still handed out after its file is gone
    // would fail here.
    EXPECT_FALSE(WorkspacePictures::image(QStringLiteral("w1")));
}

TEST_F(WorkspaceEditorTest, MarkGridHasSixteenCellsLetterAndPictureFirst)
{
    // The order matters beyond this test: the mark picker's buttons are reached by the same
    // positions, with the letter at 0 and the own picture at 1.
    const auto &cells = WorkspaceEditorModel::markCells();
    ASSERT_EQ(cells.size(), 16);
    EXPECT_FALSE(cells[0].icon);
    EXPECT_EQ(cells[1].icon, QStringLiteral("image"));
    EXPECT_EQ(cells[15].icon, QStringLiteral("coins-dollar"));
}

TEST_F(WorkspaceEditorTest, DraggingOverRowsReordersLive)
{
    prefs->setWorkspaces({workspace("w1", "1", {"a1"}), workspace("w2", "2", {"a1"}), workspace("w3", "3", {"a1"})});
    // Reads the settings afresh on each call, so it shows what is stored at that moment of the
    // drag.
    const auto order = [&] {
        QStringList ids;
        for (const Workspace &w : prefs->workspaces())
            ids.append(w.id);
        return ids;
    };
    // Holds the id of the workspace being dragged, and is empty when there is no drag.
    std::optional<QString> dragged = QStringLiteral("w1");
    WorkspaceOrderDrop::entered(&store->workspaces(), QStringLiteral("w1"), dragged);   // onto itself
    EXPECT_EQ(order(), (QStringList{"w1", "w2", "w3"}));
    // Entering a row moves the dragged one to that row's position. w1 leaves index 0 and lands on
    // index 2, where w3 was, giving w2, w3, w1; putting it before w3 would have given w2, w1, w3.
    WorkspaceOrderDrop::entered(&store->workspaces(), QStringLiteral("w3"), dragged);
    EXPECT_EQ(order(), (QStringList{"w2", "w3", "w1"}));
    // The order was already written while dragging, so the drop has just to report success and
    // clear the dragged id.
    EXPECT_TRUE(WorkspaceOrderDrop::dropped(dragged));
    EXPECT_FALSE(dragged);
}

TEST_F(WorkspaceEditorTest, SheetKeepsCreateDisabledUntilItCanSaveAndWritesOnlyOnCreate)
{
    // The sheet is not shown here; its fields and buttons are driven directly. A new workspace has
    // nothing to delete, so the delete button is absent and not merely disabled.
    WorkspaceEditor sheet(LibraryMail(store.get()).workspaces, std::nullopt);
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_EQ(sheet.saveButton()->text(), QStringLiteral("Create"));
    EXPECT_EQ(sheet.deleteButton(), nullptr);
    ASSERT_EQ(sheet.accountList()->count(), 3);
    QTest::keyClicks(sheet.nameField(), QStringLiteral("Home"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // The name alone was not enough; ticking one account completes what Create needs. The settings
    // are still empty after that, which shows that nothing is written as the user goes.
    sheet.accountList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    EXPECT_TRUE(prefs->workspaces().isEmpty());
    // With one of three accounts ticked, the button adds the rest and does not clear the one.
    sheet.chooseAllButton()->click();
    EXPECT_EQ(sheet.chooseAllButton()->text(), QStringLiteral("Choose None"));
    sheet.saveButton()->click();
    ASSERT_EQ(prefs->workspaces().size(), 1);
    EXPECT_EQ(prefs->workspaces()[0].accountIDs, (QStringList{"a1", "a2", "a3"}));

    WorkspaceEditor edit(LibraryMail(store.get()).workspaces, prefs->workspaces()[0]);
    EXPECT_EQ(edit.saveButton()->text(), QStringLiteral("Save"));
    EXPECT_NE(edit.deleteButton(), nullptr);
}

TEST_F(WorkspaceEditorTest, MarkPickerSetsTheMarkAndColourAndCloses)
{
    WorkspaceEditor sheet(LibraryMail(store.get()).workspaces, std::nullopt);
    int closed = 0;
    // Made without a parent, so the test owns the picker and must free it. The callback is what
    // the picker calls to be closed; here it just counts.
    std::unique_ptr<QWidget> picker(sheet.makeMarkPicker(nullptr, [&] { ++closed; }));
    const QList<QToolButton *> buttons = picker->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    // The 16 mark cells come first and the 5 colours after them, so a colour's button is at 16
    // plus its place: 16 + 3 = 19 is the fourth colour, red. Just direct children are taken, to
    // keep buttons nested deeper out of these positions.
    ASSERT_EQ(buttons.size(), 16 + 5);
    EXPECT_TRUE(buttons[0]->isChecked());   // the first letter
    buttons[3]->click();                     // briefcase
    EXPECT_EQ(sheet.model().icon(), QStringLiteral("briefcase-01"));
    buttons[16 + 3]->click();                // red
    EXPECT_EQ(sheet.model().tint(), QStringLiteral("red"));
    // Once for the mark and once for the colour: either choice closes the picker by itself.
    EXPECT_EQ(closed, 2);
}

#include <QMessageBox>

// Return on the question keeps the workspace; only a click on the button deletes.
TEST(WorkspaceDeleteQuestionTest, CancelIsTheDefaultAndTheEscape)
{
    // The box is examined without being run, as running it would wait for an answer.
    const auto box = WorkspaceEditor::deleteBox(QStringLiteral("Delete “Work”?"), nullptr);
    ASSERT_TRUE(box->defaultButton());
    // Return presses the default button, so that button must be one that rejects; Escape is tied
    // to the same one.
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    EXPECT_EQ(box->text(), "Delete “Work”?");
}
