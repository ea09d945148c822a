// The panel's alert: how arrivals merge, how removal counts, what is empty.
#include "notch/NotchRecords.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// Messages start unread so that markRead in a later test has something to change.
NotchMessage message(const QString &id, double date, const QString &subject = "Hello")
{
    NotchMessage m;
    m.id = id;
    m.folderID = "acc/INBOX";
    m.accountTitle = "Work";
    m.from = {"Ann", "ann@example.com"};
    m.subject = subject;
    m.date = Date(date);
    m.isUnread = true;
    return m;
}

QStringList ids(const NotchAlert &alert)
{
    QStringList out;
    for (const auto &m : alert.messages)
        out << m.id;
    return out;
}

TEST(NotchAlert, ArrivalsGoInFrontNewestFirstLeavingOutKeptOnesAndCountingBeyondTheLimit)
{
    NotchAlert alert;
    alert.add({message("a", 10), message("b", 30), message("c", 30), message("d", 20)});
    // Equal dates keep their incoming order.
    EXPECT_EQ(ids(alert), (QStringList{"b", "c", "d", "a"}));
    EXPECT_EQ(alert.count, 4);

    // Every one already kept: nothing changes, the count included.
    const NotchAlert before = alert;
    // The dates of 99 are newer than the kept 10 and 30, so a message is known by its id alone,
    // and a later copy neither refreshes nor moves the kept one.
    alert.add({message("a", 99), message("b", 99)});
    EXPECT_EQ(alert, before);

    // Older than all kept, still in front.
    alert.add({message("old", 1), message("a", 1)});
    EXPECT_EQ(ids(alert).first(), "old");
    // "a" is kept already and left out, so the batch adds one: 4 + 1 = 5.
    EXPECT_EQ(alert.count, 5);

    NotchAlert full;
    QList<NotchMessage> sixty;
    for (int i = 0; i < 60; ++i)
        sixty << message(QString::number(i), i);
    full.add(sixty);
    // Dates run from 0 to 59, so newest first the list is 59 down to 0; the limit of 50 cuts off 9
    // to 0, while the count still holds all sixty.
    EXPECT_EQ(full.messages.size(), 50);
    EXPECT_EQ(full.count, 60);
    EXPECT_EQ(full.messages.first().id, "59");
    EXPECT_EQ(full.messages.last().id, "10");
    full.add({message("new", 0)});
    EXPECT_EQ(full.messages.size(), 50);
    EXPECT_EQ(full.count, 61);
    // The new one in front pushes "10" off the end.
    EXPECT_EQ(full.messages.last().id, "11");

    NotchAlert kept;
    // Without countsMore the count stops at what is kept: three arrivals against a limit of 2
    // count 2, and a fourth leaves it there.
    kept.countsMore = false;
    kept.limit = 2;
    kept.add({message("a", 1), message("b", 2), message("c", 3)});
    EXPECT_EQ(kept.count, 2);
    kept.add({message("d", 4)});
    EXPECT_EQ(kept.count, 2);
}

TEST(NotchAlert, RemovalNeverCountsBelowWhatIsKeptAndDropsTheCodeOfItsMessage)
{
    NotchAlert alert;
    alert.add({message("a", 1), message("b", 2), message("c", 3)});
    // Three are kept and four more are known only by number. Ids not kept take nothing off;
    // removing "b" takes one: 7 - 1 = 6.
    alert.count = 7;
    alert.remove({"x", "y"});
    EXPECT_EQ(ids(alert), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(alert.count, 7);
    alert.remove({"b"});
    EXPECT_EQ(ids(alert), (QStringList{"c", "a"}));
    EXPECT_EQ(alert.count, 6);
    alert.count = 2;
    alert.remove({"q"});
    EXPECT_EQ(alert.count, 2);

    alert.loginCode = LoginCodeArrival{"m-code", {}, "Bank", Date(1), "bank@example.com"};
    // No message in the list has this id; it matches the login code alone, so the code goes and
    // both messages stay.
    alert.remove({"m-code"});
    EXPECT_FALSE(alert.loginCode);
    EXPECT_EQ(alert.messages.size(), 2);

    alert.markRead({"a"});
    EXPECT_FALSE(alert.messages.at(1).isUnread);
    EXPECT_TRUE(alert.messages.at(0).isUnread);
    EXPECT_EQ(alert.count, 2);
}

TEST(NotchAlert, EmptinessTitlesTopMessagesAndActionTexts)
{
    EXPECT_TRUE(NotchAlert().isEmpty());
    NotchAlert drop;
    drop.isDropZone = true;
    NotchAlert code;
    code.loginCode = LoginCodeArrival{};
    NotchAlert activity;
    activity.activity = NotchActivity{};
    for (const NotchAlert &a : {drop, code, activity})
        EXPECT_FALSE(a.isEmpty());

    EXPECT_EQ(message("a", 1, "").title(), "(No Subject)");
    // Only a subject of no characters gets the placeholder; a blank one isn't trimmed.
    EXPECT_EQ(message("a", 1, " ").title(), " ");

    NotchAlert five;
    for (int i = 0; i < 5; ++i)
        five.add({message(QString::number(i), i)});
    // Each single add goes in front, giving 4, 3, 2, 1, 0, of which the first three are taken.
    ASSERT_EQ(five.topMessages().size(), 3);
    EXPECT_EQ(five.topMessages().at(0).id, "4");
    EXPECT_EQ(five.topMessages().at(2).id, "2");

    const struct {
        NotchAction action;
        QString title;
        std::optional<QString> done;
        QColor tint;
    } rows[] = {
        {NotchAction::reply, "Reply", std::nullopt, QColor(8, 145, 178)},
        {NotchAction::markRead, "Read", QString("Read"), QColor(59, 130, 246)},
        {NotchAction::archive, "Archive", QString("Archived"), QColor(139, 92, 246)},
        {NotchAction::trash, "Delete", QString("Deleted"), QColor(244, 63, 94)},
    };
    // Stops the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(notch::allActions.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(notch::allActions[i], rows[i].action);
        EXPECT_EQ(notch::title(rows[i].action), rows[i].title);
        EXPECT_EQ(notch::doneTitle(rows[i].action), rows[i].done);
        EXPECT_EQ(notch::tint(rows[i].action), rows[i].tint);
    }
}

} // namespace
} // namespace qb
