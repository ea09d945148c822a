// The first run's steps and rules, through its model and its window.
#include "mail/settings/MailPreferences.h"
#include "platform/base/Clocks.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "ui/kit/Buttons.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/SurveyViews.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QTest>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;
using K = OnboardingStep::Kind;

namespace {

// The address doubles as the id, so two accounts made with one address would also share their id.
MailAccount accountNamed(const QString &name, const QString &address)
{
    MailAccount a;
    a.id = address;
    a.name = name;
    a.address = address;
    return a;
}

// Stands in for everything the model asks of the outside world. Questions are answered from plain
// fields, while actions are written to calls in the order they arrive, so one comparison checks
// what was done, in which order, and that nothing else was done.
class OnboardingTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        prefs = std::make_unique<MailPreferences>(*defaults);
        // The count goes up before the answer is returned, so a test that sees a new value of
        // looks knows the look has begun, not that the model has taken its answer.
        hooks.status = [this](PermissionKind) -> QCoro::Task<PermissionStatus> {
            ++looks;
            co_return status;
        };
        hooks.request = [this](PermissionKind) -> QCoro::Task<PermissionStatus> {
            ++requests;
            co_return requestAnswer;
        };
        hooks.accounts = [this] { return accounts; };
        hooks.isDefaultMailApp = [this] { return isDefault; };
        hooks.makeDefaultMailApp = [this] { calls << QStringLiteral("makeDefault"); };
        hooks.loginItemEnabled = [this] { return loginItem; };
        // A bool passed to arg prints as 1 or 0, hence entries such as "loginItem 1".
        hooks.setLoginItemEnabled = [this](bool on) { calls << QStringLiteral("loginItem %1").arg(on); };
        hooks.submitSurvey = [this](const UserSurvey::Answers &a) {
            calls << QStringLiteral("submit");
            submitted = a;
        };
        // Stores the choice as well as noting it, so a later model in the same test finds the
        // question already answered.
        hooks.chooseUsageData = [this](bool shares) {
            calls << QStringLiteral("usage %1").arg(shares);
            prefs->setSharesUsageData(shares);
        };
        // Notes how many accounts there were and the whole seconds between start and finish, as in
        // "completed 0 30".
        hooks.completed = [this](const QList<MailAccount> &list, const QDateTime &start, const QDateTime &finish) {
            calls << QStringLiteral("completed %1 %2").arg(list.size()).arg(start.secsTo(finish));
        };
        // Time stands still unless a test moves clock, which makes the recorded durations exact.
        hooks.now = [this] { return clock; };
        // A short pause between looks keeps the tests that wait for several of them quick.
        hooks.permissionPoll = 5ms;
    }
    std::unique_ptr<OnboardingModel> make(const QList<PermissionRequest> &permissions = firstRunPermissions())
    {
        return std::make_unique<OnboardingModel>(OnboardingModel::stepsFor(permissions), prefs.get(), hooks);
    }
    static QList<K> kinds(const OnboardingModel &m)
    {
        QList<K> out;
        for (const auto &s : m.steps())
            out << s.kind;
        return out;
    }

    // prefs is built on *defaults. Members are destroyed in reverse order, so defaults has to stay
    // declared before prefs.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    OnboardingModel::Hooks hooks;
    PermissionStatus status = PermissionStatus::notDetermined;
    PermissionStatus requestAnswer = PermissionStatus::granted;
    int looks = 0;
    int requests = 0;
    QList<MailAccount> accounts;
    bool isDefault = false;
    bool loginItem = false;
    QStringList calls;
    std::optional<UserSurvey::Answers> submitted;
    QDateTime clock = QDateTime(QDate(2025, 3, 4), QTime(9, 0));
};

} // namespace

TEST_F(OnboardingTest, TheStepsOfAFirstRun)
{
    auto m = make();
    EXPECT_EQ(kinds(*m), (QList<K>{K::welcome, K::permission, K::tryIt, K::survey, K::finish}));
    EXPECT_EQ(m->steps()[1].id(), QStringLiteral("permission-notifications"));
    // With no permissions to ask for there is no permission step at all, rather than an empty one.
    // Many tests below use make({}) for this shorter run of four steps.
    EXPECT_EQ(kinds(*make({})), (QList<K>{K::welcome, K::tryIt, K::survey, K::finish}));
    EXPECT_FALSE(m->canGoBack());
    EXPECT_EQ(m->continueTitle(), QStringLiteral("Continue"));
}

TEST_F(OnboardingTest, APermissionStepWaitsForARequiredPermissionOnly)
{
    // The last field marks the permission as required. The ones from firstRunPermissions are
    // optional, as the end of this test shows.
    const PermissionRequest required{PermissionKind::of(PermissionKind::Case::notifications), QStringLiteral("Why"), true};
    auto m = make({required});
    m->goOn();
    ASSERT_EQ(m->step().kind, K::permission);
    EXPECT_FALSE(m->continueEnabled()) << "no status yet counts as not granted";
    ASSERT_TRUE(waitUntil([&] { return looks >= 1; }));
    EXPECT_EQ(m->permissionStatus(), PermissionStatus::notDetermined);
    // The model itself refuses to move on, so the rule holds even where a caller doesn't check
    // continueEnabled first.
    m->goOn();
    EXPECT_EQ(m->step().kind, K::permission);

    // A look that settles nothing changes nothing; granted in the desktop's settings shows by itself.
    status = PermissionStatus::unknown;
    // One new look might still be on its way to the model, so two are awaited. With seen at 4 the
    // wait ends at look 6, which leaves look 5 a whole pause in which its unknown could have
    // replaced the status.
    const int seen = looks;
    ASSERT_TRUE(waitUntil([&] { return looks > seen + 1; }));
    EXPECT_EQ(m->permissionStatus(), PermissionStatus::notDetermined);
    status = PermissionStatus::granted;
    ASSERT_TRUE(waitUntil([&] { return m->permissionStatus() == PermissionStatus::granted; }));
    EXPECT_TRUE(m->continueEnabled());

    // Leaving the step stops its looks; an optional permission never holds anyone.
    m->goBack();
    const int after = looks;
    // Sleeps on one clock wake in the order they fall due: past two of
    // the poll's pauses, a poll still running would have looked twice more.
    for (int i = 0; i < 2; ++i)
        runTask(sleepOn(ClockKind::Continuous, hooks.permissionPoll));
    // One look may already have been under way when the step was left. With after at 7, a stopped
    // poll ends at 7 or 8, while one still running would reach 9.
    EXPECT_LE(looks, after + 1);
    auto optional = make();
    optional->goOn();
    EXPECT_TRUE(optional->continueEnabled());
    // status is still granted from above, so an ordinary look can satisfy the wait below as well.
    // It is the count of requests that shows allow() went through hooks.request, and did so once.
    optional->allow();
    ASSERT_TRUE(waitUntil([&] { return optional->permissionStatus() == PermissionStatus::granted; }));
    EXPECT_EQ(requests, 1);
}

TEST_F(OnboardingTest, TheSurveyStepSubmitsThenAsksAboutUsageDataOnce)
{
    auto m = make({});
    m->goOn();
    m->goOn();
    // Without permissions the two calls lead from welcome over the first account to the survey.
    ASSERT_EQ(m->step().kind, K::survey);
    EXPECT_FALSE(m->showsNavigation());
    m->surveyAnswers().toggle("developer", UserSurvey::Question::role);
    m->surveyDone();
    // The answers are handed over before the usage question is put, so they don't depend on how,
    // or whether, it is answered.
    EXPECT_EQ(calls, QStringList{QStringLiteral("submit")});
    EXPECT_EQ(submitted->role, UserSurvey::Role::developer);
    EXPECT_TRUE(m->asksUsage());
    EXPECT_EQ(m->step().kind, K::survey);
    // Declining is an answer like any other: the hook stores false and the model moves on to the
    // last step.
    m->usageChosen(false);
    EXPECT_EQ(m->step().kind, K::finish);

    // The choice made before (in the settings): straight on to finish.
    auto again = make({});
    // Set after the model was made, so the stored choice has to be read later than construction
    // for the question to be left out.
    prefs->setSharesUsageData(true);
    again->goOn();
    again->goOn();
    again->surveyDone();
    EXPECT_FALSE(again->asksUsage());
    EXPECT_EQ(again->step().kind, K::finish);
}

TEST_F(OnboardingTest, FinishKeepsTheChoicesThatDifferAndRecordsTheTimeTaken)
{
    auto m = make({});
    for (int i = 0; i < 3; ++i)
        m->goOn();
    // Three steps lead from welcome to finish. goOn passes the survey without surveyDone, which is
    // why no "submit" appears in calls below.
    ASSERT_TRUE(m->isLastStep());
    EXPECT_EQ(m->continueTitle(), QStringLiteral("Finish"));
    bool finished = false;
    m->onFinish = [&] { finished = true; };
    // The model was made with the clock at 9:00:00 and finishes at 9:00:30, which gives the 30 in
    // "completed 0 30".
    clock = clock.addSecs(30);
    m->finish();
    EXPECT_TRUE(prefs->hasCompletedOnboarding());
    EXPECT_TRUE(finished);
    // The order counts: completion is reported first, then the choices are applied. Both choices
    // start out ticked while loginItem and isDefault are false, so both differ from the present
    // state and both are carried out.
    EXPECT_EQ(calls, (QStringList{"completed 0 30", "loginItem 1", "makeDefault"}));
    EXPECT_TRUE(prefs->smartInbox()) << "left as it was, already on";

    // Already a login item and the default mail program; Smart Inbox unticked.
    calls.clear();
    // With both already true, a ticked choice has nothing to change. Unticking the login item
    // makes it differ again and gives "loginItem 0", while the default mail program matches and
    // leaves no entry. The clock isn't moved after this model is made, so the time taken is 0.
    loginItem = true;
    isDefault = true;
    auto second = make({});
    for (int i = 0; i < 3; ++i)
        second->goOn();
    second->setUsesSmartInbox(false);
    second->setLaunchesAtLogin(false);
    second->finish();
    EXPECT_EQ(calls, (QStringList{"completed 0 0", "loginItem 0"}));
    EXPECT_FALSE(prefs->smartInbox());

    // Finish from elsewhere applies no choices.
    calls.clear();
    // Makes the check below tell something: had the ticked choice been applied from the welcome
    // step, "makeDefault" would now follow the completion entry.
    isDefault = false;
    auto early = make({});
    early->finish();
    EXPECT_EQ(calls, QStringList{QStringLiteral("completed 0 0")});
}

TEST_F(OnboardingTest, ReturnWhileTheAccountSheetIsOpenLeavesTheFirstRunWhereItIs)
{
    auto m = make();
    std::function<void()> closeSheet;
    OnboardingView::Environment env;
    // Keeps the callback instead of calling it, so for the view the sheet stays open until the
    // test itself calls closeSheet.
    env.addAccount = [&closeSheet](QWidget *, std::function<void()> closed) { closeSheet = std::move(closed); };
    auto view = std::make_unique<OnboardingView>(m.get(), env);
    view->show();
    QApplication::setActiveWindow(view.get());
    while (m->step().kind != K::tryIt)
        QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    auto *add = view->findChild<QAbstractButton *>(QStringLiteral("addAccount"));
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    // An empty std::function is false, so this holds only if the click really reached addAccount.
    ASSERT_TRUE(closeSheet) << "the sheet is open";
    // A Return typed for the sheet before it has the keyboard reaches the view.
    QTest::keyClick(view.get(), Qt::Key_Return);
    // With no sheet open, the same key presses Continue and would have moved on to the survey.
    EXPECT_EQ(m->step().kind, K::tryIt);
    // Reporting the sheet closed gives Return its meaning back. No account was added, and the step
    // can still be left.
    closeSheet();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(m->step().kind, K::survey);
}

TEST_F(OnboardingTest, TheWindowShowsEachStepAndTheFirstAccounts)
{
    auto m = make();
    QStringList screens;
    OnboardingView::Environment env;
    // Plays a sheet that adds an account and closes within the same call. accountsChanged isn't
    // called here, so the view has to bring its texts up to date when closed runs.
    env.addAccount = [this](QWidget *, std::function<void()> closed) {
        accounts.append(accountNamed(QStringLiteral("Robin Road"), QStringLiteral("robin@road.test")));
        closed();
    };
    env.enterScreen = [&screens](const QString &s) { screens << "enter " + s; };
    env.leaveScreen = [&screens](const QString &s) { screens << "leave " + s; };
    auto view = std::make_unique<OnboardingView>(m.get(), env);
    view->resize(900, 640);
    view->show();
    // Comparing the whole list shows that the screen is reported once on show, and not once more
    // for some step.
    EXPECT_EQ(screens, QStringList{QStringLiteral("enter onboarding")});
    // Gathers the texts of the labels and buttons that can be seen in the step area. isVisible is
    // false for a widget inside a hidden parent too, so nothing kept in the background gets into
    // the list.
    const auto texts = [&] {
        QStringList t;
        for (auto *l : view->stepArea()->findChildren<QLabel *>())
            if (l->isVisible())
                t << l->text();
        for (auto *b : view->stepArea()->findChildren<QAbstractButton *>())
            if (b->isVisible())
                t << b->text();
        return t;
    };
    EXPECT_TRUE(texts().contains(QStringLiteral("Welcome to Quillbox")));
    EXPECT_FALSE(view->backButton()->isVisible());
    QApplication::setActiveWindow(view.get());
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_EQ(m->step().kind, K::permission);
    EXPECT_TRUE(texts().contains(QStringLiteral("Notifications")));
    EXPECT_FALSE(texts().contains(QStringLiteral("Open the Desktop's Settings"))) << "nothing to open here";
    // The notification permission is optional, so the step can be left without granting it.
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);

    // The first account: none, then one, then three.
    ASSERT_EQ(m->step().kind, K::tryIt);
    // Without an account the button offers to put the matter off; once there is one it reads
    // Continue, as checked below.
    EXPECT_EQ(view->continueButton()->text(), QStringLiteral("I'll do this later"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Add Your First Account")));
    auto *add = view->findChild<QAbstractButton *>(QStringLiteral("addAccount"));
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(texts().contains(QStringLiteral("Your First Account Is In")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Robin Road \u00B7 robin@road.test")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Add Another Account…")));
    EXPECT_EQ(view->continueButton()->text(), QStringLiteral("Continue"));
    accounts.append(accountNamed("B", "b@x"));
    accounts.append(accountNamed("C", "c@x"));
    // These two accounts came without the sheet, so the model has to be told. Of the three, one is
    // named and the line counts the other 2.
    m->accountsChanged();
    EXPECT_TRUE(texts().contains(QStringLiteral("and 2 more")));
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);

    // The survey has its own controls; the dots keep their place.
    ASSERT_EQ(m->step().kind, K::survey);
    // The view's own button is hidden here, so Return has to be passed on to the survey's
    // Continue.
    EXPECT_FALSE(view->continueButton()->isVisible());
    ASSERT_TRUE(view->surveyStepper());
    // Even the first question has a Back button, since in the first run there is a step before the
    // survey to return to.
    EXPECT_TRUE(view->surveyStepper()->backButton()->isVisible());
    // Return presses the survey's own Continue, also from the own-words field.
    const auto choose = [&](const char *id) {
        for (SurveyPill *pill : view->surveyStepper()->pills())
            if (pill->objectName() == QLatin1String("pill-") + QLatin1String(id))
                QTest::mouseClick(pill, Qt::LeftButton);
    };
    choose("other");
    // The own-words field exists only while "Other" is chosen, so it is checked before anything is
    // typed into it.
    ASSERT_TRUE(view->surveyStepper()->ownWordsField());
    QTest::keyClicks(view->surveyStepper()->ownWordsField(), QStringLiteral("Keeper"));
    QTest::keyClick(view->surveyStepper()->ownWordsField(), Qt::Key_Return);
    EXPECT_EQ(view->surveyStepper()->question(), UserSurvey::Question::team);
    choose("solo");
    // This question has no text field in use, so the key goes to the view itself, the second way
    // it can arrive.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(view->surveyStepper()->question(), UserSurvey::Question::previous);
    EXPECT_EQ(m->surveyAnswers().roleOther, QStringLiteral("Keeper"));
    // Starts at 2 because role and team are already answered, so the loop skips just the questions
    // that are left and thereby ends the survey.
    for (int i = 2; i < UserSurvey::questionCount; ++i)
        view->surveyStepper()->skip();
    // The usage tiles take the place of the questions some time after the last skip, and the
    // accessor gives null until then.
    ASSERT_TRUE(waitUntil([&] { return view->usageTiles() != nullptr; }));
    QTest::mouseClick(view->usageTiles()->dontShareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m->step().kind == K::finish; }));
    EXPECT_EQ(view->continueButton()->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("makeDefaultMailApp")));
    view->hide();
    EXPECT_EQ(screens.last(), QStringLiteral("leave onboarding"));
}

TEST(Permissions, NotificationsAreThereWhenTheDesktopRunsTheirService)
{
    PrivateBus *session = PrivateBus::session();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a private bus the result would depend on the machine, so the test is skipped rather
    // than failed.
    if (!session || !bus.isConnected())
        GTEST_SKIP() << "no session bus of its own (install dbus)";
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const auto kind = PermissionKind::of(PermissionKind::Case::notifications);
    // The test's own bus has no notification service, and none it could start.
    ASSERT_FALSE(bus.interface()->isServiceRegistered(service));
    EXPECT_EQ(runTask(Permissions::status(kind)), PermissionStatus::denied);
    // The test takes the name itself and implements nothing behind it, so the status must rest on
    // the name being present on the bus.
    ASSERT_TRUE(bus.registerService(service));
    EXPECT_EQ(runTask(Permissions::status(kind)), PermissionStatus::granted);
    EXPECT_EQ(runTask(Permissions::request(kind)), PermissionStatus::granted);
    // The name has to be given up first. Otherwise the granted below could come from the running
    // service instead of the startable entry.
    bus.unregisterService(service);
    // One the bus starts on demand counts as there.
    ASSERT_TRUE(session->addStartableService(service, QStringLiteral("/bin/false")));
    EXPECT_EQ(runTask(Permissions::status(kind)), PermissionStatus::granted);
    ASSERT_TRUE(session->removeStartableService(service));
    EXPECT_EQ(runTask(Permissions::status(kind)), PermissionStatus::denied);

    // Folders are not looked at until asked; the rest are not held back here.
    EXPECT_EQ(runTask(Permissions::status(PermissionKind::of(PermissionKind::Case::documentsFolder))), PermissionStatus::unknown);
    // A permission that nothing on this platform holds back reads as granted without a request.
    EXPECT_EQ(runTask(Permissions::status(PermissionKind::of(PermissionKind::Case::camera))), PermissionStatus::granted);
    // The target of an automation belongs to its identity and its hash but not to its title, so a
    // title can't tell two of them apart.
    EXPECT_NE(PermissionKind::automation("a"), PermissionKind::automation("b"));
    EXPECT_NE(qHash(PermissionKind::automation("a")), qHash(PermissionKind::automation("b")));
    EXPECT_EQ(PermissionKind::automation("a").title(), PermissionKind::automation("b").title());
    // The kind is the same and only the reason differs, so equality of requests has to take the
    // reason in.
    const PermissionRequest one{kind, QStringLiteral("x"), false}, other{kind, QStringLiteral("y"), false};
    EXPECT_NE(one, other);
}

// Signing in with Microsoft is offered on the first account's step only
// where the build has its client id, as the account sheet offers it.
TEST_F(OnboardingTest, TheFirstAccountsStepOffersMicrosoftOnlyWithTheBuildsClientID)
{
    // Both settings run through the same steps, and the trace names the one that failed.
    for (bool microsoft : {false, true}) {
        SCOPED_TRACE(microsoft);
        auto m = make({});
        OnboardingView::Environment env;
        env.signsInWithMicrosoft = microsoft;
        env.addAccount = [](QWidget *, std::function<void()> closed) { closed(); };
        auto view = std::make_unique<OnboardingView>(m.get(), env);
        view->show();
        while (m->step().kind != K::tryIt)
            QTest::mouseClick(view->continueButton(), Qt::LeftButton);
        bool says = false, howToSignIn = false;
        for (auto *l : view->stepArea()->findChildren<QLabel *>()) {
            // Hidden labels are searched as well, unlike in the test above. With the setting off,
            // no label may mention Microsoft at all, not even one out of sight.
            says = says || l->text().contains("Microsoft");
            howToSignIn = howToSignIn || l->text().startsWith("Sign in with your address and an app password");
        }
        EXPECT_EQ(says, microsoft);
        // Signing in with an app password is explained in both cases, so Microsoft is an addition
        // and not a replacement.
        EXPECT_TRUE(howToSignIn);
    }
}
