// Dictation and screenshots in the application: the controller and its
// display over the settings, the screenshot windows over the mail store,
// and the screenshot button in the reading column.
#include "app/AppInstall.h"

#include "app/AppState.h"

#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "ui/kit/Motion.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/window/ViewMakers.h"
#include "ui/screenshots/ScreenshotButton.h"
#include "ui/screenshots/ScreenshotWindows.h"
#include "ui/voice/DictationTargets.h"
#include "ui/voice/VoiceHUD.h"
#include "voice/VoiceDictation.h"

namespace qb {

InstalledVoice installVoiceAndScreenshots(const AppInstall &in)
{
    QPointer<AppState> weak(&in.state);
    InstalledVoice installed;
    VoiceDictation::Parts parts;
    parts.findTarget = [](QWindow *window) { return DictationTargets::find(window); };
    parts.track = [weak](const QString &event) {
        if (weak)
            weak->trackUsage(event);
    };
    installed.dictation = std::make_unique<VoiceDictation>(parts);
    installed.hud = std::make_unique<VoiceHUD>();
    installed.hud->reducesMotion = [] { return MotionSettings::shared().reducesAnimations(); };
    installed.dictation->setDisplay(installed.hud.get());

    ScreenshotContext context;
    context.blocksTrackers = [weak] { return !weak || weak->preferences().blocksTrackers(); };
    context.loadsRemoteImages = [weak] { return weak && weak->preferences().loadsRemoteImages(); };
    context.isDark = [weak] { return weak && weak->appearance().colorScheme() == ColorScheme::dark; };
    context.findMessage = [weak](const QString &id) -> std::optional<MailMessage> {
        if (!weak)
            return std::nullopt;
        return weak->mailStore().message(id);
    };
    context.senderPicture = [weak](const MailAddress &address, bool dark) {
        return senderBadgePicture(address, dark, weak ? weak->viewMakers().contactPicture : SenderBadge::PictureSource());
    };
    installed.screenshots = std::make_unique<ScreenshotWindows>(context);
    in.makers.headerButton = [weak](MailStore *, const MailMessage &message) -> QWidget * {
        return new ScreenshotButton(message.id(), std::nullopt, [weak](const QString &id, std::optional<bool> remote) {
            if (weak)
                weak->openScreenshot(id, remote);
        });
    };
    return installed;
}

void AppState::startDictation()
{
    QPointer<AppState> weak(this);
    VoiceDictation &dictation = *m_voice.dictation;
    dictation.isEnabled = [weak] { return weak && weak->preferences().holdsSpaceToSpeak(); };
    dictation.language = [weak] { return weak ? weak->preferences().voiceLanguage() : QString(); };
    dictation.writesInSpokenLanguage = [weak] { return weak && weak->preferences().aiWritesInSpokenLanguage(); };
    m_voice.hud->attach(&dictation);
    dictation.start();
}

void AppState::openScreenshot(const QString &messageID, std::optional<bool> allowsRemoteContent)
{
    m_voice.screenshots->open(messageID, allowsRemoteContent);
}

} // namespace qb
