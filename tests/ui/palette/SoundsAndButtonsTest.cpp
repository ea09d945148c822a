// The sounds of the events, the shortcuts list and the search bar button.
#include "PaletteFixture.h"

#include "ui/palette/SearchBarButton.h"
#include "ui/palette/ShortcutsPopover.h"
#include "ui/palette/SoundPlayer.h"

#include <QFile>

using namespace qb;
using namespace qb::test;

TEST_F(PaletteTest, EachEventResolvesToItsSoundAndStoredChoicesAreRead)
{
    SoundPlayer player(prefs.get());
    QStringList defaults;
    for (SoundEvent e : allSoundEvents()) {
        EXPECT_EQ(player.choice(e).kind, SoundChoice::Kind::own);
        defaults.append(player.choice(e).value);
        EXPECT_TRUE(QFile::exists(AppSounds::resource(player.choice(e).value))) << "shipped";
    }
    EXPECT_EQ(defaults, (QStringList{"send-a", "new-mail-c", "reminder-a", "error-c", "archive-a", "delete-c", "undo-c"}));
    EXPECT_EQ(AppSounds::all().size(), 23);
    for (const auto &s : AppSounds::all())
        EXPECT_TRUE(QFile::exists(AppSounds::resource(s.id))) << s.id.toStdString();

    const struct {
        const char *stored;
        SoundChoice expected;
    } cases[] = {
        {"own:send-b", SoundChoice::own("send-b")},     {"own:nothing", SoundChoice::own("error-c")},
        {"Chime", SoundChoice::own("error-c")},         {"", SoundChoice::own("error-c")},
        {"error-b", SoundChoice::own("error-b")},       {"default", SoundChoice::own("error-c")},
        {"None", SoundChoice::own("error-c")},          {"none", SoundChoice::none()},
        {"system:Glass", SoundChoice::system("Glass")},
    };
    for (const auto &c : cases) {
        prefs->setSoundChoices({{"error", QString::fromUtf8(c.stored)}});
        EXPECT_EQ(player.choice(SoundEvent::error), c.expected) << c.stored;
    }
    EXPECT_FALSE(SoundChoice::own("delete-c").storedText(SoundEvent::delete_)) << "the default leaves no entry";
    EXPECT_EQ(SoundChoice::own("delete-a").storedText(SoundEvent::delete_), QString("own:delete-a"));
    EXPECT_EQ(SoundChoice::none().storedText(SoundEvent::send), QString("none"));
}

TEST_F(PaletteTest, SoundsPlayOnlyWhileTheyAreOnButAPreviewAlways)
{
    SoundPlayer player(prefs.get());
    player.play(SoundEvent::archive);
    player.play(SoundEvent::archive);
    EXPECT_EQ(player.played(), (QStringList{"archive-a", "archive-a"})) << "played again from the start";
    prefs->setPlaysSounds(false);
    player.play(SoundEvent::send);
    player.prepareOwnSound();
    EXPECT_EQ(player.played().size(), 2);
    EXPECT_EQ(player.preparedCount(), 1) << "nothing warmed up while sounds are off";
    player.play(SoundChoice::own("send-b"));
    EXPECT_EQ(player.played().last(), "send-b") << "a preview sounds all the same";
    player.play(SoundChoice::own("no-such-sound"));
    EXPECT_EQ(player.played().size(), 3);
    prefs->setPlaysSounds(true);
    player.prepareOwnSound();
    EXPECT_EQ(player.preparedCount(), 8) << "the seven events' sounds, and the one played";
}

TEST_F(PaletteTest, TheShortcutsListShowsTheSchemeInForce)
{
    ShortcutsList builtIn(ShortcutKeys{ShortcutScheme::quillBox, {}}, {});
    EXPECT_EQ(builtIn.rows().size(), 26);
    EXPECT_EQ(builtIn.rows().first(), "New Message\tCtrl+N");
    ShortcutsList gmail(ShortcutKeys{ShortcutScheme::gmail, {}}, {});
    EXPECT_EQ(gmail.rows().first(), "New Message\tC");
    ShortcutsList custom(ShortcutKeys{ShortcutScheme::custom, {{ShortcutAction::archive, {"e", 0}}}}, {});
    EXPECT_EQ(custom.rows(), QStringList{"Archive\tE"});
    ShortcutsList none(ShortcutKeys{ShortcutScheme::custom, {}}, {});
    EXPECT_TRUE(none.rows().isEmpty());
}

TEST_F(PaletteTest, TheSearchBarButtonFollowsTheShortcut)
{
    int opened = 0;
    SearchBarButton wide(prefs.get(), false, [&] { ++opened; });
    EXPECT_EQ(wide.keyCap(), "Ctrl+K");
    EXPECT_EQ(wide.toolTip(), "Search Everywhere (Ctrl+K)");
    prefs->setCustomShortcuts({});
    prefs->setShortcutScheme(ShortcutScheme::custom);
    EXPECT_EQ(wide.keyCap(), "");
    EXPECT_EQ(wide.toolTip(), "Search Everywhere");
    wide.click();
    EXPECT_EQ(opened, 1);
    SearchBarButton compact(prefs.get(), true, {});
    EXPECT_EQ(compact.sizeHint().width(), compact.sizeHint().height()) << "round";
}
