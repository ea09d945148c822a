#include "StoreFixture.h"

#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

QStringList idsIn(const StoredMessages &t, const std::vector<StoredMessages::Slot> &members)
{
    QStringList out;
    for (auto s : members)
        out.append(t.at(s).id());
    return out;
}

} // namespace

TEST(StoredMessages, IndexesFollowAppendUpdateAndRemove)
{
    StoredMessages t;
    const auto a = t.append(makeMessage("f1", 1, "acc", 0, [](MailMessageFields &f) { f.isFlagged = true; }));
    t.append(makeMessage("f1", 2, "acc", 0, [](MailMessageFields &f) {
        f.isUnread = false;
        f.inReplyTo = QStringLiteral("<f1.1@example.com>");
        f.subject = QStringLiteral("Re: Subject 1");
    }));
    t.append(makeMessage("f2", 3, "acc"));

    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.tally("f1"), (FolderTally{2, 1}));
    EXPECT_EQ(t.unreadCount(), 2);
    EXPECT_EQ(idsIn(t, t.withMessageID("<f1.1@example.com>")), QStringList{"f1|1"});
    EXPECT_EQ(idsIn(t, t.replyingTo("<f1.1@example.com>")), QStringList{"f1|2"});
    EXPECT_EQ(idsIn(t, t.withSubject("acc", "subject 1")), (QStringList{"f1|1", "f1|2"}));
    EXPECT_EQ(t.flagged().size(), 1);
    EXPECT_EQ(t.correspondents().value("ann@example.com").count, 3);

    // Moving a message to another folder and reading it moves it in every index.
    const quint64 before = t.folderRevision("f2");
    t.update(a, [](MailMessageFields &f) {
        f.folderID = QStringLiteral("f2");
        f.isUnread = false;
        f.isFlagged = false;
    });
    EXPECT_EQ(t.tally("f1"), (FolderTally{1, 0}));
    EXPECT_EQ(t.tally("f2"), (FolderTally{2, 1}));
    EXPECT_NE(t.folderRevision("f2"), before);
    EXPECT_EQ(idsIn(t, t.inFolder("f2")), (QStringList{"f1|1", "f2|3"}));   // stored order kept
    EXPECT_TRUE(t.flagged().isEmpty());

    EXPECT_EQ(t.removeIDs({"f1|2", "nope"}), 1);
    EXPECT_FALSE(t.contains("f1|2"));
    EXPECT_TRUE(t.replyingTo("<f1.1@example.com>").empty());
    EXPECT_TRUE(t.inFolder("f1").empty());
    EXPECT_EQ(t.correspondents().value("ann@example.com").count, 2);
}

TEST(StoredMessages, DuplicateIDsKeepTheFirstAndSurviveRemoval)
{
    StoredMessages t;
    const auto first = t.append(makeMessage("f1", 1, "acc", 0, [](MailMessageFields &f) { f.subject = "first"; }));
    t.append(makeMessage("f1", 1, "acc", 0, [](MailMessageFields &f) { f.subject = "second"; }));
    EXPECT_EQ(t.find("f1|1")->fields().subject, "first");
    t.remove(first);
    ASSERT_TRUE(t.find("f1|1"));
    EXPECT_EQ(t.find("f1|1")->fields().subject, "second");
    EXPECT_EQ(t.removeIDs({"f1|1"}), 1);
    EXPECT_TRUE(t.isEmpty());
}

TEST(StoredMessages, ManyRemovalsCloseTheHolesAndKeepOrderAndIndexes)
{
    StoredMessages t;
    for (quint32 i = 0; i < 20000; ++i)
        t.append(makeMessage(i % 2 ? "odd" : "even", i, "acc"));
    const quint64 generation = t.generation();
    QSet<QString> gone;
    for (quint32 i = 0; i < 20000; i += 2)
        gone.insert(QStringLiteral("even|%1").arg(i));
    EXPECT_EQ(t.removeIDs(gone), 10000);
    EXPECT_NE(t.generation(), generation);
    EXPECT_EQ(t.endSlot(), 10000);   // compacted
    EXPECT_EQ(t.tally("odd").total, 10000);
    EXPECT_TRUE(t.inFolder("even").empty());
    QStringList order;
    t.forEach([&](StoredMessages::Slot, const MailMessage &m) {
        if (order.size() < 3)
            order.append(m.id());
    });
    EXPECT_EQ(order, (QStringList{"odd|1", "odd|3", "odd|5"}));
    EXPECT_EQ(t.at(*t.slotOf("odd|19999")).id(), "odd|19999");
}
