// Dictation and screenshots in the application: the controller and its
// display over the settings, the screenshot windows over the mail store,
// and the screenshot button in the reading column.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/AppState.h"

#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "telemetry/AnalyticsEvents.h"
#include "ui/kit/KitLook.h"
#include "ui/kit/Motion.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/window/ViewMakers.h"
#include "ui/screenshots/ScreenshotButton.h"
#include "ui/screenshots/ScreenshotWindows.h"
#include "ui/voice/DictationTargets.h"
#include "ui/voice/VoiceHUD.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "voice/VoiceDictation.h"

#include <QPointer>

namespace qb {

// Makes the dictation, its display and the screenshot windows, and leaves two hooks behind in the
// caller's objects: the quick reply's language note and the header button. Those hooks hold
// guarded pointers, because they can be called after the returned objects are gone.
InstalledVoice installVoiceAndScreenshots(const AppInstall &in)
{
    AppServices &services = in.services;
    InstalledVoice installed;
    VoiceDictation::Parts parts;
    parts.findTarget = [](QWindow *window) { return DictationTargets::find(window); };
    parts.track = [analytics = services.analytics](const QString &event) { analytics::trackNamed(*analytics, event, {}); };
    installed.dictation = std::make_unique<VoiceDictation>(parts);
    installed.hud = std::make_unique<VoiceHUD>();
    installed.hud->reducesMotion = [motion = &services.look->motion()] { return motion->reducesAnimations(); };
    // The dictation gets a plain pointer to the display, so the two have to be kept together in
    // the returned value.
    installed.dictation->setDisplay(installed.hud.get());
    // A quick reply's request asks the model to answer in the language spoken.
    in.quickReplyHooks->withSpokenLanguage = [dictation = QPointer<VoiceDictation>(installed.dictation.get())](
                                                 const QString &instructions, const QString &request) {
        // Without the dictation the instructions go on unchanged.
        return dictation ? dictation->addingSpokenLanguageNote(instructions, request) : instructions;
    };

    // The services outlive the screenshot windows, the state's appearance
    // and makers too.
    MailPreferences *preferences = services.preferences.get();
    // The closures below capture these pointers and not the parameter, whose reference ends with
    // this call.
    MailStore *store = services.store.get();
    const AppearanceController *appearance = &in.appearance;
    const ViewMakers *makers = &in.makers;
    ScreenshotContext context;
    context.blocksTrackers = [preferences] { return preferences->blocksTrackers(); };
    context.loadsRemoteImages = [preferences] { return preferences->loadsRemoteImages(); };
    context.isDark = [appearance] { return appearance->colorScheme() == ColorScheme::dark; };
    context.findMessage = [store](const QString &id) -> std::optional<MailMessage> { return store->message(id); };
    // The contact picture maker is read from makers at each call, so one set after this
    // installation is used too.
    context.senderPicture = [makers](const MailAddress &address, bool dark) {
        return senderBadgePicture(address, dark, makers->contactPicture);
    };
    installed.screenshots = std::make_unique<ScreenshotWindows>(context);
    in.makers.headerButton = [windows = QPointer<ScreenshotWindows>(installed.screenshots.get())](const MailMessage &message)
        -> QWidget * {
        // The button can outlive the screenshot windows. A click then does nothing.
        return new ScreenshotButton(message.id(), std::nullopt, [windows](const QString &id, std::optional<bool> remote) {
            if (windows)
                windows->open(id, remote);
        });
    };
    return installed;
}

// Needs the installed voice parts in place, as they are used without a test. The three settings
// are closures, so a changed preference counts the next time it is asked for. Once the state is
// gone they answer off, no language and no.
void AppState::startDictation()
{
    QPointer<AppState> weak(this);
    VoiceDictation &dictation = *m_voice.dictation;
    dictation.isEnabled = [weak] { return weak && weak->preferences().holdsSpaceToSpeak(); };
    dictation.language = [weak] { return weak ? weak->preferences().voiceLanguage() : QString(); };
    dictation.writesInSpokenLanguage = [weak] { return weak && weak->preferences().aiWritesInSpokenLanguage(); };
    // The display is attached before the start, so that it is there for whatever the dictation
    // does first.
    m_voice.hud->attach(&dictation);
    dictation.start();
}

void AppState::openScreenshot(const QString &messageID, std::optional<bool> allowsRemoteContent)
{
    m_voice.screenshots->open(messageID, allowsRemoteContent);
}

} // namespace qb
