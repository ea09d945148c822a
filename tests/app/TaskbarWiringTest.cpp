// The taskbar entry in the application: the frame's DockIcon follows the
// setting once the app has started, and the General pane is told whether
// the desktop can leave a window out of the taskbar.
#include "AppTestSupport.h"

#include "settings/PreferencesStore.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/window/DockIcon.h"
#include "ui/window/MenuBarItem.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <QScopeGuard>

using namespace qb;
using namespace qb::test;

namespace {

class TaskbarWiringTest : public ShellTest {
protected:
    void TearDown() override
    {
        DockIcon::canHideHere() = saved;
        ShellTest::TearDown();
    }
    std::function<bool()> saved = DockIcon::canHideHere();
};

SettingsWindow *shownSettings()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<SettingsWindow *>(w); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

TEST_F(TaskbarWiringTest, TheFrameFollowsTheSettingWhereTheDesktopCanHideAWindow)
{
    DockIcon::canHideHere() = [] { return true; };
    AppState &s = makeState();
    s.preferences().setHidesDockIcon(true);
    EXPECT_FALSE(s.frame().dockIcon().hides()) << "nothing before the app has started";
    s.startFrame();
    EXPECT_TRUE(s.frame().dockIcon().hides());
    s.preferences().setHidesDockIcon(false);
    EXPECT_FALSE(s.frame().dockIcon().hides());
    s.preferences().setHidesDockIcon(true);
    EXPECT_TRUE(s.frame().dockIcon().hides());

    // Where it can't (Wayland), the setting is kept and nothing is hidden.
    DockIcon::canHideHere() = [] { return false; };
    s.frame().dockIcon().refresh();
    EXPECT_FALSE(s.frame().dockIcon().hides());
    EXPECT_TRUE(s.preferences().hidesDockIcon());
    s.stopFrame();
}

TEST_F(TaskbarWiringTest, TheGeneralPaneIsToldWhetherTheDesktopCanHideAWindow)
{
    AppState &s = makeState();
    s.openSettings(QStringLiteral("general"));
    ASSERT_TRUE(waitUntil([&] { return shownSettings() && shownSettings()->pane(); }));
    const SettingsContext &c = shownSettings()->pane()->context();
    ASSERT_TRUE(c.canHideFromTaskbar) << "the app answers the switch";
    DockIcon::canHideHere() = [] { return true; };
    EXPECT_TRUE(c.canHideFromTaskbar());
    DockIcon::canHideHere() = [] { return false; };
    EXPECT_FALSE(c.canHideFromTaskbar());
    // And whether a tray is there to bring a hidden window back.
    ASSERT_TRUE(c.hasSystemTray);
    const auto restore = qScopeGuard([saved = MenuBarItem::trayAvailable()] { MenuBarItem::trayAvailable() = saved; });
    for (const bool tray : {true, false}) {
        MenuBarItem::trayAvailable() = [tray] { return tray; };
        EXPECT_EQ(c.hasSystemTray(), tray);
    }
    shownSettings()->close();
}
