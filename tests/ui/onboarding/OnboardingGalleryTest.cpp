// Each first-run step, the survey sheet's stages and the usage-data choice,
// in the light and the dark appearance, under <build>/gallery.
#include "support/AppearanceGallery.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/SurveyViews.h"

#include <QDir>
#include <QLineEdit>

using namespace qb;
using namespace qb::test;
using K = OnboardingStep::Kind;

namespace {

// Runs each test once in the light and once in the dark appearance. The hooks answer from the
// fields below, so a test sets status, accounts or isDefault and then builds or moves a model to
// reach the state it wants drawn. The hooks capture this, so no model may outlive the fixture.
class OnboardingGallery : public AppearanceGalleryTest {
protected:
    OnboardingGallery() : AppearanceGalleryTest(QStringLiteral("onboarding")) {}
    void SetUp() override
    {
        AppearanceGalleryTest::SetUp();
        hooks.status = [this](PermissionKind) -> QCoro::Task<PermissionStatus> { co_return status; };
        hooks.accounts = [this] { return accounts; };
        hooks.isDefaultMailApp = [this] { return isDefault; };
    }
    void render(OnboardingModel &m, const QString &what)
    {
        OnboardingView view(&m, {});
        view.resize(960, 640);
        // A step without a permission request passes at once. A permission step waits for its
        // first status, so that the picture doesn't depend on timing. Status unknown is let
        // through because the model doesn't take it over, and waiting for it would never end. A
        // failed assertion here leaves only render, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !m.step().request || m.permissionStatus() || status == PermissionStatus::unknown; }));
        EXPECT_FALSE(renderToGallery(&view, name(what)).isEmpty());
    }
    OnboardingModel::Hooks hooks;
    PermissionStatus status = PermissionStatus::notDetermined;
    QList<MailAccount> accounts;
    bool isDefault = false;
};

MailAccount robin()
{
    MailAccount a;
    a.id = QStringLiteral("a1");
    a.name = QStringLiteral("Robin Road");
    a.address = QStringLiteral("robin@road.test");
    return a;
}

} // namespace

TEST_P(OnboardingGallery, EachStep)
{
    OnboardingModel m(OnboardingModel::stepsFor(firstRunPermissions()), prefs.get(), hooks);
    render(m, QStringLiteral("1-welcome"));
    m.goOn();
    render(m, QStringLiteral("2-notifications"));
    status = PermissionStatus::granted;
    // A new model finds granted at its very first look, so this picture doesn't hang on when the
    // next look of m falls due.
    OnboardingModel allowed(OnboardingModel::stepsFor(firstRunPermissions()), prefs.get(), hooks);
    allowed.goOn();
    render(allowed, QStringLiteral("2-notifications-allowed"));
    m.goOn();
    render(m, QStringLiteral("3-first-account"));
    accounts = {robin(), robin(), robin()};
    // Changing the list alone tells the model nothing; this call does.
    m.accountsChanged();
    render(m, QStringLiteral("3-first-account-added"));
    m.goOn();
    m.surveyAnswers().toggle("developer", UserSurvey::Question::role);
    render(m, QStringLiteral("4-survey"));
    // No usage choice is stored yet, so the survey step stays and turns to the usage question,
    // which the next picture shows.
    m.surveyDone();
    render(m, QStringLiteral("5-usage-data"));
    m.usageChosen(true);
    render(m, QStringLiteral("6-finish"));
    isDefault = true;
    // Leaves the last step and enters it again, so that it is drawn with isDefault now true.
    m.goBack();
    m.goOn();
    render(m, QStringLiteral("6-finish-default-app"));
}

TEST_P(OnboardingGallery, TheSurveySheet)
{
    SurveyContext context;
    context.preferences = prefs.get();
    context.defaults = defaults.get();
    SurveyModal sheet(context);
    // Clicks the pill whose object name is "pill-" plus the id. An id without a pill clicks
    // nothing and raises no failure.
    const auto choose = [&sheet](const char *id) {
        for (SurveyPill *pill : sheet.stepper()->pills())
            if (pill->objectName() == QLatin1String("pill-") + QLatin1String(id))
                pill->click();
    };
    choose("designer");
    EXPECT_FALSE(renderToGallery(&sheet, name(QStringLiteral("sheet-role"))).isEmpty());
    sheet.stepper()->advance();
    // Advancing left role for team; these two skips pass team and the previous app and arrive at
    // the reasons.
    sheet.stepper()->skip();
    sheet.stepper()->skip();
    choose("privacy");
    choose("native");
    EXPECT_FALSE(renderToGallery(&sheet, name(QStringLiteral("sheet-reasons"))).isEmpty());
    sheet.stepper()->advance();
    choose("other");
    sheet.stepper()->ownWordsField()->setText(QStringLiteral("A colleague's newsletter"));
    EXPECT_FALSE(renderToGallery(&sheet, name(QStringLiteral("sheet-other"))).isEmpty());
    sheet.stepper()->advance();
    // The sheet may change its stage some time after the last answer, so the stage is waited for
    // before drawing.
    ASSERT_TRUE(waitUntil([&] { return sheet.stage() == SurveyModal::Stage::usage; }));
    EXPECT_FALSE(renderToGallery(&sheet, name(QStringLiteral("sheet-usage-data"))).isEmpty());
    sheet.tiles()->dontShareButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.stage() == SurveyModal::Stage::thanks; }));
    EXPECT_FALSE(renderToGallery(&sheet, name(QStringLiteral("sheet-thanks"))).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Appearances, OnboardingGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
