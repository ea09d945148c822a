/*
 * Checks that TextWork moves long work to another thread and that the TextAsync forms give the
 * results expected of long input.
 */
#include "mail/text/QuotedText.h"
#include "mail/text/TextAsync.h"
#include "mail/text/TextWork.h"

#include "support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace qb;

// Tests both sides of the limit: a length equal to it still runs on the calling thread, one more
// character does not.
TEST(TextAsyncTest, LongTextsAreWorkedOffTheCallingThread)
{
    QThread *const here = QThread::currentThread();
    auto whereShort = [] { return QThread::currentThread(); };
    EXPECT_EQ(test::runTask(TextWork::run(TextWork::kOffThreadCharacters, whereShort)), here);
    auto whereLong = [] { return QThread::currentThread(); };
    EXPECT_NE(test::runTask(TextWork::run(TextWork::kOffThreadCharacters + 1, whereLong)), here);
}

TEST(TextAsyncTest, AsyncFormsGiveTheSameResults)
{
    const QString longReply = QStringLiteral("<div>Thanks!</div>") + QStringLiteral("<p>filler text</p>").repeated(5000)
        + QStringLiteral("<blockquote>old</blockquote>");
    // The filler alone is 18 characters times 5000, or 90000. If the limit were raised above the
    // text's length, the checks below would no longer cover the off-thread path, so the test stops
    // here.
    ASSERT_GT(longReply.size(), TextWork::kOffThreadCharacters);
    EXPECT_EQ(test::runTask(TextAsync::messageNewText(longReply, QString())),
              QuotedText::messageNewText(longReply, QString()));
    const QString tracked = longReply + QStringLiteral("<img src=\"https://t.example/x.gif\" width=1 height=1>");
    EXPECT_EQ(test::runTask(TextAsync::shield(tracked)).trackers.size(), 1);
    EXPECT_FALSE(test::runTask(TextAsync::canDarken(longReply + QStringLiteral("<p style=\"color:#fff\">x</p>"))));
    EXPECT_FALSE(test::runTask(TextAsync::sanitizedHTML(longReply + QStringLiteral("<script>x</script>")))
                     .contains(QStringLiteral("<script")));
}
