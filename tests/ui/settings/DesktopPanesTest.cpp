// The panes that reach into the desktop: the Sounds pane offers the sound
// theme installed here, and the General pane's taskbar switch acts where the
// desktop lets a window leave the taskbar.
#include "SettingsTestSupport.h"

#include "core/PaletteChoices.h"
#include "platform/sounds/DesktopSounds.h"
#include "support/Gallery.h"
#include "ui/settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QStandardItemModel>

using namespace qb;
using namespace qb::test;

namespace {

class DesktopPanesTest : public SettingsTest {};

QWidget *controlStoring(QWidget *pane, const QString &setting)
{
    for (QWidget *w : pane->findChildren<QWidget *>())
        if (w->property("qbSetting").toString() == setting)
            return w;
    return nullptr;
}

// The items of a sound row's menu after its "Desktop Sounds" heading, as
// "title = value", up to the next heading or None.
QStringList desktopItems(QComboBox *box)
{
    QStringList out;
    bool inside = false;
    for (int i = 0; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        const QString value = box->itemData(i, Qt::UserRole).toString();
        if (value.isEmpty()) {
            inside = text == "Desktop Sounds";
            continue;
        }
        if (inside && value.startsWith("system:"))
            out << text + " = " + value;
    }
    return out;
}

} // namespace

TEST_F(DesktopPanesTest, TheSoundsPaneOffersTheInstalledThemeUnderReadableNames)
{
    DesktopSounds::rescan();
    QStringList played;
    context.playSound = [&](const QString &choice, double) { played << choice; };
    auto p = pane(SettingsTab::sounds);
    auto *box = p->findChild<QComboBox *>("sound_new-mail");
    ASSERT_TRUE(box);
    QStringList expected;
    for (const DesktopSounds::Sound &s : DesktopSounds::offered())
        expected << s.title + " = system:" + s.name;
    ASSERT_FALSE(expected.isEmpty()) << "sound-theme-freedesktop is installed";
    EXPECT_EQ(desktopItems(box), expected);
    EXPECT_TRUE(desktopItems(box).contains("Bell = system:bell"));
    EXPECT_TRUE(desktopItems(box).contains("New Instant Message = system:message-new-instant"));
    for (const char *old : {"Basso", "Glass", "Sosumi", "Tink"})
        EXPECT_EQ(box->findText(QString::fromLatin1(old)), -1) << old << " is another platform's";

    // Choosing one stores it and plays it.
    const int bell = box->findData("system:bell", Qt::UserRole);
    ASSERT_GE(bell, 0);
    box->setCurrentIndex(bell);
    emit box->activated(bell);
    EXPECT_EQ(prefs->soundChoices().at("new-mail"), "system:bell");
    EXPECT_EQ(played, QStringList{"system:bell"});

    // A choice stored from the other platform shows, and plays, as this theme's sound for it.
    prefs->setSoundChoices({{"new-mail", "system:Glass"}});
    p->refresh();
    EXPECT_EQ(box->currentData(Qt::UserRole).toString(), "system:complete");
    EXPECT_EQ(box->currentText(), "Complete");
    auto *play = p->findChild<QAbstractButton *>("play_new-mail");
    ASSERT_TRUE(play);
    play->click();
    EXPECT_EQ(played.last(), "system:complete");
    EXPECT_EQ(prefs->soundChoices().at("new-mail"), "system:Glass") << "kept as it was stored";

    // One the theme has nothing for: the event's own sound, the stored text kept.
    prefs->setSoundChoices({{"new-mail", "system:Nothing Like It"}});
    p->refresh();
    EXPECT_EQ(box->currentData(Qt::UserRole).toString(), "own:new-mail-c");
    EXPECT_EQ(prefs->soundChoices().at("new-mail"), "system:Nothing Like It");
}

TEST_F(DesktopPanesTest, TheTaskbarSwitchActsWhereTheDesktopLetsAWindowLeaveIt)
{
    bool can = true;
    context.canHideFromTaskbar = [&] { return can; };
    prefs->setShowsMenuBarItem(false);
    auto p = pane(SettingsTab::general);
    auto *dock = qobject_cast<QAbstractButton *>(controlStoring(p.get(), "hidesDockIcon"));
    auto *tray = qobject_cast<QAbstractButton *>(controlStoring(p.get(), "showsMenuBarItem"));
    ASSERT_TRUE(dock && tray);
    const auto saysWayland = [&] {
        for (const QLabel *l : p->findChildren<QLabel *>())
            if (l->text().contains("On Wayland") && l->isVisibleTo(p.get()))
                return true;
        return false;
    };
    EXPECT_TRUE(dock->isEnabled());
    EXPECT_FALSE(dock->isChecked());
    EXPECT_FALSE(saysWayland());
    dock->click();
    // The tray icon stands for the taskbar entry: it comes first, and stays.
    EXPECT_TRUE(prefs->hidesDockIcon());
    EXPECT_TRUE(prefs->showsMenuBarItem());
    p->refresh();
    EXPECT_TRUE(dock->isChecked());
    EXPECT_TRUE(tray->isChecked());
    EXPECT_FALSE(tray->isEnabled());
    dock->click();
    EXPECT_FALSE(prefs->hidesDockIcon());
    EXPECT_TRUE(prefs->showsMenuBarItem()) << "the tray icon is left as it is";
    p->refresh();
    EXPECT_TRUE(tray->isEnabled());

    // Where the desktop can't, the switch is off with its reason; what is stored is kept.
    prefs->setHidesDockIcon(true);
    can = false;
    p->refresh();
    EXPECT_FALSE(dock->isEnabled());
    EXPECT_FALSE(dock->isChecked());
    EXPECT_TRUE(tray->isEnabled());
    EXPECT_TRUE(saysWayland());
    EXPECT_TRUE(prefs->hidesDockIcon());
}

// Out of the taskbar where the desktop has no tray, the pane says how the
// minimised window comes back: only by starting the app again.
TEST_F(DesktopPanesTest, TheTaskbarSwitchSaysWhenNoTrayCanBringTheWindowBack)
{
    bool tray = false;
    context.canHideFromTaskbar = [] { return true; };
    context.hasSystemTray = [&] { return tray; };
    auto p = pane(SettingsTab::general);
    const auto saysNoTray = [&] {
        for (const QLabel *l : p->findChildren<QLabel *>())
            if (l->text().contains("can only be reached by starting") && l->isVisibleTo(p.get()))
                return true;
        return false;
    };
    struct Case {
        const char *name;
        bool hides;
        bool tray;
        bool says;
    };
    for (const Case &c : {Case{"hidden, no tray", true, false, true}, Case{"hidden, a tray", true, true, false},
                          Case{"in the taskbar, no tray", false, false, false}}) {
        SCOPED_TRACE(c.name);
        prefs->setHidesDockIcon(c.hides);
        tray = c.tray;
        p->refresh();
        EXPECT_EQ(saysNoTray(), c.says);
    }
}

namespace {

class DesktopPanesGalleryTest : public DesktopPanesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        DesktopPanesTest::SetUp();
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
        DesktopPanesTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    // The pane in the window, as tall as it needs.
    void render(SettingsTab t, const QString &name)
    {
        tab = t;
        SettingsWindow window(context);
        window.showTab(t);
        auto *detail = window.findChild<QScrollArea *>("settingsDetail");
        ASSERT_TRUE(detail && window.pane());
        const int place = detail->width();
        const int tall = window.pane()->hasHeightForWidth() ? window.pane()->heightForWidth(place) : window.pane()->sizeHint().height();
        window.resize(window.width(), std::max(window.sizeHint().height(), tall + (window.height() - detail->height()) + 40));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, name + suffix())));
    }
};

} // namespace

// On X11, with the window out of the taskbar: the tray switch held on.
TEST_P(DesktopPanesGalleryTest, TheGeneralPaneWhereTheWindowCanLeaveTheTaskbar)
{
    context.canHideFromTaskbar = [] { return true; };
    prefs->setHidesDockIcon(true);
    render(SettingsTab::general, "settings-pane-general-x11-window");
}

// The same where the desktop has no tray: the pane says how the window comes back.
TEST_P(DesktopPanesGalleryTest, TheGeneralPaneOutOfTheTaskbarWithNoTray)
{
    context.canHideFromTaskbar = [] { return true; };
    context.hasSystemTray = [] { return false; };
    prefs->setHidesDockIcon(true);
    render(SettingsTab::general, "settings-pane-general-x11-no-tray-window");
}

// A sound row's menu open: the app's own sounds, then the desktop theme's.
TEST_P(DesktopPanesGalleryTest, ASoundRowsMenuWithTheDesktopsSounds)
{
    DesktopSounds::rescan();
    prefs->setSoundChoices({{"new-mail", "system:message-new-instant"}});
    auto p = pane(SettingsTab::sounds);
    p->resize(600, std::max(p->sizeHint().height(), p->heightForWidth(600)));
    p->show();
    auto *box = p->findChild<QComboBox *>("sound_new-mail");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), "New Instant Message");
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(p.get(), "settings-pane-sounds-theme" + suffix())));
    box->showPopup();
    QApplication::processEvents();
    QWidget *popup = box->view()->window();
    ASSERT_TRUE(popup && popup->isVisible());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(popup, "settings-pane-sounds-menu" + suffix())));
    box->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Appearances, DesktopPanesGalleryTest, ::testing::Values(true, false));
