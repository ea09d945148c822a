// The activity panel's rules: the button's title and badge, the empty
// state, rows and their folds, opening a message, marking the activity seen.
#include "support/TestSupport.h"
#include "ui/activity/ActivityButton.h"
#include "ui/activity/ActivityModel.h"
#include "ui/activity/ActivityView.h"
#include "ui/activity/ActivityTestSupport.h"

#include <QAbstractButton>
#include <QLabel>

using namespace qb;
using namespace qb::test;

namespace {

class ActivityModelTest : public ::testing::Test, protected ActivityFixture {
protected:
    ActivityModel::Hooks hooks()
    {
        ActivityModel::Hooks h;
        h.findSentMessage = [this](const QString &accountID, const QString &messageID) -> std::optional<QString> {
            if (accountID == "acc" && messageID == "<m1@x>")
                return QString("stored-1");
            return std::nullopt;
        };
        h.openMessage = [this](const QString &id) { log << "open " + id; };
        h.openTrackingSettings = [this] { log << "settings"; };
        h.close = [this] { log << "close"; };
        return h;
    }
    QStringList log;
};

} // namespace

TEST(ActivityButtonWords, TitleAndBadge)
{
    struct Case {
        qint64 unseen;
        QString title;
        std::optional<QString> badge;
    };
    for (const auto &c : {Case{-1, "Activity", std::nullopt}, Case{0, "Activity", std::nullopt},
                          Case{1, "Activity (1 new)", "1"}, Case{99, "Activity (99 new)", "99"},
                          Case{100, "Activity (100 new)", "99+"}}) {
        EXPECT_EQ(ActivityModel::buttonTitle(c.unseen), c.title);
        EXPECT_EQ(ActivityModel::badgeText(c.unseen), c.badge);
    }
    EXPECT_EQ(ActivityButton::bellColor(true, true), QColor(29, 29, 31));
    EXPECT_EQ(ActivityButton::bellColor(false, false), QColor(140, 140, 140));
}

TEST_F(ActivityModelTest, TheEmptyStateFollowsTheSettings)
{
    ActivityModel model(&tracker, hooks());
    ActivityView view(&model);
    EXPECT_FALSE(view.showsList());
    EXPECT_TRUE(model.offersSettings());
    EXPECT_EQ(view.emptyMessage()->text(), "Turn on tracking to see when the mail you send is opened, which links are "
                                           "clicked, and read receipts.");
    EXPECT_FALSE(view.settingsButton()->isHidden());
    view.settingsButton()->click();
    EXPECT_EQ(log, (QStringList{"close", "settings"}));

    prefs.setAsksReadReceipts(true);
    EXPECT_EQ(view.emptyMessage()->text(), "Opens, clicks and read receipts of the mail you send show here.");
    EXPECT_TRUE(view.settingsButton()->isHidden());

    // Events that make no line still show the (empty) list.
    tracker.record({event("s1", "m1", MailTracker::Event::Kind::open, 40 * 86400)});
    EXPECT_TRUE(view.showsList());
    EXPECT_TRUE(model.rows().isEmpty());
}

TEST_F(ActivityModelTest, RowsTheirFoldsAndClicks)
{
    fill();
    ActivityModel model(&tracker, hooks());
    model.now = [] { return Date::fromSecondsSince1970(nowSince1970); };
    auto rows = model.rows();
    // The receipt, the clicks, the opens, and an open of a message this device doesn't know.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].text, "The recipient read “Lunch on Friday?”");
    EXPECT_EQ(rows[0].toggleText, "");
    EXPECT_EQ(rows[0].help, "");
    EXPECT_EQ(rows[1].toggleText, "All 2 clicks");
    EXPECT_EQ(rows[2].text, "Dana Reyes opened “Quarterly plan” · 3 times");
    EXPECT_EQ(rows[2].toggleText, "All 3 opens");
    EXPECT_EQ(rows[2].help, "Open the message");
    EXPECT_TRUE(rows[2].time.endsWith(" · 10 minutes ago")) << qPrintable(rows[2].time);

    // Unfolding one line shows its times (with the proxy's name) and leaves the others folded.
    model.toggle(rows[2].id);
    rows = model.rows();
    EXPECT_EQ(rows[2].toggleText, "Hide times");
    ASSERT_EQ(rows[2].entries.size(), 3);
    EXPECT_EQ(rows[2].entries[2].proxy, "Apple Mail Privacy Protection");
    EXPECT_EQ(rows[2].entries[0].proxy, std::nullopt);
    EXPECT_EQ(rows[1].toggleText, "All 2 clicks");
    // Showing the panel again folds everything.
    model.panelShown();
    EXPECT_FALSE(model.rows()[2].expanded);

    // A row whose message is stored closes the panel and opens it; others do nothing.
    model.activate(rows[0].id);
    EXPECT_TRUE(log.isEmpty());
    model.activate(rows[2].id);
    EXPECT_EQ(log, (QStringList{"close", "open stored-1"}));

    // A line whose tracked message is unknown shows its short title, no help, and ignores clicks.
    EXPECT_EQ(rows[3].text, "Opened");
    EXPECT_EQ(rows[3].help, "");
    model.activate(rows[3].id);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(ActivityModelTest, ShowingThePanelMarksTheActivitySeen)
{
    fill();
    EXPECT_GT(prefs.activityUnseen(), 0);
    ActivityButton button(&tracker, hooks());
    button.openPanel();
    EXPECT_TRUE(button.isOpen());
    ASSERT_TRUE(button.panel());
    EXPECT_EQ(prefs.activityUnseen(), 0);
    EXPECT_NEAR(prefs.activitySeenAt(), Date::now().secondsSince1970(), 60);
    EXPECT_EQ(button.title(), "Activity");
    // An open panel stays open on a second request; a close closes it.
    button.openPanel();
    EXPECT_TRUE(button.isOpen());
    button.closePanel();
    EXPECT_FALSE(button.isOpen());

    // A seen mark later than now stays.
    prefs.setActivitySeenAt(nowSince1970 + 1e6);
    ActivityModel::markSeen(prefs, Date::fromSecondsSince1970(nowSince1970));
    EXPECT_EQ(prefs.activitySeenAt(), nowSince1970 + 1e6);
}
