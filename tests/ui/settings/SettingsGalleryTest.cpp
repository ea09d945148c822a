// Pictures of the settings window and of every pane, light and dark, for a
// person to look at (build/gallery/settings-*.png).
#include "SettingsTestSupport.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/KeptDrafts.h"
#include "core/PaletteChoices.h"
#include "support/Gallery.h"
#include "ui/settings/SettingsWindow.h"

#include <QFileInfo>
#include <QTest>
#include <QLineEdit>
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace qb;
using namespace qb::test;

namespace {

class SettingsGalleryTest : public SettingsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        addAccounts({"ann@work.example", "ann@home.example"});
        context.version = "1.4.0";
        context.build = "812";
        asTheAppFillsIt();
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        appearance->apply();
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        prefs->setAppearance(AppearanceMode::light);
        appearance->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        SettingsTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    // The panes as the application shows them in a build without the
    // maker's service (the build's default): its own operations are there,
    // the service's are not.
    void asTheAppFillsIt()
    {
        context.siteHost.clear();
        context.launchesAtLogin = [] { return false; };
        context.setLaunchesAtLogin = [](bool) {};
        context.isDefaultMailApp = [] { return false; };
        context.makeDefaultMailApp = []() -> QCoro::Task<void> { co_return; };
        context.setUsesAppleContacts = [](bool) -> QCoro::Task<bool> { co_return true; };
        context.playSound = [](const QString &, double) {};
        context.applyUsageData = [](bool) {};
        context.showNotchExample = [](int) {};
        context.openFeedback = [] {};
        context.showWhatsNew = [] {};
        context.editSidebar = [] {};
        context.mcpAccessTurnedOn = [] {};
    }
};

TEST_P(SettingsGalleryTest, EveryPaneWhole)
{
    for (SettingsTab t : settingsTab::all()) {
        auto p = pane(t);
        // As tall as its wrapped footers need at the window's width.
        const int width = 600;
        p->resize(width, std::max(p->sizeHint().height(), p->hasHeightForWidth() ? p->heightForWidth(width) : 0));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(p.get(), "settings-pane-" + settingsTab::rawValue(t) + suffix())))
            << settingsTab::rawValue(t).toStdString();
    }
}

// Each pane as a person meets it: inside the window at its fixed width, the
// window as tall as the pane needs. Content wider than the pane's place is
// cut off with no scroll bar, so it fails here.
TEST_P(SettingsGalleryTest, EveryPaneInTheWindowFitsItsWidth)
{
    for (SettingsTab t : settingsTab::all()) {
        SCOPED_TRACE(settingsTab::rawValue(t).toStdString());
        tab = t;
        SettingsWindow window(context);
        window.showTab(t);
        auto *detail = window.findChild<QScrollArea *>("settingsDetail");
        ASSERT_NE(detail, nullptr);
        ASSERT_NE(window.pane(), nullptr);
        const int place = detail->width();
        const int tall = window.pane()->hasHeightForWidth() ? window.pane()->heightForWidth(place) : window.pane()->sizeHint().height();
        window.resize(window.width(), std::max(window.sizeHint().height(), tall + (window.height() - detail->height()) + 40));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-pane-" + settingsTab::rawValue(t) + "-window" + suffix())));
        EXPECT_LE(window.pane()->minimumSizeHint().width(), detail->viewport()->width()) << "the pane's content is wider than the window";
        EXPECT_LE(window.pane()->width(), detail->viewport()->width());
        EXPECT_LE(window.width(), 810);
    }
}

// The panes that change with the maker's service, in a build that has it.
TEST_P(SettingsGalleryTest, ThePanesOfTheServiceWithIt)
{
    context.siteHost = QStringLiteral("quillbox.example");
    for (SettingsTab t : {SettingsTab::activity, SettingsTab::composing}) {
        auto p = pane(t);
        p->resize(600, std::max(p->sizeHint().height(), p->heightForWidth(600)));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(p.get(), "settings-pane-" + settingsTab::rawValue(t) + "-service" + suffix())));
    }
}

TEST_P(SettingsGalleryTest, CustomShortcutsWithTheirRecorders)
{
    prefs->setShortcutScheme(ShortcutScheme::custom);
    auto p = pane(SettingsTab::shortcuts);
    p->resize(600, std::max(p->sizeHint().height(), p->heightForWidth(600)));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(p.get(), "settings-pane-shortcuts-custom" + suffix())));
    tab = SettingsTab::shortcuts;
    SettingsWindow window(context);
    window.showTab(tab);
    window.resize(window.width(), 1100);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-pane-shortcuts-custom-window" + suffix())));
}

TEST_P(SettingsGalleryTest, TheWindowAtAPaneAndWhileSearching)
{
    tab = SettingsTab::appearance;
    SettingsWindow window(context);
    window.resize(window.sizeHint());
    window.showTab(tab);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-window" + suffix())));
    tab = SettingsTab::accounts;
    window.showTab(tab);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-window-accounts" + suffix())));
    window.setQuery("sound");
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-window-search" + suffix())));
    window.setQuery("no such setting at all");
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "settings-window-search-empty" + suffix())));
}

INSTANTIATE_TEST_SUITE_P(Appearances, SettingsGalleryTest, ::testing::Values(true, false));

// Escape from anywhere in the window clears a search, then closes it.
// Remove… asks with what exists only on this computer for the account.
TEST_F(SettingsTest, RemovingAnAccountNamesWhatIsKeptOnlyOnThisComputer)
{
    addAccounts({"ann@example.com"});
    Draft draft;
    draft.accountID = "a1";
    draft.subject = "Plans";
    store->deviceDrafts().keep(draft);
    auto p = pane(SettingsTab::accounts);
    auto *remove = control<QAbstractButton>(p.get(), "remove_a1");
    ASSERT_TRUE(remove);
    answer = false;
    remove->click();
    EXPECT_EQ(questions, QStringList{"Remove ann@example.com? | Quillbox forgets this account and its password on this "
                                     "computer. Your mail stays on the server, but 1 draft kept only on this computer "
                                     "will be lost."});
    EXPECT_EQ(store->directory().accounts().size(), 1);
}

TEST_F(SettingsTest, EscapeClearsTheSearchThenClosesTheWindow)
{
    SettingsWindow window(context);
    window.show();
    window.setQuery("sound");
    window.searchField()->setFocus();
    QTest::keyClick(window.searchField(), Qt::Key_Escape);
    EXPECT_TRUE(window.query().isEmpty());
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(window.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}



} // namespace

// A search opens its pane at the row it found, not at the pane's top, and
// another word moves to another row.
TEST_F(SettingsTest, ASearchOpensThePaneAtTheRowItFound)
{
    tab = SettingsTab::general;
    SettingsWindow window(context);
    window.resize(810, 380);
    window.showTab(tab);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *detail = window.findChild<QScrollArea *>("settingsDetail");
    ASSERT_TRUE(detail);
    const auto rowShown = [&](const QString &text) {
        for (QWidget *w : window.pane()->findChildren<QWidget *>()) {
            const auto *button = qobject_cast<QAbstractButton *>(w);
            const auto *label = qobject_cast<QLabel *>(w);
            if (!(button && button->text() == text) && !(label && label->text() == text))
                continue;
            const QRect inViewport(w->mapTo(detail->viewport(), QPoint()), w->size());
            return detail->viewport()->rect().contains(inViewport);
        }
        return false;
    };
    ASSERT_FALSE(rowShown("Hide from the taskbar")) << "the row is below the fold at first";
    window.setQuery("taskbar");
    ASSERT_EQ(window.shownTab(), SettingsTab::general);
    EXPECT_TRUE(test::waitUntil([&] { return rowShown("Hide from the taskbar"); }));
    EXPECT_GT(detail->verticalScrollBar()->value(), 0);
}
