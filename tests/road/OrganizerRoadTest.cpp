// The notes through the real application, as a new user takes them: a note
// written on the Notes screen, pinned to the desktop with Add to Desktop,
// opened from there, and found on the desktop again at the next start.
#include "RoadFixture.h"

#include "organizer/Organizer.h"
#include "ui/notch/DesktopNoteWindow.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/organizer/NoteTextView.h"

#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// A visible button a person finds by its words or its screen-reader name.
QAbstractButton *namedButton(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
                if (b->isVisible() && (b->text() == name || b->accessibleName() == name))
                    return b;
    return nullptr;
}

} // namespace

TEST_F(RoadTest, ANoteIsPinnedToTheDesktopOpensFromThereAndComesBackAtTheNextStart)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(addAccountInTheSheet());

    click(namedButton(QStringLiteral("Notes")));
    ASSERT_TRUE(waitUntil([] { return namedButton(QStringLiteral("New Note")); }, 10s))
        << shownTexts().join(" | ").toStdString();
    QApplication::setActiveWindow(mainWindow());
    click(namedButton(QStringLiteral("New Note")));
    NoteTextView *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = shown<NoteTextView>(QStringLiteral("noteEditor"))); }, 10s))
        << shownTexts().join(" | ").toStdString();
    // The new, empty note takes the keyboard.
    EXPECT_TRUE(waitUntil([&] { return editor->hasFocus(); }, 10s));
    QTest::keyClicks(editor, QStringLiteral("Harbour walk"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("bring boots"));
    ASSERT_EQ(state().organizer().notes().items().size(), 1);
    const QString noteID = state().organizer().notes().items().first().id;

    click(namedButton(QStringLiteral("Add to Desktop")));
    DesktopNotes *desk = state().desktopNotes();
    ASSERT_TRUE(waitUntil([&] { return desk->windowCount() == 1; }, 10s)) << shownTexts().join(" | ").toStdString();
    const DesktopNote pinned = desk->board().notes.first();
    EXPECT_EQ(pinned.noteID, noteID);
    EXPECT_EQ(pinned.subject, QStringLiteral("Harbour walk"));
    ASSERT_TRUE(waitUntil([&] { return desk->window(pinned.id)->isVisible(); }, 10s));

    // Opened from the desktop: the note is the one chosen in the window.
    state().organizer().notes().setSelectedID(std::nullopt);
    desk->open(pinned.id);
    EXPECT_EQ(state().organizer().notes().selectedID(), noteID);
    ASSERT_TRUE(waitUntil([&] {
        auto *shownEditor = shown<NoteTextView>(QStringLiteral("noteEditor"));
        return shownEditor && shownEditor->noteText() == QStringLiteral("Harbour walk\nbring boots");
    }, 10s));

    ASSERT_NO_FATAL_FAILURE(quitApp());
    startApp();
    ASSERT_TRUE(waitUntil([&] { return state().desktopNotes()->windowCount() == 1; }, 20s));
    EXPECT_EQ(state().desktopNotes()->board().notes.first().noteID, noteID);
    EXPECT_EQ(state().organizer().notes().items().size(), 1);
}
