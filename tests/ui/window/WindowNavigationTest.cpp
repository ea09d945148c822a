/*
 * Runs one navigation object through its setters and request calls, and counts the signals that
 * come out. A table pairs each property's signal with a change and a check of the new value; the
 * loop makes the change twice and expects one signal. The same object serves all rows and the
 * checks after the loop, so those later checks start from the state the rows leave behind.
 */
#include "ui/window/WindowNavigation.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// Each part of the navigation tells its change once, and only a change;
// the requests are told each time.
TEST(WindowNavigation, TellsEachChangeOnceAndOnlyAChange)
{
    WindowNavigation nav;
    // The rows below must set something other than these starting values, or the first change
    // would be silent and the count 0.
    EXPECT_EQ(nav.screen(), Screen::mail);
    EXPECT_EQ(nav.settingsTab(), QStringLiteral("general"));
    EXPECT_FALSE(nav.showsSearchPalette());
    EXPECT_FALSE(nav.movePaletteMessages());
    const QStringList ids{QStringLiteral("a/INBOX|1")};
    // The label palette row sets an empty list and still expects a signal: an open palette with no
    // messages differs from no palette.
    const struct {
        const char *name;
        void (WindowNavigation::*signal)();
        std::function<void()> change;
        std::function<bool()> holds;
    } cases[] = {
        {"screen", &WindowNavigation::screenChanged, [&] { nav.setScreen(Screen::calendar); },
         [&] { return nav.screen() == Screen::calendar; }},
        {"search palette", &WindowNavigation::showsSearchPaletteChanged, [&] { nav.setShowsSearchPalette(true); },
         [&] { return nav.showsSearchPalette(); }},
        {"palette on commands", &WindowNavigation::paletteOpensCommandsChanged,
         [&] { nav.setPaletteOpensCommands(true); }, [&] { return nav.paletteOpensCommands(); }},
        {"move palette", &WindowNavigation::movePaletteMessagesChanged, [&] { nav.setMovePaletteMessages(ids); },
         [&] { return nav.movePaletteMessages() == ids; }},
        {"label palette", &WindowNavigation::labelPaletteMessagesChanged,
         [&] { nav.setLabelPaletteMessages(QStringList()); }, [&] { return nav.labelPaletteMessages() == QStringList(); }},
        {"sidebar editing", &WindowNavigation::editsSidebarChanged, [&] { nav.setEditsSidebar(true); },
         [&] { return nav.editsSidebar(); }},
        {"workspace editor", &WindowNavigation::workspaceEditingChanged,
         [&] { nav.setWorkspaceEditing(WorkspaceEditing{}); }, [&] { return nav.workspaceEditing() == WorkspaceEditing{}; }},
        {"settings pane", &WindowNavigation::settingsTabChanged, [&] { nav.setSettingsTab(QStringLiteral("accounts")); },
         [&] { return nav.settingsTab() == QStringLiteral("accounts"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each row starts its count at 0, so signals of earlier rows do not add up.
        QSignalSpy told(&nav, c.signal);
        c.change();
        EXPECT_TRUE(c.holds());
        c.change();
        EXPECT_EQ(told.count(), 1);
    }
    // Back to none is a change too.
    QSignalSpy closed(&nav, &WindowNavigation::movePaletteMessagesChanged);
    // The loop left the move palette holding ids; from none to none there would be no signal.
    nav.setMovePaletteMessages(std::nullopt);
    EXPECT_EQ(closed.count(), 1);

    QSignalSpy settings(&nav, &WindowNavigation::settingsRequestChanged);
    QSignalSpy activity(&nav, &WindowNavigation::activityRequestChanged);
    nav.requestSettings();
    nav.requestSettings();
    nav.requestActivity();
    // Two equal requests give two signals and a number that rises to 2, while the activity number
    // counts apart and stands at 1.
    EXPECT_EQ(settings.count(), 2);
    EXPECT_EQ(nav.settingsRequest(), 2);
    EXPECT_EQ(activity.count(), 1);
    EXPECT_EQ(nav.activityRequest(), 1);
}

} // namespace
