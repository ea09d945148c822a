// The sounds of the events, the shortcuts list and the search bar button.
#include "PaletteFixture.h"

#include "ui/palette/SearchBarButton.h"
#include "ui/palette/ShortcutsPopover.h"
#include "platform/sounds/DesktopSounds.h"
#include "settings/PreferencesStore.h"
#include "ui/palette/SoundPlayer.h"

#include <QDir>
#include <QFile>

using namespace qb;
using namespace qb::test;

// The player is made once and asked again after the preferences change, so the stored texts are
// read at the time of the question. An entry that can't be understood gives the event's default,
// and a choice equal to the default is not stored.
TEST_F(PaletteTest, EachEventResolvesToItsSoundAndStoredChoicesAreRead)
{
    SoundPlayer player(prefs.get());
    QStringList defaults;
    for (SoundEvent e : allSoundEvents()) {
        EXPECT_EQ(player.choice(e).kind, SoundChoice::Kind::own);
        defaults.append(player.choice(e).value);
        EXPECT_TRUE(QFile::exists(AppSounds::resource(player.choice(e).value))) << "shipped";
    }
    // The order is that of allSoundEvents, one default for each of the seven events.
    EXPECT_EQ(defaults, (QStringList{"send-a", "new-mail-c", "reminder-a", "error-c", "archive-a", "delete-c", "undo-c"}));
    EXPECT_EQ(AppSounds::all().size(), 23);
    for (const auto &s : AppSounds::all())
        EXPECT_TRUE(QFile::exists(AppSounds::resource(s.id))) << s.id.toStdString();

    // The texts are read for the error event, whose default is error-c. "own:" may be left out, so
    // "error-b" works alone, while "own:nothing" and "Chime" name no sound and give the default.
    // Case counts: "none" is silence, but "None" is an unknown name.
    const struct {
        const char *stored;
        SoundChoice expected;
    } cases[] = {
        {"own:send-b", SoundChoice::own("send-b")},     {"own:nothing", SoundChoice::own("error-c")},
        {"Chime", SoundChoice::own("error-c")},         {"", SoundChoice::own("error-c")},
        {"error-b", SoundChoice::own("error-b")},       {"default", SoundChoice::own("error-c")},
        {"None", SoundChoice::own("error-c")},          {"none", SoundChoice::none()},
        {"system:Glass", SoundChoice::system("complete")},   // the other platform's name, as this theme plays it
        {"system:bell", SoundChoice::system("bell")},
    };
    for (const auto &c : cases) {
        prefs->setSoundChoices({{"error", QString::fromUtf8(c.stored)}});
        EXPECT_EQ(player.choice(SoundEvent::error), c.expected) << c.stored;
    }
    // An empty optional means that nothing is written for the event. Another sound, as in the next
    // line, is stored with its "own:" prefix.
    EXPECT_FALSE(SoundChoice::own("delete-c").storedText(SoundEvent::delete_)) << "the default leaves no entry";
    EXPECT_EQ(SoundChoice::own("delete-a").storedText(SoundEvent::delete_), QString("own:delete-a"));
    EXPECT_EQ(SoundChoice::none().storedText(SoundEvent::send), QString("none"));
}

namespace {

// libcanberra over ALSA's null device: a sound the theme has plays (into
// nothing) and is told as played; a name the theme lacks is "not found".
// Without an audio device both would fail alike.
class NullAudioDevice {
public:
    // Points ALSA at a configuration file of its own for as long as the object lives. The folder
    // must already exist, and the file must stay there until the last sound has been played.
    explicit NullAudioDevice(const QString &folder)
    {
        QFile conf(folder + "/alsa-null.conf");
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
        conf.close();
        m_before = qgetenv("ALSA_CONFIG_PATH");
        // qgetenv returns the same empty bytes for a variable that is unset and for one set to
        // nothing, so the difference is kept apart for the destructor.
        m_had = qEnvironmentVariableIsSet("ALSA_CONFIG_PATH");
        qputenv("ALSA_CONFIG_PATH", conf.fileName().toUtf8());
    }
    // A variable that wasn't there is removed again and not left empty, since an empty path is not
    // the same as none.
    ~NullAudioDevice()
    {
        if (m_had)
            qputenv("ALSA_CONFIG_PATH", m_before);
        else
            qunsetenv("ALSA_CONFIG_PATH");
    }

private:
    QByteArray m_before;
    bool m_had = false;
};

} // namespace

// Every desktop sound the Sounds pane offers is one libcanberra finds in the
// installed theme, through the player's own call; so is what the other
// platform's names stored from before stand for.
TEST_F(PaletteTest, EveryOfferedDesktopSoundIsOneTheThemePlays)
{
    // The list is kept between tests, and another test here fills it from a folder of its own, so
    // it is read afresh first.
    DesktopSounds::rescan();
    const QList<DesktopSounds::Sound> offered = DesktopSounds::offered();
    QStringList names;
    for (const auto &s : offered)
        names << s.name;
    for (const char *wanted : {"bell", "complete", "message", "message-new-instant", "dialog-warning"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(wanted))) << wanted << " is in sound-theme-freedesktop";
    for (const QString &n : names)
        EXPECT_FALSE(n.startsWith("audio-channel-") || n == "audio-test-signal") << n.toStdString();
    EXPECT_EQ(DesktopSounds::title("message-new-instant"), "New Instant Message");

    // Stands before the player so that the environment is set when the player opens its sound
    // context, and is put back after the player has gone.
    const NullAudioDevice device(root());
    SoundPlayer player(prefs.get());
    player.play(SoundChoice::system("no-such-sound"));
    ASSERT_TRUE(player.played().isEmpty()) << "a name the theme lacks plays nothing: the check can fail";
    for (const auto &s : offered) {
        player.play(SoundChoice::system(s.name));
        ASSERT_FALSE(player.played().isEmpty()) << s.name.toStdString() << " was not found";
        // played() records what really played, so its last entry shows that this very sound did.
        EXPECT_EQ(player.played().last(), "system:" + s.name);
    }

    // The other platform's fourteen names, stored before: each plays a theme sound.
    for (const char *old : {"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr",
                            "Sosumi", "Submarine", "Tink"}) {
        prefs->setSoundChoices({{"archive", "system:" + QString::fromLatin1(old)}});
        // The old name is translated when it is read: a stored "system:Glass" comes back as
        // complete, "system:Tink" as bell.
        const SoundChoice c = player.choice(SoundEvent::archive);
        ASSERT_EQ(c.kind, SoundChoice::Kind::system) << old;
        EXPECT_TRUE(names.contains(c.value)) << old << " stands for " << c.value.toStdString();
        // The list of played sounds grows through the loop, and two old names may stand for one
        // sound. The last entry alone could then be left from the round before; the count shows
        // that this round played something.
        const auto before = player.played().size();
        player.play(SoundEvent::archive);
        ASSERT_EQ(player.played().size(), before + 1) << old;
        EXPECT_EQ(player.played().last(), "system:" + c.value);
        EXPECT_EQ(prefs->soundChoices().at("archive"), "system:" + QString::fromLatin1(old)) << "the stored choice is kept";
    }
    EXPECT_EQ(player.choice(SoundEvent::archive), SoundChoice::system("bell")) << "Tink";
    // A name the theme has nothing for plays the event's own sound; the choice stays stored.
    prefs->setSoundChoices({{"archive", "system:Nothing Like It"}});
    EXPECT_EQ(player.choice(SoundEvent::archive), SoundChoice::own("archive-a"));
    EXPECT_EQ(prefs->soundChoices().at("archive"), "system:Nothing Like It");
    // A longer name falls back as libcanberra does.
    prefs->setSoundChoices({{"archive", "system:message-new-email"}});
    // Parts are dropped from the end until the theme has the name: message-new-email, then
    // message-new, then message.
    EXPECT_EQ(player.choice(SoundEvent::archive), SoundChoice::system("message"));
}

// libcanberra plays each sound on a thread of its backend's: a player let go
// of while one is still on its way out must leave the backend's code loaded
// under it (unloaded, the process crashed a moment later), and the next
// player still plays.
TEST_F(PaletteTest, ADesktopSoundOutlivesThePlayerThatStartedIt)
{
    const NullAudioDevice device(root());
    // /proc/self/maps lists the files mapped into this process. The folder looked for holds
    // libcanberra's backend modules, so the main library being loaded doesn't satisfy the check.
    const auto backendLoaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcanberra-0.30/");
    };
    {
        SoundPlayer player(prefs.get());
        player.play(SoundChoice::system(QStringLiteral("bell")));
        ASSERT_EQ(player.played(), QStringList{QStringLiteral("system:bell")});
        // Shows that the backend was loaded while the player lived; without this the check after
        // the block could fail for another reason.
        ASSERT_TRUE(backendLoaded());
    }
    EXPECT_TRUE(backendLoaded()) << "letting the player go unloaded the sound backend";
    SoundPlayer next(prefs.get());
    next.play(SoundChoice::system(QStringLiteral("bell")));
    EXPECT_EQ(next.played(), QStringList{QStringLiteral("system:bell")});
}

// The theme as installed: its index's stereo folders, their files, and
// nothing the theme turned off or outside it.
TEST_F(PaletteTest, TheDesktopSoundsAreReadFromTheInstalledTheme)
{
    // A small theme is built in the test's own folder, so what is found doesn't depend on the
    // computer. The environment points to it just for the scan.
    const QString data = root() + "/share";
    const QString theme = data + "/sounds/freedesktop";
    QDir().mkpath(theme + "/stereo");
    QDir().mkpath(theme + "/5.1");
    QDir().mkpath(data + "/sounds/elsewhere");
    const auto touch = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    };
    QFile index(theme + "/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Three folders are listed, and one counts. 5.1 has another output profile, and ../elsewhere
    // says stereo but leads out of the theme's folder.
    index.write("[Sound Theme]\nName=Default\nDirectories=stereo,5.1,../elsewhere\n\n[stereo]\nOutputProfile=stereo\n\n"
                "[5.1]\nOutputProfile=5.1\n\n[../elsewhere]\nOutputProfile=stereo\n");
    index.close();
    // The quiet.disabled file turns off quiet.oga beside it, and notes.txt has no sound's
    // extension. That leaves four of the seven files as installed sounds.
    for (const char *f : {"bell.oga", "window-attention.ogg", "paper-flutter.wav", "audio-channel-front-left.oga",
                          "quiet.oga", "quiet.disabled", "notes.txt"})
        touch(theme + "/stereo/" + QString::fromLatin1(f));
    touch(theme + "/5.1/surround.oga");
    touch(data + "/sounds/elsewhere/outside.oga");
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS"), home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_DIRS", data.toUtf8());
    // A folder that doesn't exist, so sounds in the user's own data folder can't join the result.
    qputenv("XDG_DATA_HOME", (root() + "/nothing-here").toUtf8());
    DesktopSounds::rescan();
    const QList<DesktopSounds::Sound> offered = DesktopSounds::offered();
    const QStringList installed = DesktopSounds::installed();
    const auto glass = DesktopSounds::standIn("Glass");
    const auto email = DesktopSounds::standIn("bell-ringing-twice");
    // The results have been copied out above, so the environment and the shared list are put back
    // before the first check.
    qputenv("XDG_DATA_DIRS", dirs);
    qputenv("XDG_DATA_HOME", home);
    DesktopSounds::rescan();

    EXPECT_EQ(installed, (QStringList{"audio-channel-front-left", "bell", "paper-flutter", "window-attention"}));
    // The channel test sound is installed but not offered. The offered list is ordered by title,
    // not by name, so window-attention comes first as "Attention".
    EXPECT_EQ(offered, (QList<DesktopSounds::Sound>{{"window-attention", "Attention"}, {"bell", "Bell"},
                                                     {"paper-flutter", "Paper flutter"}}));
    EXPECT_EQ(glass, std::nullopt) << "no Complete in this theme";
    // Shortened from the end until a sound fits: bell-ringing-twice, bell-ringing, bell.
    EXPECT_EQ(email, std::optional<QString>("bell"));
}

// Playing an event obeys the preference, while playing a choice, as the settings do for a preview,
// does not. The counts follow from that: two sounds while on, none for the event while off, and
// one more for the preview.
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
    // archive-a was played twice but prepared once, and prepareOwnSound adds nothing here.
    EXPECT_EQ(player.preparedCount(), 1) << "nothing warmed up while sounds are off";
    player.play(SoundChoice::own("send-b"));
    EXPECT_EQ(player.played().last(), "send-b") << "a preview sounds all the same";
    player.play(SoundChoice::own("no-such-sound"));
    // The three are archive-a twice and send-b; an unknown sound leaves no entry.
    EXPECT_EQ(player.played().size(), 3);
    prefs->setPlaysSounds(true);
    player.prepareOwnSound();
    EXPECT_EQ(player.preparedCount(), 8) << "the seven events' sounds, and the one played";
}

// A row is the action's title, a tab and its keys. A custom scheme lists just the actions that
// have a key, so one entry gives one row and an empty scheme gives none.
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

// The button is built once and the preferences change under it: its key cap and tool tip must
// follow without a new button. With no shortcut left, the tip drops its brackets too.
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
    // This one has no callback, as it is measured and not clicked.
    SearchBarButton compact(prefs.get(), true, {});
    EXPECT_EQ(compact.sizeHint().width(), compact.sizeHint().height()) << "round";
}
