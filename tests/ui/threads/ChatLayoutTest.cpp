// The chat form of a conversation: runs, day rows, day titles, the bubble
// outline and the bubble text key.

#include "mail/model/MailMessage.h"
#include "support/TestSupport.h"
#include "ui/reading/ChatLayout.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// Zone and locale are fixed so that day boundaries and title words do not depend on the machine
// that runs the tests.
const LaterCalendar utc{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};

// Sets only an id, account, date and sender, which is what the row tests vary. The address is kept
// in the case given, so tests can mix cases.
MailMessage message(const QString &id, const QDateTime &when, const QString &from)
{
    MailMessageFields f(id, QStringLiteral("a"));
    f.date = Date::fromDateTime(when);
    f.from = MailAddress(QString(), from);
    return MailMessage(std::move(f));
}

// A UTC time in March 2026, the month whose 2nd is a Monday.
QDateTime at(int day, int hour, int minute = 0) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc()); }

// "day" for a day row, else "<id> open/close".
QStringList shape(const QList<ChatLayout::Row> &rows)
{
    // A star after the id marks the user's own bubble. A run of one bubble prints both words, as
    // in "S open close".
    QStringList out;
    for (const auto &r : rows)
        out.append(r.isDay() ? QStringLiteral("day") : r.bubble().messageID + (r.bubble().isMine ? "*" : "")
                                   + (r.bubble().opensRun ? " open" : "") + (r.bubble().closesRun ? " close" : ""));
    return out;
}

} // namespace

TEST(ChatLayout, RunsAndDays)
{
    const QSet<QString> own{"me@own.example", "me2@own.example"};
    // Monday 2 March, Tuesday 3 March.
    const auto rows = ChatLayout::rows({message("A", at(2, 9), "Ann@x.example"), message("B", at(2, 9, 5), "ann@x.example"),
                                        message("C", at(2, 9, 10), "me@own.example"),
                                        message("C2", at(2, 9, 11), "ME2@own.example"), message("D", at(3, 8), "me@own.example")},
                                       own, utc);
    // C2 and D are both the user's, but the day row between them ends the run: C2 closes, and D
    // opens and closes its own.
    EXPECT_EQ(shape(rows), QStringList({"day", "A open", "B close", "C* open", "C2* close", "day", "D* open close"}));
    EXPECT_EQ(rows[0].day(), Date::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::utc())));
    // Rows 0 and 5 are the two day rows, which need distinct ids.
    EXPECT_NE(rows[0].id(), rows[5].id());
    EXPECT_TRUE(rows[0].id().startsWith("day "));
    // The day id holds a number written with its decimal part even when it is whole, while a
    // bubble row takes its message's id.
    EXPECT_TRUE(rows[0].id().endsWith(".0"));
    EXPECT_EQ(rows[1].id(), "A");

    EXPECT_EQ(shape(ChatLayout::rows({message("S", at(2, 9), "x@y.example")}, own, utc)), QStringList({"day", "S open close"}));
    EXPECT_TRUE(ChatLayout::rows({}, own, utc).isEmpty());
}

TEST(ChatLayout, DayTitles)
{
    // Now is 15:00 on the 18th. Midnight on the 17th is 39 hours earlier and still "Yesterday", so
    // titles go by calendar day and not by elapsed hours.
    const Date now = Date::fromDateTime(at(18, 15));
    EXPECT_EQ(ChatLayout::dayTitle(Date::fromDateTime(at(18, 0)), now, utc), "Today");
    EXPECT_EQ(ChatLayout::dayTitle(Date::fromDateTime(at(17, 0)), now, utc), "Yesterday");
    const QString earlier = ChatLayout::dayTitle(Date::fromDateTime(at(2, 0)), now, utc);
    // Only the parts are checked, leaving their order and punctuation to the locale. As the next
    // check rules out "2026", the "2" found here has to be the day.
    EXPECT_TRUE(earlier.contains("Mon") && earlier.contains("2") && earlier.contains("Mar")) << qPrintable(earlier);
    EXPECT_FALSE(earlier.contains("2026"));
    const QString lastYear = ChatLayout::dayTitle(Date::fromDateTime(QDateTime(QDate(2025, 12, 24), QTime(0, 0), QTimeZone::utc())), now, utc);
    EXPECT_TRUE(lastYear.contains("2025") && lastYear.contains("Dec")) << qPrintable(lastYear);
}

TEST(ChatLayout, BubbleOutline)
{
    // The radius is half the height, up to 17: a height of 20 gives 10, while 60 would give 30 and
    // is held at 17.
    EXPECT_EQ(ChatBubbleShape::cornerRadius(QRectF(0, 0, 100, 20)), 10);
    EXPECT_EQ(ChatBubbleShape::cornerRadius(QRectF(0, 0, 100, 60)), 17);
    const QRectF box(0, 0, 120, 40);
    // The first flag picks the side, right for the user's own bubbles, and the second adds the
    // tail.
    const QPainterPath mine = ChatBubbleShape{true, true}.path(box);
    const QPainterPath other = ChatBubbleShape{false, true}.path(box);
    // The tail tip is the bottom corner of the tail side; the body leaves 6 points there.
    EXPECT_TRUE(mine.contains(QPointF(115, 38)));
    // On the side without a tail, the rounded corner leaves this point outside.
    EXPECT_FALSE(mine.contains(QPointF(5, 38)));
    EXPECT_TRUE(other.contains(QPointF(5, 38)));
    // The body ends at 120 - 6 = 114, so x = 115 is covered only by a tail. The 6 points stay
    // empty without one, as x = 117 shows at mid-height, which keeps tailed and tailless bubbles
    // aligned.
    EXPECT_FALSE((ChatBubbleShape{true, false}.path(box).contains(QPointF(115, 38))));
    EXPECT_TRUE((ChatBubbleShape{true, false}.path(box).contains(QPointF(110, 20))));
    EXPECT_FALSE((ChatBubbleShape{true, false}.path(box).contains(QPointF(117, 20))));
    // Mirror images.
    QTransform mirror;
    // Qt applies the later scale to a point first, so x becomes -x and then 120 - x. Without the
    // shift the mirrored outline would lie left of zero.
    mirror.translate(box.width(), 0);
    mirror.scale(-1, 1);
    const QPainterPath mirrored = mirror.map(mine);
    // Compares the covered area on a grid of 40 by 14 points, since two equal outlines need not
    // list their path elements in the same order.
    for (double x = 0.5; x < 120; x += 3)
        for (double y = 0.5; y < 40; y += 3)
            EXPECT_EQ(mirrored.contains(QPointF(x, y)), other.contains(QPointF(x, y))) << x << "," << y;
    EXPECT_NE(ChatBubbleShape::otherFill(true), ChatBubbleShape::otherFill(false));
}

TEST(ChatLayout, BubbleTextKeyAndCache)
{
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a"));
    f.body = QStringLiteral("Thanks — see you there.\n\nOn Monday Ann wrote:\n> Are you coming?");
    MailMessage m(f);
    // The body has text but is not marked as loaded, so there is no key, and bubbleText gives no
    // text either.
    EXPECT_FALSE(ChatLayout::bubbleTextKey(m));
    EXPECT_FALSE(qb::test::runTask(ChatLayout::bubbleText(m)));
    m.update([](MailMessageFields &x) { x.isBodyLoaded = true; });
    // The key is the id, the HTML size and the body size, with -1 when there is no HTML. Sizes are
    // in UTF-8 bytes: the dash in this body counts as 3, not 1.
    EXPECT_EQ(ChatLayout::bubbleTextKey(m), QStringLiteral("m1|-1|%1").arg(m->body.toUtf8().size()));
    // Having a key does not fill the cache; running bubbleText does, as the check after it shows.
    EXPECT_FALSE(ChatLayout::cachedBubbleText(m));
    const auto text = qb::test::runTask(ChatLayout::bubbleText(m));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("see you there"));
    // The quoted mail is cut from the bubble and only the new words remain.
    EXPECT_FALSE(text->contains("Are you coming")) << qPrintable(*text);
    EXPECT_EQ(ChatLayout::cachedBubbleText(m), text);
    // A changed body is a new key; the HTML counts in UTF-8 bytes.
    m.update([](MailMessageFields &x) { x.html = QStringLiteral("<p>é</p>"); });
    // The markup has 8 characters, and é takes two bytes, which makes 9. The body part of the key
    // is unchanged.
    EXPECT_EQ(ChatLayout::bubbleTextKey(m), QStringLiteral("m1|9|%1").arg(m->body.toUtf8().size()));
    // The text stored under the old key is not handed out for the changed message.
    EXPECT_FALSE(ChatLayout::cachedBubbleText(m));
}
