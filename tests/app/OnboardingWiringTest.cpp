// The first run, the survey, usage data, reports and updates as the
// application state wires them: into the real main window and menus, and
// to the mail store's hooks.
#include "AppTestSupport.h"

#include "app/AppFrameShell.h"
#include "ai/ReplySuggestions.h"
#include "app/AppCompose.h"
#include "mail/compose/ComposeModel.h"
#include "notch/NotchAlerts.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "voice/VoiceDictation.h"
#include "ui/kit/ToolButtons.h"
#include "app/AppMenus.h"
#include "app/AppOrganizer.h"
#include "app/StoreLink.h"
#include "app/crash/CrashTrail.h"
#include "mail/settings/MailPreferences.h"
#include "mail/model/BackendError.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreHooks.h"
#include "platform/updater/Updater.h"
#include "telemetry/Analytics.h"
#include "telemetry/ErrorReports.h"
#include "ui/list/SurveyCard.h"
#include "ui/kit/Buttons.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/SurveyViews.h"
#include "ui/settings/SettingsBlocks.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/updates/UpdateButton.h"
#include "ui/updates/UpdateManager.h"
#include "ui/updates/UpdateSignal.h"
#include "ui/updates/WhatsNew.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Drives a real AppState, or the whole application delegate, through its windows, menus and hooks,
// and checks what comes out: visible widgets, stored preferences, menu texts and queued telemetry.
// Settings that must hold from the start are written to the shared defaults before the state is
// made. The Analytics object belongs to the fixture and is lent to the state, so a test reads its
// queue directly. What the event loop delivers is awaited with waitUntil; what is checked without
// a wait must have happened before the call returned.
class OnboardingWiringTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The .invalid domain is reserved and never resolves, so this address reaches no real
        // service.
        analytics.serviceAddress = QStringLiteral("https://analytics.invalid/");
        // The timer drops its callback, so nothing timed runs during a test and queued events stay
        // where the checks can read them.
        analytics.startTimer = [](std::chrono::milliseconds, std::function<void()>) { return std::function<void()>([] {}); };
    }
    AppState::Environment withTelemetry()
    {
        auto env = environment();
        // A pointer, not a copy: what the state records lands in the queue the test inspects.
        env.analytics = &analytics;
        env.config.analyticsAddress = QStringLiteral("https://analytics.invalid/");
        return env;
    }
    // Looks through the descendants of visible top-level windows and returns the first visible W,
    // or null. The top-level windows themselves are not tested, so a W without a parent is not
    // found here. A hidden widget counts as absent, which lets a test wait for a view to go as
    // well as to come.
    template<typename W>
    static W *shown()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                for (W *w : top->findChildren<W *>())
                    if (w->isVisible())
                        return w;
        return nullptr;
    }
    Analytics analytics;
};

} // namespace

TEST_F(OnboardingWiringTest, TheFirstRunFillsTheMainWindowUntilItIsFinished)
{
    state = std::make_unique<AppState>(withTelemetry());
    state->showMainWindow();
    auto *onboarding = shown<OnboardingView>();
    ASSERT_TRUE(onboarding) << "the first start shows the onboarding, not a one-page welcome";
    EXPECT_EQ(onboarding->model().steps().size(), 5);
    // Finishing goes through the model rather than a button; the view must follow by itself, which
    // the wait below allows time for.
    onboarding->model().finish();
    ASSERT_TRUE(waitUntil([&] { return !shown<OnboardingView>(); }));
    EXPECT_TRUE(state->preferences().hasCompletedOnboarding());
    EXPECT_EQ(state->crashTrail().mark()->screen, QStringLiteral("mail")) << "the trail follows to the mail view";
}

// The first account's step offers Microsoft sign-in as the build's account
// sheet does: only with the build's Microsoft client id.
TEST_F(OnboardingWiringTest, TheFirstRunOffersMicrosoftSignInOnlyWithTheBuildsClientID)
{
    for (const char *id : {"", "ms-client"}) {
        SCOPED_TRACE(id);
        // Made anew in each pass, because the environment is moved into the state.
        auto env = withTelemetry();
        env.config.microsoftClientID = QString::fromLatin1(id);
        state = std::make_unique<AppState>(std::move(env));
        state->showMainWindow();
        auto *onboarding = shown<OnboardingView>();
        ASSERT_TRUE(onboarding);
        // Walks on with the real Continue button and reads the model's step again after each
        // click. It stops at the tryIt step without finishing, so the first run is still due in
        // the next pass.
        while (onboarding->model().step().kind != OnboardingStep::Kind::tryIt)
            onboarding->continueButton()->click();
        bool says = false;
        for (auto *l : onboarding->stepArea()->findChildren<QLabel *>())
            says = says || l->text().contains(QStringLiteral("with Microsoft"));
        // The expected answer is whether the id has a first character: for "ms-client" that is
        // 'm', so a label must offer Microsoft.
        EXPECT_EQ(says, *id != 0);
        // shown() searches the whole application's windows, so a view left over from this pass
        // could answer for the next one. The surfaces and the state both go first.
        state->closeAllSurfaces();
        state.reset();
    }
}

TEST_F(OnboardingWiringTest, TheAccountTheFirstRunAddsTurnsNewMessageOn)
{
    state = std::make_unique<AppState>(withTelemetry());
    AppMenus menus(menuPartsOf(*state), [] {});
    // The action is read only after the restore is over, so a late restore can't change the answer
    // between the two checks.
    ASSERT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
    QAction *newMessage = menus.action(QStringLiteral("New Message"));
    EXPECT_FALSE(newMessage->isEnabled());
    state->mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    // Checked without a wait: the menu has to follow the account change before setAccounts
    // returns.
    EXPECT_TRUE(newMessage->isEnabled());
}

TEST_F(OnboardingWiringTest, WhatsNewAndCheckForUpdatesAnswerInsteadOfSayingTheyArentThere)
{
    auto &d = makeDelegate();
    d.appState().preferences().setHasCompletedOnboarding(true);
    d.menus().action(QStringLiteral("What's New"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return d.appState().whatsNew().window() != nullptr; }));
    EXPECT_FALSE(notices.join(' ').contains(QStringLiteral("isn't available yet")));
    // A build without a site has no notes to fetch: nothing to blame on the connection.
    bool saysSo = false;
    // Compares the whole text of each label, so a longer message that merely contains the sentence
    // would not pass.
    for (auto *l : d.appState().whatsNew().window()->findChildren<QLabel *>())
        saysSo = saysSo || l->text() == QStringLiteral("Release notes aren't available in this build.");
    EXPECT_TRUE(saysSo);

    QAction *updates = d.menus().action(QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(updates);
    // With no update known, the item keeps its plain title; the update test below sees it change.
    EXPECT_EQ(updates->text(), QStringLiteral("Check for Updates…"));
    updates->trigger();
    auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // Two ways to find the alert: shown() sees one that is a child of a visible window,
    // activeModalWidget one that has no parent. Each attempt assigns the pointer, so it is set
    // when the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (alert = shown<QMessageBox>()) != nullptr || (alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())); }));
    EXPECT_EQ(alert->text(), QStringLiteral("This copy of Quillbox doesn't update itself"));
    // The alert is modal, so it is closed here rather than left to block input to later windows.
    alert->close();
}

TEST_F(OnboardingWiringTest, AnUpdateShowsInTheTitleStripTheMenuAndTheRail)
{
    QuietUpdater updater;
    {
        // An account, so that the window has its title strip.
        MailPreferences prefs(*defaults);
        // Written through a short-lived preferences object, which is gone before the state reads
        // the same defaults.
        prefs.setMailAccounts({account(QStringLiteral("a1"))});
        prefs.setHasCompletedOnboarding(true);
    }
    auto env = withTelemetry();
    env.config.updatePublicKey = QStringLiteral("a key");
    env.updater = &updater;
    state = std::make_unique<AppState>(std::move(env));
    ASSERT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
    AppMenus menus(menuPartsOf(*state), [] {});
    state->showMainWindow();
    UpdateManager &m = state->updates();
    ASSERT_TRUE(m.hasController());
    FrameShell &shell = *state->frame().context().shell;
    EXPECT_FALSE(shell.updateAvailable());
    // Speaks as the updater would, through its delegate. Only the manager's own flag is awaited;
    // the shell and the menu, read next, must already agree with it.
    updater.delegate().updateFound(QStringLiteral("1.6"));
    ASSERT_TRUE(waitUntil([&] { return m.updateAvailable(); }));
    EXPECT_TRUE(shell.updateAvailable());
    EXPECT_EQ(shell.updateMenuTitle(), QStringLiteral("Update Available…"));
    // The action is still looked up by its first name; only the text it shows has changed.
    EXPECT_EQ(menus.action(QStringLiteral("Check for Updates…"))->text(), QStringLiteral("Update Available…"));
    // The title strip holds the button (it shows once there is an account).
    UpdateButtonHost *host = nullptr;
    // Takes the first host found in any top-level window, visible or not; the null test keeps
    // later windows from replacing it.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (!host)
            host = top->findChild<UpdateButtonHost *>();
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->button());
    EXPECT_EQ(host->button()->stage(), UpdateManager::ButtonStage::available);
    // Under its new title the item still starts a check the user asked for, and exactly one.
    menus.action(QStringLiteral("Check for Updates…"))->trigger();
    EXPECT_EQ(updater.userChecks, 1);
    updater.delegate().noUpdateFound();
    // The host stays in the strip and only its button goes, so the pointer found above can still
    // be asked.
    ASSERT_TRUE(waitUntil([&] { return !host->button(); }));
}

TEST_F(OnboardingWiringTest, TheMessageListsInvitationOpensTheSurveySheet)
{
    {
        MailPreferences prefs(*defaults);
        prefs.setMailAccounts({account(QStringLiteral("a1"))});
        prefs.setHasCompletedOnboarding(true);
        // A minute in the past, so the survey is already due when the state starts.
        prefs.setSurveyEligibleFrom(Date::now().addingSeconds(-60));
    }
    state = std::make_unique<AppState>(withTelemetry());
    ASSERT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
    state->showMainWindow();
    SurveyCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = shown<SurveyCard>()) != nullptr; }));
    card->answerButton()->click();
    SurveyModal *sheet = nullptr;
    // The sheet is looked for among the top-level windows themselves, which shown() doesn't test.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<SurveyModal *>(top); s && s->isVisible())
                sheet = s;
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->stage(), SurveyModal::Stage::questions);
    sheet->close();
}

TEST_F(OnboardingWiringTest, TheMailStoresEventsAndFailuresReachAnalyticsAsTheirConsentAllows)
{
    state = std::make_unique<AppState>(withTelemetry());
    state->startTelemetry();
    MailStore &store = state->mailStore();
    store.hooks().onAnalytics(QStringLiteral("moved"), {{QStringLiteral("across_accounts"), true}});
    EXPECT_TRUE(analytics.queue().isEmpty()) << "no consent: no usage event";
    state->preferences().setSharesUsageData(true);
    store.hooks().onAnalytics(QStringLiteral("moved"), {{QStringLiteral("across_accounts"), true}});
    // Exactly one: the event refused before consent was not kept for later, and setting the
    // preference queues nothing of its own.
    ASSERT_EQ(analytics.queue().size(), 1);

    // A failure the store reports goes always, scrubbed of the account's names.
    state->preferences().setSharesUsageData(false);
    // Changing the preference is one step and telling analytics another. The single entry expected
    // further down shows that the waiting usage event was dropped here.
    analytics.consentWithdrawn();
    MailAccount a = account(QStringLiteral("a1"), QStringLiteral("Robin"));
    // The login name differs from the address, so the scrubbing has to know both.
    a.server.username = QStringLiteral("rroad");
    const auto error = BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("rroad: quota for a1@example.com"),
                                                   QStringLiteral("CANNOT"));
    store::ErrorReport report;
    report.errorText = error.errorText();
    report.operation = QStringLiteral("round(key:server:)");
    report.account = a;
    // The report only points at the error, which must live until the hook has returned.
    report.error = &error;
    report.date = Date::now();
    store.hooks().onErrorReport(report);
    ASSERT_EQ(analytics.queue().size(), 1);
    const QJsonObject props = analytics.queue().first().body.value(QStringLiteral("properties")).toObject();
    // Marks the report as one that goes without consent; sharing was switched off above.
    EXPECT_TRUE(analytics.queue().first().always);
    EXPECT_EQ(props.value(QStringLiteral("$exception_list")).toArray()[0].toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("no([CANNOT] <name>: quota for <name>)"));
    EXPECT_EQ(analytics.queue().first().body.value(QStringLiteral("distinct_id")).toString(), state->preferences().installID());
}

// Settings ▸ Privacy's switch gives consent as the first run's choice does:
// the day's first usage event goes once it is on.
TEST_F(OnboardingWiringTest, ShareUsageDataInSettingsAppliesTheChoice)
{
    state = std::make_unique<AppState>(withTelemetry());
    state->startTelemetry();
    ASSERT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
    state->showMainWindow();
    state->openSettings(QStringLiteral("privacy"));
    SettingsSwitch *share = nullptr;
    // The switch is known by its qbSetting property, not its caption, so rewording the page
    // doesn't break the search.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *w = qobject_cast<SettingsWindow *>(top); w && w->isVisible())
                for (auto *s : w->findChildren<SettingsSwitch *>())
                    if (s->property("qbSetting").toString() == QStringLiteral("sharesUsageData"))
                        share = s;
        return share != nullptr;
    }));
    // Telemetry has started and the window is open, yet nothing may be queued before the choice is
    // made.
    EXPECT_TRUE(analytics.queue().isEmpty());
    share->click();
    // The preference is optional: no answer yet is different from a no, so the check asks for a
    // stored true.
    EXPECT_EQ(state->preferences().sharesUsageData(), std::optional<bool>(true));
    // Held in one variable so that begin and end come from the same list.
    const auto queued = analytics.queue();
    EXPECT_TRUE(std::any_of(queued.begin(), queued.end(),
                            [](const auto &q) { return q.body.value(QStringLiteral("event")).toString() == QStringLiteral("app_opened"); }))
        << "turned on in Settings, no usage event went";
}

// The usage events the views name reach analytics through the app's own path.
TEST_F(OnboardingWiringTest, TheViewsUsageEventsReachAnalytics)
{
    state = std::make_unique<AppState>(withTelemetry());
    watch(*state);
    state->startTelemetry();
    state->preferences().setSharesUsageData(true);
    // Names the newest queued event, or gives an empty string when there is none, so a missing
    // event fails as a mismatch instead of reading from an empty list. Each step below must
    // therefore leave its own event last.
    const auto last = [&] {
        return analytics.queue().isEmpty() ? QString()
                                           : analytics.queue().last().body.value(QStringLiteral("event")).toString();
    };

    ComposeModel model(Draft(), false, true, composeTools(state->services(), state->dictation()).drafting);
    model.setAIInstruction(QStringLiteral("Say yes"));
    model.draftWithAI(std::nullopt);
    EXPECT_EQ(last(), QStringLiteral("ai_draft"));
    // The task is kept but not awaited. A QCoro task starts running when called, so the event has
    // to be queued before its first suspension.
    QCoro::Task<void> applying = model.applyTemplate({QStringLiteral("Hello"), std::nullopt, std::nullopt}, {});
    EXPECT_EQ(last(), QStringLiteral("template_used"));

    // The quick replies and the composers are handed the app's suggestions, each load of which is a use.
    const std::shared_ptr<ReplySuggestions> suggestions = state->replySuggestions();
    ASSERT_TRUE(suggestions);
    // Compares pointers: both places must share the one object, or loads made through another
    // could go unrecorded.
    EXPECT_EQ(state->quickReplyHooks().replySuggestions, suggestions);
    EXPECT_EQ(composeTools(state->services(), state->dictation()).ai.suggestions, suggestions);
    // The stream fails at once, so no model is needed; the load counts as a use even though no
    // reply comes back.
    runTask(suggestions->load(MailMessage(MailMessageFields(QStringLiteral("m1"), QStringLiteral("a1"))), std::nullopt,
                              QString(), [](const AIRequest &) { return AIStream::failing(AIError::notConfigured()); }));
    EXPECT_EQ(last(), QStringLiteral("replies_suggested"));

    QWidget host;
    QWidget *list = state->organizing().makeView(FrameViews::Slot::list, Screen::notes, &host);
    ASSERT_TRUE(list);
    ToolButton *newNote = nullptr;
    // Found by accessible name, then clicked, so the event comes from the view's own button.
    for (auto *b : list->findChildren<ToolButton *>())
        if (b->accessibleName() == QStringLiteral("New Note"))
            newNote = b;
    ASSERT_TRUE(newNote);
    newNote->click();
    EXPECT_EQ(last(), QStringLiteral("note_created"));

    // The quick reply, the top panel and dictation record through the same path.
    ASSERT_TRUE(state->quickReplyHooks().track);
    state->quickReplyHooks().track(QStringLiteral("quick_reply_sent"), {{QStringLiteral("attachments"), 1}});
    EXPECT_EQ(last(), QStringLiteral("quick_reply_sent"));
    ASSERT_TRUE(state->notch() && state->notch()->hooks.track);
    state->notch()->hooks.track(QStringLiteral("notch_opened"));
    EXPECT_EQ(last(), QStringLiteral("notch_opened"));
    ASSERT_TRUE(state->dictation().parts().track);
    state->dictation().parts().track(QStringLiteral("voice_dictation"));
    EXPECT_EQ(last(), QStringLiteral("voice_dictation"));

    state->mailStore().directoryChanges().setAccounts({MailAccount{.id = QStringLiteral("a1"), .address = QStringLiteral("ann@example.com")}});
    state->preferences().setHasCompletedOnboarding(true);
    state->toggleSearchPalette();
    EXPECT_EQ(last(), QStringLiteral("command_palette"));
}
