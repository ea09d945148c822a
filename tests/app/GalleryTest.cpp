// The empty main window in light and dark, for people to look at.
#include "AppTestSupport.h"

#include "app/AppMenus.h"
#include "core/AppearanceController.h"
#include "core/PreferencesStore.h"
#include "support/Gallery.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>

using namespace qb;
using namespace qb::test;

using ShellGallery = ShellTest;

TEST_F(ShellGallery, EmptyMainWindowInLightAndDark)
{
    auto &s = makeState();
    AppMenus menus(s, [] {});
    s.appearance().setPreferences(&s.preferences());
    for (const auto &[mode, name] : {std::pair{AppearanceMode::light, QStringLiteral("app-main-window-empty-light")},
                                     std::pair{AppearanceMode::dark, QStringLiteral("app-main-window-empty-dark")}}) {
        s.preferences().setAppearance(mode);
        s.appearance().apply();
        std::unique_ptr<QMainWindow> window(makePlaceholderMainWindow(s));
        menus.install(window->menuBar());
        window->resize(900, 560);
        const auto file = renderToGallery(window.get(), name);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(QFileInfo(file).size() > 0);
    }
}
