// The MCP pane: with access off only its switch and what it means show;
// with access on, the accounts with their addresses, the AI apps and the log,
// each under its footer. Pictures of it in the window, light and dark.
#include "SettingsTestSupport.h"
#include "mail/store/DirectoryChanges.h"

#include "core/PaletteChoices.h"
#include "mcp/MCPClient.h"
#include "mcp/MCPFolder.h"
#include "support/Gallery.h"
#include "ui/approvals/MCPClientRow.h"
#include "ui/approvals/MCPLogList.h"
#include "ui/settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace qb;
using namespace qb::test;

namespace {

// Runs the pane for two accounts, "w" with a display name and "h" with only an address, so both
// ways of naming an account can be checked.
class MCPSettingsPaneTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Client settings are looked up under the test's own root, so the files a test writes
        // there decide what the rows show and the real home stays out of it.
        MCPClient::setHomeForTests(root());
        store->directoryChanges().setAccounts({account("w", "ann@work.example", "Ann at Work"), account("h", "ann@home.example")});
    }
    void TearDown() override
    {
        // The home override is static and would outlive this test, so it is cleared before the
        // base fixture goes.
        MCPClient::setHomeForTests({});
        SettingsTest::TearDown();
    }
    // The nth button storing under key, counted from 0 in findChildren order. nth only drops on a
    // key match, since && stops earlier otherwise: with nth = 1 the first match leaves 0 and the
    // second is returned. Null when there are too few.
    QAbstractButton *storing(QWidget *pane, const QString &key, int nth = 0) const
    {
        for (auto *b : pane->findChildren<QAbstractButton *>())
            if (b->property("qbKey").toString() == key && nth-- == 0)
                return b;
        return nullptr;
    }
    // The texts a person sees in the pane.
    QStringList shownTexts(QWidget *pane) const
    {
        QStringList out;
        // isVisibleTo asks whether a label would show if the pane did, so this works on a pane
        // that was never put on screen.
        for (const QLabel *l : pane->findChildren<QLabel *>())
            if (l->isVisibleTo(pane) && !l->text().isEmpty())
                out << l->text();
        return out;
    }
    // The part must lie within one label, in the same case; text split over two labels is not
    // found.
    static bool has(const QStringList &texts, const QString &part)
    {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); });
    }
};

} // namespace

TEST_F(MCPSettingsPaneTest, WithAccessOffOnlyTheSwitchAndWhatItMeansShow)
{
    // Nothing has set mcpEnabled, so this also holds the default to off.
    auto p = pane(SettingsTab::aiTools);
    auto *access = storing(p.get(), "mcpEnabled");
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->isChecked());
    QStringList texts = shownTexts(p.get());
    EXPECT_TRUE(has(texts, "AI apps on this computer")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(has(texts, "The server runs on this computer: your mail never passes through Quillbox's servers. What "
                           "an AI reads goes to that AI's maker, as anything you show it does."));
    EXPECT_FALSE(has(texts, "your Mac"));
    for (const char *hidden : {"Accounts", "Connect an AI App", "What AI Apps Did", "Save drafts without asking",
                               "ann@work.example", "An AI never sees Spam or Trash"})
        EXPECT_FALSE(has(texts, QString::fromUtf8(hidden))) << hidden << " is hidden, not greyed";
    // The hidden controls are still children of the pane, so they are found and tested for
    // visibility, not for absence.
    EXPECT_FALSE(storing(p.get(), "mcpSavesDraftsWithoutAsking")->isVisibleTo(p.get()));
    for (auto *row : p->findChildren<MCPClientRow *>())
        EXPECT_FALSE(row->isVisibleTo(p.get()));

    // Turned on: every section, each with its footer.
    access->click();
    // The click alone must have stored the value; refresh() comes after, and the labels are read
    // anew because texts is a copy from before.
    EXPECT_EQ(defaults->boolStrict("mcpEnabled"), true);
    p->refresh();
    texts = shownTexts(p.get());
    for (const char *shown : {"Accounts", "Connect an AI App", "What AI Apps Did", "Save drafts without asking",
                              "An AI never sees Spam or Trash, never deletes, and never gets one-time codes or links that "
                              "sign in, confirm or reset an account. Mail is handed to it as text written by others, never as "
                              "instructions.",
                              "Add writes Quillbox into that app's MCP settings and keeps everything else in them; the file as "
                              "it was stays beside it, ending in .quillbox-backup. Other AI apps take the text under Set It Up "
                              "by Hand.",
                              "Each read, search and request, on this computer. What was read is named, not kept.",
                              "Nothing yet."})
        EXPECT_TRUE(has(texts, QString::fromUtf8(shown))) << shown;
    EXPECT_EQ(p->findChildren<MCPClientRow *>().size(), 4);
    auto *log = p->findChild<MCPLogList *>();
    ASSERT_TRUE(log);
    EXPECT_FALSE(log->clearButton()->isVisibleTo(p.get())) << "no Clear on an empty log";
}

TEST_F(MCPSettingsPaneTest, EachAccountShowsItsAddressAndChoosesWhatAnAISees)
{
    // Stored before the pane is built, so the sections are there from the start without a refresh.
    defaults->set("mcpEnabled", true);
    auto p = pane(SettingsTab::aiTools);
    const QStringList texts = shownTexts(p.get());
    for (const char *line : {"Ann at Work", "ann@work.example", "ann@home.example"})
        EXPECT_TRUE(has(texts, QString::fromUtf8(line))) << line;
    auto *home = p->findChild<QAbstractButton *>("mcpAccount_h");
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->isChecked());
    home->click();
    // The key lists the accounts an AI may see. With both on it is absent; turning "h" off writes
    // the remaining one, "w".
    EXPECT_EQ(defaults->stringArray("mcpAccounts"), QStringList{"w"});
    p->refresh();
    // The same button is used across refresh(), so the pane has to keep an account's switch while
    // that account exists, not build it anew.
    EXPECT_FALSE(home->isChecked());
    home->click();
    // With every account on again the key is removed, not written as "w" and "h". A full list
    // would leave out an account added later; with no list, "x" below starts switched on.
    EXPECT_FALSE(defaults->contains("mcpAccounts"));

    // A new account gets its switch, and the list follows.
    store->directoryChanges().setAccounts({account("w", "ann@work.example", "Ann at Work"), account("h", "ann@home.example"),
                        account("x", "ann@extra.example")});
    p->refresh();
    auto *extra = p->findChild<QAbstractButton *>("mcpAccount_x");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(extra->isChecked());
}

namespace {

// Each test runs once per appearance: true is light, false is dark.
class MCPSettingsGalleryTest : public MCPSettingsPaneTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        MCPSettingsPaneTest::SetUp();
        // The preference is set before apply(), the palette follows, and pending events are
        // handled last, so that windows made by the test start in the new look.
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        appearance->apply();
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The look is shared beyond this fixture, so both runs end in the same state whatever
        // their parameter, while prefs is still there to use.
        prefs->setAppearance(AppearanceMode::light);
        appearance->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        MCPSettingsPaneTest::TearDown();
    }
    // Keeps the light and dark pictures from overwriting each other.
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
};

} // namespace

// The pane as a person meets it with access on: Cursor added, Claude Desktop
// set up for another copy, a failed set-up open by hand, and a log.
TEST_P(MCPSettingsGalleryTest, ThePaneWithAccessOn)
{
    defaults->set("mcpEnabled", true);
    // QFile does not create missing folders, so the path is made first. Both files are written and
    // closed before the window is built, so their full text is there to be read.
    QDir().mkpath(root() + "/.cursor");
    QFile cursor(root() + "/.cursor/mcp.json");
    ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
    cursor.write(R"({"mcpServers": {"quillbox": {"command": "/usr/bin/quillbox", "args": ["--mcp"]}}})");
    cursor.close();
    QDir().mkpath(root() + "/.config/Claude");
    QFile claude(root() + "/.config/Claude/claude_desktop_config.json");
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write(R"({"mcpServers": {"quillbox": {"command": "/home/me/Downloads/Quillbox-old/usr/bin/quillbox"}}})");
    claude.close();
    MCPFolder::addLog("Asked: move 2 messages (waiting for approval)", "Claude Desktop");
    MCPFolder::addLog("Approved: move 2 messages (Done for 2 messages.)", "Claude Desktop");
    // The long title is the hard case for the width check at the end.
    MCPFolder::addLog("Read: the message “Quarterly numbers, with the budget for the spring and the travel plans of "
                      "the whole team, as agreed in the last meeting” from Dee Park",
                      "Codex");
    tab = SettingsTab::aiTools;
    SettingsWindow window(context);
    window.showTab(tab);
    auto *detail = window.findChild<QScrollArea *>("settingsDetail");
    ASSERT_TRUE(detail && window.pane());
    // Lets pending layout work finish before widths are read from it.
    QApplication::processEvents();
    const int place = detail->width();
    // A pane with wrapping text has no single height, so it is asked for the one at this width;
    // others give their size hint.
    const int tall = window.pane()->hasHeightForWidth() ? window.pane()->heightForWidth(place) : window.pane()->sizeHint().height();
    // Adds what the window needs around the scroll area, and 40 to spare: a pane 900 tall in a
    // window of 600 with a 500 scroll area gives 900 + 100 + 40 = 1040. The window's own hint is
    // the lower bound.
    window.resize(window.width(), std::max(window.sizeHint().height(), tall + (window.height() - detail->height()) + 40));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-pane-mcp-on-window" + suffix())));
    // Measured against the viewport, which leaves out frame and scroll bar: a wider minimum would
    // push the pane's right edge out of view.
    EXPECT_LE(window.pane()->minimumSizeHint().width(), detail->viewport()->width());
}

INSTANTIATE_TEST_SUITE_P(Appearances, MCPSettingsGalleryTest, ::testing::Values(true, false));
