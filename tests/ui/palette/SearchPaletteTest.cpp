// The search palette: its modes, the rows it shows and its keys.
#include "PaletteFixture.h"

#include "mail/smart/SearchEverywhereModel.h"
#include "ui/palette/SearchPalette.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace qb;
using namespace qb::test;

namespace {

// open hands out a palette whose callbacks write to closes and windows, so asking to close leaves
// it usable. press gives a key straight to handleKey, without focus or an event loop, and returns
// whether the palette took it.
class SearchPaletteTest : public PaletteTest {
protected:
    std::unique_ptr<SearchPalette> open(bool commands = false)
    {
        return std::make_unique<SearchPalette>(context, nullptr, [this] { ++closes; },
                                               [this](const QStringList &ids) { windows.append(ids.join(",")); }, commands);
    }
    bool press(SearchPalette &p, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        return p.handleKey(&e);
    }
    int closes = 0;
    QStringList windows;
};

} // namespace

TEST_F(SearchPaletteTest, AGreaterThanSignTurnsItIntoTheCommandPalette)
{
    auto palette = open();
    EXPECT_FALSE(palette->isCommandMode());
    EXPECT_TRUE(palette->tips()->isVisibleTo(palette.get()) || palette->rowTexts().isEmpty()) << "tips before any term";
    palette->model()->setQuery(">");
    EXPECT_TRUE(palette->isCommandMode());
    EXPECT_EQ(palette->rowTexts().first(), "New Message");
    palette->model()->setQuery("> zzzz");
    EXPECT_EQ(palette->rowTexts(), QStringList{"No command matches."});
    // The key is taken even with nothing to run, so it doesn't travel on to the field.
    EXPECT_TRUE(press(*palette, Qt::Key_Return));
    EXPECT_EQ(closes, 0) << "nothing to run: the palette stays";
    // The sign has to be the very first character, so this text is searched for as it stands.
    palette->model()->setQuery(" > settings");
    EXPECT_FALSE(palette->isCommandMode()) << "a space before the sign searches";

    auto commands = open(true);
    EXPECT_EQ(commands->field()->text(), "> ") << "opened on commands";
    commands->model()->setQuery("> settings");
    EXPECT_TRUE(press(*commands, Qt::Key_Return));
    EXPECT_EQ(closes, 1);
    // The close is counted at once but the command is waited for, as it may run after the key
    // press has returned.
    ASSERT_TRUE(waitUntil([&] { return shell.calls.contains("openSettings general"); }))
        << shell.calls.join(" | ").toStdString();
}

TEST_F(SearchPaletteTest, ASearchWithoutMatchesOffersTheServers)
{
    put("m1");
    auto palette = open();
    palette->model()->setQuery("zebra");
    ASSERT_TRUE(waitUntil([&] { return !palette->model()->isSearching(); }));
    EXPECT_EQ(palette->rowTexts(), (QStringList{"Nothing kept on this computer matches.", "servers"}));
    palette->model()->setQuery("Subject");
    // Waits for the row as well as for the end of the search, so the rows left from "zebra" can't
    // be read as the answer.
    ASSERT_TRUE(waitUntil([&] { return !palette->model()->isSearching() && palette->rowTexts().contains("message m1"); }))
        << palette->rowTexts().join(" | ").toStdString();
    EXPECT_EQ(palette->rowTexts().last(), "servers") << "the server row comes last";
    // Sets a known starting row. Down then goes to the server row and Up comes back to m1, which
    // is what Ctrl+Return opens below.
    palette->model()->setSelected(SearchEverywhereModel::Row::message("m1"));
    EXPECT_TRUE(press(*palette, Qt::Key_Down));
    EXPECT_EQ(palette->model()->selected(), SearchEverywhereModel::Row::servers()) << "Down steps to the server row";
    EXPECT_TRUE(press(*palette, Qt::Key_Up));
    EXPECT_TRUE(press(*palette, Qt::Key_Return, Qt::ControlModifier));
    EXPECT_EQ(windows, QStringList{"m1"}) << "Ctrl+Return opens a message window";
    EXPECT_TRUE(press(*palette, Qt::Key_Escape));
    EXPECT_FALSE(press(*palette, Qt::Key_P)) << "P alone is typed";
}
