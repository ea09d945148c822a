// The survey: its answers and body, the layout of its pills, its pages,
// and sending it to the site (a local stand-in over HTTPS).
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"
#include "telemetry/Analytics.h"
#include "ui/kit/Buttons.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/SurveySending.h"
#include "ui/onboarding/SurveyViews.h"
#include "ui/onboarding/UserSurvey.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

using namespace qb;
using namespace qb::test;
using namespace qb::UserSurvey;
using namespace std::chrono_literals;

namespace {

// Reads the bytes once from left to right and collects the names of the outermost object. A string
// is a key if it ends at depth 1 with a colon right behind it: {"a":["b"],"c":1} gives a and c,
// while "b" ends at depth 2. It needs compact JSON, as a space before the colon would hide the
// key.
QStringList keysInOrder(const QByteArray &json)
{
    // The order on the wire, which a JSON object would sort away.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    QString current;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // Steps over the escaped character too, so that \" doesn't end the string. Both are
            // left out of the collected text, which is good enough for keys without escapes.
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '"') {
                inString = false;
                // A string value on the outer level is followed by a comma or a brace and so falls
                // through. The size check keeps the look ahead inside the data when a string ends
                // it.
                if (depth == 1 && i + 1 < json.size() && json[i + 1] == ':')
                    keys << current;
                continue;
            }
            current += QLatin1Char(c);
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            // Arrays count as a level like objects, which keeps the strings in the reasons list
            // from being taken for outer ones.
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

} // namespace

TEST(SurveyAnswers, ChoosingRules)
{
    Answers a;
    EXPECT_TRUE(a.isEmpty());
    for (int q = 0; q < questionCount; ++q)
        EXPECT_FALSE(a.isAnswered(Question(q)));

    // Reasons: a third drops the first; choosing one again takes it out.
    a.toggle("native", Question::reasons);
    a.toggle("accounts", Question::reasons);
    a.toggle("ai", Question::reasons);
    EXPECT_EQ(a.reasons, (QList<Reason>{Reason::accounts, Reason::ai}));
    a.toggle("accounts", Question::reasons);
    EXPECT_EQ(a.reasons, QList<Reason>{Reason::ai});
    // An id that names no choice is ignored and leaves the earlier answer alone.
    a.toggle("nonsense", Question::reasons);
    EXPECT_EQ(a.reasons, QList<Reason>{Reason::ai});

    // A chosen pill again clears the answer.
    a.toggle("solo", Question::team);
    EXPECT_TRUE(a.isAnswered(Question::team));
    a.toggle("solo", Question::team);
    EXPECT_FALSE(a.team);

    // "Other" opens the own-words field; another choice closes it, the text stays.
    a.toggle("other", Question::role);
    ASSERT_EQ(a.otherField(Question::role), Answers::OtherField::roleOther);
    // Setting the text cuts it: of the 100 characters given, 80 are kept.
    a.setOtherText(Answers::OtherField::roleOther, QString(100, QLatin1Char('w')));
    EXPECT_EQ(a.roleOther.size(), 80);
    a.toggle("founder", Question::role);
    EXPECT_FALSE(a.otherField(Question::role));
    // Since the text outlives the change of choice, it is the body that has to decide whether it
    // is sent, which the next test checks.
    EXPECT_EQ(a.roleOther.size(), 80);
    EXPECT_FALSE(a.otherField(Question::team));
    // Characters as people see them: a flag is one.
    EXPECT_EQ(firstCharacters(QStringLiteral("a\U0001F1E9\U0001F1EAb"), 2), QStringLiteral("a\U0001F1E9\U0001F1EA"));
}

TEST(SurveyAnswers, TheBodyKeepsItsKeyOrderAndOnlyWhatWasChosen)
{
    Answers a;
    a.toggle("other", Question::role);
    // Spaces and line breaks around the text are trimmed in the body, so "lighthouse keeper" is
    // what gets sent.
    a.roleOther = QStringLiteral("  lighthouse keeper\n");
    a.toggle("51_500", Question::team);
    a.toggle("privacy", Question::reasons);
    a.toggle("other", Question::source);
    a.sourceOther = QStringLiteral("   ");
    // No previous app was chosen, let alone "Other", so this text must not turn up among the keys.
    a.previousOther = QStringLiteral("kept, not sent");
    // The last argument picks the cohort: false gives "onboarding", and true gives "existing", as
    // the sending test shows.
    const Request r = Request::make(a, "id-1", "1.5", "Debian 12", "en_GB", false);
    const QByteArray json = r.json();
    // The fixed fields come first, then the answers in the order of the questions, then the own
    // words. Questions without an answer, here the previous app, leave no key behind.
    EXPECT_EQ(keysInOrder(json), (QStringList{"install", "version", "os", "locale", "cohort", "role", "team", "reasons",
                                              "source", "role_other"}));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.value("cohort").toString(), QStringLiteral("onboarding"));
    EXPECT_EQ(o.value("role_other").toString(), QStringLiteral("lighthouse keeper"));
    EXPECT_EQ(o.value("team").toString(), QStringLiteral("51_500")) << "the raw value, never the title";
    EXPECT_EQ(o.value("reasons").toArray().size(), 1);
    EXPECT_FALSE(o.contains("source_other")) << "a blank text is not sent";
    EXPECT_FALSE(json.contains(": ") || json.contains(", ") || json.contains('\n')) << "compact";

    // Only reasons: not empty, and no other answer keys.
    Answers onlyReasons;
    onlyReasons.toggle("price", Question::reasons);
    EXPECT_FALSE(onlyReasons.isEmpty());
    EXPECT_EQ(keysInOrder(Request::make(onlyReasons, "i", "v", "o", "l", true).json()),
              (QStringList{"install", "version", "os", "locale", "cohort", "reasons"}));
    // With nothing chosen, reasons is still sent as an empty array. The comparison would fail for
    // a missing key, which reads as undefined.
    Answers none;
    EXPECT_EQ(QJsonDocument::fromJson(Request::make(none, "i", "v", "o", "l", true).json()).object().value("reasons"),
              QJsonValue(QJsonArray()));
    // An own-words text alone is no answer.
    none.roleOther = QStringLiteral("words");
    EXPECT_TRUE(none.isEmpty());
}

TEST(SurveyFlow, PillsWrapIntoCentredRows)
{
    const QList<QSize> three{{100, 36}, {100, 36}, {100, 36}};
    // Three pills and two gaps need 3 × 100 + 2 × 8 = 316, so they just fit. At 315 the third
    // moves to a second row.
    EXPECT_EQ(CenteredFlow::rows(three, 316, 8).size(), 1);
    const auto wrapped = CenteredFlow::rows(three, 315, 8);
    ASSERT_EQ(wrapped.size(), 2);
    // A row holds indexes into the given sizes, not the sizes themselves.
    EXPECT_EQ(wrapped[1].items, QList<int>{2});
    // The width is that of the widest row, 100 + 8 + 100 = 208, and not the 315 on offer. The
    // height is two rows of 36 with one gap of 8.
    EXPECT_EQ(CenteredFlow::sizeFor(three, 315, 8, 8), QSize(208, 36 + 36 + 8));
    EXPECT_EQ(CenteredFlow::sizeFor({}, 200, 8, 8), QSize(0, 0));
    // A pill wider than the room has a row of its own; the size reports the room.
    const auto wide = CenteredFlow::rows({{50, 36}, {500, 40}, {50, 36}}, 300, 8);
    // Neither neighbour fits beside the 500, so all three stand alone. The height is 36 + 40 + 36
    // and two gaps of 8, which makes 128, and the width stops at the 300 available.
    ASSERT_EQ(wide.size(), 3);
    EXPECT_EQ(CenteredFlow::sizeFor({{50, 36}, {500, 40}, {50, 36}}, 300, 8, 8), QSize(300, 36 + 40 + 36 + 16));

    // Placed: each row centred in the bounds.
    QWidget box;
    // Made with box as its parent, the layout belongs to box, as do the widgets below, so nothing
    // needs deleting by hand.
    auto *flow = new CenteredFlow(&box, 8, 8);
    QList<QWidget *> items;
    for (int i = 0; i < 3; ++i) {
        auto *w = new QWidget(&box);
        w->setFixedSize(100, 36);
        flow->addWidget(w);
        items << w;
    }
    // box is never shown, so the layout is placed by hand to make it position its items.
    flow->setGeometry(QRect(0, 0, 315, 100));
    // The first row is 208 wide, and (315 − 208) / 2 = 53.5 is cut to 53. The single pill of the
    // second row starts at 107, from 107.5, and at 36 + 8 = 44 from the top.
    EXPECT_EQ(items[0]->geometry(), QRect(53, 0, 100, 36));
    EXPECT_EQ(items[2]->geometry(), QRect(107, 44, 100, 36));
}

TEST(SurveyPages, TheStepperWalksTheQuestions)
{
    Answers answers;
    int backs = 0, dones = 0;
    // Both steppers write to the same answers, but only this one is walked. What sets them apart
    // is the Back callback: given here, empty for the sheet, which has nothing before its first
    // question.
    SurveyStepper inFirstRun(&answers, 270, [&] { ++backs; }, [&] { ++dones; });
    SurveyStepper inSheet(&answers, 270, {}, [] {});
    inFirstRun.show();
    inSheet.show();
    EXPECT_TRUE(inFirstRun.backButton()->isVisible());
    EXPECT_FALSE(inSheet.backButton()->isVisible()) << "no Back on the sheet's first question";
    // On the first question there is no earlier page, so Back goes to the callback instead.
    inFirstRun.goBack();
    EXPECT_EQ(backs, 1);

    // Continue waits for an answer; "Other" opens the field at once.
    EXPECT_FALSE(inFirstRun.mainButton()->isEnabled());
    inFirstRun.skip();
    inFirstRun.skip();
    ASSERT_EQ(inFirstRun.question(), Question::previous);
    EXPECT_FALSE(inFirstRun.ownWordsField());
    for (auto *pill : inFirstRun.pills())
        if (pill->objectName() == QLatin1String("pill-other")) {
            QTest::mouseClick(pill, Qt::LeftButton);
            break;
        }
    ASSERT_TRUE(inFirstRun.ownWordsField());
    EXPECT_TRUE(inFirstRun.mainButton()->isEnabled()) << "Other counts as answered whatever the field holds";
    for (auto *pill : inFirstRun.pills())
        if (pill->objectName() == QLatin1String("pill-spark")) {
            QTest::mouseClick(pill, Qt::LeftButton);
            break;
        }
    // Choosing another app takes the field away again at once, without leaving the page.
    EXPECT_FALSE(inFirstRun.ownWordsField());
    inFirstRun.advance();
    ASSERT_EQ(inFirstRun.question(), Question::reasons);
    EXPECT_FALSE(inFirstRun.mainButton()->isEnabled());
    // Changes the answers directly and not through a pill, so Skip has to clear what is stored
    // rather than what the page shows as pressed.
    answers.toggle("ai", Question::reasons);
    inFirstRun.skip();
    EXPECT_TRUE(answers.reasons.isEmpty()) << "Skip empties the reasons";
    ASSERT_EQ(inFirstRun.question(), Question::source);
    // The last question renames the main button, as nothing follows it in the stepper.
    EXPECT_EQ(inFirstRun.mainButton()->text(), QStringLiteral("Done"));
    answers.toggle("x", Question::source);
    inFirstRun.skip();
    EXPECT_EQ(dones, 1);
    EXPECT_FALSE(answers.source) << "the last Skip clears the source before done";
    // Skip clears only the question it is pressed on, so the answer given two pages earlier is
    // still there at the end.
    EXPECT_EQ(answers.previous, PreviousApp::spark);
}

namespace {

// Connects the sending code to a local site, with preferences in a temporary folder. context holds
// plain pointers into the fixture, so it is declared last and goes first when the members are
// destroyed.
class SendingTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        prefs = std::make_unique<MailPreferences>(*defaults);
        // The .invalid domain is reserved and never resolves, so no event can reach a real service
        // from here.
        analytics.serviceAddress = QStringLiteral("https://analytics.invalid/");
        // The choice is an optional bool, and comparing it with true makes "never asked" count as
        // no.
        analytics.isAllowed = [this] { return prefs->sharesUsageData() == true; };
        context.preferences = prefs.get();
        context.defaults = defaults.get();
        context.siteHost = site.host();
        context.version = QStringLiteral("1.5");
        context.http = http;
        context.analytics = &analytics;
        context.accounts = [] { return QList<MailAccount>(); };
        // The answer a test gets unless it sets another one for the same path.
        site.answer(QStringLiteral("/api/survey"), {200, "{}"});
    }
    Answers someAnswers() const
    {
        Answers a;
        a.toggle("developer", Question::role);
        return a;
    }
    FakeMakerService site{true};
    std::shared_ptr<TrustingHTTPClient> http = std::make_shared<TrustingHTTPClient>();
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    Analytics analytics;
    SurveyContext context;
};

} // namespace

TEST_F(SendingTest, ASubmittedSurveyIsPostedOverHTTPSAndForgottenOnceTaken)
{
    submit(someAnswers(), true, context);
    // The survey counts as done as soon as it is submitted. This is checked before any waiting, so
    // it can't depend on the site's answer.
    EXPECT_TRUE(prefs->surveyDone());
    // The stored survey is removed only after the site has taken it, which happens in the
    // background, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !prefs->pendingSurvey(); }, 10s));
    ASSERT_EQ(site.requests().size(), 1);
    const auto &r = site.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/api/survey"));
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    const QJsonObject body = r.json();
    EXPECT_EQ(body.value("role").toString(), QStringLiteral("developer"));
    EXPECT_EQ(body.value("cohort").toString(), QStringLiteral("existing"));
    EXPECT_EQ(body.value("install").toString(), prefs->installID());
    EXPECT_EQ(body.value("os").toString(), systemName());
    EXPECT_FALSE(systemName().contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+\\.\\d+")))) << "no patch number";
}

TEST_F(SendingTest, ASurveyWaitsThroughFailuresAndOnlyItsOwnAnswerRemovesIt)
{
    // Empty answers count as done and send nothing.
    submit(Answers(), false, context);
    // Submitting nothing still settles the matter, so the survey won't be due again, but no body
    // is stored for sending.
    EXPECT_TRUE(prefs->surveyDone());
    EXPECT_FALSE(prefs->pendingSurvey());

    // A 500 keeps it, a 400 takes it; no site host sends nothing.
    site.answer(QStringLiteral("/api/survey"), {500, "{}"});
    submit(someAnswers(), false, context);
    // This waits for the first request to arrive. The call after it makes a second attempt and
    // runs to its end, so the check that follows comes after a 500 has been dealt with.
    ASSERT_TRUE(waitUntil([&] { return site.requests().size() == 1; }, 10s));
    runTask(sendPending(context));
    EXPECT_TRUE(prefs->pendingSurvey());
    // The copy differs only in its empty host. The count staying at 2 shows that no request went
    // out for it.
    SurveyContext noSite = context;
    noSite.siteHost.clear();
    runTask(sendPending(noSite));
    EXPECT_EQ(site.requests().size(), 2);
    // A refusal such as 400 would be repeated for the same body, so the survey is dropped instead
    // of being tried for ever.
    site.answer(QStringLiteral("/api/survey"), {400, "{}"});
    runTask(sendPending(context));
    EXPECT_FALSE(prefs->pendingSurvey());

    // A newer survey submitted while the older one is on its way stays.
    site.answer(QStringLiteral("/api/survey"), {200, "{}"});
    prefs->setPendingSurvey(QByteArray(R"({"first":1})"));
    // The task begins to run when it is called, so the first body is already on its way when the
    // second replaces it. On the answer, the stored body has to be compared with the one sent;
    // removing it unseen would lose the second survey.
    auto sending = sendPending(context);
    prefs->setPendingSurvey(QByteArray(R"({"second":2})"));
    runTask(std::move(sending));
    EXPECT_EQ(prefs->pendingSurvey(), QByteArray(R"({"second":2})"));
}

TEST_F(SendingTest, ScheduleStartsTheWaitOnceAndOnlyAfterTheFirstRun)
{
    const Date now(780'000'000);
    context.now = [now] { return now; };
    schedule(context);
    EXPECT_FALSE(prefs->surveyEligibleFrom()) << "not before the first run is done";
    prefs->setHasCompletedOnboarding(true);
    schedule(context);
    // The survey becomes due 86400 seconds, one day, after the first launch that finds the first
    // run completed.
    EXPECT_EQ(prefs->surveyEligibleFrom(), now.addingSeconds(86400));
    // Plays a launch 5000 seconds later. Starting the wait afresh would give now + 91400 instead.
    context.now = [now] { return now.addingSeconds(5000); };
    schedule(context);
    EXPECT_EQ(prefs->surveyEligibleFrom(), now.addingSeconds(86400)) << "a later launch does not move it";
}

TEST_F(SendingTest, TheUsageChoiceIsKeptAndToldToAnalytics)
{
    analytics.enqueue(QStringLiteral("moved"), {}, false);
    // The last argument marks an event that is kept whatever the usage choice is. It comes back as
    // always below.
    analytics.enqueue(QStringLiteral("$exception"), {}, true);
    UsageData::apply(false, context);
    EXPECT_EQ(prefs->sharesUsageData(), false);
    // After declining, only the event marked this way is left in the queue; "moved" is not.
    ASSERT_EQ(analytics.queue().size(), 1);
    EXPECT_TRUE(analytics.queue().first().always);
    UsageData::apply(true, context);
    EXPECT_EQ(prefs->sharesUsageData(), true);
    // Agreeing adds one event, app_opened, behind the one that had stayed.
    ASSERT_EQ(analytics.queue().size(), 2);
    EXPECT_EQ(analytics.queue().last().body.value("event").toString(), QStringLiteral("app_opened"));
}

TEST_F(SendingTest, TheSheetAsksAboutUsageDataOnlyWhenNeverAsked)
{
    // The first round has no stored choice, the second an earlier no. That no is an answer too, so
    // the sheet goes straight to its thanks and doesn't ask again.
    for (const std::optional<bool> before : {std::optional<bool>(), std::optional<bool>(false)}) {
        prefs->setSharesUsageData(before);
        // The first round leaves the survey done, so the flag is reset to let the second prove
        // that it sets it as well.
        prefs->setSurveyDone(false);
        SurveyModal sheet(context);
        sheet.show();
        for (int i = 0; i < questionCount; ++i)
            sheet.stepper()->skip();
        EXPECT_TRUE(prefs->surveyDone()) << "finishing with every question skipped counts as done";
        // Waits only for the questions to be left, so that the checks below can tell which of the
        // two stages came next.
        ASSERT_TRUE(waitUntil([&] { return sheet.stage() != SurveyModal::Stage::questions; }));
        if (!before) {
            ASSERT_EQ(sheet.stage(), SurveyModal::Stage::usage);
            QTest::mouseClick(sheet.tiles()->shareButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return sheet.stage() == SurveyModal::Stage::thanks; }));
            EXPECT_EQ(prefs->sharesUsageData(), true);
        } else {
            EXPECT_EQ(sheet.stage(), SurveyModal::Stage::thanks);
        }
    }
    // Closed before the end: nothing submitted, the card stays due.
    prefs->setSurveyDone(false);
    SurveyModal closed(context);
    closed.show();
    QTest::mouseClick(closed.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(closed.isVisible());
    EXPECT_FALSE(prefs->surveyDone());
}

// The choices name what this desktop has: its top panel, not another
// computer's notch.
TEST(SurveyPages, TheChoicesNameWhatThisDesktopHas)
{
    // Goes through the choices of all the questions, as the word could stand in a title on any
    // page. Case is ignored.
    for (Question q : {Question::role, Question::team, Question::previous, Question::reasons, Question::source})
        for (const Choice &c : choices(q))
            EXPECT_FALSE(c.title.contains("notch", Qt::CaseInsensitive)) << c.title.toStdString();
    bool named = false;
    // Looks for the id together with its new title. The id is what goes into the body, so it has
    // to stay the same when the wording changes.
    for (const Choice &c : choices(Question::reasons))
        named = named || (c.id == "notch_codes" && c.title == "The top panel and sign-in codes");
    EXPECT_TRUE(named) << "the answer keeps its id";
}
