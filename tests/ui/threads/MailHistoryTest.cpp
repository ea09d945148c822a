// How far back mail is kept: the stored text, the cut-off and the section
// that changes it.

#include "StoreFixture.h"

#include "mail/settings/MailPreferences.h"
#include "ui/reading/MailHistory.h"
#include "mail/store/HistoryBackfill.h"

#include <QComboBox>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

TEST(MailHistory, RawValuesAndCutoffs)
{
    // The empty text is a real value here and means asListed. Unknown text gives no value at all,
    // and case counts, so "3M" is not "3m".
    EXPECT_EQ(MailHistoryChoice::fromRawValue(""), MailHistory::asListed);
    EXPECT_EQ(MailHistoryChoice::fromRawValue("3m"), MailHistory::threeMonths);
    EXPECT_EQ(MailHistoryChoice::fromRawValue("3M"), std::nullopt);
    EXPECT_EQ(MailHistoryChoice::fromRawValue("forever"), std::nullopt);
    // Writing a choice and reading it back has to return the same choice, or a saved setting would
    // change on the next read.
    for (MailHistory h : MailHistoryChoice::all())
        EXPECT_EQ(MailHistoryChoice::fromRawValue(MailHistoryChoice::rawValue(h)), h);
    EXPECT_EQ(MailHistoryChoice::title(MailHistory::asListed), "As I scroll");

    // 1 March 2025 follows a leap day: a year back is 29 February 2024.
    const Date march = Date::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc()));
    // 365 days back would be 1 March 2024, so this cut-off goes back 366 days.
    EXPECT_EQ(MailHistoryChoice::cutoff(MailHistory::year, march)->toDateTime().date(), QDate(2024, 2, 29));
    // A month is a fixed 31 days, whatever the calendar month.
    EXPECT_EQ(MailHistoryChoice::cutoff(MailHistory::month, march), march.addingSeconds(-31 * 86400.0));
    EXPECT_EQ(MailHistoryChoice::cutoff(MailHistory::all, march), Date::distantPast());
    // No cut-off is different from the distant past, which is a real date and stands for keeping
    // everything.
    EXPECT_EQ(MailHistoryChoice::cutoff(MailHistory::asListed, march), std::nullopt);
}

class MailHistorySectionTest : public StoreTest {};

TEST_F(MailHistorySectionTest, ShowsAndChangesTheSetting)
{
    makeStore();
    EXPECT_EQ(MailHistoryChoice::read(*prefs), MailHistory::threeMonths);   // the default
    prefs->setMailHistory("sometime");
    MailHistorySection section(store->history(), *prefs);
    EXPECT_EQ(section.picker()->currentText(), "As I scroll");
    EXPECT_EQ(prefs->mailHistory(), "sometime");   // not rewritten until chosen
    EXPECT_FALSE(store->history().cutoff(Date::now()));

    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself. The enum value serves as the index, so the picker's order has to match the enum.
    section.picker()->setCurrentIndex(int(MailHistory::year));
    emit section.picker()->activated(int(MailHistory::year));
    EXPECT_EQ(prefs->mailHistory(), "1y");
    ASSERT_TRUE(store->history().cutoff(Date::now()));
    // The open section follows a change made directly in the preferences.
    prefs->setMailHistory("");
    EXPECT_EQ(section.picker()->currentText(), "As I scroll");
}
