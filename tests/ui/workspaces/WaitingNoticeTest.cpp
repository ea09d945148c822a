// The waiting notice of a sent message and the quick reminder times.
#include "WorkspacesTestSupport.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ContactNames.h"
#include "ui/workspaces/WaitingNotice.h"
#include "app/mail/LibraryMail.h"
#include "mail/store/FollowUps.h"

#include <QMenu>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A fixed zone and language keep the day borders and the English labels the same on every machine.
const LaterCalendar utc{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};

Date at(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

// Sent on Monday 2 March 2026 at 10:00, with the reminder on Tuesday at 09:00. The account and
// message id are those the tests give to sent(), so the two can be paired. Whether it is due is a
// flag of its own here and is not worked out from remindAt.
FollowUp followUp(QList<MailAddress> to, bool due = false)
{
    FollowUp f;
    f.accountID = QStringLiteral("a1");
    f.messageID = QStringLiteral("<sent@example.com>");
    f.to = std::move(to);
    f.sentAt = at(2026, 3, 2, 10);
    f.remindAt = at(2026, 3, 3, 9);
    f.isDue = due;
    return f;
}

// Passing nullopt makes a message without a Message-ID, which no follow-up can be matched to.
MailMessage sent(const QString &accountID, std::optional<QString> messageID)
{
    MailMessageFields f(QStringLiteral("m1"), accountID);
    f.folderID = accountID + QStringLiteral("|Sent");
    f.messageID = std::move(messageID);
    return MailMessage(std::move(f));
}

} // namespace

TEST(WaitingNoticeRulesTest, FollowUpIsFoundByAccountAndMessageID)
{
    // Account and Message-ID must both agree. The same Message-ID under account a2 is no match,
    // since one message can lie in several accounts.
    const QList<FollowUp> list{followUp({})};
    EXPECT_TRUE(WaitingNotice::followUpFor(list, sent("a1", QStringLiteral("<sent@example.com>"))));
    EXPECT_FALSE(WaitingNotice::followUpFor(list, sent("a1", std::nullopt)));
    EXPECT_FALSE(WaitingNotice::followUpFor(list, sent("a2", QStringLiteral("<sent@example.com>"))));
    EXPECT_FALSE(WaitingNotice::followUpFor({}, sent("a1", QStringLiteral("<sent@example.com>"))));
}

TEST(WaitingNoticeRulesTest, PersonComesFromTheContactBookThenTheEntry)
{
    // The book's names are shared by the whole process, so they are emptied again at the end and
    // do not reach other tests. The book holds the address in small letters and the entry has
    // ANN@, so the lookup must ignore case; the book's name then wins over the entry's own.
    ContactNames::setNames({{QStringLiteral("ann@example.com"), QStringLiteral("Ann Contact")}});
    EXPECT_EQ(WaitingNotice::person(followUp({MailAddress("Annie", "ANN@example.com")})), QStringLiteral("Ann Contact"));
    // With no name in the book or the entry the address stands in, and with no recipient the
    // result is empty.
    EXPECT_EQ(WaitingNotice::person(followUp({MailAddress("", "bob@example.com")})), QStringLiteral("bob@example.com"));
    EXPECT_EQ(WaitingNotice::person(followUp({MailAddress("Bob", "bob@example.com")})), QStringLiteral("Bob"));
    EXPECT_EQ(WaitingNotice::person(followUp({})), QString());
    ContactNames::setNames({});
}

TEST(WaitingNoticeRulesTest, DueLineCountsWholeHoursThenDays)
{
    const FollowUp due = followUp({MailAddress("Bob", "bob@example.com")}, true);
    // Time is rounded down, but to no less than one hour: 30 minutes reads 1 hour, 1439 minutes
    // reads 23 hours. From 24 hours on, whole days count, so 47 hours is still 1 day and 48 hours
    // are 2.
    const struct {
        int minutes;
        const char *ago;
    } cases[] = {{30, "1 hour"}, {23 * 60 + 59, "23 hours"}, {24 * 60, "1 day"}, {47 * 60, "1 day"}, {48 * 60, "2 days"}};
    for (const auto &c : cases) {
        // The time is counted from when the message was sent, not from when the reminder fell due.
        const Date now = Date::fromSecondsSince1970(due.sentAt.secondsSince1970() + c.minutes * 60.0);
        EXPECT_EQ(WaitingNotice::line(due, now, utc),
                  QStringLiteral("No reply from Bob since %1 ago").arg(QString::fromUtf8(c.ago)))
            << c.minutes;
    }
    const FollowUp waiting = followUp({MailAddress("Bob", "bob@example.com")});
    // The comparison stops before the clock time, whose spelling belongs to the locale.
    EXPECT_TRUE(WaitingNotice::line(waiting, at(2026, 3, 2, 15), utc).startsWith(QStringLiteral("Waiting for Bob · reminds you Tomorrow at ")));
    // The first flag gives the orange. Without it, the second flag chooses between two greys, the
    // lighter one when it is set.
    EXPECT_EQ(WaitingNotice::clockColour(true, false), QColor(234, 88, 12));
    EXPECT_EQ(WaitingNotice::clockColour(false, false), QColor(115, 115, 115));
    EXPECT_EQ(WaitingNotice::clockColour(false, true), QColor(163, 163, 163));
}

TEST(WaitingNoticeRulesTest, QuickTimesOnAMondayAfternoon)
{
    // 2 March 2026 is a Monday.
    const auto items = FollowUpTimes::items(at(2026, 3, 2, 15), utc);
    ASSERT_EQ(items.size(), 4);
    // One, two, three and seven days on, each at 09:00 whatever the present hour is.
    const Date expected[] = {at(2026, 3, 3, 9), at(2026, 3, 4, 9), at(2026, 3, 5, 9), at(2026, 3, 9, 9)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[i].date, expected[i]) << i;
    // The brackets name the day in the nearest wording: Tomorrow, then a weekday, and for a week
    // ahead the date, as the weekday would be today's own.
    EXPECT_TRUE(items[0].label.startsWith(QStringLiteral("Tomorrow (Tomorrow at "))) << items[0].label.toStdString();
    EXPECT_TRUE(items[1].label.startsWith(QStringLiteral("In 2 Days (Wednesday at "))) << items[1].label.toStdString();
    EXPECT_TRUE(items[3].label.startsWith(QStringLiteral("In a Week (Mar 9 at "))) << items[3].label.toStdString();
    // Shortly before midnight, tomorrow is still the next calendar day.
    EXPECT_EQ(FollowUpTimes::items(at(2026, 3, 2, 23, 50), utc)[0].date, at(2026, 3, 3, 9));
}

// Adds nothing to the base fixture; the name of its own sets the test that needs a store apart
// from the rule tests above.
class WaitingNoticeTest : public WorkspacesTest {};

TEST_F(WaitingNoticeTest, RemindAgainAndStopWaitingGoThroughTheStore)
{
    addAccounts({"me@example.com"});
    // The notice is given just the id m1, so the message must be in the store, with the account
    // and Message-ID of the follow-up set next.
    store->changeMessages({}, [&](StoredMessages &messages) {
        messages.append(sent("a1", QStringLiteral("<sent@example.com>")));
    });
    store->followUps().setRecords({followUp({MailAddress("Bob", "bob@example.com")}, true)});
    WaitingNotice notice(LibraryMail(store.get()).workspaces, QStringLiteral("m1"));
    EXPECT_FALSE(notice.isHidden());
    EXPECT_TRUE(notice.text().startsWith(QStringLiteral("No reply from Bob since "))) << notice.text().toStdString();
    // Remind Again with the first quick time: no longer due.
    emit notice.remindMenu()->aboutToShow();
    // Emitting aboutToShow by hand stands in for opening the menu, which must then offer the four
    // quick times.
    ASSERT_EQ(notice.remindMenu()->actions().size(), 4);
    notice.remindMenu()->actions()[0]->trigger();
    // The existing record is changed and no second one is added. The notice's text follows the
    // store without the notice being made anew.
    ASSERT_EQ(store->followUps().records().size(), 1);
    EXPECT_FALSE(store->followUps().records()[0].isDue);
    EXPECT_TRUE(notice.text().startsWith(QStringLiteral("Waiting for Bob · reminds you "))) << notice.text().toStdString();
    // With its record gone the notice has nothing left to say and hides itself.
    notice.stopWaiting();
    EXPECT_TRUE(store->followUps().records().isEmpty());
    EXPECT_TRUE(notice.isHidden());
}
