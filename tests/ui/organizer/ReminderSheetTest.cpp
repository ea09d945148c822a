#include "support/TestSupport.h"
#include "ui/organizer/ReminderSheet.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>

using namespace qb;

TEST(ReminderSheet, RemindsTomorrowAtNineUnlessTold)
{
    EXPECT_EQ(ReminderSheet::defaultTime(QDateTime(QDate(2026, 3, 31), QTime(23, 50))),
              QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
    ReminderDraft draft;
    draft.title = "Call Bob";
    ReminderSheet sheet(draft);
    sheet.titleField()->setText("  Call Bob about the contract ");
    const ReminderDraft chosen = sheet.draft();
    EXPECT_EQ(chosen.title, "Call Bob about the contract");
    ASSERT_TRUE(chosen.dueAt.has_value());
    EXPECT_EQ(chosen.dueAt->toDateTime().toLocalTime(), ReminderSheet::defaultTime());
    sheet.titleField()->setText("   ");
    sheet.remindBox()->setChecked(false);
    EXPECT_EQ(sheet.draft().title, "Call Bob") << "a blank title keeps the one proposed";
    EXPECT_FALSE(sheet.draft().dueAt.has_value()) << "a plain to-do";
    EXPECT_FALSE(sheet.when()->isEnabled());
}
