// Dictation and screenshots in the application: made with the state,
// dictation started at launch over the settings, screenshots opened for the
// message commands.
#include "AppTestSupport.h"

#include "mail/settings/MailPreferences.h"
#include "ui/screenshots/ScreenshotWindows.h"
#include "ui/voice/VoiceHUD.h"
#include "voice/VoiceDictation.h"

using namespace qb;
using namespace qb::test;

using VoiceAndScreenshotsTest = ShellTest;

TEST_F(VoiceAndScreenshotsTest, DictationStartsAtLaunchOverTheSettings)
{
    auto &d = makeDelegate();
    AppState &s = d.appState();
    EXPECT_FALSE(s.dictation().isStarted());
    d.launch();
    ASSERT_TRUE(s.dictation().isStarted());
    EXPECT_TRUE(s.dictation().isEnabled());
    s.preferences().setHoldsSpaceToSpeak(false);
    EXPECT_FALSE(s.dictation().isEnabled());
    s.preferences().setVoiceLanguage(QStringLiteral("de-DE"));
    EXPECT_EQ(s.dictation().language(), QStringLiteral("de-DE"));
    s.preferences().setAiWritesInSpokenLanguage(false);
    EXPECT_FALSE(s.dictation().writesInSpokenLanguage());
}

// The dictation display stands still as the rest of the app does when the
// user reduces animations.
TEST_F(VoiceAndScreenshotsTest, TheDictationDisplayFollowsTheAppsMotionSwitch)
{
    auto &s = makeState();
    ASSERT_TRUE(s.voiceHUD().reducesMotion);
    EXPECT_FALSE(s.voiceHUD().reducesMotion());
    s.defaults().set(QStringLiteral("reducesAnimations"), true);
    EXPECT_TRUE(s.voiceHUD().reducesMotion());
}

TEST_F(VoiceAndScreenshotsTest, AScreenshotOfAMessageThatIsGoneOpensNothing)
{
    auto &d = makeDelegate();
    AppState &s = d.appState();
    s.preferences().setHasCompletedOnboarding(true);
    notices.clear();
    s.openScreenshot(QStringLiteral("no-such-message"), std::nullopt);
    EXPECT_TRUE(s.screenshotWindows().controllers().isEmpty());
    EXPECT_TRUE(notices.isEmpty());
}
